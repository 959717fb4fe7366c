/*
 * Lets the user browse, edit, search, import and pick company codes from EANCOMNRS in a modal
 * dialog. A single query, qryEANcom, feeds the grid through m_model and runs in the dialog's own
 * transaction. FormShow sets the filter, opens the query and goes to GotoEAN. Closing runs through
 * done() and FormClose, which posts, commits and refreshes the trade module's lists, or keeps the
 * window open on an error. m_showing is true between those two and decides whether the filter box
 * acts at once. The command class at the end opens the dialog for the current purchase letter.
 */
#include "trade/KoperNummersUnit.h"
#include "components/PXReg.h"
#include "core/CodeListActive.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridText.h"
#include "platform/grid/GridView.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/GridRowLink.h"
#include "trade/NavigatorBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

TKoperNummersForm::TTestSeams TKoperNummersForm::TestSeams;

// A ShowModal seam, when set, replaces exec(), whose event loop would otherwise wait for a user.
// Callers get the dialog's result code or whatever the seam returns.
int TKoperNummersForm::ShowModal(TKoperNummersForm &form)
{
    return TestSeams.ShowModal ? TestSeams.ShowModal(form) : form.exec();
}

namespace {

const QString kActiveOnlySetting = QStringLiteral("ActiveEANcomOnly");
constexpr int kHelpTopic = 7060;
const QColor kFoundColor(0, 128, 0);
const QColor kNotFoundColor(255, 0, 0);

// The column definitions refer to these bands by position, 0 for Algemeen up to 4 for Overig.
// Inserting or moving a band means renumbering the .band values in columnDefs.
const TGridBandDef kBands[] = {
    {.caption = "Algemeen"}, {.caption = "Telecom"},
    {.caption = "Adres"},    {.caption = "Aflevering (indien anders dan adres)"},
    {.caption = "Overig"},
};

// Pairs the one-letter code stored in ROLE_CODE with the Dutch label the user sees. The code B
// must stay in the list, because OnNewRecord gives it to new rows.
const QList<TGridComboItem> &roleItems()
{
    static const QList<TGridComboItem> items = {
        {QStringLiteral("B"), QStringLiteral("Koper")},
        {QStringLiteral("C"), QStringLiteral("Transporteur")},
        {QStringLiteral("S"), QStringLiteral("Verkoper")},
        {QStringLiteral("A"), QStringLiteral("Agent")},
        {QStringLiteral("O"), QStringLiteral("Overig")},
    };
    return items;
}

const QString kEmailHint = QStringLiteral("Meerdere e-mail adressen scheiden met ';'");

// The columns, band by band; filled once (the role items and the e-mail mask are values).
std::vector<TGridColumnDef> columnDefs()
{
    // clang-format off
    std::vector<TGridColumnDef> c = {
        {.field = "ACTIVE", .caption = "Actief", .band = 0, .width = 45, .editor = TGridEditor::CheckBox},
        {.field = "EAN", .caption = "GLN", .band = 0, .width = 110, .editMask = "[0-9]{1,18}"},
        {.field = "COMPANY_NAME", .caption = "Naam", .band = 0, .width = 200, .sortIndex = 0},
        {.field = "ROLE_CODE", .caption = "Rolcode", .band = 0, .width = 90, .editor = TGridEditor::ImageCombo,
         .items = roleItems()},
        {.field = "ORGCODE", .caption = "Org code", .band = 0, .width = 80, .editMask = "[0-9]{0,18}"},
        {.field = "KVK", .caption = "KVK", .band = 0, .width = 80},
        {.field = "VATNR", .caption = "BTW nr", .band = 0, .width = 100},
        {.field = "BKD", .caption = "BKD", .band = 0, .width = 70},
        {.field = "EMAIL", .caption = "E-mail", .band = 1, .width = 180, .hint = kEmailHint,
         .editMask = TKoperNummersForm::EmailPattern()},
        {.field = "TEL", .caption = "Tel", .band = 1, .width = 100},
        {.field = "FAX", .caption = "Fax", .band = 1, .width = 100},
        {.field = "WWW", .caption = "WWW", .band = 1, .width = 140},
        {.field = "STREET_NAME", .caption = "Straat", .band = 2, .width = 140},
        {.field = "STREET_NUMBER", .caption = "Nr", .band = 2, .width = 40},
        {.field = "STREET_NUMBER_SUFFIX", .caption = "suffix", .band = 2, .width = 40},
        {.field = "POSTCODE", .caption = "Postcode", .band = 2, .width = 70},
        {.field = "CITY_NAME", .caption = "Plaats", .band = 2, .width = 120},
        {.field = "COUNTRY_CODE", .caption = "Land", .band = 2, .width = 45},
        {.field = "COUNTRY_CODE", .caption = "Land", .band = 2, .width = 110, .editor = TGridEditor::LookupCombo,
         .name = "LAND"},
        {.field = "COMPANY_NAME_LEV", .caption = "Bedrijfsnaam", .band = 3, .width = 160},
        {.field = "STREET_NAME_LEV", .caption = "Straat", .band = 3, .width = 140},
        {.field = "STREET_NUMBER_LEV", .caption = "Nr.", .band = 3, .width = 40},
        {.field = "STREET_NUMBER_SUFFIX_LEV", .caption = "Suffix", .band = 3, .width = 40},
        {.field = "POSTCODE_LEV", .caption = "Postcode", .band = 3, .width = 70},
        {.field = "CITY_NAME_LEV", .caption = "Plaats", .band = 3, .width = 120},
        {.field = "COUNTRY_CODE_LEV", .caption = "Landcode", .band = 3, .width = 45},
        {.field = "COUNTRY_CODE_LEV", .caption = "Land", .band = 3, .width = 110,
         .editor = TGridEditor::LookupCombo, .name = "LEVLAND"},
        {.field = "VOORNAAM", .caption = "Voornaam", .band = 4, .width = 90},
        {.field = "LEGAL_NAME", .caption = "Juridische naam", .band = 4, .width = 160},
        {.field = "OPM", .caption = "Opm", .band = 4, .width = 200},
    };
    // clang-format on
    return c;
}

const TGridSummaryDef kSummaries[] = {
    {.column = "COMPANY_NAME",
     .kind = TGridSummaryKind::Count,
     .format = "0 codes in group",
     .place = TGridSummaryPlace::GroupFooter},
    {.column = "COMPANY_NAME", .kind = TGridSummaryKind::Count, .format = "Totaal 0 codes"},
};

// A cell editor of the view has the focus.
bool cellEditing(const QTreeView *tree)
{
    const QWidget *f = QApplication::focusWidget();
    // Focus on the tree itself means plain row navigation, so just a widget inside the tree counts
    // as an open editor. The separate test against tree is needed because isAncestorOf also holds
    // for the widget itself.
    return f && f != tree && tree->isAncestorOf(f);
}

// Rows a purchase letter or a note still names are kept by the import's clean-up.
const char *const kReferencedCode =
    "EXISTS (SELECT 1 FROM KBRIEVEN K WHERE EANCOMNRS.EAN IN (K.BUYER, K.SELLER, K.AGENTPARTY, K.BUYERREP, "
    "K.SELLERREP, K.AGENTPARTYREP)) OR EXISTS (SELECT 1 FROM LEVNOTAS L WHERE EANCOMNRS.EAN IN (L.BUYER, "
    "L.SELLER, L.AGENT))";

} // namespace

QString TKoperNummersForm::EmailPattern()
{
    return QStringLiteral(
        "\\w+([-+.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*([,;]\\s*\\w+([-+.]\\w+)*@\\w+([-.]"
        "\\w+)*\\.\\w+([-.]\\w+)*)*");
}

// --- creation -----------------------------------------------------------------------

TKoperNummersForm::TKoperNummersForm(TFbConnection &connection, QWidget *parent, TAflevDMod *trade,
                                     TPXRegistry *reg)
    : QDialog(parent), EANcomEditFDTransaction(connection), m_trade(trade ? trade : AflevDMod),
      m_reg(reg ? reg : (RegForm ? RegForm->Reg : nullptr))
{
    setObjectName(QStringLiteral("KoperNummersForm"));
    setWindowTitle(QStringLiteral("Bedrijfscodes (Kopernummers, nummers transporteurs)"));
    resize(1150, 650);
    // The query has to exist before the controls, because createControls builds the grid's model
    // on qryEANcom.
    createDataSet();
    createControls();
    // Zero or a negative value means there is no code to go to, as FormShow tests for GotoEAN > 0.
    // A caller sets a real code before showing the dialog.
    GotoEAN = -1000;
}

// Takes the dialog apart from the outside in: the grid lets go of the model, the model of the
// query, and then the query goes. Leaving the query to Qt's parent clean-up would be too late,
// since that runs after the member transaction it uses has been destroyed.
TKoperNummersForm::~TKoperNummersForm()
{
    EANnrscxGrid->setModel(nullptr);
    m_model->setDataSet(nullptr);
    delete qryEANcom;
}

void TKoperNummersForm::createDataSet()
{
    using FT = TFieldType;
    qryEANcom = new TQuery(EANcomEditFDTransaction.connection(), this);
    qryEANcom->setObjectName(QStringLiteral("qryEANcom"));
    // UBDLANDCODES is joined twice, once for the address and once for the delivery address. Both
    // are left joins, so a company with an empty or unknown country code still appears, with no
    // country name.
    qryEANcom->SetSQL(QStringLiteral("SELECT E.*, ULC.LAND, ULCLEV.LAND AS LEVLAND FROM EANCOMNRS E\n"
                                     "LEFT JOIN UBDLANDCODES ULC ON (ULC.UDBCODE=E.COUNTRY_CODE)\n"
                                     "LEFT JOIN UBDLANDCODES ULCLEV ON (ULCLEV.UDBCODE=E.COUNTRY_CODE_LEV)\n"
                                     "ORDER BY E.COMPANY_NAME, E.EAN"));
    // Edits go back to EANCOMNRS alone, with EAN finding the row. That is why the joined LAND and
    // LEVLAND are defined below as read-only and left out of updates.
    qryEANcom->UpdateTable = QStringLiteral("EANCOMNRS");
    qryEANcom->KeyFields = QStringLiteral("EAN");
    qryEANcom->AutoCalcFields = false;
    const auto text = [](const char *name, int size, const char *label = "") {
        return TFieldDef{.FieldName = name, .DataType = FT::ftString, .Size = size, .DisplayLabel = label};
    };
    // EAN and ORGCODE are 64-bit, since a 13-digit number is far beyond the 32-bit limit of
    // 2147483647. The grid's edit masks stop at 18 digits, which still fits in a signed 64-bit
    // value. EAN and COMPANY_NAME are required, so a new row lacking either cannot be completed.
    const TFieldDef fields[] = {
        {.FieldName = "EAN",
         .DataType = FT::ftLargeint,
         .DisplayLabel = "GLN",
         .Required = true,
         .InKey = true},
        {.FieldName = "COMPANY_NAME",
         .DataType = FT::ftString,
         .Size = 70,
         .DisplayLabel = "Naam",
         .Required = true},
        {.FieldName = "LEVEL_CODE", .DataType = FT::ftInteger},
        text("ROLE_CODE", 1, "Rolcode"),
        {.FieldName = "ORGCODE", .DataType = FT::ftLargeint, .DisplayLabel = "Org code"},
        text("KVK", 35),
        text("LEGAL_NAME", 70, "Juridische naam"),
        text("STREET_NAME", 35, "Straat"),
        text("STREET_NUMBER", 9, "Nr"),
        text("STREET_NUMBER_SUFFIX", 6, "suffix"),
        text("POSTCODE", 9, "Postcode"),
        text("CITY_NAME", 35, "Plaats"),
        text("COUNTRY_CODE", 3, "Land"),
        text("COMPANY_NAME_LEV", 70, "Lev. naam"),
        text("STREET_NAME_LEV", 35, "Lev. straat"),
        text("STREET_NUMBER_LEV", 9, "Lev. nr"),
        text("STREET_NUMBER_SUFFIX_LEV", 6, "Lev. suffix"),
        text("POSTCODE_LEV", 9, "Lev. postcode"),
        text("CITY_NAME_LEV", 35, "Lev. plaats"),
        text("COUNTRY_CODE_LEV", 3, "Lev. land"),
        {.FieldName = "LAND", .DataType = FT::ftString, .Size = 40, .ReadOnly = true, .InUpdate = false},
        {.FieldName = "LEVLAND", .DataType = FT::ftString, .Size = 40, .ReadOnly = true, .InUpdate = false},
        text("TEL", 20, "Tel"),
        text("FAX", 20, "Fax"),
        text("EMAIL", 100, "Email"),
        text("VOORNAAM", 20, "Voornaam"),
        text("OPM", 200, "Opm"),
        text("VATNR", 20, "BTW nr"),
        {.FieldName = "ACTIVE", .DataType = FT::ftSmallint, .DisplayLabel = "Actief"},
        text("WWW", 70),
        text("BKD", 20),
    };
    for (const TFieldDef &f : fields)
        qryEANcom->AddField(f);
    qryEANcomEAN = qryEANcom->FieldByName(QStringLiteral("EAN"));
    // This sets the test but does not switch it on; SetFiltered does that in FormShow and
    // ApplyActiveFilter.
    qryEANcom->SetFilter(
        [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() != 0; });
    // A new row starts as a buyer (Koper). No other field gets a default here.
    qryEANcom->OnNewRecord = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("ROLE_CODE"))->SetAsString("B");
    };
    // Reading and editing share the dialog's own transaction, so FormClose can commit the edits in
    // one place.
    qryEANcom->SetTransaction(&EANcomEditFDTransaction);
    dsEANcom = new TDataSource(qryEANcom, this);
}

QToolBar *TKoperNummersForm::createNavigator()
{
    // The bar gets the query through a function and focusCurrentRow as a callback, so the grid's
    // focus can follow the data set after a navigation step.
    return MakeNavigatorBar(
        this, QStringLiteral("DBNavigator1"),
        {
            {"|<", "Eerste", "First", [](TDataSet &ds) { ds.First(); }},
            {"<", "Vorige", "Prior", [](TDataSet &ds) { ds.Prior(); }},
            {">", "Volgende", "Next", [](TDataSet &ds) { ds.Next(); }},
            {">|", "Laatste", "Last", [](TDataSet &ds) { ds.Last(); }},
            {"+", "Toevoegen", "Insert", [](TDataSet &ds) { ds.Insert(); }},
            {"-", "Verwijderen", "Delete",
             [](TDataSet &ds) {
                 // With no rows there is nothing to delete, so the button then does nothing.
                 if (!ds.IsEmpty()) ds.Delete();
             }},
        },
        [this] { return qryEANcom; }, this, [this] { focusCurrentRow(); });
}

void TKoperNummersForm::createControls()
{
    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    DBNavigator1 = createNavigator();
    top->addWidget(DBNavigator1);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    // Makes a toolbar action whose work runs inside Guarded. The function is captured by value
    // because the parameter refers to a temporary that is gone once the call returns, long before
    // the user clicks.
    const auto action = [this, tools](const char *name, const QString &text, const QString &hint,
                                      const std::function<void()> &run) {
        QAction *a = tools->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, run] { Guarded(run, this); });
        return a;
    };
    AllActiveAction =
        action("AllActiveAction", QStringLiteral("Alle actief"),
               QStringLiteral("Maak ALLE items in tabel actief (om evt. achteraf\r\nhandmatig een "
                              "aantal inactief te maken)"),
               [this] { SetAllActive(true); });
    AllInactiveAction =
        action("AllInactiveAction", QStringLiteral("Alle inactief"),
               QStringLiteral("Maak ALLE items in tabel inactief \r\n(om achteraf handmatig een "
                              "aantal actief te maken)"),
               [this] { SetAllActive(false); });
    tools->addSeparator();
    // This action and the two below change which groups are open and then drop the search
    // position, so the next search starts from the top again.
    ToggleGroupAction = action("ToggleGroupAction", QStringLiteral("Klap geselecteerde groep uit"),
                               QStringLiteral("Klap geselecteerde groep uit"), [this] {
                                   EANnrscxGrid->toggleFocusedGroup();
                                   ResetSearch();
                               });
    ExpandAllAction = action("ExpandAllAction", QStringLiteral("Klap alle groepen uit"),
                             QStringLiteral("Klap alle groepen uit"), [this] {
                                 EANnrscxGrid->expandAllGroups();
                                 ResetSearch();
                             });
    CollapseAllAction = action("CollapseAllAction", QStringLiteral("Klap alle groepen in"),
                               QStringLiteral("Klap alle groepen in"), [this] {
                                   EANnrscxGrid->collapseAllGroups();
                                   ResetSearch();
                               });
    top->addWidget(tools);
    top->addStretch(1);
    main->addLayout(top);
    auto *second = new QHBoxLayout;

    ActiveOnlyCheckBox = new QCheckBox(QStringLiteral("Alleen actieve"), this);
    ActiveOnlyCheckBox->setObjectName(QStringLiteral("ActiveOnlyCheckBox"));
    ActiveOnlyCheckBox->setToolTip(
        QStringLiteral("Laat alleen kopernummers/EANcodes zien die als "
                       "Actief\r\naangevinkt zijn (ook in selectielijstjes in andere "
                       "windows)"));
    // Outside the period between FormShow and FormClose a change of the box does nothing by
    // itself. Code that unticks it then has to call ApplyActiveFilter, as SetAllActive and
    // ImportClick do.
    connect(ActiveOnlyCheckBox, &QCheckBox::toggled, this, [this] {
        if (m_showing) Guarded([this] { ApplyActiveFilter(); }, this);
    });
    second->addWidget(ActiveOnlyCheckBox);

    ZoekEdit = new QLineEdit(this);
    ZoekEdit->setObjectName(QStringLiteral("ZoekEdit"));
    ZoekEdit->setToolTip(QStringLiteral("Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)"));
    ZoekEdit->setPlaceholderText(QStringLiteral("Zoek naam"));
    ZoekEdit->setMinimumWidth(220);
    ZoekEdit->installEventFilter(this);
    // Changed text is a new search: the colour of the last result goes and the search position
    // returns to the start.
    connect(ZoekEdit, &QLineEdit::textChanged, this, [this] { ResetSearch(); });
    second->addWidget(ZoekEdit);
    ZoekBtn = new QPushButton(QStringLiteral("Zoek"), this);
    ZoekBtn->setObjectName(QStringLiteral("ZoekBtn"));
    // In a QDialog an auto-default button takes over Enter when it gets the focus. Switching that
    // off here and on the other helper buttons leaves Enter to SelectButton.
    ZoekBtn->setAutoDefault(false);
    ZoekAction = new QAction(QStringLiteral("Zoek"), this);
    ZoekAction->setObjectName(QStringLiteral("ZoekAction"));
    ZoekAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ZoekAction->setShortcutContext(Qt::WindowShortcut);
    ZoekAction->setToolTip(ZoekEdit->toolTip());
    // A shortcut works just for an action that belongs to a widget, so the action is added to the
    // dialog itself. The button triggers the same action, which keeps key and click on one path.
    addAction(ZoekAction);
    connect(ZoekAction, &QAction::triggered, this, [this] { Guarded([this] { Search(); }, this); });
    connect(ZoekBtn, &QPushButton::clicked, ZoekAction, &QAction::trigger);
    second->addWidget(ZoekBtn);

    ImportBtn = new QPushButton(QStringLiteral("I"), this);
    ImportBtn->setObjectName(QStringLiteral("ImportBtn"));
    ImportBtn->setToolTip(QStringLiteral("Importeer EAN bedrijfscodes uit Florecom codelijst text bestand"));
    ImportBtn->setAutoDefault(false);
    ImportBtn->setFixedWidth(32);
    connect(ImportBtn, &QPushButton::clicked, this, [this] { Guarded([this] { ImportClick(); }, this); });
    second->addWidget(ImportBtn);
    second->addStretch(1);
    main->addLayout(second);

    EANnrscxGrid = new TGridView(this);
    EANnrscxGrid->setObjectName(QStringLiteral("EANnrscxGrid"));
    EANnrscxGrid->setToolTip(QStringLiteral("Bewerk gegevens, voeg toe of dubbel-klik om te selecteren.\r\n"
                                            "Meerdere e-mail adressen scheiden met ';'"));
    // Static storage, as kBands and kSummaries have, keeps the definitions valid for however long
    // the grid may refer to them.
    static const std::vector<TGridColumnDef> columns = columnDefs();
    EANnrscxGrid->setDefinition(
        {.bands = kBands,
         .columns = columns,
         .summaries = kSummaries,
         .options = {.multiSelect = false, .showFooter = true, .showFindPanel = false, .keyField = "EAN"}});
    m_model = new TDataSetModel(qryEANcom, this);
    EANnrscxGrid->setModel(m_model);
    // The lookups are attached by column name, LAND and LEVLAND, because their field names each
    // occur in two columns: the bare code and the country list. Without an open country table the
    // two list columns get no lookup model.
    if (QVglobalDmod && QVglobalDmod->tbUDBlandcodes && QVglobalDmod->tbUDBlandcodes->Active()) {
        auto *countries = new TDataSetModel(QVglobalDmod->tbUDBlandcodes, this);
        for (const char *name : {"LAND", "LEVLAND"})
            EANnrscxGrid->setColumnLookup(QString::fromLatin1(name), countries, QStringLiteral("UDBCODE"),
                                          QStringLiteral("LAND"));
    }
    LinkGridToModel(EANnrscxGrid, m_model, this);
    // When the user moves to another row, the next search starts at the top. Search moves the
    // focus too, and m_searching stops that from wiping the hit it has just stored and its green
    // colour.
    connect(EANnrscxGrid, &TGridView::focusedRowChanged, this, [this] {
        if (!m_searching) ResetSearch();
    });
    // A double click selects, through the same accept() and done() path as SelectButton.
    connect(EANnrscxGrid, &TGridView::rowDoubleClicked, this, [this] { accept(); });
    EANnrscxGrid->treeView()->installEventFilter(this);

    CopyToClipboardAction = new QAction(QStringLiteral("Kopieer naar Clipboard"), this);
    CopyToClipboardAction->setObjectName(QStringLiteral("CopyToClipboardAction"));
    CopyToClipboardAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // The shortcut counts while the focus is in the grid or a child of it, so Ctrl+C in the search
    // box still copies the text selected there.
    CopyToClipboardAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    EANnrscxGrid->addAction(CopyToClipboardAction);
    connect(CopyToClipboardAction, &QAction::triggered, this,
            [this] { Guarded([this] { CopyToClipboard(); }, this); });
    EANnrscxGrid->treeView()->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action is added to the tree as well, because ActionsContextMenu builds the right-click
    // menu from the tree's own actions.
    EANnrscxGrid->treeView()->addAction(CopyToClipboardAction);
    main->addWidget(EANnrscxGrid, 1);

    auto *bottom = new QHBoxLayout;
    HelpBtn = new QPushButton(QStringLiteral("?"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setToolTip(QStringLiteral("Vraag om help"));
    HelpBtn->setAutoDefault(false);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        // Without a ShowHelpTopic function the button does nothing.
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(kHelpTopic);
    });
    bottom->addWidget(HelpBtn);
    bottom->addStretch(1);
    SelectButton = new QPushButton(QStringLiteral("&Selecteer"), this);
    SelectButton->setObjectName(QStringLiteral("SelectButton"));
    SelectButton->setToolTip(QStringLiteral("Selecteer voor invoer in Aanvoerbrief"));
    SelectButton->setDefault(true);
    connect(SelectButton, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(SelectButton);
    SluitenButton = new QPushButton(QStringLiteral("S&luiten"), this);
    SluitenButton->setObjectName(QStringLiteral("SluitenButton"));
    SluitenButton->setToolTip(QStringLiteral("Sluit window zonder selecteren"));
    SluitenButton->setAutoDefault(false);
    // Closing without selecting still saves: reject() and accept() both end in done(), which runs
    // FormClose. The difference lies in the result code, not in what happens to the edits.
    connect(SluitenButton, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(SluitenButton);
    main->addLayout(bottom);
}

// --- showing and closing ------------------------------------------------------------

void TKoperNummersForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt can send a show event again while the dialog is open, for instance after it was
    // minimized. The m_showing test keeps FormShow from running a second time and moving the user
    // to another row.
    if (!m_showing) Guarded([this] { FormShow(); }, this);
}

// Prepares the dialog for one opening: start the transaction, restore the filter setting, load the
// rows, then choose the row to stand on. The filter is set before Open, so the first load already
// respects it.
void TKoperNummersForm::FormShow()
{
    m_showing = true;
    EANcomEditFDTransaction.ensureStarted();
    {
        // m_showing is already true here, so without the block a stored tick would call
        // ApplyActiveFilter before the query has been opened.
        const QSignalBlocker block(ActiveOnlyCheckBox);
        ActiveOnlyCheckBox->setChecked(m_reg ? m_reg->ReadBool(kActiveOnlySetting, false) : false);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // The guard puts the cursor back even when Open throws.
        auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        qryEANcom->SetFiltered(ActiveOnlyCheckBox->isChecked());
        if (!qryEANcom->Active()) qryEANcom->Open();
    }
    // Looks for the requested code within the current filter first. If it is missing and the
    // filter is on, the code may be inactive, so the filter goes off and the search is repeated.
    // If it is still missing, no row is focused here. Having been unticked this way, the box is
    // also stored as unticked by FormClose unless the user ticks it again.
    if (GotoEAN > 0) {
        bool found = qryEANcom->Locate(QStringLiteral("EAN"), QVariant::fromValue<qlonglong>(GotoEAN));
        if (!found && ActiveOnlyCheckBox->isChecked()) {
            {
                // Signals are blocked so the filter is applied once, by the direct call below, and
                // is in place before the second Locate.
                const QSignalBlocker block(ActiveOnlyCheckBox);
                ActiveOnlyCheckBox->setChecked(false);
            }
            ApplyActiveFilter();
            found = qryEANcom->Locate(QStringLiteral("EAN"), QVariant::fromValue<qlonglong>(GotoEAN));
        }
        if (found) focusCurrentRow();
    } else if (!EANnrscxGrid->rows().isEmpty()) {
        // Without a requested code the dialog opens on the first row the grid shows.
        EANnrscxGrid->setFocusedRow(EANnrscxGrid->rows().first());
    }
    ResetSearch();
}

// Saves what is pending and returns whether the window may close. The order matters: post, then
// commit, then refresh the trade module's lists, so they are read again after the changes are
// final. m_showing is cleared last, so a failure on the way leaves the dialog in its open state.
bool TKoperNummersForm::FormClose()
{
    try {
        PostPending(qryEANcom);
    } catch (const EQuivaneError &e) {
        // The edit stays, so the user can put it right (or undo it with Esc).
        ShowError(e.message(), this);
        // No commit has been done at this point, so the user goes on in the same transaction.
        return false;
    }
    // commitRetaining makes the changes permanent but keeps the transaction context, so qryEANcom
    // can stay open for a next showing.
    if (EANcomEditFDTransaction.isActive()) EANcomEditFDTransaction.commitRetaining();
    if (m_trade)
        for (TDataSet *ds :
             {static_cast<TDataSet *>(m_trade->qryEANcom), static_cast<TDataSet *>(m_trade->qryEANcomKopers)})
            if (ds && ds->Active()) ds->Refresh();
    if (m_reg) m_reg->WriteBool(kActiveOnlySetting, ActiveOnlyCheckBox->isChecked());
    m_showing = false;
    return true;
}

// Every accept, reject or window close passes here. When FormShow has not run, or FormClose has
// already succeeded, there is nothing to save and the dialog closes directly.
void TKoperNummersForm::done(int result)
{
    if (!m_showing) {
        QDialog::done(result);
        return;
    }
    // closed stays false both when FormClose refuses and when an exception cuts it short, so in
    // either case the window remains open with the edit in place.
    bool closed = false;
    Guarded([&] { closed = FormClose(); }, this);
    if (closed) QDialog::done(result);
}

// Watches the search box and the grid's tree for keys the dialog would otherwise treat as its own.
// Returning true ends the event here.
bool TKoperNummersForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ZoekEdit && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Unless it is caught, Enter would press the default button and close the dialog
            // instead of searching.
            Guarded([this] { Search(); }, this);
            return true;
        }
        // Esc in the grid undoes the row being edited before it closes the window.
        if (watched == EANnrscxGrid->treeView() && key == Qt::Key_Escape &&
            !cellEditing(EANnrscxGrid->treeView()) && IsEditing(qryEANcom)) {
            // This point is reached when a row is being edited but no cell editor has the focus;
            // an open editor handles its own Esc. Once the row is cancelled, a second Esc finds
            // nothing being edited and goes on to the dialog.
            Guarded([this] { qryEANcom->Cancel(); }, this);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TKoperNummersForm::focusCurrentRow()
{
    const int row = qryEANcom->CurrentRow();
    // A negative row means there is no current row, so the grid keeps the focus it has.
    if (row < 0) return;
    EANnrscxGrid->setFocusedRow(row);
    EANnrscxGrid->selectFocusedRow();
}

// --- filter, all (in)active ---------------------------------------------------------

void TKoperNummersForm::ApplyActiveFilter()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // The pending edit is posted before the filter changes, because the new filter could hide the
    // very row being edited. If posting throws, the filter stays as it was and the guard still
    // restores the cursor.
    PostPending(qryEANcom);
    qryEANcom->SetFiltered(ActiveOnlyCheckBox->isChecked());
    ResetSearch();
}

void TKoperNummersForm::SetAllActive(bool active)
{
    // Making everything inactive with the filter on would leave an empty grid, so the box is
    // unticked first. While the dialog is showing, setChecked applies the filter through the
    // toggled signal; otherwise the direct call does it.
    if (!active) {
        ResetSearch();
        if (ActiveOnlyCheckBox->isChecked()) ActiveOnlyCheckBox->setChecked(false);
        if (!m_showing) ApplyActiveFilter();
    }
    // Writes 1 or 0 to the codes of EANCOMNRS through the helper shared with other code lists.
    SetAllCodesActive(*qryEANcom, QStringLiteral("EANCOMNRS"), active ? 1 : 0,
                      QStringLiteral("Bedrijfscodes"));
    if (active) ResetSearch();
}

// --- search -------------------------------------------------------------------------

bool TKoperNummersForm::Search()
{
    // Finds the next company name that contains the typed text, ignoring case, and reports whether
    // there was one. Blank text returns false and leaves colour and position alone.
    const QString text = ZoekEdit->text().trimmed();
    if (text.isEmpty()) return false;
    m_searching = true;
    // The flag is cleared on every way out, including an exception, or later row changes by the
    // user would no longer reset the search.
    auto endSearch = qScopeGuard([this] { m_searching = false; });
    // Rows that have not been fetched yet would be missed, so everything is loaded before the row
    // list is taken.
    qryEANcom->FetchAll();
    const QList<int> rows = EANnrscxGrid->rows();
    const TField *name = qryEANcom->FieldByName(QStringLiteral("COMPANY_NAME"));
    // After a hit on the last row the search starts again at the top.
    int start = SearchRecordIndex + 1;
    // SearchRecordIndex is a position in rows, not a data set row number, and -1 leads to a start
    // at 0. With 5 rows and the last hit at position 4, start becomes 5, which is past the end, so
    // it goes back to 0.
    if (start < 0 || start >= rows.size()) start = 0;
    int hit = -1;
    // The loop runs to the end and does not wrap within one call. With matches at positions 1 and
    // 3 of 5, repeated searches give 1, then 3, then a miss in red, and then 1 again. rows[i]
    // turns the grid position into the data set row, so hits follow the order on screen.
    for (int i = start; i < rows.size(); ++i)
        if (qryEANcom->RowValue(rows[i], name).toString().contains(text, Qt::CaseInsensitive)) {
            hit = i;
            break;
        }
    QPalette pal = ZoekEdit->palette();
    pal.setColor(QPalette::Text, hit >= 0 ? kFoundColor : kNotFoundColor);
    ZoekEdit->setPalette(pal);
    QFont f = ZoekEdit->font();
    f.setBold(true);
    ZoekEdit->setFont(f);
    if (hit < 0) {
        // After a miss the next search begins at the top.
        SearchRecordIndex = -1;
        return false;
    }
    SearchRecordIndex = hit;
    EANnrscxGrid->setFocusedRow(rows[hit]);
    EANnrscxGrid->selectFocusedRow();
    // Makes the model's current row agree with the focused one when setting the focus did not
    // already do so.
    if (m_model->currentRow() != rows[hit]) m_model->setCurrentRow(rows[hit]);
    return true;
}

void TKoperNummersForm::ResetSearch()
{
    // Besides the position this also takes away the colour and bold type Search gave the box; a
    // default palette and font let the box inherit its normal look again.
    SearchRecordIndex = -1;
    if (!ZoekEdit) return;
    ZoekEdit->setPalette(QPalette());
    ZoekEdit->setFont(QFont());
}

// --- import -------------------------------------------------------------------------

TCodeListImportRequest TKoperNummersForm::CodeListImportRequest()
{
    // Describes the import for the shared code list importer. FileName, CodeListDateTime and
    // DataSet are not filled here; ImportClick adds them once a file has been chosen.
    TCodeListImportRequest r;
    r.AlwaysUpdate = true;
    r.CodeListName = QStringLiteral("EDIbulb bedrijfscodes");
    r.KeyFieldName = QStringLiteral("EAN");
    r.TableName = QStringLiteral("EANCOMNRS");
    r.CodeListID = 251;
    r.ImportColumns = {"EAN",      "COMPANY_NAME", "LEVEL_CODE",  "ROLE_CODE",     "ORGCODE",
                       "KVK",      "LEGAL_NAME",   "STREET_NAME", "STREET_NUMBER", "STREET_NUMBER_SUFFIX",
                       "POSTCODE", "CITY_NAME",    "COUNTRY_CODE"};
    r.FileColumns = {0, 1, 2, 6, 7, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    r.LastUpdateDateField = QStringLiteral("LASTUPDATE_EANCOMCODES");
    r.QuoteFieldNames = false;
    r.ShowResultInfoMsgDlg = true;
    r.DeleteFirst = true;
    // None of these fields is among ImportColumns, so their contents come from the users and not
    // from the list. They are what the confirmation text calls a code's own data.
    r.EmptyFieldsForDelete = {"ACTIVE", "EMAIL", "TEL", "OPM", "WWW", "VATNR", "BKD"};
    // This is the smallest number of 13 digits, the length of a GLN. ImportClick binds the same
    // value when it counts the rows to be deleted.
    r.MinLargeIntValue = 1000000000000LL;
    r.LargeIntFieldName = QStringLiteral("EAN");
    // The condition names EANCOMNRS in its subqueries, so it fits a statement that uses the table
    // without an alias, as the count in ImportClick does.
    r.KeepCondition = QString::fromLatin1(kReferencedCode);
    return r;
}

// Runs the import in steps that can each still stop it: is an importer available, was a file
// chosen, and does the user accept the deletions. The importer is called after these have been
// passed.
void TKoperNummersForm::ImportClick()
{
    if (!CodeListImportHook()) {
        ShowError(QStringLiteral("Error CODELIST 1\r\nDe import van codelijsten is niet beschikbaar."), this);
        return;
    }
    const QString file = OpenFileChooser()(
        this, QStringLiteral("Importeer/update bedrijfscodes uit EDIbulb codelijst"), CodelistFolder,
        QStringLiteral("EDIbulb bedrijfscodelijst (C251*.txt);;"
                       "EDIbulb bedrijfscodelijst+vervallen (F251*.txt);;"
                       "Alle bestanden (*.*)"));
    if (file.isEmpty()) return;
    // The importer receives qryEANcom itself, so the filter is taken off first; otherwise inactive
    // codes would be hidden from it. As in SetAllActive, the direct call covers a dialog that is
    // not showing.
    if (ActiveOnlyCheckBox->isChecked()) ActiveOnlyCheckBox->setChecked(false);
    if (!m_showing) ApplyActiveFilter();
    // If the box was already unticked while showing, ApplyActiveFilter has not run, so a pending
    // edit still has to be posted here.
    PostPending(qryEANcom);
    TCodeListImportRequest r = CodeListImportRequest();
    r.FileName = file;
    // The file's last modification time serves as the date of the code list.
    r.CodeListDateTime = TDateTime::fromQDateTime(QFileInfo(file).lastModified());
    r.DataSet = qryEANcom;
    EANcomEditFDTransaction.ensureStarted();
    // Counts with the delete condition of the request itself, so the number shown matches the rule
    // handed to the importer. The count runs in the dialog's transaction and therefore includes
    // edits that are posted but not yet committed.
    const qint64 count =
        TFbStatement::selectValue(
            EANcomEditFDTransaction, QStringLiteral("SELECT COUNT(*) FROM EANCOMNRS ") + r.DeleteCondition(),
            {{QStringLiteral("LARGEINTFLDNAME"), QVariant::fromValue<qlonglong>(r.MinLargeIntValue)}})
            .toLongLong();
    // The question appears when at least one code would be deleted. No is the default button, so a
    // hasty Enter cancels the import, although the filter has by then been taken off and the edit
    // posted.
    if (count > 0 &&
        MessageDlg(
            QStringLiteral("Voor de import worden %1 bedrijfscodes verwijderd: de inactieve codes en de "
                           "codes uit de codelijst zonder eigen gegevens\r\n(codes die in een koopbrief of "
                           "nota staan blijven bewaard).\r\n\r\nDoorgaan met importeren?")
                .arg(count),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, this) != mrYes)
        return;
    CodeListImportHook()(r);
    ResetSearch();
}

// --- clipboard ----------------------------------------------------------------------

void TKoperNummersForm::CopyToClipboard()
{
    // This action copies the grid's rows, which is not what a user wants while typing in a cell,
    // so it then leaves the clipboard alone.
    if (cellEditing(EANnrscxGrid->treeView())) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // The text is made from the loaded rows, so the rest is fetched first.
    qryEANcom->FetchAll();
    QGuiApplication::clipboard()->setText(GridAsText(*EANnrscxGrid));
}

// --- the main window's command ------------------------------------------------------

qint64 CompanyCodesGotoEAN(TAflevDMod &trade, int inkVerkTab)
{
    // Picks the code the dialog should open on: SELLER of the current letter when the tab index is
    // 1, BUYER for any other tab. With no open query, no letters or an empty field the result is
    // -1000, which FormShow takes as no request.
    TQuery *letters = trade.qryKBrieven;
    if (!letters || !letters->Active() || letters->IsEmpty()) return -1000;
    const TField *f =
        letters->FieldByName(inkVerkTab == 1 ? QStringLiteral("SELLER") : QStringLiteral("BUYER"));
    return f->IsNull() ? -1000 : f->AsLargeInt();
}

namespace {

// Connects the main window's company codes command to the dialog for as long as the object lives.
// Both pointers are QPointers, so they turn null if the form or the trade module is destroyed
// first.
class TCompanyCodesCommand : public QObject, public IQVaflevCommandHandler
{
public:
    TCompanyCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade) : m_form(&form), m_trade(&trade)
    {
        form.BindCommand(TQVaflevCommand::CompanyCodes, this);
    }
    ~TCompanyCodesCommand() override
    {
        // Unbinding keeps the form from calling a handler that no longer exists; a form that has
        // already gone is skipped.
        if (m_form) m_form->BindCommand(TQVaflevCommand::CompanyCodes, nullptr);
    }
    void RunCommand(TQVaflevCommand) override { run(); }

private:
    void run()
    {
        if (!m_trade || !m_form) return;
        // The dialog lives for one command and uses the trade module's connection, but with its
        // own transaction.
        TKoperNummersForm window(m_trade->Connection(), m_form, m_trade);
        // Opened this way the dialog serves for maintenance, and the result of ShowModal is not
        // used. The select button is therefore hidden and Enter goes to the close button.
        window.SelectButton->setVisible(false);
        window.SluitenButton->setDefault(true);
        // GotoEAN has to be set before the dialog is shown, because FormShow reads it.
        window.GotoEAN = CompanyCodesGotoEAN(*m_trade, m_form->InkVerkTabIndex());
        TKoperNummersForm::ShowModal(window);
    }

    QPointer<TQuivaneMainForm> m_form;
    QPointer<TAflevDMod> m_trade;
};

} // namespace

// The caller owns the returned object and must keep it: destroying it removes the command's
// handler from the form.
std::unique_ptr<QObject> BindCompanyCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade)
{
    return std::make_unique<TCompanyCodesCommand>(form, trade);
}
