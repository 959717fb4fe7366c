#pragma once
// The list maintenance window "Aanvoerbrieflijsten": adds, renames, re-dates,
// annotates and deletes the lists of purchase letters. The row that is current
// when it closes is the program's current list.

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolBar;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TGridView;

class TKBlijstForm : public QDialog
{
    Q_OBJECT
public:
    // Works on the live lists table behind dsQuivaneMaster (the lists module's).
    explicit TKBlijstForm(TDataSource *dsQuivaneMaster, QWidget *parent = nullptr);
    ~TKBlijstForm() override;

    TDataSet *Lists() const;

    QToolBar *DBNavigator1 = nullptr;
    TGridView *AVBlijstcxGrid = nullptr;
    TGridView *AVBlijstcxGridDBTableView1 = nullptr; // the same view
    QLabel *Label1 = nullptr;
    QPushButton *Button1 = nullptr; // "&Sluiten"
    QPushButton *HelpBtn = nullptr;

    // "&Sluiten": posts a pending insert or change (an unchanged edit is cancelled) and closes;
    // a refused post is shown and the window stays open.
    void SluitenClick();

    static constexpr int HelpContext = 75060;
    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows help topics of the window; null: none.
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;

protected:
    void done(int result) override;

private:
    TDataSource *m_source;
    TDataSetModel *m_model = nullptr;
    bool m_posted = false;
};

// The program's one instance (made at start-up once the lists module exists).
extern TKBlijstForm *KBlijstForm;
// Makes KBlijstForm on the lists module's current list; nothing without the lists module.
std::unique_ptr<QObject> CreateKBlijstForm();
