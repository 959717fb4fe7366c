/*
 * Lets the user pick one record of QUIVANEMASTER other than the current list. The dialog opens its
 * own read-only table on the connection of the lists module, filters the current list out and
 * shows the rest in a grid. The choice is held as the table's current record, which the model
 * keeps in step with the grid's row. ChooseList runs the dialog, stores its result and then asks
 * ChosenListID, which reads that record, so the dialog must still exist at that point.
 */
#include "core/SchedLijstSelectForm.h"

#include "core/InfoMemoForm.h"
#include "core/QVDmodUnit.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/ui/Message.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TSchedLijstSelectForm::TSchedLijstSelectForm(QWidget *owner, TQVDmod *lists) : QDialog(owner)
{
    // Without a module there is no connection to read from, so this is settled before anything is
    // built.
    if (!lists) lists = QVDmod;
    if (!lists)
        throw EQuivaneError(QStringLiteral("Geen database verbinding: de lijsten zijn niet geopend."));

    setObjectName(QStringLiteral("SchedLijstSelectForm"));
    setWindowTitle(QStringLiteral("Selecteer Lijst"));

    // A table object of its own, so that browsing the grid moves this cursor and not the one of
    // tbQuivaneMaster.
    tbSchedLijstSelect = new TTable(lists->tbQuivaneMaster->Connection(), this);
    tbSchedLijstSelect->setObjectName(QStringLiteral("tbSchedLijstSelect"));
    tbSchedLijstSelect->TableName = QStringLiteral("QUIVANEMASTER");
    tbSchedLijstSelect->IndexFieldNames = QStringLiteral("ID");
    tbSchedLijstSelect->ReadOnly = true;
    tbSchedLijstSelectID = tbSchedLijstSelect->AddField({.FieldName = QStringLiteral("ID"),
                                                         .DataType = TFieldType::ftInteger,
                                                         .Required = true,
                                                         .Visible = false});
    tbSchedLijstSelectSCHEDULE = tbSchedLijstSelect->AddField({.FieldName = QStringLiteral("SCHEDULE"),
                                                               .DataType = TFieldType::ftString,
                                                               .Size = 20,
                                                               .DisplayLabel = QStringLiteral("Lijst"),
                                                               .Required = true});
    tbSchedLijstSelectOOGSTJAAR = tbSchedLijstSelect->AddField({.FieldName = QStringLiteral("OOGSTJAAR"),
                                                                .DataType = TFieldType::ftInteger,
                                                                .DisplayLabel = QStringLiteral("Oogstjaar"),
                                                                .Required = true});
    dsSchedLijstSelect = new TDataSource(tbSchedLijstSelect, this);
    dsSchedLijstSelect->setObjectName(QStringLiteral("dsSchedLijstSelect"));

    // The current list is never offered.
    const int currentID = lists->tbQuivaneMaster->Active() ? lists->tbQuivaneMasterID->AsInteger() : 0;
    TField *idField = tbSchedLijstSelectID;
    tbSchedLijstSelect->SetFilter(
        [idField, currentID](TDataSet &) { return idField->AsInteger() != currentID; });
    // Switched on before Open, so the table opens with the filter in force.
    tbSchedLijstSelect->SetFiltered(true);
    tbSchedLijstSelect->Open();

    m_model = new TDataSetModel(tbSchedLijstSelect, this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(m_model->columnOf(QStringLiteral("SCHEDULE")), 123);

    // The grid's row and the table's current record follow each other.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid()) m_model->setCurrentRow(current.row());
            });
    // The comparison with the grid's row ends the circle: a grid move sets the model's row, whose
    // signal comes back here and finds nothing left to do. A row outside the model, such as -1 for
    // none, is ignored.
    const auto showCurrent = [this](int row) {
        if (row >= 0 && row < m_model->rowCount() && DBGrid1->currentIndex().row() != row)
            DBGrid1->setCurrentIndex(m_model->index(row, 0));
    };
    connect(m_model, &TDataSetModel::currentRowChanged, this, showCurrent);
    // The table was opened before the signal was connected, so the starting row has to be shown by
    // hand.
    showCurrent(m_model->currentRow());
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { done(mrOk); });

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    CancelBtn = new QPushButton(QStringLiteral("Annuleer"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    resize(330, 240);
}

TSchedLijstSelectForm::~TSchedLijstSelectForm() = default;

// QDialog's own version would end with QDialog::Rejected (0) instead of mrCancel.
void TSchedLijstSelectForm::reject()
{
    done(mrCancel);
}

// Meaningful once the dialog has ended, since it depends on result(). The tests for a closed or
// empty table come before the field is read.
std::optional<int> TSchedLijstSelectForm::ChosenListID() const
{
    if (result() != mrOk || !tbSchedLijstSelect->Active() || tbSchedLijstSelect->IsEmpty() ||
        tbSchedLijstSelectID->IsNull())
        return std::nullopt;
    return tbSchedLijstSelectID->AsInteger();
}

std::optional<int> TSchedLijstSelectForm::ChooseList(QWidget *owner, TQVDmod *lists)
{
    // The owner is the dialog's parent and may be destroyed while the dialog runs, taking the
    // dialog with it; the QPointer then becomes null and the answer is empty.
    QPointer<TSchedLijstSelectForm> form(new TSchedLijstSelectForm(owner, lists));
    struct Free
    {
        // A reference to the QPointer, not a plain pointer, so a dialog already gone is seen as
        // null and not deleted twice. The destructor also runs when an exception leaves the
        // function.
        QPointer<TSchedLijstSelectForm> &f;
        ~Free() { delete f.data(); }
    } freeForm{form};
    const int result = ModalWindowRunner()(*form);
    if (!form) return std::nullopt;
    // The runner's return value decides, so it is stored where ChosenListID looks. The ID is
    // copied into the return value before freeForm deletes the dialog.
    form->setResult(result);
    return form->ChosenListID();
}
