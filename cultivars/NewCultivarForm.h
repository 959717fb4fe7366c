#pragma once
// The dialogs of the cultivar data rules: "Vul Cultivar gegevens in" completes
// a new cultivar or a copy (the current record of the module's cultivars), and
// "Selecteer Zift" chooses the size of a size-record copy (the current record
// of the active sizes).

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TDBEdit;
class TDBImageComboBox;
class TDBLookupComboBox;
class TDBMemo;
class TDMod;
class TDataSetModel;
class TGridView;

class TNewCultivarForm : public QDialog
{
    Q_OBJECT
public:
    explicit TNewCultivarForm(QWidget *owner = nullptr);

    QCheckBox *ActiefCheckBox;
    QGroupBox *BollenGroupBox;
    TDBLookupComboBox *BolProductcodeLookupComboBox;
    TDBLookupComboBox *BolNaamLookupComboBox;
    QGroupBox *BloemenGroupBox;
    TDBLookupComboBox *BloemProductcodeLookupComboBox;
    TDBLookupComboBox *BloemNaamLookupComboBox;
    TDBEdit *SourceDBEdit;
    TDBEdit *EigenNaamDBEdit;
    TDBImageComboBox *HoofdgroepImageComboBox;
    TDBImageComboBox *ProductTypeImageComboBox;
    TDBLookupComboBox *SelectCodeLookupComboBox;
    TDBMemo *RemarksDBMemo;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    // The window's routines.
    void FormShow();
    // OK: true when the dialog closes with OK.
    bool OKClick();
    // Main group and product type from the genus of the bulb product code.
    void TakeGenusOfProductCode();
    static QString ExistsText()
    {
        return QStringLiteral(
            "Cultivar - Herkomst/Partij combinatie bestaat reeds, pas de Herkomst (Ok) aan of "
            "Annuleer.");
    }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listOpening(TDBLookupComboBox *box);
    void listClosed(TDBLookupComboBox *box, bool takeGenus);
    TDMod &m_mod;
};

class TSizeSelDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSizeSelDlg(QWidget *owner = nullptr);

    TGridView *SizesGrid;
    TDataSetModel *SizesModel;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

private:
    TDMod &m_mod;
};

// Fills the cultivar module's dialog hooks with these dialogs (owned by the
// main window, freed after each use) and binds the stock button to the editor.
void InstallCultivarWindows(TDMod &mod);
