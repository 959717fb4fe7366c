#pragma once
// The purchase and sales settings window "In- en Verkoop instellingen": the
// settings of the trading side, the agent parties with their EDIbulb
// accounts, the chain-register account and the four code tables (packages,
// product conditions, payment conditions, units) used by lots and notes.

#include "core/CodeListImport.h"
#include "core/QVglobalDmodBackup.h"
#include "platform/fb/FbTransaction.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridTypes.h"
#include "platform/ui/FileDialog.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TCheckFld;
class TComboBoxFld;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TFbConnection;
class TGridView;
class TNumFld;
class TQuery;
class TStringFld;
class TTable;

// The four code tables of the window.
enum class TAflOptCodeTable
{
    Fustcodes,
    Condities,
    Paycondities,
    UnitCodes,
};

// The trade data module's look-ups the agent-party grid shows through; they
// exist only after the window (the trade module is made after it).
struct TAflOptTradeLookups
{
    TDataSource *CompanyNames = nullptr; // company codes: EAN -> COMPANY_NAME
    TDataSource *Growers = nullptr;      // the growers' company codes (qryEANcomKwekers)
    // Items of the letter-editing permission (0 "Alleen lezen", 1 "Toevoegen", 2 "Toevoegen/bewerken");
    // empty: the window's own, without images.
    QList<TGridComboItem> AllowEditOrderItems;
};

class TAflOptForm : public QDialog, public IBackupSettingsWindow
{
    Q_OBJECT
public:
    // Builds the window on the connection, reads the settings and opens the
    // agent parties and the code tables.
    explicit TAflOptForm(TFbConnection &connection, QWidget *parent = nullptr);
    ~TAflOptForm() override;

    TFbConnection &Connection() const { return *m_connection; }

    // The grid row of the last condition search (-1: a new search starts at the first row).
    int SearchRecordIndex = -1;

    // Loads every setting into its control.
    void GetDataFromRegistry();
    // After a restore: GetDataFromRegistry.
    void ReadRestoredSettings() override { GetDataFromRegistry(); }
    // Writes every setting from its control (OK).
    void WriteDataToRegistry();
    // The caption column of the company grid.
    void FillGridCaptions();
    // Shows the logo file of BedrLogoEdit in BedrLogoImage; an unreadable file gives a warning.
    void LoadBedrijfsLogo();
    // Always the empty text, whatever is asked.
    QString FBedrGeg(int QVVeilingnr, int Aanvoerdernr, const QString &BedrGegFieldName) const;

    // Shows the window modally on the given page (none: the page last shown).
    int ShowModalOnPage(QWidget *page = nullptr);

    // --- typed values of the controls (what was loaded or accepted last while
    // the window is closed). Keys as in the settings; a key of another type, or
    // an unknown key, throws EQuivaneError.
    bool BoolValue(const QString &key) const;
    int IntValue(const QString &key) const;
    double FloatValue(const QString &key) const;
    QString TextValue(const QString &key) const;
    // The control of a setting (nullptr for the company-grid and auction-grid settings).
    QWidget *SettingControl(const QString &key) const;

    // --- pages and controls other windows use
    QTabWidget *PageControl1 = nullptr;
    QWidget *AlgemeenTabSheet = nullptr, *BedrGegTabSheet = nullptr, *BedrLogoTabSheet = nullptr,
            *ToeslagenTabSheet = nullptr, *PrintenTabSheet = nullptr, *EDIbulbTabSheet = nullptr,
            *IVBsTabSheet = nullptr, *KRTabSheet = nullptr, *FustCodesTabSheet = nullptr,
            *CondsTSheet = nullptr, *PayConditionsTabSheet = nullptr, *UnitCodesTabSheet = nullptr,
            *InternetTabSheet = nullptr;
    TCheckFld *AutoBoek = nullptr, *StdABfullwidth = nullptr, *ConfirmKbriefCancel = nullptr,
              *KBinvulcheck = nullptr, *NoVATwithNumberCheckBox = nullptr, *LevNotaAutoOutBox = nullptr,
              *ConfirmNotaCancel = nullptr, *SMTPauth = nullptr;
    TCheckFld *FustCodesFilterActiveCBox = nullptr, *CondsFilterActiveCBox = nullptr,
              *PayCondsFilterActiveCBox = nullptr, *UnitCodesFilterActiveCBox = nullptr;
    TNumFld *VoorschotPercHV = nullptr, *ProvisiePerc = nullptr, *LaagBTWperc = nullptr,
            *HoogBTWperc = nullptr, *InvoiceAlertMargin = nullptr;
    TComboBoxFld *StdVeiling = nullptr, *StdFrancoIndex = nullptr, *StdVerkPrijsEenhCode = nullptr;
    TStringFld *BedrLogoEdit = nullptr, *LevNotaPDFdesignFileName = nullptr, *KR_PW = nullptr,
               *KR_SOAP_URL = nullptr;
    QLabel *BedrLogoImage = nullptr;
    QTableWidget *BedrGegGrid = nullptr, *VeilingGegGrid = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
    QPushButton *ZoekLogoBtn = nullptr, *LeegLogoBtn = nullptr, *SelectLevNotaDesignBtn = nullptr;

    // --- datasets, all in the window's transaction while it is shown
    TFbTransaction AflOptFDTransaction;
    TQuery *IVBsFDQuery = nullptr;
    TTable *tbFustcodes = nullptr, *tbCondities = nullptr, *tbAllCondities = nullptr,
           *tbPaycondities = nullptr, *tbUnitCodes = nullptr;
    TDataSource *dsIVBs = nullptr, *dsFustcodes = nullptr, *dsCondities = nullptr, *dsPaycondities = nullptr,
                *dsUnitCodes = nullptr;

    // --- grids
    TGridView *IVBscxGrid = nullptr, *FustcodescxGrid = nullptr, *CondscxGrid = nullptr,
              *PayCondscxGrid = nullptr, *UnitCodescxGrid = nullptr;
    TGridView *CodeGrid(TAflOptCodeTable table) const;
    TTable *CodeTable(TAflOptCodeTable table) const;
    TCheckFld *CodeFilterBox(TAflOptCodeTable table) const;

    // --- code tables
    // "Maak alle ... actief/INactief": asks, sets ACTIVE of every row, refreshes the table.
    void SetAllCodesActiveClick(TAflOptCodeTable table, bool active);
    QAction *AllActiveAction(TAflOptCodeTable table) const;
    QAction *AllInactiveAction(TAflOptCodeTable table) const;
    // Sets the table's filter from its "Alleen actieve" box.
    void ApplyCodeFilter(TAflOptCodeTable table);
    // The import button: asks for a list file and runs the import.
    void ImportCodeListClick(TAflOptCodeTable table);
    QPushButton *ImportButton(TAflOptCodeTable table) const;
    static TCodeListImportRequest CodeListImportRequest(TAflOptCodeTable table);

    // --- condition search
    QLineEdit *ZoekConditieEdit = nullptr;
    QPushButton *ZoekConditieBtn = nullptr;
    // Searches the trimmed text in the descriptions after the last hit; true on a hit.
    bool ZoekConditie();
    void ResetConditieSearch();

    // --- logo and note design
    void ZoekLogoBtnClick();
    void LeegLogoBtnClick();
    void SelectLevNotaDesignBtnClick();

    // --- agent parties
    void SetTradeLookups(const TAflOptTradeLookups &lookups);
    // The agent-party row of a GLN in the grid's model, -1 when none.
    int IVBsRowOfGln(qint64 gln) const;

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows help topics of the window; null: none.
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    struct Binding;
    struct CodeTableParts;

    void createDataSets();
    void createControls();
    void fitTabsInDefaultSize();
    QWidget *createCodeTablePage(TAflOptCodeTable table);
    QWidget *createIVBsPage();
    void buildSettings(const std::vector<QWidget *> &pages);
    void FormShow();
    // false: the window stays open (an error was shown)
    bool FormClose(bool ok);
    void switchTransaction(bool windowTransaction);
    void fillUnitItems();
    void updateSmtpAuth();
    const Binding &binding(const QString &key) const;
    QVariant controlValue(const Binding &b) const;
    void setControlValue(const Binding &b, const QVariant &value);
    void connectGrid(TGridView *grid, TDataSetModel *model);

    TFbConnection *m_connection;
    std::vector<Binding> m_bindings;
    std::vector<CodeTableParts> m_codeParts;
    std::vector<TDataSetModel *> m_models;
    TAflOptTradeLookups m_lookups;
    bool m_growersOpened = false;
    bool m_showing = false;
    // The window's edits while it is shown: kept by OK, undone otherwise.
    std::unique_ptr<TFbTransactionScope> m_edits;
    bool m_searching = false;
};

// The program's one instance (set by the start-up).
extern TAflOptForm *AflOptForm;

// --- the settings as the rest of the program reads them: the window's
// controls when it exists, else the settings store with the window's
// defaults. A password key is read through the password routine.
bool AflOptBool(const QString &key);
int AflOptInt(const QString &key);
double AflOptFloat(const QString &key);
QString AflOptText(const QString &key);
// The default of a setting as text ("true", "14", "85", "Standaard").
QString AflOptDefault(const QString &key);
// The Dutch VAT rates of today, the defaults of "LaagBTWperc" and "HoogBTWperc" (a stored rate stays).
inline constexpr double kLaagBTWpercDefault = 9;
inline constexpr double kHoogBTWpercDefault = 21;

// The chain-register password. Stored enciphered with the marker "KR_PWEnc"
// = true beside it; a value without the marker was stored in clear by an
// earlier version: it is taken as it is and stored enciphered from then on.
QString ReadKRPassword();
void WriteKRPassword(const QString &password);

// The built-in chain-register web service endpoint.
QString KRSoapUrlDefault();
