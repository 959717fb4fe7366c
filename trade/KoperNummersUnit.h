#pragma once
// The company codes window "Bedrijfscodes": buyers, sellers, carriers and
// agent parties by their GLN, with search, a filter on active codes, all
// (in)active, and the manual import of the company-code list.

#include "platform/fb/FbTransaction.h"
#include "trade/AflOptunit.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolBar;
class TAflevDMod;
class TDataSetModel;
class TDataSource;
class TField;
class TFbConnection;
class TGridView;
class TPXRegistry;
class TQuery;
class TQuivaneMainForm;

class TKoperNummersForm : public QDialog
{
    Q_OBJECT
public:
    // trade: the module whose company-code look-ups follow the window's changes (default the
    // program's); reg: the settings store (default the program's).
    explicit TKoperNummersForm(TFbConnection &connection, QWidget *parent = nullptr,
                               TAflevDMod *trade = nullptr, TPXRegistry *reg = nullptr);
    ~TKoperNummersForm() override;

    // The GLN to show when the window opens; -1000 (or 0): none.
    qint64 GotoEAN = -1000;
    // The grid row (shown order) of the last search hit; -1: a new search starts at the first row.
    int SearchRecordIndex = -1;

    TFbTransaction EANcomEditFDTransaction;
    TQuery *qryEANcom = nullptr;
    TField *qryEANcomEAN = nullptr;
    TDataSource *dsEANcom = nullptr;

    TGridView *EANnrscxGrid = nullptr;
    QToolBar *DBNavigator1 = nullptr;
    QCheckBox *ActiveOnlyCheckBox = nullptr; // "Alleen actieve"
    QLineEdit *ZoekEdit = nullptr;
    QPushButton *ZoekBtn = nullptr;
    QPushButton *ImportBtn = nullptr; // "I"
    QPushButton *SelectButton = nullptr;
    QPushButton *SluitenButton = nullptr;
    QPushButton *HelpBtn = nullptr;
    QAction *ZoekAction = nullptr;
    QAction *AllActiveAction = nullptr;
    QAction *AllInactiveAction = nullptr;
    QAction *ToggleGroupAction = nullptr;
    QAction *ExpandAllAction = nullptr;
    QAction *CollapseAllAction = nullptr;
    QAction *CopyToClipboardAction = nullptr;

    // The e-mail column's pattern: one address or several separated by "," or ";".
    static QString EmailPattern();

    // Opens the window's transaction and data, positioned on GotoEAN (runs when shown).
    void FormShow();
    // Posts, commits (keeping the transaction), refreshes the trade module's look-ups and stores
    // the filter setting; false (an error was shown) when a pending edit cannot be posted.
    bool FormClose();

    // Searches the trimmed text in the names after the last hit; true on a hit.
    bool Search();
    void ResetSearch();
    void ApplyActiveFilter();
    void SetAllActive(bool active);
    // The import button: asks for a list file, asks about the rows the clean-up removes, and runs
    // the import.
    void ImportClick();
    // The whole view as tab-separated text on the clipboard (not while a cell is edited).
    void CopyToClipboard();
    // The import of a company-code list file (without file, date and dataset).
    static TCodeListImportRequest CodeListImportRequest();

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the window modally and gives its modal result; null: exec.
        std::function<int(TKoperNummersForm &form)> ShowModal;
        // Shows help topics of the window; null: none.
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;
    // Shows the window modally (through TestSeams.ShowModal when set).
    static int ShowModal(TKoperNummersForm &form);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createDataSet();
    void createControls();
    QToolBar *createNavigator();
    void focusCurrentRow();

    TAflevDMod *m_trade;
    TPXRegistry *m_reg;
    TDataSetModel *m_model = nullptr;
    bool m_showing = false;
    bool m_searching = false;
};

// The GLN the main window's "Bedrijfscodes" opens on: the current letter's seller on the
// purchase tab (1), else its buyer; -1000 without a letter.
qint64 CompanyCodesGotoEAN(TAflevDMod &trade, int inkVerkTab);

// Binds the main window's "Bedrijfscodes" to the window on the trade module's connection;
// destroying the result unbinds it.
std::unique_ptr<QObject> BindCompanyCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade);
