/*
 * Runs a modal dialog over a product-code query that is handed in through DMod and shared by the
 * grid, the navigator and the active filter. The constructor builds the widgets and connects the
 * signals; FormShow then restores the stored checkbox, filters and opens the query and positions
 * it, and done lets the dialog go once FormClose has succeeded. Slots that search, import or
 * change codes run through Guarded. Search takes the names from the grid's rows, leaves the choice
 * of the next hit to TProductCodesSearch and shows the outcome in the look of the search edit.
 */
#include "cultivars/ProductCodesForm.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/CodeListActive.h"
#include "core/QVInstAlg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridIncSearch.h"
#include "platform/grid/GridView.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Settings key for the checkbox: the toggled slot writes it and FormShow reads it, with false as
// the default. A changed key would lose the stored choice.
const QString kSetting = QStringLiteral("ActiveArtikelCodesOnly");

// clang-format off
const TGridColumnDef kColumns[] = {
    {.field = "ACTIVE", .caption = "Actief", .width = 40, .editor = TGridEditor::CheckBox},
    {.field = "PRODUCTCODE", .caption = "Productcode", .width = 80},
    {.field = "DISPLAYNAME", .caption = "Cultivar/naam (std. weergave)", .width = 160, .readOnly = true},
    {.field = "EIGENNAAM", .caption = "Eigen naam", .width = 120},
    {.field = "PRODUCTNAAM", .caption = "Productnaam", .width = 220},
    {.field = "SHORTNAME", .caption = "Korte naam", .width = 100},
    {.field = "GESLACHT", .caption = "Geslacht", .width = 90},
    {.field = "SOORT", .caption = "Soort", .width = 80},
    {.field = "CULTIVAR", .caption = "Cultivar", .width = 120},
    {.field = "Status", .caption = "Status", .width = 60, .visible = false},
    {.field = "REMARKS", .caption = "Opmerkingen", .width = 150},
    {.field = "APPLICATION_ID", .caption = "Application ID", .width = 80},
    {.field = "REGISTRATOR_ID", .caption = "Registrator ID", .width = 80},
    {.field = "PLANT_REG_NUMBER", .caption = "Plant reg. nummer", .width = 90},
    {.field = "COMP_INDICATOR", .caption = "Comp. indicator", .width = 60},
};
// The column here is a field name from kColumns, so a rename there has to be made here too.
const TGridSummaryDef kSummaries[] = {
    {.column = "PRODUCTCODE", .kind = TGridSummaryKind::Count, .format = "Totaal 0 codes"},
};
// clang-format on

QPushButton *button(const QString &text, const char *name, QWidget *parent, const QString &hint = {})
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) b->setToolTip(hint);
    // In a QDialog push buttons are auto-default, so Enter in the search edit would also press one
    // of them. Turning that off leaves Enter to the edit's returnPressed, which starts the search.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// --- the search ----------------------------------------------------------------------

int TProductCodesSearch::Next(const QString &text, const QStringList &names)
{
    // Both sides are put in upper case and compared with contains, so "tul" finds "Rode Tulp".
    const QString wanted = text.trimmed().toUpper();
    if (wanted.isEmpty() || names.isEmpty()) return -1;
    // After the last hit; from the top when there was none or it was the last row.
    const int start = m_lastHit < 0 || m_lastHit >= names.size() - 1 ? 0 : m_lastHit + 1;
    // Walks the whole list once from start, wrapping by the modulo. With 5 names and a last hit at
    // 3, start is 4 and the order is 4, 0, 1, 2, 3: the last hit is tried last, so a single match
    // is found again on each search. If the list has shrunk below the last hit, start is 0.
    for (int i = 0; i < names.size(); ++i) {
        const int at = (start + i) % names.size();
        if (names[at].toUpper().contains(wanted)) {
            m_lastHit = at;
            return at;
        }
    }
    return -1;
}

// --- the window ----------------------------------------------------------------------

void TProductCodesForm::ShowGeneralSettings()
{
    // SettingsBtn is disabled without the dialog, but this method is public and can be called
    // without the button.
    if (QVInstAlgForm) QVInstAlgForm->ShowModalOnPage(QVInstAlgForm->MaintenanceTabSheet);
}

// Without a DMod the data set is value-initialised, so that the query test below also covers this
// case.
TProductCodesForm::TProductCodesForm(QWidget *owner)
    : QDialog(owner), m_data(DMod ? DMod->TradeProductCodes : TTradeProductCodesData{})
{
    // Tested before a widget is made, because the model, the filter and FormShow use the query
    // without a further check.
    if (!m_data.qryProductcodes)
        throw EQuivaneError(QStringLiteral("Error QV 20"),
                            QStringLiteral("De productcodes zijn niet geopend."));
    setObjectName(QStringLiteral("ProductCodesForm"));
    setWindowTitle(QStringLiteral("Productcodes"));
    // Has to happen before the window is shown: in Qt, setWindowFlags hides a visible widget.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(1200, 700);
    auto *root = new QVBoxLayout(this);

    auto *bar = new QHBoxLayout;
    HelpBtn = button(QStringLiteral("Vraag om help"), "HelpBtn", this);
    HelpBtn->setEnabled(false); // there is no help viewer
    bar->addWidget(HelpBtn);
    bar->addWidget(new QLabel(QStringLiteral("Zoek"), this));
    ZoekEdit = new QLineEdit(this);
    ZoekEdit->setObjectName(QStringLiteral("ZoekEdit"));
    ZoekEdit->setMinimumWidth(160);
    const QString hint = QStringLiteral("Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)");
    ZoekEdit->setToolTip(hint);
    bar->addWidget(ZoekEdit);
    ZoekBtn = button(QStringLiteral("Zoek"), "ZoekBtn", this, hint);
    bar->addWidget(ZoekBtn);
    ZoekAction = new QAction(QStringLiteral("Zoek"), this);
    ZoekAction->setObjectName(QStringLiteral("ZoekAction"));
    ZoekAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    ZoekAction->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action that is attached to a widget. Attached to the form with
    // the window context, it fires wherever the focus is in this window.
    addAction(ZoekAction);
    SettingsBtn = button(QStringLiteral("Instellingen"), "SettingsBtn", this,
                         QStringLiteral("Algemene instellingen (onderhoud)"));
    // Decided once, at construction; the button does not follow a dialog that is created later.
    SettingsBtn->setEnabled(QVInstAlgForm != nullptr);
    bar->addWidget(SettingsBtn);
    Navigator = new TDBNavigator(this);
    Navigator->setObjectName(QStringLiteral("ProductCodesNavigator"));
    Navigator->SetDataSource(m_data.dsProductCodes);
    using enum TNavigateBtn;
    Navigator->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel, nbRefresh});
    Navigator->ConfirmDelete = false;
    bar->addWidget(Navigator);
    ImportBtn = button(QStringLiteral("I"), "ImportBtn", this, QStringLiteral("Importeer artikelcodes"));
    bar->addWidget(ImportBtn);
    ActiefCheckBox = new QCheckBox(QStringLiteral("Alleen actieve"), this);
    ActiefCheckBox->setObjectName(QStringLiteral("ActiefCheckBox"));
    bar->addWidget(ActiefCheckBox);
    bar->addStretch(1);
    SluitenBtn = button(QStringLiteral("&Sluiten"), "SluitenBtn", this);
    bar->addWidget(SluitenBtn);
    root->addLayout(bar);

    GroupToolBar = new QToolBar(this);
    GroupToolBar->setObjectName(QStringLiteral("GroupToolBar"));
    // Adds an action to the group toolbar and gives it an object name, by which it can be found
    // among the form's children.
    const auto action = [this](const QString &text, const char *name) {
        QAction *a = GroupToolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    ExpandFocusedAction = action(QStringLiteral("Klap groep uit"), "ExpandFocusedAction");
    ExpandAllAction = action(QStringLiteral("Klap alles uit"), "ExpandAllAction");
    CollapseAllAction = action(QStringLiteral("Klap alles in"), "CollapseAllAction");
    GroupToolBar->addSeparator();
    AllActiveAction = action(QStringLiteral("Alle codes actief"), "AllActiveAction");
    AllInactiveAction = action(QStringLiteral("Alle codes inactief"), "AllInactiveAction");
    root->addWidget(GroupToolBar);

    ProductCodesGrid = new TGridView(this);
    ProductCodesGrid->setObjectName(QStringLiteral("ProductCodesGrid"));
    ProductCodesGrid->setDefinition(
        {.columns = kColumns,
         .summaries = kSummaries,
         .options = {.multiSelect = true, .showFooter = true, .keyField = QStringLiteral("PRODUCTCODE")}});
    ProductCodesModel = new TDataSetModel(m_data.qryProductcodes, this);
    ProductCodesGrid->setModel(ProductCodesModel);
    // Works on PRODUCTNAAM, the same column that Search reads.
    IncSearch = new TGridIncSearch(ProductCodesGrid, QStringLiteral("PRODUCTNAAM"));
    // The model reports its errors by signal, so they do not pass through Guarded and need their
    // own message.
    connect(ProductCodesModel, &TDataSetModel::errorOccurred, this,
            [this](const QString &m) { ShowError(m, this); });
    // FormShow moves the query and then selects the grid's focused row, so it counts on this link
    // to carry the position over.
    LinkGridToDataSet(ProductCodesGrid, ProductCodesModel);
    root->addWidget(ProductCodesGrid, 1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction *copy = PopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    // The action belongs to the grid, so Ctrl+C copies rows while the focus is inside the grid and
    // remains the normal text copy in ZoekEdit.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ProductCodesGrid->addAction(copy);
    ProductCodesGrid->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ProductCodesGrid->treeView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) {
                // For a scroll area Qt gives the position in viewport coordinates, so it is mapped
                // through the viewport and not through the tree view, whose header would shift it.
                PopupMenu->popup(ProductCodesGrid->treeView()->viewport()->mapToGlobal(p));
            });
    connect(copy, &QAction::triggered, this, [this] {
        Guarded([this] { CopyDBGridToClipboard(ProductCodesGrid->treeView(), true, false, 1); }, this);
    });

    const auto search = [this] { Guarded([this] { Search(); }, this); };
    connect(ZoekBtn, &QPushButton::clicked, this, search);
    connect(ZoekAction, &QAction::triggered, this, search);
    connect(ZoekEdit, &QLineEdit::returnPressed, this, search);
    // textEdited reports typing by the user and not setText. Changed text starts again at the
    // first row.
    connect(ZoekEdit, &QLineEdit::textEdited, this, [this] { ResetSearch(); });
    // When the user moves to another row the colour goes, but the last hit stays, so the next
    // search goes on after that hit. The flag keeps the move that Search itself makes from
    // clearing the look.
    connect(ProductCodesGrid, &TGridView::focusedRowChanged, this, [this] {
        if (!m_searching) setSearchLook(-1);
    });
    connect(SettingsBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ShowGeneralSettings(); }, this); });
    connect(ImportBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ImportProductCodes(); }, this); });
    // toggled also fires on setChecked, so SetAllActive(false) and the import store false as well
    // when they clear the box. The filter hangs on clicked instead, which fires for the user alone
    // and after toggled.
    connect(ActiefCheckBox, &QCheckBox::toggled, this, [](bool on) {
        TSettingsUpdate update;
        AppSettings().WriteBool(kSetting, on);
        update.commit();
    });
    connect(ActiefCheckBox, &QCheckBox::clicked, this,
            [this] { Guarded([this] { ActiveOnlyClicked(); }, this); });
    // The last hit is an index into the rows as they were listed at that time, so the search
    // starts over when groups are folded or unfolded.
    connect(ExpandFocusedAction, &QAction::triggered, this, [this] {
        ProductCodesGrid->toggleFocusedGroup();
        ResetSearch();
    });
    connect(ExpandAllAction, &QAction::triggered, this, [this] {
        ProductCodesGrid->expandAllGroups();
        ResetSearch();
    });
    connect(CollapseAllAction, &QAction::triggered, this, [this] {
        ProductCodesGrid->collapseAllGroups();
        ResetSearch();
    });
    connect(AllActiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllActive(true); }, this); });
    connect(AllInactiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllActive(false); }, this); });
    connect(SluitenBtn, &QPushButton::clicked, this, &QDialog::close);
}

TProductCodesForm::~TProductCodesForm() = default;

// Installs the predicate also when the filter goes off, so the query holds the right one whenever
// filtering is switched on.
void TProductCodesForm::setActiveFilter(bool on)
{
    TQuery *q = m_data.qryProductcodes;
    q->SetFilter([](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsBoolean(); });
    q->SetFiltered(on);
}

void TProductCodesForm::FormShow()
{
    // The box as stored, the query open on its first code or the one asked for.
    {
        // Without the blocker, loading the stored value would fire toggled and write it straight
        // back.
        const QSignalBlocker block(ActiefCheckBox);
        ActiefCheckBox->setChecked(AppSettings().ReadBool(kSetting, false));
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Opening the query can throw; the guard restores the cursor on that path too.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TQuery *q = m_data.qryProductcodes;
    // Set before Open and First, so the first position is already one within the filter.
    setActiveFilter(ActiefCheckBox->isChecked());
    if (!q->Active()) q->Open();
    q->First();
    // Code 0 counts as a request and -1 means none. The result of Locate is not tested, so a code
    // that is not found gives no message here.
    if (GotoPRODUCTCODE >= 0)
        q->Locate(QStringLiteral("PRODUCTCODE"), QVariant::fromValue<qlonglong>(GotoPRODUCTCODE));
    ProductCodesGrid->selectFocusedRow();
    ProductCodesGrid->treeView()->setFocus();
    ResetSearch();
}

void TProductCodesForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt also sends show events when a minimised window is restored. The flag keeps those from
    // reloading the filter and moving the position; done clears it, so a new showing starts
    // afresh.
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); }, this);
    }
}

void TProductCodesForm::FormClose()
{
    TQuery *q = m_data.qryProductcodes;
    if (!q->Active()) return;
    // Settles an open edit before Refresh reads the rows again. If the post is refused the
    // exception skips the refresh and reaches the Guarded call in done.
    q->CheckBrowseMode();
    q->Refresh();
}

// The close button, Escape and the window's own close box all end here, because QDialog turns a
// close into reject and that calls done. Returning early therefore holds the window open in each
// case.
void TProductCodesForm::done(int result)
{
    // A refused post keeps the window open with the code in edit.
    if (!Guarded([this] { FormClose(); }, this)) return;
    m_shown = false;
    QDialog::done(result);
}

void TProductCodesForm::setSearchLook(int hit)
{
    QPalette p = ZoekEdit->palette();
    // Negative gives the dialog's normal text colour, 0 red and another value dark green. Both
    // outcomes are bold, so the result does not rest on colour alone.
    p.setColor(QPalette::Text, hit < 0 ? palette().color(QPalette::Text) : hit ? Qt::darkGreen : Qt::red);
    ZoekEdit->setPalette(p);
    QFont f = ZoekEdit->font();
    f.setBold(hit >= 0);
    ZoekEdit->setFont(f);
}

void TProductCodesForm::ResetSearch()
{
    m_search.Reset();
    setSearchLook(-1);
}

bool TProductCodesForm::Search()
{
    // Blank text leaves the look and the last hit as they were.
    if (ZoekEdit->text().trimmed().isEmpty()) return false;
    // rows and names run in parallel, so the index from Next serves both: with rows 4, 7 and 9 a
    // hit at index 1 focuses row 7.
    const QList<int> rows = ProductCodesGrid->rows();
    QStringList names;
    names.reserve(rows.size());
    for (int r : rows)
        names << ProductCodesGrid->cellText(r, QStringLiteral("PRODUCTNAAM"));
    const int at = m_search.Next(ZoekEdit->text(), names);
    if (at >= 0) {
        m_searching = true;
        // Clears the flag even if moving the focus throws; left set, it would stop later row
        // changes from clearing the look.
        auto done = qScopeGuard([this] { m_searching = false; });
        ProductCodesGrid->setFocusedRow(rows[at]);
        ProductCodesGrid->selectFocusedRow();
    }
    setSearchLook(at >= 0 ? 1 : 0);
    return at >= 0;
}

void TProductCodesForm::ActiveOnlyClicked()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    ProductCodesGrid->beginUpdate();
    // Guards run in reverse order, so the grid is updated again before the wait cursor goes.
    auto end = qScopeGuard([this] { ProductCodesGrid->endUpdate(); });
    setActiveFilter(ActiefCheckBox->isChecked());
}

void TProductCodesForm::SetAllActive(bool active)
{
    TQuery *q = m_data.qryProductcodes;
    // Switching codes on hides none of them, so the active-only filter may stay as it is.
    if (active) {
        SetAllCodesActive(*q, QStringLiteral("PRODUCTCODES"), 1, QStringLiteral("Productcodes"));
        ResetSearch();
        return;
    }
    // Inactive codes stay listed: the active-only filter goes off first.
    ResetSearch();
    // setChecked stores the new setting through toggled but does not fire clicked, so the filter
    // has to be switched off by hand.
    ActiefCheckBox->setChecked(false);
    setActiveFilter(false);
    SetAllCodesActive(*q, QStringLiteral("PRODUCTCODES"), 0, QStringLiteral("Productcodes"));
}

void TProductCodesForm::ImportProductCodes()
{
    if (!m_data.Trade) {
        ShowError(QStringLiteral("Error CODELIST 1\r\nDe import van codelijsten is niet beschikbaar."), this);
        return;
    }
    const QString file =
        OpenFileChooser()(this, QStringLiteral("Importeer/update productcodes uit codelijst"), CodelistFolder,
                          QStringLiteral("EDIbulb product codelijst (C201*.txt);;"
                                         "EDIbulb codelijst+vervallen (F201*.txt);;"
                                         "Alle bestanden (*)"));
    // An empty name means that the user cancelled; nothing has been changed yet.
    if (file.isEmpty()) return;
    // The window takes no input while the import runs. The guard enables it again on every way
    // out, also when the import throws.
    setEnabled(false);
    auto enable = qScopeGuard([this] {
        setEnabled(true);
        // Every code shows after an import, active or not.
        m_data.qryProductcodes->SetFiltered(false);
    });
    ActiefCheckBox->setChecked(false);
    QString info;
    // The date passed on is that of the file's last change, not the moment of import.
    m_data.Trade->ImportQuivaneProductcodelist(file, QStringLiteral("LASTUPDATE_PRODUCTCODES"), info, true,
                                               true,
                                               TDateTime::fromQDateTime(QFileInfo(file).lastModified()));
}

void ShowProductCodesForm(const QVariant &productCode)
{
    ShowFormModal([&productCode](QWidget *owner) -> QDialog * {
        auto *form = new TProductCodesForm(owner);
        bool ok = false;
        const qint64 code = productCode.toLongLong(&ok);
        // A typed null can convert to 0 with ok set, hence the separate isNull test. So "1234"
        // gives 1234, while "abc" and null give -1.
        form->GotoPRODUCTCODE = ok && !productCode.isNull() ? code : -1;
        return form;
    });
}
