#pragma once
// The rules of the purchase and sales overview of the lots ("Kies gegevens voor printen"), without
// widgets: the report statement with its conditions and bound values, the advanced filter, the
// selection text, the templates per sort and the calculated fields of a lot.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

class TDataSet;
class TFbConnection;
class TQuery;

// A statement with the values of its parameters.
struct TBoundSQL
{
    QString SQL;
    std::vector<std::pair<QString, QVariant>> Params;
    // Sets the query's text and every parameter.
    void ApplyTo(TQuery &query) const;
};

// One row of the advanced filter: field, operator and value, joined to the rows before it by AND
// or OR. A row without field, operator or value (or with a non-number on a number field) is left out.
struct TKBpartijenFilterRow
{
    int Field = -1;    // index in TKBpartijenRepRules::FilterFields()
    int Operator = -1; // index in TKBpartijenRepRules::FilterOperators()
    QString Value{};   // a number field: its number (a main group's number, a size code)
    bool OrWithPrevious = false;
};

// Where the cultivar sort is split in two: the lots named before Name (or without a name) come
// first, found through the product codes in Codes (and the lots without one); the rest follow.
struct TKBpartijenHeadSplit
{
    QString Name;
    std::vector<qint64> Codes;
};

// What the user chose in the window.
struct TKBpartijenRepChoice
{
    int TransactionType = 0; // 0 "Verkoop", 1 "Inkoop"
    int Sort = 0;            // 0 cultivar, 1 trading partner, 2 letter date
    qint64 ListID = 0;       // the current list
    qint64 AgentParty = -1;  // the main window's choice: -1 all, 0 direct delivery, else a GLN
    int Hoofdgroep = 0;      // 0 "Alle hoofdgroepen", else the main group 1 to 10
    QString Geslacht{}, Cultivar{}, Herkomst{};
    std::optional<int> SizeCode{};
    QString SizeName{};
    std::optional<int> Teeltwijze{};
    QString TeeltwijzeName{};
    QList<TKBpartijenFilterRow> Filter{};
};

class TKBpartijenRepRules
{
public:
    // The report's selection before its conditions (the first script of the report's scripts):
    // the lots of the list :ID_QVMASTER, cancelled lots and lots of cancelled letters left out,
    // with the columns they are sorted by.
    static QString ReportSQL();
    // What the report reads of each selected lot, in the selection's order: the columns before
    // the selection and the joins after it.
    static QString ReportColumnsSQL();
    static QString ReportJoinsSQL();
    // The statement with conditions 1 to 10 and their values bound; selection: the script's
    // text (empty: ReportSQL()).
    // With a split (the cultivar sort only) the first lots are sorted on their own through an
    // index, so the first rows come before the rest are read and sorted.
    static TBoundSQL ReportQuery(const TKBpartijenRepChoice &choice, const QString &selection = {},
                                 const std::optional<TKBpartijenHeadSplit> &split = std::nullopt);
    // The split at the headCodes-th product's own name (0: the 100th), read from the product
    // codes; none when there are fewer or the first part would need too many codes.
    static std::optional<TKBpartijenHeadSplit> HeadSplit(TFbConnection &connection, int headCodes = 0);
    // The order clause of a sort (fixed texts).
    static QString OrderClause(int sort, int transactionType);

    // The cultivars offered: with currentListOnly those of the list :ID_QVMASTER; always of the
    // type :TRANSACTIONTYPE.
    static QString ProductCodesSQL(bool currentListOnly);
    static QString SourcesSQL(bool currentListOnly);
    // The three lists in one statement: a row per group of lots with the size (code and name),
    // the origin and the product's display name.
    static QString LookupsSQL(bool currentListOnly);
    static QString SizesSQL(bool currentListOnly);

    // The advanced filter's fields (their captions) and operators.
    struct TFilterField
    {
        QString Caption;
        QString Expression;
        bool Number;
    };
    static const std::vector<TFilterField> &FilterFields();
    static const QStringList &FilterOperators();
    // The filter's condition over its complete rows, values bound as :F1, :F2...; empty when none.
    static QString FilterCondition(const QList<TKBpartijenFilterRow> &rows,
                                   std::vector<std::pair<QString, QVariant>> &params);
    static bool RowComplete(const TKBpartijenFilterRow &row);

    // The main groups as the "Hoofdgroep" box lists them, "Alle hoofdgroepen" first.
    static const QStringList &HoofdgroepItems();
    // "Selectie:" with each chosen value; empty when nothing is chosen.
    static QString SelectionText(const TKBpartijenRepChoice &choice);

    // The template and the sub-folder of the reports folder of a sort.
    static QString TemplateName(int sort);
    static QString TemplateFolderName(int sort);
    // "Standaard" and the names of the folder's templates.
    static QStringList TemplateList(const QString &folder);
    // The file a choice of the list loads: the name in the folder when it is a file there, else
    // the sort's standard template in stdFolder.
    static QString TemplateFile(const QString &folder, const QString &stdFolder, const QString &chosen,
                                int sort);

    // Packages of the preferred size for the sold quantity (rounded up); empty when the size is
    // not above 1e-14.
    static QVariant Fustcountvoork(double qtyVerkocht, double qtyPerFustVoork);
    // Fills the calculated fields of the report query's current lot (purchase: the seller is the partner).
    static void CalcLotFields(TDataSet &lots, bool purchase);
    // Adds the calculated fields and display texts to the report query.
    static void DeclareLotFields(TQuery &lots, const bool &purchase);
};
