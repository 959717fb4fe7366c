#pragma once
// The computing part of a grid view, apart from any drawing: which rows pass
// the find text, their order, the group tree and every summary. The view's
// item model presents what this class computes; tests call it directly.

#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSummary.h"
#include "platform/grid/GridTypes.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class TGridData;

// One row of the rows a view shows: a group row, a data row, a group footer
// or the detail row under a data row.
struct TGridNode
{
    enum Kind
    {
        Root,
        Group,
        Data,
        GroupFooter,
        Detail,
        NewRow // the line after the last row where a new row is started
    };
    Kind kind = Root;
    TGridNode *parent = nullptr;
    int row = 0;        // position among the parent's children
    int sourceRow = -1; // Data, Detail: the model row
    int level = 0;      // Group, GroupFooter: grouping level (0 outermost)
    int column = -1;    // Group: the grouped column
    QVariant groupValue;
    int first = 0, last = 0;    // Group: range of its data rows in TGridData::viewRows()
    int readFrom = 0;           // Group of supplied groups: the model row of its first row
    int readTo = 0;             // and the model rows read once all of its rows are
    std::vector<QVariant> sums; // Group: value of every summary (index as in summaries())
    int detailHeight = 0;       // Detail: height the view gives it
    std::vector<std::unique_ptr<TGridNode>> children;

    // Identity of a group across rebuilds: the values of its group path.
    QString groupPath() const;
};

// Access to the fields of one model row, handed to stylers and painters.
class TGridRow
{
public:
    TGridRow(const TGridData *data, int sourceRow) : m_data(data), m_row(sourceRow) {}
    int sourceRow() const { return m_row; }
    // Any field of the model by name, shown in the view or not.
    QVariant value(const QString &field) const;
    // The shown text of a column of the view.
    QString text(const QString &column) const;

private:
    const TGridData *m_data;
    int m_row;
};

// Totals of the footer summaries over every row of the model, taken from elsewhere (an aggregate
// query over the same rows) so that the rows can come in windows: one value per summary, index as
// in the summaries given (only footer summaries count); std::nullopt when they cannot be given so.
using TGridFooterSupplier =
    std::function<std::optional<std::vector<QVariant>>(const QList<TGridSummaryDef> &summaries)>;

// Reads the model again in the order of a view's sort keys where it can (its query's ORDER BY, say),
// so that a sorted view still takes its rows in windows; returns the order the model gives its rows
// in afterwards (the sort keys when it could, else its own order).
using TGridOrderSupplier = std::function<QList<TGridSortKey>(const QList<TGridSortKey> &sort)>;

// Reads the model again ordered by a view's one group key (then in its own order), so that a group's
// rows follow each other and a grouped view still takes its rows in windows, and gives the groups in
// that order with their totals; with no key it reads the model in its own order again. std::nullopt
// when it cannot (the model keeps its order, and the view reads every row and groups them itself).
using TGridGroupSupplier = std::function<std::optional<std::vector<TGridGroupTotals>>(
    const QList<TGridSortKey> &group, const QList<TGridSummaryDef> &summaries)>;

// Reads the model again with only the rows whose text of one of these columns may hold the
// case-folded find text, so that a find need not read every row. No text: every row again.
using TGridFindSupplier =
    std::function<TGridFindRows(const QString &folded, const std::vector<const TGridColumn *> &columns)>;

using TGridCellStyler =
    std::function<void(const TGridRow &row, const TGridColumn &column, TGridCellStyle &style)>;

class TGridData
{
public:
    TGridData();
    ~TGridData();
    TGridData(const TGridData &) = delete;
    TGridData &operator=(const TGridData &) = delete;

    // Columns, bands, summaries and the declared sorting and grouping.
    // The tables are copied; they need not outlive the call.
    void setDefinition(const TGridViewDef &def);
    const TGridOptions &options() const { return m_options; }
    void setOptions(const TGridOptions &options) { m_options = options; }
    const QList<TGridSummaryDef> &declaredSummaries() const { return m_declSummaries; }
    const QList<TGridSortKey> &declaredSortKeys() const { return m_declSort; }
    const QList<TGridSortKey> &declaredGroupKeys() const { return m_declGroup; }

    void setSource(QAbstractItemModel *model);
    QAbstractItemModel *source() const { return m_source; }
    // Matches the columns with the model's fields again (after a header change).
    void resolveFields();

    int columnCount() const { return static_cast<int>(m_columns.size()); }
    TGridColumn &column(int i) { return *m_columns[static_cast<size_t>(i)]; }
    const TGridColumn &column(int i) const { return *m_columns[static_cast<size_t>(i)]; }
    int columnIndex(const QString &name) const; // by name, -1 when absent
    TGridColumn *findColumn(const QString &name);

    int bandCount() const { return static_cast<int>(m_bands.size()); }
    const TGridBandDef &band(int i) const { return m_bands[static_cast<size_t>(i)]; }
    bool bandVisible(int i) const;
    void setBandVisible(int i, bool visible);
    // Own visibility of the column and of its band.
    bool columnShown(int i) const;

    QList<TGridSortKey> sortKeys() const { return m_sort; }
    void setSortKeys(const QList<TGridSortKey> &keys);
    QList<TGridSortKey> groupKeys() const { return m_group; }
    void setGroupKeys(const QList<TGridSortKey> &keys);
    QString findText() const { return m_find; }
    void setFindText(const QString &text) { m_find = text; }
    const QList<TGridSummaryDef> &summaries() const { return m_summaries; }
    void setSummaries(const QList<TGridSummaryDef> &summaries);
    bool localSort() const { return m_options.localSort; }
    // The order the model gives its rows in (its query's ORDER BY, say): a sort the same as the
    // start of it needs no sorting of the rows, so they can still come in windows.
    void setModelOrder(const QList<TGridSortKey> &keys) { m_modelOrder = keys; }
    bool sortGiven() const;
    // Asked for the model's order whenever the view's sort keys change (see TGridOrderSupplier).
    void setOrderSupplier(TGridOrderSupplier supplier) { m_orderSupplier = std::move(supplier); }
    bool hasOrderSupplier() const { return static_cast<bool>(m_orderSupplier); }
    // The supplier's order for the current sort keys becomes the model's order.
    void orderModel();
    // Asked for the groups of a view grouped by one key while the model has rows still to fetch (see
    // TGridGroupSupplier); the rows it gives are checked against the groups as they come in.
    void setGroupSupplier(TGridGroupSupplier supplier);
    bool hasGroupSupplier() const { return static_cast<bool>(m_groupSupplier); }
    const TGridGroupSupplier &groupSupplier() const { return m_groupSupplier; }
    // The groups shown are the supplier's: their rows come in windows.
    bool groupsSupplied() const { return m_groupsShown; }
    // Asked when the find text changes while the model has rows still to fetch, or holds the rows of
    // an earlier find text (see TGridFindSupplier); a text typed on from that one is not asked again.
    void setFindSupplier(TGridFindSupplier supplier);
    const TGridFindSupplier &findSupplier() const { return m_findSupplier; }
    // The model holds the supplier's rows for the find text.
    bool findSupplied() const { return m_findRead; }
    // The model holds just the rows that hold the find text (TGridFindRows::Holding).
    bool findHolding() const;
    bool hasDetail() const { return m_hasDetail; }
    void setHasDetail(bool has) { m_hasDetail = has; }
    void setStyler(TGridCellStyler styler) { m_styler = std::move(styler); }

    // The footer of a flat view whose model has rows still to fetch comes from the supplier; once
    // every row is fetched, or when the view filters, sorts locally or groups, the grid's own sums
    // stand (then every row is fetched).
    void setFooterSupplier(TGridFooterSupplier supplier);
    bool footerSupplied() const { return m_supplied.has_value(); }
    bool hasFooterSupplier() const { return static_cast<bool>(m_supplier); }
    // The model has no rows left to fetch: the footer becomes the sums of the rows.
    void settleFooter();
    // The supplier has the footer's totals now (it gave placeholders before): asks it again.
    void askFooterAgain();

    // Computes everything anew from the model.
    void rebuild();
    // While held, a rebuild that needs every row of the model builds from the rows read so far (the
    // view reads the rest in steps, then computes the rows again).
    void holdFetchAll(bool hold) { m_holdFetchAll = hold; }
    // The shown rows are the model's rows in model order, so inserted and
    // removed model rows can be taken over one by one.
    bool isFlat() const;
    // Whether the computation needs every row of the model fetched.
    bool needsAllRows() const;
    // Whether a change of the model column changes which rows show or their order.
    bool isStructuralColumn(int sourceColumn) const;
    // Flat views: model rows first..last were inserted or removed.
    void insertFlatRows(int first, int last);
    void removeFlatRows(int first, int last);
    // After a change of values that leaves the rows in place.
    void recomputeSummaries();
    // Model rows first..last changed their values (the others kept theirs).
    void rowsChanged(int first, int last);
    // The model's values may all differ (a reset): nothing read before is kept.
    void invalidateValues();
    // Whether every change of the model is told (rowsChanged, invalidateValues), so that sort and
    // group values read once may be kept across rebuilds; without it a rebuild reads them anew.
    void setChangesTold(bool told) { m_changesTold = told; }
    // How many cell values the summaries and the find read from the model so far.
    long long valueReads() const { return m_valueReads; }

    // The find box's texts of the rows, built ahead while the view is idle: the texts of the rows
    // still without one, until about budgetMicros have passed. True once every fetched row has its
    // text for the current fields and formats.
    bool prepareFindTexts(int budgetMicros);
    bool findTextsReady() const;
    // Forgets the find texts (they are built again when needed).
    void dropFindTexts();
    // Time spent building find texts so far, ahead or on a keystroke.
    long long findTextNanos() const { return m_findTextNanos; }

    TGridNode *root() { return m_root.get(); }
    const TGridNode *root() const { return m_root.get(); }
    // Model rows of the data rows in the order shown (groups flattened).
    const std::vector<int> &viewRows() const { return m_rows; }
    TGridNode *nodeOfSourceRow(int sourceRow) const;

    QVariant value(int sourceRow, int column) const;
    QString displayText(int sourceRow, int column) const;
    QVariant fieldValue(int sourceRow, const QString &field) const;
    int fieldColumn(const QString &field) const; // model column of a field, -1 when absent

    QVariant footerValue(int summary) const;
    QString summaryText(int summary, const QVariant &value) const;
    // Texts of the footer summaries under a column, in declaration order.
    QStringList footerTexts(int column) const;
    // Texts of a group's footer summaries under a column.
    QStringList groupFooterTexts(const TGridNode *group, int column) const;
    // "Caption : value (summaries)" of a group row.
    QString groupRowText(const TGridNode *group) const;
    // What the styler makes of a cell.
    TGridCellStyle cellStyle(int sourceRow, int column) const;

private:
    struct Key
    {
        int column;
        Qt::SortOrder order;
    };
    QVariant keyValue(int sourceRow, int column) const;
    // A cell of the source as GridModelValue reads it.
    QVariant cell(int sourceRow, int sourceColumn) const;
    void buildLevel(TGridNode *parent, int first, int last, int level, const std::vector<Key> &groups,
                    const std::vector<std::vector<int>> &ranks);
    void addDataNode(TGridNode *parent, int sourceRow);
    // Keeps the plain data nodes under the node for the rebuild to use again.
    void keepSpareNodes(TGridNode *node);
    void computeGroupSums(TGridNode *node);
    void computeFooter();
    void addToFooter(int sourceRow);
    void addSummary(TGridSummaryCalc &calc, int summary, int sourceRow) const;
    // The summed numbers of a grid column for model rows 0..rows-1 (NaN: none), read once and kept.
    const std::vector<double> &numbers(int column, int rows) const;
    // The sort and group values of a grid column for model rows 0..rows-1, read once and kept.
    const std::vector<QVariant> &keys(int column, int rows) const;
    // The order of the given model rows' values of a column as numbers: equal values, equal ranks.
    std::vector<int> ranksOf(int column, int rows) const;
    // Of the given columns those with a text to search, each text once.
    std::vector<int> textColumns(const std::vector<int> &shown) const;
    // The shown columns with a model column: what the find box searches.
    std::vector<int> shownFieldColumns() const;
    // The fields, editors and formats the find texts are written by.
    QString findFormats() const;
    // Keeps the find texts when they were written by the current fields and formats, else forgets them.
    void useFindColumns();
    // Which parts of the find texts the shown columns search.
    std::vector<char> searchedSegments(const std::vector<int> &shown) const;
    static bool findHit(const QByteArray &text, const QByteArray &needle, const std::vector<char> &searched);
    // Room for a find text per model row.
    void growFindTexts(int rows) const;
    void buildFindText(int sourceRow) const;
    void dropFindHits();
    void dropCaches();
    void resolveSummaryColumns();
    bool hasPlace(TGridSummaryPlace place) const;
    void reindexFlat();
    // Asks the supplier for the footer; again: the footer was supplied and rows changed.
    void askSupplier(bool again = false);
    // Asks the group supplier where the view may take its groups from it; with none, puts the model
    // back in its own order when the supplier had ordered it.
    void askGroupSupplier();
    // Asks the find supplier where the find text needs it (see setFindSupplier).
    void askFindSupplier();
    void releaseGroupOrder();
    bool groupsFromSupplier() const;
    // The tree of the supplier's groups over the rows fetched; false when a row does not fit them.
    bool buildSuppliedGroups();

    TGridOptions m_options;
    QList<TGridSummaryDef> m_declSummaries;
    QList<TGridSortKey> m_declSort;
    QList<TGridSortKey> m_declGroup;
    std::vector<std::unique_ptr<TGridColumn>> m_columns;
    std::vector<TGridBandDef> m_bands;
    std::vector<bool> m_bandVisible;
    QList<TGridSummaryDef> m_summaries;
    std::vector<int> m_summaryColumns; // grid column of each summary, -1 when absent
    QList<TGridSortKey> m_sort;
    QList<TGridSortKey> m_modelOrder;
    QList<TGridSortKey> m_group;
    QString m_find;
    bool m_hasDetail = false;
    TGridCellStyler m_styler;

    QPointer<QAbstractItemModel> m_source;
    const IGridCellValues *m_cells = nullptr; // the source's own cell reader, when it has one
    QHash<QString, int> m_fieldColumns;       // lower-case field -> model column

    std::unique_ptr<TGridNode> m_root;
    std::vector<int> m_rows;
    std::vector<TGridNode *> m_nodeOf; // model row -> data node
    // Data nodes of the rows before a rebuild, used again by it (last one first).
    std::vector<std::unique_ptr<TGridNode>> m_spareNodes;
    std::vector<QVariant> m_footer;
    TGridFooterSupplier m_supplier;
    TGridOrderSupplier m_orderSupplier;
    std::optional<std::vector<QVariant>> m_supplied; // footer totals of all rows from the supplier
    TGridGroupSupplier m_groupSupplier;
    std::optional<std::vector<TGridGroupTotals>> m_groups; // the supplier's groups, for these keys:
    QList<TGridSortKey> m_groupsKeys;
    QList<TGridSummaryDef> m_groupsSummaries;
    bool m_groupsOrdered = false; // the supplier ordered the model by a group key
    bool m_groupsRefused = false; // its groups did not fit the rows: not asked again for these keys
    bool m_groupsShown = false;   // the tree holds the supplier's groups
    TGridFindSupplier m_findSupplier;
    bool m_findRead = false;            // the model holds the find supplier's rows for:
    QString m_findHolding;              // just those that hold this find text (as set); empty: not so
    QString m_findReadText;             // this text (case-folded)
    std::vector<int> m_findReadColumns; // and these columns

    // Summaries: running footer totals; per grid column the numbers and key values of the model
    // rows read so far (empty when not summed or not a key).
    std::vector<TGridSummaryCalc> m_footerCalc;
    mutable std::vector<std::vector<double>> m_numbers;
    mutable std::vector<std::vector<QVariant>> m_keys;
    bool m_summariesValid = false; // the footer matches the rows
    QString m_summaryFind;
    int m_summaryRows = -1;
    std::vector<int> m_summaryFindColumns;
    // Find: the texts of a row's columns (hidden ones too, so that hiding or grouping keeps them),
    // joined and case-folded (UTF-8), kept until the row, a field or a format changes.
    mutable std::vector<QByteArray> m_findTexts;
    mutable std::vector<char> m_findTextKnown;
    mutable QByteArray m_findScratch;
    mutable std::vector<QHash<quint64, QByteArray>> m_findNumberTexts; // per grid column: number -> text
    std::vector<int> m_findSegments; // the columns whose texts the find texts hold, each a part ended by NUL
    QString m_findFormats;
    int m_findPrepFrom = 0; // rows before it have their find texts
    // The model rows (in model order) the last find text hit in the given columns of that many rows:
    // a longer text that holds it can only hit among them.
    std::vector<int> m_findHits;
    QByteArray m_findHitsNeedle;
    std::vector<int> m_findHitsColumns;
    int m_findHitsRows = -1;
    mutable long long m_findTextNanos = 0;
    mutable long long m_valueReads = 0;
    bool m_changesTold = false;
    bool m_holdFetchAll = false;
};
