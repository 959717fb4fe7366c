/*
 * Runs the settings window: it builds controls from the rows of Settings(), moves values between
 * them and the settings store, and edits the agent-party table and the code tables in grids. The
 * constructor creates the datasets before the controls, opens tables and then loads the values. On
 * show, FormShow() moves the six datasets to the window's own transaction. OK, cancel and Escape
 * end in done(), which calls FormClose(): OK posts, stores and commits, while cancel drops pending
 * rows and ends the transaction scope without a commit. m_bindings holds one entry per setting, in
 * the order of Settings(), and m_showing marks the time between FormShow() and a finished close.
 */
#include "trade/AflOptunit.h"
#include "platform/dataset/DataSetHelpers.h"
#include "trade/AflOptParts.h"
#include "trade/AflOptSettings.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "core/InfoMemoForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dataset/TableCommits.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/GridRowLink.h"
#include "trade/NavigatorBar.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The destructor sets this back to null, but only when it still points at the window being
// destroyed.
TAflOptForm *AflOptForm = nullptr;
TAflOptForm::TTestSeams TAflOptForm::TestSeams;

using namespace AflOpt;

namespace {

// A combo box that keeps a value, also one that none of its items has.
class TValueComboFld : public TComboBoxFld
{
public:
    // The value follows the current index only when the change does not come from setValue().
    // Index -1, which clear() produces, leaves the held value as it was.
    explicit TValueComboFld(QWidget *parent) : TComboBoxFld(parent)
    {
        connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_setting && i >= 0) m_value = itemData(i);
        });
    }
    QVariant value() const { return m_value; }
    // The index may be -1 for a value without an item: setValue(14, -1) shows an empty box while
    // value() still gives 14. Without m_setting, the signal sent by setCurrentIndex() could
    // replace the value with the data of the selected item.
    void setValue(const QVariant &value, int index)
    {
        m_setting = true;
        m_value = value;
        setCurrentIndex(index);
        m_setting = false;
    }

private:
    QVariant m_value;
    bool m_setting = false;
};

// --- the agent-party grid ----------------------------------------------------------

const TGridBandDef kIVBsBands[] = {
    {.caption = "Algemeen"},
    {.caption = "Kweker/verkoper"},
    {.caption = "Inkoop"},
};

// The list is built once and lives as long as the program, so the reference stays valid.
// SetTradeLookups() falls back on it when its caller gives no items.
const QList<TGridComboItem> &allowEditOrderItems()
{
    static const QList<TGridComboItem> items = {
        {0, QStringLiteral("Alleen lezen")},
        {1, QStringLiteral("Toevoegen")},
        {2, QStringLiteral("Toevoegen/bewerken")},
    };
    return items;
}

// clang-format off
const TGridColumnDef kIVBsColumns[] = {
    {.field = "GLN", .caption = "IVB Naam", .band = 0, .width = 160, .editor = TGridEditor::LookupCombo,
     .name = "IVBNaam"},
    {.field = "DESCRIPTION", .caption = "Omschrijving", .band = 0, .width = 120},
    {.field = "GLN", .caption = "GLN", .band = 0, .width = 110},
    {.field = "RELATIENR", .caption = "Relatienr", .band = 0, .width = 70},
    {.field = "UN", .caption = "Gebruikersnaam", .band = 0, .width = 100},
    {.field = "PW", .caption = "Wachtwoord", .band = 0, .width = 90},
    {.field = "ACTIVE", .caption = "Actief", .band = 0, .width = 45, .editor = TGridEditor::CheckBox},
    {.field = "MUTDATETIMETOLMILISECS", .caption = "Tolerantie (ms)", .band = 0, .width = 80,
     .editor = TGridEditor::Number},
    {.field = "ALLOWEDITORDER", .caption = "Koopbr.bewerken", .band = 0, .width = 120,
     .editor = TGridEditor::ImageCombo},
    {.field = "GLN_SELLER", .caption = "Verkoper (GLN)", .band = 0, .width = 160,
     .editor = TGridEditor::LookupCombo},
    {.field = "SOAPURL", .caption = "SOAP URL", .band = 1, .width = 220},
    {.field = "MUTATIONDATETIME", .caption = "Laatste mutatie", .band = 1, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "MUTATIONDATETIME_DELCONFIRM", .caption = "Laatste mutatie lev.bevestiging", .band = 1, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "SOAPURL_CUST", .caption = "SOAP URL", .band = 2, .width = 220},
    {.field = "MUTATIONDATETIME_CUST", .caption = "Laatste mutatie", .band = 2, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "MUTATIONDATETIME_DEL_CUST", .caption = "Laatste mutatie levering", .band = 2, .width = 120,
     .editor = TGridEditor::DateTime},
};
// clang-format on

// The only fields of the direct-delivery row that may change.
bool directDeliveryEditable(const QString &field)
{
    // Field names are compared without regard to case, so the answer does not depend on how a
    // column definition spells them.
    return field.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("ALLOWEDITORDER"), Qt::CaseInsensitive) == 0;
}

bool isDirectDeliveryGln(const QVariant &gln)
{
    // A null has to be told apart from a stored 0, because toLongLong() gives 0 for both. Without
    // the first two tests a new row whose GLN is still empty would become read-only and
    // undeletable, like the direct-delivery row.
    return gln.isValid() && !gln.isNull() && gln.toLongLong() == 0;
}

// Shows the line edit of the password column masked while it is edited.
class TPasswordEditorFilter : public QObject
{
public:
    TPasswordEditorFilter(TGridView *grid, QObject *parent) : QObject(parent), m_grid(grid) {}

protected:
    // Watches the viewport of the tree view, since a cell editor is created as its child. The
    // event is passed on to the base class, so nothing is swallowed here.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // At ChildAdded the child can still be under construction, and then the cast to QLineEdit
        // fails. ChildPolished comes later, when the editor is complete, and gives the second
        // chance to mask it.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            auto *edit = qobject_cast<QLineEdit *>(static_cast<QChildEvent *>(event)->child());
            if (edit) {
                // The event does not say which cell is edited, so the current cell of the tree
                // decides. A column outside the grid's range counts as an ordinary one.
                const int col = TGridViewModel::gridColumnOf(m_grid->treeView()->currentIndex().column());
                const bool pw = col >= 0 && col < m_grid->columnCount() &&
                                m_grid->gridData().column(col).field() == QLatin1String("PW");
                edit->setEchoMode(pw ? QLineEdit::Password : QLineEdit::Normal);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TGridView *m_grid;
};

QString maskedText(const QString &text)
{
    // Eight bullets whatever the length, so a text of 3 and one of 20 characters look the same. An
    // empty password stays visibly empty.
    return text.isEmpty() ? QString() : QString(8, QChar(0x2022));
}

// The grid column of a setting's value: the company grid has its captions in column 0.
int valueColumn(const TOptDef &d)
{
    // For example, a CompanyRow setting with row 4 has its caption in cell (4, 0) and its value in
    // (4, 1), whatever its col says. An AuctionCell uses its own col.
    return d.ctl == TOptCtl::CompanyRow ? 1 : d.col;
}

const QColor kFoundColor(0, 128, 0);
const QColor kNotFoundColor(255, 0, 0);
const QColor kDirectDeliveryColor(255, 250, 205);

} // namespace

namespace AflOpt {

// --- a navigator over a dataset --------------------------------------------------

QToolBar *makeNavigator(TDataSet *ds, const QString &name, QWidget *parent)
{
    // Each button works on the dataset given here. The same parent owns the bar and stands behind
    // the delete question.
    QToolBar *bar = MakeNavigatorBar(
        parent, name,
        {
            {"|<", "Eerste", nullptr, [](TDataSet &d) { d.First(); }},
            {"<", "Vorige", nullptr, [](TDataSet &d) { d.Prior(); }},
            {">", "Volgende", nullptr, [](TDataSet &d) { d.Next(); }},
            {">|", "Laatste", nullptr, [](TDataSet &d) { d.Last(); }},
            {"+", "Toevoegen", nullptr, [](TDataSet &d) { d.Insert(); }},
            {"-", "Verwijderen", nullptr,
             [parent](TDataSet &d) {
                 // On an empty dataset the button does nothing. Otherwise the delete needs an
                 // explicit Yes, with No as the default button.
                 if (!d.IsEmpty() &&
                     MessageDlg(QStringLiteral("Record verwijderen?"), TMsgDlgType::mtConfirmation,
                                mbYes | mbNo, mbNo, parent) == mrYes)
                     d.Delete();
             }},
            {"Wijzig", "Wijzigen", nullptr, [](TDataSet &d) { d.Edit(); }},
            {"Opslaan", "Opslaan", nullptr, [](TDataSet &d) { d.Post(); }},
            {"Annuleer", "Annuleren", nullptr, [](TDataSet &d) { d.Cancel(); }},
            {"Ververs", "Verversen", nullptr,
             [](TDataSet &d) {
                 // Leaves the edit state first, so that the reload starts from a dataset that is
                 // only browsing.
                 d.CheckBrowseMode();
                 d.Refresh();
             }},
        },
        [ds] { return ds; }, parent);
    bar->setIconSize(QSize(16, 16));
    return bar;
}

} // namespace AflOpt

// --- creation ---------------------------------------------------------------------

TAflOptForm::TAflOptForm(TFbConnection &connection, QWidget *parent)
    : QDialog(parent), AflOptFDTransaction(connection), m_connection(&connection)
{
    setObjectName(QStringLiteral("AflOptForm"));
    setWindowTitle(QStringLiteral("In- en Verkoop instellingen"));
    // The datasets must exist first, because the grids, models and navigators made by
    // createControls() take their pointers. FillGridCaptions() in turn needs the grid and the
    // bindings that createControls() makes.
    createDataSets();
    createControls();
    FillGridCaptions();
    IVBsFDQuery->Open();
    // The tables open before the settings are loaded, because fillUnitItems() lists units only
    // from an open table.
    for (const CodeTableParts &p : m_codeParts)
        p.tb->Open();
    // m_showing is still false here, so this first load leaves the password fields blank and does
    // not apply the filters of the code tables.
    GetDataFromRegistry();
    ResetConditieSearch();
    fitTabsInDefaultSize();
}

void TAflOptForm::fitTabsInDefaultSize()
{
    // Every tab in sight at the default size, as far as the screen allows.
    QTabBar *bar = PageControl1->tabBar();
    // Has to be set before the size hint is asked for, since only without eliding does the hint
    // cover the full captions.
    bar->setElideMode(Qt::ElideNone);
    bar->setUsesScrollButtons(true);
    const QMargins m = layout()->contentsMargins();
    // With a tab bar of 900 pixels and side margins of 9 each, the width becomes 900 + 18 + 8 =
    // 926, unless the window's own hint is larger. A screen with 900 available pixels would cap
    // that at 860, and the scroll buttons then reach the remaining tabs.
    int width = qMax(sizeHint().width(), bar->sizeHint().width() + m.left() + m.right() + 8);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width() - 40);
    resize(width, sizeHint().height());
}

TAflOptForm::~TAflOptForm()
{
    // Both global links are cleared only when they point at this window, so destroying one window
    // leaves the link to another intact.
    if (AflOptForm == this) AflOptForm = nullptr;
    if (QVglobalDmod && QVglobalDmod->BackupLinks.TradeSettings == this)
        QVglobalDmod->BackupLinks.TradeSettings = nullptr;
    // The grids and their models go first, then the datasets, before their transaction.
    for (TGridView *g : {IVBscxGrid, FustcodescxGrid, CondscxGrid, PayCondscxGrid, UnitCodescxGrid})
        if (g) g->setModel(nullptr);
    // The models are children of the window and outlive this destructor body, so they must let go
    // of the datasets that are deleted next.
    for (TDataSetModel *m : m_models)
        m->setDataSet(nullptr);
    // The window would delete its children by itself, but only after its members are gone,
    // AflOptFDTransaction among them. The explicit delete keeps the transaction alive until the
    // datasets have ended.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{IVBsFDQuery, tbFustcodes, tbCondities,
                                                          tbAllCondities, tbPaycondities, tbUnitCodes})
        delete ds;
}

void TAflOptForm::createDataSets()
{
    using FT = TFieldType;
    IVBsFDQuery = new TQuery(*m_connection, this);
    IVBsFDQuery->setObjectName(QStringLiteral("IVBsFDQuery"));
    // The left join keeps agent parties whose GLN has no entry in EANCOMNRS; their COMPANY_NAME is
    // then null.
    IVBsFDQuery->SetSQL(QStringLiteral(
        "SELECT I.ID, I.GLN, I.SOAPURL, I.SOAPURL_CUST, I.UN, I.PW, E.COMPANY_NAME, I.DESCRIPTION,\n"
        "  I.MUTDATETIMETOLMILISECS, I.ACTIVE, I.MUTATIONDATETIME, I.MUTATIONDATETIME_DELCONFIRM,\n"
        "  I.MUTATIONDATETIME_CUST, I.MUTATIONDATETIME_DEL_CUST, I.RELATIENR, I.ALLOWEDITORDER, "
        "I.GLN_SELLER\n"
        "FROM IVBS I LEFT JOIN EANCOMNRS E ON I.GLN = E.EAN\n"
        "ORDER BY I.ID"));
    // A joined query needs to be told which table to change and by which key. COMPANY_NAME comes
    // from the other table, which is why its field below is read-only and has InUpdate set to
    // false. The generator supplies the ID of a new row.
    IVBsFDQuery->UpdateTable = QStringLiteral("IVBS");
    IVBsFDQuery->KeyFields = QStringLiteral("ID");
    IVBsFDQuery->GeneratorName = QStringLiteral("IVBS_ID_GEN");
    IVBsFDQuery->AutoIncField = QStringLiteral("ID");
    const TFieldDef ivbFields[] = {
        {.FieldName = "ID", .DataType = FT::ftInteger, .Visible = false},
        {.FieldName = "GLN", .DataType = FT::ftLargeint, .DisplayLabel = "GLN", .Required = true},
        {.FieldName = "SOAPURL", .DataType = FT::ftString, .Size = 400, .DisplayLabel = "SOAP URL"},
        {.FieldName = "SOAPURL_CUST",
         .DataType = FT::ftString,
         .Size = 400,
         .DisplayLabel = "SOAP URL inkoop"},
        {.FieldName = "UN", .DataType = FT::ftString, .Size = 26, .DisplayLabel = "Gebruikersnaam"},
        {.FieldName = "PW", .DataType = FT::ftString, .Size = 26, .DisplayLabel = "Wachtwoord"},
        {.FieldName = "COMPANY_NAME",
         .DataType = FT::ftString,
         .Size = 70,
         .DisplayLabel = "IVB Naam",
         .ReadOnly = true,
         .InUpdate = false},
        {.FieldName = "DESCRIPTION",
         .DataType = FT::ftString,
         .Size = 20,
         .DisplayLabel = "Omschrijving",
         .Required = true},
        {.FieldName = "MUTDATETIMETOLMILISECS", .DataType = FT::ftFloat},
        {.FieldName = "ACTIVE", .DataType = FT::ftSmallint, .DisplayLabel = "Actief"},
        {.FieldName = "MUTATIONDATETIME", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_DELCONFIRM", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_CUST", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_DEL_CUST", .DataType = FT::ftDateTime},
        {.FieldName = "RELATIENR", .DataType = FT::ftString, .Size = 20, .DisplayLabel = "Relatienr"},
        {.FieldName = "ALLOWEDITORDER", .DataType = FT::ftSmallint, .DisplayLabel = "Koopbr.bewerken"},
        {.FieldName = "GLN_SELLER", .DataType = FT::ftLargeint},
    };
    for (const TFieldDef &f : ivbFields)
        IVBsFDQuery->AddField(f);
    // The exception is what stops the delete. Because the test sits on the dataset, it holds for
    // the navigator button as well as for other callers of Delete().
    IVBsFDQuery->BeforeDelete = [](TDataSet &ds) {
        if (isDirectDeliveryGln(ds.FieldByName(QStringLiteral("GLN"))->Value()))
            throw EDatabaseError(
                QStringLiteral("Error IVB 1"),
                QStringLiteral("De regel voor directe levering (GLN 0) kan niet verwijderd worden."));
    };
    dsIVBs = new TDataSource(IVBsFDQuery, this);

    // Makes one code table with its fields, sorted by the given index fields. Each table made here
    // must have an ACTIVE field, because the filter reads it by name.
    auto makeTable = [this](const char *name, const char *table, const char *index,
                            std::initializer_list<TFieldDef> fields) {
        auto *tb = new TTable(*m_connection, this);
        tb->setObjectName(QString::fromLatin1(name));
        tb->TableName = QString::fromLatin1(table);
        tb->IndexFieldNames = QString::fromLatin1(index);
        for (const TFieldDef &f : fields)
            tb->AddField(f);
        // This only hands over the test. Whether it applies is a separate switch:
        // ApplyCodeFilter() is called for the filter boxes, and FormClose() turns filtering off
        // with SetFiltered(false).
        tb->SetFilter(
            [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() == 1; });
        return tb;
    };
    const TFieldDef active = {.FieldName = "ACTIVE", .DataType = FT::ftSmallint, .DisplayLabel = "Actief"};
    tbFustcodes = makeTable(
        "tbFustcodes", "FUSTCODES", "FUSTCODE",
        {{.FieldName = "FUSTCODE", .DataType = FT::ftInteger, .DisplayLabel = "Fustcode", .Required = true},
         {.FieldName = "FUSTOMSCHR", .DataType = FT::ftString, .Size = 2000, .DisplayLabel = "Omschrijving"},
         {.FieldName = "ABBREV", .DataType = FT::ftString, .Size = 3, .DisplayLabel = "Afkorting"},
         active});
    // The array behind this list lives as long as the variable, so both tables over CONDITIES can
    // take their fields from it.
    const std::initializer_list<TFieldDef> condFields = {
        {.FieldName = "Code", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
        {.FieldName = "Omschrijving", .DataType = FT::ftString, .Size = 2000, .DisplayLabel = "Omschrijving"},
        active};
    tbCondities = makeTable("tbCondities", "CONDITIES", "Code", condFields);
    // A second dataset over CONDITIES with no index fields. It has a state of its own:
    // switchTransaction() refreshes it when it is open but does not open it.
    tbAllCondities = makeTable("tbAllCondities", "CONDITIES", "", condFields);
    tbPaycondities =
        makeTable("tbPaycondities", "PAYCONDITIES", "CODE",
                  {{.FieldName = "CODE", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
                   {.FieldName = "OMSCHRIJVING",
                    .DataType = FT::ftString,
                    .Size = 2000,
                    .DisplayLabel = "Omschrijving"},
                   active});
    tbUnitCodes = makeTable(
        "tbUnitCodes", "UNITCODES", "UNITCODE",
        {{.FieldName = "UNITCODE", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
         {.FieldName = "UNITOMSCHR",
          .DataType = FT::ftString,
          .Size = 2000,
          .DisplayLabel = "Eenheid",
          .Required = true},
         active});
    dsFustcodes = new TDataSource(tbFustcodes, this);
    dsCondities = new TDataSource(tbCondities, this);
    dsPaycondities = new TDataSource(tbPaycondities, this);
    dsUnitCodes = new TDataSource(tbUnitCodes, this);
    // They are the lots' and notes' look-up lists too: imports from elsewhere show at once.
    for (TTable *tb : {tbFustcodes, tbCondities, tbAllCondities, tbPaycondities, tbUnitCodes})
        RefreshOnTableCommit(*tb, {tb->TableName});
}

// The order matters: pages first, then buildSettings() to fill them, then the buttons that join
// rows which buildSettings() has made. Tabs appear in the order in which the pages are added, so
// the grid pages are created in between.
void TAflOptForm::createControls()
{
    auto *main = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    main->addWidget(PageControl1);

    // The page is passed as a reference to the pointer, so the call also sets the member of the
    // window.
    auto addPage = [this](QWidget *&page, const char *name, const char *caption) {
        page = new QWidget(PageControl1);
        page->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(page, QString::fromUtf8(caption));
        return page;
    };
    // Indexed by TOptPage. An entry stays null when no page with that number is made, and a
    // setting that names such a page could not be placed by buildSettings().
    std::vector<QWidget *> pages(pgCount, nullptr);
    auto settingsPage = [&](QWidget *&page, const char *name, const char *caption, TOptPage pg) {
        addPage(page, name, caption);
        auto *l = new QVBoxLayout(page);
        pages[pg] = page;
        (void)l;
    };
    settingsPage(AlgemeenTabSheet, "AlgemeenTabSheet", "Algemeen", pgAlgemeen);
    settingsPage(BedrGegTabSheet, "BedrGegTabSheet", "Bedrijfsgeg.", pgBedrGeg);
    settingsPage(BedrLogoTabSheet, "BedrLogoTabSheet", "Bedrijfslogo", pgBedrLogo);
    settingsPage(ToeslagenTabSheet, "ToeslagenTabSheet", "Toeslagen/BTW", pgToeslagen);
    settingsPage(PrintenTabSheet, "PrintenTabSheet", "Printen", pgPrinten);
    settingsPage(EDIbulbTabSheet, "EDIbulbTabSheet", "EDIbulb verwerking", pgEDIbulb);
    addPage(IVBsTabSheet, "IVBsTabSheet", "IVBs");
    createIVBsPage();
    settingsPage(KRTabSheet, "KRTabSheet", "KR", pgKR);
    // A table whose page is pgCount has no settings. For the others the settings go into the child
    // named SettingsPanel, which needs a box layout, because buildSettings() and the stretch loop
    // below cast to one.
    for (const TCodeTableDef &d : codeTables()) {
        QWidget *page = createCodeTablePage(d.table);
        if (d.page != pgCount) pages[d.page] = page->findChild<QWidget *>(QStringLiteral("SettingsPanel"));
    }
    settingsPage(InternetTabSheet, "InternetTabSheet", "Internet", pgInternet);
    // The page is never shown: out of the tab bar, whose scroll arrows stop at a hidden tab.
    PageControl1->removeTab(PageControl1->indexOf(InternetTabSheet));
    // Taking the tab out does not delete the page. Its settings keep their controls and are loaded
    // and stored with the rest.
    InternetTabSheet->hide();

    buildSettings(pages);

    // Logo page: search and clear buttons, the picture.
    {
        // buildSettings() must have run: it creates the layout holding the label and field of this
        // setting, and the two buttons are appended to it.
        auto *row = m_bindings[settingIndex().value(QStringLiteral("BedrLogoEdit"))].row;
        ZoekLogoBtn = new QPushButton(QStringLiteral("&Zoek"), BedrLogoTabSheet);
        ZoekLogoBtn->setObjectName(QStringLiteral("ZoekLogoBtn"));
        LeegLogoBtn = new QPushButton(QStringLiteral("&Leeg"), BedrLogoTabSheet);
        LeegLogoBtn->setObjectName(QStringLiteral("LeegLogoBtn"));
        row->addWidget(ZoekLogoBtn);
        row->addWidget(LeegLogoBtn);
        BedrLogoImage = new QLabel(BedrLogoTabSheet);
        BedrLogoImage->setObjectName(QStringLiteral("BedrLogoImage"));
        BedrLogoImage->setToolTip(
            QStringLiteral("Bedrijfs logo afbeelding voor Directe Levering Nota printout"));
        BedrLogoImage->setMinimumSize(200, 120);
        BedrLogoImage->setAlignment(Qt::AlignCenter);
        BedrLogoTabSheet->layout()->addWidget(BedrLogoImage);
        connect(ZoekLogoBtn, &QPushButton::clicked, this,
                [this] { Guarded([this] { ZoekLogoBtnClick(); }, this); });
        connect(LeegLogoBtn, &QPushButton::clicked, this, [this] { LeegLogoBtnClick(); });
    }
    // Note design: the chooser beside its field.
    {
        // Depends on buildSettings() in the same way as the logo buttons: the row of this field
        // must exist already.
        auto *row = m_bindings[settingIndex().value(QStringLiteral("LevNotaPDFdesignFileName"))].row;
        SelectLevNotaDesignBtn = new QPushButton(QStringLiteral("Selecteer..."), EDIbulbTabSheet);
        SelectLevNotaDesignBtn->setObjectName(QStringLiteral("SelectLevNotaDesignBtn"));
        row->addWidget(SelectLevNotaDesignBtn);
        connect(SelectLevNotaDesignBtn, &QPushButton::clicked, this,
                [this] { Guarded([this] { SelectLevNotaDesignBtnClick(); }, this); });
    }
    // The stretch goes in after the last control, so that a tall window leaves its spare room at
    // the bottom instead of spreading the controls.
    for (QWidget *page : pages)
        if (page && page->layout()) static_cast<QVBoxLayout *>(page->layout())->addStretch();

    // The signal fires only when the tick changes, so GetDataFromRegistry() also calls
    // updateSmtpAuth() itself for a load that leaves it the same.
    connect(SMTPauth, &QCheckBox::toggled, this, [this] { updateSmtpAuth(); });

    auto *buttons = new QHBoxLayout;
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Annuleer"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setProperty("ModalResult", int(mrCancel));
    buttons->addWidget(HelpBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    main->addLayout(buttons);
    // accept() and reject() both pass through done(), so closing can still be refused there, for
    // instance when a number is out of range.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(7030);
    });
}

// Makes one binding per row of Settings(), with the control or grid cell that holds its value, and
// then sets the typed members as shortcuts into those bindings. The controls belong to their
// parent widgets, not to the bindings.
void TAflOptForm::buildSettings(const std::vector<QWidget *> &pages)
{
    QHash<QString, QWidget *> groups;
    // Gives the widget in which a setting stands: the page itself, or a group box that is made
    // when the first setting of that group comes by. The order of Settings() therefore fixes the
    // order on the page.
    auto container = [&](const TOptDef &d) -> QWidget * {
        QWidget *page = pages[d.page];
        if (!d.group) return page;
        // The page number is part of the id, so equal captions on two pages give two boxes. A row
        // on pgToeslagen (3) with group "BTW" gets the id "3/BTW".
        const QString id = QString::number(int(d.page)) + QLatin1Char('/') + QString::fromUtf8(d.group);
        if (QWidget *g = groups.value(id)) return g;
        auto *box = new QGroupBox(QString::fromUtf8(d.group), page);
        new QVBoxLayout(box);
        page->layout()->addWidget(box);
        // By text: a group name's literal may have another address in each translation unit.
        const auto is = [&d](const char *group) { return qstrcmp(d.group, group) == 0; };
        // The settings in these hidden boxes still have bindings, so their values are loaded and
        // stored as usual.
        if (is(kGrpVeiling) || is(kGrpMarges)) box->setVisible(false);
        if (is(kGrpBedrijf)) {
            // The grid is created only together with this group box. A CompanyRow setting must
            // therefore stand in this group, or come after one that does, and its row must lie in
            // 0 to 15.
            BedrGegGrid = new QTableWidget(16, 2, box);
            BedrGegGrid->setObjectName(QStringLiteral("BedrGegGrid"));
            BedrGegGrid->horizontalHeader()->setVisible(false);
            BedrGegGrid->verticalHeader()->setVisible(false);
            BedrGegGrid->horizontalHeader()->setStretchLastSection(true);
            BedrGegGrid->setColumnWidth(0, 110);
            box->layout()->addWidget(BedrGegGrid);
        } else if (is(kGrpVeiling)) {
            // The same holds for AuctionCell settings and their group: rows 0 to 7, one for each
            // auction in the header, and columns 0 and 1.
            VeilingGegGrid = new QTableWidget(8, 2, box);
            VeilingGegGrid->setObjectName(QStringLiteral("VeilingGegGrid"));
            VeilingGegGrid->setHorizontalHeaderLabels(
                {QStringLiteral("NAW nummer"), QStringLiteral("EDIbulb e-mail adres")});
            VeilingGegGrid->setVerticalHeaderLabels({"ABM", "CNB", "HOB", "FBT", "FBA", "BTC", "IGH", "BEB"});
            VeilingGegGrid->horizontalHeader()->setStretchLastSection(true);
            box->layout()->addWidget(VeilingGegGrid);
        }
        groups.insert(id, box);
        return box;
    };

    m_bindings.reserve(Settings().size());
    // Exactly one binding is added per row and none is skipped, so an index from settingIndex() is
    // valid for m_bindings too. binding() relies on that.
    for (const TOptDef &d : Settings()) {
        Binding b;
        // The binding keeps a pointer to the row, so the rows of Settings() must stay in place for
        // as long as the window lives.
        b.def = &d;
        QWidget *parent = container(d);
        const QString name = QString::fromLatin1(d.name ? d.name : d.key);
        const QString caption = QString::fromUtf8(d.caption);
        // Puts label and control side by side and keeps the row layout in the binding, so that
        // buttons can be added to it later.
        auto addRow = [&](QWidget *control, bool withLabel) {
            b.row = new QHBoxLayout;
            if (withLabel) {
                b.label = new QLabel(caption, parent);
                b.label->setBuddy(control);
                b.row->addWidget(b.label);
            }
            b.row->addWidget(control, 1);
            static_cast<QBoxLayout *>(parent->layout())->addLayout(b.row);
        };
        switch (d.ctl) {
        case C::Check: {
            auto *c = new TCheckFld(parent);
            c->setText(caption);
            b.control = c;
            parent->layout()->addWidget(c);
            break;
        }
        case C::Num: {
            auto *n = new TNumFld(parent);
            n->setObjectName(name);
            n->SetDataType(d.type == T::I ? dtInteger : dtDouble);
            if (d.type == T::F) {
                n->SetNumericType(ntFixed);
                n->SetDecimals(d.decimals);
            }
            // The maximum first: a minimum above the maximum would be lowered to it.
            n->SetMax(d.max);
            n->SetMin(d.min);
            n->SetValidate(true);
            // A value outside its range is told in the words of the window.
            n->OnRangeValidate = [n, caption](QObject *, Extended value, Extended min, Extended max,
                                              QString &error) {
                // Returning without touching error accepts the value; both limits belong to the
                // range.
                if (value >= min && value <= max) return;
                QString what = caption;
                // The caption is stripped of its shortcut sign and closing colons: "&Marge:" would
                // be quoted as "Marge". If nothing is left, the object name stands in.
                what.remove(QLatin1Char('&'));
                while (what.endsWith(QLatin1Char(':')))
                    what.chop(1);
                if (what.trimmed().isEmpty()) what = n->objectName();
                error =
                    QStringLiteral("De waarde van \"%1\" (%2) moet liggen tussen %3 en %4.")
                        .arg(what, n->GetValueString(value), n->GetValueString(min), n->GetValueString(max));
            };
            n->SetCustomUnitStr(QString::fromUtf8(d.unit));
            // Only the label is emptied for a hidden caption. The range message above has its own
            // copy and can still name the field.
            n->EditLabel()->SetCaption(d.hiddenLabel ? QString() : caption);
            n->setMaximumWidth(90);
            b.row = new QHBoxLayout;
            b.row->addWidget(n->EditLabel());
            b.row->addWidget(n);
            b.row->addWidget(n->EditUnitLabel());
            b.row->addStretch();
            static_cast<QBoxLayout *>(parent->layout())->addLayout(b.row);
            b.control = n;
            break;
        }
        case C::Edit:
        case C::Password: {
            auto *e = new TStringFld(parent);
            if (d.ctl == C::Password) e->setEchoMode(QLineEdit::Password);
            b.control = e;
            addRow(e, true);
            break;
        }
        case C::Memo: {
            auto *m = new TMemoFld(parent);
            m->setMaximumHeight(80);
            b.control = m;
            b.label = new QLabel(caption, parent);
            parent->layout()->addWidget(b.label);
            parent->layout()->addWidget(m);
            break;
        }
        case C::Combo: {
            auto *c = new TValueComboFld(parent);
            // A combo without items in its row starts empty; StdVerkPrijsEenhCode gets its units
            // from fillUnitItems(). The two lists here must run in step, text i belonging to value
            // i.
            if (d.items) {
                const QStringList texts = itemTexts(d.items);
                const QList<int> values = itemValues(d.items);
                for (int i = 0; i < texts.size(); ++i)
                    c->addItem(texts[i], values[i]);
            }
            b.control = c;
            addRow(c, true);
            b.row->addStretch();
            break;
        }
        case C::Radio: {
            auto *r = new TRadioGrpFld(parent);
            r->setObjectName(name);
            r->setTitle(caption);
            // The position of a text decides what is stored, because the value is the item index
            // plus the offset. Reordering the texts would change the meaning of values already
            // stored.
            r->SetItems(itemTexts(d.items));
            b.control = r;
            parent->layout()->addWidget(r);
            break;
        }
        case C::CompanyRow:
            b.grid = BedrGegGrid;
            break;
        case C::AuctionCell:
            b.grid = VeilingGegGrid;
            break;
        }
        if (b.control) {
            b.control->setObjectName(name);
            if (d.hint) b.control->setToolTip(QString::fromUtf8(d.hint));
            if (d.hidden) {
                b.control->setVisible(false);
                if (b.label) b.label->setVisible(false);
            }
        }
        // setControlValue() writes to this item without testing for null, so each setting kept in
        // a grid must get one here. The grid owns it.
        if (b.grid) {
            auto *item = new QTableWidgetItem;
            b.grid->setItem(d.row, valueColumn(d), item);
        }
        m_bindings.push_back(b);
    }

    // These helpers cast without a check. The kind of control in Settings() must match the helper
    // used for the key: making a Check setting a Combo would turn its cast below into a wrong one.
    // An unknown key throws in SettingControl().
    auto check = [this](const char *key) {
        return static_cast<TCheckFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto num = [this](const char *key) {
        return static_cast<TNumFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto edit = [this](const char *key) {
        return static_cast<TStringFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto combo = [this](const char *key) {
        return static_cast<TComboBoxFld *>(SettingControl(QString::fromLatin1(key)));
    };
    AutoBoek = check("AutoBoek");
    StdABfullwidth = check("StdABfullwidth");
    ConfirmKbriefCancel = check("ConfirmKbriefCancel");
    KBinvulcheck = check("KBinvulcheck");
    NoVATwithNumberCheckBox = check("NoVATwithNumber");
    LevNotaAutoOutBox = check("LevNotaAutoOutBox");
    ConfirmNotaCancel = check("ConfirmNotaCancel");
    SMTPauth = check("SMTPauth");
    FustCodesFilterActiveCBox = check("FustcodesFilterActive");
    CondsFilterActiveCBox = check("CondsFilterActive");
    PayCondsFilterActiveCBox = check("PayCondsFilterActive");
    VoorschotPercHV = num("VoorschotPercHV");
    ProvisiePerc = num("ProvisiePerc");
    LaagBTWperc = num("LaagBTWperc");
    HoogBTWperc = num("HoogBTWperc");
    InvoiceAlertMargin = num("InvoiceAlertMargin");
    StdVeiling = combo("StdVeiling");
    StdFrancoIndex = combo("StdFrancoIndex");
    StdVerkPrijsEenhCode = combo("StdVerkPrijsEenhCode");
    BedrLogoEdit = edit("BedrLogoEdit");
    LevNotaPDFdesignFileName = edit("LevNotaPDFdesignFileName");
    KR_PW = edit("KR_PW");
    KR_SOAP_URL = edit("KR_SOAP_URL");

    // The enum value is used as the index, so m_codeParts must hold its entries in the order of
    // TAflOptCodeTable and must be filled before this point.
    m_codeParts[int(TAflOptCodeTable::Fustcodes)].filterBox = FustCodesFilterActiveCBox;
    m_codeParts[int(TAflOptCodeTable::Condities)].filterBox = CondsFilterActiveCBox;
    m_codeParts[int(TAflOptCodeTable::Paycondities)].filterBox = PayCondsFilterActiveCBox;
    // The loop connects the filterBox of each entry, so a table not named in the three lines above
    // needs its box set beforehand.
    for (const CodeTableParts &p : m_codeParts) {
        const TAflOptCodeTable t = p.table;
        // While the window is closed a loaded tick must not filter the table, hence the test on
        // m_showing. FormShow() applies the filters itself, since a box that keeps its state sends
        // no signal.
        connect(p.filterBox, &QCheckBox::toggled, this, [this, t] {
            if (m_showing) Guarded([this, t] { ApplyCodeFilter(t); }, this);
        });
    }
}

QWidget *TAflOptForm::createIVBsPage()
{
    auto *layout = new QVBoxLayout(IVBsTabSheet);
    IVBscxGrid = new TGridView(IVBsTabSheet);
    IVBscxGrid->setObjectName(QStringLiteral("IVBscxGrid"));
    IVBscxGrid->setDefinition({.bands = kIVBsBands,
                               .columns = kIVBsColumns,
                               .options = {.multiSelect = false, .showGroupPanel = false, .keyField = "ID"}});
    if (TGridColumn *c = IVBscxGrid->column(QStringLiteral("ALLOWEDITORDER")))
        c->setItems(allowEditOrderItems());
    // The items of the column are changed after setDefinition(), so the grid is told to take up
    // its columns again.
    IVBscxGrid->columnsChanged();
    auto *model = new TDataSetModel(IVBsFDQuery, this);
    // The data reaches the grid through two models: TDataSetModel over the query and
    // TFieldNameModel on top of it. connectGrid() is given the lower one, since that is the model
    // tied to the dataset.
    auto *names = new TFieldNameModel(model, this);
    // On the direct-delivery row only the active flag and the letter-editing permission change.
    names->ReadOnlyCell = [this](int row, const QString &field) {
        return !directDeliveryEditable(field) && isDirectDeliveryGln(IVBsFDQuery->RowValue(
                                                     row, IVBsFDQuery->FieldByName(QStringLiteral("GLN"))));
    };
    IVBscxGrid->setModel(names);
    connectGrid(IVBscxGrid, model);
    // The colour and bold type depend on the row alone, so the whole direct-delivery row stands
    // out.
    IVBscxGrid->setCellStyler([](const TGridRow &row, const TGridColumn &, TGridCellStyle &s) {
        if (isDirectDeliveryGln(row.value(QStringLiteral("GLN")))) {
            s.background = kDirectDeliveryColor;
            s.bold = true;
        }
    });
    // The password column shows its text masked.
    IVBscxGrid->setCellPainter([](QPainter &p, const QRect &r, const TGridRow &row, const TGridColumn &col,
                                  const TGridCellStyle &style) {
        // False leaves the cell to the normal drawing, and true means that it has been painted
        // here. The background must be filled here as well, or the direct-delivery colour would be
        // missing in this column.
        if (col.field() != QLatin1String("PW")) return false;
        p.save();
        if (style.background.isValid()) p.fillRect(r, style.background);
        if (style.textColor.isValid()) p.setPen(style.textColor);
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   maskedText(row.value(QStringLiteral("PW")).toString()));
        p.restore();
        return true;
    });
    // The painter masks the cell at rest, and this filter masks the editor that covers it during
    // input. Both are needed to keep the password out of sight.
    IVBscxGrid->treeView()->viewport()->installEventFilter(new TPasswordEditorFilter(IVBscxGrid, this));
    layout->addWidget(makeNavigator(IVBsFDQuery, QStringLiteral("IVBsNavigator"), IVBsTabSheet));
    layout->addWidget(IVBscxGrid, 1);
    return IVBsTabSheet;
}

// Besides linking the two, this records the model in m_models, the list from which the destructor
// detaches the datasets. A grid model connected some other way would miss that step.
void TAflOptForm::connectGrid(TGridView *grid, TDataSetModel *model)
{
    m_models.push_back(model);
    LinkGridToModel(grid, model, this);
}

// The look-ups are kept as well as used, because FormShow() and FormClose() open and close the
// Growers dataset through them.
void TAflOptForm::SetTradeLookups(const TAflOptTradeLookups &lookups)
{
    m_lookups = lookups;
    auto lookupModel = [this](TDataSource *source) -> QAbstractItemModel * {
        // Without a source or dataset the column gets a null model rather than a model over
        // nothing.
        if (!source || !source->DataSet()) return nullptr;
        auto *m = new TDataSetModel(source->DataSet(), this);
        return new TFieldNameModel(m, this);
    };
    // Both columns hold an EAN number and show the COMPANY_NAME that goes with it.
    IVBscxGrid->setColumnLookup(QStringLiteral("IVBNaam"), lookupModel(lookups.CompanyNames),
                                QStringLiteral("EAN"), QStringLiteral("COMPANY_NAME"));
    IVBscxGrid->setColumnLookup(QStringLiteral("GLN_SELLER"), lookupModel(lookups.Growers),
                                QStringLiteral("EAN"), QStringLiteral("COMPANY_NAME"));
    if (TGridColumn *c = IVBscxGrid->column(QStringLiteral("ALLOWEDITORDER")))
        c->setItems(lookups.AllowEditOrderItems.isEmpty() ? allowEditOrderItems()
                                                          : lookups.AllowEditOrderItems);
    IVBscxGrid->columnsChanged();
}

// Gives the row number within IVBsFDQuery, or -1 when no row has this GLN. An empty GLN is
// skipped, so a search for 0 finds the direct-delivery row and not an unfinished new one.
int TAflOptForm::IVBsRowOfGln(qint64 gln) const
{
    const TField *f = IVBsFDQuery->FieldByName(QStringLiteral("GLN"));
    // Loads the remaining rows first; otherwise RowCount() might cover only those fetched so far
    // and a later match would be missed.
    IVBsFDQuery->FetchAll();
    for (int r = 0; r < IVBsFDQuery->RowCount(); ++r) {
        const QVariant v = IVBsFDQuery->RowValue(r, f);
        if (v.isValid() && !v.isNull() && v.toLongLong() == gln) return r;
    }
    return -1;
}

// --- the settings ---------------------------------------------------------------------

const TAflOptForm::Binding &TAflOptForm::binding(const QString &key) const
{
    (void)settingDef(key); // throws for an unknown key
    // value() gives 0 for a key it does not know, which would silently return the first setting.
    // The check above turns that into an exception.
    return m_bindings[size_t(settingIndex().value(key))];
}

// Null for a setting kept in a grid cell, as such a binding has a grid instead of a control.
QWidget *TAflOptForm::SettingControl(const QString &key) const
{
    return binding(key).control;
}

// The counterpart of setControlValue(): it gives the value in the form in which it is stored.
// Since it reads the control, it includes edits that are not saved yet.
QVariant TAflOptForm::controlValue(const Binding &b) const
{
    const TOptDef &d = *b.def;
    switch (d.ctl) {
    case C::Check:
        return static_cast<TCheckFld *>(b.control)->isChecked();
    case C::Num: {
        const double v = double(static_cast<TNumFld *>(b.control)->Value());
        // Rounds instead of cutting off, so a 7 held as 6.9999999 stays 7 and does not become 6.
        if (d.type == T::I) return int(std::lround(v));
        return v;
    }
    case C::Edit:
    case C::Password:
        return static_cast<TStringFld *>(b.control)->text();
    case C::Memo:
        // Lines are joined with CR LF whatever line ends the text had when it was loaded.
        return static_cast<TMemoFld *>(b.control)->Lines().join(QStringLiteral("\r\n"));
    case C::Combo: {
        const QVariant v = static_cast<TValueComboFld *>(b.control)->value();
        // Taken from the held value, not from the selected item, so a value without an item
        // survives a load and a save. The default is used only when no value has been set yet.
        return v.isValid() ? v.toInt() : int(d.def);
    }
    case C::Radio: {
        const int i = static_cast<TRadioGrpFld *>(b.control)->ItemIndex();
        // With offset 1 the first item gives 1 and the third gives 3. When no item is selected,
        // the default is returned as it is, without the offset.
        return i < 0 ? int(d.def) : i + d.offset;
    }
    case C::CompanyRow:
    case C::AuctionCell:
        break;
    }
    const QTableWidgetItem *item = b.grid->item(d.row, valueColumn(d));
    return item ? item->text() : QString();
}

void TAflOptForm::setControlValue(const Binding &b, const QVariant &value)
{
    const TOptDef &d = *b.def;
    switch (d.ctl) {
    case C::Check:
        static_cast<TCheckFld *>(b.control)->setChecked(value.toBool());
        return;
    case C::Num: {
        double v = value.toDouble();
        // std::clamp() would pass a NaN straight through, so a value that is not finite becomes
        // the default first.
        if (!std::isfinite(v)) v = d.def;
        // A stored 250 in a field from 0 to 100 shows as 100, and OK then stores 100. std::clamp()
        // requires that min does not exceed max in the row.
        static_cast<TNumFld *>(b.control)->SetValue(std::clamp(v, d.min, d.max));
        return;
    }
    case C::Edit:
    case C::Password:
        static_cast<TStringFld *>(b.control)->setText(value.toString());
        return;
    case C::Memo:
        // CR LF comes first in the pattern so that it counts as one break: "a\r\nb" gives two
        // lines, where matching CR and LF apart would put an empty line between them.
        static_cast<TMemoFld *>(b.control)->SetLines(
            value.toString().split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))));
        return;
    case C::Combo: {
        auto *c = static_cast<TValueComboFld *>(b.control);
        const int v = value.toInt();
        int index = c->findData(v);
        switch (d.rule) {
        case R::Veiling:
            // 0 direct delivery, 1 to 8 an auction, anything else all letters.
            if (index < 0) {
                // A number without an item is replaced by the default here, in the held value too,
                // so the next OK stores the default and not the old number.
                c->setValue(int(d.def), c->findData(int(d.def)));
                return;
            }
            break;
        case R::Franco:
            // Only the display is emptied. A stored 0 selects nothing, but value() still gives 0
            // and the same 0 is written back.
            if (v < 1) index = -1;
            break;
        default:
            break;
        }
        // Under the remaining rules an unknown value is kept with index -1. A unit code that is no
        // longer in the table, for example, shows empty without being lost on save.
        c->setValue(v, index);
        return;
    }
    case C::Radio: {
        auto *r = static_cast<TRadioGrpFld *>(b.control);
        // With three items and offset 1, a stored 3 selects index 2. A stored 4 would give index
        // 3, which is out of range, so the default is selected instead.
        int index = value.toInt() - d.offset;
        if (index < 0 || index >= r->Items().size()) index = int(d.def) - d.offset;
        r->SetItemIndex(index);
        return;
    }
    case C::CompanyRow:
    case C::AuctionCell:
        break;
    }
    b.grid->item(d.row, valueColumn(d))->setText(value.toString());
}

// Refills the unit combo from tbUnitCodes. When that table is closed the list is left empty, but
// the value is kept.
void TAflOptForm::fillUnitItems()
{
    auto *c = static_cast<TValueComboFld *>(StdVerkPrijsEenhCode);
    // Adding to an empty combo can make its first item current and so replace the held value. It
    // is therefore saved before the refill and put back at the end, with index -1 if its unit has
    // gone.
    const QVariant keep = c->value();
    c->clear();
    if (tbUnitCodes->Active()) {
        tbUnitCodes->FetchAll();
        const TField *code = tbUnitCodes->FieldByName(QStringLiteral("UNITCODE"));
        const TField *text = tbUnitCodes->FieldByName(QStringLiteral("UNITOMSCHR"));
        for (int r = 0; r < tbUnitCodes->RowCount(); ++r)
            c->addItem(tbUnitCodes->RowValue(r, text).toString(), tbUnitCodes->RowValue(r, code).toInt());
    }
    c->setValue(keep, c->findData(keep));
}

void TAflOptForm::GetDataFromRegistry()
{
    // Has to come before the loop, because setControlValue() looks up the stored unit code among
    // these items.
    fillUnitItems();
    for (const Binding &b : m_bindings) {
        if (b.def->rule == R::BuiltInOnLoad) {
            // The built-in endpoint is written first, so the field always shows it.
            if (TPXRegistry *reg = settingsStore()) {
                try {
                    reg->WriteString(QString::fromLatin1(b.def->key), KRSoapUrlDefault());
                } catch (const EQuivaneError &) {
                    // an unwritable store still gives the value read below
                }
            }
        }
        const QVariant stored = readStored(*b.def);
        // A password is deciphered into its field only while the window shows.
        if (b.def->ctl == C::Password && !m_showing)
            static_cast<TStringFld *>(b.control)->clear();
        else
            setControlValue(b, stored);
    }
    // Runs after the loop because it takes the file name from BedrLogoEdit, which has only just
    // been filled.
    LoadBedrijfsLogo();
    updateSmtpAuth();
}

// Writes each setting, also one whose control is hidden. Call it only while the window shows: in a
// closed window the password fields are blank, and that blank text is what writeStored() would be
// given.
void TAflOptForm::WriteDataToRegistry()
{
    for (const Binding &b : m_bindings)
        writeStored(*b.def, controlValue(b));
}

void TAflOptForm::FillGridCaptions()
{
    for (const Binding &b : m_bindings) {
        if (b.def->ctl != C::CompanyRow) continue;
        auto *item = new QTableWidgetItem(QString::fromUtf8(b.def->caption));
        // Only the captions in column 0 are locked; the values beside them stay editable.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        BedrGegGrid->setItem(b.def->row, 0, item);
    }
}

QString TAflOptForm::FBedrGeg(int, int, const QString &) const
{
    return QString();
}

bool TAflOptForm::BoolValue(const QString &key) const
{
    (void)typedDef(key, T::B);
    // Reads the control and not the store, so while the window is open the answer can be a value
    // that has not been saved. The same goes for the three getters that follow.
    return controlValue(binding(key)).toBool();
}

int TAflOptForm::IntValue(const QString &key) const
{
    (void)typedDef(key, T::I);
    return controlValue(binding(key)).toInt();
}

double TAflOptForm::FloatValue(const QString &key) const
{
    (void)typedDef(key, T::F);
    return controlValue(binding(key)).toDouble();
}

QString TAflOptForm::TextValue(const QString &key) const
{
    (void)typedDef(key, T::T);
    // A setting shown in a password field reads as empty while the window is closed, since its
    // field is cleared then.
    return controlValue(binding(key)).toString();
}

void TAflOptForm::updateSmtpAuth()
{
    const bool on = SMTPauth->isChecked();
    for (const char *key : {"SMTPuserID", "SMTPpassword"}) {
        const Binding &b = binding(QString::fromLatin1(key));
        b.control->setEnabled(on);
        // Not every kind of control has its label in the binding, hence the test.
        if (b.label) b.label->setEnabled(on);
    }
}

// --- showing and closing -----------------------------------------------------------

int TAflOptForm::ShowModalOnPage(QWidget *page)
{
    // A null page leaves the window on the tab it had last.
    if (page) PageControl1->setCurrentWidget(page);
    const int result = ModalWindowRunner()(*this);
    // Keeps result() equal to what the runner returned, also if the runner ended without passing
    // through done().
    setResult(result);
    return result;
}

void TAflOptForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event can also come when the window is merely made visible again. Running FormShow()
    // a second time would reload the settings over edits in progress.
    if (!m_showing) Guarded([this] { FormShow(); }, this);
}

// Starts an editing session. The transaction scope is opened before the datasets are moved to it,
// and the settings are loaded after that, so the unit list comes from the refreshed table.
void TAflOptForm::FormShow()
{
    // Must be set before the load below, which fills the password fields only when it is true.
    m_showing = true;
    if (!m_edits) m_edits = std::make_unique<TFbTransactionScope>(AflOptFDTransaction);
    switchTransaction(true);
    // The Growers dataset belongs to the caller and may be open already. The flag records that the
    // window opened it, so that FormClose() closes it only in that case.
    if (m_lookups.Growers && m_lookups.Growers->DataSet() && !m_lookups.Growers->DataSet()->Active()) {
        m_lookups.Growers->DataSet()->Open();
        m_growersOpened = true;
    }
    GetDataFromRegistry();
    for (const CodeTableParts &p : m_codeParts)
        ApplyCodeFilter(p.table);
    ResetConditieSearch();
}

// Moves the datasets to the window's transaction, or with nullptr takes them off it. An open
// dataset is refreshed so that its rows come from the new transaction. Pending edits must be
// posted or cancelled beforehand, as FormClose() does.
void TAflOptForm::switchTransaction(bool windowTransaction)
{
    for (TDataSet *ds : std::initializer_list<TDataSet *>{IVBsFDQuery, tbFustcodes, tbCondities,
                                                          tbAllCondities, tbPaycondities, tbUnitCodes}) {
        ds->SetTransaction(windowTransaction ? &AflOptFDTransaction : nullptr);
        if (ds->Active())
            ds->Refresh();
        else if (ds != tbAllCondities)
            ds->Open();
    }
}

// Returns false when the window has to stay open: a number is refused, or posting, storing or
// committing fails. In both cases m_showing stays true and the user can correct the input and try
// again.
bool TAflOptForm::FormClose(bool ok)
{
    std::vector<TDataSet *> edited = {tbFustcodes,    tbCondities, tbAllCondities,
                                      tbPaycondities, tbUnitCodes, IVBsFDQuery};
    if (ok) {
        for (const Binding &b : m_bindings) {
            if (b.def->ctl != C::Num) continue;
            auto *n = static_cast<TNumFld *>(b.control);
            // The numbers are checked before anything is posted or written, so a refusal leaves
            // the tables and the settings untouched.
            if (!n->UpdateValue(true)) return false;
        }
        // Edits, settings, then the commit: a failure keeps the window open with nothing lost.
        try {
            for (TDataSet *ds : edited)
                PostPending(ds);
            // All settings in one write of the settings file.
            TSettingsUpdate update;
            WriteDataToRegistry();
            update.commit();
            // The database commit comes last. If posting or storing throws, it is not reached and
            // m_edits stays open for the next attempt.
            if (m_edits) m_edits->commit();
            m_edits.reset();
        } catch (const EQuivaneError &e) {
            ShowError(e.message(), this);
            return false;
        }
    } else {
        // Rows still being edited are cancelled before the scope ends, so that none is left
        // pending when the datasets change transaction.
        for (TDataSet *ds : edited)
            CancelPending(ds);
        m_edits.reset();
    }
    // From here on a reload neither fills the password fields nor applies a filter.
    m_showing = false;
    if (m_growersOpened && m_lookups.Growers && m_lookups.Growers->DataSet())
        m_lookups.Growers->DataSet()->Close();
    m_growersOpened = false;
    // The filters serve the open window only; afterwards the tables show inactive rows again.
    for (const CodeTableParts &p : m_codeParts)
        p.tb->SetFiltered(false);
    switchTransaction(false);
    // After a cancel the controls still show the abandoned input, so the stored values are loaded
    // again. After OK they already hold what was stored.
    if (!ok) GetDataFromRegistry();
    // Closed, the window keeps no password.
    for (const Binding &b : m_bindings)
        if (b.def->ctl == C::Password) static_cast<TStringFld *>(b.control)->clear();
    return true;
}

void TAflOptForm::done(int result)
{
    // Without a session there is nothing to post or undo, so FormClose() is skipped.
    if (!m_showing) {
        QDialog::done(result);
        return;
    }
    const bool ok = result == QDialog::Accepted;
    bool closed = false;
    const bool ran = Guarded([&] { closed = FormClose(ok); }, this);
    if (!ran && !ok) {
        // Cancel always closes, also after an error.
        m_showing = false;
        closed = true;
    }
    // After a refused OK, QDialog::done() is not called, and the dialog stays open with its modal
    // loop running.
    if (closed) QDialog::done(result);
}

// --- condition search ----------------------------------------------------------------

bool TAflOptForm::ZoekConditie()
{
    const QString text = ZoekConditieEdit->text().trimmed();
    if (text.isEmpty()) return false;
    // Stays true for the whole search, the focus change at the end included. The scope guard
    // clears it on each way out, also after an exception.
    m_searching = true;
    auto endSearch = qScopeGuard([this] { m_searching = false; });
    tbCondities->FetchAll();
    // Positions in the grid are not row numbers of the dataset: rows[i] is the dataset row shown
    // at position i. SearchRecordIndex holds a position, so repeated searches follow the order on
    // the screen.
    const QList<int> rows = CondscxGrid->rows();
    const TField *descr = tbCondities->FieldByName(QStringLiteral("Omschrijving"));
    // Continues after the last hit. With five rows, a hit at position 4 makes the start 5, which
    // is past the end, so the search begins again at 0.
    int start = SearchRecordIndex + 1;
    if (start < 0 || start >= rows.size()) start = 0;
    int hit = -1;
    // There is no wrap within one call. With 10 rows and matches at 2 and 5, repeated calls give
    // 2, then 5, then a miss in red, then 2 again.
    for (int i = start; i < rows.size(); ++i) {
        if (tbCondities->RowValue(rows[i], descr).toString().contains(text, Qt::CaseInsensitive)) {
            hit = i;
            break;
        }
    }
    QPalette pal = ZoekConditieEdit->palette();
    pal.setColor(QPalette::Text, hit >= 0 ? kFoundColor : kNotFoundColor);
    ZoekConditieEdit->setPalette(pal);
    QFont f = ZoekConditieEdit->font();
    f.setBold(true);
    ZoekConditieEdit->setFont(f);
    if (hit < 0) {
        // The next search starts again at the first row.
        SearchRecordIndex = -1;
        return false;
    }
    SearchRecordIndex = hit;
    CondscxGrid->setFocusedRow(rows[hit]);
    return true;
}

void TAflOptForm::ResetConditieSearch()
{
    SearchRecordIndex = -1;
    // The search field may not have been made yet; the position is reset in any case.
    if (!ZoekConditieEdit) return;
    ZoekConditieEdit->setPalette(QPalette());
    ZoekConditieEdit->setFont(QFont());
}

// --- logo and note design ----------------------------------------------------------

void TAflOptForm::LoadBedrijfsLogo()
{
    // The old picture goes first, so that none of the early returns leaves a logo that does not
    // belong to the current file name.
    BedrLogoImage->clear();
    const QString file = BedrLogoEdit->text().trimmed();
    // An empty name or a missing file just shows no picture. A warning appears only for a file
    // that exists but cannot be read as an image.
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        MessageDlg(QStringLiteral("Kan het bedrijfslogo niet lezen uit bestand:\r\n\r\n%1\r\n\r\n(%2)")
                       .arg(file, reader.errorString()),
                   TMsgDlgType::mtWarning, mbOK, mbOK, this);
        return;
    }
    // The picture is fitted into the minimum size of 200 by 120 with its proportions kept: 800 by
    // 600 is scaled by 0.2 to 160 by 120, as the height is the tighter limit.
    BedrLogoImage->setPixmap(QPixmap::fromImage(
        image.scaled(BedrLogoImage->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TAflOptForm::ZoekLogoBtnClick()
{
    QStringList patterns;
    // The filter follows the image formats that Qt can read on this machine, the same ones that
    // LoadBedrijfsLogo() can show.
    for (const QByteArray &fmt : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(fmt);
    const QString current = BedrLogoEdit->text().trimmed();
    const QString file =
        OpenFileChooser()(this, QStringLiteral("Bedrijfslogo"),
                          current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
                          QStringLiteral("Afbeeldingen (") + patterns.join(QLatin1Char(' ')) +
                              QStringLiteral(");;Alle bestanden (*)"));
    // An empty name means that nothing was chosen, and the current logo stays.
    if (file.isEmpty()) return;
    BedrLogoEdit->setText(file);
    LoadBedrijfsLogo();
}

void TAflOptForm::LeegLogoBtnClick()
{
    // Changes only the window. The stored file name is emptied when OK writes the settings, and a
    // cancel brings the logo back.
    BedrLogoEdit->clear();
    BedrLogoImage->clear();
}

void TAflOptForm::SelectLevNotaDesignBtnClick()
{
    QString fileName;
    // The field changes only after OK in the chooser. An empty file name is also a valid choice
    // there and is shown, and later stored, as the text "Standaard".
    if (SelectReportDesign(SelectLevNotaDesignBtn, QString(), ReportsFolder + QStringLiteral("nota/"),
                           fileName) == mrOk)
        LevNotaPDFdesignFileName->setText(fileName.isEmpty() ? QStringLiteral("Standaard") : fileName);
}
