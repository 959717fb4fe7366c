#pragma once
// Declarations of a grid view: bands, columns, summaries and options.
//
// A window declares its grid as static tables in its own source and hands
// them to TGridView::setDefinition, for example:
//
//   static const TGridBandDef kBands[] = {{.caption = "Algemeen"}, {.caption = "Koper"}};
//   static const TGridColumnDef kColumns[] = {
//       {.field = "Koopbriefnr", .band = 0, .width = 70},
//       {.field = "ORDERDATETIME", .caption = "Datum", .band = 0, .editor = TGridEditor::Date},
//       {.field = "BUYERNAME", .band = 1, .width = 160},
//   };
//   static const TGridSummaryDef kSummaries[] = {
//       {.column = "Koopbriefnr", .kind = TGridSummaryKind::Count, .format = "0 brieven"},
//   };
//   grid->setDefinition({.bands = kBands, .columns = kColumns, .summaries = kSummaries,
//                        .options = {.readOnly = true, .showFooter = true}});
//
// Columns find their model column by field name (see GridFieldNameRole).

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>
#include <optional>
#include <span>
#include <vector>

// Header data role under which a model names the field of a column. A model
// that does not answer it is matched on its horizontal header text. Names
// match without regard to letter case, as the database's field names do.
inline constexpr int GridFieldNameRole = Qt::UserRole + 1;
// Header data role under which a model gives the number pattern of a column's field
// (a FormatFloat pattern); a grid column without a display format of its own uses it.
inline constexpr int GridNumberFormatRole = Qt::UserRole + 2;

enum class TGridEditor
{
    Text,
    Number,      // typed with the program's decimal separator
    Date,        // date only
    DateTime,    // date and time of day
    LookupCombo, // value is a key of a look-up model; shows its list field
    ImageCombo,  // value -> image and text from the column's items
    CheckBox,    // Boolean or 0/1
    Memo,        // multi-line text in a pop-up editor
    Button       // a button-only cell; clicking it signals columnButtonClicked
};

enum class TGridSummaryKind
{
    None,
    Count,
    Sum,
    Average,
    Min,
    Max
};

// Where a summary shows: the view's footer, the footer of every group, or in
// the group row after the group's value.
enum class TGridSummaryPlace
{
    Footer,
    GroupFooter,
    GroupRow
};

struct TGridComboItem
{
    QVariant value;
    QString text;
    QIcon icon = {};
};

struct TGridBandDef
{
    QString caption;
    bool visible = true;
    QColor textColor = {};  // invalid: the header's colour
    QColor background = {}; // invalid: the header's colour
    bool fixed = false;     // kept at the left and not scrolled sideways
};

struct TGridColumnDef
{
    QString field;        // the model's field
    QString caption = {}; // empty: the field name
    int band = -1;        // index in the band table; -1 outside the bands
    int width = 80;
    QString displayFormat = {}; // number pattern ("0.00##", "###,###,###") or date pattern
    TGridEditor editor = TGridEditor::Text;
    bool readOnly = false;
    bool visible = true;
    Qt::Alignment alignment = {};     // none: numbers right, the rest left
    QString name = {};                // identity in stored layouts; default the field, "_2", "_3" for repeats
    QList<TGridComboItem> items = {}; // image combo items
    int tag = 0;                      // free for the window
    QString hint = {};                // header hint
    QString editMask = {};            // text editor: regular expression a typed value must match whole
    int sortIndex = -1;               // initial sorting: position among the sorted columns
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    int groupIndex = -1; // initial grouping: position among the grouped columns
};

struct TGridSummaryDef
{
    QString column; // column name: whose values are summarised and under which it shows
    TGridSummaryKind kind = TGridSummaryKind::Count;
    QString format = {}; // number pattern with text ("0 stuks", ",0.00"); with kind None the shown text
    TGridSummaryPlace place = TGridSummaryPlace::Footer;
    friend bool operator==(const TGridSummaryDef &, const TGridSummaryDef &) = default;
};

struct TGridOptions
{
    bool readOnly = false;
    bool multiSelect = true;
    bool showFooter = false;
    bool showGroupPanel = true;
    bool showFindPanel = true;
    bool showHeaders = true;
    bool allowDelete = false; // the Delete key removes the selected rows after a confirmation
    bool localSort = true;    // false: sorting is only reported (sortingChanged) and the caller sorts
    QString keyField = {};    // field that identifies a row across model resets
};

struct TGridViewDef
{
    std::span<const TGridBandDef> bands = {};
    std::span<const TGridColumnDef> columns = {};
    std::span<const TGridSummaryDef> summaries = {};
    TGridOptions options = {};
};

struct TGridSortKey
{
    QString column;
    Qt::SortOrder order = Qt::AscendingOrder;
    friend bool operator==(const TGridSortKey &, const TGridSortKey &) = default;
};

// What a cell styler may change before the cell is drawn.
struct TGridCellStyle
{
    QColor textColor = {};
    QColor background = {};
    bool strikeOut = false;
    bool bold = false;
};

// A group as an aggregate query over the model's rows gives it: its value (as the rows hold it), how
// many rows it has and the value of every summary (index as in the summaries given; footer ones are
// not read, nor the group footer's: the grid sums a group's rows for its footer once they are read).
struct TGridGroupTotals
{
    QVariant value;
    int rows = 0;
    std::vector<QVariant> sums;
};

// A field a view's find searches, for a find done where its rows come from: by the field's own
// text, or (values given) by those of its values whose shown text holds the find text.
struct TGridFindField
{
    QString field;
    std::optional<QVariantList> values;
};

// What a model read again for a find text holds.
enum class TGridFindRows
{
    Every,   // every row: the view's find picks its rows among them
    MayHold, // every row that holds the text, perhaps a few more: the view's find picks among them
    Holding, // just the rows that hold the text: the view shows them as they come, in windows
};
