/*
 * Shows the direct-delivery notes of the current list that need action, and lets the user tick
 * them off, open them or copy them. The SQL fetches a wide set of candidates, and TAlertListRules
 * then decides per note, both as the dataset's filter and for the calculated columns. Rows go from
 * the query through a dataset model and a posting model to the grid. The date bound must be set
 * before each open or refresh; the rows are then read in blocks behind a progress box that can
 * stop the reading. Today's date and the margin steer both the bound and the rule.
 */
#include "trade/AlertListForm.h"

#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/NumberKinds.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/grid/GridText.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/AlertListRules.h"
#include "trade/GridRowLink.h"
#include "trade/NotaTotals.h"
#include "trade/NotasUnit.h"
#include "trade/TradeTexts.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

// Replaceable, so that the bound, the rule and the status bar can all run on a fixed date. The
// time is cut off because the rules count in days.
std::function<TDateTime()> TAlertListForm::Today = [] { return TDateTime::now().datePart(); };
// ShowModal, OpenNotaForm and ShowSettings run in place of the real windows when set; ReadStep
// runs in addition, before each block is read.
TAlertListForm::TTestSeams TAlertListForm::TestSeams;

int TAlertListForm::ShowModal(TAlertListForm &form)
{
    return TestSeams.ShowModal ? TestSeams.ShowModal(form) : form.exec();
}

namespace {

// What no note the list rule shows can miss, in SQL: the note is not closed, has fewer than two
// invoices printed and its valuta date (never after its rest valuta date) before :ALERTUNTIL, the
// day after today plus the margin. The rule itself picks the listed notes among them.
const QString kAlertCandidates =
    QStringLiteral("(COALESCE(%1.TRANSACTIONOK,0) = 0) AND (COALESCE(%1.FACTURENPRINTED,0) < 2)\n"
                   "  AND (%1.VALUTADATE < :ALERTUNTIL)");

// The notes of the list :ID with at least one delivered lot of a direct-delivery sale that the
// list rule may show, with their totals over their lots (those kept per note).
QString alertSQL()
{
    QString columns = NotaListColumnsSQL(QStringLiteral("T"));
    // Matches the exact text with its line break. If NotaListColumnsSQL writes this column
    // differently, nothing is replaced and the column keeps the name QTYRETOUR.
    columns.replace(QStringLiteral("T.QTYRETOUR,\n"), QStringLiteral("T.QTYRETOUR AS QTYRETOOUR,\n"));
    return columns +
           QStringLiteral("FROM LEVNOTAS L\n"
                          "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                          "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
           NotaStoredTotalsJoinSQL() + QStringLiteral("WHERE (L.ID_QVMASTER = :ID) AND ") +
           kAlertCandidates.arg(QStringLiteral("L")) +
           QStringLiteral("\n  AND (T.DIRECTSALELOTS > 0)\n"
                          "ORDER BY L.ID");
}

// A field that is absent and a field that is null both give no date.
std::optional<TDateTime> dateOf(const TField *f)
{
    if (!f || f->IsNull()) return std::nullopt;
    return f->AsDateTime();
}

// The note of the current record as the rules see it.
TAlertListRules::TNota alertNota(TDataSet &ds)
{
    // Reads none of the fields that calcFields fills, so the filter can use the result whether or
    // not those are calculated yet.
    const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };
    TNotaTotalsInput in;
    in.VoorschotPerc = f("VOORSCHOTPERC")->AsFloat();
    in.ValutaDate = f("VALUTADATE")->AsDateTime();
    in.PayCondIndex = f("PAYCONDINDEX")->AsInteger();
    TAlertListRules::TNota n;
    n.ValutaDate = dateOf(f("VALUTADATE"));
    // Without a valuta date there is nothing to count from: the totals are skipped, and the
    // advance flag and rest date keep their defaults.
    if (n.ValutaDate) {
        const TNotaTotals totals = CalcNotaTotals(in, TNotaTotalsSettings::Current());
        n.Voorschot = totals.UseVoorschot;
        n.RestValutaDate = totals.RestValutaDate;
    }
    n.FacturenPrinted = f("FACTURENPRINTED")->AsInteger();
    n.TransactionOK = f("TRANSACTIONOK")->AsBoolean();
    return n;
}

using E = TGridEditor;

// The columns refer to these bands by index, so a band inserted in front shifts the columns that
// follow.
const TGridBandDef kBands[] = {
    {.caption = "Nota"},     {.caption = "Acties"},  {.caption = "Facturen"},
    {.caption = "Levering"}, {.caption = "Geprint"}, {.caption = "Resultaat"},
};

// The columns without readOnly are the tick boxes. The double-click handler relies on this: on
// such a column it leaves the click to the box, on the others it opens the note.
const TGridColumnDef kColumns[] = {
    {.field = "NOTANR", .caption = "Nota", .band = 0, .width = 70, .readOnly = true},
    {.field = "Actions", .caption = "Acties", .band = 1, .width = 260, .readOnly = true},
    {.field = "VALUTADATE",
     .caption = "ValutaDatum",
     .band = 1,
     .width = 80,
     .editor = E::Date,
     .readOnly = true},
    {.field = "RestValutaDate",
     .caption = "RestValutaDatum",
     .band = 1,
     .width = 90,
     .editor = E::Date,
     .readOnly = true},
    {.field = "AlertMargin", .caption = "Margedgn", .band = 1, .width = 60, .readOnly = true},
    {.field = "FACTUURNR", .caption = "Factuurnr", .band = 2, .width = 80, .readOnly = true},
    {.field = "FACTURENPRINTED", .caption = "Geprint", .band = 2, .width = 55, .editor = E::CheckBox},
    {.field = "VOORSCHOTPERC",
     .caption = "Voorschot %",
     .band = 2,
     .width = 60,
     .displayFormat = "0.##",
     .readOnly = true},
    {.field = "AlertVoorschFactnr", .caption = "VrschFactnr", .band = 2, .width = 80, .readOnly = true},
    {.field = "LEVDATE", .caption = "Lev.Datum", .band = 3, .width = 80, .editor = E::Date, .readOnly = true},
    {.field = "LEVNOTAPRINTED", .caption = "Levnota", .band = 4, .width = 55, .editor = E::CheckBox},
    {.field = "ZUURRECLPRINTED", .caption = "Zuurrecl", .band = 4, .width = 55, .editor = E::CheckBox},
    {.field = "NotaprijstotinclBTW",
     .caption = "Totaal incl. BTW",
     .band = 5,
     .width = 90,
     .displayFormat = ",0.00",
     .readOnly = true},
    {.field = "TRANSACTIONOK", .caption = "Afgesl.", .band = 5, .width = 55, .editor = E::CheckBox},
};

// The same count stands twice: for the whole list and for each group.
const TGridSummaryDef kSummaries[] = {
    {.column = "NOTANR", .kind = TGridSummaryKind::Count, .format = "0 notas"},
    {.column = "NOTANR",
     .kind = TGridSummaryKind::Count,
     .format = "0 notas",
     .place = TGridSummaryPlace::GroupFooter},
};

// The notes as the grid edits them: a tick is posted at once and the list read again (a note may
// leave it); the "Geprint" tick writes the counter of all invoices printed.
class TPostingModel : public QIdentityProxyModel
{
public:
    TPostingModel(TDataSet &ds, QObject *parent) : QIdentityProxyModel(parent), m_ds(ds) {}

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // The column is recognised by its field name, not by its position, so columns can be moved
        // or added freely.
        const bool printed =
            headerData(index.column(), Qt::Horizontal, TDataSetModel::FieldNameRole).toString().toUpper() ==
            QLatin1String("FACTURENPRINTED");
        // A refused change returns here, before anything is posted.
        if (!QIdentityProxyModel::setData(
                index, printed ? TAlertListRules::TickedFacturenPrinted(value) : value, role))
            return false;
        // Posts when the change has left the dataset in edit state. The refresh runs the filter
        // again, which is what takes a finished note off the list.
        if (IsEditing(&m_ds)) {
            m_ds.Post();
            m_ds.Refresh();
        }
        return true;
    }

private:
    TDataSet &m_ds;
};

} // namespace

// Both pointers may be null: without a current list no master is linked to :ID, and without a
// registry the margin comes from AppSettings. The datasets are made before the controls, because
// the navigator and the grid are attached to them.
TAlertListForm::TAlertListForm(TFbConnection &connection, TDataSource *currentList, TAflevDMod *trade,
                               QWidget *owner, TPXRegistry *reg)
    : QDialog(owner), m_trade(trade), m_reg(reg)
{
    setObjectName(QStringLiteral("AlertListForm"));
    setWindowTitle(QStringLiteral("Actielijst  (alleen voor Directe Levering)"));
    resize(1200, 600);
    qryAlertDirLevNotas = new TQuery(connection, this);
    qryAlertDirLevNotas->setObjectName(QStringLiteral("qryAlertDirLevNotas"));
    qryAlertDirLevNotas->SetSQL(alertSQL());
    // The query joins several tables; a tick is written back to LEVNOTAS alone, to the row with
    // this ID.
    qryAlertDirLevNotas->UpdateTable = QStringLiteral("LEVNOTAS");
    qryAlertDirLevNotas->KeyFields = QStringLiteral("ID");
    qryAlertDirLevNotas->GeneratorName = QStringLiteral("LEVNOTAS_ID_GEN");
    // Sets the size of a block; readInSteps can be stopped between two blocks.
    qryAlertDirLevNotas->RowsetSize = 500;
    if (currentList)
        qryAlertDirLevNotas->SetMasterSource(currentList, QStringLiteral("ID"), QStringLiteral("ID"));
    createDataSets();
    ApplyNumberKinds(this);
    createControls();
}

// The grid lets go of the model and the model of the query before the query closes, so that
// closing does not reach widgets and models that are being taken down.
TAlertListForm::~TAlertListForm()
{
    AlertcxGrid->setModel(nullptr);
    m_model->setDataSet(nullptr);
    qryAlertDirLevNotas->Close();
}

void TAlertListForm::createDataSets()
{
    TDataSet &ds = *qryAlertDirLevNotas;
    // These fields are not in the SQL; they have to exist before the query is opened, as
    // calcFields looks them up by name.
    const auto calc = [&ds](const char *name, TFieldType type, const char *label = nullptr, int size = 0) {
        ds.AddField({.FieldName = QString::fromLatin1(name),
                     .DataType = type,
                     .Size = size,
                     .FieldKind = TFieldKind::fkCalculated,
                     .DisplayLabel = label ? QString::fromLatin1(label) : QString()});
    };
    AddNotaMoneyCalcFields(ds);
    calc("Voorschot", TFieldType::ftBoolean);
    calc("RestValutaDate", TFieldType::ftDate, "RestValutaDatum");
    calc("AlertVoorschFactnr", TFieldType::ftString, "VrschFactnr", 12);
    calc("AlertMargin", TFieldType::ftInteger, "Margedgn");
    calc("Actions", TFieldType::ftString, "Acties", 255);
    calc("Partijen", TFieldType::ftString, nullptr, 255);
    calc("AlertStatus", TFieldType::ftString, nullptr, 40);
    ds.OnCalcFields = [this](TDataSet &d) { calcFields(d); };
    ds.SetFilter([this](TDataSet &d) { return listed(d); });
    ds.SetFiltered(true);
    dsAlertDirLevNotas = NewDataSource(qryAlertDirLevNotas, this, "dsAlertDirLevNotas");
    m_model = new TDataSetModel(qryAlertDirLevNotas, this);
    // The grid edits through this layer, while m_model below it stays the one that links the
    // selection and reports changes in the rows.
    auto *posting = new TPostingModel(*qryAlertDirLevNotas, this);
    posting->setSourceModel(m_model);
    m_view = posting;
}

void TAlertListForm::calcFields(TDataSet &ds)
{
    CalcNotaWindowTotals(ds);
    const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };
    const TAlertListRules::TResult r = TAlertListRules::Evaluate(alertNota(ds), Today(), Margin());
    // No margin leaves the cell empty. A 0 would read as a real number of days.
    if (r.AlertMargin)
        f("AlertMargin")->SetAsInteger(*r.AlertMargin);
    else
        f("AlertMargin")->Clear();
    f("Actions")->SetAsString(r.ActionsText());
}

// Uses the same rule, date and margin as calcFields, so the text in "Acties" fits the reason a
// note is listed.
bool TAlertListForm::listed(TDataSet &ds)
{
    return TAlertListRules::Evaluate(alertNota(ds), Today(), Margin()).Listed;
}

// Read again at each call, so a changed setting counts from the next evaluation. Without a stored
// value the margin is 14 days.
int TAlertListForm::Margin() const
{
    return (m_reg ? *m_reg : AppSettings()).ReadInteger(QStringLiteral("InvoiceAlertMargin"), 14);
}

void TAlertListForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);
    InstBtn = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QString(), this);
    InstBtn->setObjectName(QStringLiteral("InstBtn"));
    InstBtn->setToolTip(QStringLiteral("Instellingen"));
    bar->addWidget(InstBtn);
    AlertDBNavigator = new TDBNavigator(this);
    AlertDBNavigator->setObjectName(QStringLiteral("AlertDBNavigator"));
    AlertDBNavigator->SetDataSource(dsAlertDirLevNotas);
    bar->addWidget(AlertDBNavigator);
    VernieuwenBtn = new QPushButton(QStringLiteral("&Vernieuwen"), this);
    VernieuwenBtn->setObjectName(QStringLiteral("VernieuwenBtn"));
    VernieuwenBtn->setToolTip(QStringLiteral("Vernieuw data volgens laatste wijzigingen"));
    NotaBtn = new QPushButton(QStringLiteral("&Nota"), this);
    NotaBtn->setObjectName(QStringLiteral("NotaBtn"));
    NotaBtn->setToolTip(QStringLiteral("Open Nota"));
    bar->addWidget(VernieuwenBtn);
    bar->addWidget(NotaBtn);
    bar->addStretch(1);
    SluitenBtn = new QPushButton(QStringLiteral("&Sluiten"), this);
    SluitenBtn->setObjectName(QStringLiteral("SluitenBtn"));
    bar->addWidget(SluitenBtn);

    AlertcxGrid = new TGridView(this);
    AlertcxGrid->setObjectName(QStringLiteral("AlertcxGrid"));
    AlertcxGrid->setDefinition({.bands = kBands,
                                .columns = kColumns,
                                .summaries = kSummaries,
                                .options = {.multiSelect = false, .showFooter = true, .keyField = "ID"}});
    AlertcxGrid->setModel(m_view);
    layout->addWidget(AlertcxGrid, 1);
    LinkGridToModel(AlertcxGrid, m_model, this);
    // A tick may take a note off the list.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateStatusBar(); });
    // A refresh can reset the model or remove rows; either way the total has to be counted again.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateStatusBar(); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    DatumPanel = new QLabel(this);
    DatumPanel->setObjectName(QStringLiteral("DatumPanel"));
    TotaalPanel = new QLabel(this);
    TotaalPanel->setObjectName(QStringLiteral("TotaalPanel"));
    StatusBar->addWidget(DatumPanel);
    StatusBar->addWidget(TotaalPanel, 1);
    layout->addWidget(StatusBar);

    auto *copy = new QAction(QStringLiteral("Kopieer naar Clipboard"), this);
    copy->setObjectName(QStringLiteral("CopyAction"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Ctrl+C works while the grid or a child of it has the focus, so copying in another control is
    // left alone.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    AlertcxGrid->addAction(copy);
    // The actions added to the grid become its context menu, so the one action serves both the
    // menu and the shortcut.
    AlertcxGrid->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(copy, &QAction::triggered, this, [this] { Guarded([this] { CopyToClipboard(); }, this); });
    connect(VernieuwenBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Vernieuwen(); }, this); });
    // Not wrapped in Guarded like the others, because OpenNota catches its errors and shows its
    // own message.
    connect(NotaBtn, &QPushButton::clicked, this, [this] { OpenNota(); });
    connect(AlertcxGrid, &TGridView::rowDoubleClicked, this, [this](int, const QString &column) {
        const TGridColumn *c = AlertcxGrid->column(column);
        if (c && !c->readOnly()) return; // a double click on a check box ticks it
        OpenNota();
    });
    connect(InstBtn, &QPushButton::clicked, this, [this] { Guarded([this] { SettingsClick(); }, this); });
    connect(SluitenBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TAlertListForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event also comes when a minimised window is restored. The flag keeps that from
    // reading the list again.
    if (!m_shown) Guarded([this] { FormShow(); }, this);
}

void TAlertListForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The date, the margin or the notes may have changed while another window was active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) UpdateStatusBar();
}

void TAlertListForm::FormShow()
{
    // Set before the reading, so that a show event arriving meanwhile does not start a second
    // load.
    m_shown = true;
    // Must come before Open, which runs the SQL with this value.
    setCandidateBound();
    qryAlertDirLevNotas->Open();
    readInSteps();
    UpdateStatusBar();
}

void TAlertListForm::FormClose()
{
    // Lets the next show of the same form load the list afresh.
    m_shown = false;
    qryAlertDirLevNotas->Close();
}

// The Sluiten button, Escape and the window's close box all arrive here. During a read the request
// just raises the flag and the dialog stays open with the notes read so far; a second request
// closes it.
void TAlertListForm::done(int result)
{
    // A close asked for while the notes are read stops the read first.
    if (m_reading) {
        m_stopReading = true;
        return;
    }
    FormClose();
    QDialog::done(result);
}

int TAlertListForm::ListedCount()
{
    TQuery &q = *qryAlertDirLevNotas;
    if (!q.Active()) return 0;
    // A read stopped counts the notes it read, without reading the others.
    return q.CanFetchMore() ? q.RowCount() : q.RecordCount();
}

void TAlertListForm::UpdateStatusBar()
{
    DatumPanel->setText(QStringLiteral("Datum: ") + DateToStr(Today()));
    TotaalPanel->setText(QStringLiteral("Totaal %1 acties - Marge actielijst t.o.v. Valutadatum = %2 dagen")
                             .arg(ListedCount())
                             .arg(Margin()));
}

// One day is added because the SQL compares with "<". Today 10 March with a margin of 14 gives 25
// March, so a valuta date of 24 March still qualifies.
void TAlertListForm::setCandidateBound()
{
    const QDate until = Today().toQDate().addDays(qint64(Margin()) + 1);
    qryAlertDirLevNotas->ParamByName(QStringLiteral("ALERTUNTIL")).Value = until;
}

void TAlertListForm::readInSteps()
{
    TQuery &q = *qryAlertDirLevNotas;
    // Nothing to do when a read is already running, the query is closed or the first block held
    // all rows. In those cases no progress box appears.
    if (m_reading || !q.Active() || !q.CanFetchMore()) return;
    m_reading = true;
    m_stopReading = false;
    // The guards also run when a read throws, and in reverse order: first the grid takes the rows,
    // then the box goes, then the form is enabled, and last the reading flag falls.
    const auto ended = qScopeGuard([this] { m_reading = false; });
    // A click while the notes are read is dropped, not done after.
    setEnabled(false);
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    TProgressBox progress;
    progress.setWindowTitle(QStringLiteral("Actielijst: notas lezen"));
    progress.CancelBtn->setText(QStringLiteral("Stop"));
    // A range of 0 to 0 shows a busy bar, as the number of notes is not known beforehand.
    progress.ProgressBar->setRange(0, 0);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    // The grid takes the rows once, when the read ends.
    q.DisableControls();
    const auto enableControls = qScopeGuard([&q] { q.EnableControls(); });
    while (q.CanFetchMore()) {
        if (TestSeams.ReadStep) TestSeams.ReadStep(*this, progress);
        // Stopped (or closed): the notes read so far are listed.
        if (progress.SetProgress_or_Exit(0) || m_stopReading || !q.Active()) break;
        // Each block brings the loop back to the stop test, so a stop waits for one block at most.
        q.FetchMore();
    }
}

// The bound is set anew, since the day or the margin may have changed since the last read. After a
// stopped read this starts the list again.
void TAlertListForm::Vernieuwen()
{
    setCandidateBound();
    if (qryAlertDirLevNotas->Active())
        qryAlertDirLevNotas->Refresh();
    else
        qryAlertDirLevNotas->Open();
    readInSteps();
    UpdateStatusBar();
}

void TAlertListForm::OpenNota()
{
    try {
        TQuery &q = *qryAlertDirLevNotas;
        if (!q.Active() || q.IsEmpty()) return;
        const auto big = [&q](const char *n) { return q.FieldByName(QString::fromLatin1(n))->AsLargeInt(); };
        // The keys are copied before the window opens, so the call does not depend on where the
        // list stands while the note is shown.
        TNotaToOpen n;
        n.NotaID = big("ID");
        n.QVMASTERID = q.FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger();
        n.BUYER = big("BUYER");
        n.AGENT = big("AGENT");
        n.SELLER = big("SELLER");
        const int type = q.FieldByName(QStringLiteral("TRANSACTIONTYPE"))->AsInteger();
        if (TestSeams.OpenNotaForm)
            TestSeams.OpenNotaForm(m_trade, n, type);
        else if (m_trade)
            ShowModalNotaForm(*m_trade, n.QVMASTERID, type, n.NotaID, n.BUYER, n.AGENT, n.SELLER);
        // Read again however the note window was closed, as the note may have changed and no
        // longer belong on the list.
        Vernieuwen();
    } catch (const EQuivaneError &) {
        // Errors in the refresh above end up here too, with the same message.
        MessageDlg(QStringLiteral("Fout openen Actielijst Koopbrief"), TMsgDlgType::mtError, mbOK, mbOK,
                   this);
    }
}

void TAlertListForm::SettingsClick()
{
    if (TestSeams.ShowSettings)
        TestSeams.ShowSettings();
    else if (AflOptForm)
        AflOptForm->ShowModalOnPage(AflOptForm->AlgemeenTabSheet);
    // The settings may have changed the margin, which decides both the candidates and the rule.
    Vernieuwen();
}

void TAlertListForm::CopyToClipboard()
{
    if (!qryAlertDirLevNotas->Active()) return;
    // After a stopped read the grid holds part of the notes; the rest is fetched first, so that
    // the copied text covers the whole list.
    qryAlertDirLevNotas->FetchAll();
    QGuiApplication::clipboard()->setText(GridAsText(*AlertcxGrid));
}

// --- the main window's "&Actielijst" ----------------------------------------------------------

namespace {

// Ties the menu command to the form: the binding is made in the constructor and lasts as long as
// this object.
class TAlertListCommand : public QObject, public IQVaflevCommandHandler
{
public:
    TAlertListCommand(TQuivaneMainForm &form, TAflevDMod &trade) : m_form(&form), m_trade(&trade)
    {
        form.BindCommand(TQVaflevCommand::ActionList, this);
    }
    ~TAlertListCommand() override
    {
        // The main window may be destroyed first; then there is nothing left to unbind.
        if (m_form) m_form->BindCommand(TQVaflevCommand::ActionList, nullptr);
    }
    void RunCommand(TQVaflevCommand) override
    {
        // Without the trade module or the global data module the command does nothing.
        if (!m_trade || !QVglobalDmod) return;
        // Made, shown and freed; owned by the main window while it shows.
        auto form = std::make_unique<TAlertListForm>(
            QVglobalDmod->QVdatabase, QVDmod ? QVDmod->dsQuivaneMaster : nullptr, m_trade, m_form.data());
        TAlertListForm::ShowModal(*form);
    }

private:
    // QPointer turns null when its object is destroyed, which is what the tests above rely on.
    QPointer<TQuivaneMainForm> m_form;
    QPointer<TAflevDMod> m_trade;
};

} // namespace

// The caller must keep the returned object: destroying it unbinds the command.
std::unique_ptr<QObject> BindAlertListCommand(TQuivaneMainForm &form, TAflevDMod &trade)
{
    return std::make_unique<TAlertListCommand>(form, trade);
}
