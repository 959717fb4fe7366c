#pragma once
#include <QDialog>
#include <optional>

class QPushButton;
class QTableView;
class TDataSetModel;
class TDataSource;
class TField;
class TQVDmod;
class TTable;

// Choice of another list than the current one (the current list is never
// offered).
class TSchedLijstSelectForm : public QDialog
{
    Q_OBJECT
public:
    // lists: the lists module whose current list is left out (default QVDmod);
    // its connection is the one the dialog reads.
    explicit TSchedLijstSelectForm(QWidget *owner = nullptr, TQVDmod *lists = nullptr);
    ~TSchedLijstSelectForm() override;

    TTable *tbSchedLijstSelect;
    TField *tbSchedLijstSelectID;
    TField *tbSchedLijstSelectSCHEDULE;
    TField *tbSchedLijstSelectOOGSTJAAR;
    TDataSource *dsSchedLijstSelect;
    QTableView *DBGrid1;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    // The ID of the chosen list: empty unless the dialog ended with OK on a
    // row (with only one list there is none to choose).
    std::optional<int> ChosenListID() const;

    // Shows the dialog modally; the chosen list's ID, or empty when cancelled
    // or nothing was chosen.
    static std::optional<int> ChooseList(QWidget *owner, TQVDmod *lists = nullptr);

    // Escape and the window's close box end as the cancel button does.
    void reject() override;

private:
    TDataSetModel *m_model;
};
