/*
 * Shows the letter lists in an editable grid with a navigator, working directly on the dataset of
 * the data source it is given. Edits therefore land in a dataset that outlives the window, and
 * closing has to settle a pending one. SluitenClick posts it and then accepts; any other way out
 * reaches done without m_posted set, and the edit is cancelled there. CreateKBlijstForm makes the
 * window on the program's data module and registers it in KBlijstForm.
 */
#include "trade/KBlijstUnit.h"

#include "core/QVDmodUnit.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/GridRowLink.h"
#include "trade/NavigatorBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

// Does not own the window: CreateKBlijstForm sets it, and the destructor clears it.
TKBlijstForm *KBlijstForm = nullptr;
TKBlijstForm::TTestSeams TKBlijstForm::TestSeams;

namespace {

// ID is hidden but has to stay in the list, as the grid uses it as its key field. The mask of
// Oogstjaar takes exactly four digits, such as 2024.
const TGridColumnDef kColumns[] = {
    {.field = "ID", .visible = false},
    {.field = "Schedule", .caption = "Lijstnaam", .width = 100},
    {.field = "Oogstjaar", .caption = "Oogstjaar", .width = 74, .editMask = "[0-9]{4}"},
    {.field = "OPM", .caption = "OPM", .width = 197},
};

const TGridSummaryDef kSummaries[] = {
    {.column = "Schedule", .kind = TGridSummaryKind::Count, .format = "0 lijsten"},
};

} // namespace

// CustomizeWindowHint with only the title hint leaves out the title bar's close button, so the
// usual ways out are the Sluiten button and Escape.
TKBlijstForm::TKBlijstForm(TDataSource *dsQuivaneMaster, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_source(dsQuivaneMaster)
{
    setObjectName(QStringLiteral("KBlijstForm"));
    setWindowTitle(QStringLiteral("Aanvoerbrieflijsten"));
    resize(520, 360);

    auto *main = new QVBoxLayout(this);
    DBNavigator1 = MakeNavigatorBar(
        this, QStringLiteral("DBNavigator1"),
        {
            {"|<", "Eerste", "First", [](TDataSet &ds) { ds.First(); }},
            {"<", "Vorige", "Prior", [](TDataSet &ds) { ds.Prior(); }},
            {">", "Volgende", "Next", [](TDataSet &ds) { ds.Next(); }},
            {">|", "Laatste", "Last", [](TDataSet &ds) { ds.Last(); }},
            {"+", "Maak nieuwe lijst", "Insert", [](TDataSet &ds) { ds.Insert(); }},
            {"-", "Verwijder lijst", "Delete",
             [this](TDataSet &ds) {
                 // An empty dataset is skipped without a question, and No is the default answer,
                 // so a stray Enter deletes nothing.
                 if (!ds.IsEmpty() &&
                     MessageDlg(QStringLiteral("Record verwijderen?"), TMsgDlgType::mtConfirmation,
                                mbYes | mbNo, mbNo, this) == mrYes)
                     ds.Delete();
             }},
            {"Opslaan", "Bevesting wijziging", "Post", [](TDataSet &ds) { ds.Post(); }},
            {"Annuleer", "Annuleer laatste wijziging", "Cancel", [](TDataSet &ds) { ds.Cancel(); }},
            {"Ververs", "Verversen", "Refresh",
             [](TDataSet &ds) {
                 // A pending edit is settled before the rows are read again.
                 ds.CheckBrowseMode();
                 ds.Refresh();
             }},
        },
        [this] { return Lists(); }, this);
    main->addWidget(DBNavigator1);

    auto *body = new QHBoxLayout;
    AVBlijstcxGrid = new TGridView(this);
    AVBlijstcxGrid->setObjectName(QStringLiteral("AVBlijstcxGrid"));
    AVBlijstcxGridDBTableView1 = AVBlijstcxGrid;
    AVBlijstcxGrid->setDefinition({.columns = kColumns,
                                   .summaries = kSummaries,
                                   .options = {.multiSelect = false,
                                               .showFooter = true,
                                               .showGroupPanel = false,
                                               .showFindPanel = false,
                                               .keyField = "ID"}});
    // The model takes the dataset the source has at this moment, or null without a source; a
    // dataset given to the source later does not reach the grid by itself.
    m_model = new TDataSetModel(Lists(), this);
    AVBlijstcxGrid->setModel(m_model);
    LinkGridToModel(AVBlijstcxGrid, m_model, this);
    body->addWidget(AVBlijstcxGrid, 1);

    Label1 = new QLabel(QStringLiteral("Selecteer\neen\naanvoerbrieflijst\n\nof voeg toe \nmet \"+\""), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    body->addWidget(Label1);
    main->addLayout(body, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("&Sluiten"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Without this, Enter in the dialog could press the button and close the window in the middle
    // of an edit.
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { SluitenClick(); });
    bottom->addWidget(Button1);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(HelpContext);
    });
    bottom->addWidget(HelpBtn);
    main->addLayout(bottom);
}

TKBlijstForm::~TKBlijstForm()
{
    // Cleared only when it still points here, so destroying an older window does not unregister a
    // newer one.
    if (KBlijstForm == this) KBlijstForm = nullptr;
    // The dataset belongs to others and stays as it is; only the links from grid to model and from
    // model to dataset are cut.
    AVBlijstcxGrid->setModel(nullptr);
    m_model->setDataSet(nullptr);
}

TDataSet *TKBlijstForm::Lists() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

// Closes the window only once the pending edit is settled; after a failure it stays open with
// m_posted still false.
void TKBlijstForm::SluitenClick()
{
    TDataSet *ds = Lists();
    try {
        if (IsEditing(ds)) {
            // An edit without changes is cancelled, which saves a needless write. A new record is
            // posted even when nothing was filled in, so the dataset's own checks decide about it.
            if (ds->State() == TDataSetState::dsEdit && !ds->Modified())
                ds->Cancel();
            else
                ds->Post();
        }
    } catch (const EAbort &) {
        // EAbort is the silent exception: the close is called off without a message.
        return;
    } catch (const EQuivaneError &e) {
        // The row stays in edit so the user can put it right or cancel it.
        ShowError(e.message(), this);
        return;
    }
    // Has to be set before accept, which runs done at once; done would otherwise take the
    // cancelling path.
    m_posted = true;
    accept();
}

// Accept and reject both end here, so this is the one place where an unposted edit is undone.
void TKBlijstForm::done(int result)
{
    if (!m_posted) {
        // Any other way out undoes the pending edit; the lists table is every module's master.
        try {
            // A failing cancel must not keep the window open, so its exception is swallowed.
            CancelPending(Lists());
        } catch (const std::exception &) {
            // closing goes on
        }
    }
    // Reset so that a later showing of the same window starts as not posted.
    m_posted = false;
    QDialog::done(result);
}

// Gives null when the data module does not exist. The caller owns the window, and KBlijstForm is
// valid only as long as the caller keeps it.
std::unique_ptr<QObject> CreateKBlijstForm()
{
    if (!QVDmod) return nullptr;
    auto form = std::make_unique<TKBlijstForm>(QVDmod->dsQuivaneMaster);
    KBlijstForm = form.get();
    return form;
}
