#pragma once
// The cultivar editor "Cultivar Gegevens": the cultivars with their size
// records, the current list's stock per size, select codes, genera and
// pictures, on the cultivar data module's datasets (changes posted as made).

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QVariant>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDBCheckBox;
class TDBDateEdit;
class TDBEdit;
class TDBImage;
class TDBImageComboBox;
class TDBLookupComboBox;
class TDBMemo;
class TDBNavigator;
class TDataSetModel;
class TGridIncSearch;
class TGridView;
class TDMod;

class TCdataForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCdataForm(QWidget *owner = nullptr);
    ~TCdataForm() override;

    TDMod &Mod() const { return *m_mod; }

    // --- top bar
    QPushButton *PrintBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
    QPushButton *InstellingenBtn = nullptr;
    QPushButton *TabelBtn = nullptr;
    QComboBox *HoofdgroepComboBox = nullptr;
    QCheckBox *ActiefCheckBox = nullptr;
    QCheckBox *VoorraadCheckBox = nullptr;
    QComboBox *SelectCodeComboBox = nullptr;
    QToolButton *ClearSelectCodeBtn = nullptr;
    QPushButton *AllActiveBtn = nullptr;
    QPushButton *AllInactiveBtn = nullptr;
    QPushButton *DelInactiveBtn = nullptr;
    QPushButton *SluitenBtn = nullptr;

    // --- cultivar grid
    TGridView *CdataGrid = nullptr;
    TDataSetModel *CdataModel = nullptr;
    TGridIncSearch *CdataIncSearch = nullptr;
    TDBNavigator *CdataNavigator = nullptr;
    QPushButton *ResetLayoutBtn = nullptr;
    QPushButton *CopyCultivarBtn = nullptr;
    QPushButton *ProductcodesBtn = nullptr;
    QMenu *CdataPopupMenu = nullptr;

    // --- size grid
    QWidget *SizePanel = nullptr;
    TGridView *CsizesGrid = nullptr;
    TDataSetModel *CsizesModel = nullptr;
    TDBNavigator *CsizesNavigator = nullptr;
    QPushButton *CopySizeBtn = nullptr;
    QPushButton *AddSizesBtn = nullptr;
    QMenu *CsizesPopupMenu = nullptr;

    // --- pages
    QTabWidget *PageControl;
    QWidget *AlgemeenTabSheet = nullptr;
    QWidget *AfbeeldingTabSheet = nullptr;
    TDBEdit *StatusDBEdit = nullptr;
    TDBLookupComboBox *SelectCodeLookupComboBox = nullptr;
    QToolButton *ClearCultivarSelectCodeBtn = nullptr;
    TDBEdit *SourceDBEdit = nullptr;
    TDBCheckBox *ActiveDBCheckBox = nullptr;
    QToolButton *RefreshBtn = nullptr;
    TDBEdit *EigenNaamDBEdit = nullptr;
    QGroupBox *BollenGroupBox = nullptr;
    TDBImageComboBox *HoofdgroepImageComboBox = nullptr;
    TDBEdit *CertifNrDBEdit = nullptr;
    TDBEdit *BolProductcodeDBEdit = nullptr;
    TDBLookupComboBox *BolProductnaamLookupComboBox = nullptr;
    TDBLookupComboBox *KlasseLookupComboBox = nullptr;
    TDBEdit *LandCodeDBEdit = nullptr;
    TDBLookupComboBox *LandLookupComboBox = nullptr;
    TDBLookupComboBox *AMvrijLookupComboBox = nullptr;
    TDBLookupComboBox *CertifCodeLookupComboBox = nullptr;
    TDBLookupComboBox *GeslachtLookupComboBox = nullptr;
    TDBDateEdit *RooidatumDBDateEdit = nullptr;
    TDBEdit *BewaarTempDBEdit = nullptr;
    QGroupBox *BloemenGroupBox = nullptr;
    TDBEdit *KleurDBEdit = nullptr;
    TDBLookupComboBox *BloemProductcodeLookupComboBox = nullptr;
    TDBLookupComboBox *BloemProductnaamLookupComboBox = nullptr;
    TDBEdit *BladDBEdit = nullptr;
    TDBImageComboBox *ProductTypeImageComboBox = nullptr;
    TDBMemo *RemarksDBMemo = nullptr;
    QGroupBox *GegevensMaatGroupBox = nullptr;
    QGroupBox *VoorraadGroupBox = nullptr;
    TDBEdit *VerkochtDBEdit = nullptr;
    TDBEdit *GeleverdDBEdit = nullptr;
    TDBEdit *UitvalDBEdit = nullptr;
    TDBEdit *ZuurDBEdit = nullptr;
    TDBEdit *TekortDBEdit = nullptr;
    TDBEdit *AantalDBEdit = nullptr;
    TDBEdit *RestVerkoopDBEdit = nullptr;
    TDBEdit *RestLeverenDBEdit = nullptr;
    TDBMemo *SizeRemarksDBMemo = nullptr;
    TDBImage *GraphicDBImage = nullptr;
    QLabel *ImageStatusLabel = nullptr;
    QAction *OpenImageAction = nullptr;
    QAction *SaveImageAsAction = nullptr;
    QAction *CopyImageAction = nullptr;
    QAction *PasteImageAction = nullptr;
    QAction *ClearImageAction = nullptr;

    // --- state
    bool WarnedNotToChangeProductCode = false;
    QByteArray DefaultCultivarTabelLayout;

    // --- the window's routines
    void FormShow();
    void FormClose();
    void ApplyFilters();
    // A delete of the grid or navigator: true when the selection was handled here.
    bool DeleteSelectedCultivars();
    void InsertCultivar(bool append);
    void CopyCultivar();
    // Before a product-code list opens; false: it stays closed.
    bool ConfirmProductCodeChange();
    // The genus chosen for the current cultivar, and for the other selected ones.
    void SetGenusForSelection(const QVariant &geslachtCode);
    // Returns the number of size records added.
    int AddAllActiveSizes();
    void DeleteInactiveCultivars();
    void SetAllCultivarsActive(bool active);
    void ClearSelectCodeFilter();
    void ClearCultivarSelectCode();
    void ShowOptions();
    void ResetLayout();
    void UpdateImageActions();
    void UpdateEnabled();
    // The select-code filter's id (0: none).
    int SelectCodeFilterID() const;
    static QString StockCaption(const QString &list, const QString &year);
    static constexpr int MaxAddedSizes = 40;

    // "Print": the cultivar list report as the window filters the cultivars.
    void PrintCultivars();

protected:
    void showEvent(QShowEvent *event) override;
    void fitInformationPage();
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildCultivarGrid();
    QWidget *buildSizeGrid();
    QWidget *buildAlgemeen();
    QWidget *buildAfbeelding();
    void setCultivarColumns();
    void fillSelectCodes();
    void readFilterSettings();
    void writeFilterSettings();
    void sizeFocusChanged();
    void imageAction(const std::function<void()> &action);
    void postPending();
    QList<QVariant> selectedIDs() const;

    TDMod *m_mod;
    bool m_shown = false;
    bool m_closed = false;
    bool m_settingFilters = false;
    std::function<void()> m_applyFilters;
};

// The open editor, or nullptr.
extern TCdataForm *CdataForm;

// Binds the main window's stock button to the editor.
void BindCdataFormCommand();
