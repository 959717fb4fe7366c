/*
 * Provides two modal dialogs that work directly on the module's datasets: one completes the
 * current cultivar record, the other makes a size the current record of the size table. The
 * cultivar dialog's editors are bound to the record; showing it fills in defaults, closing certain
 * lists derives the main group and product type, and OK checks for a duplicate before posting. The
 * size dialog returns its choice only through the table's current record. Both need the global
 * module to exist when they are built, and the install function at the end hooks them into it.
 */
#include "cultivars/NewCultivarForm.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/BroeiDataOptDlg.h"
#include "cultivars/CdataForm.h"
#include "cultivars/CultivarCombos.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// Both constructors call this in their initializer list, so without an open module the exception
// comes before any widget is made.
TDMod &module()
{
    if (!DMod)
        throw EQuivaneError(QStringLiteral("Error QV 20"),
                            QStringLiteral("De cultivargegevens zijn niet geopend."));
    return *DMod;
}

// True for a changed as well as a newly inserted record; a null dataset gives false. Callers use
// it to decide whether Edit is still needed before setting fields and whether there is something
// to post.
bool editing(const TDataSet *ds)
{
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression.
template <class T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TNewCultivarForm::TNewCultivarForm(QWidget *owner) : QDialog(owner), m_mod(module())
{
    setObjectName(QStringLiteral("NewCultivarForm"));
    setWindowTitle(QStringLiteral("Vul Cultivar gegevens in"));
    // With CustomizeWindowHint only the hints listed here apply, so the title bar is asked for
    // without a close button and the user leaves through OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(620, 440);
    TDataSource *cd = m_mod.dsCdata;

    auto *l = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *explain =
        named(new QLabel(QStringLiteral("Kies een cultivar uit uw productcodelijsten voor bollen en/of "
                                        "bloemen.\rVul evt. een eigen naam in als u zonder productcode "
                                        "wilt/moet werken.")
                             .replace(QLatin1Char('\r'), QLatin1Char('\n')),
                         this),
              "ExplanationLabel");
    explain->setWordWrap(true);
    ActiefCheckBox = named(new QCheckBox(QStringLiteral("Alleen actieve"), this), "ActiefCheckBox");
    ActiefCheckBox->setToolTip(
        QStringLiteral("Laat alleen items zien die als Actief\r\naangevinkt zijn in "
                       "Bedrijfscodelijst.\r\n(standaard instelling volgens \r\nBedrijfscodes "
                       "window instelling)"));
    top->addWidget(explain, 1);
    top->addWidget(ActiefCheckBox);
    l->addLayout(top);

    // Builds a lookup box that stores the list's PRODUCTCODE in the given field of the cultivar
    // record. The list field only decides what the box shows, so a code box and a name box can
    // edit the same value.
    const auto lookup = [&](const char *name, const char *field, QWidget *parent, TDataSource *list,
                            const char *listField, const QList<TDBListColumn> &columns, int sortColumn) {
        auto *c = named(new TDBLookupComboBox(parent), name);
        c->SetDataField(cd, QLatin1String(field));
        c->SetListSource(list, QStringLiteral("PRODUCTCODE"), QLatin1String(listField), columns);
        c->SortColumn = sortColumn;
        c->DataLink()->PostImmediately = true;
        return c;
    };
    const QString code = QStringLiteral("PRODUCTCODE"), cult = QStringLiteral("CULTIVAR"),
                  naam = QStringLiteral("PRODUCTNAAM"), soort = QStringLiteral("SOORT"),
                  geslacht = QStringLiteral("GESLACHT");
    BollenGroupBox = named(new QGroupBox(QStringLiteral("Bollen"), this), "BollenGroupBox");
    auto *bf = new QFormLayout(BollenGroupBox);
    BolProductcodeLookupComboBox = lookup(
        "BolProductcodeLookupComboBox", "BOLPRODUCTCODE", BollenGroupBox, m_mod.dsProductcodesBOLLEN,
        "PRODUCTCODE", {{code}, {cult}, {naam, QStringLiteral("Productnaam")}, {soort}, {geslacht}}, 0);
    // Bound to the same BOLPRODUCTCODE field as the box above, so choosing a name here also sets
    // the bulb code. The two flower boxes below share PRODUCTCODE in the same way.
    BolNaamLookupComboBox =
        lookup("BolNaamLookupComboBox", "BOLPRODUCTCODE", BollenGroupBox, m_mod.dsProductcodesBOLLEN,
               "CULTIVAR", {{cult}, {code}, {naam}, {soort}, {geslacht}}, 0);
    bf->addRow(QStringLiteral("Bollen productcode"), BolProductcodeLookupComboBox);
    bf->addRow(QStringLiteral("Naam"), BolNaamLookupComboBox);
    l->addWidget(BollenGroupBox);

    BloemenGroupBox = named(new QGroupBox(QStringLiteral("Bloemen"), this), "BloemenGroupBox");
    auto *ff = new QFormLayout(BloemenGroupBox);
    BloemProductcodeLookupComboBox = lookup("BloemProductcodeLookupComboBox", "PRODUCTCODE", BloemenGroupBox,
                                            m_mod.dsProductcodesBLOEMEN, "PRODUCTCODE", {{code}, {naam}}, -1);
    BloemNaamLookupComboBox = lookup("BloemNaamLookupComboBox", "PRODUCTCODE", BloemenGroupBox,
                                     m_mod.dsProductcodesBLOEMEN, "PRODUCTNAAM", {{naam}, {code}}, -1);
    ff->addRow(QStringLiteral("Bloemen productcode"), BloemProductcodeLookupComboBox);
    ff->addRow(QStringLiteral("Naam"), BloemNaamLookupComboBox);
    l->addWidget(BloemenGroupBox);

    auto *rest = new QFormLayout;
    SourceDBEdit = named(new TDBEdit(this), "SourceDBEdit");
    SourceDBEdit->SetDataField(cd, QStringLiteral("Source"));
    EigenNaamDBEdit = named(new TDBEdit(this), "EigenNaamDBEdit");
    EigenNaamDBEdit->SetDataField(cd, QStringLiteral("OLDPRODUCTNAAM"));
    HoofdgroepImageComboBox = named(new TDBImageComboBox(this), "HoofdgroepImageComboBox");
    HoofdgroepImageComboBox->SetItems(IndexedComboItems(MainGroupTexts));
    HoofdgroepImageComboBox->SetDataField(cd, QStringLiteral("Hoofdgroep"));
    ProductTypeImageComboBox = named(new TDBImageComboBox(this), "ProductTypeImageComboBox");
    ProductTypeImageComboBox->SetItems(IndexedComboItems(ProductTypeNames));
    ProductTypeImageComboBox->SetDataField(cd, QStringLiteral("ProductType"));
    SelectCodeLookupComboBox = named(new TDBLookupComboBox(this), "SelectCodeLookupComboBox");
    SelectCodeLookupComboBox->SetDataField(cd, QStringLiteral("SelectCodeID"));
    // The record stores the ID of the select code while the user sees its description.
    SelectCodeLookupComboBox->SetListSource(m_mod.dsSelectCodes, QStringLiteral("ID"),
                                            QStringLiteral("Description"));
    SelectCodeLookupComboBox->SetShowHeader(false);
    SelectCodeLookupComboBox->ClearOnDelete = true;
    RemarksDBMemo = named(new TDBMemo(this), "RemarksDBMemo");
    RemarksDBMemo->SetDataField(cd, QStringLiteral("REMARKS"));
    RemarksDBMemo->setMaximumHeight(50);
    rest->addRow(QStringLiteral("Herkomst/partij"), SourceDBEdit);
    rest->addRow(QStringLiteral("Eigen naam"), EigenNaamDBEdit);
    rest->addRow(QStringLiteral("Hoofdgroep"), HoofdgroepImageComboBox);
    rest->addRow(QStringLiteral("Product type"), ProductTypeImageComboBox);
    rest->addRow(QStringLiteral("Selectiecode"), SelectCodeLookupComboBox);
    rest->addRow(QStringLiteral("Opmerkingen"), RemarksDBMemo);
    l->addLayout(rest);

    const TOkCancelRow buttons = AddOkCancelRow(*this);
    OKBtn = buttons.OK;
    CancelBtn = buttons.Cancel;
    l->addLayout(buttons.Layout);

    // The code lists filter on the active-only choice while open; a bulb code or select code chosen brings
    // its genus.
    for (TDBLookupComboBox *box :
         {BolProductcodeLookupComboBox, BolNaamLookupComboBox, BloemProductcodeLookupComboBox,
          BloemNaamLookupComboBox, SelectCodeLookupComboBox}) {
        // The two flower boxes are left out, so choosing a flower code does not touch the main
        // group or the product type.
        const bool takeGenus = box == BolProductcodeLookupComboBox || box == BolNaamLookupComboBox ||
                               box == SelectCodeLookupComboBox;
        // Both hooks capture by value: box and takeGenus are gone after each turn of the loop,
        // while the hooks run much later.
        box->BeforeDropDown = [this, box] {
            listOpening(box);
            return true;
        };
        box->AfterCloseUp = [this, box, takeGenus] { listClosed(box, takeGenus); };
    }
    // On false the dialog is not accepted: it either stays open for a correction or has already
    // been rejected inside OKClick.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKClick()) accept();
    });
}

void TNewCultivarForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt does not support exceptions leaving an event handler, and FormShow does database work
    // that may throw, so it runs inside Guarded.
    Guarded([this] { FormShow(); }, this);
}

void TNewCultivarForm::FormShow()
{
    // Showing: the trade product codes opened, the active-only choice read, a new cultivar given the main
    if (m_mod.TradeProductCodes.Trade) m_mod.TradeProductCodes.Trade->OpenTradeProductCodes();
    ActiefCheckBox->setChecked(AppSettings().ReadBool(QStringLiteral("ActiveArtikelCodesOnly"), false));
    TQuery *cd = m_mod.tbCdata;
    // The fields below can be set only in an edit or insert state. A record that is already being
    // inserted or changed is left in that state.
    if (!editing(cd)) cd->Edit();
    // A copy keeps the main group and the active flag it was copied with. A new cultivar becomes
    // active and takes the main group chosen in the editor; with no editor window or no choice
    // (index -1) the group is left alone.
    if (!m_mod.CopyingCultivar) {
        if (CdataForm && CdataForm->HoofdgroepComboBox->currentIndex() >= 0)
            cd->FieldByName(QStringLiteral("Hoofdgroep"))
                ->SetAsInteger(CdataForm->HoofdgroepComboBox->currentIndex());
        cd->FieldByName(QStringLiteral("Active"))->SetAsBoolean(true);
    }
    // Asked after the trade product codes are opened above, because a group is enabled only if its
    // list is open at this moment.
    const bool bulbs = m_mod.tbProductcodesBOLLEN->Active();
    const bool flowers = m_mod.tbProductcodesBLOEMEN->Active();
    BollenGroupBox->setEnabled(bulbs);
    BloemenGroupBox->setEnabled(flowers);
    const int selectCode = CdataForm ? CdataForm->SelectCodeFilterID() : 0;
    // Set for copies too, so a copied select code is replaced by the editor's filter. A filter ID
    // of 0 means no filter and is stored as null, not as 0.
    cd->FieldByName(QStringLiteral("SelectCodeID"))->SetValue(selectCode ? QVariant(selectCode) : QVariant());
}

// Filters the list behind the box just before it drops down, so a change of the active-only box
// takes effect at the next opening. The choice of dataset must match the one in listClosed, or a
// filter set here would not be lifted there.
void TNewCultivarForm::listOpening(TDBLookupComboBox *box)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Override cursors form a stack, so each one set needs one restore; the guard does it even if
    // filtering throws.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TDataSet *list = box == SelectCodeLookupComboBox ? static_cast<TDataSet *>(m_mod.tbSelectCodes)
                     : box == BloemProductcodeLookupComboBox || box == BloemNaamLookupComboBox
                         ? static_cast<TDataSet *>(m_mod.tbProductcodesBLOEMEN)
                         : static_cast<TDataSet *>(m_mod.tbProductcodesBOLLEN);
    // A closed list is skipped. With the box unticked this switches the filter off and the full
    // list shows.
    if (list->Active()) list->SetFiltered(ActiefCheckBox->isChecked());
}

// Undoes listOpening: the datasets belong to the module and are shared, so the filter stays on
// only while the list is down. The genus is taken last, when the filter is already off.
void TNewCultivarForm::listClosed(TDBLookupComboBox *box, bool takeGenus)
{
    TDataSet *list = box == SelectCodeLookupComboBox ? static_cast<TDataSet *>(m_mod.tbSelectCodes)
                     : box == BloemProductcodeLookupComboBox || box == BloemNaamLookupComboBox
                         ? static_cast<TDataSet *>(m_mod.tbProductcodesBLOEMEN)
                         : static_cast<TDataSet *>(m_mod.tbProductcodesBOLLEN);
    if (list->Active()) list->SetFiltered(false);
    if (takeGenus) TakeGenusOfProductCode();
}

// Works from the bulb code now in the record, whichever box called it, and overwrites both the
// main group and the product type, including values the user picked by hand.
void TNewCultivarForm::TakeGenusOfProductCode()
{
    TQuery *cd = m_mod.tbCdata;
    const QVariant code = cd->FieldByName(QStringLiteral("BOLPRODUCTCODE"))->Value();
    QString genus;
    // Without a bulb code no query is run, but both fields are still set, from an empty genus.
    if (code.isValid() && !code.isNull()) {
        // The genus is read from the database in a transaction of its own, so the result does not
        // depend on the position or filter of the lookup lists.
        TFbTransaction tr(m_mod.QVdatabase, {TFbTransactionOptions::Isolation::ReadCommitted, true});
        tr.start();
        genus = TFbStatement::selectValue(
                    tr, QStringLiteral("SELECT GESLACHT FROM PRODUCTCODES WHERE PRODUCTCODE=:PRODUCTCODE"),
                    {{QStringLiteral("PRODUCTCODE"), code}})
                    .toString();
    }
    if (!editing(cd)) cd->Edit();
    cd->FieldByName(QStringLiteral("Hoofdgroep"))->SetAsInteger(GeslachtToHoofdgroep(genus));
    cd->FieldByName(QStringLiteral("ProductType"))->SetAsInteger(GeslachtToProductType(genus));
}

// Returns true only after the record has passed the duplicate check and any pending change has
// been posted. An error that Guarded handles leaves ok false, so a failed post does not close the
// dialog as accepted.
bool TNewCultivarForm::OKClick()
{
    // OK: what is typed counts, the active-only choice is stored, and a product code and source already used
    // asks to change or cancel.
    bool ok = false;
    Guarded(
        [&] {
            // What is typed but not yet left counts.
            SourceDBEdit->UpdateRecord();
            EigenNaamDBEdit->UpdateRecord();
            RemarksDBMemo->UpdateRecord();
            {
                // Committed before the duplicate check, so the active-only choice is kept even
                // when the user must correct the source or cancels.
                TSettingsUpdate update;
                AppSettings().WriteBool(QStringLiteral("ActiveArtikelCodesOnly"),
                                        ActiefCheckBox->isChecked());
                update.commit();
            }
            TQuery *cd = m_mod.tbCdata;
            const TField *code = cd->FieldByName(QStringLiteral("PRODUCTCODE"));
            // A cultivar without a flower product code, for example one with only a name of its
            // own, counts as 0 and is posted without a duplicate check.
            const int count = code->IsNull() ? 0
                                             : m_mod.CDATA_ProductcodeSourceCount(
                                                   code->AsInteger(),
                                                   cd->FieldByName(QStringLiteral("Source"))->AsString());
            if (count == 0) {
                if (editing(cd)) cd->Post();
                ok = true;
                return;
            }
            // Both answers end in false. OK leaves the dialog open with the record unposted, so
            // the source can be changed and checked again; Cancel closes it as rejected.
            if (MessageDlg(ExistsText(), TMsgDlgType::mtError, mbOK | mbCancel, mbOK, this) == mrCancel)
                reject();
        },
        this);
    return ok;
}

// --- size selection ---------------------------------------------------------------

namespace {
// clang-format off
const TGridColumnDef kSizeColumns[] = {
    {.field = "SIZENAME", .caption = "Zift", .width = 120},
    {.field = "SIZECODE", .caption = "SizeCode", .width = 70},
};
// clang-format on
} // namespace

// Shows the module's own size table instead of a copy, so moving through the grid moves that
// table. The caller finds the choice there after the dialog is accepted.
TSizeSelDlg::TSizeSelDlg(QWidget *owner) : QDialog(owner), m_mod(module())
{
    setObjectName(QStringLiteral("SizeSelDlg"));
    setWindowTitle(QStringLiteral("Selecteer Zift"));
    setFixedSize(280, 420);
    auto *l = new QVBoxLayout(this);
    SizesGrid = named(new TGridView(this), "SizesGrid");
    SizesGrid->setDefinition({.columns = kSizeColumns,
                              .options = {.readOnly = true,
                                          .multiSelect = false,
                                          .showGroupPanel = false,
                                          .showFindPanel = false,
                                          .keyField = "SIZECODE"}});
    SizesModel = new TDataSetModel(m_mod.tbSizes, this);
    SizesGrid->setModel(SizesModel);
    l->addWidget(SizesGrid, 1);
    const TOkCancelRow buttons = AddOkCancelRow(*this);
    OKBtn = buttons.OK;
    CancelBtn = buttons.Cancel;
    l->addLayout(buttons.Layout);
    // Carries the grid's focus to the table. Row -1 means no focus and is ignored, and a row that
    // is already current is not set again.
    connect(SizesGrid, &TGridView::focusedRowChanged, this, [this](int row) {
        if (row >= 0 && row != SizesModel->currentRow()) SizesModel->setCurrentRow(row);
    });
    // The grid starts on the table's current size. The handler above is already connected, but it
    // sees the same row and does nothing.
    if (SizesModel->currentRow() >= 0) SizesGrid->setFocusedRow(SizesModel->currentRow());
    // A double click chooses the size.
    connect(SizesGrid, &TGridView::rowDoubleClicked, this, [this](int row) {
        // Closes only if the table really moved to the clicked row; otherwise the dialog would be
        // accepted with another size current.
        if (row >= 0 && SizesModel->setCurrentRow(row)) accept();
    });
    // Nothing is copied here, because the focus handler has already made the focused size current.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// --- start-up ---------------------------------------------------------------------

void InstallCultivarWindows(TDMod &mod)
{
    // The hooks capture nothing and make a new dialog at each call, so no choices or widgets carry
    // over from an earlier use.
    mod.NewCultivarDialog = [] { return ShowFormModal<TNewCultivarForm>(); };
    mod.SizeSelectDialog = [] { return ShowFormModal<TSizeSelDlg>(); };
    BindCdataFormCommand();
    InstallCultivarOptions(mod);
}
