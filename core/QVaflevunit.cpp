/*
 * Builds the main window and runs it: menus and buttons around an upper grid that shows either the
 * letters or all lots, with the lots and notes of the current letter in two grids below. Controls
 * are registered under a command in m_commands; a click, double click or key goes through
 * runCommand to the handler bound there, and updateCommandState greys the controls from the same
 * table. The queries come in through ConnectData and wait in m_suspended while the database is
 * closed, until SetDatabaseOpen connects them again. The first show reads the stored party,
 * layouts and widths, and closing writes them back, so nothing is saved by a window that was never
 * shown.
 */
#include "core/QVaflevunit.h"

#include "components/PXReg.h"
#include "core/InfoMemoForm.h"
#include "core/LotsFooter.h"
#include "core/QVaflevunitGrids.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "core/SysInfoForm.h"
#include "core/VersionInfoForm.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridView.h"
#include "platform/ui/DesktopHandOff.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtGlobal>
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

// The constructor does not set this pointer; whoever makes the window does. The destructor clears
// it only when it points to the window that goes, so a second window can come and go without
// disturbing it.
TQuivaneMainForm *QuivaneMainForm = nullptr;

namespace {

// Names under which the settings are stored. A renamed key no longer finds the value stored under
// the old name, and the default is read instead.
const QString kIVBselectGLN = QStringLiteral("IVBselectGLN");
// Governs kWindowMaximized on both sides: FormShow maximizes only when this one is set too, and
// FormClose writes the maximized state only while it is set.
const QString kRememberWindowState = QStringLiteral("RememberQVaflevWindowState");
const QString kWindowMaximized = QStringLiteral("QVaflevWindowWindowMaximized");
const QString kLotsBoxWidth = QStringLiteral("W_KBPartijenGroupBox");
const QString kLetterLotsLayout = QStringLiteral("KBpartijencxGridDBTableView1Layout");
const QString kNotesLayout = QStringLiteral("NotascxGridDBTableView1Layout");

// Captions of the web-site items of the help menu.
const QString kMakerWebAddress = QStringLiteral("www.holmarune.nl");
const QString kRemoteToolWebAddress = QStringLiteral("www.teamviewer.com");
// The web pages of the help menu: a setting each, with its default.
struct TWebPage
{
    // The key of the row. WebPageAddress takes the first row that matches, so a command belongs in
    // the table once.
    TQVaflevCommand command;
    const char *setting;
    // Used when the setting is not stored, and also when RegForm does not exist.
    const char *address;
};
// A new web command needs a row here, an entry in kOwnCommands so that the window binds it, and a
// case in RunCommand.
constexpr TWebPage kWebPages[] = {
    {TQVaflevCommand::FrequentQuestions, "WebFrequentQuestionsAddress", "https://www.holmarune.nl/faq"},
    {TQVaflevCommand::MakerWebSite, "WebMakerAddress", "https://www.holmarune.nl"},
    {TQVaflevCommand::RemoteToolWebSite, "WebRemoteToolAddress", "https://www.teamviewer.com"},
    {TQVaflevCommand::RemoteAssistance, "WebRemoteAssistanceAddress",
     "https://www.holmarune.nl/hulp-op-afstand"},
};

// Starting height of the lower pane against 400 for the upper one. QSplitter treats such sizes as
// proportions when the real height differs, so this is no fixed height.
constexpr int kLowerPanelHeight = 179;
constexpr int kHelpContext = 76000;

TPXRegistry &reg()
{
    return AppSettings();
}

QString applicDisplayName()
{
    // RegForm may be null, as in a window made without it; the plain program name then stands in.
    return RegForm ? RegForm->ApplicDisplayName : QStringLiteral("Quivane");
}

// A text setting as a 64-bit number; -1 when it is none.
qint64 readAgentParty()
{
    bool ok = false;
    // The party is stored as text because it is a 64-bit number. " 12 " gives 12, while an empty
    // text, "abc" or a number too large for 64 bits leaves ok false and gives -1, the value for
    // which no party filter is applied.
    const qint64 v = reg().ReadString(kIVBselectGLN, QStringLiteral("-1")).trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

// A dataset's rows for a grid, where the named fields show their display text
// (a quantity unit as its word) instead of their value.
class TFieldModel : public QIdentityProxyModel, public IGridCellValues
{
public:
    // Sits between a dataset model and a grid view without changing rows or columns, which is why
    // gridCellValue may pass its row and column straight on to the source.
    TFieldModel(TDataSetModel *source, const QStringList &textFields, QObject *parent)
        : QIdentityProxyModel(parent), m_source(source), m_textFields(textFields)
    {
        setSourceModel(source);
        // The cache is indexed by column number. After a reset or a change of columns the same
        // number can belong to another field, so the cache is emptied and built again at the next
        // question.
        const auto forget = [this] { m_textColumns.clear(); };
        connect(source, &QAbstractItemModel::modelReset, this, forget);
        connect(source, &QAbstractItemModel::columnsInserted, this, forget);
        connect(source, &QAbstractItemModel::columnsRemoved, this, forget);
        connect(source, &QAbstractItemModel::headerDataChanged, this, forget);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // A request for the value of a text column is answered with its display text, so code that
        // compares or groups by value works with the word the user sees. Other columns and roles
        // pass unchanged.
        if (role == Qt::EditRole && index.isValid() && isTextColumn(index.column()))
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        return QIdentityProxyModel::data(index, role);
    }

    // What GridModelValue reads through data(), straight from the dataset model.
    QVariant gridCellValue(int row, int column) const override
    {
        // Follows the same choice as data(): display text for a text column, else the value. When
        // that gives nothing valid the display text is tried as well, and a null of some type
        // becomes an invalid QVariant, so the caller has one kind of empty to test for.
        QVariant v = m_source->cellData(row, column, isTextColumn(column) ? Qt::DisplayRole : Qt::EditRole);
        if (!v.isValid()) v = m_source->cellData(row, column, Qt::DisplayRole);
        return v.isNull() ? QVariant() : v;
    }

private:
    // Which columns show their text, looked up once per column set.
    bool isTextColumn(int column) const
    {
        // Built at the first question after a change, since data() and gridCellValue ask this per
        // cell and a name comparison there would be repeated for every row.
        if (m_textColumns.empty()) {
            const int n = m_source->columnCount();
            // With 3 columns the vector has 4 entries, with none it has 1, so empty() can only
            // mean "not built yet". Without the spare, a source without columns would be looked up
            // again at each call.
            m_textColumns.assign(static_cast<size_t>(n) + 1, 0);
            for (int c = 0; c < n; ++c) {
                const TField *f = m_source->fieldAt(c);
                m_textColumns[static_cast<size_t>(c)] =
                    f && m_textFields.contains(f->FieldName, Qt::CaseInsensitive);
            }
        }
        // A negative column, or one beyond the cached set, counts as an ordinary value column
        // instead of reading outside the vector.
        return column >= 0 && static_cast<size_t>(column) < m_textColumns.size() &&
               m_textColumns[static_cast<size_t>(column)];
    }

    // Borrowed, not owned. releaseModels deletes this proxy first and the dataset model
    // afterwards, so the pointer stays valid as long as the proxy lives.
    TDataSetModel *m_source;
    QStringList m_textFields;
    mutable std::vector<char> m_textColumns; // per source column; one spare so it is never empty once built
};

// Suspends the updates of grid views while it lives.
class TUpdateGuard
{
public:
    // The constructor and destructor pair beginUpdate with endUpdate, so the views are released on
    // an early return or an exception as well. The views must outlive the guard.
    explicit TUpdateGuard(std::initializer_list<TGridView *> views) : m_views(views)
    {
        for (TGridView *v : m_views)
            v->beginUpdate();
    }
    ~TUpdateGuard()
    {
        for (TGridView *v : m_views)
            v->endUpdate();
    }
    // A copy would call endUpdate a second time for one beginUpdate, so copying is forbidden.
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    // A copy of the list: the array behind an initializer_list is gone once the constructor call
    // is complete, long before the destructor needs the views.
    std::vector<TGridView *> m_views;
};

// Settles nulls before the grid's comparison is asked: two empty values are the same, an empty one
// and 0 are not. lotsFocusChanged and SearchCultivar use it to see whether they are still at the
// same letter.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool na = !a.isValid() || a.isNull();
    const bool nb = !b.isValid() || b.isNull();
    if (na || nb) return na == nb;
    return GridSameValue(a, b);
}

// Gives an invalid QVariant for a null query, a closed or empty one and an unknown field alike, so
// callers need only test the result and not the state of the query.
QVariant fieldValue(TQuery *query, const char *field)
{
    if (!query || !query->Active() || query->IsEmpty()) return {};
    const TField *f = query->FindField(QString::fromLatin1(field));
    return f ? f->Value() : QVariant();
}

QToolButton *speedButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                         QStyle::StandardPixmap glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedWidth(92);
    return b;
}

// The lot the letters follow in the all-lots view: the focused one, else (a group row focused) the
// first one shown.
int shownLot(const TGridView *lots)
{
    // focusedRow is negative while a group row has the focus. With no rows shown the result is -1,
    // which lotsFocusChanged ignores.
    const int row = lots->focusedRow();
    const std::vector<int> &shown = lots->gridData().viewRows();
    return row >= 0 ? row : shown.empty() ? -1 : shown.front();
}

} // namespace

// --- construction

TQuivaneMainForm::TQuivaneMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QuivaneMainForm"));
    setWindowTitle(QStringLiteral("Quivane"));
    setProperty("HelpContext", kHelpContext);
    setMinimumSize(450, 350);
    resize(1100, 720);

    // The build order matters: the tab area makes the grids that buildPopups attaches its menus
    // to, and updateNavigator at the end uses buttons made in buildNavigator.
    buildMenus();

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    for (int w : {150, 50}) {
        auto *panel = new QLabel(StatusBar1);
        panel->setFixedWidth(w);
        StatusBar1->addWidget(panel);
    }

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralPanel"));
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    DBaseUnavailableLabel = new QLabel(central);
    DBaseUnavailableLabel->setObjectName(QStringLiteral("DBaseUnavailableLabel"));
    DBaseUnavailableLabel->setWordWrap(true);
    DBaseUnavailableLabel->setStyleSheet(QStringLiteral("QLabel { color: #b00000; padding: 4px; }"));
    DBaseUnavailableLabel->hide();
    column->addWidget(DBaseUnavailableLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    column->addLayout(row, 1);
    // Must come before buildTabArea and buildButtons, which take centralWidget() as the parent of
    // what they make.
    setCentralWidget(central);
    buildTabArea();
    buildButtons();
    // The tab bar's parent is the frame around the whole tab area, so this line adds the tabs,
    // both splitters and the grids in one go. It takes the spare width; the button column keeps
    // its own.
    row->addWidget(InkVerkTabControl->parentWidget(), 1);
    row->addWidget(Panel2);

    buildPopups();
    bindOwnCommands();
    // Runs after the window has bound its own commands, so the items that no part serves yet start
    // greyed. updateCommandState only looks entries up and never adds one, so the map can be
    // walked meanwhile.
    for (auto &[command, slot] : m_commands)
        updateCommandState(command);
    updateNavigator();
}

TQuivaneMainForm::~TQuivaneMainForm()
{
    // The footers were made over the two upper grid views and go first, while those still exist;
    // the views are child widgets, which QWidget's destructor deletes later.
    m_lettersFooter.reset();
    m_lotsFooter.reset();
    if (QuivaneMainForm == this) QuivaneMainForm = nullptr;
}

void TQuivaneMainForm::buildMenus()
{
    // One row holds the menu bar and the status fields beside it. It is handed to setMenuWidget as
    // a whole, so it takes the place of the window's ordinary menu bar.
    TBDock = new QWidget(this);
    TBDock->setObjectName(QStringLiteral("TBDock"));
    auto *dock = new QHBoxLayout(TBDock);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(4);

    TBToolbar1 = new QMenuBar(TBDock);
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    // On platforms with a menu bar outside the window, such as macOS, a native one would leave
    // this row; it has to stay a widget in the layout.
    TBToolbar1->setNativeMenuBar(false);
    dock->addWidget(TBToolbar1);

    using C = TQVaflevCommand;
    // An item with a command gets its enabled state from the command table. One without a command
    // is greyed here, and nothing later enables it.
    const auto item = [this](QMenu *menu, const char *name, const QString &caption,
                             std::optional<C> command) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (command)
            addControl(*command, a);
        else
            a->setEnabled(false);
        return a;
    };
    const auto menu = [this](const char *name, const QString &caption) {
        QMenu *m = TBToolbar1->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu *bestand = menu("BestandMenu", QStringLiteral("&Bestand"));
    QMenu *beheer = bestand->addMenu(QStringLiteral("Database beheer"));
    beheer->setObjectName(QStringLiteral("DatabaseBeheerMenu"));
    item(beheer, "BackupMakenItem", QStringLiteral("&Back-up maken"), C::MakeBackup);
    item(beheer, "BackupEmailenItem", QStringLiteral("Back-up &e-mailen"), C::EmailBackup);
    item(beheer, "BackupTerugzettenItem", QStringLiteral("Back-up &terugzetten"), C::RestoreBackup);
    beheer->addSeparator();
    item(beheer, "ImporteerBDEItem", QStringLiteral("&Importeer oude versie BDE database"),
         C::ImportBDEDatabase);
    beheer->addSeparator();
    item(beheer, "ControlerenDatabaseItem", QStringLiteral("&Controleren database"), C::CheckDatabase);
    item(beheer, "RepareerDatabaseItem", QStringLiteral("&Repareer database"), C::RepairDatabase);
    item(beheer, "UpdateDatabaseItem", QStringLiteral("&Update database"), C::UpdateDatabase);
    bestand->addSeparator();
    item(bestand, "AfsluitenItem", QStringLiteral("Af&sluiten"), C::Exit);

    QMenu *lijst = menu("LijstMenu", QStringLiteral("&Lijst"));
    item(lijst, "CopieerLijstItem", QStringLiteral("&Copieer lijst naar archief-bestand"),
         C::CopyListToArchive);
    item(lijst, "VerplaatsLijstItem", QStringLiteral("Ver&plaats lijst naar archief-bestand"),
         C::MoveListToArchive);
    item(lijst, "VerwijderLijstItem", QStringLiteral("&Verwijder lijst"), C::DeleteList);
    item(lijst, "ImporteerLijstItem", QStringLiteral("&Importeer lijst vanuit archief-bestand"),
         C::ImportListFromArchive);

    QMenu *koopbrief = menu("KoopbriefMenu", QStringLiteral("Koopbrief"));
    item(koopbrief, "NieuwKoopbriefItem", QStringLiteral("&Nieuw"), C::NewLetter);
    item(koopbrief, "BewerkKoopbriefItem", QStringLiteral("&Bewerk"), C::EditLetter);

    QMenu *window = menu("WindowMenu", QStringLiteral("&Window"));
    item(window, "CultivargegevensWindowItem", QStringLiteral("&Cultivargegevens"), C::WindowCultivars);
    item(window, "OpbrengstWindowItem", QStringLiteral("&Opbrengst"), C::WindowOpbrengst);
    item(window, "EDIbulbWindowItem", QStringLiteral("&EDIbulb"), C::WindowEDIbulb);
    window->addSeparator();
    item(window, "NetwerkInformatieItem", QStringLiteral("&Netwerk Informatie"), C::NetworkInfo);
    window->addSeparator();
    item(window, "ActielijstItem", QStringLiteral("&Actielijst"), C::ActionList);
    item(window, "InVerkoopOverzichtItem", QStringLiteral("In-&Verkoop Overzicht"), C::InVerkOverzicht);
    item(window, "FinancieelItem", QStringLiteral("&Financieel"), C::Finance);

    QMenu *instellingen = menu("InstellingenMenu", QStringLiteral("&Instellingen"));
    item(instellingen, "AlgemeenInstItem", QStringLiteral("&Algemeen/Printen/Backup"), C::GeneralSettings);
    item(instellingen, "InVerkoopInstItem", QStringLiteral("&In-/Verkoop"), C::TradeSettings);
    item(instellingen, "CultivarInstItem", QStringLiteral("&Cultivargegevens"), C::CultivarSettings);
    // The one item made without a command, so it stays greyed.
    item(instellingen, "OpbrengstInstItem", QStringLiteral("&Opbrengstanalyse-instellingen"), std::nullopt);
    instellingen->addSeparator();
    item(instellingen, "NetwerkInstItem", QStringLiteral("&Netwerk..."), C::NetworkSettings);

    QMenu *codelijsten = menu("CodelijstenMenu", QStringLiteral("&Codelijsten"));
    item(codelijsten, "BedrijfscodesItem", QStringLiteral("&Bedrijfscodes"), C::CompanyCodes);
    item(codelijsten, "ProductcodesItem", QStringLiteral("&Productcodes"), C::ProductCodes);
    item(codelijsten, "MaatGeslachtcodesItem", QStringLiteral("&Maatcodes/geslachtcodes"), C::SizeGenusCodes);
    item(codelijsten, "FustcodesItem", QStringLiteral("&Fustcodes"), C::PackageCodes);
    item(codelijsten, "ProductConditiesItem", QStringLiteral("&Product condities"), C::ProductConditions);
    item(codelijsten, "BetalingConditiesItem", QStringLiteral("Be&talingCondities"), C::PaymentConditions);
    codelijsten->addSeparator();
    item(codelijsten, "UpdateCodelijstenItem", QStringLiteral("&Update codelijsten"), C::UpdateCodeLists);

    QMenu *help = menu("HelpMenu", QStringLiteral("&Help"));
    item(help, "HelpInhoudItem", QStringLiteral("&Inhoud"), C::HelpContents);
    item(help, "HelpWindowItem", QStringLiteral("Help over dit window"), C::HelpWindow);
    item(help, "HelpInfoItem", QStringLiteral("&Info"), C::HelpInfo);
    help->addSeparator();
    item(help, "VersieItem", QStringLiteral("&Versie"), C::VersionInfo);
    item(help, "VersieOpmerkingenItem", QStringLiteral("Versie-op&merkingen"), C::ReleaseNotes);
    item(help, "SysteemInfoItem", QStringLiteral("&Systeem info"), C::SystemInfo);
    item(help, "CheckUpdateItem", QStringLiteral("&Check voor update"), C::CheckForUpdate);
    help->addSeparator();
    item(help, "VeelGesteldeVragenItem", QStringLiteral("&Ga naar veel gestelde vragen"),
         C::FrequentQuestions);
    // The caption is fixed text, while the page that opens is read from the settings by
    // WebPageAddress; a changed setting therefore does not change the caption.
    item(help, "MakerWebSiteItem", kMakerWebAddress, C::MakerWebSite);
    item(help, "RemoteToolWebSiteItem", kRemoteToolWebAddress, C::RemoteToolWebSite);
    item(help, "HulpOpAfstandItem", QStringLiteral("&Hulp op afstand"), C::RemoteAssistance);

    // Called after the menu bar is in the layout, so the status fields end up to the right of it.
    buildToolWindow(TBDock);
    setMenuWidget(TBDock);
}

void TQuivaneMainForm::buildToolWindow(QWidget *dock)
{
    RegStatusTBToolWindow = new QWidget(dock);
    RegStatusTBToolWindow->setObjectName(QStringLiteral("RegStatusTBToolWindow"));
    auto *row = new QHBoxLayout(RegStatusTBToolWindow);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);

    // The server and status texts here are placeholders until SetDBaseStatus writes the real ones.
    DBaseServerLabel = new QLabel(QStringLiteral("Verbinding:   "), RegStatusTBToolWindow);
    DBaseServerLabel->setObjectName(QStringLiteral("DBaseServerLabel"));
    DBaseServerLabel->setToolTip(QStringLiteral("Naam van de server"));
    DBaseStatusLabel = new QLabel(QStringLiteral("Verbonden "), RegStatusTBToolWindow);
    DBaseStatusLabel->setObjectName(QStringLiteral("DBaseStatusLabel"));
    DBaseStatusLabel->setToolTip(QStringLiteral("Status van de verbinding"));
    Label1 = new QLabel(QStringLiteral("Lijst"), RegStatusTBToolWindow);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setToolTip(
        QStringLiteral("Aanvoerbrieven geselecteerd op veiling en standaard veiling bij \"Nieuw\"."));

    LijstTextPanel = new QFrame(RegStatusTBToolWindow);
    LijstTextPanel->setObjectName(QStringLiteral("LijstTextPanel"));
    static_cast<QFrame *>(LijstTextPanel)->setFrameShape(QFrame::StyledPanel);
    auto *panel = new QHBoxLayout(LijstTextPanel);
    panel->setContentsMargins(4, 0, 0, 0);
    panel->setSpacing(2);
    DBText1 = new QLabel(LijstTextPanel);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->setToolTip(QStringLiteral("Huidige aanvoerbrieflijst"));
    DBText1->setMinimumWidth(140);
    QFont bold = DBText1->font();
    bold.setBold(true);
    DBText1->setFont(bold);
    SpeedButton1 = new QToolButton(LijstTextPanel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("Selecteer/bewerk koopbriefbrieflijst(en)"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    SpeedButton1->setAutoRaise(true);
    // Enabled by ConnectData only when the trade module has a list form to show, and greyed again
    // by DisconnectData.
    SpeedButton1->setEnabled(false);
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButton1Click(); }, this); });
    panel->addWidget(DBText1, 1);
    panel->addWidget(SpeedButton1);

    RemoteAssistanceSpeedButton = new QToolButton(RegStatusTBToolWindow);
    RemoteAssistanceSpeedButton->setObjectName(QStringLiteral("RemoteAssistanceSpeedButton"));
    RemoteAssistanceSpeedButton->setText(QStringLiteral("Hulp op afstand"));
    RemoteAssistanceSpeedButton->setToolTip(QStringLiteral("Hulp op afstand"));
    RemoteAssistanceSpeedButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    RemoteAssistanceSpeedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    RemoteAssistanceSpeedButton->setAutoRaise(true);
    // Shares its command with the item in the help menu, so both are enabled and greyed together
    // and end at the same handler.
    addControl(TQVaflevCommand::RemoteAssistance, RemoteAssistanceSpeedButton);

    row->addWidget(DBaseServerLabel);
    row->addWidget(DBaseStatusLabel);
    row->addSpacing(12);
    row->addWidget(Label1);
    row->addWidget(LijstTextPanel);
    row->addStretch(1);
    row->addWidget(RemoteAssistanceSpeedButton);
    // Relies on buildMenus having given the dock a QHBoxLayout; with another kind of layout this
    // cast would be wrong.
    static_cast<QHBoxLayout *>(dock->layout())->addWidget(RegStatusTBToolWindow, 1);
}

void TQuivaneMainForm::buildButtons()
{
    using C = TQVaflevCommand;
    Panel2 = new QWidget(centralWidget());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *col = new QVBoxLayout(Panel2);
    col->setContentsMargins(2, 2, 2, 2);
    col->setSpacing(2);
    // Takes the member by reference, so one call makes the button, stores it, places it and
    // registers it. The order of the calls is the order on the screen.
    const auto button = [this, col](QToolButton *&member, const char *name, const QString &caption,
                                    const QString &hint, QStyle::StandardPixmap glyph, C command) {
        member = speedButton(Panel2, name, caption, hint, glyph);
        col->addWidget(member);
        addControl(command, member);
    };
    button(NieuwAVBtn, "NieuwAVBtn", QStringLiteral("&Nieuw"), QStringLiteral("Maak nieuwe koopbrief"),
           QStyle::SP_FileIcon, C::NewLetter);
    button(BewAVBtn, "BewAVBtn", QStringLiteral("&Bewerk"), QStringLiteral("Bewerk koopbrief"),
           QStyle::SP_FileDialogContentsView, C::EditLetter);
    button(NotasSpeedButton, "NotasSpeedButton", QStringLiteral("&Nota's"), QString(),
           QStyle::SP_FileDialogDetailedView, C::Notas);
    button(
        ActionListBtn, "ActionListBtn", QStringLiteral("&Actielijst"),
        QStringLiteral("Financiele Actielijst (waarschuwing \r\ntijdig versturen facturen directe levering)"),
        QStyle::SP_MessageBoxWarning, C::ActionList);
    button(EDIbulbBtn, "EDIbulbBtn", QStringLiteral("&EDIbulb"), QStringLiteral("EDIbulb berichten postbak"),
           QStyle::SP_DriveNetIcon, C::EDIbulb);
    button(FinanceBtn, "FinanceBtn", QStringLiteral("&Financieel"), QStringLiteral("Financieel overzicht"),
           QStyle::SP_FileDialogInfoView, C::Finance);
    button(InVerkOverzBtn, "InVerkOverzBtn", QStringLiteral("&In-Verk.Overz."),
           QStringLiteral("Overzicht In- en Verkopen.\r\nOok te gebruiken als paklijst. "),
           QStyle::SP_FileDialogListView, C::InVerkOverzicht);
    // Carries Stock, whereas the menu item "Cultivargegevens" carries WindowCultivars. The two
    // meet in buttonCommandOf: the menu item runs the button's command while it has no handler of
    // its own.
    button(CultivarGegBtn, "CultivarGegBtn", QStringLiteral("&Voorraad"),
           QStringLiteral("Ga naar Cultivar- en voorraad gegevens"), QStyle::SP_DirIcon, C::Stock);
    button(ProductCodesSpeedButton, "ProductCodesSpeedButton", QStringLiteral("&Productcodes"),
           QStringLiteral("Ga naar EDIbulb productcodes window"), QStyle::SP_FileDialogNewFolder,
           C::ProductCodes);
    button(BedrijfscodestBtn, "BedrijfscodestBtn", QStringLiteral("&Bedrijfscodes"),
           QStringLiteral("Ga naar EDIbulb bedrijfscodes"), QStyle::SP_ComputerIcon, C::CompanyCodes);
    // Takes up the free height, which pushes the help and close buttons to the bottom of the
    // column.
    col->addStretch(1);
    button(HelpBtn, "HelpBtn", QStringLiteral("&Help"), QStringLiteral("Vraag om help"),
           QStyle::SP_DialogHelpButton, C::HelpWindow);
    button(CloseBtn, "CloseBtn", QStringLiteral("&Sluiten"), QStringLiteral("Afsluiten"),
           QStyle::SP_DialogCloseButton, C::Close);
}

void TQuivaneMainForm::buildTabArea()
{
    // Kept in no member of its own: the constructor and updateDataState reach it as the parent of
    // InkVerkTabControl, so the tab bar must stay a direct child of it.
    auto *frame = new QFrame(centralWidget());
    frame->setObjectName(QStringLiteral("InkVerkTabControlFrame"));
    auto *col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    InkVerkTabControl = new QTabBar(frame);
    InkVerkTabControl->setObjectName(QStringLiteral("InkVerkTabControl"));
    // The index of a tab has meaning elsewhere: 0 for "Verkoop" and 1 for "Inkoop" go to the trade
    // module, fill the TRANSACTIONTYPE of the cultivar search and choose the layout names. The
    // order of these two calls must not change.
    InkVerkTabControl->addTab(QStringLiteral("Verkoop"));
    InkVerkTabControl->addTab(QStringLiteral("Inkoop"));
    InkVerkTabControl->setExpanding(false);
    InkVerkTabControl->setDrawBase(true);
    col->addWidget(InkVerkTabControl);

    UpperSplitter = new QSplitter(Qt::Vertical, frame);
    UpperSplitter->setObjectName(QStringLiteral("UpperSplitter"));
    UpperSplitter->setChildrenCollapsible(false);
    col->addWidget(UpperSplitter, 1);

    // A widget made with a splitter as its parent becomes the splitter's next pane. This box is
    // pane 0 and KBpartijenEnNotasPanel pane 1, which the stretch factors and sizes below count
    // on.
    KoopbrievenGroupBox = new QGroupBox(QStringLiteral("Koopbrieven"), UpperSplitter);
    KoopbrievenGroupBox->setObjectName(QStringLiteral("KoopbrievenGroupBox"));
    auto *letters = new QVBoxLayout(KoopbrievenGroupBox);
    letters->setContentsMargins(4, 4, 4, 4);
    letters->setSpacing(3);

    // Top bar: navigator, agent-party selector, search, view choice, layout reset.
    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    buildNavigator();
    bar->addWidget(DBNavigator1);
    Label4 = new QLabel(QStringLiteral("IVB"), KoopbrievenGroupBox);
    Label4->setObjectName(QStringLiteral("Label4"));
    bar->addWidget(Label4);
    IVBselectcxImageComboBox = new QComboBox(KoopbrievenGroupBox);
    IVBselectcxImageComboBox->setObjectName(QStringLiteral("IVBselectcxImageComboBox"));
    IVBselectcxImageComboBox->setFixedWidth(156);
    // QComboBox sends activated only for a choice by the user, so filling the list or setting its
    // index from code does not read the letters again. An item without data is passed over.
    connect(IVBselectcxImageComboBox, &QComboBox::activated, this, [this](int index) {
        const QVariant v = IVBselectcxImageComboBox->itemData(index);
        if (v.isValid()) Guarded([this, v] { ChooseAgentParty(v.toLongLong()); }, this);
    });
    bar->addWidget(IVBselectcxImageComboBox);
    bar->addSpacing(8);
    Label2 = new QLabel(QStringLiteral("Zoek cultivar"), KoopbrievenGroupBox);
    Label2->setObjectName(QStringLiteral("Label2"));
    bar->addWidget(Label2);
    SearchStringcxTextEdit = new QLineEdit(KoopbrievenGroupBox);
    SearchStringcxTextEdit->setObjectName(QStringLiteral("SearchStringcxTextEdit"));
    SearchStringcxTextEdit->setFixedWidth(128);
    SearchStringcxTextEdit->setToolTip(
        QStringLiteral("Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)"));
    SearchStringcxTextEdit->installEventFilter(this);
    // A changed text closes the search query, so the next search starts afresh with the new text
    // instead of stepping through hits for the old one.
    connect(SearchStringcxTextEdit, &QLineEdit::textChanged, this, [this] { ResetSearch(); });
    bar->addWidget(SearchStringcxTextEdit);

    SearchNextCultivarAction = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    SearchNextCultivarAction->setObjectName(QStringLiteral("SearchNextCultivarAction"));
    SearchNextCultivarAction->setToolTip(
        QStringLiteral("Zoek eerstvolgende koopbrief/partij met text in cultivar naam"));
    connect(SearchNextCultivarAction, &QAction::triggered, this,
            [this] { Guarded([this] { SearchNextCultivar(); }, this); });
    SearchPriorCultivarAction = new QAction(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    SearchPriorCultivarAction->setObjectName(QStringLiteral("SearchPriorCultivarAction"));
    SearchPriorCultivarAction->setToolTip(
        QStringLiteral("Zoek vorige koopbrief/partij met text in cultivar naam"));
    connect(SearchPriorCultivarAction, &QAction::triggered, this,
            [this] { Guarded([this] { SearchPriorCultivar(); }, this); });
    for (auto [action, name] : {std::pair{SearchNextCultivarAction, "SearchNextButton"},
                                std::pair{SearchPriorCultivarAction, "SearchPriorButton"}}) {
        auto *b = new QToolButton(KoopbrievenGroupBox);
        b->setObjectName(QString::fromLatin1(name));
        // The default action gives the button its icon and hint and is triggered by a click, so
        // the search is connected once, at the action.
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        bar->addWidget(b);
    }
    SearchCountLabel = new QLabel(QStringLiteral(" "), KoopbrievenGroupBox);
    SearchCountLabel->setObjectName(QStringLiteral("SearchCountLabel"));
    bar->addWidget(SearchCountLabel);
    bar->addStretch(1);

    // An action made with the group as its parent joins it, and a group is exclusive by default.
    // ShowLotsView therefore checks one action and the other loses its mark.
    auto *viewChoice = new QActionGroup(this);
    KoopbrievenTableAction = new QAction(QStringLiteral("K.brieven"), viewChoice);
    KoopbrievenTableAction->setObjectName(QStringLiteral("KoopbrievenTableAction"));
    KoopbrievenTableAction->setToolTip(QStringLiteral("Tabel met koopbrieven"));
    KoopbrievenTableAction->setCheckable(true);
    KoopbrievenTableAction->setChecked(true);
    KBpartijenTableAction = new QAction(QStringLiteral("Partijen"), viewChoice);
    KBpartijenTableAction->setObjectName(QStringLiteral("KBpartijenTableAction"));
    KBpartijenTableAction->setCheckable(true);
    auto *radios = new QVBoxLayout;
    radios->setSpacing(0);
    KoopbrievenRadioButton = new QRadioButton(KoopbrievenTableAction->text(), KoopbrievenGroupBox);
    KoopbrievenRadioButton->setObjectName(QStringLiteral("KoopbrievenRadioButton"));
    KoopbrievenRadioButton->setToolTip(KoopbrievenTableAction->toolTip());
    KoopbrievenRadioButton->setChecked(true);
    KBpartijenRadioButton = new QRadioButton(KBpartijenTableAction->text(), KoopbrievenGroupBox);
    KBpartijenRadioButton->setObjectName(QStringLiteral("KBpartijenRadioButton"));
    radios->addWidget(KoopbrievenRadioButton);
    radios->addWidget(KBpartijenRadioButton);
    bar->addLayout(radios);
    // The radio buttons and the actions lead to the same call. clicked and triggered come from the
    // user and not from setChecked, so ShowLotsView can set the marks without starting itself
    // again.
    const auto choose = [this](bool lots) { Guarded([this, lots] { ShowLotsView(lots); }, this); };
    connect(KoopbrievenRadioButton, &QRadioButton::clicked, this, [choose] { choose(false); });
    connect(KBpartijenRadioButton, &QRadioButton::clicked, this, [choose] { choose(true); });
    connect(KoopbrievenTableAction, &QAction::triggered, this, [choose] { choose(false); });
    connect(KBpartijenTableAction, &QAction::triggered, this, [choose] { choose(true); });

    ResetGridLayout = new QToolButton(KoopbrievenGroupBox);
    ResetGridLayout->setObjectName(QStringLiteral("ResetGridLayout"));
    ResetGridLayout->setText(QStringLiteral("Layout"));
    ResetGridLayout->setToolTip(QStringLiteral("Reset layout van tabellen"));
    connect(ResetGridLayout, &QToolButton::clicked, this,
            [this] { Guarded([this] { ResetGridLayouts(); }, this); });
    bar->addWidget(ResetGridLayout);
    letters->addLayout(bar);

    KbrievencxGrid = new QStackedWidget(KoopbrievenGroupBox);
    KbrievencxGrid->setObjectName(QStringLiteral("KbrievencxGrid"));
    KbrievencxGrid->setToolTip(
        QStringLiteral("Klik op kolomkop voor sorteren op en selecteren, sleep kop voor groeperen"));
    letters->addWidget(KbrievencxGrid, 1);

    KBpartijenEnNotasPanel = new QWidget(UpperSplitter);
    KBpartijenEnNotasPanel->setObjectName(QStringLiteral("KBpartijenEnNotasPanel"));
    auto *lower = new QHBoxLayout(KBpartijenEnNotasPanel);
    lower->setContentsMargins(0, 0, 0, 0);
    LowerSplitter = new QSplitter(Qt::Horizontal, KBpartijenEnNotasPanel);
    LowerSplitter->setObjectName(QStringLiteral("LowerSplitter"));
    LowerSplitter->setChildrenCollapsible(false);
    lower->addWidget(LowerSplitter);
    KBPartijenGroupBox = new QGroupBox(QStringLiteral("Koopbrief partijen"), LowerSplitter);
    KBPartijenGroupBox->setObjectName(QStringLiteral("KBPartijenGroupBox"));
    NotasGroupBox = new QGroupBox(QStringLiteral("Notas deze koopbrief"), LowerSplitter);
    NotasGroupBox->setObjectName(QStringLiteral("NotasGroupBox"));
    // The lower boxes may be made narrow (the lots box is cut to leave the notes 100 pixels).
    KBPartijenGroupBox->setMinimumWidth(50);
    NotasGroupBox->setMinimumWidth(50);
    // When the window grows in width, the notes take the extra space and the lots box keeps the
    // width the user gave it, which is the one FormClose stores.
    LowerSplitter->setStretchFactor(0, 0);
    LowerSplitter->setStretchFactor(1, 1);

    // Extra height goes to the upper grid; the lower panel keeps its own.
    UpperSplitter->setStretchFactor(0, 1);
    UpperSplitter->setStretchFactor(1, 0);
    UpperSplitter->setSizes({400, kLowerPanelHeight});
    LowerSplitter->setSizes({DesignLotsBoxWidth, 400});

    buildGrids();
    // Connected last, because adding the first tab already changes the current index. tabChanged
    // must not run before the grids exist, and it also uses PrintPaklijstenAction, which
    // buildPopups makes still later.
    connect(InkVerkTabControl, &QTabBar::currentChanged, this,
            [this](int index) { Guarded([this, index] { tabChanged(index); }, this); });
}

void TQuivaneMainForm::buildNavigator()
{
    DBNavigator1 = new QToolBar(KoopbrievenGroupBox);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setIconSize(QSize(16, 16));
    DBNavigator1->setMovable(false);
    const auto button = [this](const char *name, QStyle::StandardPixmap glyph, const QString &hint,
                               const std::function<void()> &run) {
        auto *b = new QToolButton(DBNavigator1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(glyph));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        DBNavigator1->addWidget(b);
        // The move and cancel actions use qryKBrieven without testing it. They rely on
        // updateNavigator, which keeps these buttons greyed while there is no active query.
        if (run) connect(b, &QToolButton::clicked, this, [this, run] { Guarded(run, this); });
        return b;
    };
    // The letters are shown newest first: "first" is the latest letter.
    m_nbFirst = button("nbFirst", QStyle::SP_MediaSkipBackward, QStringLiteral("Laatste koopbrief"),
                       [this] { m_data.qryKBrieven->First(); });
    m_nbPrior = button("nbPrior", QStyle::SP_MediaSeekBackward, QStringLiteral("Volgende koopbrief"),
                       [this] { m_data.qryKBrieven->Prior(); });
    m_nbNext = button("nbNext", QStyle::SP_MediaSeekForward, QStringLiteral("Vorige koopbrief"),
                      [this] { m_data.qryKBrieven->Next(); });
    m_nbLast = button("nbLast", QStyle::SP_MediaSkipForward, QStringLiteral("Eerste koopbrief"),
                      [this] { m_data.qryKBrieven->Last(); });
    // Has no action of its own: deletion runs through the command table, so it shares its handler
    // with the Delete key in eventFilter, and its enabled state comes from updateCommandState and
    // not from updateNavigator.
    m_nbDelete = button("nbDelete", QStyle::SP_TrashIcon, QStringLiteral("Verwijder koopbrief"), {});
    addControl(TQVaflevCommand::DeleteLetters, m_nbDelete);
    m_nbCancel = button("nbCancel", QStyle::SP_DialogCancelButton, QStringLiteral("Annuleren"),
                        [this] { m_data.qryKBrieven->Cancel(); });
    m_nbRefresh = button("nbRefresh", QStyle::SP_BrowserReload, QStringLiteral("Verversen"), [this] {
        // Without an open database the refresh connects again.
        if (!m_connected) {
            if (ReconnectDatabase) ReconnectDatabase();
            return;
        }
        // The sorting of the view goes first, so the letters show newest first again.
        KbrievencxGridDBBandedTableView1->setSortKeys({});
        m_data.qryKBrieven->Refresh();
    });
}

void TQuivaneMainForm::buildGrids()
{
    KbrievencxGridDBBandedTableView1 = new TGridView(KbrievencxGrid);
    KbrievencxGridDBBandedTableView1->setObjectName(QStringLiteral("KbrievencxGridDBBandedTableView1"));
    KbrievencxGridDBBandedTableView1->setDefinition(QVaflevLettersViewDef());
    KbrievencxGridDBBandedTableView2 = new TGridView(KbrievencxGrid);
    KbrievencxGridDBBandedTableView2->setObjectName(QStringLiteral("KbrievencxGridDBBandedTableView2"));
    KbrievencxGridDBBandedTableView2->setDefinition(QVaflevLotsViewDef());
    KbrievencxGrid->addWidget(KbrievencxGridDBBandedTableView1);
    KbrievencxGrid->addWidget(KbrievencxGridDBBandedTableView2);
    // Which of the two views is current in this stack is the only record of the chosen view;
    // LotsViewShown reads it from here.
    KbrievencxGrid->setCurrentWidget(KbrievencxGridDBBandedTableView1);

    auto *lotsBox = new QVBoxLayout(KBPartijenGroupBox);
    lotsBox->setContentsMargins(2, 2, 2, 2);
    KBpartijencxGrid = new TGridView(KBPartijenGroupBox);
    KBpartijencxGrid->setObjectName(QStringLiteral("KBpartijencxGrid"));
    KBpartijencxGrid->setDefinition(QVaflevLetterLotsViewDef());
    // A second name for the same object, as with the notes below. A setting made through either
    // name is seen through both.
    KBpartijencxGridDBTableView1 = KBpartijencxGrid;
    lotsBox->addWidget(KBpartijencxGrid);

    auto *notesBox = new QVBoxLayout(NotasGroupBox);
    notesBox->setContentsMargins(2, 2, 2, 2);
    NotascxGrid = new TGridView(NotasGroupBox);
    NotascxGrid->setObjectName(QStringLiteral("NotascxGrid"));
    NotascxGrid->setDefinition(QVaflevNotesViewDef());
    NotascxGridDBTableView1 = NotascxGrid;
    notesBox->addWidget(NotascxGrid);

    // Cancelled (3) rows in red and struck out, changed (5) rows in blue.
    const QColor cancelled(Qt::red);
    const QColor changed(Qt::blue);
    // Runs per cell and reads the status from the row itself, so the colours follow the data and
    // no list of marked rows has to be kept up to date.
    KbrievencxGridDBBandedTableView1->setCellStyler([=](const TGridRow &row, const TGridColumn &col,
                                                        TGridCellStyle &s) {
        const int status = row.value(QStringLiteral("DOCSTATUS")).toInt();
        if (status == 3) {
            s.textColor = cancelled;
            // The status and the letter number stay unstruck, so a cancelled letter can still be
            // read and recognized.
            s.strikeOut = col.name() != QLatin1String("Status") && col.name() != QLatin1String("Koopbriefnr");
        } else if (status == 5) {
            s.textColor = changed;
        }
    });
    // A lot counts as cancelled through its own status or through that of its letter, and this is
    // tested first: a changed lot (5) of a cancelled letter (3) shows red and struck out, not
    // blue.
    KbrievencxGridDBBandedTableView2->setCellStyler(
        [=](const TGridRow &row, const TGridColumn &, TGridCellStyle &s) {
            const int lotStatus = row.value(QStringLiteral("PARTIJDOCSTATUS")).toInt();
            if (lotStatus == 3 || row.value(QStringLiteral("DOCSTATUS")).toInt() == 3) {
                s.textColor = cancelled;
                s.strikeOut = true;
            } else if (lotStatus == 5) {
                s.textColor = changed;
            }
        });
    KBpartijencxGrid->setCellStyler([=](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
        const int lotStatus = row.value(QStringLiteral("PARTIJDOCSTATUS")).toInt();
        if (lotStatus == 3) {
            s.textColor = cancelled;
            s.strikeOut =
                col.name() != QLatin1String("KBpartijnr") && col.name() != QLatin1String("PARTIJDOCSTATUS");
        } else if (lotStatus == 5) {
            s.textColor = changed;
        }
    });
    // False means that nothing was drawn here. That is so for a column without the status tag, and
    // while no trade module is connected, since that module does the drawing.
    const auto statusPainter = [this](QPainter &p, const QRect &r, const TGridRow &row,
                                      const TGridColumn &col, const TGridCellStyle &) {
        if (col.tag() != QVaflevTagStatusImages || !m_data.Trade) return false;
        drawStatusCell(p, r, row.value(col.field()));
        return true;
    };
    KbrievencxGridDBBandedTableView1->setCellPainter(statusPainter);
    NotascxGrid->setCellPainter(statusPainter);

    using C = TQVaflevCommand;
    // The PDF column has a button of its own that opens the file. A double click there is left
    // out, so it does not open the letter for editing as well.
    connect(KbrievencxGridDBBandedTableView1, &TGridView::rowDoubleClicked, this,
            [this](int, const QString &column) {
                if (column != QLatin1String("PDF_FILENAME")) runCommand(C::EditLetter);
            });
    connect(KbrievencxGridDBBandedTableView1, &TGridView::columnButtonClicked, this,
            [this](const QString &column, int) {
                if (column == QLatin1String("PDF_FILENAME")) runCommand(C::OpenLetterPdf);
            });
    connect(KbrievencxGridDBBandedTableView2, &TGridView::rowDoubleClicked, this,
            [this] { runCommand(C::EditLetter); });
    connect(KBpartijencxGrid, &TGridView::rowDoubleClicked, this, [this] { runCommand(C::EditLetter); });
    connect(NotascxGrid, &TGridView::rowDoubleClicked, this, [this] { runCommand(C::OpenNote); });
    connect(KbrievencxGridDBBandedTableView2, &TGridView::focusedRowChanged, this,
            [this](int row) { Guarded([this, row] { lotsFocusChanged(row); }, this); });
    // Grouped or ungrouped, the letters follow the focused lot, else (a group row focused) the first
    // lot of the view.
    connect(KbrievencxGridDBBandedTableView2, &TGridView::groupingChanged, this, [this] {
        Guarded([this] { lotsFocusChanged(shownLot(KbrievencxGridDBBandedTableView2)); }, this);
    });
}

void TQuivaneMainForm::buildPopups()
{
    using C = TQVaflevCommand;
    // Ctrl+C belongs to three actions at once. Each is added to its own view and limited to that
    // view and its children, so the one of the focused grid answers; with a window-wide context
    // the three would clash and Qt would run none of them.
    const auto copyItem = [this](QMenu *menu, TGridView *view, const char *name, C command) {
        QAction *a = menu->addAction(QStringLiteral("Kopieer naar Clipboard"));
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view->addAction(a);
        addControl(command, a);
    };
    // The tree inside the grid view asks for the menu. The position it reports is in the
    // coordinates of its viewport, hence the mapping through the viewport and not through the
    // tree.
    const auto attach = [](TGridView *view, QMenu *menu) {
        view->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            view->treeView(), &QWidget::customContextMenuRequested, menu,
            [view, menu](const QPoint &pos) { menu->popup(view->treeView()->viewport()->mapToGlobal(pos)); });
    };

    // The Delete key of the letters view (eventFilter).
    KbrievencxGridDBBandedTableView1->treeView()->installEventFilter(this);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    copyItem(PopupMenu2, KbrievencxGridDBBandedTableView1, "KopieerKoopbrievenItem",
             C::CopyLettersToClipboard);
    QAction *move = PopupMenu2->addAction(QStringLiteral("Verplaats naar andere Lijst"));
    move->setObjectName(QStringLiteral("VerplaatsKoopbrievenItem"));
    addControl(C::MoveLettersToList, move);
    PopupMenu2->addSeparator()->setVisible(false);
    QMenu *print = PopupMenu2->addMenu(QStringLiteral("Print van geselecteerde Koopbrieven"));
    print->setObjectName(QStringLiteral("PrintKoopbrievenMenu"));
    PrintKoopbrievenAction = print->addAction(QStringLiteral("Koopbrief"));
    PrintKoopbrievenAction->setObjectName(QStringLiteral("PrintKoopbrievenAction"));
    // The letters popup gets its print, copy and move items from the command table too, so a part
    // that binds these commands needs no knowledge of the menu.
    addControl(C::PrintLetters, PrintKoopbrievenAction);
    PrintPaklijstenAction = print->addAction(QStringLiteral("Paklijst"));
    PrintPaklijstenAction->setObjectName(QStringLiteral("PrintPaklijstenAction"));
    addControl(C::PrintPackingLists, PrintPaklijstenAction);
    CopyKBriefAction = PopupMenu2->addAction(QStringLiteral("Maak copy van koopbrief"));
    CopyKBriefAction->setObjectName(QStringLiteral("CopyKBriefAction"));
    addControl(C::CopyLetter, CopyKBriefAction);
    attach(KbrievencxGridDBBandedTableView1, PopupMenu2);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    copyItem(PopupMenu3, KBpartijencxGrid, "KopieerKBpartijenItem", C::CopyLetterLotsToClipboard);
    attach(KBpartijencxGrid, PopupMenu3);

    PartijenTablePopupMenu = new QMenu(this);
    PartijenTablePopupMenu->setObjectName(QStringLiteral("PartijenTablePopupMenu"));
    copyItem(PartijenTablePopupMenu, KbrievencxGridDBBandedTableView2, "KopieerPartijenItem",
             C::CopyAllLotsToClipboard);
    attach(KbrievencxGridDBBandedTableView2, PartijenTablePopupMenu);
}

// --- commands

namespace {

// The window's own commands; the last ones do nothing.
constexpr TQVaflevCommand kOwnCommands[] = {
    TQVaflevCommand::Exit,
    TQVaflevCommand::Close,
    TQVaflevCommand::ImportBDEDatabase,
    TQVaflevCommand::VersionInfo,
    TQVaflevCommand::SystemInfo,
    TQVaflevCommand::ReleaseNotes,
    TQVaflevCommand::CheckDatabase,
    TQVaflevCommand::RepairDatabase,
    TQVaflevCommand::CopyListToArchive,
    TQVaflevCommand::MoveListToArchive,
    TQVaflevCommand::DeleteList,
    TQVaflevCommand::ImportListFromArchive,
    TQVaflevCommand::WindowOpbrengst,
    TQVaflevCommand::FrequentQuestions,
    TQVaflevCommand::MakerWebSite,
    TQVaflevCommand::RemoteToolWebSite,
    TQVaflevCommand::RemoteAssistance,
};

// Menu items that carry a button's command while no part binds them of their own.
std::optional<TQVaflevCommand> buttonCommandOf(TQVaflevCommand command)
{
    // Neither result is itself a case here, so runCommand follows such a link at most one step.
    // BindCommand repeats the two menu commands in a list: a new pair has to be added there too,
    // or its item is not refreshed when the button's command is bound.
    switch (command) {
    case TQVaflevCommand::WindowCultivars:
        return TQVaflevCommand::Stock;
    case TQVaflevCommand::WindowEDIbulb:
        return TQVaflevCommand::EDIbulb;
    default:
        return std::nullopt;
    }
}

} // namespace

// A variable and not a fixed call, so the opening of pages can be replaced without a browser. The
// function reports failure with false, upon which RunCommand shows an error.
std::function<bool(const QUrl &)> TQuivaneMainForm::OpenWebPage = [](const QUrl &url) {
    return OpenWithDesktop(url);
};

QString TQuivaneMainForm::WebPageAddress(TQVaflevCommand command)
{
    for (const TWebPage &page : kWebPages)
        if (page.command == command) {
            const QString address = RegForm ? RegForm->Reg->ReadString(QString::fromLatin1(page.setting),
                                                                       QString::fromLatin1(page.address))
                                            : QString::fromLatin1(page.address);
            // Blanks around the address are dropped. An empty result comes from a blank setting or
            // from a command that is not in the table, and RunCommand then opens nothing and stays
            // silent.
            return address.trimmed();
        }
    return QString();
}

bool TQuivaneMainForm::ownCommand(TQVaflevCommand command)
{
    return std::find(std::begin(kOwnCommands), std::end(kOwnCommands), command) != std::end(kOwnCommands);
}

// The window's side of the handler interface, reached for the commands it has bound to itself.
// When another part binds one of them, that part's RunCommand is called instead and the case here
// is passed by.
void TQuivaneMainForm::RunCommand(TQVaflevCommand command)
{
    using C = TQVaflevCommand;
    switch (command) {
    case C::Exit:
    case C::Close:
        // Goes through closeEvent like the window's own close button, so layouts and widths are
        // stored on this way out as well.
        close();
        break;
    case C::ImportBDEDatabase:
        ShowMessage(QStringLiteral("Geen BDE functies in deze versie. Neem contact op met Holmarune."), this);
        break;
    // The information windows of the Help menu.
    case C::VersionInfo: {
        // Lives on the stack for the duration of the modal run. It has this window as its parent
        // but is destroyed at the end of the block, before the window could delete it.
        TVersionInfoForm form(this);
        ModalWindowRunner()(form);
        break;
    }
    case C::SystemInfo: {
        TSysInfoForm form(this);
        ModalWindowRunner()(form);
        break;
    }
    case C::ReleaseNotes:
        ShowTextFileInfo(ProgramDataFolder + QStringLiteral("readmeQuivane.txt"));
        break;
    // The web pages of the help menu.
    case C::FrequentQuestions:
    case C::MakerWebSite:
    case C::RemoteToolWebSite:
    case C::RemoteAssistance: {
        const QString address = WebPageAddress(command);
        // fromUserInput completes an address that was entered without a scheme, so a setting may
        // hold just the host name.
        if (!address.isEmpty() && !OpenWebPage(QUrl::fromUserInput(address)))
            ShowError(QStringLiteral("Kan de webpagina ") + address + QStringLiteral(" niet openen."), this);
        break;
    }
    default:
        break;
    }
}

void TQuivaneMainForm::bindOwnCommands()
{
    for (TQVaflevCommand c : kOwnCommands)
        BindCommand(c, this);
}

// Registers a control under its command and connects it. A menu item, a button and a popup item
// may share one command; they are then greyed together and none of them needs to know the handler.
void TQuivaneMainForm::addControl(TQVaflevCommand command, QObject *control)
{
    // The first control or handler creates the entry. Controls are held as QPointer, so one
    // deleted elsewhere turns null and the loops over the controls pass it by.
    m_commands[command].controls.emplace_back(control);
    if (auto *a = qobject_cast<QAction *>(control))
        connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
    else if (auto *b = qobject_cast<QAbstractButton *>(control))
        connect(b, &QAbstractButton::clicked, this, [this, command] { runCommand(command); });
    updateCommandState(command);
}

void TQuivaneMainForm::BindCommand(TQVaflevCommand command, IQVaflevCommandHandler *handler)
{
    IQVaflevCommandHandler *own = this;
    // Null does not always mean unbound. For one of the window's own commands, such as
    // VersionInfo, it gives the command back to the window; for another, such as NewLetter, the
    // handler becomes null and its controls turn grey.
    m_commands[command].handler = handler ? handler : ownCommand(command) ? own : nullptr;
    updateCommandState(command);
    // A menu item that borrows a button's command changes state along with it: binding Stock also
    // enables "Cultivargegevens", although WindowCultivars itself got no handler.
    for (TQVaflevCommand item : {TQVaflevCommand::WindowCultivars, TQVaflevCommand::WindowEDIbulb})
        if (buttonCommandOf(item) == command) updateCommandState(item);
}

bool TQuivaneMainForm::CommandBound(TQVaflevCommand command) const
{
    // Looks up with find, so asking about an unknown command does not add an empty entry. Only a
    // handler of the command itself counts here, not one borrowed through buttonCommandOf.
    const auto it = m_commands.find(command);
    return it != m_commands.end() && it->second.handler;
}

QList<QObject *> TQuivaneMainForm::CommandControls(TQVaflevCommand command) const
{
    QList<QObject *> out;
    const auto it = m_commands.find(command);
    if (it != m_commands.end())
        for (const QPointer<QObject> &c : it->second.controls)
            if (c) out.append(c.data());
    return out;
}

// The conditions that come on top of having a handler. They rest on fields, so code that changes
// m_bewAllowed, m_ivbValue or m_copyLetterAllowed has to call updateCommandState for the commands
// concerned, or the controls keep their old state.
bool TQuivaneMainForm::commandAllowed(TQVaflevCommand command) const
{
    switch (command) {
    case TQVaflevCommand::EditLetter:
        return m_bewAllowed;
    case TQVaflevCommand::EDIbulb:
    case TQVaflevCommand::WindowEDIbulb:
        // Only party 0 blocks these two commands; -1, which stands for no party filter, and any
        // other party number let them through.
        return m_ivbValue != 0;
    case TQVaflevCommand::CopyLetter:
        return m_copyLetterAllowed;
    default:
        return true;
    }
}

void TQuivaneMainForm::updateCommandState(TQVaflevCommand command)
{
    const auto it = m_commands.find(command);
    if (it == m_commands.end()) return;
    const std::optional<TQVaflevCommand> button = buttonCommandOf(command);
    // Enabled needs a handler, its own or the borrowed one, and permission. With no handler for
    // WindowEDIbulb but EDIbulb bound, the item is enabled for party 5 and greyed for party 0.
    const bool enabled = (it->second.handler || (button && CommandBound(*button))) && commandAllowed(command);
    for (const QPointer<QObject> &c : it->second.controls) {
        if (auto *a = qobject_cast<QAction *>(c.data()))
            a->setEnabled(enabled);
        else if (auto *w = qobject_cast<QWidget *>(c.data()))
            w->setEnabled(enabled);
    }
}

void TQuivaneMainForm::runCommand(TQVaflevCommand command)
{
    const auto it = m_commands.find(command);
    // The permission is tested again here because double clicks and the Delete key arrive without
    // passing a control that could be greyed.
    if (it == m_commands.end() || !commandAllowed(command)) return;
    if (!it->second.handler) {
        // A menu item that carries a button's command.
        const std::optional<TQVaflevCommand> button = buttonCommandOf(command);
        if (button && CommandBound(*button)) runCommand(*button);
        return;
    }
    IQVaflevCommandHandler *handler = it->second.handler; // the handler may rebind
    Guarded([handler, command] { handler->RunCommand(command); }, this);
}

// --- the modules

void TQuivaneMainForm::ConnectData(const TQuivaneMainFormData &modules)
{
    // Drops the earlier connections, models and suspended modules first, so a second call replaces
    // the data and does not react twice to the same signals.
    DisconnectData();
    if (!m_dbOpen) {
        // Kept until the database opens.
        m_suspended = modules;
        updateDataState();
        return;
    }
    m_data = modules;
    // The four queries are needed together, since later code uses them without testing them one by
    // one. With one of them null the window stays as DisconnectData left it.
    m_connected =
        m_data.qryKBrieven && m_data.qryAllSchedKBpartijen && m_data.qryKBpartijen && m_data.qryKBriefNotas;
    if (!m_connected) {
        m_data = {};
        return;
    }
    // A letter's own side shows the own company's name (the trade module's text of an empty name).
    connectView(KbrievencxGridDBBandedTableView1, m_data.qryKBrieven, m_lettersModel,
                {QStringLiteral("BUYERNAME"), QStringLiteral("SELLERNAME")});
    connectView(KbrievencxGridDBBandedTableView2, m_data.qryAllSchedKBpartijen, m_lotsModel,
                {QStringLiteral("QtyUnit")});
    connectView(KBpartijencxGrid, m_data.qryKBpartijen, m_letterLotsModel, {QStringLiteral("QtyUnit")});
    connectView(NotascxGrid, m_data.qryKBriefNotas, m_notesModel, {});

    TQuery *letters = m_data.qryKBrieven;
    // Bound to moving, reloading and edit state alike, because the navigator buttons depend on all
    // three and the copy command on the current letter.
    const auto lettersChanged = [this] {
        updateNavigator();
        updateCopyLetterAction();
    };
    m_dataConnections.push_back(connect(letters, &TDataSet::currentRowChanged, this, lettersChanged));
    m_dataConnections.push_back(connect(letters, &TDataSet::dataSetChanged, this, lettersChanged));
    m_dataConnections.push_back(connect(letters, &TDataSet::stateChanged, this, lettersChanged));
    if (m_data.dsQuivaneMaster) {
        // The connections to objects of the modules are collected, because those objects outlive a
        // disconnect; DisconnectData would otherwise leave them calling into a window without
        // data.
        m_dataConnections.push_back(
            connect(m_data.dsQuivaneMaster, &TDataSource::dataChange, this, [this] { updateListText(); }));
        if (TDataSet *lists = m_data.dsQuivaneMaster->DataSet())
            m_dataConnections.push_back(
                connect(lists, &TDataSet::dataSetChanged, this, [this] { updateListText(); }));
    }
    SpeedButton1->setEnabled(m_data.Trade && m_data.Trade->HasKBlijstForm());
    updateDataState();
    updateListText();
    lettersChanged();
    // Before the first show this is left to FormShow, which first has to read the stored party
    // into m_ivbValue.
    if (m_shown) applyDataOnShow();
}

void TQuivaneMainForm::DisconnectData()
{
    // The signals are cut before the models go, so that no change in a query reaches a view that
    // is half taken apart. m_data is emptied only after releaseModels.
    for (const QMetaObject::Connection &c : m_dataConnections)
        disconnect(c);
    m_dataConnections.clear();
    releaseModels();
    m_data = {};
    // Forgets modules that were waiting too. SetDatabaseOpen therefore puts its copy back after
    // this call and not before.
    m_suspended.reset();
    m_connected = false;
    m_copyLetterAllowed = false;
    SpeedButton1->setEnabled(false);
    DBText1->clear();
    {
        const QSignalBlocker block(IVBselectcxImageComboBox);
        IVBselectcxImageComboBox->clear();
    }
    updateCommandState(TQVaflevCommand::CopyLetter);
    updateDataState();
}

void TQuivaneMainForm::SetDBaseStatus(const QString &status, bool isError, const QString &server,
                                      const QString &reason)
{
    TQVglobalDmod::SetDBaseStatusLabel(DBaseServerLabel, DBaseStatusLabel,
                                       isError ? QColor(Qt::red) : QColor(Qt::blue),
                                       status + QLatin1Char(' '), server);
    const QString hint = QStringLiteral("Status van de verbinding");
    DBaseStatusLabel->setToolTip(reason.isEmpty() ? hint : hint + QStringLiteral(":\n") + reason);
    // Kept besides being shown in the label, because updateDataState builds its explanation from
    // these fields whenever the connection changes.
    m_statusText = status;
    m_statusReason = reason;
    m_statusError = isError;
    updateDataState();
}

void TQuivaneMainForm::SetDatabaseOpen(bool open)
{
    // A repeated report of the same state must do nothing, or the models and layouts of the views
    // would be rebuilt without cause.
    if (open == m_dbOpen) return;
    m_dbOpen = open;
    if (!open) {
        if (!m_connected) return;
        // A copy taken before DisconnectData empties m_data. It goes into m_suspended afterwards,
        // from where the next opening takes it.
        TQuivaneMainFormData keep = m_data;
        DisconnectData();
        m_suspended = keep;
        SetBewAVBtnEnabled(false);
        updateDataState();
    } else if (m_suspended) {
        // Copied out of m_suspended because ConnectData takes a reference and resets m_suspended
        // at its start; a reference into it would then point at a destroyed value.
        const TQuivaneMainFormData modules = *m_suspended;
        ConnectData(modules);
        SetBewAVBtnEnabled(modules.qryKBrieven->Active() && !modules.qryKBrieven->IsEmpty());
    }
}

void TQuivaneMainForm::updateDataState()
{
    // Without the modules' data only the refresh (to connect again) stays.
    const bool reconnect = !m_connected && static_cast<bool>(ReconnectDatabase);
    // In Qt a child cannot be enabled inside a disabled parent. The frame therefore stays enabled
    // while reconnecting is possible, and what lies inside is disabled piece by piece, so that the
    // refresh button still answers.
    InkVerkTabControl->parentWidget()->setEnabled(m_connected || reconnect);
    InkVerkTabControl->setEnabled(m_connected);
    KBpartijenEnNotasPanel->setEnabled(m_connected);
    // Direct children are enough, as a disabled widget takes its own children along. The navigator
    // is left out because updateNavigator decides about it.
    for (QWidget *w : KoopbrievenGroupBox->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w != DBNavigator1) w->setEnabled(m_connected);
    updateNavigator();

    // The explanation appears only for a state that was reported as an error; merely having no
    // modules yet leaves the label hidden.
    const bool explain = !m_connected && m_statusError;
    if (explain) {
        QString text =
            QStringLiteral("De koopbrieven worden niet getoond: ") + m_statusText + QLatin1Char('.');
        // A reason of several lines is folded into one. CR LF is replaced before the single LF, so
        // such a line end gives one space and leaves no CR behind.
        if (!m_statusReason.isEmpty())
            text += QLatin1Char('\n') + QString(m_statusReason)
                                            .replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                                            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (reconnect) text += QStringLiteral("\nKlik op Verversen om opnieuw te verbinden.");
        DBaseUnavailableLabel->setText(text);
    }
    DBaseUnavailableLabel->setVisible(explain);
}

// Takes the views apart from the outside in: footers, then the models set on the views, then the
// dataset models these read. Any other order would leave an object pointing at one already
// deleted.
void TQuivaneMainForm::releaseModels()
{
    m_lettersFooter.reset();
    m_lotsFooter.reset();
    for (TGridView *v : {KbrievencxGridDBBandedTableView1, KbrievencxGridDBBandedTableView2, KBpartijencxGrid,
                         NotascxGrid}) {
        QAbstractItemModel *m = v->model();
        // The view lets go of its model before the model is deleted. On a view that has none yet,
        // both steps do nothing.
        v->setModel(nullptr);
        v->gridData().setFooterSupplier({});
        delete m;
    }
    for (TDataSetModel **m : {&m_lettersModel, &m_lotsModel, &m_letterLotsModel, &m_notesModel}) {
        delete *m;
        *m = nullptr;
    }
}

// Puts the two models between a query and a view. The dataset model is returned in the member
// passed as model, which ShowLotsView and the footer callback read for the current row; the proxy
// is known only to the view.
void TQuivaneMainForm::connectView(TGridView *view, TQuery *query, TDataSetModel *&model,
                                   const QStringList &textFields)
{
    model = new TDataSetModel(query, this);
    setFooterSupplier(view, query, textFields);
    view->setModel(new TFieldModel(model, textFields, this));
    bindColumnsToFields(view, query);
    TDataSetModel *m = model;
    // This connection ends when the dataset model is deleted, so it does not have to go into
    // m_dataConnections.
    connect(m, &TDataSetModel::errorOccurred, this,
            [this](const QString &message) { ShowError(message, this); });
    // The function lets the link see when ShowLotsView is closing the lots query itself, so the
    // vanishing rows can be told from a move by the user.
    LinkGridToDataSet(view, m, [this] { return m_syncing; });
    // The find box may hide the current record: the record follows the rows still shown.
    m_dataConnections.push_back(connect(view, &TGridView::findTextChanged, this, [this, view, m] {
        if (m_syncing) return;
        // The grid's own rows, not a copy: nothing below changes them before `row` is chosen.
        const std::vector<int> &shown = view->gridData().viewRows();
        const auto isShown = [&shown](int r) {
            return std::find(shown.begin(), shown.end(), r) != shown.end();
        };
        // With no letter shown there are no lots or notes of it to show either.
        if (view == KbrievencxGridDBBandedTableView1 || view == KbrievencxGridDBBandedTableView2)
            for (TGridView *detail : {KBpartijencxGrid, NotascxGrid})
                detail->setVisible(!shown.empty());
        if (shown.empty()) return;
        // The current record survived the search text, so neither it nor the focus moves.
        if (isShown(m->currentRow())) {
            // The rows read again (another order) may leave the letters at another lot's.
            if (view == KbrievencxGridDBBandedTableView2) lotsFocusChanged(shownLot(view));
            return;
        }
        const int focused = view->focusedRow();
        // With rows 4, 7 and 9 left and record 2 current, a focus on row 7 makes 7 the current
        // record; a focus on row 2, now hidden, makes it 4, the first one shown.
        const int row = isShown(focused) ? focused : shown.front();
        m->setCurrentRow(row);
        view->setFocusedRow(row);
        if (view == KbrievencxGridDBBandedTableView2) lotsFocusChanged(row);
    }));
}

void TQuivaneMainForm::setFooterSupplier(TGridView *view, TQuery *query, const QStringList &textFields)
{
    const bool letters = view == KbrievencxGridDBBandedTableView1,
               lots = view == KbrievencxGridDBBandedTableView2;
    // Only the two upper views have totals, and these are worked out with the trade module. A view
    // without them is cleared of suppliers and order, so nothing of an earlier footer remains.
    if (!m_data.Trade || (!letters && !lots)) {
        TLotsFooter::ClearSuppliers(view->gridData());
        view->gridData().setModelOrder({});
        return;
    }
    // Read again in another order, the view starts at its first row and the current record
    // follows it (the letters follow the first lot).
    const auto reordered = [this, lots] {
        // Read at the time of the call and not captured, because releaseModels sets these members
        // to null and connectView gives them new models.
        TDataSetModel *model = lots ? m_lotsModel : m_lettersModel;
        // While the letters are shown, a new order of the lots must not move the focus or, through
        // lotsFocusChanged, the current letter.
        if (!model || (lots && !LotsViewShown())) return;
        const int row = model->currentRow();
        TGridView *shown = lots ? KbrievencxGridDBBandedTableView2 : KbrievencxGridDBBandedTableView1;
        if (row >= 0 && shown->focusedRow() != row) shown->setFocusedRow(row);
        if (lots) lotsFocusChanged(row);
    };
    (lots ? m_lotsFooter : m_lettersFooter) =
        std::make_unique<TLotsFooter>(*view, *query, *m_data.Trade, textFields, lots, this, reordered);
}

void TQuivaneMainForm::bindColumnsToFields(TGridView *view, TQuery *query)
{
    TGridData &grid = view->gridData();
    for (int i = 0; i < grid.columnCount(); ++i) {
        TGridColumn &c = grid.column(i);
        // The tag of a column says which list of the modules turns its code into something to
        // show; a column with another tag keeps what its definition gives.
        switch (c.tag()) {
        case QVaflevTagDocStatus:
            c.setItems(m_data.DocStatusItems);
            break;
        case QVaflevTagLevDateType:
            c.setItems(m_data.LevDateTypeItems);
            break;
        default:
            break;
        }
        const TField *f = query->FindField(c.field());
        // A column without a field in the query is allowed and keeps its declared caption and
        // format.
        if (!f) continue;
        // A column takes the field's label and number format unless it declares its own.
        if (c.declared().caption.isEmpty() && !f->DisplayLabel.isEmpty()) c.setCaption(f->DisplayLabel);
        if (c.declared().displayFormat.isEmpty() && f->IsNumeric() && !f->DisplayFormat.isEmpty())
            c.setDisplayFormat(f->DisplayFormat);
    }
    view->columnsChanged();
}

void TQuivaneMainForm::fillSelector()
{
    if (!m_data.Trade) return;
    // Filling the list changes its current index several times; nobody listening should take that
    // for a choice.
    const QSignalBlocker block(IVBselectcxImageComboBox);
    m_data.Trade->FillIVBselecxImageComboBox(*IVBselectcxImageComboBox, true, true);
}

void TQuivaneMainForm::applyDataOnShow()
{
    // The list is filled before the value is set, because SetIVBselectValue looks for the value
    // among the items. The other way round the selector would end up showing no party.
    fillSelector();
    SetIVBselectValue(m_ivbValue);
    // The module has just opened the letters: filtering them on the tab is all they need.
    if (m_data.Trade) m_data.Trade->Set_In_or_Verk_Kbrieven(InkVerkTabIndex());
}

void TQuivaneMainForm::updateNavigator()
{
    // q is null without a connection. The tests below put active first, so it is never used then
    // and the buttons come out disabled.
    TQuery *q = m_connected ? m_data.qryKBrieven : nullptr;
    const bool active = q && q->Active();
    const bool editing =
        active && (q->State() == TDataSetState::dsEdit || q->State() == TDataSetState::dsInsert);
    m_nbFirst->setEnabled(active && !q->Bof());
    m_nbPrior->setEnabled(active && !q->Bof());
    m_nbNext->setEnabled(active && !q->Eof());
    m_nbLast->setEnabled(active && !q->Eof());
    m_nbCancel->setEnabled(editing);
    // Without a connection the refresh button means "connect again", which needs the
    // ReconnectDatabase function to be set.
    const bool reconnect = !m_connected && static_cast<bool>(ReconnectDatabase);
    m_nbRefresh->setEnabled(active || reconnect);
    DBNavigator1->setEnabled(m_connected || reconnect);
}

void TQuivaneMainForm::updateListText()
{
    TDataSet *lists = m_data.dsQuivaneMaster ? m_data.dsQuivaneMaster->DataSet() : nullptr;
    const TField *f = lists && lists->Active() && !lists->IsEmpty()
                          ? lists->FindField(QStringLiteral("Schedule"))
                          : nullptr;
    // A closed or empty list, or one without this field, clears the text, so the name of an
    // earlier list does not linger.
    DBText1->setText(f ? f->DisplayText() : QString());
}

void TQuivaneMainForm::updateCopyLetterAction()
{
    m_copyLetterAllowed = false;
    if (m_connected && m_data.qryKBrieven->Active() && !m_data.qryKBrieven->IsEmpty()) {
        const QVariant nr = fieldValue(m_data.qryKBrieven, "Koopbriefnr");
        const QVariant agent = fieldValue(m_data.qryKBrieven, "AGENTPARTY");
        // A letter can be copied when it has a number and no agent party; a null party reads as 0.
        // Number "12" with party null allows it, "12" with party 5 does not, and neither does a
        // number of blanks.
        m_copyLetterAllowed = !nr.toString().trimmed().isEmpty() && agent.toLongLong() == 0;
    }
    updateCommandState(TQVaflevCommand::CopyLetter);
}

// --- what other parts read and set

int TQuivaneMainForm::InkVerkTabIndex() const
{
    return InkVerkTabControl->currentIndex();
}

void TQuivaneMainForm::SetIVBselectValue(qint64 value)
{
    // The value is kept even when the list has no such item; the selector then shows nothing,
    // while the queries and the stored setting still use the value. The letters are not read again
    // here, which is the task of ChooseAgentParty.
    m_ivbValue = value;
    const QSignalBlocker block(IVBselectcxImageComboBox);
    int index = -1;
    for (int i = 0; i < IVBselectcxImageComboBox->count(); ++i)
        if (IVBselectcxImageComboBox->itemData(i).toLongLong() == value) {
            index = i;
            break;
        }
    IVBselectcxImageComboBox->setCurrentIndex(index);
    updateCommandState(TQVaflevCommand::EDIbulb);
    updateCommandState(TQVaflevCommand::WindowEDIbulb);
}

void TQuivaneMainForm::SetBewAVBtnEnabled(bool enabled)
{
    // Reaches further than its name says: it allows or forbids the command EditLetter as a whole,
    // so the menu item and the double clicks on the grids follow it too.
    m_bewAllowed = enabled;
    updateCommandState(TQVaflevCommand::EditLetter);
}

// Turns 1 to 8 into themselves and 9 into 0; anything else, such as 0 or 10, gives -1.
int TQuivaneMainForm::GetVeilingNrFromVeilSelectCBox(int VeilingSelectNr)
{
    if (VeilingSelectNr >= 1 && VeilingSelectNr <= 8) return VeilingSelectNr;
    if (VeilingSelectNr == 9) return 0;
    return -1;
}

qint64 TQuivaneMainForm::currentListId() const
{
    TDataSet *lists = m_data.dsQuivaneMaster ? m_data.dsQuivaneMaster->DataSet() : nullptr;
    // Without a current list the result is -1, which SearchCultivar passes to its query as the
    // list to search in.
    if (!lists || !lists->Active() || lists->IsEmpty()) return -1;
    return lists->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

void TQuivaneMainForm::SetFormCaption()
{
    QString caption = applicDisplayName() + QLatin1Char(' ') + reg().Version;
    if (QVglobalDmod && !QVglobalDmod->DBaseIsLocalEmbedded())
        caption +=
            QVglobalDmod->DBaseMaster ? QStringLiteral("  Netwerk MASTER") : QStringLiteral("  Netwerk");
    TDataSet *lists = m_data.dsQuivaneMaster ? m_data.dsQuivaneMaster->DataSet() : nullptr;
    // With a list dataset that is closed or empty, the caption keeps the words for list and
    // harvest year and leaves their values blank; without a dataset that part is left out.
    if (lists) {
        QString schedule, year;
        if (lists->Active() && !lists->IsEmpty()) {
            schedule = lists->FieldByName(QStringLiteral("Schedule"))->AsString();
            year = lists->FieldByName(QStringLiteral("Oogstjaar"))->AsString();
        }
        // Both values go into one arg call, so a "%2" that happens to be in the name of the list
        // is not taken for the place of the year.
        caption += QStringLiteral("        Koopbrievenlijst: %1   Oogstjaar: %2").arg(schedule, year);
    }
    setWindowTitle(caption);
}

// --- show and close

void TQuivaneMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs once in the life of the window. Spontaneous show events come from the window
    // system, for instance after minimizing, and do not count as the first show.
    if (!m_shown && !event->spontaneous()) Guarded([this] { FormShow(); }, this);
}

void TQuivaneMainForm::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); }, this);
    QMainWindow::closeEvent(event);
}

void TQuivaneMainForm::FormShow()
{
    // Set first: show events raised further on, as by showMaximized, then do not start this again,
    // and a ConnectData from now on fills the window itself.
    m_shown = true;
    SetFormCaption();
    updateDataState();
    m_ivbValue = readAgentParty();
    if (m_connected)
        applyDataOnShow();
    else
        SetIVBselectValue(m_ivbValue);

    // Taken after the data has given the columns their captions and before the stored layouts are
    // restored, so ResetGridLayouts returns to the design. That m_defaultLetters is filled also
    // tells the other methods that stored layouts are in use.
    m_defaultLetters = KbrievencxGridDBBandedTableView1->saveLayout();
    m_defaultLots = KbrievencxGridDBBandedTableView2->saveLayout();
    m_defaultLetterLots = KBpartijencxGrid->saveLayout();
    m_defaultNotes = NotascxGrid->saveLayout();
    // The upper views have a layout per tab, while the two lower grids share one over both tabs.
    restoreBandedLayouts(InkVerkTabIndex());
    RestoreGridLayout(kLetterLotsLayout, *KBpartijencxGrid);
    RestoreGridLayout(kNotesLayout, *NotascxGrid);

    TPXRegistry &r = reg();
    if (r.ReadBool(kRememberWindowState, false) && r.ReadBool(kWindowMaximized, false)) showMaximized();
    // Comes after maximizing, since the width allowed depends on the width of the splitter.
    applyLotsBoxWidth();
}

void TQuivaneMainForm::applyLotsBoxWidth()
{
    // Makes the layout work out its sizes now; during the first show the splitter could still have
    // the width from before.
    if (QLayout *l = centralWidget()->layout()) l->activate();
    const int panel = LowerSplitter->width() > 0 ? LowerSplitter->width() : KBpartijenEnNotasPanel->width();
    const int current = LowerSplitter->sizes().value(0, DesignLotsBoxWidth);
    // The stored width is cut to the panel less 100 and never goes below 0. With a panel of 800, a
    // stored 900 becomes 700 and a stored 300 stays 300; with a panel of 80 the result is 0.
    // Without a stored value the present width is kept, within the same limits.
    const int width = std::max(0, std::min(reg().ReadInteger(kLotsBoxWidth, current), panel - 100));
    LowerSplitter->setSizes({width, std::max(0, panel - width - LowerSplitter->handleWidth())});
}

void TQuivaneMainForm::FormClose()
{
    // A window that was never shown has not read the stored party or layouts, and writing now
    // would replace them with its starting values.
    if (!m_shown) return;
    TPXRegistry &r = reg();
    r.WriteString(kIVBselectGLN, QString::number(m_ivbValue));
    r.WriteInteger(kLotsBoxWidth, KBPartijenGroupBox->width());
    if (r.ReadBool(kRememberWindowState, false)) r.WriteBool(kWindowMaximized, isMaximized());
    // Empty when the first show broke off before the layouts were read. The stored ones are then
    // left as they are, instead of being overwritten by the design.
    if (m_defaultLetters) {
        // Covers the tab now shown; the layouts of the other tab were stored by tabChanged when it
        // was left.
        saveBandedLayouts(InkVerkTabIndex());
        SaveGridLayout(kLetterLotsLayout, *KBpartijencxGrid);
        SaveGridLayout(kNotesLayout, *NotascxGrid);
    }
}

QString TQuivaneMainForm::LettersLayoutName(int tab)
{
    // Only tab 1 has a name of its own; any other index uses the plain name, so an unexpected
    // index falls back to the layout of the sales tab.
    return tab == 1 ? QStringLiteral("KbrievenTabelLijstLayout_Inkoop")
                    : QStringLiteral("KbrievenTabelLijstLayout");
}

QString TQuivaneMainForm::LotsLayoutName(int tab)
{
    return tab == 1 ? QStringLiteral("KBpartijenTabelLijstLayout_Inkoop")
                    : QStringLiteral("KBpartijenTabelLijstLayout");
}

void TQuivaneMainForm::saveBandedLayouts(int tab)
{
    // The hidden view is stored as well, since both have a layout per tab and the next restore
    // replaces both.
    SaveGridLayout(LettersLayoutName(tab), *KbrievencxGridDBBandedTableView1);
    SaveGridLayout(LotsLayoutName(tab), *KbrievencxGridDBBandedTableView2);
}

void TQuivaneMainForm::restoreBandedLayouts(int tab)
{
    RestoreGridLayout(LettersLayoutName(tab), *KbrievencxGridDBBandedTableView1);
    RestoreGridLayout(LotsLayoutName(tab), *KbrievencxGridDBBandedTableView2);
}

void TQuivaneMainForm::ResetGridLayouts()
{
    if (!m_defaultLetters) return;
    // Only the upper view on show is reset; the hidden one keeps its layout. The settings are not
    // touched here: the reset layout is stored at the next change of tab or when the window
    // closes.
    if (LotsViewShown())
        KbrievencxGridDBBandedTableView2->restoreLayout(*m_defaultLots);
    else
        KbrievencxGridDBBandedTableView1->restoreLayout(*m_defaultLetters);
    KBpartijencxGrid->restoreLayout(*m_defaultLetterLots);
    NotascxGrid->restoreLayout(*m_defaultNotes);
}

// --- tab, agent party, upper grid

void TQuivaneMainForm::tabChanged(int index)
{
    // The tab bar already reports the new index by now, so the old one has to come from
    // m_tabIndex.
    const int old = m_tabIndex;
    m_tabIndex = index;
    // The layouts of the tab that was active (only once the stored layouts are in use).
    if (m_defaultLetters && old != index) saveBandedLayouts(old);
    if (m_connected && m_data.Trade) m_data.Trade->Set_In_or_Verk_Kbrieven(index);
    if (m_defaultLetters) restoreBandedLayouts(index);
    // The search query was opened for the transaction type of the old tab, so its hits no longer
    // fit.
    ResetSearch();
    PrintPaklijstenAction->setText(index == 1 ? QStringLiteral("Partijkaart") : QStringLiteral("Paklijst"));
}

void TQuivaneMainForm::ChooseAgentParty(qint64 value)
{
    // The choice is also recorded without a connection, so it is applied when the data comes and
    // is stored at closing.
    SetIVBselectValue(value);
    if (!m_connected) return;
    {
        // Holds back the four grids while the queries are read again one after the other, so they
        // are worked out when the block ends and not at each step in between.
        const TUpdateGuard suspended({KbrievencxGridDBBandedTableView1, KbrievencxGridDBBandedTableView2,
                                      KBpartijencxGrid, NotascxGrid});
        if (m_data.Trade) m_data.Trade->OpenKBrievenQuery(value);
        // The lots are read only while their view is on show; otherwise ShowLotsView reads them,
        // with the party then chosen, when the user switches to it.
        if (LotsViewShown() && m_data.Trade) m_data.Trade->OpenqryAllSchedKBpartijen(value);
        ResetSearch();
    }
}

bool TQuivaneMainForm::LotsTotalsPending() const
{
    // Without a lots footer, so without connected data or a trade module, nothing is pending.
    return m_lotsFooter && m_lotsFooter->TotalsPending();
}

bool TQuivaneMainForm::LotsViewShown() const
{
    return KbrievencxGrid->currentWidget() == KbrievencxGridDBBandedTableView2;
}

TGridView *TQuivaneMainForm::upperView() const
{
    return LotsViewShown() ? KbrievencxGridDBBandedTableView2 : KbrievencxGridDBBandedTableView1;
}

void TQuivaneMainForm::ShowLotsView(bool lots)
{
    {
        // The marks are set even when the view does not change, because any of four controls may
        // have asked for it and the others have to follow.
        const QSignalBlocker b1(KoopbrievenRadioButton), b2(KBpartijenRadioButton);
        KoopbrievenRadioButton->setChecked(!lots);
        KBpartijenRadioButton->setChecked(lots);
        (lots ? KBpartijenTableAction : KoopbrievenTableAction)->setChecked(true);
    }
    if (lots == LotsViewShown()) return;
    const TGridBusyCursor wait;
    if (lots) {
        // The lot the user was at in the lower grid, remembered before the switch so that the same
        // lot can be found in the list of all lots.
        const QVariant lotId = m_connected ? fieldValue(m_data.qryKBpartijen, "ID") : QVariant();
        // The switch comes before the data, because lotsFocusChanged does nothing while the lots
        // view is not the current one.
        KbrievencxGrid->setCurrentWidget(KbrievencxGridDBBandedTableView2);
        KoopbrievenGroupBox->setTitle(QStringLiteral("Koopbriefpartijen"));
        if (!m_connected) return;
        TQuery *all = m_data.qryAllSchedKBpartijen;
        {
            // The view computes its rows once, after the lots are read and the lot is found.
            const TUpdateGuard suspended({KbrievencxGridDBBandedTableView2});
            if (m_data.Trade) m_data.Trade->OpenqryAllSchedKBpartijen(m_ivbValue);
            if (all->Active() && lotId.isValid()) all->Locate(QStringLiteral("ID"), lotId);
        }
        // The view's focused row is the query's current row, and the letters follow it.
        if (all->Active() && m_lotsModel->currentRow() >= 0) {
            KbrievencxGridDBBandedTableView2->setFocusedRow(m_lotsModel->currentRow());
            lotsFocusChanged(m_lotsModel->currentRow());
        }
    } else {
        // Read before the query is closed below, as its current record is gone afterwards. The -1
        // stands for no lot to come from.
        QVariant letterId = -1;
        if (m_connected && m_data.qryAllSchedKBpartijen->Active()) {
            const QVariant v = fieldValue(m_data.qryAllSchedKBpartijen, "ID_KOOPBRIEF");
            if (v.isValid() && !v.isNull()) letterId = v;
        }
        if (m_connected) {
            // While the query closes, its rows vanish from the view. The flag makes
            // lotsFocusChanged and the find handler ignore this, so the letters are not moved by
            // it.
            m_syncing = true;
            m_data.qryAllSchedKBpartijen->Close();
            m_syncing = false;
            // Back in the letters view the user lands on the letter of the lot that was current.
            if (m_data.qryKBrieven->Active()) m_data.qryKBrieven->Locate(QStringLiteral("ID"), letterId);
        }
        KbrievencxGrid->setCurrentWidget(KbrievencxGridDBBandedTableView1);
        KoopbrievenGroupBox->setTitle(QStringLiteral("Koopbrieven"));
    }
}

void TQuivaneMainForm::lotsFocusChanged(int row)
{
    // A negative row is a group row or an empty view. The test for the shown view matters because
    // the hidden lots view must not steer the letters.
    if (!m_connected || m_syncing || row < 0 || !LotsViewShown()) return;
    // Read from the grid by row number, so the outcome does not depend on the query of the lots
    // having reached that row already.
    const QVariant letter =
        KbrievencxGridDBBandedTableView2->gridData().fieldValue(row, QStringLiteral("ID_KOOPBRIEF"));
    TQuery *letters = m_data.qryKBrieven;
    if (!letter.isValid() || letter.isNull() || !letters->Active()) return;
    // Moving between the lots of one letter leaves the letters query alone, so it does not report
    // a move that did not take place.
    if (sameValue(fieldValue(letters, "ID"), letter)) return;
    letters->Locate(QStringLiteral("ID"), letter);
}

// --- cultivar search

QColor TQuivaneMainForm::SearchFoundColor()
{
    return QColor(0, 128, 0);
}

QColor TQuivaneMainForm::SearchNotFoundColor()
{
    return QColor(Qt::red);
}

void TQuivaneMainForm::setSearchColor(const QColor &color)
{
    QPalette p = SearchStringcxTextEdit->palette();
    // An invalid colour stands for "no result" and gives back the window's ordinary text colour.
    p.setColor(QPalette::Text, color.isValid() ? color : palette().color(QPalette::WindowText));
    SearchStringcxTextEdit->setPalette(p);
}

void TQuivaneMainForm::ResetSearch()
{
    // Closing the query is what ends a search: SearchCultivar steps on while it is active and
    // builds a new statement once it is closed. The count label is left to the next search, which
    // clears it at its start.
    if (m_connected && m_data.SearchCultivarKBriefPartijFDQuery)
        m_data.SearchCultivarKBriefPartijFDQuery->Close();
    setSearchColor(QColor());
}

void TQuivaneMainForm::SearchCultivar(bool forward)
{
    SearchCountLabel->setText(QStringLiteral(" "));
    const QString text = SearchStringcxTextEdit->text();
    if (text.trimmed().isEmpty() || !m_connected || !m_data.SearchCultivarKBriefPartijFDQuery) return;
    TQuery &search = *m_data.SearchCultivarKBriefPartijFDQuery;
    const bool lotsView = LotsViewShown();

    // An active query means that the same text was searched before, so this call only steps
    // through the hits. Whatever changes the text, tab, party or list has to call ResetSearch
    // first.
    if (search.Active()) {
        // In the letters view each step reaches the next letter, not the next lot of the same letter.
        QVariant remembered = lotsView ? QVariant() : fieldValue(&search, "ID_KOOPBRIEF");
        // With hits in letters 10, 10 and 12, a step forward from the first passes the second, as
        // it is the same letter, and stops at 12. A further step reaches the end and wraps to the
        // first hit; clearing remembered there ends the loop even when all hits are in one letter.
        do {
            if (forward) {
                search.Next();
                if (search.Eof()) {
                    search.First();
                    remembered = QVariant();
                }
            } else {
                // The mirror of the step forward: before the first hit it wraps to the last one,
                // where it stops.
                search.Prior();
                if (search.Bof()) {
                    search.Last();
                    remembered = QVariant();
                }
            }
        } while (remembered.isValid() && sameValue(fieldValue(&search, "ID_KOOPBRIEF"), remembered));
    } else {
        // Appends the conditions to a script that already names the tables KB, KBP, PC and CD. The
        // text may stand anywhere in the name; the name is the first filled one in the order
        // given, where an empty EIGENNAAM counts as null.
        QStringList sql{
            m_data.SearchCultivarScript, QStringLiteral("WHERE (KB.ID_QVMASTER=:ID_QVMASTER)"),
            QStringLiteral("  AND (COALESCE(TRANSACTIONTYPE, 0) = :TRANSACTIONTYPE)"),
            QStringLiteral("  AND (POSITION(:SEARCHTEXT,UPPER(COALESCE(NULLIF(PC.EIGENNAAM,''), "
                           "PC.CULTIVAR, CD.OLDPRODUCTNAAM, PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR)))>0)")};
        // -1 searches the letters of all parties. 0 does filter: through the COALESCE it finds the
        // letters without a party.
        const bool byAgent = m_ivbValue > -1;
        if (byAgent) sql << QStringLiteral("  AND (COALESCE(AGENTPARTY, 0) = :AGENTPARTY)");
        // Newest letters first, like the letters grid, and the lots of a letter together, which
        // the skipping of lots of the same letter above relies on.
        sql << QStringLiteral(
            "ORDER BY CAST(KB.ORDERDATETIME AS TIMESTAMP) DESC, KB.KOOPBRIEFNR, KBP.KBPARTIJNR");
        search.Close();
        search.SetSQL(sql);
        search.ParamByName(QStringLiteral("ID_QVMASTER")).SetAsLargeInt(currentListId());
        search.ParamByName(QStringLiteral("TRANSACTIONTYPE")).SetAsInteger(InkVerkTabIndex());
        // Put in capitals because the statement compares with UPPER of the name; passed as a
        // parameter, so quotes in the text do no harm to the statement.
        search.ParamByName(QStringLiteral("SEARCHTEXT")).SetAsString(text.toUpper());
        // The condition has to be the same as the one that added the clause, since the parameter
        // exists only with it.
        if (byAgent) search.ParamByName(QStringLiteral("AGENTPARTY")).SetAsLargeInt(m_ivbValue);
        search.Open();
        // A new search starts at the first hit in both directions; forward matters from the second
        // call on.
        search.First();
    }

    bool found = false;
    TGridView *view = upperView();
    view->clearSelection();
    // A text left in the view's own find box could hide the row that is about to be located.
    view->setFindText(QString());
    if (!search.IsEmpty()) {
        if (lotsView) {
            const QVariant lot = fieldValue(&search, "ID");
            found = m_data.qryAllSchedKBpartijen->Active() &&
                    m_data.qryAllSchedKBpartijen->Locate(QStringLiteral("ID"), lot);
        } else {
            // Finding a hit is not enough: the letter also has to be among the records now loaded
            // in the grid's query. Otherwise the search text turns red as if there were no hit.
            found = m_data.qryKBrieven->Active() &&
                    m_data.qryKBrieven->Locate(QStringLiteral("ID"), fieldValue(&search, "ID_KOOPBRIEF"));
        }
    }
    if (!found) {
        setSearchColor(SearchNotFoundColor());
        return;
    }
    setSearchColor(SearchFoundColor());
    // In the letters view the hit itself is a lot, so the lower grid is moved to that lot within
    // the letter.
    if (m_data.qryKBpartijen->Active())
        m_data.qryKBpartijen->Locate(QStringLiteral("ID"), fieldValue(&search, "ID"));
    // Counts the lots that match, in the letters view too, where the steps go by letter and can
    // therefore be fewer than this number.
    SearchCountLabel->setText(QStringLiteral("%1 partijen gevonden").arg(search.RecordCount()));
    view->setFocus();
    view->selectFocusedRow();
}

// Watches the tree of the letters view and the search field. The view is tested for null because
// the filter is put on the search field before the grids are built.
bool TQuivaneMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The Delete key deletes the selected letters.
    if (KbrievencxGridDBBandedTableView1 && watched == KbrievencxGridDBBandedTableView1->treeView() &&
        event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only the bare key deletes; with Shift, Ctrl or another modifier the key goes on to the
        // grid.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            runCommand(TQVaflevCommand::DeleteLetters);
            return true;
        }
    }
    if (watched == SearchStringcxTextEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([this] { SearchNextCultivar(); }, this);
            // A successful search gives the focus to the grid. Taking it back lets the user press
            // Enter again for the next hit.
            SearchStringcxTextEdit->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- the list button and drawing

void TQuivaneMainForm::SpeedButton1Click()
{
    if (!m_data.Trade || !m_data.Trade->HasKBlijstForm()) return;
    m_data.Trade->ShowKBlijstForm();
    // Another list may be current after the form. The search was opened with the ID of the old
    // one, and the window title names the list, so both are renewed.
    ResetSearch();
    SetFormCaption();
}

void TQuivaneMainForm::drawStatusCell(QPainter &painter, const QRect &rect, const QVariant &status) const
{
    // The cell is painted here in full, so the background has to be filled before the module draws
    // its images over it.
    painter.fillRect(rect, palette().color(QPalette::Base));
    if (m_data.Trade) m_data.Trade->DrawStatusIncxCanvasRect(painter, rect, status);
}
