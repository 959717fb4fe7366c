#pragma once
// The general settings dialog "Instellingen Algemeen": code-list updates and
// their server, program updates, automatic backup, printers and page footers,
// table export, administrator checks, display options and the UDB country
// list. One dialog lives from start-up to the end; other windows read the
// settings it keeps through its accessors while it is closed. The reading and
// writing of the settings is TQVInstAlgRules, which tests use without widgets.

#include "core/QVglobalDmodBackup.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TFbConnection;
class TPXRegistry;

// The settings of the dialog, as stored.
struct TQVInstAlgValues
{
    // Onderhoud
    int clupdinterval = 1; // 0 never, 1 monthly, 2 weekly, 3 daily
    bool clupdconfirm = true;
    bool UserSpecCodeListRead = false;
    bool ProgramAutoUpdate = true;
    QString CodelistFtpHost;
    int CodelistFtpPort = 21;
    QString CodelistFtpUser;
    bool CodelistFtpPasswordStored = false; // the password itself is never read back
    // Database + backup
    bool StartUpDBCheck = true;
    int BUinterval = 2; // 0 never ... 6 at every start
    bool BUconfirm = true;
    bool BUemail = false;
    QString BUemailaddress;
    QString AutoBUpath;
    bool BUincludedbase = true;
    bool ImagesInBU = true;
    bool BUincluderegistry = true;
    bool BUincludeeabmessages = true;
    int BUexcludeeabmsgagemonths = 6;
    bool BUrestoreDBaseConnectionAndPathData = false;
    // Printen / Rapporten
    bool PrintBlackWhite = false;
    QString ReportPrinter; // empty or "Standaard printer": the system's default
    QString LabelPrinter;
    bool DoPageFooter = true;
    QString UserReportsPath; // only with a server database
    int StuksPrijsEenheid = 0;
    // Tabel export
    int ExportFormat = 0; // 0 shown texts, 1 the data's own values
    bool ExportColumnHeader = true;
    // Geavanceerd, Weergave
    bool cxPropertiesStoredRoaming = true;
    bool InhibitAdminTasksWhenNoAdmin = true;
    bool TouchScrollUIMode = false;
    bool ShowOldSizes = false;
    bool ShowHints = true;
    bool RememberQVaflevWindowState = false;
};

// Reading and writing the dialog's settings, and the folders they set.
class TQVInstAlgRules
{
public:
    explicit TQVInstAlgRules(TPXRegistry &reg) : m_reg(reg) {}

    // Whether the connection settings choose a database server (FBdbaseType = 1).
    bool ServerDatabase() const;

    // Reads every setting with its default. A backup folder that does not exist is replaced by
    // DefaultBackupFolder (also in the store); BackupFolder follows it. With a server database the
    // user's reports folder is read and ReportsFolder set from it (DocumentsFolder + "reports/"
    // when it names no folder); with a local one it is neither read nor changed.
    TQVInstAlgValues Load(bool userSpecCodeListReadVisible = true) const;
    // Writes the settings in the dialog's order; BackupFolder follows AutoBUpath and, with a server
    // database, the reports folder is written. newCodelistPassword: written enciphered when not
    // empty (writePassword), else the stored one stays.
    void Save(const TQVInstAlgValues &values, bool userSpecCodeListReadVisible = true,
              const QString &newCodelistPassword = QString(),
              const std::function<void(const QString &)> &writePassword = {}) const;

    // The months of the message-files backup: the number in the text, else 6.
    static int MonthsFromText(const QString &text);
    // The item of a printer list for a stored name: its index, else 0 (the first item).
    static int PrinterIndex(const QStringList &items, const QString &stored);
    // ReportsFolder for a user reports path: the folder with a trailing "/" when it names an
    // existing one, else DocumentsFolder + "reports/".
    static QString ReportsFolderFor(const QString &userReportsPath);

    // The first item of the printer lists.
    static QString DefaultPrinterText() { return QStringLiteral("Standaard printer"); }

private:
    TPXRegistry &m_reg;
};

// Imports the UDB country list (lines: 40 characters country name, 3 characters code; the rest is
// ignored) into UBDLANDCODES in one transaction, read as Windows-1252; lines end at CR LF, LF or
// CR, and blank lines at the end are ignored. A code longer than 2 characters, a duplicate code
// or a short line stops the import with its line number ("Error UDB 1"), a file without lines
// with "Error UDB 2"; the table then stays as it was. Returns the number of rows.
int ImportUDBlandcodes(TFbConnection &connection, const QString &fileName);

class TQVInstAlgForm : public QDialog, public IBackupSettingsWindow
{
    Q_OBJECT
public:
    // reg null: the program's settings.
    explicit TQVInstAlgForm(QWidget *parent = nullptr, TPXRegistry *reg = nullptr);
    ~TQVInstAlgForm() override;

    // Loads every control from the settings.
    void GetInstFromRegistry();
    // Fills both printer lists ("Standaard printer" first, then the system's printers).
    void FillPrinterLists();
    // Imports the UDB country list from the file, shows the count and notes the file's date.
    void UpdateUDBlandCodelijst(const QString &fileName);
    // Shows the dialog modally on a page (null: the page last shown).
    int ShowModalOnPage(QWidget *page = nullptr);

    // IBackupSettingsWindow
    void ReadRestoredSettings() override { GetInstFromRegistry(); }
    bool ShowBackupSettings() override;

    // What other windows read while the dialog is closed (the last loaded or stored values).
    bool DoPageFooterChecked() const;
    int ExportFormatIndex() const;
    bool ExportColumnHeaderChecked() const;
    bool ShowOldSizesChecked() const;
    // The chosen printer's name; empty for "Standaard printer" (the system's default).
    QString ReportPrinterName() const;
    QString LabelPrinterName() const;
    int StuksPrijsEenheidItemIndex() const;

    // The button handlers.
    void OKBtnClick();
    void UpdateCodelistsNowButtonClick();
    void FindPathButtonClick();
    void UserReportsPathBrowseButtonClick();
    void UpdateUDBlandcodesButtonClick();
    void NetAccessButtonClick();

    // What tests put in place of the dialogs: the folder chooser (title, start folder; empty:
    // cancelled) and the printers of the system.
    struct TTestSeams
    {
        std::function<QString(QWidget *parent, const QString &title, const QString &folder)> chooseFolder;
        std::function<QStringList()> printers;
    };
    static TTestSeams TestSeams;

    // --- controls (object names as here)
    QTabWidget *PageControl1 = nullptr;
    QWidget *MaintenanceTabSheet = nullptr;
    QComboBox *CodelistupdateintervalcxImageComboBox = nullptr;
    QCheckBox *ClupdconfirmCBox = nullptr;
    QLineEdit *LastCodeListUpdcxEdit = nullptr;
    QPushButton *UpdateCodelistsNowButton = nullptr;
    QCheckBox *UserSpecCodeListRead = nullptr;
    QGroupBox *AllUsersGroupBox = nullptr;
    QGroupBox *CodelistServerGroupBox = nullptr;
    QLineEdit *CodelistFtpHostEdit = nullptr;
    QSpinBox *CodelistFtpPortEdit = nullptr;
    QLineEdit *CodelistFtpUserEdit = nullptr;
    QLineEdit *CodelistFtpPasswordEdit = nullptr;
    QCheckBox *ProgramAutoUpdateCheckBox = nullptr;

    QWidget *DBtabSheet = nullptr;
    QLabel *DBaseVersionLabel = nullptr;
    QCheckBox *StartUpDBCheck = nullptr;
    QComboBox *BUintervalcxImageComboBox = nullptr;
    QLineEdit *AutoBUpath = nullptr;
    QPushButton *FindPathButton = nullptr;
    QCheckBox *BUconfirmCBox = nullptr;
    QCheckBox *BUemailCBox = nullptr;
    QLineEdit *BUemailaddress = nullptr;
    QLineEdit *LastBackcxEdit = nullptr;
    QGroupBox *BUoptionsGroupBox = nullptr;
    QCheckBox *BUincludedbaseCheckBox = nullptr;
    QCheckBox *BUincludeimagesCheckBox = nullptr;
    QCheckBox *BUincluderegistryCheckBox = nullptr;
    QCheckBox *BUincludeeabmessagesCheckBox = nullptr;
    QComboBox *BUexcludeeabmsgagemonthscxComboBox = nullptr;
    QLabel *BUexcludeeabmsgagemonthsLabel = nullptr;
    QCheckBox *BUrestoreDBaseConnectionAndPathDataCheckBox = nullptr;

    QWidget *TabSheet1 = nullptr;
    QGroupBox *UserReportsGroupBox = nullptr;
    QLineEdit *UserReportsPathEdit = nullptr;
    QPushButton *UserReportsPathBrowseButton = nullptr;
    QGroupBox *ColorBWrgroup = nullptr;
    QButtonGroup *ColorBWButtons = nullptr;
    QComboBox *ReportPrinterComboBox = nullptr;
    QComboBox *LabelPrinterComboBox = nullptr;
    QCheckBox *DoPageFooter = nullptr;

    QWidget *ValutaTSheet = nullptr; // never shown as a page
    QGroupBox *StuksPrijsEenheidRGroup = nullptr;
    QButtonGroup *StuksPrijsEenheidButtons = nullptr;

    QWidget *TabSheet4 = nullptr;
    QCheckBox *ExportColumnHeaderCBox = nullptr;
    QGroupBox *ExportFormatRGroup = nullptr;
    QButtonGroup *ExportFormatButtons = nullptr;

    QWidget *AdvancedTabSheet = nullptr;
    QPushButton *UpdateUDBlandcodesButton = nullptr;
    QCheckBox *cxPropertiesStoredRoamingCheckBox = nullptr;
    QCheckBox *InhibitAdminTasksWhenNoAdminCheckBox = nullptr;
    QPushButton *NetAccessButton = nullptr;
    QGroupBox *QVProGroupBox = nullptr;
    QLabel *BatchesFKstatusLabel = nullptr;

    QWidget *WeergaveTabSheet = nullptr;
    QCheckBox *TouchScrollUIModeCheckBox = nullptr;
    QCheckBox *ShowOldSizesCheckBox = nullptr;
    QCheckBox *ShowHintsCheckBox = nullptr;
    QCheckBox *RememberQVaflevWindowStateCheckBox = nullptr;

    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

public:
    void done(int result) override;

private:
    void build();
    void FormShow();
    TQVInstAlgValues controlValues() const;
    void setControls(const TQVInstAlgValues &v);
    void showDates();
    void updateMonthsEnabled();
    TPXRegistry &reg() const;

    TPXRegistry *m_reg;
    bool m_passwordStored = false;
};

// The program's one dialog (made at start-up; null before and in tests that make none).
extern TQVInstAlgForm *QVInstAlgForm;

// The settings other windows read: the dialog's when it exists, else the stored ones.
bool GeneralSettingsDoPageFooter();
int GeneralSettingsExportFormat();
bool GeneralSettingsExportColumnHeader();
bool GeneralSettingsShowOldSizes();
int GeneralSettingsStuksPrijsEenheidItemIndex();

// Makes the program's dialog, binds "&Algemeen/Printen/Backup" of the main window to it and
// hands it to the backup as its settings window (once the global data module exists).
std::unique_ptr<QObject> CreateQVInstAlgForm();
