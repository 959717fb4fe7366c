#pragma once
// The action list "Actielijst  (alleen voor Directe Levering)": the delivery notes of the current
// list with direct-delivery sales whose valuta date (or rest valuta date) is near or past and
// whose invoices are not all printed or whose note is not closed, with the action to take. Made,
// shown modally and freed by the main window's "&Actielijst".

#include "platform/format/DateTime.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QStatusBar;
class TAflevDMod;
class TProgressBox;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TDBNavigator;
class TFbConnection;
class TGridView;
class TPXRegistry;
class TQuery;
class TQuivaneMainForm;
struct TNotaToOpen;

class TAlertListForm : public QDialog
{
    Q_OBJECT
public:
    // currentList: the lists module's current list (its ID links the notes); trade: the module
    // whose note window opens a note; reg: the settings store (default the program's).
    TAlertListForm(TFbConnection &connection, TDataSource *currentList, TAflevDMod *trade,
                   QWidget *owner = nullptr, TPXRegistry *reg = nullptr);
    ~TAlertListForm() override;

    // --- what the window does (tests call these without showing it)
    void FormShow();  // opens the query
    void FormClose(); // closes it
    void UpdateStatusBar();
    void Vernieuwen(); // "&Vernieuwen": reads the query again
    void OpenNota();   // "&Nota" and a double click
    void SettingsClick();
    void CopyToClipboard();
    // The margin setting "InvoiceAlertMargin".
    int Margin() const;
    // The listed notes.
    int ListedCount();

    // The day the list counts from (tests fix it).
    static std::function<TDateTime()> Today;
    // What tests put in place of the screen.
    struct TTestSeams
    {
        std::function<int(TAlertListForm &form)> ShowModal;
        // Opens a note; null: ShowModalNotaForm of the module.
        std::function<int(TAflevDMod *trade, const TNotaToOpen &nota, int transactionType)> OpenNotaForm;
        // The purchase and sales settings on "Algemeen"; null: the program's window.
        std::function<void()> ShowSettings;
        // Called before each window of notes after the first one is read, with the progress box.
        std::function<void(TAlertListForm &form, TProgressBox &progress)> ReadStep;
    };
    static TTestSeams TestSeams;
    static int ShowModal(TAlertListForm &form);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createDataSets();
    void createControls();
    void calcFields(TDataSet &ds);
    bool listed(TDataSet &ds);
    // The bound of the candidates the statement reads (today and the margin as now set).
    void setCandidateBound();
    // Reads the rest of the notes a window at a time with the progress box and its "Stop"; the
    // window takes no input meanwhile.
    void readInSteps();

    TQuery *qryAlertDirLevNotas = nullptr;
    TDataSource *dsAlertDirLevNotas = nullptr;
    TDataSetModel *m_model = nullptr;
    QAbstractItemModel *m_view = nullptr; // the model with the posting check boxes
    TGridView *AlertcxGrid = nullptr;
    TDBNavigator *AlertDBNavigator = nullptr;
    QPushButton *InstBtn = nullptr, *VernieuwenBtn = nullptr, *NotaBtn = nullptr, *SluitenBtn = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *DatumPanel = nullptr, *TotaalPanel = nullptr;

    TAflevDMod *m_trade;
    TPXRegistry *m_reg;
    bool m_shown = false;
    bool m_reading = false;     // readInSteps runs
    bool m_stopReading = false; // a close asked for while it runs
};

// Binds the main window's "&Actielijst" to the action list over the lists module's current list.
std::unique_ptr<QObject> BindAlertListCommand(TQuivaneMainForm &form, TAflevDMod &trade);
