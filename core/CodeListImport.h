#pragma once
// The industry code lists: semicolon-separated text files merged into the
// code tables, one list at a time, with their LASTUPDATE date in SETTINGS.
#include "platform/format/DateTime.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

class TDataSet;
class TFbStatement;
class TFbTransactionScope;
class TProgressBox;
class QWidget;

enum TCodelistImportResult
{
    cliCompleted,
    cliNotNecessary,
    cliError,
    cliUserAbort,
};

// --- line reading

// Splits a line at ";" into exactly `count` fields: missing ones are empty,
// the last one runs to the end of the line.
QStringList SplitSemicolonFields(const QString &line, int count);
// The text without its leading zeros; "0" for a text of zeros only.
QString StripLeadingZeros(const QString &text);
// One line of a code-list file as text: UTF-8, or cp1252 when it is no valid UTF-8.
QString DecodeCodeListLine(const QByteArray &bytes);
// A line as a message shows it: one longer than 200 characters is cut there and ends in "...".
QString CodeListLineForMessage(const QString &line);
// The lines of a text, each ending at CR LF, LF or a CR alone; blank lines stay, and a line
// end at the very end adds no empty line.
QList<QByteArray> SplitCodeListLines(const QByteArray &bytes);
// The non-empty lines of a code-list file (line ends CR LF, LF or CR, and a
// byte-order mark dropped); throws EQuivaneError when the file cannot be read.
QList<QByteArray> ReadCodeListLines(const QString &fileName);

// The newest file matching `mask` in `folder` (CodelistFolder when empty) and
// its name; 0 and an empty name when there is none.
TDateTime NewestCodeListFile(const QString &mask, QString &name, const QString &folder = QString());

// --- the generic import

struct TCodeListImportArgs
{
    QString AFileName;
    QString LastUpdateDateField; // a LASTUPDATE_ column of SETTINGS; empty: none
    bool AlwaysUpdate = false;
    TDateTime CodeListDateTime;
    QString CodeListName;
    QString KeyFieldName;
    QString TableName;
    TDataSet *ADataSet = nullptr; // its transaction takes the import; refreshed afterwards
    int CodeListID = 0;
    // The columns written, in order; the first is the key. Names come from the program's own tables.
    QStringList Columns;
    QList<int> FileColumns; // 0, then the file field of every column (negative: leading zeros removed)
    QList<int> FilterColumns;
    QStringList FilterValues;
    bool DeleteFirst = false;
    QStringList EmptyFieldsForDelete;
    bool ShowResultInfoMsgDlg = false;
    bool AskOnBadLines = true; // off: unreadable lines are skipped without a question (TCodeListBadLines)
    bool QuoteFieldNames = false;
    bool KeepOnAnyFilterMatch = false;
    qint64 MinLargeIntValue = 0;
    QString LargeIntFieldName;
    QString KeepCondition; // a fixed SQL condition: rows it names survive the clean-up; empty: none
};

TCodelistImportResult ImportCodeListFile(const TCodeListImportArgs &args, QString &ResultInfo);

// The stored date of a list (null: never imported).
QVariant CodeListLastUpdate(TDataSet &anyDataSetOfTheConnection, const QString &lastUpdateDateField);

// --- the merge machinery the list imports share

// One import as one unit of work in the dataset's transaction: a savepoint in
// a transaction the caller runs, else a transaction (or, on an auto-commit
// dataset, a retaining commit) of its own. Shows the progress dialog.
class TCodeListMerge
{
public:
    TCodeListMerge(TDataSet &dataSet, const QString &caption, TProgressBox *progress);
    ~TCodeListMerge(); // undoes what was not committed, hides the dialog, refreshes the dataset
    TCodeListMerge(const TCodeListMerge &) = delete;
    TCodeListMerge &operator=(const TCodeListMerge &) = delete;

    // "UPDATE OR INSERT INTO table (cols) VALUES (:cols) MATCHING (key) RETURNING OLD.first".
    void Prepare(const QString &table, const QStringList &columns, const QString &key, bool quote);
    // Whether the first column takes an integer (its text is then passed as a number).
    bool KeyIsInteger() const;
    // Merges one row; true when it was added. Throws EFbError for a line the engine refuses.
    bool Merge(const QList<QVariant> &values);
    // Runs a statement of the import's own (the deletion) in the same unit.
    qint64 Execute(const QString &sql, const QList<std::pair<QString, QVariant>> &params = {});
    qint64 CountRows(const QString &sql, const QList<std::pair<QString, QVariant>> &params = {});
    // One more line done; false when the user cancelled.
    bool Step(qint64 merged);
    void SetLastUpdate(const QString &lastUpdateDateField, TDateTime date);
    // Makes the import last; the look-up lists of the table read it again once
    // the transaction has committed it (RefreshOnTableCommit).
    void Commit();

private:
    TDataSet &m_dataSet;
    QString m_caption;
    TProgressBox *m_progress;
    std::unique_ptr<TFbTransactionScope> m_scope;
    std::unique_ptr<TFbStatement> m_merge;
    QString m_table;
    QElapsedTimer m_shown; // since the dialog was last brought up to date
    static constexpr int kProgressIntervalMs = 100;
    bool m_overrideCursor = false;
};

// Checks an identifier taken from the program's own tables before it is put
// into SQL; throws EQuivaneError otherwise.
QString CheckedIdentifier(const QString &name);
// Whether an engine error is the conversion of a text to a number or date.
bool IsConversionError(const std::exception &e);
// The extra result line on skipped and cut lines; empty when there are none.
QString SkippedLinesText(int skipped, int cut);

// The unreadable lines of one import. A line the engine could not convert is skipped without a
// word. Of the others the first asks whether to stop the import ("Import afbreken (Ok) of
// doorgaan (N)?"); once the user goes on, the later ones are skipped without asking. Without
// questions (the processing of the downloaded lists) every unreadable line is skipped and the
// result names the first.
class TCodeListBadLines
{
public:
    explicit TCodeListBadLines(bool ask) : m_ask(ask) {}
    // One line that could not be read; false when the user chose to stop the import.
    bool Skip(const QString &line, const std::exception &e);
    // The result lines on skipped and cut lines; empty when there are none.
    QString Text(int cut = 0) const;
    // The failure of an import that read no row of the file ("Error CODE 7"), for ResultInfo.
    QString NothingReadText(const QString &codeListName, const QString &fileName) const;

private:
    QString firstLineText() const;

    bool m_ask;
    bool m_goOn = false; // the user chose to go on
    int m_count = 0;
    QString m_first;
};

// --- manual imports

// One manual import of a code table from a code-list file the user picked:
// everything the generic code-list import needs, with the column mapping of
// the automatic processing of that list. The windows of every layer fill it.
struct TCodeListImportRequest
{
    QString FileName;
    TDateTime CodeListDateTime;  // the file's last-modified date
    bool AlwaysUpdate = true;    // a file picked by hand is imported whatever its date
    QString CodeListName;        // "Fustcodes", "Maatcodes bollen", "Geslachtcodes bollen", ...
    QString KeyFieldName;        // FUSTCODE, SIZECODE, ID, ...
    QString TableName;           // FUSTCODES, SIZES, GESLACHTEN, ...
    TDataSet *DataSet = nullptr; // the window's table, refreshed after the import
    int CodeListID = 209;
    QString SubList;             // of list 209: "E08", "E03", "E13", "E04", "E02"
    QStringList ImportColumns;   // the columns written, in order (code, description)
    QList<int> FileColumns;      // 0, then the file field of every column: 0, 2, 3
    QList<int> FilterColumns;    // -1: keep only the lines whose field 1 is the sub-list
    QStringList FilterValues;    // the sub-list
    QString LastUpdateDateField; // the SETTINGS column, LASTUPDATE_FUSTCODES and the others
    bool QuoteFieldNames = true;
    bool ShowResultInfoMsgDlg = true;

    // Clean-up before the merge (the company-code list): rows whose LargeIntFieldName is above
    // MinLargeIntValue and whose EmptyFieldsForDelete are all empty, or (ACTIVE listed among
    // them) whose ACTIVE is 0, go first, except the rows KeepCondition names. DeleteCondition()
    // gives that condition. The import runs the clean-up and the merge in the dataset's
    // transaction as one unit: after an error or a cancel the table is as it was.
    bool DeleteFirst = false;
    QStringList EmptyFieldsForDelete;
    qint64 MinLargeIntValue = 0;
    QString LargeIntFieldName;
    QString KeepCondition; // a fixed SQL condition on the table's own columns; empty: none
    // "WHERE ..." with the parameter :LARGEINTFLDNAME (= MinLargeIntValue) when a limit is
    // set; empty when nothing is to be deleted. Names must be plain identifiers.
    QString DeleteCondition() const;
};

// Runs one manual import; the import reports its own result and errors.
using TCodeListImportHook = std::function<void(const TCodeListImportRequest &request)>;
// The manual import the windows run: empty until the start-up installs it
// (the windows then say "Error CODELIST 1"); tests put their own here.
TCodeListImportHook &CodeListImportHook();
// Installs the generic code-list import (ImportCodeListFile) as the manual import.
void InstallCodeListImportHook();
