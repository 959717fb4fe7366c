/*
 * Builds a toolbar whose actions move through and edit the dataset behind one data source. The
 * constructor makes an action for each row of a fixed table and stores it under its enum value;
 * the other methods find actions by that value. Signals of the source lead to UpdateButtons, which
 * derives the enabled state from the dataset. A press runs through BtnClick, which calls run under
 * Guarded and then updates the buttons again. The source is held weakly, so one that has been
 * destroyed counts as no dataset.
 */
#include "platform/dbctrl/DBNavigator.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>

namespace {

struct BtnDef
{
    TNavigateBtn button;
    const char *text;
    const char *name;
    const char *hint;
};

// The row order is the order in the bar. Each enumerator needs a row here, because UpdateButtons
// uses the action it looks up without a null check.
const BtnDef kButtons[] = {
    {TNavigateBtn::nbFirst, "|<", "First", "Eerste record"},
    {TNavigateBtn::nbPriorPage, "<<", "PriorPage", "Vorige pagina"},
    {TNavigateBtn::nbPrior, "<", "Prior", "Vorige record"},
    {TNavigateBtn::nbNext, ">", "Next", "Volgende record"},
    {TNavigateBtn::nbNextPage, ">>", "NextPage", "Volgende pagina"},
    {TNavigateBtn::nbLast, ">|", "Last", "Laatste record"},
    {TNavigateBtn::nbInsert, "+", "Insert", "Record invoegen"},
    {TNavigateBtn::nbAppend, "++", "Append", "Record toevoegen"},
    {TNavigateBtn::nbDelete, "-", "Delete", "Record verwijderen"},
    {TNavigateBtn::nbEdit, "Wijzig", "Edit", "Record wijzigen"},
    {TNavigateBtn::nbPost, "Opslaan", "Post", "Wijzigingen opslaan"},
    {TNavigateBtn::nbCancel, "Annuleer", "Cancel", "Wijzigingen annuleren"},
    {TNavigateBtn::nbRefresh, "Ververs", "Refresh", "Gegevens verversen"},
    {TNavigateBtn::nbFilter, "Filter", "Filter", "Filter"},
};

bool editing(const TDataSet *ds)
{
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : QToolBar(parent)
{
    setIconSize(QSize(16, 16));
    for (const BtnDef &b : kButtons) {
        QAction *a = addAction(QString::fromUtf8(b.text));
        // The object name repeats the enumerator: "nb" and "PriorPage" give "nbPriorPage".
        a->setObjectName(QStringLiteral("nb") + QLatin1String(b.name));
        a->setToolTip(QString::fromUtf8(b.hint));
        const TNavigateBtn button = b.button;
        connect(a, &QAction::triggered, this, [this, button] { BtnClick(button); });
        m_actions.insert(int(b.button), a);
    }
    UpdateButtons();
}

void TDBNavigator::SetDataSource(TDataSource *source)
{
    // Without this the bar would still react to the old source, and setting the same source twice
    // would connect it twice.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::dataChange, this, [this] { UpdateButtons(); });
        connect(source, &TDataSource::stateChange, this, [this] { UpdateButtons(); });
    }
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons)
{
    // Hiding everything first makes the list complete rather than additive; an empty list hides
    // the whole set.
    for (QAction *a : std::as_const(m_actions))
        a->setVisible(false);
    for (TNavigateBtn b : buttons)
        m_actions.value(int(b))->setVisible(true);
}

void TDBNavigator::SetHint(TNavigateBtn button, const QString &hint)
{
    m_actions.value(int(button))->setToolTip(hint);
}

void TDBNavigator::UpdateButtons()
{
    TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool edit = active && editing(ds);
    // A closed or absent dataset counts as empty, so the conditions below stop at !empty before
    // they reach ds->Bof() or ds->Eof() on a null pointer. On the first of several records while
    // browsing, Bof turns off First, PriorPage and Prior; during an edit all six moves are off and
    // Post and Cancel are on.
    const bool empty = !active || ds->IsEmpty();
    const bool canModify = active && ds->CanModify();
    const bool browse = active && !edit;
    auto set = [this](TNavigateBtn b, bool on) { m_actions.value(int(b))->setEnabled(on); };
    set(TNavigateBtn::nbFirst, browse && !empty && !ds->Bof());
    set(TNavigateBtn::nbPriorPage, browse && !empty && !ds->Bof());
    set(TNavigateBtn::nbPrior, browse && !empty && !ds->Bof());
    set(TNavigateBtn::nbNext, browse && !empty && !ds->Eof());
    set(TNavigateBtn::nbNextPage, browse && !empty && !ds->Eof());
    set(TNavigateBtn::nbLast, browse && !empty && !ds->Eof());
    set(TNavigateBtn::nbInsert, canModify);
    set(TNavigateBtn::nbAppend, canModify);
    set(TNavigateBtn::nbDelete, canModify && !empty);
    set(TNavigateBtn::nbEdit, canModify && browse && !empty);
    set(TNavigateBtn::nbPost, edit);
    set(TNavigateBtn::nbCancel, edit);
    set(TNavigateBtn::nbRefresh, active);
    set(TNavigateBtn::nbFilter, active);
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    Guarded([this, button] { run(button); }, this);
    UpdateButtons();
}

void TDBNavigator::run(TNavigateBtn button)
{
    // The hook comes before the dataset check, so it can handle a press even when nothing is open.
    // The source is read after it, in case the hook replaced it.
    if (BeforeAction && BeforeAction(button)) return;
    TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    using enum TNavigateBtn;
    switch (button) {
    case nbFirst:
        ds->First();
        break;
    case nbPriorPage:
        ds->MoveBy(-PageSize);
        break;
    case nbPrior:
        ds->Prior();
        break;
    case nbNext:
        ds->Next();
        break;
    case nbNextPage:
        ds->MoveBy(PageSize);
        break;
    case nbLast:
        ds->Last();
        break;
    case nbInsert:
        ds->Insert();
        break;
    case nbAppend:
        ds->Append();
        break;
    case nbDelete:
        // BtnClick can be called from code whatever the button's state, so emptiness is checked
        // again before the question appears.
        if (ds->IsEmpty()) return;
        if (ConfirmDelete && MessageDlg(DeleteQuestion(), TMsgDlgType::mtConfirmation, mbOK | mbCancel,
                                        mbCancel, this) != mrOk)
            return;
        ds->Delete();
        break;
    case nbEdit:
        ds->Edit();
        break;
    case nbPost:
        ds->Post();
        break;
    case nbCancel:
        ds->Cancel();
        break;
    case nbRefresh:
        // If this throws, Refresh is not reached and the record stays as it was.
        ds->CheckBrowseMode();
        ds->Refresh();
        break;
    case nbFilter:
        if (OnFilter) OnFilter();
        break;
    }
}

TDataSource *TDBNavigator::DataSource() const
{
    return m_source.data();
}
