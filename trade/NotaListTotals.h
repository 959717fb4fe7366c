#pragma once
// The totals of a list of notes read when they are asked for. The list's query reads the notes with
// empty totals (NotaListTotalPlaceholdersSQL); the totals of a row, and of the unread rows after it,
// are then read by the list's full statement over those notes' keys, a batch at a time, and stored
// in the rows as fetched. So the list opens at the cost of its notes alone, and every total is the
// one the full statement gives.

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class TDataSet;
class TFbStatement;
class TField;

class TNotaListTotals : public QObject
{
public:
    // The notes of a batch: one statement reads this many at most.
    static constexpr int kBatch = 64;
    // The notes one statement reads for a reader going down the rows, or for all of them.
    static constexpr int kStretch = 512;

    // notes: the list's query, keyed by ID, with the fields of NotaListTotalColumns(); fullSQL: the
    // statement giving the same rows with their totals (the note as L), without WHERE or ORDER BY.
    // The rows read are forgotten whenever the notes are read again.
    TNotaListTotals(TDataSet &notes, QString fullSQL, QObject *parent = nullptr);
    ~TNotaListTotals() override;

    // Whether a field of the notes holds a total or follows one (a calculated field).
    bool WaitsForTotals(const TField *field) const;
    // Reads the totals of the row, and of the unread rows after it, when the row has none yet.
    void Ensure(int row);
    // Reads every row's totals.
    void EnsureAll();
    bool Read(int row) const;
    // Notes per statement (kBatch unless set; at least 1).
    void SetBatch(int notes);
    // The statements run since the notes were opened (for tests and benchmarks).
    int Statements() const { return m_statements; }

private:
    // The rows' totals, by their keys (range: the keys from the first to the last row).
    void readRows(const std::vector<int> &rows, bool range = false);
    // Reads the unread rows from `row` on as one range; the row after them.
    int readStretch(int row);
    qint64 idOf(int row) const;
    void forget();

    TDataSet *m_notes;
    QString m_sql;
    std::unique_ptr<TFbStatement> m_statement, m_range;
    QSet<qint64> m_read;
    std::vector<const TField *> m_totals; // per statement column: the notes' field, null for none
    int m_statements = 0;
    int m_batch = kBatch;
    int m_nextRow = -1; // the row after the last ones read
    bool m_reading = false;
};
