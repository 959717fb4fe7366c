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
    QPushButton *PrintBtn;
    QPushButton *HelpBtn;
    QPushButton *InstellingenBtn;
    QPushButton *TabelBtn;
    QComboBox *HoofdgroepComboBox;
    QCheckBox *ActiefCheckBox;
    QCheckBox *VoorraadCheckBox;
    QComboBox *SelectCodeComboBox;
    QToolButton *ClearSelectCodeBtn;
    QPushButton *AllActiveBtn;
    QPushButton *AllInactiveBtn;
    QPushButton *DelInactiveBtn;
    QPushButton *SluitenBtn;

    // --- cultivar grid
    TGridView *CdataGrid;
    TDataSetModel *CdataModel;
    TGridIncSearch *CdataIncSearch;
    TDBNavigator *CdataNavigator;
    QPushButton *ResetLayoutBtn;
    QPushButton *CopyCultivarBtn;
    QPushButton *ProductcodesBtn;
    QMenu *CdataPopupMenu;

    // --- size grid
    QWidget *SizePanel;
    TGridView *CsizesGrid;
    TDataSetModel *CsizesModel;
    TDBNavigator *CsizesNavigator;
    QPushButton *CopySizeBtn;
    QPushButton *AddSizesBtn;
    QMenu *CsizesPopupMenu;

    // --- pages
    QTabWidget *PageControl;
    QWidget *AlgemeenTabSheet;
    QWidget *AfbeeldingTabSheet;
    TDBEdit *StatusDBEdit;
    TDBLookupComboBox *SelectCodeLookupComboBox;
    QToolButton *ClearCultivarSelectCodeBtn;
    TDBEdit *SourceDBEdit;
    TDBCheckBox *ActiveDBCheckBox;
    QToolButton *RefreshBtn;
    TDBEdit *EigenNaamDBEdit;
    QGroupBox *BollenGroupBox;
    TDBImageComboBox *HoofdgroepImageComboBox;
    TDBEdit *CertifNrDBEdit;
    TDBEdit *BolProductcodeDBEdit;
    TDBLookupComboBox *BolProductnaamLookupComboBox;
    TDBLookupComboBox *KlasseLookupComboBox;
    TDBEdit *LandCodeDBEdit;
    TDBLookupComboBox *LandLookupComboBox;
    TDBLookupComboBox *AMvrijLookupComboBox;
    TDBLookupComboBox *CertifCodeLookupComboBox;
    TDBLookupComboBox *GeslachtLookupComboBox;
    TDBDateEdit *RooidatumDBDateEdit;
    TDBEdit *BewaarTempDBEdit;
    QGroupBox *BloemenGroupBox;
    TDBEdit *KleurDBEdit;
    TDBLookupComboBox *BloemProductcodeLookupComboBox;
    TDBLookupComboBox *BloemProductnaamLookupComboBox;
    TDBEdit *BladDBEdit;
    TDBImageComboBox *ProductTypeImageComboBox;
    TDBMemo *RemarksDBMemo;
    QGroupBox *GegevensMaatGroupBox;
    QGroupBox *VoorraadGroupBox;
    TDBEdit *VerkochtDBEdit;
    TDBEdit *GeleverdDBEdit;
    TDBEdit *UitvalDBEdit;
    TDBEdit *ZuurDBEdit;
    TDBEdit *TekortDBEdit;
    TDBEdit *AantalDBEdit;
    TDBEdit *RestVerkoopDBEdit;
    TDBEdit *RestLeverenDBEdit;
    TDBMemo *SizeRemarksDBMemo;
    TDBImage *GraphicDBImage;
    QLabel *ImageStatusLabel;
    QAction *OpenImageAction;
    QAction *SaveImageAsAction;
    QAction *CopyImageAction;
    QAction *PasteImageAction;
    QAction *ClearImageAction;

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

    // Dialogs of later windows; the buttons are disabled while empty.
    static std::function<void()> &ShowCultivarTable();
    static std::function<void(const QVariant &productCode)> &ShowProductCodes();
    static std::function<void()> &PrintCultivars();

protected:
    void showEvent(QShowEvent *event) override;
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
