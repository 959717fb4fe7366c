/*
 * Runs a spreadsheet-like grid whose cells store nothing but text: numbers are parsed out of the
 * text and formatted back into it by the settings of the cell's column. Key, mouse, focus and
 * editor events first check the current cell, then move, then report the change through the
 * callbacks. Bulk work such as pasting, reading or restoring goes between BeginUpdate and
 * EndUpdate, which hold back the cursor move, the titles and the checks until the outermost
 * EndUpdate. The value stream and XML parts read a whole record or check its counts before they
 * touch the grid, so bad input leaves the cells as they were.
 */
#include "components/NumGrid.h"

#include "components/PXUTIL32.h"
#include "platform/format/ConvertError.h"
#include "platform/stream/ValueStream.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QClipboard>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The twelve literal characters, not a line break: an XML parser has already turned real character
// references into CR LF, so this matches only where the ampersand itself was escaped in the stored
// text.
const QString kXmlBreak = QStringLiteral("&#13;&#10;");

QPixmap &checkImage(bool checked)
{
    // The pixmaps are local statics so that they are built on the first call. As globals they
    // would be constructed before the application object exists, which Qt does not allow for a
    // QPixmap.
    static QPixmap images[2];
    return images[checked ? 1 : 0];
}

QString oneLine(QString t)
{
    // The pair goes first so that one line break becomes one space: "a\r\nb" gives "a b". With the
    // single characters first it would give two spaces.
    t.replace(kCrLf, QStringLiteral(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

// A cell as an XML row entry: no ";"; a line break is kept as CR LF, which the
// XML text holds as the character references "&#13;&#10;".
QString xmlCell(QString t)
{
    // Rows are split at each ";" and there is no escape for it, so a semicolon left in a cell
    // would shift the cells after it one column. "1;2" is therefore stored as "12". The next three
    // steps bring each kind of break to LF and then to CR LF; going through LF keeps an existing
    // CR LF from being doubled.
    t.remove(QLatin1Char(';'));
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

// The entries of a row element; "&#13;&#10;" written as plain text counts as a line break.
QStringList xmlRowValues(const QDomElement &e)
{
    QString t = e.text();
    t.replace(kXmlBreak, kCrLf);
    // Empty entries are kept, since an entry's position is its column. An empty row element yields
    // one empty entry, not zero entries.
    return t.split(QLatin1Char(';'));
}

// The caption of a title cell: its text without a last line that is the unit.
QString captionOfTitle(const QString &title, const TNumColumn *col)
{
    // Undoes what ResetTitles writes: with unit "m", "Length\r\nm" gives "Length". An empty unit
    // leaves an empty last line, which is dropped in the same way. A title of one line is kept
    // even when it equals the unit. The comparison uses the column's present unit, so a reader has
    // to set the unit system before it takes the captions.
    QString t = title;
    t.replace(kCrLf, QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().trimmed() == col->UnitText()) lines.removeLast();
    return lines.join(kCrLf);
}

bool isFieldSeparator(QChar ch)
{
    return ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
           ch == QLatin1Char(' ') || ch == QLatin1Char(';');
}

// Shows the busy cursor and a hint for as long as it lives, and puts both back on each way out of
// the scope, exceptions included. Override cursors form a stack in Qt, so a copy of this object
// would pop one too many; copying is therefore deleted.
struct TBusy
{
    explicit TBusy(QWidget *w, const QString &hint) : m_w(w), m_hint(w->toolTip())
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        w->setToolTip(hint);
        if (w->isVisible()) QToolTip::showText(w->mapToGlobal(w->rect().center()), hint, w);
    }
    ~TBusy()
    {
        QGuiApplication::restoreOverrideCursor();
        // The guarded pointer is null when the grid was destroyed during the work, which can
        // happen because a paste processes events. The cursor belongs to the application and is
        // restored in either case.
        if (m_w) {
            m_w->setToolTip(m_hint);
            QToolTip::hideText();
        }
    }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;
    QPointer<QWidget> m_w;
    QString m_hint;
};

} // namespace

void PrepareNumGridCheckImages()
{
    // Draws both check-box pictures once in the current style, so that painting a cell only copies
    // a pixmap. It needs a widget application for the style and returns without pictures when
    // there is none. Calling it again replaces the pictures, for instance after a change of style.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    QStyle *style = QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight);
    for (bool checked : {false, true}) {
        QPixmap pm(std::max(w, 8), std::max(h, 8));
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QStyleOptionButton opt;
        opt.rect = pm.rect();
        opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
        p.end();
        checkImage(checked) = pm;
    }
}

const QPixmap &NumGridCheckImage(bool checked)
{
    // Builds the pictures on first use. Without a QApplication the returned pixmap is still null.
    if (checkImage(checked).isNull()) PrepareNumGridCheckImages();
    return checkImage(checked);
}

// --- Drawing and the editor

class TNumGridDelegate : public QStyledItemDelegate
{
public:
    explicit TNumGridDelegate(TNumGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int c = index.column();
        const int r = index.row();
        // SetColCount enlarges the table before it adds the column objects, so for a moment a cell
        // can exist without its column. Such a cell is not drawn.
        if (c >= m_grid->Columns()->Count()) return;
        const TNumColumn *col = m_grid->Column(c);
        const QRect rect = option.rect;
        const QString text = m_grid->Cells(c, r);
        // Title cells are items without flags, which the view hands in with the disabled colours:
        // they draw as the grid does.
        QPalette palette = option.palette;
        palette.setCurrentColorGroup(m_grid->isEnabled() ? QPalette::Active : QPalette::Disabled);
        p->save();
        if (r < m_grid->FixedRows()) {
            const TNumColTitle *t = col->Title();
            p->fillRect(rect, t->Color().isValid() ? t->Color() : palette.button().color());
            p->setFont(t->Font());
            p->setPen(palette.buttonText().color());
            const QFontMetrics fm(t->Font());
            const int lineH = fm.height();
            // The spare height is divided by three, which leaves room above, between and below two
            // lines. With a default row height 7 pixels above the line height this is 7 / 3,
            // rounded to 2, so the first line starts 2 pixels down and the next one 2 pixels below
            // it.
            const int margin = int(std::lround((m_grid->DefaultRowHeight() - lineH) / 3.0));
            QString all = text;
            all.replace(kCrLf, QStringLiteral("\n"));
            const QStringList lines = all.split(QLatin1Char('\n'));
            int y = rect.top() + margin;
            for (QString line : lines) {
                // For a title the callback runs once per line, while a body cell passes its whole
                // text in one call. It changes a copy, so the stored cell keeps its text.
                if (m_grid->OnGetCellText) m_grid->OnGetCellText(m_grid, c, r, line);
                const int tw = fm.horizontalAdvance(line);
                int x = rect.left() + (rect.width() - tw) / 2;
                if (t->Alignment() & Qt::AlignLeft) x = rect.left() + 2;
                if (t->Alignment() & Qt::AlignRight) x = rect.right() - 3 - tw;
                p->drawText(QRect(x, y, tw + 1, lineH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                            line);
                y += lineH + margin;
            }
        } else {
            const bool fixed = c < m_grid->FixedCols();
            const bool selected = option.state & QStyle::State_Selected;
            const bool focused = index == m_grid->currentIndex();
            const TGridOptions o = m_grid->Options();
            QColor bg = fixed ? palette.button().color()
                              : (col->Color().isValid() ? col->Color() : option.palette.base().color());
            QColor fg = (fixed ? palette : option.palette).text().color();
            // A selected cell is highlighted, except that the current cell keeps its normal
            // colours unless goDrawFocusSelected or goRowSelect is set. Fixed cells are not
            // highlighted.
            if (!fixed && m_grid->HighLightSelect && selected &&
                (!focused || (o & goDrawFocusSelected) || (o & goRowSelect))) {
                bg = option.palette.highlight().color();
                fg = option.palette.highlightedText().color();
            }
            p->setFont(col->Font());
            // A check-box column shows its state as a picture centred on grey. Its text and the
            // OnGetCellText callback play no part in the drawing, and neither does the selection
            // colour.
            if (col->CheckBoxCol()) {
                p->fillRect(rect, QColor(224, 224, 224));
                const QPixmap &pm = NumGridCheckImage(TNumGrid::StringCheckedStatus(text));
                const QSize sz = pm.deviceIndependentSize().toSize();
                p->drawPixmap(rect.left() + (rect.width() - sz.width()) / 2,
                              rect.top() + (rect.height() - sz.height()) / 2, pm);
            } else {
                p->fillRect(rect, bg);
                QString shown = text;
                if (m_grid->OnGetCellText) m_grid->OnGetCellText(m_grid, c, r, shown);
                p->setPen(fg);
                const QRect tr = rect.adjusted(2, 2, -3, 0);
                const Qt::Alignment h = col->Alignment() & Qt::AlignHorizontal_Mask;
                p->drawText(tr, int(h ? h : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
                            oneLine(shown));
            }
            if (focused && m_grid->hasFocus()) {
                QStyleOptionFocusRect fr;
                fr.rect = rect.adjusted(1, 1, -1, -1);
                fr.palette = option.palette;
                fr.state = QStyle::State_HasFocus;
                m_grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, p, m_grid);
            }
        }
        p->restore();
        // Called after the painter is restored, so the handler draws over the finished cell and
        // does not inherit the font and pen set above.
        if (m_grid->OnDrawCell) m_grid->OnDrawCell(m_grid, c, r, rect, p);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        auto *ed = new QLineEdit(parent);
        ed->setFrame(false);
        const TNumColumn *col = m_grid->Column(index.column());
        ed->setAlignment((col->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        ed->setFont(col->Font());
        // In a string column Max is taken as the greatest text length: 12.4 allows 12 characters.
        // A value that rounds to zero or less leaves the editor's own limit in place.
        if (col->StringCol() && std::lround(double(col->Max())) > 0)
            ed->setMaxLength(int(std::lround(double(col->Max()))));
        // The grid filters the editor's keys in eventFilter, and m_editor is how that filter, the
        // paste and the copy recognise that this editor is the one in use.
        ed->installEventFilter(m_grid);
        m_grid->m_editor = ed;
        return ed;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *ed = qobject_cast<QLineEdit *>(editor))
            ed->setText(m_grid->Cells(index.column(), index.row()));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The text is stored exactly as typed. The range check and the reformatting follow later,
        // when closeEditor calls CheckGrid.
        if (auto *ed = qobject_cast<QLineEdit *>(editor))
            m_grid->SetCells(index.column(), index.row(), ed->text());
    }

private:
    TNumGrid *m_grid;
};

// --- The grid

TNumGrid::TNumGrid(QWidget *parent) : QTableWidget(parent), m_columns(std::make_unique<TNumColumns>(this))
{
    // While m_creating is set, sizeFollows and ColumnChanged leave out titles and checks, because
    // the grid is only partly built. InitCells then fills everything in one go, and the flag is
    // cleared last.
    setObjectName(QStringLiteral("NumGrid"));
    setItemDelegate(new TNumGridDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    m_titleFont = font();
    m_defaultRowHeight = 7 + fontMetrics().height();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    horizontalHeader()->setDefaultSectionSize(64);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    setWordWrap(false);
    SetColCount(5);
    SetRowCount(5);
    InitCells();
    SetCurrentCell(m_fixedCols, m_fixedRows);
    // Kept beside m_options because a click toggles a check box only when goEditing is set in
    // both.
    m_designedOptions = m_options;
    m_creating = false;
}

TNumGrid::~TNumGrid() = default;

QString TNumGrid::OwnerName() const
{
    // Names the place in error messages: the window's object name, else the grid's own, else "(no
    // name)". A grid without a parent is its own window and so falls to the second case.
    const QWidget *w = window();
    if (w && w != this && !w->objectName().isEmpty()) return w->objectName();
    return objectName().isEmpty() ? QStringLiteral("(no name)") : objectName();
}

QString TNumGrid::GetIDstring()
{
    return CustomIDstring.isEmpty() ? objectName() : CustomIDstring;
}

// --- size and cells

void TNumGrid::SetRowCount(int n)
{
    // At least one row stays below the fixed ones: with one fixed row a request for 0 gives 2
    // rows. Only added rows are initialised, from the old count on, so existing cells keep their
    // text; when the grid shrinks the loop does not run.
    n = std::max(n, m_fixedRows + 1);
    const int old = rowCount();
    if (n == old) return;
    m_resizing = true;
    setRowCount(n);
    for (int r = std::max(old, m_fixedRows); r < n; ++r)
        InitRow(r);
    applyTitleHeights();
    m_resizing = false;
    sizeFollows(old, columnCount());
}

void TNumGrid::SetColCount(int n)
{
    n = std::max(n, m_fixedCols + 1);
    const int old = columnCount();
    // Both counts are compared because the table's columns and the column objects are separate
    // lists; an equal table width alone does not prove that each column has its object.
    if (n == old && m_columns->Count() == n) return;
    m_resizing = true;
    setColumnCount(n);
    while (m_columns->Count() < n) {
        m_columns->Add();
        // ColFormats runs parallel to the columns but only grows here. Columns cut off by Truncate
        // leave their format entry behind, and a column added later at that index takes it up
        // again.
        if (ColFormats.size() < m_columns->Count()) ColFormats << QStringLiteral("###0.000");
    }
    m_columns->Truncate(n);
    for (int c = old; c < n; ++c) {
        setColumnWidth(c, Column(c)->Width());
        InitCol(c);
    }
    m_resizing = false;
    sizeFollows(rowCount(), old);
}

void TNumGrid::sizeFollows(int, int)
{
    // The size notice goes out even during an update or while the grid is being built. Titles,
    // checks and repainting are skipped then; after an update EndUpdate catches up on them.
    SizeChanged();
    if (Updating() || m_creating) return;
    ResetTitles();
    CheckAllRows();
    viewport()->update();
}

void TNumGrid::SetFixedRows(int n)
{
    // At least one row remains free: in a grid of 5 rows a request for 5 fixed rows gives 4.
    // Setting the current cell again moves it out of the rows that have just become fixed.
    m_fixedRows = std::clamp(n, 0, std::max(0, rowCount() - 1));
    ResetTitles();
    SetCurrentCell(Col(), Row());
}

void TNumGrid::SetFixedCols(int n)
{
    m_fixedCols = std::clamp(n, 0, std::max(0, columnCount() - 1));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            SetCells(c, r, Cells(c, r));
    SetCurrentCell(Col(), Row());
}

int TNumGrid::Row() const
{
    // During an update the pending cell counts as the current one, so code that moves the cursor
    // and reads it back gets the new position. A row in the title area, or -1 for no current cell,
    // reads as the first row below the titles: with one fixed row, -1 gives 1.
    const int r = m_pendingCell.y() >= 0 ? m_pendingCell.y() : currentRow();
    return r < m_fixedRows ? std::min(m_fixedRows, rowCount() - 1) : r;
}

int TNumGrid::Col() const
{
    const int c = m_pendingCell.x() >= 0 ? m_pendingCell.x() : currentColumn();
    return c < m_fixedCols ? std::min(m_fixedCols, columnCount() - 1) : c;
}

void TNumGrid::SetCurrentCell(int c, int r)
{
    // Positions outside the grid or in its fixed part are pulled to the nearest free cell, so
    // callers may pass an index that has just been deleted.
    c = std::clamp(c, m_fixedCols, columnCount() - 1);
    r = std::clamp(r, m_fixedRows, rowCount() - 1);
    if (r < 0 || c < 0) return;
    // Moving the current cell re-lays the header; bulk changes move it once, at the end.
    if (Updating()) {
        // Only the last position is remembered; EndUpdate goes there once.
        m_pendingCell = {c, r};
        return;
    }
    setCurrentCell(r, c);
}

void TNumGrid::SetRow(int r)
{
    SetCurrentCell(Col(), r);
}

void TNumGrid::SetCol(int c)
{
    SetCurrentCell(c, Row());
}

void TNumGrid::selectCell(int c, int r)
{
    SetCurrentCell(c, r);
}

QString TNumGrid::Cells(int ACol, int ARow) const
{
    const QTableWidgetItem *it = item(ARow, ACol);
    return it ? it->text() : QString();
}

void TNumGrid::SetCells(int ACol, int ARow, const QString &text)
{
    // Positions outside the table are ignored. An unchanged text is not written again, which saves
    // the table's change signal and a repaint.
    if (ARow < 0 || ACol < 0 || ARow >= rowCount() || ACol >= columnCount()) return;
    if (QTableWidgetItem *it = item(ARow, ACol)) {
        if (it->text() != text) it->setText(text);
        return;
    }
    auto *it = new QTableWidgetItem(text);
    // Without item flags a fixed cell can be neither selected nor edited by the view. The flags
    // are set only when the item is made.
    if (ARow < m_fixedRows || ACol < m_fixedCols) it->setFlags(Qt::NoItemFlags);
    setItem(ARow, ACol, it);
}

QStringList TNumGrid::Rows(int ARow) const
{
    QStringList l;
    for (int c = 0; c < columnCount(); ++c)
        l << Cells(c, ARow);
    return l;
}

void TNumGrid::SetRowTexts(int ARow, const QStringList &texts)
{
    // The whole row is overwritten: in a grid of 3 columns the texts "a" and "b" give "a", "b" and
    // an empty cell. Surplus texts are dropped.
    for (int c = 0; c < columnCount(); ++c)
        SetCells(c, ARow, c < texts.size() ? texts[c] : QString());
}

void TNumGrid::SetOptions(TGridOptions o)
{
    m_options = o;
    m_designedOptions = o;
    setSelectionMode((o & goRangeSelect) ? ContiguousSelection : SingleSelection);
    setSelectionBehavior((o & goRowSelect) ? SelectRows : SelectItems);
    setShowGrid(o & (goVertLine | goHorzLine));
    viewport()->update();
}

void TNumGrid::SetTitleFont(const QFont &f)
{
    m_titleFont = f;
    for (int c = 0; c < m_columns->Count(); ++c)
        Column(c)->Title()->SetFont(f);
    applyTitleHeights();
}

void TNumGrid::SetTitleLineCount(int n)
{
    m_titleLineCount = n <= 0 ? 1 : n;
    applyTitleHeights();
}

void TNumGrid::applyTitleHeights()
{
    // Each fixed row gets the full title height, for example 2 lines of 20 pixels make 40. It is
    // repeated after a change of row count or font, since both can bring rows back to the default
    // height.
    for (int r = 0; r < std::min(m_fixedRows, rowCount()); ++r)
        setRowHeight(r, std::max(1, m_titleLineCount) * m_defaultRowHeight);
}

void TNumGrid::ResetTitles()
{
    if (m_fixedRows <= 0 || rowCount() == 0) return;
    for (int c = 0; c < std::min(columnCount(), m_columns->Count()); ++c) {
        const TNumColumn *col = Column(c);
        // Caption and unit are joined by a line break even when the unit is empty, the form that
        // captionOfTitle takes apart. Row 0 is rebuilt from the columns each time, so a title has
        // to be changed through the column's caption; text written straight into the cell is lost
        // at the next reset.
        SetCells(c, 0, col->Title()->Caption().trimmed() + kCrLf + col->UnitText());
    }
    applyTitleHeights();
}

void TNumGrid::ColumnChanged(TNumColumn *column)
{
    // Ignores a column that is not in the list at its own index, as well as calls made while the
    // grid is being built.
    if (m_creating || !column || column->Index() >= m_columns->Count() || Column(column->Index()) != column)
        return;
    const int c = column->Index();
    if (c < columnCount()) {
        setColumnHidden(c, !column->Visible());
        if (column->Visible() && columnWidth(c) != column->Width()) setColumnWidth(c, column->Width());
    }
    // Width and visibility have been applied already, even within an update. Titles and checks
    // wait for EndUpdate.
    if (Updating()) return;
    ResetTitles();
    CheckAllRows();
    viewport()->update();
}

void TNumGrid::ApplyColWidths()
{
    for (int c = 0; c < std::min(columnCount(), m_columns->Count()); ++c) {
        const TNumColumn *col = Column(c);
        setColumnHidden(c, !col->Visible());
        if (col->Visible()) setColumnWidth(c, col->Width());
    }
}

void TNumGrid::SetUnitSystem(TUnitSystem us)
{
    for (int c = 0; c < m_columns->Count(); ++c)
        Column(c)->SetUnitSystem(us);
}

void TNumGrid::BeginUpdate()
{
    ++m_updateCount;
}

void TNumGrid::EndUpdate()
{
    // Updates nest: after two BeginUpdate calls the first EndUpdate only lowers the count from 2
    // to 1, and the second does the work below.
    if (m_updateCount > 0 && --m_updateCount > 0) return;
    if (m_pendingCell.x() >= 0) {
        const QPoint cell = m_pendingCell;
        // Cleared before the move, because Row and Col prefer a pending cell and would go on
        // reporting it after the cursor has moved elsewhere.
        m_pendingCell = QPoint(-1, -1);
        SetCurrentCell(cell.x(), cell.y());
    }
    ResetTitles();
    CheckAllRows();
    viewport()->update();
}

// --- values

QString TNumGrid::expressionIDstring(int ACol) const
{
    return Column(ACol)->Title()->Caption() + QStringLiteral(" expression in ") + objectName();
}

QString TNumGrid::ValueText(int ACol, int ARow, Extended Value, bool Scaled)
{
    const TNumColumn *col = Column(ACol);
    // The handler runs after the normal formatting and may replace the text. It also receives the
    // value with the column's scale and offset undone: with scale 2 and offset 1 a value of 8 is
    // passed as 8 / 2 + 1 = 5, the number that scaledNumber turns back into 8.
    QString s = FormatNumValue(col->DataType(), col->NumericType(), col->Digits(), Value, col->Decimals(),
                               col->ParType(), col->UnitSystem(), col->CustomFormat(), col->CustomScale(),
                               col->ScaleOffset(), Scaled, col->TrimZeroes());
    if (col->OnGetNumtext)
        col->OnGetNumtext(const_cast<TNumGrid *>(this), ARow, Value,
                          Value / col->CustomScale() + col->ScaleOffset(), s);
    return s;
}

void TNumGrid::showError(const QString &text, int ACol, int ARow)
{
    // The message comes first, then focus and cursor go to the cell at fault. During an update the
    // move is only noted and takes place in EndUpdate.
    MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK, this);
    setFocus();
    selectCell(ACol, ARow);
}

// A scaled number of the column: the table factor, then offset and scale.
static Extended scaledNumber(const TNumColumn *col, Extended x)
{
    // Turns the number shown in the cell into the scaled value. With offset 1 and scale 2 a cell
    // showing 5 gives (5 - 1) * 2 = 8. For an ntParType column the unit factor is applied first,
    // so the offset is taken in the unit that the factor leads to.
    if (col->NumericType() == ntParType) x *= ParTypeFactor(col->ParType(), col->UnitSystem());
    return (x - col->ScaleOffset()) * col->CustomScale();
}

bool TNumGrid::GetCellValue(int ACol, int ARow, Extended &Value, bool Scaled)
{
    // Reads a cell as a number and may change the cell while doing so. The order is parse, scale,
    // limit to the range, callback, rewrite. On failure it reports the error, moves to the cell
    // and returns false with Value untouched. An index without a column fails without a message.
    if (ACol < 0 || ACol >= m_columns->Count()) return false;
    const TNumColumn *col = Column(ACol);
    if (col->StringCol()) {
        showError(QString::asprintf("Column nr. %d is String column", ACol) + kCrLf + QStringLiteral("in ") +
                      OwnerName(),
                  ACol, ARow);
        return false;
    }
    const QString text = Cells(ACol, ARow);
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        // An empty cell counts as 0 and is accepted at once: it is not limited to Min and Max,
        // raises no callback and stays empty.
        Value = 0;
        return true;
    }
    const auto conversionError = [&] {
        showError(text + QStringLiteral(" is no valid numeric input.") + kCrLf + QStringLiteral("in ") +
                      OwnerName(),
                  ACol, ARow);
        return false;
    };
    Extended x = 0;
    // A plain number in an expression column is taken as it is. Only a text that does not parse as
    // a number goes to the evaluator.
    const bool expression = col->ExpressionCol() && !LenientTryStrToFloat(t, x);
    if (expression) {
        if (Updating()) {
            // Expressions may refer to cells that a bulk change has not filled yet, so during an
            // update they count as 0 and are not evaluated.
            x = 0;
        } else {
            try {
                x = NumExprEvaluator()(this, expressionIDstring(ACol), col->OnExprCheckVariable, t);
            } catch (const std::exception &) {
                return conversionError();
            }
        }
    } else if (!LenientTryStrToFloat(t, x)) {
        // Letters are no number, scaled or not.
        return conversionError();
    }
    if (Scaled) x = scaledNumber(col, x);
    // Equal limits mean that there is no range. Otherwise the value is pulled inside: with Min 0
    // and Max 100 an entry of 150 becomes 100 and is no error. With Scaled set the limits apply to
    // the scaled value.
    if (col->Max() - col->Min() > 1e-14L) x = std::clamp(x, col->Min(), col->Max());
    if (col->OnSetNumValue) col->OnSetNumValue(this, ARow, text, x);
    Value = x;
    // This is how a limited value becomes visible: the cell is rewritten from the result.
    // Expression columns are left out because the formula would be replaced by its outcome, and
    // unscaled reads because the text is formatted from the scaled value.
    if (Scaled && col->AutoReformat && !col->ExpressionCol() && !m_pastedTexts)
        SetCells(ACol, ARow, ValueText(ACol, ARow, x, true));
    return true;
}

Extended TNumGrid::GetDValues(int ACol, int ARow)
{
    Extended v = 0;
    // A cell that cannot be read gives 0, after the error message of GetCellValue has been shown.
    return GetCellValue(ACol, ARow, v, true) ? v : 0;
}

void TNumGrid::SetDValues(int ACol, int ARow, Extended Value)
{
    // The value survives only as the formatted text, so reading it back gives no more digits than
    // the column shows. NaN is stored as 0.
    if (std::isnan(Value)) Value = 0;
    SetCells(ACol, ARow, ValueText(ACol, ARow, Value, true));
}

void TNumGrid::convertUnitSystem(TNumColumn *col, TUnitSystem us)
{
    const int c = col->Index();
    // Works in two passes. All numbers are first turned into scaled values under the old unit
    // system, then the system is switched, then the texts are written under the new one. Switching
    // earlier would apply the new factor to numbers still in the old unit.
    std::vector<std::pair<int, Extended>> values;
    for (int r = m_fixedRows; r < rowCount(); ++r) {
        Extended x = 0;
        // Empty cells and cells that are no number keep their text.
        if (!LenientTryStrToFloat(Cells(c, r).trimmed(), x)) continue;
        values.emplace_back(r, scaledNumber(col, x));
    }
    col->SetUnitSystemDirect(us);
    if (col->OnUnitSystemChange) col->OnUnitSystemChange(this);
    for (const auto &[r, v] : values)
        SetCells(c, r, ValueText(c, r, v, true));
    col->Changed();
}

// --- checks

bool TNumGrid::CheckCell(int ACol, int ARow)
{
    // Cells outside the data area and cells of text and expression columns count as valid. For the
    // others the check is a full GetCellValue, so it can also limit the value, reformat the cell
    // and show the error.
    if (ACol < 0 || ACol >= m_columns->Count() || ARow < m_fixedRows || ARow >= rowCount()) return true;
    const TNumColumn *col = Column(ACol);
    if (col->StringCol() || col->ExpressionCol()) return true;
    Extended v = 0;
    return GetCellValue(ACol, ARow, v, true);
}

bool TNumGrid::CheckRow(int ARow)
{
    for (int c = 0; c < std::min(columnCount(), m_columns->Count()); ++c)
        if (!CheckCell(c, ARow)) return false;
    return true;
}

bool TNumGrid::CheckAllRows()
{
    // A check can rewrite cells and open a message box, either of which may lead back here. The
    // nested call returns true at once and leaves the verdict to the outer one. focusOutEvent
    // tests the same flag, so the message box taking the focus does not start a second check.
    if (m_checking) return true;
    m_checking = true;
    bool ok = true;
    // Stops at the first bad cell, so the user gets one message and the cursor stays on that cell.
    for (int r = m_fixedRows; r < rowCount() && ok; ++r)
        ok = CheckRow(r);
    m_checking = false;
    return ok;
}

bool TNumGrid::CheckGrid()
{
    // Checks the current cell only, which is enough before a move because other cells were checked
    // when they were left. Callers give up their action on false, with the cursor still on the bad
    // cell.
    if (rowCount() <= m_fixedRows) return true;
    const int c = Col();
    const int r = Row();
    if (CheckCell(c, r)) return true;
    setFocus();
    selectCell(c, r);
    return false;
}

// --- check boxes

bool TNumGrid::StringCheckedStatus(const QString &text)
{
    // Case and outer spaces do not matter: "true", "1", "x", "y" and "Yes" are checked. Everything
    // else is not, including an empty cell and "10".
    const QString u = text.trimmed().toUpper();
    return u == QLatin1String("TRUE") || u == QLatin1String("1") || u == QLatin1String("X") ||
           u.startsWith(QLatin1Char('Y'));
}

bool TNumGrid::CheckedStatus(int ACol, int ARow) const
{
    return StringCheckedStatus(Cells(ACol, ARow));
}

void TNumGrid::SetCheckedStatus(int ACol, int ARow, bool Checked)
{
    if (ACol < 0 || ACol >= m_columns->Count() || !Column(ACol)->CheckBoxCol()) return;
    SetCells(ACol, ARow, Checked ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// --- rows

void TNumGrid::InitRow(int ARow)
{
    for (int c = 0; c < std::min(columnCount(), m_columns->Count()); ++c) {
        const TNumColumn *col = Column(c);
        // Text and expression columns take the default as it stands. For a number it is parsed and
        // formatted like an entered value, and a default that is no number gives 0.
        if (col->StringCol() || col->ExpressionCol())
            SetCells(c, ARow, col->DefaultStr());
        else
            SetCells(c, ARow, ValueText(c, ARow, LenientStrToFloatDef(col->DefaultStr(), 0), true));
    }
    if (AfterInitRow) AfterInitRow(this, ARow);
}

void TNumGrid::InitCol(int ACol)
{
    if (ACol < 0 || ACol >= m_columns->Count() || ACol >= columnCount()) return;
    const TNumColumn *col = Column(ACol);
    // The text is formatted once, as for the first data row, and then written to each data row.
    // AfterInitRow is not called here, unlike in InitRow.
    const bool text = col->StringCol() || col->ExpressionCol();
    const QString t = text ? col->DefaultStr()
                           : ValueText(ACol, m_fixedRows, LenientStrToFloatDef(col->DefaultStr(), 0), true);
    for (int r = m_fixedRows; r < rowCount(); ++r)
        SetCells(ACol, r, t);
}

void TNumGrid::InitCells()
{
    m_initCells = true;
    ResetTitles();
    for (int c = 0; c < m_columns->Count(); ++c)
        InitCol(c);
    m_initCells = false;
}

void TNumGrid::ClearRow(int ARow)
{
    for (int c = m_fixedCols; c < columnCount(); ++c)
        SetCells(c, ARow, QString());
}

void TNumGrid::InsCopyRow(int ARow)
{
    // The first data row is refused, as the row above it is a title or does not exist.
    if (ARow <= m_fixedRows || ARow >= rowCount()) return;
    SetRowTexts(ARow, Rows(ARow - 1));
}

void TNumGrid::InsertRow(int ARow)
{
    if (RowCountFixed) return;
    // An index equal to the row count appends a row; a smaller one pushes the present row down.
    ARow = std::clamp(ARow, m_fixedRows, rowCount());
    insertRow(ARow);
    SetCurrentCell(Col(), ARow);
    // During an update the new row is not initialised, since the caller is about to fill it. A
    // copy of the row above overwrites the defaults, and OnNewRow comes last so that its handler
    // sees the row as filled so far.
    if (!Updating()) InitRow(ARow);
    if (InsertCopyRow && ARow > m_fixedRows) InsCopyRow(ARow);
    if (OnNewRow) OnNewRow(this, ARow);
}

void TNumGrid::DeleteARow(int ARow)
{
    if (RowCountFixed || rowCount() <= m_fixedRows || ARow < m_fixedRows || ARow >= rowCount()) return;
    if (ConfirmDelete && MessageDlg(QStringLiteral("Delete Row ?"), TMsgDlgType::mtConfirmation,
                                    mbOK | mbCancel, mbOK, this) != mrOk)
        return;
    if (BeforeDeleteRow) BeforeDeleteRow(this, ARow);
    const int prev = Row();
    const int c = Col();
    // The last data row is not removed, so the grid keeps a row to type in; it is emptied instead
    // when ClearLastDelRow is set. AfterDeleteRow is called only for a row that was really
    // removed.
    if (rowCount() - m_fixedRows > 1) {
        removeRow(ARow);
        if (AfterDeleteRow) AfterDeleteRow(this, ARow);
    } else if (ClearLastDelRow) {
        ClearRow(ARow);
    }
    // Removing a row lets the table choose a new current cell. The column and row from before are
    // set again, limited to the last row left.
    SetCurrentCell(c, std::min(prev, rowCount() - 1));
    if (m_options & goAlwaysShowEditor) editItem(currentItem());
}

void TNumGrid::MoveRow(int FromIndex, int ToIndex)
{
    if (FromIndex < 0 || ToIndex < 0 || FromIndex >= rowCount() || ToIndex >= rowCount() ||
        FromIndex == ToIndex)
        return;
    const QStringList t = Rows(FromIndex);
    // ToIndex is the final position because the row is taken out first: moving row 0 of A B C D to
    // 2 leaves B C D, and inserting at 2 gives B C A D. Only the texts travel with the row.
    removeRow(FromIndex);
    insertRow(ToIndex);
    SetRowTexts(ToIndex, t);
}

// --- clipboard

bool TNumGrid::pasteIntoEditor()
{
    QLineEdit *ed = m_editor;
    const QString old = ed->text();
    ed->paste();
    const TNumColumn *col = Column(Col());
    Extended x = 0;
    // The paste is done first and then judged: in a number column the first 40 characters of the
    // result must parse, otherwise the old text comes back with a beep. Testing the whole text and
    // not the clipboard allows a digit to be pasted into the middle of a number.
    if (!col->StringCol() && !col->ExpressionCol() &&
        !LenientTryStrToFloat(ed->text().left(40).trimmed(), x)) {
        ed->setText(old);
        Beep();
    }
    if (AfterPaste) AfterPaste(this, Col(), Row(), Col(), Row());
    return true;
}

bool TNumGrid::pasteText(const QString &text)
{
    const int curRow = Row();
    const int curCol = Col();
    SetCurrentCell(curCol, curRow);
    const int answer =
        MessageDlg(AlwaysPasteFromLeftCol
                       ? QStringLiteral("Paste from upper row? (Yes)\r\n(No = from selected row)")
                       : QStringLiteral("Paste from upper left cell? (Yes)\r\n(No = from selected cell)"),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes, this);
    int startRow = 0;
    int startCol = 0;
    if (answer == mrYes) {
        // Starting at row 0 includes the titles: rows above m_fixedRows are walked over without
        // being written. With one fixed row, a block copied with its title line loses that line
        // and its first data line lands in row 1.
        startRow = 0;
        startCol = AlwaysPasteFromLeftCol ? 0 : m_fixedCols;
    } else if (answer == mrNo) {
        startRow = curRow;
        startCol = AlwaysPasteFromLeftCol ? 0 : curCol;
    } else {
        return false;
    }
    const bool allowDialog = AllowDataDialog;
    // AllowDataDialog stays on only for a paste from the selected cell, and the caller's setting
    // is put back on both the normal and the exception path.
    AllowDataDialog = answer == mrNo && !AlwaysPasteFromLeftCol && allowDialog;
    m_timeDialogCancelled = false;

    // The loop walks the text with c and r as the target cell. A separator moves c and a line
    // break moves r, while a field is written without moving either. maxCol keeps the rightmost
    // column met, for AfterPaste.
    int r = startRow;
    int c = startCol;
    int maxCol = startCol;
    bool afterSeparator = false;
    bool toEnd = true;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // What a new row's start cell gets.
    QString startText;
    if (startCol < columnCount() && startCol < m_columns->Count()) {
        const TNumColumn *col = Column(startCol);
        if (!col->StringCol() && !col->ExpressionCol()) startText = ValueText(startCol, startRow, 0, true);
    }
    const qsizetype n = text.size();
    qsizetype i = 0;
    try {
        while (i < n) {
            const QChar ch = text[i];
            if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
                // CR LF is taken as one break, while a lone CR or LF also ends the line.
                if (ch == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
                ++i;
                c = startCol;
                ++r;
                afterSeparator = true;
                // A row is added only if text follows the break, so the break at the end of a
                // copied block does not leave an empty row. With RowCountFixed no rows are added,
                // and lines past the end are read without being stored.
                if (i < n && r >= rowCount() && !RowCountFixed) {
                    InsertRow(rowCount());
                    if (m_timeDialogCancelled) {
                        toEnd = false;
                        break;
                    }
                    // InsertRow skips the defaults during an update, so the first pasted column of
                    // the new row gets a zero here. When the column has an OnGetNumtext handler
                    // the zero is formatted for this row, because the handler may answer
                    // differently for each row.
                    if (startCol < columnCount() && startCol < m_columns->Count()) {
                        const TNumColumn *col = Column(startCol);
                        const bool text0 = col->StringCol() || col->ExpressionCol();
                        SetCells(startCol, r,
                                 text0 || !col->OnGetNumtext ? startText : ValueText(startCol, r, 0, true));
                    }
                }
                continue;
            }
            if (isFieldSeparator(ch)) {
                // A space right after another separator does not count: "1  2" and "1; 2" both put
                // 2 in the next column. Tabs and semicolons always count, so "1\t\t2" leaves one
                // column out. Spaces at the start of a later line are skipped too, because a line
                // break sets afterSeparator.
                if (!(ch == QLatin1Char(' ') && afterSeparator)) ++c;
                afterSeparator = true;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && !isFieldSeparator(text[j]))
                ++j;
            const QString field = text.mid(i, j - i);
            i = j;
            afterSeparator = false;
            // A field is counted even when the test below refuses to write it because its cell is
            // fixed, read-only or outside the grid.
            maxCol = std::max(maxCol, c);
            bool written = false;
            if (r >= m_fixedRows && r < rowCount() && c < columnCount() && c < m_columns->Count() &&
                !Column(c)->ReadOnly()) {
                const TNumColumn *col = Column(c);
                if (col->StringCol() || col->ExpressionCol()) {
                    SetCells(c, r, field);
                } else {
                    double x = 0;
                    try {
                        x = LenientStrToFloat(field);
                    } catch (const std::exception &) {
                        MessageDlg(QStringLiteral(
                                       "Error encountered pasting string \"%1\" into grid at col %2, row %3")
                                       .arg(field)
                                       .arg(c)
                                       .arg(r),
                                   TMsgDlgType::mtError, mbOK, mbOK, this);
                        // A field that is no number ends the whole paste. The cells written so far
                        // stay, AfterPaste still runs, and the result is false.
                        toEnd = false;
                        break;
                    }
                    // The pasted number is in the unit the column shows, so it is scaled first and
                    // then formatted by SetDValues like any other value.
                    SetDValues(c, r, scaledNumber(col, x));
                }
                written = true;
            }
            // Keeps the window responsive and lets a click stop the paste.
            if (sinceEvents.elapsed() >= 15) {
                // A click handled here reaches mousePressEvent, which sets m_stopPaste while a
                // paste is running. Processing events at most once in 15 milliseconds keeps the
                // cost low for large blocks.
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            if (m_stopPaste) {
                toEnd = false;
                break;
            }
            // The limit is tested after the write, so the cell that goes past it is kept and the
            // paste ends there.
            if (written && r > 10000) {
                MessageDlg(QStringLiteral("Maximum of 10000 rows in numgrid encountered"),
                           TMsgDlgType::mtWarning, mbOK, mbOK, this);
                toEnd = false;
                break;
            }
        }
    } catch (...) {
        AllowDataDialog = allowDialog;
        throw;
    }
    AllowDataDialog = allowDialog;
    if (AfterPaste) AfterPaste(this, maxCol, r - 1, startCol, startRow);
    return toEnd;
}

bool TNumGrid::PasteFromClipboard()
{
    // Events are processed during a paste, so a second paste could be asked for before the first
    // has ended; it is refused.
    if (m_pasting) return false;
    const TBusy busy(this, QStringLiteral("Click mouse to stop"));
    m_pasting = true;
    m_stopPaste = false;
    BeginUpdate();
    bool result = false;
    try {
        if (m_editor && state() == EditingState) {
            result = pasteIntoEditor();
        } else {
            const QString text = QGuiApplication::clipboard()->text();
            if (!text.isEmpty()) result = pasteText(text);
        }
    } catch (...) {
        m_pasting = false;
        // The update must be closed on this path too, or the grid would stay in update mode and
        // stop refreshing its titles and checks.
        EndUpdate();
        throw;
    }
    m_pasting = false;
    // The pasted cells hold their column's texts already: the check does not rewrite them.
    m_pastedTexts = true;
    EndUpdate();
    m_pastedTexts = false;
    return result;
}

bool TNumGrid::CopyToClipboard()
{
    // False while a cell is being edited lets keyPressEvent go on with its ordinary handling of
    // the key.
    if (m_editor && state() == EditingState) return false;
    const TBusy busy(this, QStringLiteral("Click mouse or type \"e\" to stop"));
    try {
        CopyStringGridToClipboard(this);
    } catch (const std::exception &) {
        MessageDlg(QStringLiteral("Error copying NumGrid to Clipboard\r\nin ") + OwnerName(),
                   TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
    return true;
}

// --- cell changes

void TNumGrid::CellTextChanged(int ACol, int ARow)
{
    // m_enterText is the text the cell had when it was entered; the callback gets it as the old
    // text and can read the new one from the grid.
    if (OnCellTxtChange && Cells(ACol, ARow) != m_enterText) OnCellTxtChange(this, ACol, ARow, m_enterText);
}

void TNumGrid::CellChanged(int OldCol, int OldRow)
{
    // Called with the old position after each possible move. The order matters: the text change of
    // the old cell is reported first, then the move, and only then is m_enterText replaced by the
    // text of the new cell. Taken earlier, it would be compared with the wrong cell.
    if (Col() == OldCol && Row() == OldRow) return;
    CellTextChanged(OldCol, OldRow);
    if (OnCellChange) OnCellChange(this, Col(), Row(), OldCol, OldRow);
    m_enterText = Cells(Col(), Row());
}

bool TNumGrid::CanEditCell(int ACol, int ARow) const
{
    if (ARow < m_fixedRows || ACol < m_fixedCols || ACol >= m_columns->Count() || !(m_options & goEditing))
        return false;
    const TNumColumn *col = Column(ACol);
    if (col->CheckBoxCol() || col->ReadOnly()) return false;
    // A "!" in the column's entry in ColFormats locks the column against typing, just as ReadOnly
    // does. Check-box columns were refused above because they are toggled and have no editor.
    return !(ACol < ColFormats.size() && ColFormats[ACol].contains(QLatin1Char('!')));
}

bool TNumGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (index.isValid() && trigger != NoEditTriggers && !CanEditCell(index.column(), index.row()))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

void TNumGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The position is taken before anything moves, as CellChanged needs the cell that is being
    // left.
    const int c = Col();
    const int r = Row();
    // The base class gets NoHint so that it does not move on by itself. The step to the next or
    // previous cell is made below, and only once CheckGrid has accepted the entry. A cancelled
    // edit and a running paste skip both the check and the step.
    QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (hint == QAbstractItemDelegate::RevertModelCache || m_pasting) return;
    if (!CheckGrid()) return;
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        const QModelIndex next =
            moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
        if (next.isValid() && next.row() >= m_fixedRows) {
            setCurrentIndex(next);
            if (CanEditCell(next.column(), next.row())) QAbstractItemView::edit(next);
        }
    }
    CellChanged(c, r);
}

bool TNumGrid::keyAllowed(int ACol, QKeyEvent *e)
{
    const TNumColumn *col = Column(ACol);
    const QString t = e->text();
    if (t.isEmpty()) return true;
    const QChar ch = t[0];
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // The clipboard keys pass before the read-only test, so copying works in locked columns too.
    if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_X || e->key() == Qt::Key_V)) return true;
    if (col->ReadOnly()) return false;
    // A semicolon cannot be typed because it separates the cells in the XML rows, where xmlCell
    // would drop it.
    if (col->StringCol() || col->ExpressionCol()) return ch != QLatin1Char(';');
    // A number column takes digits, signs, an exponent letter, the decimal separator of the format
    // settings, Backspace and Enter. This filters characters only: "1-e" can be typed and is
    // caught by the check on leaving.
    if (ch == QChar(8) || ch == QLatin1Char('\r') || ch == QLatin1Char('+') || ch == QLatin1Char('-') ||
        ch.isDigit() || ch == QLatin1Char('E') || ch == QLatin1Char('e') ||
        ch == FormatSettings().DecimalSeparator)
        return !ctrl;
    return false;
}

void TNumGrid::keyPressEvent(QKeyEvent *e)
{
    const int oldC = Col();
    const int oldR = Row();
    const int key = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const TNumColumn *col = oldC < m_columns->Count() ? Column(oldC) : nullptr;
    if (!col) return QTableWidget::keyPressEvent(e);
    const bool move = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Left ||
                      key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                      key == Qt::Key_Insert;
    // Insert is in this list because it puts the cursor on a new row. Like the arrow keys it is
    // refused while the current cell fails its check.
    if (move && !CheckGrid()) return;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !col->StringCol() && !col->ExpressionCol() &&
        !CheckGrid())
        return;
    if (ctrl && key == Qt::Key_V) {
        if (AllowPaste) PasteFromClipboard();
        CellChanged(oldC, oldR);
        return;
    }
    if (ctrl && key == Qt::Key_C && CopyToClipboard()) return;
    if (key == Qt::Key_Delete && !ctrl) {
        DeleteARow(oldR);
        CellChanged(oldC, oldR);
        return;
    }
    if (key == Qt::Key_Insert) {
        // The new row takes the current index and pushes the present row down.
        InsertRow(oldR);
        CellChanged(oldC, oldR);
        return;
    }
    // Down on the last row appends a row and opens its editor in the same column when that cell
    // can be edited, so a list can be typed in without leaving the keyboard.
    if (key == Qt::Key_Down && AutoAddRow && oldR == rowCount() - 1 && (m_options & goEditing)) {
        InsertRow(rowCount());
        SetCurrentCell(oldC, rowCount() - 1);
        if (CanEditCell(oldC, rowCount() - 1)) QAbstractItemView::edit(currentIndex());
        CellChanged(oldC, oldR);
        return;
    }
    if (col->CheckBoxCol() && key == Qt::Key_Space) {
        if ((m_options & goEditing) && !col->ReadOnly())
            SetCheckedStatus(oldC, oldR, !CheckedStatus(oldC, oldR));
        return;
    }
    if (!keyAllowed(oldC, e)) return;
    QTableWidget::keyPressEvent(e);
    // The table's own cursor keys know nothing of fixed cells and may end on one. Col and Row give
    // the nearest free position, which is then made current.
    if (currentRow() < m_fixedRows || currentColumn() < m_fixedCols) SetCurrentCell(Col(), Row());
    CellChanged(oldC, oldR);
}

void TNumGrid::editorKeyDone()
{
    // Reports each keystroke. The grid cell still holds its old text at this point, since the
    // editor's text is stored when editing ends.
    if (m_editor && OnCellTxtChange && m_editor->text() != m_enterText)
        OnCellTxtChange(this, Col(), Row(), m_enterText);
}

bool TNumGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *e = static_cast<QKeyEvent *>(event);
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (ctrl && e->key() == Qt::Key_V) {
            // The paste shortcut is taken from the editor so that it runs through
            // PasteFromClipboard and gets the number check of pasteIntoEditor.
            if (AllowPaste) PasteFromClipboard();
            return true;
        }
        if (!keyAllowed(Col(), e)) return true;
        if (!e->text().isEmpty()) {
            // The key is delivered to the editor directly, so its text is already updated when
            // editorKeyDone compares it. Returning true then keeps the same key from arriving a
            // second time.
            static_cast<QObject *>(m_editor.data())->event(e);
            editorKeyDone();
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void TNumGrid::mousePressEvent(QMouseEvent *e)
{
    if (m_pasting) {
        // During a paste a click only asks for a stop; the paste loop sees the flag after its next
        // field.
        m_stopPaste = true;
        return;
    }
    if (!CheckGrid()) return;
    const int oldC = Col();
    const int oldR = Row();
    const QModelIndex at = indexAt(e->position().toPoint());
    if (e->button() != Qt::LeftButton) {
        if (at.isValid()) SetCurrentCell(at.column(), at.row());
        setFocus();
    } else {
        QTableWidget::mousePressEvent(e);
        if (currentRow() < m_fixedRows || currentColumn() < m_fixedCols) SetCurrentCell(Col(), Row());
        const int c = Col();
        const int r = Row();
        // A check box toggles only if the press hit the cell that is now current. A click on a
        // fixed cell moves the cursor to a free cell, which must not be toggled by it.
        if (at.isValid() && at.column() == c && at.row() == r && c < m_columns->Count()) {
            const TNumColumn *col = Column(c);
            if (col->CheckBoxCol() && !col->ReadOnly() && (m_designedOptions & goEditing) &&
                (m_options & goEditing))
                SetCheckedStatus(c, r, !CheckedStatus(c, r));
        }
    }
    CellChanged(oldC, oldR);
}

void TNumGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // Coming back from another window or a popup is not a new entry into the cell, so the text
    // remembered earlier stays and a change made before the switch is still reported.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_enterText = Cells(Col(), Row());
}

void TNumGrid::focusOutEvent(QFocusEvent *event)
{
    QTableWidget::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason ||
        m_checking || m_pasting)
        return;
    const QWidget *to = QApplication::focusWidget();
    // The cell editor is a child of the grid; the focus passing to it does not count as leaving.
    if (to && isAncestorOf(to)) return;
    CellTextChanged(Col(), Row());
    const int c = Col();
    const int r = Row();
    // Set around the check because its message box takes the focus as well and would bring a
    // second call of this handler.
    m_checking = true;
    const bool ok = CheckCell(c, r);
    m_checking = false;
    if (!ok) {
        // The grid cannot be left while its cell fails.
        setFocus(Qt::OtherFocusReason);
        selectCell(c, r);
    }
}

void TNumGrid::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    if (ColStretchOptions & csoAutoStretch)
        FitGridColumns(this, ColStretchOptions & csoLastColOnly, ColStretchOptions & csoAllowShrink);
    if (OnResize) OnResize(this);
}

void TNumGrid::changeEvent(QEvent *event)
{
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_defaultRowHeight = 7 + fontMetrics().height();
        verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
        // A new grid font replaces the font of each column, including one set separately. The
        // title font is not changed here.
        for (int c = 0; c < m_columns->Count(); ++c)
            Column(c)->SetFont(font());
        applyTitleHeights();
    }
}

// --- field operations

bool TNumGrid::HasChanged()
{
    // The title rows are compared too, as they are saved with the rest. A different row count
    // settles the matter without comparing texts.
    if (int(m_copyRows.size()) != rowCount()) return true;
    for (int r = 0; r < rowCount(); ++r)
        if (Rows(r) != m_copyRows[std::size_t(r)]) return true;
    return false;
}

void TNumGrid::SetCopyValue()
{
    m_copyRows.clear();
    for (int r = 0; r < rowCount(); ++r)
        m_copyRows.push_back(Rows(r));
    m_hasCopy = true;
}

void TNumGrid::RestoreCopyValue()
{
    if (!m_hasCopy || m_copyRows.empty()) return;
    // Inside an update the size changes do not check half-filled rows. The row count and the
    // length of the first saved row give the size, and EndUpdate then rebuilds the titles from the
    // columns.
    BeginUpdate();
    SetRowCount(int(m_copyRows.size()));
    SetColCount(int(m_copyRows.front().size()));
    for (int r = 0; r < rowCount(); ++r)
        SetRowTexts(r, m_copyRows[std::size_t(r)]);
    EndUpdate();
}

bool TNumGrid::OkChanges()
{
    // Unlike the simple fields, the grid can refuse: a cell that fails its check gives false and
    // leaves ChangedAfterOK as it was.
    if (!CheckAllRows()) return false;
    if (HasChanged()) ChangedAfterOK = true;
    return true;
}

QString TNumGrid::GetValueText()
{
    QString s;
    for (int r = 0; r < rowCount(); ++r) {
        if (!s.isEmpty()) s += QStringLiteral("; ");
        s += QStringLiteral("Row") + QString::number(r) + QLatin1Char(':') + Rows(r).join(QLatin1Char(';'));
        // The length is tested after a whole row has been added, so the text can run past 120
        // characters before the dots are added. Two short rows give "Row0:a;b; Row1:c;d".
        if (s.size() > 120) {
            s += QStringLiteral("...");
            break;
        }
    }
    return oneLine(s);
}

void TNumGrid::Assign(QObject *Source)
{
    auto *g = qobject_cast<TNumGrid *>(Source);
    // AssignError throws, so g is valid from here on. Size and texts are taken over, while column
    // settings such as unit and format remain those of this grid.
    if (!g) AssignError(Source, this);
    BeginUpdate();
    SetRowCount(g->rowCount());
    SetColCount(g->columnCount());
    for (int r = 0; r < rowCount(); ++r)
        SetRowTexts(r, g->Rows(r));
    EndUpdate();
}

// --- stream record

struct TNumGrid::TStreamRecord
{
    // One grid record in stream order. It is read completely before applyRecord starts, so a read
    // error leaves the cells alone, and skipping can use the same reader. The texts run row by
    // row, with cell (c, r) at index r * C + c.
    int R = 0;
    int C = 0;
    std::vector<int> units;
    std::vector<bool> stringCols;
    QStringList texts;
    bool visible = true;
    bool enabled = true;
};

TNumGrid::TStreamRecord TNumGrid::readRecord(TValueReader &r)
{
    TStreamRecord rec;
    rec.R = r.ReadInteger();
    rec.C = r.ReadInteger();
    // R x C texts take at least R x C bytes.
    const qint64 left = r.BytesLeft();
    // Each count is tested alone as well as the product, which is formed in 64 bits so that it
    // cannot wrap. With 3 rows and 4 columns at least 12 bytes must remain. This stops a damaged
    // count before memory is reserved for it.
    if (rec.R < 0 || rec.C < 0 || rec.R > left || rec.C > left || qint64(rec.R) * rec.C > left)
        throw EReadError(QStringLiteral("Grid record: row or column count past the end of the stream"));
    // The number of units is not stored: the list ends where the values stop being integers.
    while (r.NextIsInteger() && rec.units.size() < 100000)
        rec.units.push_back(r.ReadInteger());
    // Without cells the state flags follow the column flags directly.
    const std::size_t maxFlags = qint64(rec.R) * rec.C == 0 ? std::size_t(rec.C) : 100000;
    while (r.NextIsBoolean() && rec.stringCols.size() < maxFlags)
        rec.stringCols.push_back(r.ReadBoolean());
    const qint64 cells = qint64(rec.R) * rec.C;
    rec.texts.reserve(cells);
    for (qint64 k = 0; k < cells; ++k)
        rec.texts << r.ReadString();
    rec.visible = r.ReadBoolean();
    rec.enabled = r.ReadBoolean();
    return rec;
}

void TNumGrid::applyRecord(const TStreamRecord &rec)
{
    m_readingStream = true;
    BeginUpdate();
    if (!IgnoreRowCountRead) SetRowCount(rec.R);
    if (!IgnoreColCountRead) SetColCount(rec.C);
    // When a count is ignored the grid and the record can differ in size; only the part they share
    // is filled.
    const int rr = std::min(rec.R, rowCount());
    const int cc = std::min(rec.C, columnCount());
    if (!IgnoreColPropsRead) {
        // A format containing STRING makes its column a text column first. The flags of the record
        // are applied after it and win where there is one for the column.
        for (int i = 0; i < std::min<int>(int(ColFormats.size()), m_columns->Count()); ++i)
            if (ColFormats[i].contains(QStringLiteral("STRING"), Qt::CaseInsensitive))
                Column(i)->SetStringCol(true);
        for (int k = 0; k < std::min<int>(int(rec.units.size()), cc); ++k) {
            // A number outside the enumeration reads as SI.
            Column(k)->SetUnitSystemDirect(rec.units[std::size_t(k)] == 1 ? usImperial : usSI);
            Column(k)->UnitSystemSet = true;
        }
        for (int k = 0; k < std::min<int>(int(rec.stringCols.size()), cc); ++k)
            Column(k)->SetStringCol(rec.stringCols[std::size_t(k)]);
    }
    for (int r = 0; r < rr; ++r) {
        for (int c = 0; c < cc; ++c) {
            // The index uses the record's width, not the shared one: with 4 stored columns the
            // cell in row 2, column 1 is text 9, however wide the grid is.
            const QString &t = rec.texts[qsizetype(r) * rec.C + c];
            if (r >= m_fixedRows)
                SetCells(c, r, t);
            else if (r == 0 && ReadColTitlesFromStream)
                Column(c)->Title()->SetCaption(captionOfTitle(t, Column(c)));
        }
    }
    if (StreamReadVisibleandEnabled) {
        setVisible(rec.visible);
        setEnabled(rec.enabled);
    }
    EndUpdate();
    m_readingStream = false;
}

void TNumGrid::ReadfromStream(TValueReader &Reader)
{
    ChangedAfterOK = false;
    applyRecord(readRecord(Reader));
    // Taken after the record is applied, so the grid counts as unchanged right after reading.
    SetCopyValue();
    if (OnAfterRead) OnAfterRead(this);
}

void TNumGrid::SkipfromStream(TValueReader &Reader)
{
    // The record carries no length, so skipping it means reading it through and dropping the
    // result.
    readRecord(Reader);
}

void TNumGrid::WritetoStream(TValueWriter &Writer)
{
    const int R = rowCount();
    const int C = columnCount();
    // The order must stay in step with readRecord, which finds the end of the units and of the
    // column flags by the change of value type from integer to boolean to string.
    Writer.WriteInteger(R);
    Writer.WriteInteger(C);
    for (int c = 0; c < C; ++c)
        Writer.WriteInteger(Column(c)->UnitSystem() == usImperial ? 1 : 0);
    for (int c = 0; c < C; ++c)
        Writer.WriteBoolean(Column(c)->StringCol());
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            Writer.WriteString(Cells(c, r));
    // These are the grid's own settings, not the effective ones: a grid on a hidden or disabled
    // parent is still written as visible and enabled.
    FieldStreamWriteState(Writer, !isHidden(), !testAttribute(Qt::WA_ForceDisabled));
}

// --- XML

QString TNumGrid::XmlRowName(int index, int count)
{
    // The number is padded to the width of the row count, so the names sort in row order: index 3
    // of 12 rows gives "Row03", of 5 rows "Row3".
    const int digits = int(QString::number(count).size());
    return QStringLiteral("Row") + QString::number(index).rightJustified(digits, QLatin1Char('0'));
}

static QString unitsText(const TNumGrid *g)
{
    QStringList l;
    for (int c = 0; c < g->ColCount(); ++c)
        l << (g->Column(c)->UnitSystem() == usImperial ? QStringLiteral("usImperial")
                                                       : QStringLiteral("usSI"));
    return l.join(QLatin1Char(';'));
}

static QString stringColsText(const TNumGrid *g)
{
    QStringList l;
    for (int c = 0; c < g->ColCount(); ++c)
        l << (g->Column(c)->StringCol() ? QStringLiteral("True") : QStringLiteral("False"));
    return l.join(QLatin1Char(';'));
}

void TNumGrid::WriteToXML(QDomElement Node, const TXmlWriteOptions &Options)
{
    // Called before anything is written, while the node still holds the old value for the handler
    // to read.
    if (OnXmlWriteValueChanged && XmlValueChanged(Node)) OnXmlWriteValueChanged(this, Node);
    Node.setAttribute(QStringLiteral("Delimiter"), QStringLiteral(";"));
    XmlWriteInteger(Node, QStringLiteral("Colcount"), columnCount(), Options);
    XmlWriteInteger(Node, QStringLiteral("Rowcount"), rowCount(), Options);
    QDomElement cols = XmlChildAdd(Node, QStringLiteral("Cols"));
    XmlWriteText(cols, QStringLiteral("Units"), unitsText(this), QString(), Options);
    XmlWriteText(cols, QStringLiteral("StringCols"), stringColsText(this), QString(), Options);
    if (StoreParTypes) {
        QStringList l;
        for (int c = 0; c < columnCount(); ++c)
            l << ParTypeName(Column(c)->ParType());
        XmlWriteText(cols, QStringLiteral("ParTypes"), l.join(QLatin1Char(';')), QString(), Options);
    }
    QDomElement rows = XmlChildAdd(Node, QStringLiteral("Rows"));
    // Old rows are removed first. Their names depend on the row count, so after growing from 5 to
    // 12 rows "Row3" would otherwise remain beside "Row03".
    while (!rows.firstChild().isNull())
        rows.removeChild(rows.firstChild());
    QDomDocument doc = Node.ownerDocument();
    for (int r = 0; r < rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c)
            cells << xmlCell(Cells(c, r));
        QDomElement e = rows.appendChild(doc.createElement(XmlRowName(r, rowCount()))).toElement();
        const QString v = cells.join(QLatin1Char(';'));
        // An empty text arises only for a single empty column; the element then stands without a
        // text node and reads back as one empty cell. Three empty columns still give ";;".
        if (!v.isEmpty()) e.appendChild(doc.createTextNode(v));
    }
    if (StreamReadVisibleandEnabled) {
        XmlWriteBool(Node, QStringLiteral("Visible"), !isHidden(), Options);
        XmlWriteBool(Node, QStringLiteral("Enabled"), !testAttribute(Qt::WA_ForceDisabled), Options);
    }
    if (OnAfterXMLWrite) OnAfterXMLWrite(this, Node);
}

static QList<QDomElement> childElements(const QDomElement &parent)
{
    QList<QDomElement> l;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        l << e;
    return l;
}

// The row index of a "RowNN" element, or -1.
static int xmlRowIndex(const QDomElement &e)
{
    const QString name = e.tagName();
    if (!name.startsWith(QLatin1String("Row"))) return -1;
    bool ok = false;
    const int i = name.mid(3).toInt(&ok);
    return ok ? i : -1;
}

void TNumGrid::checkXmlCounts(const int *R, int rows, const int *C, int entries) const
{
    // The counts are bounded by the rows and entries that are there.
    if (R && (*R < 1 || *R > rows))
        throw EReadError(QStringLiteral("Grid XML: Rowcount %1 with %2 rows").arg(*R).arg(rows));
    if (C && (*C < 1 || *C > std::max(entries, 1)))
        throw EReadError(QStringLiteral("Grid XML: Colcount %1 with %2 entries").arg(*C).arg(entries));
    // And by the grid's size: its cells grow with rows times columns.
    if (R && *R > XmlMaxRows)
        throw EReadError(
            QStringLiteral("Grid XML: Rowcount %1 above the maximum of %2").arg(*R).arg(XmlMaxRows));
    if (C && *C > XmlMaxCols)
        throw EReadError(
            QStringLiteral("Grid XML: Colcount %1 above the maximum of %2").arg(*C).arg(XmlMaxCols));
    // The size the grid would have after reading: a count that is missing or ignored keeps the
    // present one. The cell limit applies only if the size would change, so a grid that is already
    // larger can still read data of its own size.
    const int newR = R && !IgnoreRowCountRead ? *R : rowCount();
    const int newC = C && !IgnoreColCountRead ? *C : columnCount();
    if ((newR != rowCount() || newC != columnCount()) && qint64(newR) * newC > XmlMaxCells)
        throw EReadError(QStringLiteral("Grid XML: %1 rows of %2 columns above the maximum of %3 cells")
                             .arg(newR)
                             .arg(newC)
                             .arg(XmlMaxCells));
}

void TNumGrid::ReadFromXML(const QDomElement &Node)
{
    ChangedAfterOK = false;
    const QList<QDomElement> rowEls = childElements(XmlChild(Node, QStringLiteral("Rows")));
    const QDomElement cols = XmlChild(Node, QStringLiteral("Cols"));
    // The widest row or column list bounds the column count, so a count without data to match is
    // refused.
    int entries = 0;
    for (const QDomElement &e : rowEls)
        entries = std::max(entries, int(xmlRowValues(e).size()));
    for (const QDomElement &e : childElements(cols))
        entries = std::max(entries, int(e.text().split(QLatin1Char(';')).size()));
    int R = 0;
    int C = 0;
    const bool hasR = XmlReadInteger(Node, QStringLiteral("Rowcount"), R);
    const bool hasC = XmlReadInteger(Node, QStringLiteral("Colcount"), C);
    // Throws before BeginUpdate and before the first change, so a refused node leaves both the
    // cells and the update count as they were.
    checkXmlCounts(hasR ? &R : nullptr, int(rowEls.size()), hasC ? &C : nullptr, entries);

    m_readingStream = true;
    BeginUpdate();
    if (hasC && !IgnoreColCountRead) SetColCount(C);
    if (hasR && !IgnoreRowCountRead) SetRowCount(R);
    // Column settings come before the rows because the captions are cut by the current unit. A
    // list that is missing or too short leaves the other columns as they are.
    if (!IgnoreColPropsRead && !cols.isNull()) {
        const QDomElement units = XmlChild(cols, QStringLiteral("Units"));
        if (!units.isNull()) {
            const QStringList l = units.text().split(QLatin1Char(';'));
            for (int c = 0; c < std::min<int>(int(l.size()), columnCount()); ++c) {
                Column(c)->SetUnitSystemDirect(l[c].trimmed() == QLatin1String("usImperial") ? usImperial
                                                                                             : usSI);
                Column(c)->UnitSystemSet = true;
            }
        }
        const QDomElement strs = XmlChild(cols, QStringLiteral("StringCols"));
        if (!strs.isNull()) {
            const QStringList l = strs.text().split(QLatin1Char(';'));
            for (int c = 0; c < std::min<int>(int(l.size()), columnCount()); ++c)
                Column(c)->SetStringCol(l[c].trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) ==
                                        0);
        }
        const QDomElement pts = XmlChild(cols, QStringLiteral("ParTypes"));
        if (StoreParTypes && !pts.isNull()) {
            const QStringList l = pts.text().split(QLatin1Char(';'));
            for (int c = 0; c < std::min<int>(int(l.size()), columnCount()); ++c) {
                TParType pt = ptNone;
                if (ParTypeOfName(l[c], pt)) Column(c)->SetParType(pt);
            }
        }
    }
    for (int k = 0; k < std::min<int>(rowCount(), int(rowEls.size())); ++k) {
        // The target row comes from the element's name, not from its position, so the elements may
        // stand in any order. Names without a usable number, or past the last row, are skipped.
        const int r = xmlRowIndex(rowEls[k]);
        if (r < 0 || r >= rowCount()) continue;
        const QStringList vals = xmlRowValues(rowEls[k]);
        for (int c = 0; c < columnCount(); ++c) {
            // A row with too few entries clears the remaining cells instead of keeping their old
            // text.
            const QString v = c < vals.size() ? vals[c] : QString();
            if (r >= m_fixedRows)
                SetCells(c, r, v);
            else if (r == 0 && ReadColTitlesFromStream)
                Column(c)->Title()->SetCaption(captionOfTitle(v, Column(c)));
        }
    }
    if (StreamReadVisibleandEnabled) {
        bool b = false;
        if (XmlReadBool(Node, QStringLiteral("Visible"), b)) setVisible(b);
        if (XmlReadBool(Node, QStringLiteral("Enabled"), b)) setEnabled(b);
    }
    EndUpdate();
    m_readingStream = false;
    // The copy value is not renewed here, in contrast to ReadfromStream.
    if (OnAfterRead) OnAfterRead(this);
}

bool TNumGrid::XmlValueChanged(const QDomElement &Node)
{
    int n = 0;
    // The same rule holds for each part of the node: a stored part is compared with the grid,
    // while a missing one counts as a difference only when an accepted change is waiting in
    // ChangedAfterOK.
    if (!XmlReadInteger(Node, QStringLiteral("Colcount"), n)) {
        if (ChangedAfterOK) return true;
    } else if (n != columnCount()) {
        return true;
    }
    if (!XmlReadInteger(Node, QStringLiteral("Rowcount"), n)) {
        if (ChangedAfterOK) return true;
    } else if (n != rowCount()) {
        return true;
    }
    const QDomElement cols = XmlChild(Node, QStringLiteral("Cols"));
    const QDomElement units = XmlChild(cols, QStringLiteral("Units"));
    if (units.isNull()) {
        if (ChangedAfterOK) return true;
    } else if (units.text() != unitsText(this)) {
        return true;
    }
    const QDomElement strs = XmlChild(cols, QStringLiteral("StringCols"));
    if (strs.isNull()) {
        if (ChangedAfterOK) return true;
    } else if (strs.text() != stringColsText(this)) {
        return true;
    }
    const QDomElement rows = XmlChild(Node, QStringLiteral("Rows"));
    if (rows.isNull()) return ChangedAfterOK;
    for (const QDomElement &e : childElements(rows)) {
        const int r = xmlRowIndex(e);
        // Title rows are compared only when reading would take them over.
        if (r < 0 || r >= rowCount() || (r < m_fixedRows && !(r == 0 && ReadColTitlesFromStream))) continue;
        const QStringList vals = xmlRowValues(e);
        for (int c = 0; c < columnCount(); ++c) {
            const QString v = c < vals.size() ? vals[c] : QString();
            // The cell passes through xmlCell before the comparison, so a semicolon dropped in
            // writing or another kind of line break is not seen as a change.
            if (v != xmlCell(Cells(c, r))) return true;
        }
    }
    return false;
}

QString TNumGrid::GetXMLValueText(const QDomElement &Node)
{
    const QDomElement rows = XmlChild(Node, QStringLiteral("Rows"));
    if (rows.isNull()) return QStringLiteral("<no value>");
    QString s;
    for (const QDomElement &e : childElements(rows)) {
        if (!s.isEmpty()) s += QStringLiteral("; ");
        s += e.tagName() + QLatin1Char(':') + e.text();
        // Stops collecting once the text is long enough; the cut to 120 characters follows below,
        // so unlike GetValueText this text has a firm limit before the dots.
        if (s.size() > 120) break;
    }
    if (s.size() > 120) s = s.left(120) + QStringLiteral("...");
    s.replace(kXmlBreak, QStringLiteral(" "));
    return oneLine(s);
}
