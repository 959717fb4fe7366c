/*
 * Shows the financial overview of a period as a grid of payment lines grouped by payment date, and
 * prints it. Refresh drives the work: it opens the notes query for the chosen period, type and
 * list, lets TFinRepRangeRules copy the notes into the memory table, then sorts, filters and
 * expands the groups. Grid, clipboard and report all draw on that one memory table, so they agree
 * on what is shown. The flags m_refreshing and m_stop tie a running read to the progress box and
 * to an attempt to close the window.
 */
#include "trade/FinRepRangeUnit.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "components/Progrbox.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/MemTable.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridText.h"
#include "platform/grid/GridView.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/FinRepRangeRules.h"
#include "trade/GridRowLink.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/ReportJobSteps.h"
#include "trade/TradeReportVariables.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

using E = TGridEditor;

// Shorthand for the plain read-only columns. Columns that need grouping or a list of items are
// written out in full instead.
TGridColumnDef col(const char *field, const char *caption, int width = 80, const char *format = "",
                   E editor = E::Text)
{
    return {.field = QString::fromLatin1(field),
            .caption = QString::fromUtf8(caption),
            .width = width,
            .displayFormat = QString::fromLatin1(format),
            .editor = editor,
            .readOnly = true};
}

// Built once and shared by all forms. The field names have to match those of the memory table,
// which come from the notes statement, the calculated fields and DeclareMemFields.
const std::vector<TGridColumnDef> &columns()
{
    const char *m = ",0.00";
    const char *q = ",0";
    static const std::vector<TGridColumnDef> c = {
        {.field = "BetaalDatum",
         .caption = "Betaaldatum",
         .width = 90,
         .editor = E::Date,
         .readOnly = true,
         .groupIndex = 0},
        col("SCHEDULE", "Lijst", 110),
        {.field = "TRANSACTIONTYPE",
         .caption = "Type",
         .width = 60,
         .editor = E::ImageCombo,
         .readOnly = true,
         .items = {{0, QStringLiteral("Verkoop")}, {1, QStringLiteral("Inkoop")}}},
        col("NOTANR", "Notanr", 70),
        col("FACTUURNR", "Factuurnr", 80),
        col("AGENTNAME", "IVB", 120),
        col("MINKOOPBRIEFNR", "Koopbriefnr", 80),
        col("AGENTPARTY", "IVB GLN", 110),
        col("BUYERNAME", "Koper", 130),
        col("BUYEREAN", "Koper GLN", 110),
        col("SELLERNAME", "Verkoper", 130),
        col("SELLEREAN", "Verkoper GLN", 110),
        col("BetaalType", "Betaling", 70),
        col("Percentage", "%", 45, "0.##"),
        col("Bedrag", "Bedrag incl. Prov&BTW", 110, m),
        col("Notaprijsnet", "Notaprijs netto", 90, m),
        col("NOTAPRIJSGROSS", "Notaprijs bruto", 90, m),
        col("Notaprijs_NoZuur", "Notaprijs zonder zuur", 90, m),
        col("BTWtotaal", "BTW", 80, m),
        col("VOORSCHOTSAVE", "Voorschot opgeslagen", 90, m),
        col("MINPROVISIEPERCSELL", "Provisie %", 60, "0.##"),
        col("TOTPROVISIESELL", "Provisie verk.", 80, m),
        col("LEVDATE", "Lev.datum", 80, "", E::Date),
        col("QTYGROSS", "Aantal bruto", 80, q),
        col("QTYUITVAL", "Uitval", 60, q),
        col("QTYUITVALZUUR", "Zuur", 60, q),
        col("QTYTEKORT", "Tekort", 60, q),
        col("QTYRETOUR", "Retour", 60, q),
        col("UITVALPRIJS", "Uitvalprijs", 80, m),
        col("ZUURPRIJS", "Zuurprijs", 80, m),
        col("TEKORTPRIJS", "Tekortprijs", 80, m),
        col("RETOURPRIJS", "Retourprijs", 80, m),
        col("QTYNET", "Aantal netto", 80, q),
        col("ARBEIDSKOSTEN", "Arbeidskosten", 80, m),
        col("OVERIGEKOSTEN", "Overige kosten", 80, m),
        col("FUSTKOSTEN", "Fustkosten", 80, m),
        col("GEBRUIKSGELD", "Gebruiksgeld", 80, m),
        col("TOTKOSTEN", "Totaal kosten", 80, m),
        col("BUYERVATNR", "BTW nr koper", 90),
        col("SELLERVATNR", "BTW nr verkoper", 90),
        col("BTWPERC_LAAG", "BTW% laag", 60, "0.0#"),
        col("BTWPERC_HOOG", "BTW% hoog", 60, "0.0#"),
        col("DOWNPINVOICESENT", "Voorsch.fact.verzonden", 80, "", E::CheckBox),
        col("INVOICESENT", "Facturen verzonden", 80, "", E::CheckBox),
        col("DOWNPINVOICEPAYED", "Voorsch.fact.betaald", 80, "", E::CheckBox),
        col("INVOICEPAYED", "Facturen betaald", 80, "", E::CheckBox),
        col("TRANSACTIONOK", "TransactionOK", 60, "", E::CheckBox),
        col("Actions", "Acties", 150),
        col("OPM", "Opm", 160),
    };
    return c;
}

// These count and add up payment lines, not notes: a note with a down payment counts as two. The
// sums stay right because CopyPaymentLines clears the price and cost fields on the rest line and
// splits the VAT. Without that, Notaprijsnet would be counted twice.
const TGridSummaryDef kSummaries[] = {
    {.column = "NOTANR", .kind = TGridSummaryKind::Count, .format = "0 betalingen"},
    {.column = "NOTANR",
     .kind = TGridSummaryKind::Count,
     .format = "0 betalingen",
     .place = TGridSummaryPlace::GroupRow},
    {.column = "NOTANR",
     .kind = TGridSummaryKind::Count,
     .format = "0 betalingen",
     .place = TGridSummaryPlace::GroupFooter},
    {.column = "Bedrag", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
    {.column = "Bedrag",
     .kind = TGridSummaryKind::Sum,
     .format = ",0.00",
     .place = TGridSummaryPlace::GroupFooter},
    {.column = "Bedrag",
     .kind = TGridSummaryKind::Sum,
     .format = ",0.00",
     .place = TGridSummaryPlace::GroupRow},
    {.column = "Notaprijsnet", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
    {.column = "BTWtotaal", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
    {.column = "TOTKOSTEN", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
    {.column = "TOTPROVISIESELL", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
};

// A form made without its own settings uses those of the application, so callers may pass null.
TPXRegistry &settingsOf(TPXRegistry *reg)
{
    return reg ? *reg : AppSettings();
}

} // namespace

// Static, so a hook set here applies to every open form until it is taken away.
TFinRepRangeForm::TTestSeams TFinRepRangeForm::TestSeams;

// The connection, the list source and the trade module are kept as plain pointers and are not
// owned, so they must outlive the form. The query, table, model and controls are children of the
// form. The rules get the current date as Today, which then stays fixed for as long as the form
// lives.
TFinRepRangeForm::TFinRepRangeForm(TFbConnection &connection, TDataSource *currentList, TAflevDMod *trade,
                                   TPXRegistry *reg, QWidget *parent)
    : QDialog(parent), m_connection(&connection), m_currentList(currentList), m_trade(trade), m_reg(reg),
      m_rules(std::make_unique<TFinRepRangeRules>(
          settingsOf(reg).ReadInteger(QStringLiteral("InvoiceAlertMargin"), 14))),
      m_report(std::make_unique<TReport>())
{
    setObjectName(QStringLiteral("FinRepRangeForm"));
    setWindowTitle(QStringLiteral("Periode financieel overzicht"));
    resize(1200, 700);
    qrySchedNotas = new TQuery(*m_connection, this);
    qrySchedNotas->setObjectName(QStringLiteral("qrySchedNotas"));
    qrySchedNotas->ReadOnly = true;
    // The size of a window of notes. It sets how often the copy can report progress and be
    // stopped: at every 1000 notes.
    qrySchedNotas->RowsetSize = 1000;
    // The calculated fields must be declared before the first opening, as the memory table copies
    // its fields from the opened query.
    m_rules->DeclareNotaFields(*qrySchedNotas);
    FinReportNotasFDmemTable = new TMemTable(this);
    FinReportNotasFDmemTable->setObjectName(QStringLiteral("FinReportNotasFDmemTable"));
    m_model = new TDataSetModel(FinReportNotasFDmemTable, this);
    createControls();
    // The built-in layout is saved before the user's own is restored. The other way round,
    // "Std.layout" would bring back the user's layout.
    FinReportTabelLayout = LevNotasValutaDatescxGrid->saveLayout();
    RestoreGridLayout(QStringLiteral("FinReportTabelLayout"), *LevNotasValutaDatescxGrid);
    FinancialReportsPath = ReportFolderPath(ReportsFolder) + QStringLiteral("Financeel/");
    QDir().mkpath(FinancialReportsPath);
}

TFinRepRangeForm::~TFinRepRangeForm()
{
    // The layout is saved while the grid still has its model, and the model is then taken off
    // before the child objects are deleted.
    SaveGridLayout(QStringLiteral("FinReportTabelLayout"), *LevNotasValutaDatescxGrid);
    LevNotasValutaDatescxGrid->setModel(nullptr);
}

// Needs m_model to exist already. The check box and radio button get their start values before any
// signal is connected, so building the window does not read notes.
void TFinRepRangeForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *dates = new QGroupBox(QStringLiteral("Valutadata"), this);
    auto *datesLayout = new QHBoxLayout(dates);
    // Takes the member pointer by reference, so the same steps make both date fields and store
    // them in the form.
    const auto picker = [&](QDateEdit *&p, const char *name, const char *caption) {
        datesLayout->addWidget(new QLabel(QString::fromUtf8(caption), dates));
        p = new QDateEdit(dates);
        p->setObjectName(QString::fromLatin1(name));
        p->setCalendarPopup(true);
        p->setDisplayFormat(QStringLiteral("dddd d MMMM yyyy"));
        datesLayout->addWidget(p);
    };
    picker(DateTimePickerMin, "DateTimePickerMin", "Van");
    picker(DateTimePickerMax, "DateTimePickerMax", "Tot en met");
    top->addWidget(dates);
    AlleenGeselecteerdeLijstCBox = new QCheckBox(QStringLiteral("Alleen geselecteerde lijst"), this);
    AlleenGeselecteerdeLijstCBox->setObjectName(QStringLiteral("AlleenGeselecteerdeLijstCBox"));
    AlleenGeselecteerdeLijstCBox->setChecked(true);
    AlleenGeselecteerdeLijstCBox->setToolTip(
        QStringLiteral("Met vinkje aan worden alleen notas getoond in de huidig geselecteerde lijst. Vinkje "
                       "weghalen voor overzicht alle lijsten."));
    top->addWidget(AlleenGeselecteerdeLijstCBox);
    // Both radio buttons have the form as parent, which is what makes Qt treat them as one
    // exclusive pair.
    VerkoopRButton = new QRadioButton(QStringLiteral("Verkoop"), this);
    VerkoopRButton->setObjectName(QStringLiteral("VerkoopRButton"));
    VerkoopRButton->setChecked(true);
    InkoopRButton = new QRadioButton(QStringLiteral("Inkoop"), this);
    InkoopRButton->setObjectName(QStringLiteral("InkoopRButton"));
    top->addWidget(VerkoopRButton);
    top->addWidget(InkoopRButton);
    VernieuwenBtn = new QPushButton(QStringLiteral("Vernieuwen"), this);
    VernieuwenBtn->setObjectName(QStringLiteral("VernieuwenBtn"));
    VernieuwenBtn->setShortcut(QKeySequence(Qt::Key_F5));
    top->addWidget(VernieuwenBtn);
    top->addStretch();
    PrintFrame = new TPrintEditReportFrame(this, QStringLiteral("Print"));
    PrintFrame->setObjectName(QStringLiteral("PrintEditReportFrame"));
    top->addWidget(PrintFrame);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    top->addWidget(CloseBtn);
    layout->addLayout(top);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Every action runs inside Guarded with the form as its owner window, so a slot added here
    // needs no error handling of its own.
    const auto action = [this](QAction *&a, const char *name, const char *text, QStyle::StandardPixmap icon,
                               void (TFinRepRangeForm::*slot)()) {
        a = ToolBar->addAction(style()->standardIcon(icon), QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this,
                [this, slot] { Guarded([this, slot] { (this->*slot)(); }, this); });
    };
    action(ToggleGroupAction, "ToggleGroupAction", "Klap geselecteerde groep uit", QStyle::SP_ArrowDown,
           &TFinRepRangeForm::ToggleFocusedGroup);
    action(ExpandAllAction, "ExpandAllAction", "Klap alle groepen uit", QStyle::SP_ArrowDown,
           &TFinRepRangeForm::ExpandAll);
    action(CollapseAllAction, "CollapseAllAction", "Klap alle groepen in", QStyle::SP_ArrowUp,
           &TFinRepRangeForm::CollapseAll);
    action(StdLayoutAction, "StdLayoutAction", "Std.layout", QStyle::SP_DialogResetButton,
           &TFinRepRangeForm::RestoreStdLayout);
    layout->addWidget(ToolBar);

    LevNotasValutaDatescxGrid = new TGridView(this);
    LevNotasValutaDatescxGrid->setObjectName(QStringLiteral("LevNotasValutaDatescxGrid"));
    LevNotasValutaDatescxGrid->setDefinition(
        {.columns = columns(),
         .summaries = kSummaries,
         .options = {.readOnly = true, .multiSelect = false, .showFooter = true}});
    LevNotasValutaDatescxGrid->setModel(m_model);
    LinkGridToModel(LevNotasValutaDatescxGrid, m_model, this);
    layout->addWidget(LevNotasValutaDatescxGrid, 1);
    CopyAction = new QAction(QStringLiteral("Kopieer naar Clipboard"), this);
    CopyAction->setObjectName(QStringLiteral("CopyAction"));
    CopyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Limits Ctrl+C to when the grid or something inside it has the focus, so copying selected
    // text in InfoMemo still works as usual.
    CopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    LevNotasValutaDatescxGrid->addAction(CopyAction);
    // With this policy Qt builds the right-click menu from the grid's own actions, here
    // CopyAction.
    LevNotasValutaDatescxGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(CopyAction, &QAction::triggered, this, [this] { Guarded([this] { CopyToClipboard(); }, this); });

    InfoMemo = new QPlainTextEdit(this);
    InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
    InfoMemo->setReadOnly(true);
    InfoMemo->setMaximumHeight(64);
    // The explanation is plain text, not tied to the calculation, so it must be edited by hand
    // when the totals change.
    InfoMemo->setPlainText(QStringLiteral(
        "Notaprijs netto = Notaprijs bruto - € zuur, retour, tekort en uitval ;\n"
        "BTW = %laag*Notaprijs netto + %hoog*(kosten+provisie) ;    provisie = % prov * Notaprijs netto\n"
        "Bedrag incl. Prov&BTW =  Notaprijs netto + kosten + provisie + BTW ;"));
    layout->addWidget(InfoMemo);

    const auto refresh = [this] { Guarded([this] { Refresh(); }, this); };
    connect(VernieuwenBtn, &QPushButton::clicked, this, refresh);
    connect(AlleenGeselecteerdeLijstCBox, &QCheckBox::toggled, this, refresh);
    // Switching the type makes both buttons send toggled, one off and one on. Reacting only to the
    // one switched on gives one read instead of two.
    connect(VerkoopRButton, &QRadioButton::toggled, this, [refresh](bool on) {
        if (on) refresh();
    });
    connect(InkoopRButton, &QRadioButton::toggled, this, [refresh](bool on) {
        if (on) refresh();
    });
    // The button is passed along because PrintReport reads its tag to tell designing from
    // previewing.
    connect(PrintFrame, &TPrintEditReportFrame::ButtonClicked, this,
            [this](QWidget *b) { Guarded([this, b] { PrintReport(b); }, this); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Gives 0 when there is no source, the list is closed or it is empty. Refresh binds that 0 like
// any other list number instead of leaving the parameter unset.
qint64 TFinRepRangeForm::listID() const
{
    TDataSet *list = m_currentList ? m_currentList->DataSet() : nullptr;
    if (!list || !list->Active() || list->IsEmpty()) return 0;
    return list->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

void TFinRepRangeForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt can send a show event again, for instance after the window was hidden. Without this check
    // the user's period would be reset and the notes read anew each time.
    if (m_showing) return;
    m_showing = true;
    Guarded([this] { FormShow(); }, this);
}

void TFinRepRangeForm::FormShow()
{
    TDataSet *list = m_currentList ? m_currentList->DataSet() : nullptr;
    // Without an open, filled list the title shows empty places, and the overview can still be
    // used for all lists.
    const bool hasList = list && list->Active() && !list->IsEmpty();
    setWindowTitle(
        QStringLiteral("Financieel overzicht - Lijst: %1   Oogstjaar: %2")
            .arg(hasList ? list->FieldByName(QStringLiteral("SCHEDULE"))->AsString() : QString(),
                 hasList ? list->FieldByName(QStringLiteral("OOGSTJAAR"))->AsString() : QString()));
    // Half a year either side of today: opened on 15 March 2025, the period runs from 15 September
    // 2024 to 15 September 2025.
    const QDate to = QDate::currentDate().addMonths(6);
    SetPeriod(to.addMonths(-12), to);
    Refresh();
}

void TFinRepRangeForm::SetPeriod(QDate from, QDate to)
{
    // Keeps the two date changes silent, so no listener sees a new start date with the old end
    // date.
    const QSignalBlocker a(DateTimePickerMin), b(DateTimePickerMax);
    DateTimePickerMin->setDate(from);
    DateTimePickerMax->setDate(to);
}

void TFinRepRangeForm::Refresh()
{
    // The progress box can let events through while notes are read, so a second refresh could
    // start in the middle of the first and empty the table it is filling.
    if (m_refreshing) return;
    refreshLines();
    // The grid takes the lines once they are all there.
    ExpandAll();
}

// Every change of state is undone by a scope guard, so an exception on the way leaves the form
// usable. The guards run in reverse: the query closes, the table and grid resume, the window is
// enabled, the cursor returns, and m_refreshing is cleared last. Keep that order when adding one.
void TFinRepRangeForm::refreshLines()
{
    m_refreshing = true;
    // Clears a stop left over from an earlier read, which would otherwise end this one at its
    // first step.
    m_stop = false;
    const auto ended = qScopeGuard([this] { m_refreshing = false; });
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // While the notes are read the window takes no input: a click then is dropped, not done after.
    setEnabled(false);
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    TMemTable &mem = *FinReportNotasFDmemTable;
    LevNotasValutaDatescxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] { LevNotasValutaDatescxGrid->endUpdate(); });
    mem.DisableControls();
    const auto enableControls = qScopeGuard([&mem] { mem.EnableControls(); });
    if (mem.Active()) mem.EmptyDataSet();
    // The filter still holds the previous period and type, so it is off while new lines come in;
    // applyFilter sets the new one.
    mem.SetFiltered(false);
    const bool listOnly = AlleenGeselecteerdeLijstCBox->isChecked();
    const QDate from = DateTimePickerMin->date(), to = DateTimePickerMax->date();
    const int type = InkoopRButton->isChecked() ? 1 : 0;
    // Shared by the notes and the count statement, so both select the same notes. The list number
    // is bound only when the SQL has that parameter.
    const auto bind = [&](TQuery &q) {
        TFinRepRangeRules::BindPeriod(q, from, to, type);
        if (listOnly) q.ParamByName(QStringLiteral("ID_QVMASTER")).SetAsLargeInt(listID());
    };
    // Closing comes before ResetFields, and that before Open, so the calculation for the new
    // opening never meets fields of the old one.
    qrySchedNotas->Close();
    m_rules->ResetFields();
    qrySchedNotas->SetSQL(TFinRepRangeRules::SchedNotasSQL(listOnly));
    bind(*qrySchedNotas);
    qrySchedNotas->Open();
    // The memory table holds its own lines by then, so the query need not stay open for the grid
    // or the report.
    const auto close = qScopeGuard([this] { qrySchedNotas->Close(); });
    // True on the first refresh only in the normal course: the fields can be copied from the query
    // now that it is open, and later refreshes just empty the table.
    if (!mem.Active()) {
        TFinRepRangeRules::DeclareMemFields(mem, *qrySchedNotas);
        mem.CreateDataSet();
    }
    // The lines come in the notes' order and are put in payment-date order once, when they are all
    // there (an order kept while they come moves every later line at each insert). The sort is
    // stable: lines of one date stay in the notes' order.
    mem.SetIndexFieldName(QString());
    // Covers a failure during the copy: the table gets its date order back even then. In the
    // normal course it is dismissed and the order is set by hand, because applyFilter moves to the
    // first line and needs the sorted order already.
    auto order = qScopeGuard([&mem] { mem.SetIndexFieldName(QStringLiteral("BetaalDatum")); });
    // More than one window of notes: read in steps with the progress box and its "Stop".
    std::unique_ptr<TProgressBox> progress;
    double notes = 0;
    const auto step = [&](int copied) {
        // The first call means there is more than one window. Counting and making the box wait
        // until then, so a small period costs no extra query and shows no flashing box.
        if (!progress) {
            TQuery count(*m_connection);
            count.ReadOnly = true;
            count.SetSQL(TFinRepRangeRules::SchedNotasCountSQL(listOnly));
            bind(count);
            count.Open();
            notes = count.Fields().front()->AsFloat();
            progress = std::make_unique<TProgressBox>();
            progress->setWindowTitle(QStringLiteral("Financieel overzicht: notas lezen"));
            progress->CancelBtn->setText(QStringLiteral("Stop"));
            // The form itself is disabled during the read, so the box is the one place where the
            // user can still act.
            progress->setWindowModality(Qt::ApplicationModal);
            progress->show();
        }
        if (TestSeams.ReadStep) TestSeams.ReadStep(*this, *progress);
        // The percentage counts notes: 1000 copied out of 4000 gives 25. A count of 0 gives 0
        // instead of a division by zero. The copy ends on "Stop" in the box or on m_stop, set by
        // an attempt to close the form.
        return progress->SetProgress_or_Exit(notes > 0 ? 100.0 * copied / notes : 0) || m_stop;
    };
    // A read stopped shows no lines rather than some of them.
    if (!m_rules->CopyPaymentLines(*qrySchedNotas, mem, step)) mem.EmptyDataSet();
    order.dismiss();
    mem.SetIndexFieldName(QStringLiteral("BetaalDatum"));
    applyFilter();
}

// Closing during a read would pull the table and query from under the copy loop. The request only
// asks the read to stop, which happens at the next window of notes; the form stays open and has to
// be closed again.
void TFinRepRangeForm::done(int result)
{
    if (m_refreshing) {
        m_stop = true;
        return;
    }
    QDialog::done(result);
}

void TFinRepRangeForm::applyFilter()
{
    TMemTable &mem = *FinReportNotasFDmemTable;
    // The values are copied into the filter. Changing a date afterwards leaves the shown lines
    // alone until the next refresh, which also reads the notes that go with the new period.
    const QDate from = DateTimePickerMin->date(), to = DateTimePickerMax->date();
    const int type = InkoopRButton->isChecked() ? 1 : 0;
    mem.SetFilter(
        [from, to, type](TDataSet &ds) { return TFinRepRangeRules::LineShown(ds, from, to, type); });
    mem.SetFiltered(true);
    mem.First();
}

// Also used as the last step of Refresh, after refreshLines has returned and its guards have
// released the grid. Before the first refresh the table is not active, and the method stops after
// the groups.
void TFinRepRangeForm::ExpandAll()
{
    LevNotasValutaDatescxGrid->expandAllGroups();
    TMemTable &mem = *FinReportNotasFDmemTable;
    if (!mem.Active()) return;
    mem.First();
    // The grid heard nothing when the first line was current already.
    if (!mem.IsEmpty()) LevNotasValutaDatescxGrid->setFocusedRow(mem.CurrentRow());
}

void TFinRepRangeForm::CollapseAll()
{
    LevNotasValutaDatescxGrid->collapseAllGroups();
    // Moves the current line back to the first, so it does not stay on a line now hidden in a
    // collapsed group.
    if (FinReportNotasFDmemTable->Active()) FinReportNotasFDmemTable->First();
}

void TFinRepRangeForm::ToggleFocusedGroup()
{
    LevNotasValutaDatescxGrid->toggleFocusedGroup();
}

void TFinRepRangeForm::RestoreStdLayout()
{
    // The restored layout also becomes the stored one when the form is destroyed, unless the user
    // changes it again.
    LevNotasValutaDatescxGrid->restoreLayout(FinReportTabelLayout);
}

void TFinRepRangeForm::CopyToClipboard()
{
    QGuiApplication::clipboard()->setText(GridAsText(*LevNotasValutaDatescxGrid));
}

// Gives true when the designer was opened or the preview had at least one page, and false when the
// choice was cancelled, an error was reported or the report came out empty.
bool TFinRepRangeForm::PrintReport(QWidget *button)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // A report walks through the same table the grid shows, so the current line is put back to the
    // first on every way out, cancelling and errors included.
    const auto first = qScopeGuard([this] {
        if (FinReportNotasFDmemTable->Active()) FinReportNotasFDmemTable->First();
    });
    SetDesignerFolder(m_trade, FinancialReportsPath);
    QString chosen;
    // SelectDesign, when set, takes the place of the dialog and gets the same arguments, so the
    // rest of the method runs without a user.
    const int answer =
        SelectDesign
            ? SelectDesign(button, QStringLiteral("StdFinancialReport"), FinancialReportsPath, chosen)
            : SelectReportDesign(button, QStringLiteral("StdFinancialReport"), FinancialReportsPath, chosen);
    if (answer != mrOk) return false;
    // No chosen file means the standard design from the standard folder. Otherwise only the file
    // name is kept and looked up in FinancialReportsPath, so a folder in the chosen path has no
    // effect.
    const QString name = chosen.isEmpty() ? QStringLiteral("financieel.fr3") : QFileInfo(chosen).fileName();
    const QString file =
        chosen.isEmpty() ? ReportFolderPath(StdReportsFolder) + name : FinancialReportsPath + name;
    TemplateFile = file;
    // A fresh report each time, so no variables or data sets of an earlier design remain. It is a
    // member, so it still exists after this method returns.
    m_report = std::make_unique<TReport>();
    try {
        m_report->LoadFromFile(file);
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
    // Even a design loaded from the standard folder gets a path in FinancialReportsPath here,
    // while StdTemplateFile goes on naming the standard one. This comes after loading, which used
    // the real location.
    m_report->TemplateFile = FinancialReportsPath + name;
    m_report->StdTemplateFile = ReportFolderPath(StdReportsFolder) + QStringLiteral("financieel.fr3");
    // Designs refer to the lines by the name F, so changing it would break existing report files.
    // The table is passed as it stands, with its filter and date order.
    m_report->SetDataSet(QStringLiteral("F"), FinReportNotasFDmemTable);
    TPXRegistry &reg = settingsOf(m_reg);
    SetCompanyReportVariables(*m_report, reg);
    m_report->SetVariableValue(QStringLiteral("ApplicNameVersion"),
                               QString(reg.ApplicName + QStringLiteral(" 16.0")));
    m_report->SetVariableValue(QStringLiteral("InkoopVerkoop"), InkoopRButton->isChecked()
                                                                    ? QStringLiteral("Inkoop")
                                                                    : QStringLiteral("Verkoop"));
    // Empty when limited to the selected list, so a design can print the text as it is and shows
    // something only for all lists.
    m_report->SetVariableValue(QStringLiteral("Selectie"), AlleenGeselecteerdeLijstCBox->isChecked()
                                                               ? QString()
                                                               : QStringLiteral("Alle lijsten"));
    m_report->PrintOptions.PrinterName =
        ResolvePrinterName(reg.ReadString(QStringLiteral("ReportPrinter"), {}));
    try {
        // The tag of the pressed button decides: above 1 opens the designer, anything else goes to
        // the preview.
        if (ControlTag(button) > 1) {
            m_report->Design();
            return true;
        }
        m_report->Preview();
        return m_report->PreparedPageCount() > 0;
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
}

// Gives 0 without showing anything when the global data module is not there. Without QVDmod the
// form still opens, but has no current list and so uses list number 0. The null settings argument
// makes the form use those of the application.
int ShowFinRepRangeForm()
{
    if (!QVglobalDmod) return 0;
    return ShowFormModal([](QWidget *owner) -> QDialog * {
        return new TFinRepRangeForm(QVglobalDmod->QVdatabase, QVDmod ? QVDmod->dsQuivaneMaster : nullptr,
                                    AflevDMod, nullptr, owner);
    });
}
