/*
 * Puts together the grid widget: a tree view with its own header, a find box, a group panel and a
 * footer, which share one data object, m_data, and one view model on top of it. Changes to
 * sorting, grouping, the find text or the summaries go through the model's reconfigure, and the
 * widget then brings sections, panels and footer in line with what m_data holds. Around a model
 * reset, selection, focus, open groups and scroll positions are saved and put back. Header section
 * 0 is an indicator column, so a grid column's visual position is one more than its position for
 * callers. Long reads run in steps that the user can stop, after which the former keys and find
 * text return.
 */
#include "platform/grid/GridView.h"

#include "platform/grid/GridDelegate.h"
#include "platform/grid/GridFooter.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridGroupPanel.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridKeyFilterModel.h"
#include "platform/grid/GridRowIndex.h"
#include "platform/grid/GridTreeView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The touch mode of all grids.
bool s_touchScrolling = false;
// How all grids show their long reads.
IGridLongReads *s_longReads = nullptr;

// Runs endUpdate however the block is left.
struct UpdateGuard
{
    // Not owned; the model has to outlive the guard, which calls endUpdate on it when the block is
    // left, also on an early return.
    TGridViewModel *model;
    explicit UpdateGuard(TGridViewModel *m) : model(m) { model->beginUpdate(); }
    ~UpdateGuard() { model->endUpdate(); }
};

// Turns a key into text that can serve as a hash key. Numbers go through double first, so that 5
// held as an integer and 5.0 held as a double both give "5"; 17 significant digits keep two
// different doubles apart.
QString keyText(const QVariant &v)
{
    return GridIsNumber(v) ? QString::number(v.toDouble(), 'g', 17) : v.toString();
}

} // namespace

// Builds a provider that makes a new filter over one shared detail model for the master row it is
// given, keyed on that row's value of masterKeyField. The lambda holds copies of the field names,
// as it outlives this call.
TGridDetailProvider TGridDetailDef::byKey(QAbstractItemModel *details, const QString &detailKeyField,
                                          const QString &masterKeyField)
{
    // The provider may be called long after the detail model is gone; the QPointer is null by then
    // and the provider answers with no model.
    QPointer<QAbstractItemModel> source(details);
    return [source, detailKeyField, masterKeyField](const TGridRow &master,
                                                    QObject *owner) -> QAbstractItemModel * {
        if (!source) return nullptr;
        auto *filter = new TGridKeyFilterModel(owner);
        filter->setSourceModel(source);
        filter->setKey(detailKeyField, master.value(masterKeyField));
        return filter;
    };
}

// Does the same as byKey with a shared row index: the provider makes a list model from the index
// and the master's key, instead of a filter over the detail model.
TGridDetailProvider TGridDetailDef::byIndex(TGridRowIndex *index, const QString &masterKeyField)
{
    QPointer<TGridRowIndex> source(index);
    return [source, masterKeyField](const TGridRow &master, QObject *owner) -> QAbstractItemModel * {
        if (!source) return nullptr;
        return new TGridRowListModel(source, master.value(masterKeyField), owner);
    };
}

// Makes the parts in the order of their dependence: the header needs the tree, the group panel
// needs the header, and the footer needs both. The signals are connected after that, and build()
// comes last because it works on the finished parts.
TGridView::TGridView(QWidget *parent) : QWidget(parent)
{
    m_model = new TGridViewModel(&m_data, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_findPanel = new QWidget(this);
    m_findPanel->setObjectName(QStringLiteral("FindPanel"));
    auto *findLayout = new QHBoxLayout(m_findPanel);
    findLayout->setContentsMargins(4, 3, 4, 3);
    m_findEdit = new QLineEdit(m_findPanel);
    m_findEdit->setObjectName(QStringLiteral("FindEdit"));
    m_findEdit->setPlaceholderText(QStringLiteral("Zoeken..."));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setMaximumWidth(300);
    findLayout->addWidget(m_findEdit);
    findLayout->addStretch();

    m_tree = new TGridTreeView(this);
    m_tree->setObjectName(QStringLiteral("GridTree"));
    m_header = new TGridHeader(&m_data, m_tree);
    m_tree->setHeader(m_header);
    m_groupPanel = new TGridGroupPanel(&m_data, m_header, this);
    m_groupPanel->setObjectName(QStringLiteral("GroupPanel"));
    m_footer = new TGridFooter(&m_data, m_tree, m_header, this);
    m_footer->setObjectName(QStringLiteral("Footer"));

    layout->addWidget(m_findPanel);
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_footer);

    // setModel gives the tree a new selection model, so the connections to selectionModel()
    // further down have to come after it.
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new TGridDelegate(this));
    m_tree->setUniformRowHeights(false);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setIndentation(16);
    m_tree->setAnimated(false);
    m_tree->setRootIsDecorated(false);
    m_tree->setSortingEnabled(false);
    m_tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    applyTouchScrolling();
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setMinimumSectionSize(8);

    m_findDelay = new QTimer(this);
    m_findDelay->setSingleShot(true);
    m_findDelay->setInterval(kFindDelayMs);
    connect(m_findDelay, &QTimer::timeout, this, [this] { setFindText(m_findEdit->text()); });
    m_findEdit->installEventFilter(this);
    // A text that changes while a key is handled waits for the timer, which starts again at each
    // change, so a quick typist causes one search. A change from elsewhere, such as the clear
    // button, searches at once. The flag m_findTyping is kept by eventFilter.
    connect(m_findEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_findTyping) {
            m_findDelay->start();
            return;
        }
        m_findDelay->stop();
        setFindText(text);
    });
    // Enter does not wait for the delay. The timer is stopped so that the same text is not handed
    // on a second time.
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] {
        m_findDelay->stop();
        setFindText(m_findEdit->text());
    });
    connect(m_header, &TGridHeader::columnClicked, this, &TGridView::onHeaderClicked);
    connect(m_header, &TGridHeader::columnDropped, this, &TGridView::onColumnDropped);
    connect(m_header, &TGridHeader::groupDroppedBack, this,
            [this](int gc) { ungroupColumn(m_data.column(gc).name()); });
    connect(m_header, &TGridHeader::menuRequested, this, &TGridView::showHeaderMenu);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        const int gc = TGridHeader::gridColumnOf(section);
        // Hiding a section reports a size of 0, which must not replace the width the column gets
        // back when it is shown again. Resizes made while m_restoring is set are not taken over as
        // the column's width either.
        if (gc >= 0 && gc < static_cast<int>(m_widths.size()) && size > 0 && !m_restoring)
            m_widths[static_cast<size_t>(gc)] = size;
        m_footer->update();
    });
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));
    connect(m_groupPanel, &TGridGroupPanel::groupDropped, this,
            [this](int gc, int position) { groupByColumn(m_data.column(gc).name(), position); });
    connect(m_groupPanel, &TGridGroupPanel::orderToggled, this, [this](int gc) {
        // Works on a copy of the keys and hands the whole list to setGroupKeys, so that turning
        // the order takes the same path as any other change of grouping.
        QList<TGridSortKey> keys = m_data.groupKeys();
        for (TGridSortKey &k : keys)
            if (k.column == m_data.column(gc).name())
                k.order = k.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        setGroupKeys(keys);
    });
    connect(m_groupPanel, &TGridGroupPanel::ungroupRequested, this,
            [this](int gc) { ungroupColumn(m_data.column(gc).name()); });
    connect(m_footer, &TGridFooter::kindChosen, this, &TGridView::setFooterKind);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &from, int first, int last) {
                // An invalid parent index stands for the root. Details are filed under the address
                // of their detail node, a child of the data row, so the entries go while the nodes
                // still exist; an address left behind could later belong to another node.
                const TGridNode *p = from.isValid() ? m_model->node(from) : m_data.root();
                for (int r = first; p && r <= last && r < static_cast<int>(p->children.size()); ++r)
                    for (const auto &d : p->children[static_cast<size_t>(r)]->children)
                        m_details.erase(d.get());
            });
    // The state is read before the reset, while the old nodes can still be asked. Slots run in the
    // order of their connection, and the tree connected itself to the model in setModel above, so
    // it has already reset itself when restoreState opens and selects rows again.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TGridView::saveState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TGridView::restoreState);
    connect(m_model, &TGridViewModel::summariesChanged, this, [this] {
        fitFooterTexts();
        m_footer->updateGeometry();
        m_footer->update();
    });
    connect(m_tree, &QTreeView::expanded, this, &TGridView::onExpanded);
    // An open group read in part reads its next window once its last row read comes near the rows shown.
    connect(m_tree->verticalScrollBar(), &QScrollBar::valueChanged, this, &TGridView::queueGroupWindow);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TGridView::queueGroupWindow);
    connect(m_tree, &QTreeView::collapsed, this, &TGridView::onCollapsed);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TGridView::onCurrentChanged);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT selectionChanged(); });
    // Reports data rows only; a double click on a group row or on the new row is dropped here. A
    // click in the indicator column has no grid column and gives an empty name.
    connect(m_tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const TGridNode *n = m_model->node(index);
        if (!n || n->kind != TGridNode::Data) return;
        const int gc = TGridViewModel::gridColumnOf(index.column());
        Q_EMIT rowDoubleClicked(n->sourceRow, gc >= 0 ? m_data.column(gc).name() : QString());
    });

    // The find texts are built a few milliseconds per turn of the event loop once rows came in.
    m_findTextTimer = new QTimer(this);
    m_findTextTimer->setInterval(0);
    connect(m_findTextTimer, &QTimer::timeout, this, &TGridView::prepareFindTexts);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TGridView::scheduleFindTexts);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TGridView::scheduleFindTexts);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TGridView::scheduleFindTexts);

    build();
}

TGridView::~TGridView()
{
    // An editor that goes with the view tells its window nothing: the window may be half gone.
    m_lookupEditorHook = nullptr;
    // The parts use the computed rows, so they go before the members do.
    for (auto &d : m_details)
        delete d.second.data();
    // Deleted by hand, the parts leave this widget's list of children, so QWidget's destructor
    // does not delete them again. The model goes last, as the tree and the other parts may still
    // ask it for rows while they are taken down.
    m_details.clear();
    delete m_tree;
    delete m_footer;
    delete m_groupPanel;
    delete m_findPanel;
    delete m_model;
}

// A view used as a detail has a height set by its master in updateDetailHeight. With
// m_preferredHeight at 0 the layout's own hint counts.
QSize TGridView::sizeHint() const
{
    QSize s = QWidget::sizeHint();
    if (m_preferredHeight > 0) s.setHeight(m_preferredHeight);
    return s;
}

QTreeView *TGridView::treeView() const
{
    return m_tree;
}

// Replaces columns, bands, summaries and options together. The widths are filled again in the same
// reconfigure call, so that m_widths has one entry per column when build() reads it by column
// index.
void TGridView::setDefinition(const TGridViewDef &def)
{
    m_model->reconfigure([&] {
        m_data.setDefinition(def);
        m_widths.clear();
        for (int c = 0; c < m_data.columnCount(); ++c)
            m_widths.push_back(m_data.column(c).declared().width);
    });
    build();
}

// Lays the header out from the definition and then applies the options. It also runs from the
// constructor, before a window has given a definition.
void TGridView::build()
{
    // While the flag is set, the resizes below are not recorded as widths chosen by the user.
    m_restoring = true;
    // Sections in declaration order with their declared widths.
    for (int s = 0; s < m_header->count(); ++s) {
        // Going from left to right, positions 0 to s - 1 are right already, and moving section s
        // in from further right leaves them as they are.
        const int v = m_header->visualIndex(s);
        if (v != s) m_header->moveSection(v, s);
    }
    for (int c = 0; c < m_data.columnCount(); ++c)
        m_header->resizeSection(TGridHeader::sectionOf(c), m_widths[static_cast<size_t>(c)]);
    // Section 0 is the indicator column. Its width follows from the number of groups in
    // updateIndicatorColumn, so the user cannot drag it.
    m_header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_restoring = false;
    normalizeBands();
    applyVisibility();
    updateIndicatorColumn();

    const TGridOptions &o = m_data.options();
    m_tree->setSelectionMode(o.multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(o.readOnly
                                ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_header->setVisible(o.showHeaders);
    {
        // The box only shows the text that stands in the data. Without the blocker textChanged
        // would take it for a new search.
        const QSignalBlocker block(m_findEdit);
        m_findEdit->setText(m_data.findText());
    }
    updateParts();
}

// Changes the option and the edit triggers in place, without computing rows again or laying out
// the header. The triggers have to stay equal to those in build(), which sets them from the same
// option when a definition comes in.
void TGridView::setReadOnly(bool readOnly)
{
    TGridOptions o = m_data.options();
    o.readOnly = readOnly;
    m_data.setOptions(o);
    m_tree->setEditTriggers(readOnly
                                ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_tree->viewport()->update();
}

// Brings the panels and the row layout in line with the options, the grouping and the detail
// level. It has to be called after a change of one of these, since the tree's uniform row heights
// depend on them as well.
void TGridView::updateParts()
{
    const TGridOptions &o = m_data.options();
    // Rows of one height let the tree place any row without measuring those above it.
    m_tree->setUniformRowHeights(m_data.groupKeys().isEmpty() && !m_data.hasDetail());
    m_findPanel->setVisible(o.showFindPanel);
    m_groupPanel->setVisible(o.showGroupPanel);
    m_groupPanel->updateGeometry();
    m_groupPanel->update();
    m_footer->setVisible(o.showFooter);
    m_footer->updateGeometry();
    m_footer->update();
    // The tree listens to this signal of its header and lays out header and viewport again. It is
    // sent by hand because showing or hiding parts does not by itself make the header send it.
    Q_EMIT m_header->geometriesChanged();
    m_header->viewport()->update();
}

void TGridView::setModel(QAbstractItemModel *model)
{
    m_model->setSource(model);
}

QAbstractItemModel *TGridView::model() const
{
    return m_model->source();
}

// --- columns and bands

TGridColumn *TGridView::column(const QString &name)
{
    return m_data.findColumn(name);
}

// Lists the names from left to right as shown. The walk starts at visual position 1 to pass over
// the indicator column, and columns hidden for grouping are left out along with the ones hidden by
// choice.
QStringList TGridView::visibleColumns() const
{
    QStringList out;
    for (int v = 1; v < m_header->count(); ++v) {
        const int s = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(s)) out.append(m_data.column(TGridHeader::gridColumnOf(s)).name());
    }
    return out;
}

// The answer comes from columnShown and not from the header, where applyVisibility also hides the
// columns that are grouped on. An unknown name gives false.
bool TGridView::columnVisible(const QString &name) const
{
    const int c = m_data.columnIndex(name);
    return c >= 0 && m_data.columnShown(c);
}

void TGridView::setColumnVisible(const QString &name, bool visible)
{
    TGridColumn *c = m_data.findColumn(name);
    if (!c || c->visible() == visible) return;
    c->setVisible(visible);
    applyVisibility();
    // With a find text standing, the rows are computed again for the changed set of shown columns;
    // without one, hiding or showing a column leaves the rows alone.
    if (!m_data.findText().isEmpty()) refresh();
}

// Reads the kept width and not the section size, which is 0 for a hidden column. An unknown name
// gives -1.
int TGridView::columnWidth(const QString &name) const
{
    const int c = m_data.columnIndex(name);
    return c < 0 ? -1 : m_widths[static_cast<size_t>(c)];
}

void TGridView::setColumnWidth(const QString &name, int width)
{
    const int c = m_data.columnIndex(name);
    if (c < 0 || width <= 0) return;
    // Stored here as well as in the header: a hidden section sends no sectionResized, and
    // applyVisibility takes the width from m_widths once the column is shown.
    m_widths[static_cast<size_t>(c)] = width;
    m_header->resizeSection(TGridHeader::sectionOf(c), width);
}

// Positions for callers start at 0 for the first grid column, one less than the header's visual
// index. Hidden columns count too. An unknown name gives -1.
int TGridView::columnPosition(const QString &name) const
{
    const int c = m_data.columnIndex(name);
    return c < 0 ? -1 : m_header->visualIndex(TGridHeader::sectionOf(c)) - 1;
}

void TGridView::moveColumn(const QString &name, int position)
{
    const int c = m_data.columnIndex(name);
    if (c < 0) return;
    // Any position is brought within the grid columns: with five columns the header has six
    // sections, so position 9 becomes 10 and then 5, the last one, and position -3 becomes -2 and
    // then 1, the first. Position 0 of the header stays with the indicator column.
    const int to = std::clamp(position + 1, 1, m_header->count() - 1);
    m_header->moveSection(m_header->visualIndex(TGridHeader::sectionOf(c)), to);
    // A column moved away from the others of its band is brought back next to them, so the final
    // position can differ from the one asked for.
    normalizeBands();
}

// Handles a column dropped in the header, either dragged within it or brought back from the group
// panel.
void TGridView::onColumnDropped(int gridColumn, int visualIndex)
{
    const int from = m_header->visualIndex(TGridHeader::sectionOf(gridColumn));
    // The drop position counts the sections with the dragged one still in place. Taking it out
    // moves those to its right one to the left: from 2 dropped before 5 gives 4, while a drop
    // before 1 stays 1.
    const int to = visualIndex > from ? visualIndex - 1 : visualIndex;
    // A column dropped among the headers is to be seen there, so it leaves the grouping, which
    // would keep its section hidden.
    if (m_data.groupKeys().size() &&
        std::any_of(m_data.groupKeys().begin(), m_data.groupKeys().end(),
                    [&](const TGridSortKey &k) { return k.column == m_data.column(gridColumn).name(); }))
        ungroupColumn(m_data.column(gridColumn).name());
    m_header->moveSection(from, std::clamp(to, 1, m_header->count() - 1));
    normalizeBands();
}

// Has to follow whatever moves sections. The user's own order within a band is kept; only the
// bands themselves are put in order.
void TGridView::normalizeBands()
{
    // Columns of a band stay together, fixed bands first, then the other bands in their declared
    // order, columns outside bands last.
    const int n = m_data.columnCount();
    std::vector<int> sections;
    sections.reserve(size_t(std::max(0, n)));
    for (int c = 0; c < n; ++c)
        sections.push_back(TGridHeader::sectionOf(c));
    const int bands = m_data.bandCount();
    // Gives a section the sort number of its band. With three bands of which band 1 is fixed, band
    // 1 gets 1, band 0 gets 3, band 2 gets 5, and columns without a valid band get 6. Fixed bands
    // stay below the number of bands and the others start at it, so the two groups cannot mix.
    const auto rank = [&](int s) {
        const int b = m_data.column(TGridHeader::gridColumnOf(s)).band();
        if (b < 0 || b >= bands) return 2 * bands;
        return m_data.band(b).fixed ? b : bands + b;
    };
    // Within one band the present visual order decides, so a column the user has moved inside its
    // band stays where it was put. No section is moved until the sort is done, as the comparison
    // reads the positions.
    std::stable_sort(sections.begin(), sections.end(), [&](int a, int b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return m_header->visualIndex(a) < m_header->visualIndex(b);
    });
    // Fills the positions from the left. At step i the sections before it stand right, so the
    // wanted one is at i + 1 or further right, and moving it does not disturb them.
    for (int i = 0; i < n; ++i) {
        const int from = m_header->visualIndex(sections[static_cast<size_t>(i)]);
        if (from != i + 1) m_header->moveSection(from, i + 1);
    }
}

// Hides the columns that are switched off, those of hidden bands and those grouped on. It has to
// run after a change of grouping as well as of visibility.
void TGridView::applyVisibility()
{
    const QList<TGridSortKey> groups = m_data.groupKeys();
    for (int c = 0; c < m_data.columnCount(); ++c) {
        const QString name = m_data.column(c).name();
        const bool grouped = std::any_of(groups.begin(), groups.end(),
                                         [&](const TGridSortKey &k) { return k.column == name; });
        const int s = TGridHeader::sectionOf(c);
        const bool hide = !m_data.columnShown(c) || grouped;
        // Sections that already stand right are left alone. One that appears gets its width from
        // m_widths, where a width set while it was hidden has been kept.
        if (m_header->isSectionHidden(s) != hide) {
            m_header->setSectionHidden(s, hide);
            if (!hide) m_header->resizeSection(s, m_widths[static_cast<size_t>(c)]);
        }
    }
    Q_EMIT m_header->geometriesChanged();
    m_header->viewport()->update();
    m_footer->update();
}

// Sizes the column that holds the expand signs, and hides it when there are neither groups nor
// details to open.
void TGridView::updateIndicatorColumn()
{
    const int groups = static_cast<int>(m_data.groupKeys().size());
    const bool detail = m_data.hasDetail();
    const bool shown = groups > 0 || detail;
    const int indent = m_tree->indentation();
    m_tree->setRootIsDecorated(shown);
    m_header->setSectionHidden(0, !shown);
    // With an indentation of 16, two groups without details take 2 * 16 + 4 = 36 pixels. With
    // details two more steps are added: (2 + 2) * 16 + 4 = 68, or 36 when there is no grouping.
    if (shown) m_header->resizeSection(0, detail ? (groups + 2) * indent + 4 : groups * indent + 4);
}

// A band number outside the table and a state that already holds are both ignored, so the rows are
// not computed again for nothing.
void TGridView::setBandVisible(int band, bool visible)
{
    if (band < 0 || band >= m_data.bandCount() || m_data.bandVisible(band) == visible) return;
    m_data.setBandVisible(band, visible);
    applyVisibility();
    if (!m_data.findText().isEmpty()) refresh();
}

void TGridView::setColumnLookup(const QString &name, QAbstractItemModel *lookup, const QString &keyField,
                                const QString &listField)
{
    TGridColumn *c = m_data.findColumn(name);
    if (!c) return;
    c->setLookup(lookup, keyField, listField);
    if (lookup) {
        // Looks the column up by name at each change of the look-up model. A new definition may
        // have replaced the columns since, and then a kept pointer would point to nothing.
        const auto changed = [this, name] {
            if (TGridColumn *col = m_data.findColumn(name)) {
                if (m_model->updating())
                    col->invalidateLookupKeepingTexts();
                else
                    col->invalidateLookup();
            }
            refresh();
        };
        connect(lookup, &QAbstractItemModel::modelReset, this, changed);
        connect(lookup, &QAbstractItemModel::dataChanged, this, changed);
        connect(lookup, &QAbstractItemModel::rowsInserted, this, changed);
        connect(lookup, &QAbstractItemModel::rowsRemoved, this, changed);
    }
    refresh();
}

void TGridView::setHeaderVisible(bool visible)
{
    m_header->setVisible(visible);
}

// Asks isHidden and not isVisible, which is false as long as the window around the grid is not
// shown. updateDetailHeight needs the answer for a detail view that has only just been made.
bool TGridView::headerVisible() const
{
    return !m_header->isHidden();
}

void TGridView::columnsChanged()
{
    refresh();
    m_header->viewport()->update();
}

// --- sorting and grouping

void TGridView::emitSortingChanged()
{
    m_header->viewport()->update();
    Q_EMIT sortingChanged();
}

// Takes over new sort keys. With local sorting the rows are put in order here; otherwise the keys
// are stored for display and the listener to sortingChanged does the sorting. A listener should
// read the keys from the view, because a read that was stopped has put the former ones back.
void TGridView::setSortKeys(const QList<TGridSortKey> &keys)
{
    if (m_data.localSort()) {
        // The model may be read again in the new order: the rows are computed once, after it.
        reconfigureRows([&] {
            m_data.setSortKeys(keys);
            m_data.orderModel();
        });
    } else
        m_data.setSortKeys(keys);
    emitSortingChanged();
}

// Applies a change of sorting, grouping or find text that may need rows not yet read. The result
// is false when the user stopped that reading; the former keys and find text then stand again, so
// a caller must read them back from m_data.
bool TGridView::reconfigureRows(const std::function<void()> &change)
{
    const auto apply = [this](const std::function<void()> &what) {
        m_model->beginUpdate();
        m_model->reconfigure(what);
        m_model->endUpdate();
    };
    // The change is applied in one go when there is nothing to show a long read with, when no
    // model is set, or when this call comes inside a long read or an open update. A second
    // stepwise read within the first is avoided that way.
    if (!s_longReads || m_longRead || m_model->updating() || !m_data.source()) {
        apply(change);
        return true;
    }
    // Copied before the change runs, since the change overwrites them and they are needed to go
    // back.
    const QList<TGridSortKey> sort = m_data.sortKeys(), group = m_data.groupKeys();
    const QString find = m_data.findText();
    // The rows read so far first, then the rest in steps.
    m_data.holdFetchAll(true);
    const auto release = qScopeGuard([this] { m_data.holdFetchAll(false); });
    apply(change);
    if (!m_data.needsAllRows()) return true;
    // The windows read from here on arrive inside one update, so the rows are computed when it
    // ends and not at each window.
    m_model->beginUpdate();
    const bool read = readRows(-1);
    // Stopped: the three settings go back together and the source is put in the former order
    // again, still within the update, so that the half-read state is not shown.
    if (!read)
        m_model->reconfigure([&] {
            m_data.setSortKeys(sort);
            m_data.setGroupKeys(group);
            m_data.setFindText(find);
            m_data.orderModel();
        });
    m_model->endUpdate();
    if (!read) emitSortingChanged();
    return read;
}

// Reads windows from the source until it holds the given number of rows, or to its end for a
// negative number. The result is false only when the user stopped it; a source that runs out
// early, or gives nothing more, counts as done.
bool TGridView::readRows(int rows)
{
    // The progress lets events through, and one of these may delete the source, so it is held by a
    // QPointer and checked again before each step.
    QPointer<QAbstractItemModel> source = m_data.source();
    const auto more = [&] {
        return source && (rows < 0 || source->rowCount() < rows) && source->canFetchMore(QModelIndex());
    };
    if (!more()) return true;
    const TGridBusyCursor busy;
    QElapsedTimer clock;
    clock.start();
    // While this is set, reconfigureRows and fetchGroupRows start no read of their own, which the
    // events let through by the progress could otherwise cause.
    m_longRead = true;
    const auto done = qScopeGuard([this] { m_longRead = false; });
    const int from = source->rowCount();
    std::unique_ptr<IGridLongRead> shown;
    qint64 told = 0;
    while (more()) {
        const int before = source->rowCount();
        source->fetchMore(QModelIndex());
        if (!source || source->rowCount() == before) break; // a model that gives no more
        // The progress window appears once the read has taken kLongReadMs. A shorter read shows
        // the busy cursor alone.
        if (!shown && s_longReads && clock.elapsed() >= kLongReadMs) shown = s_longReads->start(this);
        // The progress (and the events it lets through) a few times a second, not at every window.
        if (!shown || (told > 0 && clock.elapsed() - told < kLongReadStepMs)) continue;
        told = clock.elapsed();
        // The share of the rows still to be read at the start: from 200 rows to 1000, with 400
        // read by now, gives 100 * 200 / 800 = 25. When everything is to be read the total is not
        // known, and -1 says so.
        const double percent =
            rows > from ? 100.0 * (source->rowCount() - from) / static_cast<double>(rows - from) : -1.0;
        if (!shown->progress(percent)) return false;
    }
    return true;
}

void TGridView::clickColumn(const QString &name, Qt::KeyboardModifiers modifiers)
{
    const int c = m_data.columnIndex(name);
    if (c >= 0) onHeaderClicked(c, modifiers);
}

// A plain click sorts on this column alone, Shift adds it to the sorting or turns its order, and
// Ctrl takes it out. With A ascending and B descending, a click on B leaves B ascending, a Shift
// click on A gives A and B both descending, and a Ctrl click on A leaves B.
void TGridView::onHeaderClicked(int gridColumn, Qt::KeyboardModifiers modifiers)
{
    const QString name = m_data.column(gridColumn).name();
    const auto flip = [](Qt::SortOrder o) {
        return o == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    };
    QList<TGridSortKey> keys = m_data.sortKeys();
    const auto it =
        std::find_if(keys.begin(), keys.end(), [&](const TGridSortKey &k) { return k.column == name; });
    const bool present = it != keys.end();
    if (modifiers & Qt::ControlModifier) {
        if (!present) return;
        keys.erase(it);
    } else if (modifiers & Qt::ShiftModifier) {
        if (present)
            it->order = flip(it->order);
        else
            keys.append({name, Qt::AscendingOrder});
    } else {
        // The order is worked out before the list is replaced, because the iterator points into
        // the old list.
        const Qt::SortOrder order = present ? flip(it->order) : Qt::AscendingOrder;
        keys = {{name, order}};
    }
    setSortKeys(keys);
}

// The calls after the change read the grouping back from m_data, so they also come out right when
// a stopped read has restored the former keys. Sections come first, then the indicator width, then
// the row heights and panels.
void TGridView::setGroupKeys(const QList<TGridSortKey> &keys)
{
    reconfigureRows([&] { m_data.setGroupKeys(keys); });
    applyVisibility();
    updateIndicatorColumn();
    updateParts();
    Q_EMIT groupingChanged();
}

// Adds a column to the grouping or moves it within it. Position counts among the group keys; a
// negative one, or one past the end, puts the column last.
void TGridView::groupByColumn(const QString &name, int position)
{
    const int c = m_data.columnIndex(name);
    if (c < 0) return;
    const QString n = m_data.column(c).name();
    QList<TGridSortKey> keys = m_data.groupKeys();
    Qt::SortOrder order = Qt::AscendingOrder;
    // A column that is already sorted on keeps its direction when it becomes a group. One that is
    // already grouped on keeps its group order instead, which is set further down.
    for (const TGridSortKey &k : m_data.sortKeys())
        if (k.column == n) order = k.order;
    const auto it =
        std::find_if(keys.begin(), keys.end(), [&](const TGridSortKey &k) { return k.column == n; });
    if (it != keys.end()) {
        const int at = static_cast<int>(it - keys.begin());
        order = it->order;
        keys.erase(it);
        // The position was counted with the old key still in the list. Moving A to position 3 in
        // A, B, C takes A out at 0, makes the position 2 and gives B, C, A.
        if (position > at) --position;
    }
    if (position < 0 || position > keys.size()) position = static_cast<int>(keys.size());
    keys.insert(position, {n, order});
    setGroupKeys(keys);
}

// The name matches without regard to letter case. When it is not among the keys the rows are left
// alone and no signal is sent.
void TGridView::ungroupColumn(const QString &name)
{
    QList<TGridSortKey> keys = m_data.groupKeys();
    const auto before = keys.size();
    keys.removeIf(
        [&](const TGridSortKey &k) { return QString::compare(k.column, name, Qt::CaseInsensitive) == 0; });
    if (keys.size() != before) setGroupKeys(keys);
}

// Opens or closes the groups at every depth, the outer one before those inside it. The reads that
// opening may set off are put on a timer by onExpanded and so do not run in the middle of this
// walk.
static void setGroupsExpanded(QTreeView *tree, TGridViewModel *model, const TGridNode *node, bool expanded)
{
    for (const auto &child : node->children)
        if (child->kind == TGridNode::Group) {
            tree->setExpanded(model->indexOf(child.get()), expanded);
            setGroupsExpanded(tree, model, child.get(), expanded);
        }
}

// Position counts the groups at the top level from 0 and passes over rows of another kind. The
// result is false when there are not that many.
bool TGridView::expandGroup(int position)
{
    int i = 0;
    for (const auto &child : m_data.root()->children)
        if (child->kind == TGridNode::Group && i++ == position) {
            m_tree->expand(m_model->indexOf(child.get()));
            return true;
        }
    return false;
}

void TGridView::expandAllGroups()
{
    setGroupsExpanded(m_tree, m_model, m_data.root(), true);
}

void TGridView::collapseAllGroups()
{
    setGroupsExpanded(m_tree, m_model, m_data.root(), false);
}

// Works from the focused row upwards, so that a data row closes or opens the innermost group it
// lies in. Outside a group nothing happens.
void TGridView::toggleFocusedGroup()
{
    const TGridNode *n = m_model->node(m_tree->currentIndex());
    while (n && n->kind != TGridNode::Group)
        n = n->parent;
    if (!n || n->kind != TGridNode::Group) return;
    const QModelIndex idx = m_model->indexOf(n);
    const bool expand = !m_tree->isExpanded(idx);
    m_tree->setExpanded(idx, expand);
    // On closing, the focused row may be inside the group and out of sight. The focus goes to the
    // group row, from where the same command opens it again; the selection is not touched.
    if (!expand) m_tree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

// --- find and summaries

void TGridView::fitFooterTexts()
{
    // A column grows to show its whole footer text; it never shrinks for it.
    if (!m_data.options().showFooter) return;
    // Rows come in windows, and each window tells of new sums: a text is measured once.
    if (m_footerFitFont != m_footer->font() ||
        m_footerFit.size() != static_cast<size_t>(m_data.columnCount())) {
        m_footerFitFont = m_footer->font();
        m_footerFit.assign(static_cast<size_t>(m_data.columnCount()), {});
    }
    const QFontMetrics fm = m_footer->fontMetrics();
    for (int c = 0; c < m_data.columnCount(); ++c) {
        const int s = TGridHeader::sectionOf(c);
        // A hidden section has size 0 and would seem too narrow for any text, so it is passed
        // over.
        if (m_header->isSectionHidden(s)) continue;
        FooterFit &fit = m_footerFit[static_cast<size_t>(c)];
        QStringList texts = m_data.footerTexts(c);
        // Measures the texts again only when they differ from the last ones. The widest line plus
        // 12 pixels is needed: lines of 40 and 55 pixels need 67.
        if (texts != fit.texts) {
            fit.needed = 0;
            for (const QString &t : texts)
                fit.needed = std::max(fit.needed, fm.horizontalAdvance(t) + 12);
            fit.texts = std::move(texts);
        }
        // A column of 60 pixels that needs 67 grows, one of 80 stays. Outside a restore the new
        // size reaches m_widths through sectionResized, and so also the saved layouts.
        if (fit.needed > m_header->sectionSize(s)) m_header->resizeSection(s, fit.needed);
    }
}

// prepareFindTexts stops its timer while the view is hidden, so showing the view has to start it
// again.
void TGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFindTexts();
}

void TGridView::scheduleFindTexts()
{
    if (!m_findTextTimer->isActive()) m_findTextTimer->start();
}

// Runs from the zero timer until the texts are complete. When there is nothing to do it stops the
// timer instead of idling; a model reset, new rows, changed data and showing the view start it
// again.
void TGridView::prepareFindTexts()
{
    // Only for a shown find box over rows that stand still (the end of a change starts it again).
    if (!isVisible() || !m_data.options().showFindPanel || !m_data.source() || m_model->changing()) {
        m_findTextTimer->stop();
        return;
    }
    // One turn gets 3000 microseconds, so that the window keeps answering to the user between
    // turns. A false result leaves the timer running for the next turn.
    constexpr int kFindTextMicros = 3000;
    if (m_data.prepareFindTexts(kFindTextMicros)) {
        m_findTextTimer->stop();
        Q_EMIT findTextsPrepared();
    }
}

// Only watches the find box, to tell typed changes from others. The event is not taken away, so
// the box still handles it and sends textChanged while the flag stands. A press of the mouse
// clears the flag, so that the clear button searches without delay.
bool TGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findEdit) {
        // The box's own handling of the event follows: what it changes then is typed.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            m_findTyping = true;
            break;
        case QEvent::KeyRelease:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
            m_findTyping = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Searches for the text and brings the find box in line with the result. The same text again does
// nothing. When the user stops the read, the former text comes back in the box and findTextChanged
// is not sent.
void TGridView::setFindText(const QString &text)
{
    if (text == m_data.findText()) return;
    // Stopped, the find box shows the text that stands.
    const bool found = reconfigureRows([&] { m_data.setFindText(text); });
    // Read back from the data instead of taken from the argument, as a stopped read has restored
    // the earlier text. The box is written only when it differs, which keeps the cursor in place
    // during typing.
    const QString shown = m_data.findText();
    if (m_findEdit->text() != shown) {
        const QSignalBlocker block(m_findEdit);
        m_findEdit->setText(shown);
    }
    m_tree->viewport()->update();
    if (found) Q_EMIT findTextChanged(text);
}

void TGridView::setSummaries(const QList<TGridSummaryDef> &summaries)
{
    m_model->reconfigure([&] { m_data.setSummaries(summaries); });
    updateParts();
}

// Sets what the footer of a column shows. None removes the column's footer summary, another kind
// changes it or adds one. Summaries for group rows and group footers are left as they are.
void TGridView::setFooterKind(int gridColumn, TGridSummaryKind kind)
{
    const QString name = m_data.column(gridColumn).name();
    QList<TGridSummaryDef> sums = m_data.summaries();
    const auto it = std::find_if(sums.begin(), sums.end(), [&](const TGridSummaryDef &s) {
        return s.place == TGridSummaryPlace::Footer && m_data.columnIndex(s.column) == gridColumn;
    });
    if (it == sums.end()) {
        if (kind == TGridSummaryKind::None) return;
        sums.append({name, kind, QString(), TGridSummaryPlace::Footer});
    } else if (kind == TGridSummaryKind::None) {
        sums.erase(it);
    } else if (it->kind != kind) {
        it->kind = kind;
        // The text in a format belongs to the former kind: "0 brieven" suits a count but not a
        // sum. The same kind chosen again keeps its format.
        it->format.clear();
    }
    setSummaries(sums);
}

QString TGridView::footerText(const QString &column) const
{
    return m_data.footerTexts(m_data.columnIndex(column)).join(QLatin1Char('\n'));
}

// --- rows

int TGridView::rowCount() const
{
    // Counts the data rows in the view, which can be fewer than the source holds when a find text
    // stands.
    return static_cast<int>(m_data.viewRows().size());
}

QList<int> TGridView::rows() const
{
    // Gives the source's row numbers in the order of the view, so the first entry is the row shown
    // first and not necessarily row 0.
    return QList<int>(m_data.viewRows().begin(), m_data.viewRows().end());
}

QString TGridView::cellText(int row, const QString &column) const
{
    const int c = m_data.columnIndex(column);
    return c < 0 ? QString() : m_data.displayText(row, c);
}

// The row number is that of the source. Group rows, the new row and detail rows give -1, as does a
// view without a current cell.
int TGridView::focusedRow() const
{
    const TGridNode *n = m_model->node(m_tree->currentIndex());
    return n && n->kind == TGridNode::Data ? n->sourceRow : -1;
}

bool TGridView::setFocusedRow(int row)
{
    return setFocusedCell(row, QString());
}

// Empty when the focus is not on a data row, or when it is in the indicator column.
QString TGridView::focusedColumn() const
{
    const int gc = TGridViewModel::gridColumnOf(m_tree->currentIndex().column());
    return focusedRow() >= 0 && gc >= 0 && gc < m_data.columnCount() ? m_data.column(gc).name() : QString();
}

// Focuses a cell and opens its editor; the result says whether an editor is really open.
bool TGridView::editCell(int row, const QString &column)
{
    // The name is checked first because setFocusedCell does not fail on an unknown column but
    // takes another one, and the editor would then open in the wrong cell.
    if (m_data.columnIndex(column) < 0 || !setFocusedCell(row, column)) return false;
    const QModelIndex idx = m_tree->currentIndex();
    if (!(idx.flags() & Qt::ItemIsEditable)) return false;
    m_tree->setFocus();
    m_tree->edit(idx);
    return m_tree->editing();
}

// Moves the focus to a row of the source and opens the groups it lies in. The result is false when
// the row is not in the view, for example because the find leaves it out. An empty, unknown or
// hidden column leads to another shown column, not to a failure.
bool TGridView::setFocusedCell(int row, const QString &columnName)
{
    const TGridNode *n = m_data.nodeOfSourceRow(row);
    if (!n) return false;
    for (const TGridNode *p = n->parent; p && p->kind == TGridNode::Group; p = p->parent)
        m_tree->expand(m_model->indexOf(p));
    // The cell keeps its column (a row change does not scroll sideways), else the first shown column.
    int column = -1;
    const int named = columnName.isEmpty() ? -1 : m_data.columnIndex(columnName);
    if (named >= 0) {
        column = TGridHeader::sectionOf(named);
    } else {
        const QModelIndex current = m_tree->currentIndex();
        if (current.isValid() && TGridViewModel::gridColumnOf(current.column()) >= 0)
            column = current.column();
    }
    if (column < 0 || m_header->isSectionHidden(column)) {
        // The first shown column that starts in sight, so that the view stays where it is sideways;
        // else the first shown column.
        column = -1;
        // Goes through the sections as shown. With columns of 80 pixels and the view scrolled 100
        // to the right, the first starts at -100, the second at -20 and the third at 60, so the
        // third is taken.
        for (int v = 1; v < m_header->count() && column < 0; ++v) {
            const int section = m_header->logicalIndex(v);
            if (!m_header->isSectionHidden(section) && m_header->sectionViewportPosition(section) >= 0)
                column = section;
        }
        for (int v = 1; v < m_header->count() && column < 0; ++v)
            if (!m_header->isSectionHidden(m_header->logicalIndex(v))) column = m_header->logicalIndex(v);
        // No grid column is shown, for instance because they are all grouped on. Section 1 is then
        // used so that the focus still has a column to stand in.
        if (column < 0) column = 1;
    }
    const QModelIndex idx = m_model->indexOf(n, column);
    // The highlight goes with the focus, as a plain arrow key moves it: the row alone is selected.
    // A row of the selection keeps it (a walk over the selected rows), and so does a restored state.
    QItemSelectionModel *selection = m_tree->selectionModel();
    const bool select = !m_restoring && !selection->isSelected(m_model->indexOf(n));
    selection->setCurrentIndex(idx, select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                           : QItemSelectionModel::NoUpdate);
    m_tree->scrollTo(idx);
    return true;
}

void TGridView::setNewRowVisible(bool visible)
{
    m_model->setNewRowShown(visible);
}

bool TGridView::newRowVisible() const
{
    return m_model->newRowShown();
}

void TGridView::setNoDataText(const QString &text)
{
    m_noDataText = text;
    if (m_tree) m_tree->viewport()->update();
}

void TGridView::setNewRowText(const QString &text)
{
    m_newRowText = text;
    m_tree->viewport()->update();
}

// Keeps the column of the current cell, or takes section 1 when there is none. The result is false
// when the model has no new row to give an index for.
bool TGridView::focusNewRow()
{
    const QModelIndex current = m_tree->currentIndex();
    const QModelIndex idx = m_model->newRowIndex(current.isValid() ? current.column() : 1);
    if (!idx.isValid()) return false;
    m_tree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    m_tree->scrollTo(idx);
    return true;
}

bool TGridView::newRowFocused() const
{
    const TGridNode *n = m_model->node(m_tree->currentIndex());
    return n && n->kind == TGridNode::NewRow;
}

// Turns an attempt to edit the new row into a real row: the window's append callback makes it, and
// the editor opens there. True means that the attempt has been dealt with; false comes back
// without a callback, in a read-only grid, for other triggers, or when the callback gives no row
// that can be focused.
bool TGridView::startNewRow(int viewColumn, int trigger, QEvent *event)
{
    using T = QAbstractItemView;
    if (!m_newRow.append || m_data.options().readOnly) return false;
    // A click that merely selects, or a change of the current cell, must not add a row. Just a
    // double click, the edit key, typing and a call for any trigger do.
    if (trigger != T::DoubleClicked && trigger != T::EditKeyPressed && trigger != T::AnyKeyPressed &&
        trigger != T::AllEditTriggers)
        return false;
    const int gc = TGridViewModel::gridColumnOf(viewColumn);
    const QString column = gc >= 0 && gc < m_data.columnCount() ? m_data.column(gc).name() : QString();
    const int row = m_newRow.append();
    if (row < 0 || !setFocusedCell(row, column)) return false;
    selectRow(row);
    QModelIndex idx = m_tree->currentIndex();
    if (!(idx.flags() & Qt::ItemIsEditable)) {
        // The line's column cannot be typed into: the first shown column that can.
        idx = {};
        // Goes by the order on the screen and not by the order of declaration, so the user starts
        // at the leftmost shown cell that can be edited.
        for (int v = 1; v < m_header->count() && !idx.isValid(); ++v) {
            const int section = m_header->logicalIndex(v);
            const QModelIndex at = m_tree->currentIndex().siblingAtColumn(section);
            if (!m_header->isSectionHidden(section) && (at.flags() & Qt::ItemIsEditable)) idx = at;
        }
        // The row has been added even though none of its shown cells can be edited, so the attempt
        // still counts as dealt with.
        if (!idx.isValid()) return true;
        m_tree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        m_tree->scrollTo(idx);
    }
    m_tree->setFocus();
    // The event goes along so that the key that started the new row also reaches the editor and
    // the first character typed is not lost.
    m_tree->edit(idx, static_cast<T::EditTrigger>(trigger), event);
    return true;
}

// Hands the focused row to the window's drop callback, and is false when no data row has the focus
// or no callback is set.
bool TGridView::dropNewRow()
{
    const int row = focusedRow();
    return row >= 0 && m_newRow.drop && m_newRow.drop(row);
}

// Gives the selected data rows as source row numbers in the order of the view. Selected group rows
// and the new row are left out.
QList<int> TGridView::selectedRows() const
{
    // Maps a source row to its place in the view, so that the sort need not search for it. With
    // the view showing rows 4, 0, 2 and rows 2 and 4 selected, the places are 2 and 0 and the
    // result is 4, 2.
    std::vector<int> order(m_data.source() ? static_cast<size_t>(m_data.source()->rowCount()) : 0, -1);
    const auto &rows = m_data.viewRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] >= 0 && rows[i] < static_cast<int>(order.size()))
            order[static_cast<size_t>(rows[i])] = static_cast<int>(i);
    QList<int> out;
    for (const QModelIndex &idx : m_tree->selectionModel()->selectedIndexes()) {
        const TGridNode *n = m_model->node(idx);
        // The selection holds an index per cell, so one row turns up once for each selected column
        // and is added the first time.
        if (n && n->kind == TGridNode::Data && !out.contains(n->sourceRow)) out.append(n->sourceRow);
    }
    std::sort(out.begin(), out.end(), [&](int a, int b) {
        const int oa = a < static_cast<int>(order.size()) ? order[static_cast<size_t>(a)] : -1;
        const int ob = b < static_cast<int>(order.size()) ? order[static_cast<size_t>(b)] : -1;
        return oa < ob;
    });
    return out;
}

// Changes the selection without moving the focus. A row that is not in the view is ignored, and
// then the existing selection stays too.
void TGridView::selectRow(int row, bool keepOthers)
{
    const TGridNode *n = m_data.nodeOfSourceRow(row);
    if (!n) return;
    m_tree->selectionModel()->select(m_model->indexOf(n), (keepOthers ? QItemSelectionModel::Select
                                                                      : QItemSelectionModel::ClearAndSelect) |
                                                              QItemSelectionModel::Rows);
}

void TGridView::selectFocusedRow()
{
    const int r = focusedRow();
    if (r >= 0) selectRow(r, true);
}

void TGridView::clearSelection()
{
    m_tree->selectionModel()->clearSelection();
}

// Searches the rows of the view from top to bottom and focuses the first that matches. A row that
// the find leaves out is not found, even if the source holds it.
bool TGridView::locate(const QString &field, const QVariant &value)
{
    for (int r : m_data.viewRows())
        if (GridSameValue(m_data.fieldValue(r, field), value)) return setFocusedRow(r);
    return false;
}

// Deletes the selected rows, or the focused one when nothing is selected, after asking. False
// means that there was nothing to delete or that the user declined.
bool TGridView::deleteSelectedRows()
{
    QAbstractItemModel *source = m_data.source();
    if (!source) return false;
    QList<int> rows = selectedRows();
    if (rows.isEmpty() && focusedRow() >= 0) rows.append(focusedRow());
    if (rows.isEmpty()) return false;
    // The window may do the deleting itself. When its callback answers true, no question is asked
    // here and the source is not touched.
    if (m_beforeDelete && m_beforeDelete(rows)) return true;
    const QString question = rows.size() == 1 ? QStringLiteral("Geselecteerde item verwijderen?")
                                              : QStringLiteral("Alle geselecteerde items verwijderen?");
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) != mrOk) return false;
    // From the highest row to the lowest, as removing a row renumbers those after it: 2, 5 and 7
    // go as 7, 5, 2, and the numbers still to come stay right.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // Holds the view's update open until the last row is gone, however the block is left. It
    // starts after the question, so the view is not kept waiting while the message is open.
    const UpdateGuard guard(m_model);
    for (int r : rows)
        source->removeRow(r);
    return true;
}

QString TGridView::invalidInputText(const QString &caption, const QString &text)
{
    return QStringLiteral("Ongeldige invoer in kolom \"%1\":\r\n\r\n%2").arg(caption, text);
}

// Applies to grids that exist already, hidden ones and detail views included; a grid made later
// reads the setting in its constructor.
void TGridView::setTouchScrolling(bool on)
{
    if (on == s_touchScrolling) return;
    s_touchScrolling = on;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *grid = qobject_cast<TGridView *>(w)) grid->applyTouchScrolling();
}

bool TGridView::touchScrolling()
{
    return s_touchScrolling;
}

void TGridView::setLongReads(IGridLongReads *reads)
{
    // The pointer is kept without ownership and has to stay valid until it is replaced. With null,
    // reconfigureRows applies its changes in one go and readRows shows no progress.
    s_longReads = reads;
}

IGridLongReads *TGridView::longReads()
{
    return s_longReads;
}

void TGridView::applyTouchScrolling()
{
    // The view remembers which mode it has applied, so the gesture is grabbed and released once
    // per change, and a new grid with the mode off keeps its scroll settings.
    if (s_touchScrolling == m_touchScrolling) return;
    m_touchScrolling = s_touchScrolling;
    QWidget *rows = m_tree->viewport();
    if (m_touchScrolling) {
        // A drag moves the rows pixel by pixel; a touch comes as a mouse drag when not taken as one.
        m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        QScroller::grabGesture(rows, QScroller::LeftMouseButtonGesture);
    } else {
        QScroller::ungrabGesture(rows);
        m_tree->resetVerticalScrollMode();
    }
}

// Tells the user that a typed value was refused. While one message is waiting or open, further
// refusals are dropped, so that an editor that commits twice gives one message.
void TGridView::rejectInput(const QString &caption, const QString &text)
{
    if (m_rejecting) return;
    m_rejecting = true;
    // Shown after the editor has closed, not inside the commit.
    QTimer::singleShot(0, this, [this, caption, text] {
        MessageDlg(invalidInputText(caption, text), TMsgDlgType::mtWarning, mbOK, mbOK, this);
        m_rejecting = false;
    });
}

// --- drawing

void TGridView::setCellStyler(TGridCellStyler styler)
{
    m_data.setStyler(std::move(styler));
    m_tree->viewport()->update();
}

TGridCellStyle TGridView::cellStyle(int row, const QString &column) const
{
    return m_data.cellStyle(row, m_data.columnIndex(column));
}

// --- detail level

void TGridView::setDetailLevel(const TGridDetailDef &detail)
{
    // A definition holds spans, which do not own their tables, while detail views are made much
    // later. The tables are copied into members first.
    m_detailBands.assign(detail.view.bands.begin(), detail.view.bands.end());
    m_detailColumns.assign(detail.view.columns.begin(), detail.view.columns.end());
    m_detailSummaries.assign(detail.view.summaries.begin(), detail.view.summaries.end());
    m_detail = detail;
    // The assignment above has copied the caller's spans as well; they are pointed at the member
    // vectors here, so that they hold after the caller's tables are gone.
    m_detail.view.bands = m_detailBands;
    m_detail.view.columns = m_detailColumns;
    m_detail.view.summaries = m_detailSummaries;
    // Inside another grid these panels stay off, whatever the definition says.
    m_detail.view.options.showFindPanel = false;
    m_detail.view.options.showGroupPanel = false;
    // Without a provider there are no details. Passing a definition without one therefore switches
    // the detail level off again.
    m_model->reconfigure([&] { m_data.setHasDetail(static_cast<bool>(m_detail.provider)); });
    updateIndicatorColumn();
    updateParts(); // detail rows are taller: no uniform row heights any more
}

// Opens the groups around the row and then the row itself. The tree's expanded signal calls
// createDetail directly, so the view can be asked for right after. A row outside the view, or one
// without a detail node, gives false.
bool TGridView::expandDetail(int masterRow)
{
    const TGridNode *n = m_data.nodeOfSourceRow(masterRow);
    if (!n || n->children.empty()) return false;
    for (const TGridNode *p = n->parent; p && p->kind == TGridNode::Group; p = p->parent)
        m_tree->expand(m_model->indexOf(p));
    m_tree->expand(m_model->indexOf(n));
    return detailView(masterRow) != nullptr;
}

void TGridView::collapseDetail(int masterRow)
{
    if (const TGridNode *n = m_data.nodeOfSourceRow(masterRow)) m_tree->collapse(m_model->indexOf(n));
}

// Null for a row that is not in the view, has no detail or is closed. The pointer should not be
// kept, as closing the row or resetting the model releases the view.
TGridView *TGridView::detailView(int masterRow) const
{
    const TGridNode *n = m_data.nodeOfSourceRow(masterRow);
    if (!n || n->children.empty()) return nullptr;
    const auto it = m_details.find(n->children.front().get());
    return it == m_details.end() ? nullptr : it->second.data();
}

// Called when the user or the code opens a row: a group may need rows from the source, a data row
// gets its detail view.
void TGridView::onExpanded(const QModelIndex &index)
{
    const TGridNode *n = m_model->node(index);
    // A supplied group shown open reads its first window of rows (after the tree has done with the
    // expansion); the rest comes as its rows are scrolled to.
    if (n && n->kind == TGridNode::Group && m_data.groupsSupplied() && m_data.source()) {
        // The number of rows the source must hold, counted from its start. A group that runs from
        // row 300 to 900 asks for 300 + kGroupWindowRows, or for 900 if that is less. Rows of the
        // groups before it are read along with it, since the source gives its rows in order.
        const int rows = std::min(n->readTo, n->readFrom + TGridViewModel::kGroupWindowRows);
        // The group's number is kept instead of its node, since the nodes may have been made anew
        // by the time the timer runs. For the same reason the number is checked against the list
        // before use.
        const int group = n->row;
        if (rows > m_data.source()->rowCount())
            QTimer::singleShot(0, this, [this, rows, group] {
                // Stopped on the way to its rows, the group closes again.
                if (fetchGroupRows(rows)) return;
                const auto &groups = m_data.root()->children;
                if (group < static_cast<int>(groups.size()))
                    m_tree->collapse(m_model->indexOf(groups[static_cast<size_t>(group)].get()));
            });
    }
    if (n && n->kind == TGridNode::Data && !n->children.empty()) createDetail(index);
}

// Scrolling sends many signals in a row; the flag turns them into one check per turn of the event
// loop.
void TGridView::queueGroupWindow()
{
    if (m_groupWindowQueued || !m_data.groupsSupplied()) return;
    m_groupWindowQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the fetch, so that scrolling or a reset caused by the new rows can queue
        // the next window.
        m_groupWindowQueued = false;
        fetchGroupWindow();
    });
}

// Reads one more window for the open group that has been read in part, if its last row read is
// near the rows on the screen.
void TGridView::fetchGroupWindow()
{
    QAbstractItemModel *source = m_data.source();
    if (!m_data.groupsSupplied() || !source || !source->canFetchMore(QModelIndex()) || !isVisible()) return;
    // The rows come in the groups' order: the one group read in part is the one the read has come to.
    const int read = source->rowCount();
    for (const auto &child : m_data.root()->children) {
        const TGridNode *g = child.get();
        // With 500 rows read, a group from 0 to 200 is complete, one from 200 to 600 is read in
        // part and one from 600 to 900 has not begun; only the second passes. If that group is
        // closed nothing is read.
        if (g->kind != TGridNode::Group || g->readFrom >= read || g->readTo <= read) continue;
        if (!m_tree->isExpanded(m_model->indexOf(g))) return;
        // Searched from the end, because the last child need not be a data row.
        const auto last = std::find_if(g->children.rbegin(), g->children.rend(),
                                       [](const auto &c) { return c->kind == TGridNode::Data; });
        if (last == g->children.rend()) return;
        // Its last row read within a page of the rows shown.
        const QRect r = m_tree->visualRect(m_model->indexOf(last->get()));
        const int page = m_tree->viewport()->height();
        // The rectangle is relative to the viewport. With a page of 600 pixels the row may lie
        // from 600 above the top to 600 below the bottom edge. An empty rectangle means that the
        // tree does not show the row.
        if (r.height() > 0 && r.top() < 2 * page && r.bottom() > -page)
            fetchGroupRows(std::min(g->readTo, read + TGridViewModel::kGroupWindowRows));
        return;
    }
}

// Reads up to the given number of rows within one update. During another long read it does nothing
// and answers true, so that onExpanded does not close the group as if the user had stopped it.
bool TGridView::fetchGroupRows(int rows)
{
    if (!m_data.groupsSupplied() || m_longRead) return true;
    m_model->beginUpdate();
    const bool read = readRows(rows);
    m_model->endUpdate();
    return read;
}

// Closing a row releases its detail view, and opening it again makes a new one with a new model
// from the provider. Groups and rows without a detail are ignored.
void TGridView::onCollapsed(const QModelIndex &index)
{
    const TGridNode *n = m_model->node(index);
    if (!n || n->kind != TGridNode::Data || n->children.empty()) return;
    const TGridNode *d = n->children.front().get();
    const auto it = m_details.find(d);
    if (it == m_details.end()) return;
    m_tree->setIndexWidget(m_model->indexOf(d), nullptr);
    // Deleted later and not at once, as this runs inside a signal of the tree. The entry goes now,
    // so that detailView no longer finds the closed view.
    if (it->second) it->second->deleteLater();
    m_details.erase(it);
    Q_EMIT detailCollapsed(n->sourceRow);
}

// Makes the view inside an opened row. The caller has checked that the row has a detail node; a
// view that still exists is kept.
void TGridView::createDetail(const QModelIndex &dataIndex)
{
    const TGridNode *n = m_model->node(dataIndex);
    const TGridNode *d = n->children.front().get();
    if (auto it = m_details.find(d); it != m_details.end() && it->second) return;
    auto *detail = new TGridView;
    detail->setObjectName(objectName() + QStringLiteral("Detail"));
    // The definition and any deeper level come before the model, so that the rows are computed
    // with their columns and detail nodes in place when they arrive.
    detail->setDefinition(m_detail.view);
    if (m_detail.detail) detail->setDetailLevel(*m_detail.detail);
    // The detail view is passed as owner, which lets the provider tie the model it makes to the
    // life of this view.
    detail->setModel(m_detail.provider(TGridRow(&m_data, n->sourceRow), detail));
    // The tree takes ownership of the widget; m_details keeps just a QPointer, which turns null
    // when the tree deletes it.
    m_tree->setIndexWidget(m_model->indexOf(d), detail);
    m_details[d] = detail;
    // The connections below belong to the master view and may outlast the detail, so the lambda
    // checks that it still exists.
    QPointer<TGridView> guard(detail);
    const auto resize = [this, guard] {
        if (guard) updateDetailHeight(guard);
    };
    TGridViewModel *vm = detail->viewModel();
    connect(vm, &QAbstractItemModel::modelReset, this, resize);
    connect(vm, &QAbstractItemModel::rowsInserted, this, resize);
    connect(vm, &QAbstractItemModel::rowsRemoved, this, resize);
    connect(vm, &QAbstractItemModel::layoutChanged, this, resize);
    // Its own details make it taller.
    connect(detail, &TGridView::detailExpanded, this, resize);
    connect(detail, &TGridView::detailCollapsed, this, resize);
    updateDetailHeight(detail);
    Q_EMIT detailExpanded(n->sourceRow, detail);
}

// Works out the height of a detail view from its rows and passes it on to the view and to the
// model of this grid. A view that is not among the details is ignored.
void TGridView::updateDetailHeight(TGridView *detail)
{
    for (const auto &d : m_details) {
        if (d.second != detail) continue;
        const int line = detail->fontMetrics().height() + 6;
        // An empty detail keeps the height of one row. With a font of 14 pixels a line is 20, so
        // five rows take 5 * 20 + 6 = 106 before header and footer are added.
        const int rows = std::max(1, detail->rowCount());
        int h = rows * line + 6;
        if (detail->headerVisible()) h += detail->m_header->sizeHint().height();
        if (detail->options().showFooter) h += detail->m_footer->sizeHint().height();
        // Thirty rows of 20 pixels would take 606 and are cut to 320; the detail then scrolls by
        // itself. The heights of its own open details are added after this limit, so that they are
        // not cut off.
        h = std::clamp(h, 60, 320);
        for (const auto &sub : detail->m_details)
            if (sub.second) h += sub.second->m_preferredHeight;
        detail->m_preferredHeight = h;
        detail->updateGeometry();
        m_model->setDetailHeight(m_model->indexOf(static_cast<const TGridNode *>(d.first)), h);
        // The tree gives a taller row no new widget geometry of itself (a detail of a detail grows).
        QMetaObject::invokeMethod(m_tree, "updateEditorGeometries");
        return;
    }
}

// Also called at moves within a row, so the row is compared with the last one reported. It is
// stored before the signal goes out, so that a listener that moves the focus itself is compared
// with the right row.
void TGridView::onCurrentChanged()
{
    const int r = focusedRow();
    if (r != m_lastFocused) {
        m_lastFocused = r;
        Q_EMIT focusedRowChanged(r);
    }
}

// --- state over model resets

QPersistentModelIndex TGridView::sourceIndex(int row) const
{
    // A persistent index follows its row when the source inserts, removes or moves rows, but turns
    // invalid when the source is reset. The key is stored next to it for that case.
    QAbstractItemModel *s = m_data.source();
    return s ? QPersistentModelIndex(s->index(row, 0)) : QPersistentModelIndex();
}

// Without a key field the answer is an invalid value, which restoreState takes as not to be found.
QVariant TGridView::keyOf(int row) const
{
    const QString &key = m_data.options().keyField;
    return key.isEmpty() ? QVariant() : m_data.fieldValue(row, key);
}

// Goes through the source from the start and gives the first row with the key, or -1 when there is
// no key, no key field or no model.
int TGridView::rowOfKey(const QVariant &key) const
{
    if (!key.isValid() || m_data.options().keyField.isEmpty() || !m_data.source()) return -1;
    const int n = m_data.source()->rowCount();
    for (int r = 0; r < n; ++r)
        if (GridSameValue(m_data.fieldValue(r, m_data.options().keyField), key)) return r;
    return -1;
}

// Looks inside closed groups as well, so that an inner group that was open is open again when the
// user opens the outer one. Groups are remembered by their path, as their nodes do not survive a
// reset.
static void collectExpanded(const QTreeView *tree, const TGridViewModel *model, const TGridNode *node,
                            QStringList &groups, QList<int> &details)
{
    for (const auto &child : node->children) {
        if (child->kind == TGridNode::Group) {
            if (tree->isExpanded(model->indexOf(child.get()))) groups.append(child->groupPath());
            collectExpanded(tree, model, child.get(), groups, details);
        } else if (child->kind == TGridNode::Data && !child->children.empty() &&
                   tree->isExpanded(model->indexOf(child.get()))) {
            details.append(child->sourceRow);
        }
    }
}

// Takes down what the user sees before a reset. It has to run while the old nodes exist, since
// selection, focus and open rows are all read through them.
void TGridView::saveState()
{
    m_saved = SavedState();
    for (int r : selectedRows()) {
        m_saved.selected.append(sourceIndex(r));
        m_saved.selectedKeys.append(keyOf(r));
    }
    const int f = focusedRow();
    if (f >= 0) {
        m_saved.focused = sourceIndex(f);
        m_saved.focusedKey = keyOf(f);
    }
    QList<int> details;
    // Only group rows and rows with a detail expand.
    if (!m_data.groupKeys().isEmpty() || m_data.hasDetail())
        collectExpanded(m_tree, m_model, m_data.root(), m_saved.expandedGroups, details);
    for (int r : details) {
        m_saved.expandedDetails.append(sourceIndex(r));
        m_saved.expandedDetailKeys.append(keyOf(r));
    }
    m_saved.focusedColumn = focusedColumn();
    m_saved.onNewRow = newRowFocused();
    m_saved.scroll = m_tree->verticalScrollBar()->value();
    m_saved.hscroll = m_tree->horizontalScrollBar()->value();
    // The reset releases the detail views; they are made again for the rows that stay expanded.
    m_details.clear();
}

// Puts back what saveState took down. Groups open first, then details, then the selection and the
// focus, because a row must be reachable before it can be focused, and the focus leaves the
// selection as restored.
void TGridView::restoreState()
{
    // While this is set, setFocusedCell does not select the focused row, which would replace the
    // restored selection.
    m_restoring = true;
    QHash<QString, int> keyRows;
    bool keysRead = false;
    // Finds the present row of a remembered one: by its index if that survived, else by its key.
    // The key table is built at the first need and used for all later rows, so a large selection
    // does not go through the source row by row each time.
    const auto rowOf = [&](const QPersistentModelIndex &idx, const QVariant &key) {
        if (idx.isValid()) return idx.row();
        if (!key.isValid() || m_data.options().keyField.isEmpty() || !m_data.source()) return -1;
        if (!keysRead) {
            keysRead = true;
            // From the last row to the first, as a later insert replaces an earlier one. If rows 3
            // and 8 share a key, row 3 remains, the same row that rowOfKey would give.
            for (int r = m_data.source()->rowCount() - 1; r >= 0; --r)
                keyRows.insert(keyText(m_data.fieldValue(r, m_data.options().keyField)), r);
        }
        return keyRows.value(keyText(key), -1);
    };
    if (!m_saved.expandedGroups.isEmpty()) {
        std::function<void(const TGridNode *)> walk = [&](const TGridNode *node) {
            for (const auto &child : node->children)
                if (child->kind == TGridNode::Group) {
                    if (m_saved.expandedGroups.contains(child->groupPath()))
                        m_tree->expand(m_model->indexOf(child.get()));
                    walk(child.get());
                }
        };
        walk(m_data.root());
    }
    for (int i = 0; i < m_saved.expandedDetails.size(); ++i) {
        const int r = rowOf(m_saved.expandedDetails[i], m_saved.expandedDetailKeys[i]);
        if (r >= 0) expandDetail(r);
    }
    for (int i = 0; i < m_saved.selected.size(); ++i) {
        const int r = rowOf(m_saved.selected[i], m_saved.selectedKeys[i]);
        if (r >= 0) selectRow(r, true);
    }
    const int f = rowOf(m_saved.focused, m_saved.focusedKey);
    // The view stays where the user was: the focused cell and both scroll positions.
    m_tree->forceLayout();
    // A scroll bar cuts a value to its range, so the rows have to be laid out first. The sideways
    // position comes before the focus because setFocusedCell may choose a column by what is in
    // sight.
    m_tree->horizontalScrollBar()->setValue(m_saved.hscroll);
    if (f >= 0)
        setFocusedCell(f, m_saved.focusedColumn);
    else if (m_saved.onNewRow)
        focusNewRow();
    // Focusing a cell scrolls to it, so both positions are set once more afterwards.
    m_tree->verticalScrollBar()->setValue(m_saved.scroll);
    m_tree->horizontalScrollBar()->setValue(m_saved.hscroll);
    // Lets go of the persistent indexes, which the source would otherwise have to keep up to date
    // at each change.
    m_saved = SavedState();
    m_restoring = false;
    m_footer->updateGeometry();
    m_footer->update();
    // The focused row may now have another number or be gone, so the change is reported after the
    // view stands complete.
    onCurrentChanged();
}

// --- updates

void TGridView::beginUpdate()
{
    m_model->beginUpdate();
}

void TGridView::endUpdate()
{
    m_model->endUpdate();
}

void TGridView::refresh()
{
    m_model->rebuild();
}

void TGridView::footerSupplierReady()
{
    m_model->footerSupplierReady();
}

// --- layouts

TGridLayout TGridView::currentLayout() const
{
    // Positions are counted without the indicator column. The widths come from m_widths, so that a
    // hidden or grouped column is stored with its real width and not with 0.
    TGridLayout l;
    for (int c = 0; c < m_data.columnCount(); ++c) {
        const TGridColumn &col = m_data.column(c);
        l.columns.append({col.name(), m_header->visualIndex(TGridHeader::sectionOf(c)) - 1,
                          m_widths[static_cast<size_t>(c)], col.visible()});
    }
    for (int b = 0; b < m_data.bandCount(); ++b)
        l.bands.append({b, m_data.band(b).caption, m_data.bandVisible(b)});
    l.sorting = m_data.sortKeys();
    l.grouping = m_data.groupKeys();
    l.findText = m_data.findText();
    // Tells an empty list of summaries, which the user may have chosen, from a layout that says
    // nothing about them and leaves those of the grid alone.
    l.hasSummaries = true;
    l.summaries = m_data.summaries();
    return l;
}

// Builds the layout from the declared values. Its find text stays empty, so going back to the
// standard layout also ends a search.
TGridLayout TGridView::standardLayout() const
{
    TGridLayout l;
    for (int c = 0; c < m_data.columnCount(); ++c) {
        const TGridColumn &col = m_data.column(c);
        l.columns.append({col.name(), c, col.declared().width, col.declared().visible});
    }
    for (int b = 0; b < m_data.bandCount(); ++b)
        l.bands.append({b, m_data.band(b).caption, m_data.band(b).visible});
    l.sorting = m_data.declaredSortKeys();
    l.grouping = m_data.declaredGroupKeys();
    l.hasSummaries = true;
    l.summaries = m_data.declaredSummaries();
    return l;
}

// Applies a stored layout, which may come from a time when the grid had other columns: what is not
// known is skipped, and columns the layout does not name are kept. The data changes go first in
// one update, then the header follows, and signals are sent at the end for what really changed.
void TGridView::applyLayout(const TGridLayout &layout)
{
    const QList<TGridSortKey> oldSort = m_data.sortKeys();
    const QList<TGridSortKey> oldGroup = m_data.groupKeys();
    const QString oldFind = m_data.findText();
    m_model->beginUpdate();
    m_model->reconfigure([&] {
        for (const TGridColumnLayout &cl : layout.columns)
            if (TGridColumn *c = m_data.findColumn(cl.name)) c->setVisible(cl.visible);
        // A band has no name of its own, so both number and caption must agree before a stored
        // state is applied to it.
        for (const TGridBandLayout &bl : layout.bands)
            if (bl.index >= 0 && bl.index < m_data.bandCount() && m_data.band(bl.index).caption == bl.caption)
                m_data.setBandVisible(bl.index, bl.visible);
        m_data.setSortKeys(layout.sorting);
        m_data.setGroupKeys(layout.grouping);
        m_data.setFindText(layout.findText);
        if (layout.hasSummaries) m_data.setSummaries(layout.summaries);
        m_data.orderModel();
    });
    m_model->endUpdate();

    // Widths, then the order: the stored columns by their positions, the others after them.
    std::vector<std::pair<int, int>> placed; // position, grid column
    std::vector<bool> seen(static_cast<size_t>(m_data.columnCount()), false);
    for (const TGridColumnLayout &cl : layout.columns) {
        const int c = m_data.columnIndex(cl.name);
        // A column named twice counts once, with its first entry. This also keeps it from being
        // placed twice in the order below.
        if (c < 0 || seen[static_cast<size_t>(c)]) continue;
        seen[static_cast<size_t>(c)] = true;
        if (cl.width > 0) setColumnWidth(m_data.column(c).name(), cl.width);
        placed.push_back({cl.position, c});
    }
    // Columns with the same stored position stay in the order in which the layout lists them.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<int> order;
    order.reserve(placed.size());
    for (const auto &p : placed)
        order.push_back(p.second);
    std::vector<int> rest;
    for (int c = 0; c < m_data.columnCount(); ++c)
        if (!seen[static_cast<size_t>(c)]) rest.push_back(c);
    // With A, B, C, D on the screen and a layout that puts C at 0 and A at 1, the others follow in
    // their present order: C, A, B, D.
    std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) {
        return m_header->visualIndex(TGridHeader::sectionOf(a)) <
               m_header->visualIndex(TGridHeader::sectionOf(b));
    });
    order.insert(order.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < order.size(); ++i) {
        const int from = m_header->visualIndex(TGridHeader::sectionOf(order[i]));
        if (from != static_cast<int>(i) + 1) m_header->moveSection(from, static_cast<int>(i) + 1);
    }
    // The order within the bands is that of the layout, but the bands themselves keep their rules,
    // even if the layout mixes their columns.
    normalizeBands();
    applyVisibility();
    updateIndicatorColumn();
    fitFooterTexts();
    if (m_findEdit->text() != m_data.findText()) {
        const QSignalBlocker block(m_findEdit);
        m_findEdit->setText(m_data.findText());
    }
    updateParts();
    // Compared with the keys and the find text from before the change, so that listeners do not
    // read again for a layout that changed only widths or visibility.
    if (m_data.sortKeys() != oldSort) emitSortingChanged();
    if (m_data.groupKeys() != oldGroup) Q_EMIT groupingChanged();
    if (m_data.findText() != oldFind) Q_EMIT findTextChanged(m_data.findText());
}

QByteArray TGridView::saveLayout() const
{
    return currentLayout().toIni();
}

// Bytes that cannot be read as a layout give false and leave the grid as it is, since nothing is
// applied until the whole layout has been read.
bool TGridView::restoreLayout(const QByteArray &bytes)
{
    const std::optional<TGridLayout> layout = TGridLayout::fromIni(bytes);
    if (!layout) return false;
    applyLayout(*layout);
    return true;
}

bool TGridView::saveLayoutToFile(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place of the old one at commit. If
    // opening or writing fails, the earlier layout file remains whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = saveLayout();
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

bool TGridView::restoreLayoutFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return restoreLayout(file.readAll());
}

void TGridView::restoreStandardLayout()
{
    applyLayout(standardLayout());
}

// --- header menu

void TGridView::showHeaderMenu(int gridColumn, const QPoint &globalPos)
{
    QMenu menu(this);
    // The items for one column need a valid column; for other places in the header the menu holds
    // the list of columns and the commands for groups.
    if (gridColumn >= 0 && gridColumn < m_data.columnCount()) {
        // The actions keep the column's name and not its number, and the setters they call look
        // the column up again.
        const QString name = m_data.column(gridColumn).name();
        connect(menu.addAction(QStringLiteral("Oplopend sorteren")), &QAction::triggered, this, [this, name] {
            setSortKeys({{name, Qt::AscendingOrder}});
        });
        connect(menu.addAction(QStringLiteral("Aflopend sorteren")), &QAction::triggered, this, [this, name] {
            setSortKeys({{name, Qt::DescendingOrder}});
        });
        connect(menu.addAction(QStringLiteral("Sortering wissen")), &QAction::triggered, this, [this, name] {
            QList<TGridSortKey> keys = m_data.sortKeys();
            keys.removeIf([&](const TGridSortKey &k) { return k.column == name; });
            setSortKeys(keys);
        });
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Groeperen op deze kolom")), &QAction::triggered, this,
                [this, name] { groupByColumn(name); });
        connect(menu.addAction(QStringLiteral("Kolom verbergen")), &QAction::triggered, this,
                [this, name] { setColumnVisible(name, false); });
        menu.addSeparator();
    }
    QMenu *columns = menu.addMenu(QStringLiteral("Kolommen"));
    // Adds a check item for each column of one band. A column whose band number is not in the
    // table goes with those outside the bands, under -1, so that it is still in the menu.
    const auto addColumns = [&](QMenu *to, int band) {
        for (int c = 0; c < m_data.columnCount(); ++c) {
            const TGridColumn &col = m_data.column(c);
            const int b = (col.band() >= 0 && col.band() < m_data.bandCount()) ? col.band() : -1;
            if (b != band) continue;
            QAction *a = to->addAction(col.caption());
            a->setCheckable(true);
            // Checked before the signal is connected, so that filling the menu does not itself
            // show or hide columns.
            a->setChecked(col.visible());
            const QString name = col.name();
            connect(a, &QAction::toggled, this, [this, name](bool on) { setColumnVisible(name, on); });
        }
    };
    for (int b = 0; b < m_data.bandCount(); ++b) {
        QMenu *bandMenu = columns->addMenu(m_data.band(b).caption);
        QAction *shown = bandMenu->addAction(QStringLiteral("Band tonen"));
        shown->setCheckable(true);
        shown->setChecked(m_data.bandVisible(b));
        connect(shown, &QAction::toggled, this, [this, b](bool on) { setBandVisible(b, on); });
        bandMenu->addSeparator();
        addColumns(bandMenu, b);
    }
    addColumns(columns, -1);
    if (!m_data.groupKeys().isEmpty()) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Alle groepen uitklappen")), &QAction::triggered, this,
                &TGridView::expandAllGroups);
        connect(menu.addAction(QStringLiteral("Alle groepen inklappen")), &QAction::triggered, this,
                &TGridView::collapseAllGroups);
    }
    menu.exec(globalPos);
}
