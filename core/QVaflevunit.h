#pragma once
// The program's main window: the purchase letters of the current list for
// sales or purchase (one row per letter or one row per lot), the current
// letter's lots and notes below, the agent-party selector, the cultivar
// search, the caption and the stored layouts.
//
// The window knows the modules it shows only through TQuivaneMainFormData
// and IQuivaneMainFormTrade, which the trade layer hands in once its modules
// exist (ConnectData). Until
// then, and when the database did not connect, the window shows the
// connection state and empty grids. The commands behind its buttons and
// menus are bound by the layers that own the windows they open (BindCommand);
// a control without a bound command is disabled.

#include "core/QVaflevCommand.h"
#include "platform/dataset/BackgroundRead.h"
#include "platform/grid/GridTypes.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPainter;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QToolBar;
class QToolButton;
class QUrl;
class TDataSetModel;
class TDataSource;
class TGridView;
class TLotsFooter;
class TQuery;

// The trade module's routines as the main window calls them; the trade
// layer's link (TQVaflevTradeLink) implements it.
class IQuivaneMainFormTrade
{
public:
    virtual ~IQuivaneMainFormTrade() = default;
    // Fills an agent-party selector: item data -1 all, the GLNs, 0 direct delivery.
    virtual void FillIVBselecxImageComboBox(QComboBox &combo, bool activeOnly, bool addAllItems) = 0;
    // Filters the letters and all lots on the transaction type (0 sale, 1 purchase).
    virtual void Set_In_or_Verk_Kbrieven(int inVerkIndex) = 0;
    // Re-open the letters / all lots for an agent party (> 0 a GLN, 0 none, < 0 all).
    virtual void OpenKBrievenQuery(qint64 agentParty) = 0;
    virtual void OpenqryAllSchedKBpartijen(qint64 agentParty) = 0;
    // All lots read again in the order of these fields (sort keys by field name) where the query can
    // give it: true when it gives it now; false, and the letters' order, otherwise.
    virtual bool OrderqryAllSchedKBpartijen(const QList<TGridSortKey> &fields) = 0;
    // The letters the same way (their own numbers, dates and texts).
    virtual bool OrderqryKBrieven(const QList<TGridSortKey> &fields) = 0;
    // Totals of footer summaries over every row of the open letters or all-lots query, so that
    // their grids fetch rows in windows (summary columns here name fields; a result per summary);
    // std::nullopt when one cannot be computed so (the grid sums all its rows then).
    virtual std::optional<QVariantList> QueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals) = 0;
    // The same totals read on an attachment of their own while the window goes on: done gets them
    // (std::nullopt when they could not be read so) later, through context's event loop. Dropping
    // the read cancels it. Null when they cannot be read so (then QueryTotals).
    virtual std::unique_ptr<TBackgroundRead>
    StartQueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals, QObject *context,
                     std::function<void(std::optional<QVariantList>)> done)
    {
        Q_UNUSED(query);
        Q_UNUSED(totals);
        Q_UNUSED(context);
        Q_UNUSED(done);
        return nullptr;
    }
    // All lots read again grouped by one field (a grid sort key by field name) where the query can,
    // with the groups and their totals as the grid orders them (see TGridGroupSupplier); no field:
    // their own order again.
    virtual std::optional<std::vector<TGridGroupTotals>>
    GroupqryAllSchedKBpartijen(const QList<TGridSortKey> &group, const QList<TGridSummaryDef> &totals) = 0;
    // All lots read again with only those whose text of one of these fields may hold the case-folded
    // find text (see TGridFindSupplier); no text: every lot again.
    virtual TGridFindRows FindqryAllSchedKBpartijen(const QString &folded,
                                                    const std::vector<TGridFindField> &fields)
    {
        Q_UNUSED(folded);
        Q_UNUSED(fields);
        return TGridFindRows::Every;
    }
    // Draws a row's status text as images into a cell.
    virtual void DrawStatusIncxCanvasRect(QPainter &painter, const QRect &rect, const QVariant &status) = 0;
    // Whether there is a list maintenance window (else its button is disabled), and showing it.
    virtual bool HasKBlijstForm() const = 0;
    virtual void ShowKBlijstForm() = 0;
};

// What the main window shows of the modules made after it.
struct TQuivaneMainFormData
{
    // The lists module's current list (fields ID, Schedule, Oogstjaar).
    TDataSource *dsQuivaneMaster = nullptr;
    // The trade data module's letters of the current list, all lots of the list,
    // the current letter's lots and notes, and the lot search.
    TQuery *qryKBrieven = nullptr;
    TQuery *qryAllSchedKBpartijen = nullptr;
    TQuery *qryKBpartijen = nullptr;
    TQuery *qryKBriefNotas = nullptr;
    TQuery *SearchCultivarKBriefPartijFDQuery = nullptr;
    // The lot search without its conditions (lot ID, letter ID, list ID, display name).
    QString SearchCultivarScript;
    // Items of the document-status and delivery-date-type columns.
    QList<TGridComboItem> DocStatusItems;
    QList<TGridComboItem> LevDateTypeItems;
    // The module's routines; kept alive by the caller until DisconnectData.
    IQuivaneMainFormTrade *Trade = nullptr;
};

class TQuivaneMainForm : public QMainWindow, private IQVaflevCommandHandler
{
    Q_OBJECT
public:
    explicit TQuivaneMainForm(QWidget *parent = nullptr);
    ~TQuivaneMainForm() override;

    // --- the modules
    // Connects the grids and selectors to the modules (and, when the window was
    // shown already, fills them as its show does).
    void ConnectData(const TQuivaneMainFormData &modules);
    // Back to the window without modules (before they are destroyed).
    void DisconnectData();
    bool DataConnected() const { return m_connected; }

    // --- the database, as the global data module reports it
    // The connection labels: the status (red for an error, else blue), the
    // server and, in the status label's tooltip, the reason.
    void SetDBaseStatus(const QString &status, bool isError, const QString &server, const QString &reason);
    // While the database is not open the grids let go of the modules'
    // datasets (kept for when it opens again) and the window says why.
    void SetDatabaseOpen(bool open);
    bool DatabaseOpen() const { return m_dbOpen; }
    // Connects the database again; the navigator's refresh runs it while the
    // database is not open (empty: the refresh is disabled then).
    std::function<void()> ReconnectDatabase;

    // --- commands
    // Binds the command's controls to the handler and enables them. Null gives the command
    // back to the window: its own handler where it has one, else the controls are disabled.
    void BindCommand(TQVaflevCommand command, IQVaflevCommandHandler *handler);
    bool CommandBound(TQVaflevCommand command) const;
    // The controls of a command (menu items, buttons).
    QList<QObject *> CommandControls(TQVaflevCommand command) const;
    // The address of a help-menu web page (a setting, with the maker's default); empty for others.
    static QString WebPageAddress(TQVaflevCommand command);
    // Opens a web page with the desktop; tests put their own here.
    static std::function<bool(const QUrl &url)> OpenWebPage;

    // --- what other parts of the program read and set
    // Tab of InkVerkTabControl: 0 sale, 1 purchase.
    int InkVerkTabIndex() const;
    // Value of IVBselectcxImageComboBox: -1 all agent parties, 0 direct delivery, else a GLN.
    qint64 IVBselectValue() const { return m_ivbValue; }
    // Sets the selector's value (as a program does, not the user).
    void SetIVBselectValue(qint64 value);
    // The trade module enables the edit button while letters are shown.
    void SetBewAVBtnEnabled(bool enabled);
    void SetFormCaption();
    // Index of an auction selector to an auction number: 1-8 as is, 9 direct delivery (0), else -1.
    virtual int GetVeilingNrFromVeilSelectCBox(int VeilingSelectNr);

    // --- the window's routines (event handlers)
    void FormShow();
    void FormClose();
    // The user chose an agent party in the selector.
    void ChooseAgentParty(qint64 value);
    // Upper grid: the letters view (false) or the lots view (true).
    void ShowLotsView(bool lots);
    // The all-lots footer's totals are being read (apart from the window).
    bool LotsTotalsPending() const;
    bool LotsViewShown() const;
    void SearchNextCultivar() { SearchCultivar(true); }
    void SearchPriorCultivar() { SearchCultivar(false); }
    void SearchCultivar(bool forward);
    void ResetSearch();
    void ResetGridLayouts();
    void SpeedButton1Click();

    // Names under which the layouts are stored for a tab.
    static QString LettersLayoutName(int tab);
    static QString LotsLayoutName(int tab);

    // --- controls (object names as here)
    QWidget *TBDock = nullptr;
    QMenuBar *TBToolbar1 = nullptr;
    QWidget *RegStatusTBToolWindow = nullptr;
    QLabel *DBaseServerLabel = nullptr;
    QLabel *DBaseStatusLabel = nullptr;
    // Says why the grids are empty while the database is not open.
    QLabel *DBaseUnavailableLabel = nullptr;
    QLabel *Label1 = nullptr;
    QWidget *LijstTextPanel = nullptr;
    QLabel *DBText1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *RemoteAssistanceSpeedButton = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    QWidget *Panel2 = nullptr;
    QToolButton *NieuwAVBtn = nullptr;
    QToolButton *BewAVBtn = nullptr;
    QToolButton *NotasSpeedButton = nullptr;
    QToolButton *ActionListBtn = nullptr;
    QToolButton *EDIbulbBtn = nullptr;
    QToolButton *FinanceBtn = nullptr;
    QToolButton *InVerkOverzBtn = nullptr;
    QToolButton *CultivarGegBtn = nullptr;
    QToolButton *ProductCodesSpeedButton = nullptr;
    QToolButton *BedrijfscodestBtn = nullptr;
    QToolButton *HelpBtn = nullptr;
    QToolButton *CloseBtn = nullptr;

    QTabBar *InkVerkTabControl = nullptr;
    QGroupBox *KoopbrievenGroupBox = nullptr;
    QToolBar *DBNavigator1 = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *IVBselectcxImageComboBox = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *SearchStringcxTextEdit = nullptr;
    QAction *SearchNextCultivarAction = nullptr;
    QAction *SearchPriorCultivarAction = nullptr;
    QLabel *SearchCountLabel = nullptr;
    QAction *KoopbrievenTableAction = nullptr;
    QAction *KBpartijenTableAction = nullptr;
    QRadioButton *KoopbrievenRadioButton = nullptr;
    QRadioButton *KBpartijenRadioButton = nullptr;
    QToolButton *ResetGridLayout = nullptr;
    QStackedWidget *KbrievencxGrid = nullptr; // its one level shows one of the two views
    TGridView *KbrievencxGridDBBandedTableView1 = nullptr;
    TGridView *KbrievencxGridDBBandedTableView2 = nullptr;
    QSplitter *UpperSplitter = nullptr;
    QWidget *KBpartijenEnNotasPanel = nullptr;
    QSplitter *LowerSplitter = nullptr;
    QGroupBox *KBPartijenGroupBox = nullptr;
    TGridView *KBpartijencxGrid = nullptr;
    TGridView *KBpartijencxGridDBTableView1 = nullptr; // the same view
    QGroupBox *NotasGroupBox = nullptr;
    TGridView *NotascxGrid = nullptr;
    TGridView *NotascxGridDBTableView1 = nullptr; // the same view

    QMenu *PopupMenu2 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QMenu *PartijenTablePopupMenu = nullptr;
    QAction *PrintKoopbrievenAction = nullptr;
    QAction *PrintPaklijstenAction = nullptr;
    QAction *CopyKBriefAction = nullptr;

    // The design layouts of the four views, stored at the first show.
    const std::optional<QByteArray> &DefaultKbrievenTabelLayout() const { return m_defaultLetters; }
    const std::optional<QByteArray> &DefaultKbrievenTabelLayout2() const { return m_defaultLots; }
    const std::optional<QByteArray> &DefaultKBpartijenTabelLayout() const { return m_defaultLetterLots; }
    const std::optional<QByteArray> &DefaultNotaTabelLayout() const { return m_defaultNotes; }

    // The text colours of the search box.
    static QColor SearchFoundColor();
    static QColor SearchNotFoundColor();

    // The design width of KBPartijenGroupBox.
    static constexpr int DesignLotsBoxWidth = 536;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CommandSlot
    {
        std::vector<QPointer<QObject>> controls;
        IQVaflevCommandHandler *handler = nullptr;
    };
    // The window's own commands (Exit, Close, the information windows, the entries that do nothing).
    static bool ownCommand(TQVaflevCommand command);
    void RunCommand(TQVaflevCommand command) override;

    void buildMenus();
    void buildToolWindow(QWidget *dock);
    void buildButtons();
    void buildTabArea();
    void buildNavigator();
    void buildGrids();
    void buildPopups();
    void bindOwnCommands();
    void addControl(TQVaflevCommand command, QObject *control);
    void runCommand(TQVaflevCommand command);
    void updateCommandState(TQVaflevCommand command);
    bool commandAllowed(TQVaflevCommand command) const;

    void connectView(TGridView *view, TQuery *query, TDataSetModel *&model, const QStringList &textFields);
    void releaseModels();
    void bindColumnsToFields(TGridView *view, TQuery *query);
    // The letters and all-lots grids ask their query for their footer totals, order, groups and
    // find (TLotsFooter); the other grids ask nothing.
    void setFooterSupplier(TGridView *view, TQuery *query, const QStringList &textFields);
    void fillSelector();
    void applyDataOnShow();
    void updateNavigator();
    void updateDataState();
    void updateListText();
    void updateCopyLetterAction();
    void lettersFocusChanged();
    void lotsFocusChanged(int row);
    void tabChanged(int index);
    void saveBandedLayouts(int tab);
    void restoreBandedLayouts(int tab);
    void setSearchColor(const QColor &color);
    void applyLotsBoxWidth();
    TGridView *upperView() const;
    void drawStatusCell(QPainter &painter, const QRect &rect, const QVariant &status) const;
    qint64 currentListId() const;

    TQuivaneMainFormData m_data;
    bool m_connected = false;
    // The modules' data while the database is not open.
    std::optional<TQuivaneMainFormData> m_suspended;
    bool m_dbOpen = true;
    QString m_statusText;
    QString m_statusReason;
    bool m_statusError = false;
    std::map<TQVaflevCommand, CommandSlot> m_commands;

    QToolButton *m_nbFirst = nullptr;
    QToolButton *m_nbPrior = nullptr;
    QToolButton *m_nbNext = nullptr;
    QToolButton *m_nbLast = nullptr;
    QToolButton *m_nbDelete = nullptr;
    QToolButton *m_nbCancel = nullptr;
    QToolButton *m_nbRefresh = nullptr;

    TDataSetModel *m_lettersModel = nullptr;
    TDataSetModel *m_lotsModel = nullptr;
    TDataSetModel *m_letterLotsModel = nullptr;
    TDataSetModel *m_notesModel = nullptr;
    std::vector<QMetaObject::Connection> m_dataConnections;
    // What the letters and all-lots views ask of their queries (core/LotsFooter.h).
    std::unique_ptr<TLotsFooter> m_lettersFooter;
    std::unique_ptr<TLotsFooter> m_lotsFooter;

    int m_tabIndex = 0;
    qint64 m_ivbValue = -1;
    bool m_bewAllowed = false;
    bool m_copyLetterAllowed = false;
    bool m_shown = false;
    bool m_syncing = false;

    std::optional<QByteArray> m_defaultLetters;
    std::optional<QByteArray> m_defaultLots;
    std::optional<QByteArray> m_defaultLetterLots;
    std::optional<QByteArray> m_defaultNotes;
};

extern TQuivaneMainForm *QuivaneMainForm;
