#pragma once
#include "platform/report/Report.h"
#include "platform/report/ReportArithmetic.h"

#include <QHash>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class TField;

// Lays a report out into pages: walks its master datasets (controls disabled, rows restored
// after), breaks pages with footer and header, and fills in the page count at the end.
class TReportEngine
{
public:
    TReportEngine(TReport &report, TPreparedReport &out);
    ~TReportEngine();
    // False when the progress hook cancelled (the pages so far stay).
    bool run();

    // Markers of the page number and page count in a text until the page is known; data
    // never carries them (they are replaced in data texts).
    static constexpr char16_t PageMarker = 0xFDD0;
    static constexpr char16_t TotalMarker = 0xFDD1;

private:
    struct Arithmetic;
    struct Part
    {
        enum Kind
        {
            Literal,
            Field,
            Variable,
            Page,
            Total,
            Date,
            Time,
            Calculation,
            Sum // SUM(field) or COUNT() over the rows of its band's group (the report's outside one)
        } kind = Literal;
        QString text;
        TField *field = nullptr;
        std::shared_ptr<const Arithmetic> calculation = {};
        int slot = -1; // Sum: its running total in m_sums
    };
    struct Arithmetic
    {
        TReportArithmetic expression;
        std::vector<Part> operands;
    };
    // A condition or count: a variable or field, with an optional comparison.
    struct Condition
    {
        bool present = false;
        bool negate = false;
        Part operand;
        QString op; // empty: the operand's own truth
        QVariant value;
        bool constant = false; // over variables only: the same for the whole run
        // "a or b" (any) and "a and b" (all); "or" binds loosest.
        std::vector<Condition> parts;
        bool any = false;
    };
    struct Compiled
    {
        std::vector<Part> parts;
        TField *field = nullptr;
        Condition printIf;
        bool skipped = false; // its constant condition is false: never printed
        Part fileLink;        // an image's file: a variable, field or literal path
    };
    // The detail bands of a master over one dataset; a master's groups print one after the
    // other for each of its rows.
    struct DetailGroup
    {
        QString dataSet; // empty: header and footer only
        TReportBand *header = nullptr, *footer = nullptr;
        std::vector<TReportBand *> data;
    };
    // One level of grouping of a master band: a new group starts where the key changes.
    struct GroupLevel
    {
        TReportBand *header = nullptr, *footer = nullptr;
        Part key;
    };
    struct SumSlot
    {
        const TReportBand *band;
        TField *field; // null: a count
        double value = 0;
    };
    struct Placed
    {
        TReportObject *object;
        QString text;
        QStringList lines;
        double height;
    };
    struct Cancel
    {
    };

    void collectBands();
    // The group headers and footers of each master band.
    void collectGroups();
    void openAndCompile();
    void compileObject(TReportBand &band, TReportObject &object);
    TDataSet *dataSetOf(const QString &name, const QString &objectName);
    TField *fieldOf(TDataSet *ds, const QString &dsName, const QString &field, const QString &objectName);
    QString objectText(TReportObject &object);
    Part compileOperand(const QString &text, const QString &objectName);
    // One [expression] of a text: a field, a variable or a calculation over them.
    Part compileExpression(const QString &text, const QString &objectName);
    QString calculationText(const Arithmetic &calculation, const TReportObject &object) const;
    // The picture of a linked file; null when there is none or it does not decode.
    QImage linkedImage(const Part &fileLink);
    Condition compileCondition(const QString &text, const QString &objectName);
    QVariant operandValue(const Part &operand) const;
    bool holds(const Condition &condition) const;
    int copiesOf(const TReportBand &band) const;
    static QString cleanData(QString text);

    void startPage();
    void endPage(bool last);
    double contentBottom() const;
    // Evaluates the band's objects; its height.
    double layoutBand(TReportBand &band, std::vector<Placed> &placed);
    void emitBand(const std::vector<Placed> &placed, double y);
    bool printBand(TReportBand *band, bool allowBreak = true); // its condition and copies
    bool printBandOnce(TReportBand *band, bool allowBreak);
    void printAt(TReportBand *band, double y); // page header and footer
    void printMaster(TReportBand &master);
    QVariant groupKey(const GroupLevel &level, int row) const;
    void resetSums(const GroupLevel &level);
    void addRowToSums();
    void printDetails(const DetailGroup &group);
    void progress(int percent);
    // Runs a read of the master rows (work) in a thread of its own while OnReading keeps the
    // window going; a cancel there ends the engine's call and the preparation.
    void readAway(TDataSet &dataSet, const std::function<void()> &work);
    int m_lastPercent = 0;
    // The thread of readAway, made at its first read, ended with the engine.
    struct Reader;
    std::unique_ptr<Reader> m_reader;

    TReport &m_report;
    TPreparedReport &m_out;
    QHash<const TReportObject *, Compiled> m_compiled;
    QHash<const TReportBand *, Condition> m_bandIf, m_bandCopies;
    TReportBand *m_title = nullptr, *m_pageHeader = nullptr, *m_columnHeader = nullptr, *m_summary = nullptr,
                *m_pageFooter = nullptr;
    std::vector<TReportBand *> m_masters;
    QHash<const TReportBand *, std::vector<DetailGroup>> m_details;
    QHash<const TReportBand *, std::vector<GroupLevel>> m_groups; // outer level first
    std::vector<SumSlot> m_sums;
    const TReportBand *m_compilingBand = nullptr;
    std::vector<TDataSet *> m_opened;   // opened by the run, closed after
    std::vector<TDataSet *> m_disabled; // controls disabled by the run
    QDateTime m_printTime;
    QSizeF m_pageSize;
    int m_pageIndex = -1;
    int m_pageNo = 0;
    int m_childDepth = 0;
    double m_y = 0, m_contentTop = 0;
    long long m_rowsTotal = 0, m_rowsDone = 0;
    bool m_rowsUnknown = false, m_anyRows = false;
    std::vector<std::pair<int, int>> m_totals; // (page, item) texts with the page count to fill in
    QHash<QString, QImage> m_linkedImages;     // by file path, read once per run
};
