#pragma once
// "Periode financieel overzicht": the expected payments of the notes in a period of valuta dates,
// one line per whole payment or a down-payment and a rest line, grouped by payment date and
// printed with "financieel.fr3". Made and freed by the main window's "&Financieel".

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolBar;
class TAflevDMod;
class TDataSetModel;
class TDataSource;
class TFbConnection;
class TFinRepRangeRules;
class TGridView;
class TMemTable;
class TPXRegistry;
class TPrintEditReportFrame;
class TProgressBox;
class TQuery;
class TReport;

class TFinRepRangeForm : public QDialog
{
    Q_OBJECT
public:
    // currentList: the lists module's current list; trade: the module whose designer is set (may
    // be null); reg: the settings (null: the program's).
    TFinRepRangeForm(TFbConnection &connection, TDataSource *currentList, TAflevDMod *trade = nullptr,
                     TPXRegistry *reg = nullptr, QWidget *parent = nullptr);
    ~TFinRepRangeForm() override;

    QString FinancialReportsPath;
    QByteArray FinReportTabelLayout; // the grid as designed, for "Std.layout"

    TQuery *qrySchedNotas = nullptr;
    TMemTable *FinReportNotasFDmemTable = nullptr;
    TFinRepRangeRules &Rules() { return *m_rules; }

    // Caption, the two dates, refresh and all groups open (runs when shown).
    void FormShow();
    // Steps 1 to 4: the lines of the notes again, filtered by the dates and type; then the first
    // line and all groups open.
    void Refresh();
    void SetPeriod(QDate from, QDate to);
    void ExpandAll();
    void CollapseAll();
    void ToggleFocusedGroup();
    void RestoreStdLayout();
    void CopyToClipboard();
    // The print frame's routine by the button's tag; false when nothing was shown.
    bool PrintReport(QWidget *button);
    TReport &Report() { return *m_report; }
    // What the last print loaded (tests read it).
    QString TemplateFile;
    // The layout choice (as SelectReportDesign); tests put their own.
    std::function<int(QWidget *control, const QString &key, const QString &folder, QString &fileName)>
        SelectDesign;

    // True while Refresh reads the notes (the window takes no input then).
    bool Refreshing() const { return m_refreshing; }

    // What tests put in place of the user.
    struct TTestSeams
    {
        // Called before each window of notes after the first one is read, with the progress box.
        std::function<void(TFinRepRangeForm &form, TProgressBox &progress)> ReadStep;
    };
    static TTestSeams TestSeams;

protected:
    void showEvent(QShowEvent *event) override;
    // A close asked for while the notes are read stops the read first.
    void done(int result) override;

private:
    void createControls();
    void refreshLines();
    void applyFilter();
    qint64 listID() const;

    TFbConnection *m_connection;
    TDataSource *m_currentList;
    TAflevDMod *m_trade;
    TPXRegistry *m_reg;
    std::unique_ptr<TFinRepRangeRules> m_rules;
    std::unique_ptr<TReport> m_report;
    TDataSetModel *m_model = nullptr;
    bool m_showing = false;
    bool m_refreshing = false;
    bool m_stop = false; // a close asked for during the read

    QDateEdit *DateTimePickerMin = nullptr, *DateTimePickerMax = nullptr;
    QCheckBox *AlleenGeselecteerdeLijstCBox = nullptr;
    QRadioButton *VerkoopRButton = nullptr, *InkoopRButton = nullptr;
    QPushButton *VernieuwenBtn = nullptr, *CloseBtn = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *ToggleGroupAction = nullptr, *ExpandAllAction = nullptr, *CollapseAllAction = nullptr,
            *StdLayoutAction = nullptr, *CopyAction = nullptr;
    TPrintEditReportFrame *PrintFrame = nullptr;
    TGridView *LevNotasValutaDatescxGrid = nullptr;
    QPlainTextEdit *InfoMemo = nullptr;
};

// Shows the window modally on the program's connection and current list, then frees it.
int ShowFinRepRangeForm();
