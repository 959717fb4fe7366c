#pragma once
// The agent-party choice of a new purchase letter: the agent parties for
// which users may add letters, shown only when there is a real choice.

#include <QDialog>
#include <QString>
#include <functional>

class QPushButton;
class TDataSetModel;
class TDataSource;
class TFbConnection;
class TField;
class TGridView;
class TQuery;

class TIVBselectForm : public QDialog
{
    Q_OBJECT
public:
    explicit TIVBselectForm(TFbConnection &connection, QWidget *parent = nullptr);
    ~TIVBselectForm() override;

    TQuery *SelectAGENTPARTYFDQuery = nullptr;
    TField *SelectAGENTPARTYFDQueryGLN = nullptr;
    TField *SelectAGENTPARTYFDQueryIVBNAAM = nullptr;
    TDataSource *dsSelectAGENTPARTYFDQuery = nullptr;
    TGridView *cxGrid1 = nullptr;
    TGridView *cxGrid1DBTableView1 = nullptr; // the same view
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the window modally and gives its modal result; null: exec.
        std::function<int(TIVBselectForm &form)> ShowModal;
        // Shows help topics of the window; null: none.
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;
    // Shows the window modally (through TestSeams.ShowModal when set).
    static int ShowModal(TIVBselectForm &form);

private:
    TDataSetModel *m_model = nullptr;
};

enum class TAgentPartyChoice
{
    NoRow,     // no agent party allows letters by hand (the caller reports it)
    Chosen,    // the one row, or the row the user chose
    Cancelled, // the user closed the choice without OK
};

struct TAgentPartySelection
{
    TAgentPartyChoice choice = TAgentPartyChoice::NoRow;
    qint64 gln = 0; // 0: direct delivery
    QString name;
};

// Prepares the form's query for the main window's agent-party selector (-1 all agent parties,
// else one GLN, 0 direct delivery), opens it and gives no row, the one row without showing the
// window, or the user's choice among several.
TAgentPartySelection SelectAgentPartyForNewLetter(TIVBselectForm &form, qint64 selectorValue);
