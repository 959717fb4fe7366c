#pragma once
// A button bar that moves through and edits the records of a data source:
// first, prior page, prior, next, next page, last, insert, append, delete,
// edit, post, cancel, refresh and filter. Which buttons show, their hints and
// whether a delete asks first are set by the window; a hook may take a press
// over before the bar does its own work.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <functional>
#include <initializer_list>

class QAction;
class TDataSource;

enum class TNavigateBtn
{
    nbFirst,
    nbPriorPage,
    nbPrior,
    nbNext,
    nbNextPage,
    nbLast,
    nbInsert,
    nbAppend,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbFilter,
};

class TDBNavigator : public QToolBar
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const;
    // The buttons shown, in the bar's fixed order.
    void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
    void SetHint(TNavigateBtn button, const QString &hint);
    QAction *Button(TNavigateBtn button) const { return m_actions.value(int(button)); }
    bool ConfirmDelete = true;
    int PageSize = 10;
    // Runs before a press; returning true consumes it.
    std::function<bool(TNavigateBtn)> BeforeAction;
    // Runs for the filter button (the bar has no filter of its own).
    std::function<void()> OnFilter;

    // A press as the user makes it (guarded: an error is shown).
    void BtnClick(TNavigateBtn button);
    static QString DeleteQuestion() { return QStringLiteral("Record verwijderen?"); }

    // Enables the buttons for the dataset's state and position.
    void UpdateButtons();

private:
    void run(TNavigateBtn button);

    QPointer<TDataSource> m_source;
    QHash<int, QAction *> m_actions;
};
