/*
 * Lets the user choose which delivery notes go on an invoice and which part of the amount it
 * covers, then hands over to the report printer. The caller fills in the note, buyer, valuta date
 * and list before the first show; FormShow then opens the candidates, selects the open note and
 * derives the invoice type. Grid changes flow into m_selection, which the printer reads back
 * through the IFactuurReportHost methods together with the type and the two invoice queries. The
 * window opens just the candidates itself. Closing by any route passes through done, which closes
 * the queries.
 */
#include "trade/FactuurdataForm.h"

#include "components/PXReg.h"
#include "core/NumberKinds.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "trade/FactuurRules.h"
#include "trade/LEVLabAmountsForm.h"
#include "trade/NotaTotals.h"
#include "trade/PrintEditReportFrame.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <cmath>

TFactuurdataForm::TTestSeams TFactuurdataForm::TestSeams;

// A test's function replaces the modal loop and its return value stands in for the dialog result,
// so code that calls this runs without a screen.
int TFactuurdataForm::ShowModal(TFactuurdataForm &form)
{
    return TestSeams.ShowModal ? TestSeams.ShowModal(form) : form.exec();
}

namespace {

// Fields made here are of the calculated kind: their values come from OnCalcFields or other code
// and not from the SELECT, so a name needs no column in the scripts.
void calcField(TDataSet &ds, const char *name, TFieldType type, int size = 0)
{
    ds.AddField({.FieldName = QString::fromLatin1(name),
                 .DataType = type,
                 .Size = size,
                 .FieldKind = TFieldKind::fkCalculated});
}

// The note totals' calculated fields and the alert fields, declared and left empty.
void noteCalcFields(TDataSet &ds, bool withNoZuurBTW)
{
    AddNotaMoneyCalcFields(ds);
    // Declared for the invoice query and not for the candidates. The same flag decides below
    // whether the name is passed to the totals calculation, so the two tests must stay in step.
    if (withNoZuurBTW) calcField(ds, "NotaPrijs_NoZuur_BTW", TFieldType::ftCurrency);
    calcField(ds, "Voorschot", TFieldType::ftBoolean);
    calcField(ds, "RestValutaDate", TFieldType::ftDate);
    calcField(ds, "AlertVoorschFactnr", TFieldType::ftString, 12);
    calcField(ds, "AlertMargin", TFieldType::ftInteger);
    calcField(ds, "AlertStatus", TFieldType::ftString, 40);
    calcField(ds, "Actions", TFieldType::ftString, 255);
    // Tells the shared totals calculation under which names this window's fields go, where they
    // differ from its defaults.
    TNotaTotalsFieldNames names;
    names.VoorschotCalc_inclBTW = QStringLiteral("VoorschotCalc");
    if (withNoZuurBTW) names.NotaPrijs_Nozuur_BTW = QStringLiteral("NotaPrijs_NoZuur_BTW");
    // The names are captured by value because the handler outlives this function. The settings are
    // asked for at each calculation and not captured, so later calculations use the settings of
    // that moment.
    ds.OnCalcFields = [names](TDataSet &d) {
        CalcNotaTotals(NotaTotalsFields(d, names), TNotaTotalsSettings::Current());
    };
}

const QString kMoney = QStringLiteral(",0.00");

// The names must match a column of FactuurNotasScript or a calculated field added by
// noteCalcFields. VoorschotCalc and the totals with VAT are of the second kind, MINAGENTNAME and
// TOTKOSTEN of the first.
const TGridColumnDef kCandidateColumns[] = {
    {.field = "NOTANR", .caption = "Notanr", .width = 70},
    {.field = "MINKOOPBRIEFNR", .caption = "Koopbriefnr (1e)", .width = 90},
    {.field = "MINAGENTNAME", .caption = "Via", .width = 100},
    {.field = "FACTUURNR", .caption = "Factuurnr", .width = 80},
    {.field = "LEVDATE", .caption = "Lev.datum", .width = 80, .editor = TGridEditor::Date},
    {.field = "VALUTADATE", .caption = "Valutadatum", .width = 80, .editor = TGridEditor::Date},
    {.field = "Notaprijsnet", .caption = "Notaprijs netto", .width = 90, .displayFormat = ",0.00"},
    {.field = "BTWtotaal", .caption = "BTW", .width = 70, .displayFormat = ",0.00"},
    {.field = "NotaprijstotinclBTW", .caption = "Totaal incl. BTW", .width = 90, .displayFormat = ",0.00"},
    {.field = "DOWNPINVOICESENT",
     .caption = "Voorsch.fact.verzonden",
     .width = 70,
     .editor = TGridEditor::CheckBox},
    {.field = "INVOICESENT", .caption = "Facturen verzonden", .width = 70, .editor = TGridEditor::CheckBox},
    {.field = "DOWNPINVOICEPAYED",
     .caption = "Voorsch.fact.betaald",
     .width = 70,
     .editor = TGridEditor::CheckBox},
    {.field = "INVOICEPAYED", .caption = "Facturen betaald", .width = 70, .editor = TGridEditor::CheckBox},
    {.field = "LEVNOTAPRINTED", .caption = "Levnota geprint", .width = 60, .editor = TGridEditor::CheckBox},
    {.field = "ZUURRECLPRINTED", .caption = "Zuurrecl geprint", .width = 60, .editor = TGridEditor::CheckBox},
    {.field = "FACTURENPRINTED", .caption = "Facturen geprint", .width = 60},
    {.field = "BTWPERC_LAAG", .caption = "BTW% laag", .width = 60, .displayFormat = "0.0#"},
    {.field = "BTWPERC_HOOG", .caption = "BTW% hoog", .width = 60, .displayFormat = "0.0#"},
    {.field = "VOORSCHOTPERC", .caption = "Voorschot %", .width = 60, .displayFormat = "0.##"},
    {.field = "VoorschotCalc", .caption = "Voorschot", .width = 80, .displayFormat = ",0.00"},
    {.field = "PAYCONDINDEX", .caption = "Betalingsconditie", .width = 60},
    {.field = "TOTKOSTEN", .caption = "Totaal kosten", .width = 80, .displayFormat = ",0.00"},
    {.field = "SCHEDULE", .caption = "Lijst", .width = 110},
    {.field = "QTYGROSS", .caption = "Verkocht", .width = 80, .displayFormat = ",0"},
    {.field = "NOTAPRIJSGROSS", .caption = "Notaprijs bruto", .width = 90, .displayFormat = ",0.00"},
};

} // namespace

// The order of the steps matters: the data sources must exist before the controls bind to them.
// The transaction is kept as a reference and has to outlive the window.
TFactuurdataForm::TFactuurdataForm(TFbTransaction &transaction, TAflevDMod *module, QWidget *owner,
                                   TPXRegistry *reg)
    : QDialog(owner), m_transaction(transaction), m_module(module), m_reg(reg)
{
    setObjectName(QStringLiteral("FactuurdataForm"));
    setWindowTitle(QStringLiteral("Kies gegevens voor Factuur"));
    resize(1000, 640);
    // The printer gets this window as its host while the queries are still null, so its
    // constructor must not ask for Facturen or FactuurPartijen.
    m_printer = std::make_unique<TFactuurReportPrinter>(*this, module, reg);
    // Starts with the printer's own folder; the caller may change it afterwards, and PrintClick
    // passes the value on.
    FactuurReportsPath = m_printer->FactuurReportsPath;
    createDataSets();
    ApplyNumberKinds(this);
    createControls();
}

// The grid lets go of the model and the model of its data set before the queries close, so neither
// reacts to rows that are going away. The queries themselves are children of the window and are
// freed later by QObject.
TFactuurdataForm::~TFactuurdataForm()
{
    NotascxGrid->setModel(nullptr);
    m_candidatesModel->setDataSet(nullptr);
    closeDataSets();
}

void TFactuurdataForm::createDataSets()
{
    // The scripts are looked up by these names later on, so a name changed here must change in
    // OpenCandidates, FactuurScript and the lots' query too.
    m_scripts.Add(QStringLiteral("qryFactuurNotas"), TFactuurRules::FactuurNotasScript);
    m_scripts.Add(QStringLiteral("qryFactuur"), TFactuurRules::FactuurScript);
    m_scripts.Add(QStringLiteral("qryFactuurPartijen"), TFactuurRules::PartijenScript);

    // Made without SQL, since its WHERE depends on the list check box; OpenCandidates sets the
    // text at each opening.
    qryFactuurNotas = NewQuery(m_transaction, this, "qryFactuurNotas");
    SetUpdatable(*qryFactuurNotas, "LEVNOTAS", "LEVNOTAS_ID_GEN");
    // The candidates serve for choosing and are not edited here. The invoice query below is not
    // given this restriction.
    qryFactuurNotas->ReadOnly = true;
    noteCalcFields(*qryFactuurNotas, false);
    dsFactuurNotas = NewDataSource(qryFactuurNotas, this, "dsFactuurNotas");

    qryFactuur = NewQuery(m_transaction, this, "qryFactuur");
    SetUpdatable(*qryFactuur, "LEVNOTAS", "LEVNOTAS_ID_GEN");
    noteCalcFields(*qryFactuur, true);
    dsFactuur = NewDataSource(qryFactuur, this, "dsFactuur");

    // Unlike the other two queries this one gets its text at once: its condition is fixed and only
    // the master's id varies.
    qryFactuurPartijen = NewQuery(m_transaction, this, "qryFactuurPartijen",
                                  m_scripts.SQL(QStringLiteral("qryFactuurPartijen")));
    SetUpdatable(*qryFactuurPartijen, "LEVPARTIJEN", "LEVPARTIJEN_ID_GEN");
    // Links the lots to the current invoice note: the ID of that note fills :ID_LEVNOTAS, so the
    // lots belong to the note on which qryFactuur stands.
    qryFactuurPartijen->SetMasterSource(dsFactuur, QStringLiteral("ID"), QStringLiteral("ID_LEVNOTAS"));
    AddLotNoZuurCalcFields(*qryFactuurPartijen);
    for (const char *n :
         {"Regels", "Artikelgroup", "Sourcegroup", "Qtygroup", "Tekortgroup", "Retourgroup", "Fustgroup"})
        calcField(*qryFactuurPartijen, n, TFieldType::ftString, 255);
    m_candidatesModel = new TDataSetModel(qryFactuurNotas, this);
}

void TFactuurdataForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);

    // The open note's data, read-only in blue.
    auto *noteBox = new QWidget(this);
    auto *form = new QFormLayout(noteBox);
    // Creates the edit, stores it in the member passed by reference and returns it, so the call
    // can stand inside an addRow. With a caption it adds its own row to the note form; with an
    // empty one the caller must place it.
    const auto edit = [this, form](TDBEdit *&e, const char *name, const char *field, const QString &caption,
                                   TDataSource *source) {
        e = new TDBEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataField(source, QString::fromLatin1(field));
        e->setReadOnly(true);
        e->setStyleSheet(QStringLiteral("color: blue"));
        if (form && !caption.isEmpty()) form->addRow(caption, e);
        return e;
    };
    edit(MinKoopbriefnrDBEdit, "MinKoopbriefnrDBEdit", "MINKOOPBRIEFNR", QStringLiteral("Koopbriefnr. (1e)"),
         dsFactuurNotas);
    edit(NotanrDBEdit, "NotanrDBEdit", "NOTANR", QStringLiteral("Leveringsnotanr."), dsFactuurNotas);
    edit(FactuurnrDBEdit, "FactuurnrDBEdit", "FACTUURNR", QStringLiteral("Factuurnr."), dsFactuurNotas);
    edit(VoorschFactnrDBEdit, "VoorschFactnrDBEdit", "VOORSCHFACTNR", QStringLiteral("Voorsch.Fact.nr."),
         dsFactuurNotas);
    edit(KoperDBEdit, "KoperDBEdit", "BUYERNAME", QStringLiteral("Koper"), dsFactuurNotas);
    edit(BTWnrDBEdit, "BTWnrDBEdit", "VATNR", QStringLiteral("BTW nr."), dsFactuurNotas);
    // Starts with the label including VAT, as the buyer is not known yet. FormShow sets the final
    // text once the candidates are open.
    TotaalLabel = new QLabel(TFactuurRules::TotalLabel(false, {}), this);
    TotaalLabel->setObjectName(QStringLiteral("TotaalLabel"));
    edit(TotaalDBEdit, "TotaalDBEdit", "NotaprijstotinclBTW", {}, dsFactuurNotas);
    // Added by hand and not through a caption, because the text of this label changes and the
    // member has to point to it.
    form->addRow(TotaalLabel, TotaalDBEdit);
    top->addWidget(noteBox, 1);

    auto *right = new QVBoxLayout;
    top->addLayout(right);
    // The item index is used directly as the invoice type, so the three captions must keep the
    // order of TFactuurType: 0 full, 1 down payment, 2 rest.
    FactureringRadioGroup =
        new TRadioGroupBox(QStringLiteral("Facturering"),
                           {QStringLiteral("Volledig bedrag"), QStringLiteral("Voorschot "),
                            QStringLiteral("Resterend bedrag+kosten")},
                           this);
    FactureringRadioGroup->setObjectName(QStringLiteral("FactureringRadioGroup"));
    // Answers the user's choice. FormShow calls applyInvoiceType itself after setting the index
    // and does not count on this signal.
    connect(FactureringRadioGroup, &TRadioGroupBox::Clicked, this, [this] { applyInvoiceType(); });
    right->addWidget(FactureringRadioGroup);
    HuidigeNotaGroupBox = new QGroupBox(QStringLiteral("Huidige nota"), this);
    HuidigeNotaGroupBox->setObjectName(QStringLiteral("HuidigeNotaGroupBox"));
    auto *current = new QFormLayout(HuidigeNotaGroupBox);
    current->addRow(QStringLiteral("%"),
                    edit(VoorschotPercDBEdit, "VoorschotPercDBEdit", "VOORSCHOTPERC", {}, dsFactuurNotas));
    current->addRow(QStringLiteral("Voorschot €"),
                    edit(VoorschotDBEdit, "VoorschotDBEdit", "VoorschotCalc", {}, dsFactuurNotas));
    current->addRow(QStringLiteral("Rest"),
                    edit(RestDBEdit, "RestDBEdit", "InvoiceRest", {}, dsFactuurNotas));
    right->addWidget(HuidigeNotaGroupBox);
    ZuurWidget = new QWidget(this);
    ZuurWidget->setObjectName(QStringLiteral("ZuurWidget"));
    auto *zuur = new QHBoxLayout(ZuurWidget);
    zuur->setContentsMargins(0, 0, 0, 0);
    zuur->addWidget(new QLabel(QStringLiteral("Zuurreclame niet verrekend in voorschot"), ZuurWidget));
    zuur->addWidget(edit(ZuurDBEdit, "ZuurDBEdit", "ZUURPRIJS", {}, dsFactuurNotas));
    right->addWidget(ZuurWidget);
    // Hidden until applyInvoiceType has seen both the type and the amount of the open note.
    ZuurWidget->hide();

    // The candidates.
    layout->addWidget(new QLabel(
        QStringLiteral("Selecteer uit alle leveringsnota's in schema met deze valutadatum en koper :"),
        this));
    NotascxGrid = new TGridView(this);
    NotascxGrid->setObjectName(QStringLiteral("NotascxGrid"));
    // Several rows may be chosen at once, and ID identifies a row. The query must therefore keep
    // delivering that column.
    NotascxGrid->setDefinition(
        {.columns = kCandidateColumns,
         .options = {.readOnly = true, .multiSelect = true, .showGroupPanel = false, .keyField = "ID"}});
    NotascxGrid->setNoDataText(QStringLiteral(
        "Geen gegevens voor deze koper vlgns. nieuwe EDIbulb EAN nrs. \r\nU kunt gewoon deze factuur "
        "printen, evt. na eerst de koper in de oude koopbrief opnieuw te kiezen."));
    NotascxGrid->setModel(m_candidatesModel);
    layout->addWidget(NotascxGrid, 1);
    // Clearing the tick from here does not start SelectAll again, since setChecked emits toggled
    // but not clicked, and SelectAll hangs on clicked. The flag m_selectingAll keeps the tick in
    // place while SelectAll itself causes the changes.
    connect(NotascxGrid, &TGridView::selectionChanged, this, [this] {
        updateSelection();
        // A click on a row clears the "Alles" tick.
        if (!m_selectingAll && AllesCheckBox->isChecked()) AllesCheckBox->setChecked(false);
    });

    auto *checks = new QHBoxLayout;
    layout->addLayout(checks);
    AllesCheckBox = new QCheckBox(QStringLiteral("Alles"), this);
    AllesCheckBox->setObjectName(QStringLiteral("AllesCheckBox"));
    CurrentListCheckBox = new QCheckBox(QStringLiteral("Alleen notas uit huidige koopbrievenlijst"), this);
    CurrentListCheckBox->setObjectName(QStringLiteral("CurrentListCheckBox"));
    CurrentListCheckBox->setToolTip(QStringLiteral("Zoek alleen overeenkomende nota's in huidige lijst"));
    BTWenVoorschotCheckBox =
        new QCheckBox(QStringLiteral("BTW en Voorschot apart met subtotaal per Lev.Nota"), this);
    BTWenVoorschotCheckBox->setObjectName(QStringLiteral("BTWenVoorschotCheckBox"));
    BTWenVoorschotCheckBox->setToolTip(QStringLiteral("Print de BTW en het voorschot apart met subtotaal "
                                                      "voor elke leveringsnota bij samengestelde factuur."));
    for (QCheckBox *c : {AllesCheckBox, CurrentListCheckBox, BTWenVoorschotCheckBox})
        checks->addWidget(c);
    checks->addStretch(1);
    // "Alles" selects every row whether it sets or clears the tick.
    connect(AllesCheckBox, &QCheckBox::clicked, this, [this] { Guarded([this] { SelectAll(); }, this); });
    // Listens to toggled, so a change made by code counts too. The test of m_shown holds back a
    // query before the window's first filling, when buyer and date may not be set.
    connect(CurrentListCheckBox, &QCheckBox::toggled, this, [this] {
        if (m_shown) Guarded([this] { OpenCandidates(); }, this);
    });

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    FactuurPrintFrame = new TPrintEditReportFrame(this, QStringLiteral("Factuur"));
    FactuurPrintFrame->setObjectName(QStringLiteral("FactuurPrintFrame"));
    FactuurPrintFrame->PrintPreviewBitBtn->setText(QStringLiteral("Print"));
    // The frame reports which of its buttons was pressed and PrintClick passes it on; the result
    // of the print is not used here.
    connect(FactuurPrintFrame, &TPrintEditReportFrame::ButtonClicked, this,
            [this](QWidget *button) { Guarded([this, button] { PrintClick(button); }, this); });
    buttons->addWidget(FactuurPrintFrame);
    buttons->addStretch(1);
    SluitenBtn = new QPushButton(QStringLiteral("Sluiten"), this);
    SluitenBtn->setObjectName(QStringLiteral("SluitenBtn"));
    connect(SluitenBtn, &QPushButton::clicked, this, [this] { Guarded([this] { SluitenClick(); }, this); });
    buttons->addWidget(SluitenBtn);
}

// A store given to the constructor goes before the program's settings, which lets a caller keep
// its reads and writes apart from them.
bool TFactuurdataForm::readBool(const QString &name, bool def) const
{
    return (m_reg ? *m_reg : AppSettings()).ReadBool(name, def);
}

// Picks the store in the same way as readBool, so a value written at closing is the one read at
// the next opening.
void TFactuurdataForm::writeBool(const QString &name, bool value) const
{
    (m_reg ? *m_reg : AppSettings()).WriteBool(name, value);
}

// Fills the window at the first show and not when it is merely shown again. As FormShow sets
// m_shown near its end, a fill that failed in opening the candidates is tried again at the next
// show, and one already done by a direct call is not repeated.
void TFactuurdataForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) Guarded([this] { FormShow(); }, this);
}

// Settings come first because OpenCandidates reads the list check box, and the candidates come
// before the invoice type because that is read from the open note.
void TFactuurdataForm::FormShow()
{
    m_shown = false;
    {
        // Without the blocker, a repeated or direct call could let the tick start its own query
        // next to the one opened below.
        const QSignalBlocker block(CurrentListCheckBox);
        CurrentListCheckBox->setChecked(readBool(QStringLiteral("FactuurCurrentListOnly"), true));
    }
    BTWenVoorschotCheckBox->setChecked(readBool(QStringLiteral("BTWenVoorschotPerNota"), false));
    // Leaves the query on the open note if it is among the candidates. The fields read below are
    // those of the row where the query stands.
    OpenCandidates();
    AllesCheckBox->setChecked(false);
    m_shown = true;

    // The invoice type and what shows of it, by the open note.
    const TField *perc = qryFactuurNotas->FindField(QStringLiteral("VOORSCHOTPERC"));
    const TField *printed = qryFactuurNotas->FindField(QStringLiteral("FACTURENPRINTED"));
    const bool onNote = !qryFactuurNotas->IsEmpty();
    // With no candidates, or a script that lacks one of the two fields, the choice falls back to
    // the full amount. A note with 30 percent and no printed invoice opens on "Voorschot ", one
    // printed before on the rest.
    FactureringRadioGroup->SetItemIndex(
        onNote && perc && printed ? TFactuurRules::InvoiceType(perc->AsFloat(), printed->AsInteger())
                                  : TFactuurRules::ftVolledig);
    applyInvoiceType();
    const TField *vat = qryFactuurNotas->FindField(QStringLiteral("VATNR"));
    // An empty candidates query passes an empty VAT number, which gives the label including VAT
    // whatever the setting.
    TotaalLabel->setText(TFactuurRules::TotalLabel(TNotaTotalsSettings::Current().NoVATwithNumber,
                                                   onNote && vat ? vat->AsString() : QString()));
}

// Runs after the type was set or clicked. It changes what is visible and nothing else; the amounts
// come from the bound edits.
void TFactuurdataForm::applyInvoiceType()
{
    const int type = FactureringRadioGroup->ItemIndex();
    HuidigeNotaGroupBox->setVisible(TFactuurRules::ShowCurrentNotaGroup(type));
    const TField *zuur = qryFactuurNotas->FindField(QStringLiteral("ZUURPRIJS"));
    // A missing field or an empty query counts as an amount of 0, which hides the line. With type
    // 1 and an amount of 25.00 it shows.
    ZuurWidget->setVisible(
        TFactuurRules::ShowZuurLine(type, zuur && !qryFactuurNotas->IsEmpty() ? zuur->AsFloat() : 0));
}

// Builds the statement anew, because the check box decides whether it has a list condition.
// Whatever was chosen before is dropped and the choice starts again from the open note.
void TFactuurdataForm::OpenCandidates()
{
    qryFactuurNotas->Close();
    qryFactuurNotas->SetSQL(TFactuurRules::CandidatesSQL(m_scripts.SQL(QStringLiteral("qryFactuurNotas")),
                                                         CurrentListCheckBox->isChecked()));
    qryFactuurNotas->ParamByName(QStringLiteral("BUYER")).Value = BUYER_EAN;
    // Just the day is passed, in line with the comparison by day in the statement.
    qryFactuurNotas->ParamByName(QStringLiteral("VALUTADATE")).Value = ValutaDate.toQDate();
    // FindParam gives null when the list condition was left out, where the other two parameters
    // are present in both forms of the statement.
    if (TParam *list = qryFactuurNotas->FindParam(QStringLiteral("ID_QVMASTER"))) list->Value = QVMASTERID;
    qryFactuurNotas->Open();
    // Reads the remaining rows now, so the search for the open note and "Alles" work on the full
    // set and not on the part fetched so far.
    qryFactuurNotas->FetchAll();
    // Cleared along with the grid. Otherwise ids that also occur in the new rows would keep their
    // old place, and the open note would not come first.
    m_selection.clear();
    NotascxGrid->clearSelection();
    // The open note is focused and, when nothing else is, chosen.
    if (qryFactuurNotas->Locate(QStringLiteral("ID"), NotaID)) {
        // The data set's row number is used as the grid's row, the same numbering updateSelection
        // relies on. If the open note is not found, for example because its stored valuta date
        // differs, nothing is selected here, and TFactuurRules::IdList answers an empty choice
        // with the open note alone.
        const int row = qryFactuurNotas->CurrentRow();
        NotascxGrid->setFocusedRow(row);
        if (NotascxGrid->selectedRows().isEmpty()) NotascxGrid->selectRow(row);
    }
    // Called outright, so m_selection is right even if the steps above changed nothing in the grid
    // and no signal came.
    updateSelection();
}

void TFactuurdataForm::SelectAll()
{
    m_selectingAll = true;
    // Resets the flag on leaving, also by an exception. If it stayed set, later clicks on rows
    // would no longer clear the "Alles" tick.
    const auto done = qScopeGuard([this] { m_selectingAll = false; });
    for (int row : NotascxGrid->rows())
        NotascxGrid->selectRow(row, true);
    updateSelection();
}

// Works by comparing the old choice with the rows now selected. An earlier choice of 9, 4 and
// selected rows 4, 6, 9 give 9, 4, 6. Deselecting 9 and choosing it again puts it at the end.
void TFactuurdataForm::updateSelection()
{
    // The ids in the order they were chosen: kept ones stay, new ones follow in shown order.
    const TField *id = qryFactuurNotas->FindField(QStringLiteral("ID"));
    QList<qint64> now;
    // With the query closed or without an ID field the list stays empty, and so the whole choice
    // is emptied.
    if (id && qryFactuurNotas->Active())
        for (int row : NotascxGrid->selectedRows())
            now << qryFactuurNotas->RowValue(row, id).toLongLong();
    QList<qint64> order;
    for (qint64 v : std::as_const(m_selection))
        if (now.contains(v)) order << v;
    // The test against order adds new ids and at the same time keeps an id from appearing twice.
    // These are linear searches, so the work grows with the square of the number of chosen notes.
    for (qint64 v : std::as_const(now))
        if (!order.contains(v)) order << v;
    m_selection = order;
}

int TFactuurdataForm::InvoiceType() const
{
    // A radio group without a choice reports a negative index; the printer then gets 0, the full
    // amount.
    return std::max(0, FactureringRadioGroup->ItemIndex());
}

bool TFactuurdataForm::BTWenVoorschotPerNota() const
{
    return BTWenVoorschotCheckBox->isChecked();
}

// Returned without a WHERE; TFactuurRules::FactuurSQL adds the note ids. It is read from the store
// at each call, so a script replaced there takes effect.
QString TFactuurdataForm::FactuurScript() const
{
    return m_scripts.SQL(QStringLiteral("qryFactuur"));
}

// The window keeps ownership, so the reference is good for as long as the window exists. Moving
// through this query also moves the lots, which are linked to it.
TQuery &TFactuurdataForm::Facturen()
{
    return *qryFactuur;
}

TQuery &TFactuurdataForm::FactuurPartijen()
{
    return *qryFactuurPartijen;
}

// The leading :: is needed: inside the class the plain name means this method, which takes no
// argument.
void TFactuurdataForm::PostPending()
{
    ::PostPending(qryFactuurNotas);
}

bool TFactuurdataForm::PrintClick(QWidget *button)
{
    // Copied at each click, because the folder is a public field that may have been set after the
    // printer was made.
    m_printer->FactuurReportsPath = FactuurReportsPath;
    return m_printer->PrintPreviewDesignReport(button);
}

// The two settings are saved here alone. Leaving with Escape or the window's close button goes
// through reject and keeps the stored values as they were.
void TFactuurdataForm::SluitenClick()
{
    writeBool(QStringLiteral("FactuurCurrentListOnly"), CurrentListCheckBox->isChecked());
    writeBool(QStringLiteral("BTWenVoorschotPerNota"), BTWenVoorschotCheckBox->isChecked());
    accept();
}

// The lots close before the invoice notes that drive them, so they do not follow a master that is
// closing. Both done and the destructor call this, so it also runs on queries that are already
// closed.
void TFactuurdataForm::closeDataSets()
{
    qryFactuurPartijen->Close();
    qryFactuur->Close();
    qryFactuurNotas->Close();
}

// Both accept and reject end here, so the queries are closed before exec returns to the caller.
// The flag m_shown stays set, and a second show of the same window would not fill it again; a new
// window is needed for the next invoice.
void TFactuurdataForm::done(int result)
{
    closeDataSets();
    QDialog::done(result);
}
