#pragma once
// The cultivar options "Instellingen Cultivargegevens": the settings of the
// cultivar data, and the code tables of the cultivar side (sizes, select
// codes, genera, growing methods) edited in the cultivar data module's
// datasets, with manual imports of the size and genus lists.

#include "core/CodeListImport.h"

#include <QDialog>
#include <QString>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TDBNavigator;
class TDMod;
class TDataSetModel;
class TGridView;
class TNumFld;
class TPXRegistry;

// The settings the dialog keeps, with their defaults.
struct TBroeiDataOptions
{
    bool ShowWeeknrs = false;
    bool CanDelEditStdRecs = false;
    int TussenTunit = 7; // 1 days, 7 weeks
    int Kperiodunit = 7;
    bool ShowBroeiData = false;
    bool UseTormelindCdata = false;
    int TormelindTypeCdata = 0; // 0 and 1 the editions, 2 a folder of one's own
    QString TormelindDBasePath;
    bool SizesFiltered = true;
    bool GeslachtCodesFiltered = false;
    bool OnlySnijBloemenImport = true;
    bool ResetGHstartAfterQVstd = false;
    int MaxInzetNameLength = 30;
    QString StdLandVanHerkomst;
    int StdAMstatus = 0;
    double StdBewaarTemp = 0;

    static TBroeiDataOptions Read(TPXRegistry &settings);
    // All of them, in one update.
    void Write(TPXRegistry &settings) const;
};

class TBroeiDataOptRules
{
public:
    // The standard-record question is asked when the permission is switched on.
    static bool AsksStandardRecordQuestion(bool stored, bool checked) { return !stored && checked; }
    // Pending edits of the code tables posted; a select code whose description
    // is blank is discarded. A refused post throws and leaves its edit.
    static void PostCodeTables(TDMod &mod);
    // The sibling product's edition choice and folder controls.
    static bool EditionEnabled(bool use) { return use; }
    static bool FolderEnabled(bool use, int type) { return use && type == 2; }
    // The manual imports, without file and date: list 209 sub-list E02 into
    // SIZES, list 204 into GESLACHTEN, whatever their date.
    static TCodeListImportRequest SizeImportRequest();
    static TCodeListImportRequest GenusImportRequest();
};

class TBroeiDataOptDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TBroeiDataOptDlg(QWidget *owner = nullptr);
    ~TBroeiDataOptDlg() override;

    // The sibling product whose cultivar data the options name.
    static inline const QString SiblingProduct = QStringLiteral("Tormelind");

    // Page index -1: as it is; a hidden page shows the first.
    void ShowPage(int index);

    QTabWidget *PageControl = nullptr;
    QWidget *MaatTabSheet = nullptr;
    QWidget *TormelindTabSheet = nullptr;
    QWidget *BroeiTabSheet = nullptr;
    QWidget *BollenteeltTabSheet = nullptr;
    QWidget *SelectieTabSheet = nullptr;
    QWidget *GeslachtenTabSheet = nullptr;

    // sizes
    TDBNavigator *SizesNavigator = nullptr;
    QPushButton *ImportSizesBtn = nullptr;
    QLabel *RecordCountLabel = nullptr;
    QCheckBox *SizesActiefCheckBox = nullptr;
    QAction *AllSizesActiveAction = nullptr;
    QAction *AllSizesInactiveAction = nullptr;
    TGridView *SizesGrid = nullptr;
    // sibling product
    QCheckBox *UseTormelindCheckBox = nullptr;
    QGroupBox *TormelindTypeGroup = nullptr;
    QButtonGroup *TormelindTypeButtons = nullptr;
    QLineEdit *TormelindPathEdit = nullptr;
    QPushButton *SelecteerBtn = nullptr;
    // forcing data
    QCheckBox *ShowWeeknrsCheckBox = nullptr;
    QCheckBox *CanDelEditStdRecsCheckBox = nullptr;
    QButtonGroup *TussenTunitButtons = nullptr;
    QButtonGroup *KperiodunitButtons = nullptr;
    QCheckBox *ShowBroeiDataCheckBox = nullptr;
    QCheckBox *OnlySnijBloemenCheckBox = nullptr;
    QCheckBox *ResetGHstartCheckBox = nullptr;
    TNumFld *MaxInzetNameLengthNumFld = nullptr;
    // growing
    TGridView *TeeltwijzenGrid = nullptr;
    TDBNavigator *TeeltwijzenNavigator = nullptr;
    QComboBox *StdLandComboBox = nullptr;
    QComboBox *StdAMstatusComboBox = nullptr;
    TNumFld *StdBewaarTempNumFld = nullptr;
    // select codes
    TDBNavigator *SelectCodesNavigator = nullptr;
    TGridView *SelectCodesGrid = nullptr;
    // genera
    TDBNavigator *GeslachtenNavigator = nullptr;
    QPushButton *ImportGeslachtenBtn = nullptr;
    QCheckBox *GeslachtenActiefCheckBox = nullptr;
    QAction *AllGeslachtenActiveAction = nullptr;
    QAction *AllGeslachtenInactiveAction = nullptr;
    TGridView *GeslachtenGrid = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

    // The controls from the settings, and the settings from the controls.
    void FillControls(const TBroeiDataOptions &options);
    TBroeiDataOptions ControlOptions() const;
    void FormShow();
    // The OK steps; false: the dialog stays open (question cancelled, a post refused).
    bool OKClick();
    void UpdateSiblingControls();
    void SelectFolder();
    void SetAllSizesActive(bool active);
    void SetAllGeslachtenActive(bool active);
    void ImportSizes();
    void ImportGeslachten();
    void UpdateRecordCount();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildSizes();
    QWidget *buildTormelind();
    QWidget *buildBroei();
    QWidget *buildBollenteelt();
    QWidget *buildSelectie();
    QWidget *buildGeslachten();
    void fillLookups();
    void runImport(TCodeListImportRequest request, const QString &title, const QString &filter);

    TDMod *m_mod;
    bool m_shown = false;
};

// The module's options dialog, and the main window's "&Cultivargegevens" and
// "&Maatcodes/geslachtcodes".
void InstallCultivarOptions(TDMod &mod);
