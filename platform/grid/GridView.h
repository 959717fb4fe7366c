#pragma once
// The grid widget of the program's windows: banded columns, sorting, an
// always-visible find box, grouping with group rows, footer and group
// summaries, multi-row selection, custom cell drawing, a detail level and
// stored layouts. It knows nothing of the data it shows.
//
// A window declares its grid in tables (see GridTypes.h) and hands it a flat
// model whose columns name their fields (GridFieldNameRole or header text):
//
//   auto *grid = new TGridView(this);
//   grid->setObjectName("KbrievencxGrid");
//   grid->setDefinition({.bands = kBands, .columns = kColumns, .summaries = kSummaries,
//                        .options = {.readOnly = true, .showFooter = true, .keyField = "ID"}});
//   grid->setModel(lettersModel);
//
// Drawing: a styler sets colours, bold and strike-out per cell from the row's
// values (any field of the model); a painter may draw a cell itself.
//
//   grid->setCellStyler([](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
//       if (row.value("DOCSTATUS").toInt() == 3) {
//           s.textColor = Qt::red;
//           s.strikeOut = col.name() != "Status";
//       }
//   });
//   grid->setCellPainter([](QPainter &p, const QRect &r, const TGridRow &row, const TGridColumn &col,
//                           const TGridCellStyle &) {
//       if (col.name() != "Status") return false;   // default drawing
//       p.fillRect(r, QPalette().base());
//       drawStatusIcons(p, r, row.value("Status").toString());
//       return true;                                // drawn
//   });
//
// Layouts: saveLayout()/restoreLayout() give and take the layout as bytes of
// the INI form described in GridLayout.h (an in-memory default layout);
// saveLayoutToFile()/restoreLayoutFromFile() do the same with a file;
// restoreStandardLayout() goes back to the declared layout.
//
// Rows are always named by their model row number.

#include "platform/grid/GridData.h"
#include "platform/grid/GridLayout.h"
#include "platform/grid/GridTypes.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLineEdit;
class QTimer;
class QTreeView;
class TGridFooter;
class TGridGroupPanel;
class TGridHeader;
class TGridRowIndex;
class TGridTreeView;
class TGridView;
class TGridViewModel;

// Draws a cell itself; returns false to leave the cell to the default drawing.
using TGridCellPainter = std::function<bool(QPainter &painter, const QRect &rect, const TGridRow &row,
                                            const TGridColumn &column, const TGridCellStyle &style)>;

// A model of the detail rows of one master row; `owner` is the detail view,
// which may own what the provider makes for it.
using TGridDetailProvider = std::function<QAbstractItemModel *(const TGridRow &master, QObject *owner)>;

struct TGridDetailDef
{
    TGridViewDef view; // the detail's columns; its tables are copied
    TGridDetailProvider provider;
    // A detail level of the detail view's own (its rows' details), none when null; its
    // tables must live as long as the view.
    std::shared_ptr<const TGridDetailDef> detail = {};

    // The rows of `details` whose `detailKeyField` equals the master's `masterKeyField`.
    static TGridDetailProvider byKey(QAbstractItemModel *details, const QString &detailKeyField,
                                     const QString &masterKeyField);
    // The same through an index of the details by their key field (no pass over them per master).
    static TGridDetailProvider byIndex(TGridRowIndex *index, const QString &masterKeyField);
};

// A read of a view's rows that lasts (every row of a long model for a sort, a group or a find, or
// the rows up to an opened group), shown by the program as work with a "Stop".
class IGridLongRead
{
public:
    virtual ~IGridLongRead() = default;
    // After each window read: the part done in percent (negative: not known); false once the user
    // stopped the read.
    virtual bool progress(double percent) = 0;
};

// The program's way of showing the grids' long reads (its progress box); the grid has none itself.
class IGridLongReads
{
public:
    virtual ~IGridLongReads() = default;
    // Shows the read over the view's window until the result is destroyed.
    virtual std::unique_ptr<IGridLongRead> start(QWidget *view) = 0;
};

class TGridView : public QWidget
{
    Q_OBJECT
public:
    explicit TGridView(QWidget *parent = nullptr);
    ~TGridView() override;

    // --- declaration and data
    void setDefinition(const TGridViewDef &def);
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const;
    const TGridOptions &options() const { return m_data.options(); }
    void setReadOnly(bool readOnly);

    // --- columns and bands
    int columnCount() const { return m_data.columnCount(); }
    TGridColumn *column(const QString &name); // nullptr when the view has no such column
    // Names of the shown columns, left to right.
    QStringList visibleColumns() const;
    bool columnVisible(const QString &name) const; // shown: own and band visibility
    void setColumnVisible(const QString &name, bool visible);
    int columnWidth(const QString &name) const;
    void setColumnWidth(const QString &name, int width);
    // Place among the columns, left to right, from 0 (hidden columns count).
    int columnPosition(const QString &name) const;
    void moveColumn(const QString &name, int position);
    int bandCount() const { return m_data.bandCount(); }
    bool bandVisible(int band) const { return m_data.bandVisible(band); }
    void setBandVisible(int band, bool visible);
    void setColumnLookup(const QString &name, QAbstractItemModel *lookup, const QString &keyField,
                         const QString &listField);
    // Column captions on or off (the grid's legend).
    void setHeaderVisible(bool visible);
    bool headerVisible() const;
    // After changing a column's caption, editor, format or items through column().
    void columnsChanged();

    // --- sorting
    QList<TGridSortKey> sortKeys() const { return m_data.sortKeys(); }
    void setSortKeys(const QList<TGridSortKey> &keys);
    // A header click: plain sorts by the column alone (again: the other way), Shift adds it to
    // the sorting or turns it, Ctrl takes it out of the sorting.
    void clickColumn(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // --- grouping
    QList<TGridSortKey> groupKeys() const { return m_data.groupKeys(); }
    void setGroupKeys(const QList<TGridSortKey> &keys);
    void groupByColumn(const QString &name, int position = -1);
    void ungroupColumn(const QString &name);
    void expandAllGroups();
    // Opens the outer group at that position among the groups (as a click on its button does).
    bool expandGroup(int position);
    void collapseAllGroups();
    // Expands or collapses the group of the focused row (the focused group row itself).
    void toggleFocusedGroup();

    // --- find box
    QString findText() const { return m_data.findText(); }
    void setFindText(const QString &text);
    // Typed into the find box, a text is found once the typing pauses this long (Enter finds it at
    // once); a text set otherwise is found at once.
    static constexpr int kFindDelayMs = 300;
    QLineEdit *findEdit() const { return m_findEdit; }
    // The find texts of the rows are built while the view is shown and idle, so that a first
    // keystroke finds them ready; whether every fetched row has its text now.
    bool findTextsReady() const { return m_data.findTextsReady(); }

    // --- summaries
    QList<TGridSummaryDef> summaries() const { return m_data.summaries(); }
    void setSummaries(const QList<TGridSummaryDef> &summaries);
    // Widens the columns whose footer text is wider than they are.
    void fitFooterTexts();
    // Footer texts under a column, one a line.
    QString footerText(const QString &column) const;

    // --- rows
    int rowCount() const;    // shown data rows
    QList<int> rows() const; // shown model rows, top to bottom
    QString cellText(int row, const QString &column) const;
    int focusedRow() const; // -1 when no data row has the focus
    // Focuses a shown model row (expanding its groups), in the column of the focused cell, and
    // selects it alone unless it is selected already; false when it is not shown.
    bool setFocusedRow(int row);
    // Focuses a cell of a shown model row; an empty column keeps the focused cell's column.
    bool setFocusedCell(int row, const QString &column);
    // The column of the focused cell; empty when no data cell has the focus.
    QString focusedColumn() const;
    // Focuses the cell and opens its editor; false when it cannot be edited.
    bool editCell(int row, const QString &column);
    QList<int> selectedRows() const; // in shown order
    void selectRow(int row, bool keepOthers = false);
    void selectFocusedRow();
    void clearSelection();
    // Focuses the first shown row whose field has the value.
    bool locate(const QString &field, const QVariant &value);
    // Asks and removes the selected rows (else the focused row) from the model. The handler
    // runs first and may take the deletion over by returning true.
    bool deleteSelectedRows();
    void setBeforeDelete(std::function<bool(const QList<int> &rows)> handler)
    {
        m_beforeDelete = std::move(handler);
    }
    // Runs as a column's look-up editor opens (true, before its list is read) and closes (false).
    // Its result on opening: whether the editor opens (false: the cell keeps no editor).
    using TLookupEditorHook = std::function<bool(const QString &column, bool open)>;
    void setLookupEditorHook(TLookupEditorHook hook) { m_lookupEditorHook = std::move(hook); }
    const TLookupEditorHook &lookupEditorHook() const { return m_lookupEditorHook; }

    // --- new-row line: an empty line after the last row. Typing on it, F2 or a double click asks
    // `append` for a new model row (its row, -1 when none was made) and opens the cell's editor on
    // it; focusing the line alone makes nothing. Escape outside an editor asks `drop` to take back
    // the focused row while it is not stored (true: it was dropped).
    struct TNewRowHandler
    {
        std::function<int()> append;
        std::function<bool(int row)> drop;
    };
    void setNewRowHandler(TNewRowHandler handler) { m_newRow = std::move(handler); }
    void setNewRowVisible(bool visible);
    bool newRowVisible() const;
    // The line's text (empty: only its marker).
    void setNewRowText(const QString &text);
    const QString &newRowText() const { return m_newRowText; }
    // Focuses the new-row line; false when it is not shown.
    bool focusNewRow();
    bool newRowFocused() const;

    // --- drawing
    void setCellStyler(TGridCellStyler styler);
    void setCellPainter(TGridCellPainter painter) { m_painter = std::move(painter); }
    const TGridCellPainter &cellPainter() const { return m_painter; }
    TGridCellStyle cellStyle(int row, const QString &column) const;

    // --- detail level
    void setDetailLevel(const TGridDetailDef &detail);
    bool hasDetailLevel() const { return static_cast<bool>(m_detail.provider); }
    bool expandDetail(int masterRow);
    void collapseDetail(int masterRow);
    TGridView *detailView(int masterRow) const;

    // --- layout
    TGridLayout currentLayout() const;
    TGridLayout standardLayout() const;
    void applyLayout(const TGridLayout &layout);
    QByteArray saveLayout() const;
    // False (and the view unchanged) when the bytes are no layout.
    bool restoreLayout(const QByteArray &bytes);
    // Writes the layout anew (old content dropped); false when it cannot be written.
    bool saveLayoutToFile(const QString &path) const;
    // False (and the view unchanged) when the file is missing or unreadable.
    bool restoreLayoutFromFile(const QString &path);
    void restoreStandardLayout();

    // --- updates: model changes are taken over once, at the last endUpdate
    void beginUpdate();
    void endUpdate();
    // Computes the rows anew.
    void refresh();
    // The footer supplier has the totals it gave placeholders for: the footer asks again.
    void footerSupplierReady();

    // --- parts
    QTreeView *treeView() const;
    TGridData &gridData() { return m_data; }
    const TGridData &gridData() const { return m_data; }
    TGridViewModel *viewModel() const { return m_model; }

    static QString emptyText() { return QStringLiteral("Geen gegevens"); }
    // The text an empty grid shows; emptyText() unless set.
    void setNoDataText(const QString &text);
    QString noDataText() const { return m_noDataText.isNull() ? emptyText() : m_noDataText; }
    // Warning for a typed text that does not fit the column's edit mask.
    static QString invalidInputText(const QString &caption, const QString &text);
    // Kinetic scrolling of every grid's rows by finger or mouse drag while on (the program's touch
    // mode); grids made later take the mode as well.
    static void setTouchScrolling(bool on);
    static bool touchScrolling();
    // Reads of the rows in windows that last longer than kLongReadMs are shown through `reads` (not
    // owned; none: they run to their end with the wait cursor). A read stopped there leaves the view
    // as it was before the change that needed it.
    static void setLongReads(IGridLongReads *reads);
    static IGridLongReads *longReads();
    static constexpr qint64 kLongReadMs = 500;
    static constexpr qint64 kLongReadStepMs = 100; // the progress is told no more often than this
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void focusedRowChanged(int row);
    void selectionChanged();
    void rowDoubleClicked(int row, const QString &column);
    void columnButtonClicked(const QString &column, int row);
    void sortingChanged();
    void groupingChanged();
    void findTextChanged(const QString &text);
    // Every fetched row's find text is built.
    void findTextsPrepared();
    void detailExpanded(int masterRow, TGridView *detail);
    void detailCollapsed(int masterRow);

private:
    friend class TGridDelegate;
    friend class TGridTreeView;

    struct SavedState
    {
        QList<QPersistentModelIndex> selected;
        QList<QVariant> selectedKeys;
        QPersistentModelIndex focused;
        QVariant focusedKey;
        QStringList expandedGroups;
        QList<QPersistentModelIndex> expandedDetails;
        QList<QVariant> expandedDetailKeys;
        QString focusedColumn; // the column of the focused cell
        bool onNewRow = false; // the new-row line had the focus
        int scroll = 0;
        int hscroll = 0;
    };

    void build();
    void applyTouchScrolling();
    void applyVisibility();
    void normalizeBands();
    void updateIndicatorColumn();
    void updateParts();
    void relayout(); // after sorting, grouping or find changed
    // Changes the sort, group or find inside one model reset; when that needs every row of a model
    // read in windows, the rest is read window by window, shown past a moment as a long read whose
    // "Stop" puts the sort, group and find back. False when stopped so.
    bool reconfigureRows(const std::function<void()> &change);
    // Reads the model's rows until `rows` are in (every row: -1) in windows, as a long read past a
    // moment; false when stopped. The view's model is held (beginUpdate) meanwhile.
    bool readRows(int rows);
    void saveState();
    void restoreState();
    QVariant keyOf(int row) const;
    int rowOfKey(const QVariant &key) const;
    QPersistentModelIndex sourceIndex(int row) const;
    void onHeaderClicked(int gridColumn, Qt::KeyboardModifiers modifiers);
    void onColumnDropped(int gridColumn, int visualIndex);
    void showHeaderMenu(int gridColumn, const QPoint &globalPos);
    void setFooterKind(int gridColumn, TGridSummaryKind kind);
    void onExpanded(const QModelIndex &index);
    void onCollapsed(const QModelIndex &index);
    // Of supplied groups: the open group read in part reads its next window when its last row read
    // is near the rows shown.
    void queueGroupWindow();
    void fetchGroupWindow();
    // Of supplied groups: reads the model's rows until `rows` are in; false when stopped.
    bool fetchGroupRows(int rows);
    void createDetail(const QModelIndex &dataIndex);
    void updateDetailHeight(TGridView *detail);
    void onCurrentChanged();
    void emitSortingChanged();
    void rejectInput(const QString &caption, const QString &text);
    void scheduleFindTexts();
    void prepareFindTexts();
    // The new-row line's part: a new row for an editing trigger on the line's view column, and
    // Escape on a row not yet stored.
    bool startNewRow(int viewColumn, int trigger, QEvent *event);
    bool dropNewRow();

    TGridData m_data;
    TGridViewModel *m_model = nullptr;
    TGridHeader *m_header = nullptr;
    TGridTreeView *m_tree = nullptr;
    TGridFooter *m_footer = nullptr;
    TGridGroupPanel *m_groupPanel = nullptr;
    QWidget *m_findPanel = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QTimer *m_findTextTimer = nullptr;
    QTimer *m_findDelay = nullptr; // typed into the find box: the find waits for a pause
    bool m_findTyping = false;     // a key or input method event is changing the find box
    TGridCellPainter m_painter;
    std::function<bool(const QList<int> &)> m_beforeDelete;
    TLookupEditorHook m_lookupEditorHook;
    TNewRowHandler m_newRow;
    QString m_noDataText;
    QString m_newRowText;

    TGridDetailDef m_detail;
    std::vector<TGridBandDef> m_detailBands;
    std::vector<TGridColumnDef> m_detailColumns;
    std::vector<TGridSummaryDef> m_detailSummaries;
    std::map<const void *, QPointer<TGridView>> m_details; // by detail node

    // The footer texts of each column as last measured, and the width they need.
    struct FooterFit
    {
        QStringList texts;
        int needed = 0;
    };
    std::vector<FooterFit> m_footerFit;
    QFont m_footerFitFont;
    std::vector<int> m_widths;
    SavedState m_saved;
    int m_lastFocused = -1;
    int m_preferredHeight = -1; // a detail view: the height its master row gives it
    bool m_restoring = false;
    bool m_groupWindowQueued = false;
    bool m_longRead = false; // reading rows in steps (the program may handle events meanwhile)
    bool m_rejecting = false;
    bool m_touchScrolling = false; // the rows scroll by drag
};
