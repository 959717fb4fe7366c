/*
 * Shows the settings dialog for cultivar data and installs the routes that open it. Its tabs mix
 * two kinds of state: options that travel from the settings hive into a TBroeiDataOptions, into
 * the controls and back on OK, and code tables of the shared TDMod that the grids edit directly.
 * Because of the latter, Annuleer drops the option changes but does not take back rows already
 * posted. OK runs in a fixed order: confirm, post the open table records, write the options, hand
 * the period units to the module and reopen its tables. The import buttons only prepare a request,
 * which an installed hook carries out.
 */
#include "cultivars/BroeiDataOptDlg.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/CodeListActive.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/CdataForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/grid/GridView.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// True only for an open dataset in edit or insert state; a null or closed one gives false.
// PostCodeTables asks this first, so that Post is called only where a record is really pending.
bool editing(const TDataSet *ds)
{
    return ds && ds->Active() &&
           (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// Sets the object name and hands back the same pointer with its own type, so that a widget can be
// created, named and assigned in one expression. The name is read as Latin-1.
template <class T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A push button that gives up auto-default. In a QDialog an auto-default button takes over the
// Enter key while it has the focus; without that, Enter stays with the one button set as default,
// OKBtn.
QPushButton *button(const QString &text, const char *name, QWidget *parent, const QString &hint = {})
{
    auto *b = named(new QPushButton(text, parent), name);
    if (!hint.isEmpty()) b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

// clang-format off
const TGridColumnDef kSizeColumns[] = {
    {.field = "SIZECODE", .caption = "Code", .width = 60},
    {.field = "SIZENAME", .caption = "Maat/zift", .width = 120},
    {.field = "QtyUnit", .caption = "Std.Eenheid", .width = 70, .editor = TGridEditor::ImageCombo,
     .items = {{0, "Kg"}, {1, "Stuks"}}},
    {.field = "GEBRUIKSTYPE", .caption = "Gebruikstype", .width = 90, .editor = TGridEditor::ImageCombo,
     .items = {{0, "Leverbaar"}, {1, "Plantgoed"}, {2, "Ongeraapt"}, {3, "Overig"}}},
    {.field = "StdBroeiKprijs", .caption = "Std.Broei-kostprijs", .width = 100, .editor = TGridEditor::Number},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
// ID is read-only because the number is not the user's to choose, which the label above this grid
// also says. Only the description can be typed, and PostCodeTables drops a pending record whose
// description is blank.
const TGridColumnDef kSelectColumns[] = {
    {.field = "Description", .caption = "Selectiecode", .width = 160},
    {.field = "ID", .caption = "No", .width = 50, .readOnly = true},
};
const TGridColumnDef kGeslachtColumns[] = {
    {.field = "ID", .caption = "Code", .width = 60},
    {.field = "GESLACHTNAAM", .caption = "Geslacht", .width = 200},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
// The footer count hangs on the ID column; it needs showFooter in the grid options, which
// buildGeslachten sets.
const TGridSummaryDef kGeslachtSummaries[] = {
    {.column = "ID", .kind = TGridSummaryKind::Count, .format = "0 codes"},
};
// No column here has an active flag, so the Teeltwijzen grid gets neither the filter box nor the
// bulk actions that sizes and genera have.
const TGridColumnDef kTeeltColumns[] = {
    {.field = "ID", .caption = "Nr", .width = 50},
    {.field = "TEELTWIJZE", .caption = "Teeltwijze", .width = 200},
};
// clang-format on

const QString kStdRecordQuestion = QStringLiteral(
    "Warning QV 2\r\nU heeft het verwijderen/aanpassen van standaard\r\nDLV/LBO Cultivar gegevens in het "
    "Cultivar gegevens Window toegestaan.\r\nNa verandering kunt u de gegevens wel, maar de Status niet meer "
    "terugzetten op standaard DLV/LBO!\r\nKlik \"Cancel/Annuleer\" om terug te gaan naar Instellingen indien "
    "u deze optie\r\nweer wilt uitzetten.\r\nKlik \"Ok\" om deze optie-instelling te bevestigen");

// A grid over a code table of the module, its focus following the table.
TGridView *codeGrid(QWidget *parent, const char *name, const TGridViewDef &def, TDataSet *ds, QWidget *window)
{
    auto *g = named(new TGridView(parent), name);
    g->setDefinition(def);
    // The model belongs to the dialog, not to the grid, and the dialog is also the receiver of its
    // error signal. Errors raised while a cell is edited therefore appear as a message over the
    // dialog.
    auto *model = new TDataSetModel(ds, window);
    g->setModel(model);
    QObject::connect(model, &TDataSetModel::errorOccurred, window,
                     [window](const QString &m) { ShowError(m, window); });
    LinkGridToDataSet(g, model);
    return g;
}

// A navigator limited to the given buttons. It is bound to the same data source that belongs to
// the grid's table, so both work on one current record.
TDBNavigator *navigator(QWidget *parent, const char *name, TDataSource *ds,
                        std::initializer_list<TNavigateBtn> buttons)
{
    auto *n = named(new TDBNavigator(parent), name);
    n->SetDataSource(ds);
    n->SetVisibleButtons(buttons);
    // The navigator itself puts no question before a delete; this holds for every navigator of the
    // dialog.
    n->ConfirmDelete = false;
    return n;
}

} // namespace

// --- settings -------------------------------------------------------------------------

TBroeiDataOptions TBroeiDataOptions::Read(TPXRegistry &r)
{
    // A fresh object carries the defaults of its fields, and most reads pass the field's own value
    // as the fallback. A default is thus changed in the struct, not here; the exceptions are the
    // reads that pass 0 or an empty string.
    TBroeiDataOptions o;
    o.ShowWeeknrs = r.ReadBool(QStringLiteral("ShowWeeknrs"), o.ShowWeeknrs);
    o.CanDelEditStdRecs = r.ReadBool(QStringLiteral("CanDelEditStdRecs"), o.CanDelEditStdRecs);
    // A period unit is 1 (days) or 7 (weeks) and nothing else. Anything stored other than 1
    // becomes 7, so a stored 3 is read as weeks. FillControls and ControlOptions apply the same
    // rule.
    o.TussenTunit = r.ReadInteger(QStringLiteral("TussenTunit"), o.TussenTunit) == 1 ? 1 : 7;
    o.Kperiodunit = r.ReadInteger(QStringLiteral("Kperiodunit"), o.Kperiodunit) == 1 ? 1 : 7;
    o.ShowBroeiData = r.ReadBool(QStringLiteral("ShowBroeiData"), o.ShowBroeiData);
    o.UseTormelindCdata = r.ReadBool(QStringLiteral("UseTormelindCdata"), o.UseTormelindCdata);
    // Held within 0 to 2 because FillControls uses the value as a button id and dereferences the
    // result: a stored 5 becomes 2, a stored -1 becomes 0. Adding a fourth choice means raising
    // this limit together with the loop in buildTormelind.
    o.TormelindTypeCdata = std::clamp(r.ReadInteger(QStringLiteral("TormelindTypeCdata"), 0), 0, 2);
    o.TormelindDBasePath = r.ReadString(QStringLiteral("TormelindDBasePath"), QString());
    o.SizesFiltered = r.ReadBool(QStringLiteral("SizesFiltered"), o.SizesFiltered);
    o.GeslachtCodesFiltered = r.ReadBool(QStringLiteral("GeslachtCodesFiltered"), o.GeslachtCodesFiltered);
    o.OnlySnijBloemenImport = r.ReadBool(QStringLiteral("OnlySnijBloemenImport"), o.OnlySnijBloemenImport);
    o.ResetGHstartAfterQVstd = r.ReadBool(QStringLiteral("ResetGHstartAfterQVstd"), o.ResetGHstartAfterQVstd);
    o.MaxInzetNameLength = r.ReadInteger(QStringLiteral("MaxInzetNameLength"), o.MaxInzetNameLength);
    o.StdLandVanHerkomst = r.ReadString(QStringLiteral("StdLandVanHerkomst"), QString());
    o.StdAMstatus = r.ReadInteger(QStringLiteral("StdAMstatus"), 0);
    o.StdBewaarTemp = r.ReadFloat(QStringLiteral("StdBewaarTemp"), 0);
    return o;
}

// Stores every option under the same name that Read uses; a new option needs a line in both, plus
// one in FillControls and one in ControlOptions. Values go out as they stand, without the range
// rules of Read.
void TBroeiDataOptions::Write(TPXRegistry &r) const
{
    // Opened before the first write and committed after the last. If a write throws, commit() is
    // not reached.
    TSettingsUpdate update;
    r.WriteBool(QStringLiteral("ShowWeeknrs"), ShowWeeknrs);
    r.WriteBool(QStringLiteral("CanDelEditStdRecs"), CanDelEditStdRecs);
    r.WriteInteger(QStringLiteral("TussenTunit"), TussenTunit);
    r.WriteInteger(QStringLiteral("Kperiodunit"), Kperiodunit);
    r.WriteBool(QStringLiteral("ShowBroeiData"), ShowBroeiData);
    r.WriteBool(QStringLiteral("UseTormelindCdata"), UseTormelindCdata);
    r.WriteInteger(QStringLiteral("TormelindTypeCdata"), TormelindTypeCdata);
    r.WriteString(QStringLiteral("TormelindDBasePath"), TormelindDBasePath);
    r.WriteBool(QStringLiteral("SizesFiltered"), SizesFiltered);
    r.WriteBool(QStringLiteral("GeslachtCodesFiltered"), GeslachtCodesFiltered);
    r.WriteBool(QStringLiteral("OnlySnijBloemenImport"), OnlySnijBloemenImport);
    r.WriteBool(QStringLiteral("ResetGHstartAfterQVstd"), ResetGHstartAfterQVstd);
    r.WriteInteger(QStringLiteral("MaxInzetNameLength"), MaxInzetNameLength);
    r.WriteString(QStringLiteral("StdLandVanHerkomst"), StdLandVanHerkomst);
    r.WriteInteger(QStringLiteral("StdAMstatus"), StdAMstatus);
    r.WriteFloat(QStringLiteral("StdBewaarTemp"), StdBewaarTemp);
    update.commit();
}

// --- rules ----------------------------------------------------------------------------

void TBroeiDataOptRules::PostCodeTables(TDMod &mod)
{
    // Posts whatever the grids left pending, one table after the other. A Post that throws ends
    // the routine: tables before it are already stored, those after it stay in edit state.
    if (editing(mod.tbSizes)) mod.tbSizes->Post();
    TTable *codes = mod.tbSelectCodes;
    // A new selection code without a description, or with blanks only, is cancelled instead of
    // posted. An empty row left behind by the insert button therefore does not hold up OK.
    if (editing(codes)) {
        if (codes->FieldByName(QStringLiteral("Description"))->AsString().trimmed().isEmpty())
            codes->Cancel();
        else
            codes->Post();
    }
    if (editing(mod.tbGeslachtcodes)) mod.tbGeslachtcodes->Post();
    if (editing(mod.tbTeeltwijzen)) mod.tbTeeltwijzen->Post();
}

// Describes the size-code import without running it. The target dataset is added by ImportSizes,
// the file name and list date by runImport; until then the request is incomplete.
TCodeListImportRequest TBroeiDataOptRules::SizeImportRequest()
{
    TCodeListImportRequest r;
    r.CodeListName = QStringLiteral("Maatcodes bollen");
    r.KeyFieldName = QStringLiteral("SIZECODE");
    r.TableName = QStringLiteral("SIZES");
    r.CodeListID = 209;
    r.SubList = QStringLiteral("E02");
    r.ImportColumns = {QStringLiteral("SIZECODE"), QStringLiteral("SIZENAME")};
    // One entry more than ImportColumns, with 0 in front; the genus request has the same shape.
    // Keep both lists in step when a column is added.
    r.FileColumns = {0, 2, 3};
    r.FilterColumns = {-1};
    // Taken from SubList, so that the filter value and the sublist cannot drift apart. The
    // assignment must stay below the one that sets SubList, or the filter would hold an empty
    // text.
    r.FilterValues = {r.SubList};
    r.LastUpdateDateField = QStringLiteral("LASTUPDATE_SIZES");
    r.QuoteFieldNames = true;
    r.AlwaysUpdate = true;
    return r;
}

// The genus counterpart of SizeImportRequest. It sets no sublist and no row filter, and it asks
// for unquoted field names where the size request asks for quoted ones.
TCodeListImportRequest TBroeiDataOptRules::GenusImportRequest()
{
    TCodeListImportRequest r;
    r.CodeListName = QStringLiteral("Geslachtcodes bollen");
    r.KeyFieldName = QStringLiteral("ID");
    r.TableName = QStringLiteral("GESLACHTEN");
    r.CodeListID = 204;
    r.ImportColumns = {QStringLiteral("ID"), QStringLiteral("GESLACHTNAAM")};
    r.FileColumns = {0, 1, 2};
    r.LastUpdateDateField = QStringLiteral("LASTUPDATE_GESLACHTEN");
    r.QuoteFieldNames = false;
    r.AlwaysUpdate = true;
    return r;
}

// --- the dialog -----------------------------------------------------------------------

TBroeiDataOptDlg::TBroeiDataOptDlg(QWidget *owner) : QDialog(owner), m_mod(DMod)
{
    // Checked before the first widget is built: every tab binds to datasets of the module through
    // m_mod, which is not tested again later. Callers have to expect this exception when DMod is
    // not set.
    if (!m_mod)
        throw EQuivaneError(QStringLiteral("Error QV 20"),
                            QStringLiteral("De cultivargegevens zijn niet geopend."));
    setObjectName(QStringLiteral("BroeiDataOptDlg"));
    setWindowTitle(QStringLiteral("Instellingen Cultivargegevens"));
    resize(1000, 620);
    auto *root = new QVBoxLayout(this);
    // All tabs are built here, also those the user may not visit, because FillControls and
    // ControlOptions touch the controls of several tabs at once. The order of these calls is also
    // the page index that ShowPage takes, from 0 for the sizes to 5 for the genera.
    PageControl = named(new QTabWidget(this), "PageControl");
    PageControl->addTab(buildSizes(), QStringLiteral("Maat aanduidingen"));
    PageControl->addTab(buildTormelind(), QStringLiteral("Koppeling Tormelind"));
    PageControl->addTab(buildBroei(), QStringLiteral("Broeigegevens"));
    PageControl->addTab(buildBollenteelt(), QStringLiteral("Bollenteelt"));
    PageControl->addTab(buildSelectie(), QStringLiteral("Selectiecodes"));
    PageControl->addTab(buildGeslachten(), QStringLiteral("Geslachten"));
    PageControl->setTabVisible(PageControl->indexOf(BollenteeltTabSheet), true);
    root->addWidget(PageControl, 1);

    auto *buttons = new QHBoxLayout;
    HelpBtn = button(QStringLiteral("Help"), "HelpBtn", this);
    HelpBtn->setEnabled(false); // there is no help viewer
    OKBtn = button(QStringLiteral("OK"), "OKBtn", this);
    OKBtn->setDefault(true);
    CancelBtn = button(QStringLiteral("Annuleer"), "CancelBtn", this);
    buttons->addWidget(HelpBtn);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    root->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Stays false when OKClick throws inside Guarded as well as when it returns false. In both
        // cases accept() is skipped and the dialog remains open with the user's input.
        bool ok = false;
        Guarded([this, &ok] { ok = OKClick(); }, this);
        if (ok) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Hidden, yet still filled and read back like the others, so pressing OK writes the stored
    // value back unchanged.
    ShowWeeknrsCheckBox->setVisible(false);
    // Runs after all tabs exist, since it dereferences their controls. Setting the check boxes
    // also fires their toggled signals, so the filters of the shared tables may already change
    // here.
    FillControls(TBroeiDataOptions::Read(AppSettings()));
}

TBroeiDataOptDlg::~TBroeiDataOptDlg() = default;

// The size tab: navigator, import, filter and bulk actions in one row above the grid. Everything
// works on tbSizes of the module, so other windows using that table share its filter and current
// record.
QWidget *TBroeiDataOptDlg::buildSizes()
{
    MaatTabSheet = named(new QWidget(this), "MaatTabSheet");
    auto *l = new QVBoxLayout(MaatTabSheet);
    auto *bar = new QHBoxLayout;
    using enum TNavigateBtn;
    SizesNavigator = navigator(MaatTabSheet, "SizesNavigator", m_mod->dsSizes,
                               {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});
    ImportSizesBtn = button(QStringLiteral("&Import maat-codes"), "ImportSizesBtn", MaatTabSheet,
                            QStringLiteral("Uitbreiden zift-lijst met EDIbulb standaard maten en codes"));
    RecordCountLabel = named(new QLabel(MaatTabSheet), "RecordCountLabel");
    SizesActiefCheckBox =
        named(new QCheckBox(QStringLiteral("Alleen actieve"), MaatTabSheet), "SizesActiefCheckBox");
    auto *tools = named(new QToolBar(MaatTabSheet), "SizesToolBar");
    // The two actions are made once and used twice: as tool bar buttons and, further down, as the
    // grid's context menu. One connection serves both places.
    AllSizesActiveAction = tools->addAction(QStringLiteral("Maak alle maten actief"));
    AllSizesInactiveAction = tools->addAction(QStringLiteral("Maak alle maten inactief"));
    tools->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    for (QWidget *w : std::initializer_list<QWidget *>{SizesNavigator, ImportSizesBtn, RecordCountLabel,
                                                       SizesActiefCheckBox, tools})
        bar->addWidget(w);
    bar->addStretch(1);
    l->addLayout(bar);
    SizesGrid = codeGrid(MaatTabSheet, "SizesGrid",
                         {.columns = kSizeColumns, .options = {.multiSelect = true, .keyField = "SIZECODE"}},
                         m_mod->tbSizes, this);
    // With this policy Qt builds the context menu from the actions added to the widget, so the two
    // addAction calls below are what fills it.
    SizesGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    SizesGrid->addAction(AllSizesActiveAction);
    SizesGrid->addAction(AllSizesInactiveAction);
    l->addWidget(SizesGrid, 1);

    connect(ImportSizesBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ImportSizes(); }, this); });
    // Filters the table at once, without waiting for OK; the box state itself is stored only on
    // OK. Changes made by code pass here too: FillControls applies the stored filter and
    // ImportSizes lifts it. setChecked with an unchanged state emits nothing, which is why
    // FormShow sets the filter itself as well.
    connect(SizesActiefCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([this, on] { m_mod->tbSizes->SetFiltered(on); }, this); });
    connect(AllSizesActiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllSizesActive(true); }, this); });
    connect(AllSizesInactiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllSizesActive(false); }, this); });
    for (TDataSource *ds : {m_mod->dsSizes, m_mod->dsGeslachtcodes})
        connect(ds, &TDataSource::dataChange, this, [this] { UpdateRecordCount(); });
    return MaatTabSheet;
}

// Only controls for the options of the Tormelind link; no table is involved. The edition choice
// and the folder row are greyed according to the check box and the chosen edition by
// UpdateSiblingControls.
QWidget *TBroeiDataOptDlg::buildTormelind()
{
    TormelindTabSheet = named(new QWidget(this), "TormelindTabSheet");
    auto *l = new QVBoxLayout(TormelindTabSheet);
    UseTormelindCheckBox =
        named(new QCheckBox(QStringLiteral("Gebruik Tormelind Cultivar gegevens"), TormelindTabSheet),
              "UseTormelindCheckBox");
    l->addWidget(UseTormelindCheckBox);
    TormelindTypeGroup =
        named(new QGroupBox(QStringLiteral("Tormelind versie"), TormelindTabSheet), "TormelindTypeGroup");
    auto *g = new QVBoxLayout(TormelindTypeGroup);
    TormelindTypeButtons = new QButtonGroup(this);
    const QString items[] = {SiblingProduct + QStringLiteral(" Std."),
                             SiblingProduct + QStringLiteral(" Pro"),
                             QStringLiteral("Zoek zelf locatie (op andere PC) :")};
    // The button id equals the stored TormelindTypeCdata, so the order of the texts is part of the
    // settings format: moving an item would give existing settings another meaning. Id 2 is the
    // choice to point to a folder oneself.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(items[i], TormelindTypeGroup);
        b->setObjectName(QStringLiteral("TormelindType%1").arg(i));
        TormelindTypeButtons->addButton(b, i);
        g->addWidget(b);
    }
    auto *pathRow = new QHBoxLayout;
    TormelindPathEdit = named(new QLineEdit(TormelindTypeGroup), "TormelindPathEdit");
    SelecteerBtn = button(QStringLiteral("&Selecteer..."), "SelecteerBtn", TormelindTypeGroup);
    pathRow->addWidget(TormelindPathEdit, 1);
    pathRow->addWidget(SelecteerBtn);
    g->addLayout(pathRow);
    l->addWidget(TormelindTypeGroup);
    l->addStretch(1);
    connect(UseTormelindCheckBox, &QCheckBox::toggled, this, [this] { UpdateSiblingControls(); });
    // Switching from one radio button to another emits this twice, once for the button going off
    // and once for the one going on. That does no harm, as the handler only derives enabled states
    // from the current controls.
    connect(TormelindTypeButtons, &QButtonGroup::idToggled, this, [this] { UpdateSiblingControls(); });
    connect(SelecteerBtn, &QPushButton::clicked, this, [this] { Guarded([this] { SelectFolder(); }, this); });
    return TormelindTabSheet;
}

// Check boxes, two unit groups and the name length, all of them plain options. Nothing here acts
// on a click; the values are picked up by ControlOptions when OK is pressed.
QWidget *TBroeiDataOptDlg::buildBroei()
{
    BroeiTabSheet = named(new QWidget(this), "BroeiTabSheet");
    auto *l = new QVBoxLayout(BroeiTabSheet);
    const auto check = [this](const QString &text, const char *name) {
        auto *c = named(new QCheckBox(text, BroeiTabSheet), name);
        return c;
    };
    ShowWeeknrsCheckBox = check(QStringLiteral("Weergeven weeknummers"), "ShowWeeknrsCheckBox");
    CanDelEditStdRecsCheckBox =
        check(QStringLiteral("Sta verwijderen/aanpassen standaard (DLV/LBO) cultivars toe"),
              "CanDelEditStdRecsCheckBox");
    ShowBroeiDataCheckBox =
        check(QStringLiteral("Toon Broeigegevens in Cultivar-window"), "ShowBroeiDataCheckBox");
    OnlySnijBloemenCheckBox =
        check(QStringLiteral("Alleen snijbloemen cultivars/productcodes uit Florecom codelijst importeren"),
              "OnlySnijBloemenCheckBox");
    ResetGHstartCheckBox =
        check(QStringLiteral("Reset inhaaldatum na toevoegen of bewerken inzet met Tormelind Std."),
              "ResetGHstartCheckBox");
    // Builds one Dagen/Weken choice. The group comes in as a reference to a member pointer, so the
    // call itself fills TussenTunitButtons or KperiodunitButtons.
    const auto units = [this](const QString &caption, const char *name, QButtonGroup *&group) {
        auto *box = named(new QGroupBox(caption, BroeiTabSheet), name);
        auto *h = new QHBoxLayout(box);
        group = new QButtonGroup(this);
        // The ids are the unit values themselves, 1 and 7, so checkedId() can be stored without a
        // translation table.
        for (const auto &[text, id] :
             {std::pair{QStringLiteral("Dagen"), 1}, std::pair{QStringLiteral("Weken"), 7}}) {
            auto *b = new QRadioButton(text, box);
            b->setObjectName(QLatin1String(name) + text);
            group->addButton(b, id);
            h->addWidget(b);
        }
        return box;
    };
    QGroupBox *tussen =
        units(QStringLiteral("Tussentemp. periode in:"), "TussenTunitGroup", TussenTunitButtons);
    QGroupBox *koel = units(QStringLiteral("Koelperiode in:"), "KperiodunitGroup", KperiodunitButtons);
    auto *lengthRow = new QHBoxLayout;
    MaxInzetNameLengthNumFld = named(new TNumFld(BroeiTabSheet), "MaxInzetNameLengthNumFld");
    MaxInzetNameLengthNumFld->SetDataType(dtInteger);
    // The maximum first: a minimum above the maximum would be lowered to it.
    MaxInzetNameLengthNumFld->SetMax(50);
    // Together with the maximum of 50 this bounds what can be entered. Read does not limit the
    // stored length, so this field is the only place here that states the range.
    MaxInzetNameLengthNumFld->SetMin(1);
    MaxInzetNameLengthNumFld->SetValidate(true);
    MaxInzetNameLengthNumFld->EditLabel()->SetCaption(
        QStringLiteral("Maximale lengte inzetnaam (incl. volgnr.)"));
    MaxInzetNameLengthNumFld->SetCustomUnitStr(QString());
    MaxInzetNameLengthNumFld->setMaximumWidth(90);
    lengthRow->addWidget(MaxInzetNameLengthNumFld->EditLabel());
    lengthRow->addWidget(MaxInzetNameLengthNumFld);
    lengthRow->addWidget(MaxInzetNameLengthNumFld->EditUnitLabel());
    lengthRow->addStretch(1);
    for (QWidget *w : std::initializer_list<QWidget *>{ShowWeeknrsCheckBox, CanDelEditStdRecsCheckBox, tussen,
                                                       koel, ShowBroeiDataCheckBox, OnlySnijBloemenCheckBox,
                                                       ResetGHstartCheckBox})
        l->addWidget(w);
    l->addLayout(lengthRow);
    l->addStretch(1);
    return BroeiTabSheet;
}

// Joins two unrelated things: the Teeltwijzen code table, edited live, and the defaults for new
// stock items, which are options stored on OK.
QWidget *TBroeiDataOptDlg::buildBollenteelt()
{
    BollenteeltTabSheet = named(new QWidget(this), "BollenteeltTabSheet");
    auto *l = new QVBoxLayout(BollenteeltTabSheet);
    auto *teelt =
        named(new QGroupBox(QStringLiteral("Teeltwijzen"), BollenteeltTabSheet), "TeeltwijzenGroup");
    auto *tl = new QVBoxLayout(teelt);
    using enum TNavigateBtn;
    TeeltwijzenNavigator =
        navigator(teelt, "TeeltwijzenNavigator", m_mod->dsTeeltwijzen, {nbInsert, nbDelete, nbEdit});
    tl->addWidget(TeeltwijzenNavigator);
    TeeltwijzenGrid =
        codeGrid(teelt, "TeeltwijzenGrid", {.columns = kTeeltColumns, .options = {.keyField = "ID"}},
                 m_mod->tbTeeltwijzen, this);
    tl->addWidget(TeeltwijzenGrid, 1);
    l->addWidget(teelt, 1);

    auto *std = named(
        new QGroupBox(QStringLiteral("Standaard instellingen nieuwe voorraad items"), BollenteeltTabSheet),
        "StdInstellingenGroup");
    auto *f = new QFormLayout(std);
    StdLandComboBox = named(new QComboBox(std), "StdLandComboBox");
    // Both combo boxes on this tab send their key presses through eventFilter, where Delete
    // returns them to the blank choice. A further box needs this call and a place in the condition
    // there.
    StdLandComboBox->installEventFilter(this);
    f->addRow(QStringLiteral("Standaard land van herkomst"), StdLandComboBox);
    StdAMstatusComboBox = named(new QComboBox(std), "StdAMstatusComboBox");
    StdAMstatusComboBox->installEventFilter(this);
    f->addRow(QStringLiteral("Standaard AM vrij status"), StdAMstatusComboBox);
    auto *tempRow = new QHBoxLayout;
    StdBewaarTempNumFld = named(new TNumFld(std), "StdBewaarTempNumFld");
    StdBewaarTempNumFld->SetDataType(dtDouble);
    StdBewaarTempNumFld->SetNumericType(ntFixed);
    StdBewaarTempNumFld->SetDecimals(1);
    StdBewaarTempNumFld->SetMin(-1000);
    StdBewaarTempNumFld->SetMax(1000);
    StdBewaarTempNumFld->EditLabel()->SetCaption(QStringLiteral("Std. Bewaartemperatuur"));
    StdBewaarTempNumFld->SetCustomUnitStr(QStringLiteral("[⁰C]"));
    StdBewaarTempNumFld->setMaximumWidth(90);
    tempRow->addWidget(StdBewaarTempNumFld->EditLabel());
    tempRow->addWidget(StdBewaarTempNumFld);
    tempRow->addWidget(StdBewaarTempNumFld->EditUnitLabel());
    tempRow->addStretch(1);
    f->addRow(tempRow);
    l->addWidget(std);
    return BollenteeltTabSheet;
}

// A plain table tab without options of its own: the changes are stored by the navigator or, for a
// record still open, by PostCodeTables on OK.
QWidget *TBroeiDataOptDlg::buildSelectie()
{
    SelectieTabSheet = named(new QWidget(this), "SelectieTabSheet");
    auto *l = new QVBoxLayout(SelectieTabSheet);
    l->addWidget(new QLabel(QStringLiteral("(Vul unieke selectiecode in, No kunt u niet aanpassen)   "),
                            SelectieTabSheet));
    using enum TNavigateBtn;
    SelectCodesNavigator =
        navigator(SelectieTabSheet, "SelectCodesNavigator", m_mod->dsSelectCodes,
                  {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});
    l->addWidget(SelectCodesNavigator);
    SelectCodesGrid =
        codeGrid(SelectieTabSheet, "SelectCodesGrid",
                 {.columns = kSelectColumns, .options = {.keyField = "ID"}}, m_mod->tbSelectCodes, this);
    l->addWidget(SelectCodesGrid, 1);
    return SelectieTabSheet;
}

// The genus twin of the size tab, with the same row of tools and the same bulk actions on
// tbGeslachtcodes. It shows its record count in the grid's footer instead of in a label.
QWidget *TBroeiDataOptDlg::buildGeslachten()
{
    GeslachtenTabSheet = named(new QWidget(this), "GeslachtenTabSheet");
    auto *l = new QVBoxLayout(GeslachtenTabSheet);
    auto *bar = new QHBoxLayout;
    using enum TNavigateBtn;
    GeslachtenNavigator = navigator(GeslachtenTabSheet, "GeslachtenNavigator", m_mod->dsGeslachtcodes,
                                    {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});
    ImportGeslachtenBtn =
        button(QStringLiteral("&Import geslachtcodes"), "ImportGeslachtenBtn", GeslachtenTabSheet);
    GeslachtenActiefCheckBox = named(new QCheckBox(QStringLiteral("Alleen actieve"), GeslachtenTabSheet),
                                     "GeslachtenActiefCheckBox");
    auto *tools = named(new QToolBar(GeslachtenTabSheet), "GeslachtenToolBar");
    AllGeslachtenActiveAction = tools->addAction(QStringLiteral("Maak alle geslachten actief"));
    AllGeslachtenInactiveAction = tools->addAction(QStringLiteral("Maak alle geslachten inactief"));
    // Its whole width: squeezed, a tool bar hides its buttons behind "»".
    tools->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    for (QWidget *w : std::initializer_list<QWidget *>{GeslachtenNavigator, ImportGeslachtenBtn,
                                                       GeslachtenActiefCheckBox, tools})
        bar->addWidget(w);
    bar->addStretch(1);
    l->addLayout(bar);
    GeslachtenGrid = codeGrid(GeslachtenTabSheet, "GeslachtenGrid",
                              {.columns = kGeslachtColumns,
                               .summaries = kGeslachtSummaries,
                               .options = {.multiSelect = true, .showFooter = true, .keyField = "ID"}},
                              m_mod->tbGeslachtcodes, this);
    l->addWidget(GeslachtenGrid, 1);
    connect(ImportGeslachtenBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ImportGeslachten(); }, this); });
    connect(GeslachtenActiefCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([this, on] { m_mod->tbGeslachtcodes->SetFiltered(on); }, this); });
    connect(AllGeslachtenActiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllGeslachtenActive(true); }, this); });
    connect(AllGeslachtenInactiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { SetAllGeslachtenActive(false); }, this); });
    return GeslachtenTabSheet;
}

// Rebuilds both combo boxes from their datasets and keeps the present choice where its key still
// exists. FillControls calls it before selecting the stored codes, since these can only be found
// once the items are there.
void TBroeiDataOptDlg::fillLookups()
{
    // The countries of the global module and the AM conditions, each with an empty choice first.
    const auto fill = [](QComboBox *combo, TDataSet *ds, const QString &key, const QString &text) {
        const QVariant current = combo->currentData();
        combo->clear();
        // Index 0 is the blank choice with an invalid value. ControlOptions turns that into an
        // empty text or 0, and FillControls turns those back into index 0, so "no default"
        // survives storing and reading.
        combo->addItem(QString(), QVariant());
        // With a missing or closed dataset the list keeps only the blank choice. Whoever wants a
        // stored code to be selected has to open the dataset first, as FormShow does for the AM
        // conditions.
        if (!ds || !ds->Active()) return;
        // RowCount is used as the loop limit right after, so all rows are fetched first; otherwise
        // the list could end at the rows loaded so far.
        ds->FetchAll();
        const TField *k = ds->FindField(key);
        const TField *t = ds->FindField(text);
        if (!k) return;
        for (int r = 0; r < ds->RowCount(); ++r)
            combo->addItem(ds->RowDisplayText(r, k) + QStringLiteral("  ") +
                               (t ? ds->RowDisplayText(r, t) : QString()),
                           ds->RowValue(r, k));
        // A blank choice has no valid data and is not searched for. A key no longer in the list
        // gives -1, which the next line raises to 0, the blank choice.
        const int at = current.isValid() ? combo->findData(current) : -1;
        combo->setCurrentIndex(std::max(0, at));
    };
    fill(StdLandComboBox, QVglobalDmod ? QVglobalDmod->tbUDBlandcodes : nullptr, QStringLiteral("UDBcode"),
         QStringLiteral("Land"));
    fill(StdAMstatusComboBox, m_mod->qryAMstatusCondities, QStringLiteral("Code"),
         QStringLiteral("Omschrijving"));
}

// Puts a set of options into the controls and the two period units into the module. It expects
// values as Read delivers them: the edition must be 0, 1 or 2, because button() returns null for
// an unknown id.
void TBroeiDataOptDlg::FillControls(const TBroeiDataOptions &o)
{
    ShowWeeknrsCheckBox->setChecked(o.ShowWeeknrs);
    CanDelEditStdRecsCheckBox->setChecked(o.CanDelEditStdRecs);
    TussenTunitButtons->button(o.TussenTunit == 1 ? 1 : 7)->setChecked(true);
    KperiodunitButtons->button(o.Kperiodunit == 1 ? 1 : 7)->setChecked(true);
    // The module takes the stored units already on filling, not only on OK. A user who changes the
    // radio buttons and cancels leaves the module with these stored units.
    m_mod->TussenTunit = o.TussenTunit;
    m_mod->Kperiodunit = o.Kperiodunit;
    ShowBroeiDataCheckBox->setChecked(o.ShowBroeiData);
    UseTormelindCheckBox->setChecked(o.UseTormelindCdata);
    TormelindTypeButtons->button(o.TormelindTypeCdata)->setChecked(true);
    TormelindPathEdit->setText(o.TormelindDBasePath);
    SizesActiefCheckBox->setChecked(o.SizesFiltered);
    GeslachtenActiefCheckBox->setChecked(o.GeslachtCodesFiltered);
    OnlySnijBloemenCheckBox->setChecked(o.OnlySnijBloemenImport);
    ResetGHstartCheckBox->setChecked(o.ResetGHstartAfterQVstd);
    MaxInzetNameLengthNumFld->SetValue(o.MaxInzetNameLength);
    StdBewaarTempNumFld->SetValue(o.StdBewaarTemp);
    fillLookups();
    // findData gives -1 for a code that is not in the list, and max makes that the blank choice.
    // An empty code skips the search and is blank directly.
    StdLandComboBox->setCurrentIndex(
        std::max(0, o.StdLandVanHerkomst.isEmpty() ? 0 : StdLandComboBox->findData(o.StdLandVanHerkomst)));
    StdAMstatusComboBox->setCurrentIndex(
        std::max(0, o.StdAMstatus ? StdAMstatusComboBox->findData(o.StdAMstatus) : 0));
    // Called outright, because the toggled signals fire only on a change: when the stored values
    // equal the initial ones, the enabled states would otherwise not be set.
    UpdateSiblingControls();
}

// The reverse of FillControls: collects the controls into a new object without writing anything.
// OKClick stores the result.
TBroeiDataOptions TBroeiDataOptDlg::ControlOptions() const
{
    TBroeiDataOptions o;
    o.ShowWeeknrs = ShowWeeknrsCheckBox->isChecked();
    o.CanDelEditStdRecs = CanDelEditStdRecsCheckBox->isChecked();
    o.TussenTunit = TussenTunitButtons->checkedId() == 1 ? 1 : 7;
    o.Kperiodunit = KperiodunitButtons->checkedId() == 1 ? 1 : 7;
    o.ShowBroeiData = ShowBroeiDataCheckBox->isChecked();
    o.UseTormelindCdata = UseTormelindCheckBox->isChecked();
    // checkedId() is -1 when no button is checked; max turns that into edition 0. For the unit
    // groups above, the same case ends as 7.
    o.TormelindTypeCdata = std::max(0, TormelindTypeButtons->checkedId());
    o.TormelindDBasePath = TormelindPathEdit->text();
    o.SizesFiltered = SizesActiefCheckBox->isChecked();
    o.GeslachtCodesFiltered = GeslachtenActiefCheckBox->isChecked();
    o.OnlySnijBloemenImport = OnlySnijBloemenCheckBox->isChecked();
    o.ResetGHstartAfterQVstd = ResetGHstartCheckBox->isChecked();
    // The field delivers a floating value while the option is a whole number. Rounding instead of
    // cutting off makes a value such as 23.9999 come out as 24, not 23.
    o.MaxInzetNameLength = int(std::lround(double(MaxInzetNameLengthNumFld->Value())));
    o.StdLandVanHerkomst = StdLandComboBox->currentData().toString();
    o.StdAMstatus = StdAMstatusComboBox->currentData().toInt();
    o.StdBewaarTemp = double(StdBewaarTempNumFld->Value());
    return o;
}

// Loads the dialog afresh for each showing, from the settings and not from what the controls held
// before. showEvent calls it once per showing.
void TBroeiDataOptDlg::FormShow()
{
    // Has to precede FillControls: while this query is closed, the status list holds only the
    // blank choice, so a stored status would show as blank and the next OK would store 0. The
    // matching close is in done.
    if (!m_mod->qryAMstatusCondities->Active()) m_mod->qryAMstatusCondities->Open();
    FillControls(TBroeiDataOptions::Read(AppSettings()));
    // Needed besides the toggled handler: if the box already had the stored state, no signal was
    // emitted and the shared table could still carry a filter set elsewhere.
    m_mod->tbSizes->SetFiltered(SizesActiefCheckBox->isChecked());
    UpdateRecordCount();
}

void TBroeiDataOptDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt also sends show events when a window comes back from being minimised. The flag keeps
    // those from refilling the controls and wiping unsaved input; done clears it, so that the next
    // showing loads again.
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); }, this);
    }
}

// Selects a tab by index before or during showing. An index out of range, such as the -1 for "as
// it is", changes nothing; a hidden tab falls back to the first.
void TBroeiDataOptDlg::ShowPage(int index)
{
    if (index < 0 || index >= PageControl->count()) return;
    PageControl->setCurrentIndex(PageControl->isTabVisible(index) ? index : 0);
}

// Returns true when everything has been carried out and the dialog may close, false when the user
// backs out of the warning. Errors are not handled here but leave as exceptions to the Guarded
// call around it.
bool TBroeiDataOptDlg::OKClick()
{
    TPXRegistry &r = AppSettings();
    // The rule compares the setting as stored with the box as it stands now, so the read has to
    // come before Write replaces the stored value. Cancel is the preselected button, and any
    // answer other than OK keeps the dialog open.
    if (TBroeiDataOptRules::AsksStandardRecordQuestion(r.ReadBool(QStringLiteral("CanDelEditStdRecs"), false),
                                                       CanDelEditStdRecsCheckBox->isChecked()) &&
        MessageDlg(kStdRecordQuestion, TMsgDlgType::mtWarning, mbOK | mbCancel, mbCancel, this) != mrOk)
        return false;
    // The code tables first: a refused post keeps the dialog open with nothing written.
    TBroeiDataOptRules::PostCodeTables(*m_mod);
    const TBroeiDataOptions o = ControlOptions();
    o.Write(r);
    // The module gets the new units directly, so it need not read the settings again. Updating the
    // texts derived from them is left to the caller; RunCommand does so after OK.
    m_mod->TussenTunit = o.TussenTunit;
    m_mod->Kperiodunit = o.Kperiodunit;
    // Comes last, after the options are stored. If it throws, the dialog stays open although the
    // settings have already been written.
    m_mod->ReOpenCultivarDBase();
    return true;
}

// OK, Annuleer and closing the window all end here, which makes it the one place to undo what
// FormShow opened.
void TBroeiDataOptDlg::done(int result)
{
    // Without the editor the AM conditions are not needed any more.
    if (!CdataForm) m_mod->qryAMstatusCondities->Close();
    m_shown = false;
    QDialog::done(result);
}

// Makes the Delete key choose the blank entry in the two combo boxes with defaults. Returning true
// ends the event there; all other events go on to QDialog.
bool TBroeiDataOptDlg::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == StdLandComboBox || watched == StdAMstatusComboBox) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        static_cast<QComboBox *>(watched)->setCurrentIndex(0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Derives the enabled states from the controls alone and keeps none itself, so it can be called at
// any time and any number of times. The conditions are in TBroeiDataOptRules.
void TBroeiDataOptDlg::UpdateSiblingControls()
{
    const bool use = UseTormelindCheckBox->isChecked();
    TormelindTypeGroup->setEnabled(TBroeiDataOptRules::EditionEnabled(use));
    const bool folder = TBroeiDataOptRules::FolderEnabled(use, TormelindTypeButtons->checkedId());
    TormelindPathEdit->setEnabled(folder);
    SelecteerBtn->setEnabled(folder);
}

void TBroeiDataOptDlg::SelectFolder()
{
    const QString current = TormelindPathEdit->text();
    // Starts in the folder already entered when it exists, otherwise in the working directory. A
    // path to a removed folder or to a file counts as not existing here.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::currentPath();
    const QString folder = FolderChooser()(this, QStringLiteral("Selecteer locatie"), start);
    // An empty result means that no folder was chosen; the path already entered then stays.
    if (!folder.isEmpty()) TormelindPathEdit->setText(folder);
}

// Sets the active flag of the sizes through the shared helper, with 1 or 0 as the value. The table
// is reread only when the helper returns true, so that the grid shows the new flags.
void TBroeiDataOptDlg::SetAllSizesActive(bool active)
{
    if (SetAllCodesActive(*m_mod->tbSizes, QStringLiteral("SIZES"), active ? 1 : 0, QStringLiteral("Maten")))
        m_mod->tbSizes->Refresh();
}

void TBroeiDataOptDlg::SetAllGeslachtenActive(bool active)
{
    if (SetAllCodesActive(*m_mod->tbGeslachtcodes, QStringLiteral("GESLACHTEN"), active ? 1 : 0,
                          QStringLiteral("Geslachten")))
        m_mod->tbGeslachtcodes->Refresh();
}

// Runs on data changes of the table, which can also arrive while it is closed, for instance when
// OKClick has the module reopen its tables. The old text then stays until the next change on an
// open table.
void TBroeiDataOptDlg::UpdateRecordCount()
{
    if (!m_mod->tbSizes->Active()) return;
    RecordCountLabel->setText(QStringLiteral("%1 records").arg(m_mod->tbSizes->RecordCount()));
}

// The common part of both imports: check, choose a file, complete the request, call the hook. The
// request is taken by value because the file name and date are filled in here.
void TBroeiDataOptDlg::runImport(TCodeListImportRequest request, const QString &title, const QString &filter)
{
    // Tested before the file dialog, so that the user does not pick a file for an import that
    // cannot run.
    if (!CodeListImportHook()) {
        ShowError(QStringLiteral("Error CODELIST 1\r\nDe import van codelijsten is niet beschikbaar."), this);
        return;
    }
    const QString file = OpenFileChooser()(this, title, CodelistFolder, filter);
    if (file.isEmpty()) return;
    request.FileName = file;
    // The date of the code list is the file's last modification time, not something read from its
    // contents. Copying or saving the file in a way that changes that time changes the list date
    // too.
    request.CodeListDateTime = TDateTime::fromQDateTime(QFileInfo(file).lastModified());
    setEnabled(false);
    // Enables the dialog again on every way out, also when the hook throws. Without it a failed
    // import would leave a dialog that accepts no input.
    auto enable = qScopeGuard([this] { setEnabled(true); });
    CodeListImportHook()(request);
}

void TBroeiDataOptDlg::ImportSizes()
{
    // All sizes show, so that the imported ones are seen.
    SizesActiefCheckBox->setChecked(false);
    TCodeListImportRequest r = TBroeiDataOptRules::SizeImportRequest();
    r.DataSet = m_mod->tbSizes;
    runImport(r, QStringLiteral("Importeer/update maat-codes uit codelijst"),
              QStringLiteral("EDIbulb codelijst (C209*.txt);;Alle bestanden (*)"));
}

// Same steps as ImportSizes for the genera: lift the filter through the check box, name the target
// dataset, then run with the file pattern of list 204.
void TBroeiDataOptDlg::ImportGeslachten()
{
    GeslachtenActiefCheckBox->setChecked(false);
    TCodeListImportRequest r = TBroeiDataOptRules::GenusImportRequest();
    r.DataSet = m_mod->tbGeslachtcodes;
    runImport(r, QStringLiteral("Importeer/update geslachtencodes uit codelijst"),
              QStringLiteral("EDIbulb codelijst (C204*.txt);;Alle bestanden (*)"));
}

// --- start-up ----------------------------------------------------------------------------

void InstallCultivarOptions(TDMod &mod)
{
    // Gives the module its options dialog without the module having to know the class. The lambda
    // keeps no reference to mod; the dialog takes the global DMod, so that has to be set by the
    // time it is shown.
    mod.OptionsDialog = [](int page) {
        return ShowFormModal([page](QWidget *owner) -> QDialog * {
            auto *dlg = new TBroeiDataOptDlg(owner);
            // The page is chosen before the dialog is shown. FormShow fills the controls later but
            // does not touch the current tab.
            dlg->ShowPage(page);
            return dlg;
        });
    };
    // "&Cultivargegevens" asks the module (the period units follow), "&Maatcodes/geslachtcodes" shows the
    // dialog.
    class TOptionsCommands : public IQVaflevCommandHandler
    {
    public:
        void RunCommand(TQVaflevCommand command) override
        {
            // The commands stay bound to the main form whether or not the module exists; without
            // it they do nothing, and the dialog's constructor does not get to throw.
            if (!DMod) return;
            if (command == TQVaflevCommand::CultivarSettings)
                DMod->EditOptions(-1);
            else if (command == TQVaflevCommand::SizeGenusCodes &&
                     ShowFormModal<TBroeiDataOptDlg>() == mrOk) {
                // After OK the module already holds the new units, but its unit texts and
                // permitted input characters still follow the old ones. Both calls bring them in
                // line; after a cancel they are skipped.
                DMod->ResetPeriodUnitStrings(DMod->TussenTunit, DMod->Kperiodunit);
                DMod->ResetValidInputChars();
            }
        }
    };
    // Static because the main form receives its address and may use it long after this function
    // has returned. One object serves both commands, and it holds no state.
    static TOptionsCommands commands;
    if (QuivaneMainForm) {
        QuivaneMainForm->BindCommand(TQVaflevCommand::CultivarSettings, &commands);
        QuivaneMainForm->BindCommand(TQVaflevCommand::SizeGenusCodes, &commands);
    }
}
