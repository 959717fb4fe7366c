/*
 * Lets the user pick one agent party from a query, and skips the window when the answer is already
 * clear. The constructor builds the query, its two fields and a read-only grid, but does not open
 * the query. SelectAgentPartyForNewLetter sets the SQL, opens it and shows the window only for
 * several rows. The choice travels through the query's current record: the grid moves it, and the
 * function reads the fields from it afterwards.
 */
#include "trade/IVBselectUnit.h"

#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridView.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/Message.h"

#include <QPushButton>
#include <QVBoxLayout>

TIVBselectForm::TTestSeams TIVBselectForm::TestSeams;

int TIVBselectForm::ShowModal(TIVBselectForm &form)
{
    return TestSeams.ShowModal ? TestSeams.ShowModal(form) : form.exec();
}

namespace {

const TGridColumnDef kColumns[] = {
    {.field = "IVBNAAM", .caption = "IVB naam", .width = 250},
};

} // namespace

TIVBselectForm::TIVBselectForm(TFbConnection &connection, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IVBselectForm"));
    setWindowTitle(QStringLiteral("Selecteer IVB"));
    resize(320, 260);

    SelectAGENTPARTYFDQuery = new TQuery(connection, this);
    SelectAGENTPARTYFDQuery->setObjectName(QStringLiteral("SelectAGENTPARTYFDQuery"));
    // NULLIF turns an empty DESCRIPTION into null, so COALESCE falls back to the company name. The
    // left join keeps a party that has no EANCOMNRS row; its name is then null if the description
    // is empty too.
    SelectAGENTPARTYFDQuery->SetSQL(
        QStringLiteral("SELECT IVBS.GLN,\n"
                       "COALESCE(NULLIF(IVBS.DESCRIPTION,''), EAN.COMPANY_NAME) AS IVBNAAM FROM IVBS\n"
                       "LEFT JOIN EANCOMNRS EAN ON (EAN.EAN=IVBS.GLN) WHERE (IVBS.ALLOWEDITORDER>0)\n"
                       " AND (IVBS.GLN=:SELECTIONGLN)"));
    SelectAGENTPARTYFDQuery->ReadOnly = true;
    // These field names must match the column names of this SQL and of the text that
    // SelectAgentPartyForNewLetter puts in its place.
    SelectAGENTPARTYFDQueryGLN = SelectAGENTPARTYFDQuery->AddField(
        {.FieldName = "GLN", .DataType = TFieldType::ftLargeint, .Required = true});
    SelectAGENTPARTYFDQueryIVBNAAM = SelectAGENTPARTYFDQuery->AddField({.FieldName = "IVBNAAM",
                                                                        .DataType = TFieldType::ftString,
                                                                        .Size = 70,
                                                                        .DisplayLabel = "IVB naam",
                                                                        .ReadOnly = true,
                                                                        .InUpdate = false});
    dsSelectAGENTPARTYFDQuery = new TDataSource(SelectAGENTPARTYFDQuery, this);

    auto *main = new QVBoxLayout(this);
    cxGrid1 = new TGridView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1DBTableView1 = cxGrid1;
    cxGrid1->setDefinition({.columns = kColumns,
                            .options = {.readOnly = true,
                                        .multiSelect = false,
                                        .showGroupPanel = false,
                                        .showFindPanel = false,
                                        .showHeaders = false}});
    m_model = new TDataSetModel(SelectAGENTPARTYFDQuery, this);
    cxGrid1->setModel(m_model);
    // A negative row means no focused row and leaves the current record alone.
    connect(cxGrid1, &TGridView::focusedRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_model->currentRow()) m_model->setCurrentRow(row);
    });
    // The record is moved before accept, because the caller reads the chosen party from the
    // current record once the window has closed.
    connect(cxGrid1, &TGridView::rowDoubleClicked, this, [this](int row) {
        if (row >= 0 && row != m_model->currentRow()) m_model->setCurrentRow(row);
        accept();
    });
    main->addWidget(cxGrid1, 1);

    const TOkCancelRow buttons = AddOkCancelRow(*this);
    OKBtn = buttons.OK;
    CancelBtn = buttons.Cancel;
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        // The window has no help topic of its own: the help's contents.
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(0);
    });
    buttons.Layout->addWidget(HelpBtn);
    main->addLayout(buttons.Layout);
}

TIVBselectForm::~TIVBselectForm()
{
    // The grid lets go of the model and the model of the dataset before the query closes, so
    // neither follows the close while the window is being torn down.
    cxGrid1->setModel(nullptr);
    m_model->setDataSet(nullptr);
    SelectAGENTPARTYFDQuery->Close();
}

TAgentPartySelection SelectAgentPartyForNewLetter(TIVBselectForm &form, qint64 selectorValue)
{
    TQuery &q = *form.SelectAGENTPARTYFDQuery;
    // The whole text is set again on each call, so a GLN condition added by an earlier call does
    // not linger.
    q.SetSQL(QStringList{
        QStringLiteral("SELECT IVBS.GLN,"),
        QStringLiteral("COALESCE(NULLIF(IVBS.DESCRIPTION,''), EAN.COMPANY_NAME) AS IVBNAAM FROM IVBS"),
        QStringLiteral("LEFT JOIN EANCOMNRS EAN ON (EAN.EAN=IVBS.GLN) WHERE (IVBS.ALLOWEDITORDER>0)")});
    // With -1 the condition is left out and all parties that allow letters remain; 0 passes the
    // test and filters on GLN 0, like any other number.
    if (selectorValue > -1) {
        q.AddSQL(QStringLiteral(" AND (IVBS.GLN=:SELECTIONGLN)"));
        q.ParamByName(QStringLiteral("SELECTIONGLN")).SetAsLargeInt(selectorValue);
    }
    q.Open();
    TAgentPartySelection out;
    if (q.IsEmpty()) return out;
    // A single row needs no window: it is used as it stands after Open. With several, First makes
    // the first row the starting choice.
    if (q.RecordCount() > 1) {
        q.First();
        if (TIVBselectForm::ShowModal(form) != QDialog::Accepted) {
            out.choice = TAgentPartyChoice::Cancelled;
            return out;
        }
    }
    // The query stays open on return; the destructor closes it.
    out.choice = TAgentPartyChoice::Chosen;
    out.gln = form.SelectAGENTPARTYFDQueryGLN->AsLargeInt();
    out.name = form.SelectAGENTPARTYFDQueryIVBNAAM->AsString();
    return out;
}
