/*
 * Edits one purchase or sale letter in a modal window. FormShow opens the lots and condition rows
 * under the letter that the trade module's dataset stands on, and the editors, grids and tab
 * changes then work on those datasets. Field and dataset events wired in connectEvents keep
 * quantities, stock links and totals in step, while TKbriefRules does the calculations and
 * TKbriefReportPrinter the printing. Lots hang on a posted letter and conditions on a posted lot,
 * so parents are posted before their children. Leaving goes through done, which asks about unsaved
 * changes, closes the datasets and stores the check boxes; OK posts the rows but contains no
 * commit.
 */
#include "trade/KbriefUnit.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "core/GridClipboard.h"
#include "core/NumberKinds.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/ListLetters.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/ui/DatePopup.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/GridRowLink.h"
#include "trade/KbriefRules.h"
#include "trade/KoperNummersUnit.h"
#include "trade/NotaTotals.h"
#include "trade/OrderAttachments.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/TradeTexts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// Points to the window CreateKbriefForm made last. The destructor resets it only when it still
// points to the window being destroyed, so destroying an older window leaves a newer one
// registered.
TKbriefForm *KbriefForm = nullptr;

// Optional hooks shared by all instances. Each is tested before use: ShowModal takes the place of
// exec in ShowModalForm, and ShowHelpTopic receives the topic number of the Help button.
TKbriefForm::TTestSeams TKbriefForm::TestSeams;

// Shown when the stock list came back with zero rows while "Filter voorraad" is off. The filtered
// variant below also names the check box, because turning it off can still produce rows.
const QString TKbriefForm::EmptyStockText =
    QStringLiteral("Er is geen voorraad (cultivar/maat) om te kiezen.");
const QString TKbriefForm::EmptyFilteredStockText =
    QStringLiteral("Geen voorraad met de productcode en maat van deze partij.\r\n"
                   "Zet \"Filter voorraad\" uit om alle voorraad te kiezen.");

namespace {

// The place holder takes the field name that FirstMissingRequiredField returns, for example
// "Cultivar", so the user can see which column of the lot keeps the tab from changing.
const QString kMissingFieldText = QStringLiteral(
    "Error AVB 5\r\nAlle verplichte (witte) velden nog niet (correct) ingevuld!\r\n\r\nVeld = %1");
const QString kNoNumberHint =
    QStringLiteral("Voer eerst Koopbriefnr en Via in alvorens gegevens in te vullen");
const QString kLevComboText = QStringLiteral("Kies standaard leverdatum");
const QString kPayComboText = QStringLiteral("Kies std.betalingsconditie");
const QString kPayComboCloseUpText = QStringLiteral("Kies std betalingconditie");
// Serves as the special value text of the date edits. An edit at its minimum date shows this word,
// so lots with different dates read as "variabel" instead of as a date in 1899.
const QString kVariabel = QStringLiteral("variabel");

// One row per lot of the letter. The outer joins keep a lot that has no product, stock size or
// packaging yet, and the delivery totals are subselects so that several delivered lots do not
// multiply the row. The cultivar comes from the linked stock size and falls back to the lot's own
// ID_CDATA. There is no ORDER BY here: ApplyKBpartijenSort appends it, so the text must end in a
// complete WHERE clause.
const QString EditKBpartijenSQL = QStringLiteral(
    "SELECT P.*, PC.PRODUCTNAAM, SZC.SIZENAME AS CSSIZENAME, CS.SIZECODE AS CSSIZECODE,\n"
    "  CD.\"ID\" AS CDATA_ID, CD.\"Source\" AS CDSOURCE, CD.\"Hoofdgroep\" AS HOOFDGROEP,\n"
    "  CD.\"CertifNr\" AS CERTIFNR, CD.OLDPRODUCTNAAM AS EIGENNAAM,\n"
    "  KL.\"Omschrijving\" AS KLASSE, AM.\"Omschrijving\" AS AMSTATUS, SZ.SIZENAME,\n"
    "  U1.UNITOMSCHR AS SELLUNITNAME, U2.UNITOMSCHR AS PRICEUNITNAME,\n"
    "  COALESCE(F.FUSTOMSCHR, P.FUSTOMSCHRVOORK) AS FUSTVOORKEUR, TW.TEELTWIJZE AS TEELTWIJZEOMSCHR,\n"
    "  COALESCE((SELECT FIRST 1 S2.SIZENAME FROM LEVPARTIJEN L2 JOIN SIZES S2 ON (S2.SIZECODE = "
    "L2.ALTSIZECODE)\n"
    "     WHERE (L2.ID_KBPARTIJEN = P.ID) ORDER BY L2.ID), SZC.SIZENAME) AS ALTSIZENAME,\n"
    "  (SELECT SUM(L.QTYUITVAL) FROM LEVPARTIJEN L WHERE (L.ID_KBPARTIJEN = P.ID)) AS QTYUITVAL,\n"
    "  (SELECT SUM(L.QTYUITVALZUUR) FROM LEVPARTIJEN L WHERE (L.ID_KBPARTIJEN = P.ID)) AS QTYUITVALZUUR,\n"
    "  (SELECT SUM(L.QTYTEKORT) FROM LEVPARTIJEN L WHERE (L.ID_KBPARTIJEN = P.ID)) AS QTYTEKORT,\n"
    "  (SELECT SUM(L.QTYRETOUR) FROM LEVPARTIJEN L WHERE (L.ID_KBPARTIJEN = P.ID)) AS QTYRETOUR,\n"
    "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJEN L\n"
    "     JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = L.ID) WHERE (L.ID_KBPARTIJEN = P.ID)) AS "
    "QTYGELEVERD,\n"
    "  COALESCE(NULLIF(TRIM(CD.OLDPRODUCTNAAM),''), NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR,\n"
    "    PC.PRODUCTNAAM, P.ARTIKELOMSCHR) AS PRODUCTDISPLAYNAME,\n"
    "  COALESCE(NULLIF(TRIM(CD.OLDPRODUCTNAAM),''), NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR,\n"
    "    PC.PRODUCTNAAM, P.ARTIKELOMSCHR) AS DISPLAYNAME\n"
    "FROM KBPARTIJEN P\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = P.PRODUCTCODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.\"ID\" = P.ID_CSIZES)\n"
    "LEFT JOIN SIZES SZC ON (SZC.SIZECODE = CS.SIZECODE)\n"
    "LEFT JOIN CDATA CD ON (CD.\"ID\" = COALESCE(CS.IDCDATA, P.ID_CDATA))\n"
    "LEFT JOIN CONDITIES KL ON (KL.\"Code\" = CD.\"Klasse\")\n"
    "LEFT JOIN CONDITIES AM ON (AM.\"Code\" = CD.AMVRIJCODE)\n"
    "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = P.SIZECODE)\n"
    "LEFT JOIN UNITCODES U1 ON (U1.UNITCODE = P.SELLUNITCODE)\n"
    "LEFT JOIN UNITCODES U2 ON (U2.UNITCODE = P.PRICEUNITCODE)\n"
    "LEFT JOIN FUSTCODES F ON (F.FUSTCODE = P.FUSTCODEVOORKEUR)\n"
    "LEFT JOIN TEELTWIJZEN TW ON (TW.ID = P.TEELTWIJZE)\n"
    "WHERE (P.ID_KOOPBRIEF = :ID_KOOPBRIEF)");

// Shared by both stock queries, so a cultivar has the same name in the size list and in the
// cultivar list. Both grid lookups show this DISPLAYNAME column, and both queries must therefore
// join CDATA as CD and PRODUCTCODES as PC.
const QString StockDisplayName =
    QStringLiteral("COALESCE(PC.EIGENNAAM, PC.CULTIVAR, CD.OLDPRODUCTNAAM, PC.PRODUCTNAAM) AS DISPLAYNAME");

// The text ends after its joins. OpenKbriefStockMatchBySize adds a filter or nothing,
// OpenKbriefStockOfLetter adds a list of size keys, and both must set ID_QVMASTER before opening.
// QTYGELEVERD adds two separate groups: delivered lots with their own size, and those whose size
// is null and so count under the letter lot's size. A delivered lot belongs to one group, so
// nothing is counted twice.
const QString CdataMatchingProductCodesAndSizeSQL =
    QStringLiteral(
        "SELECT CD.\"ID\" AS IDCDATA, CD.BOLPRODUCTCODE, CD.\"Klasse\" AS KLASSE, CD.\"CertifNr\",\n"
        "  CD.\"Source\", ") +
    StockDisplayName +
    QStringLiteral(
        ",\n"
        "  CS.\"ID\" AS IDCSIZES, CS.SIZECODE, CS.SIZENAMEOLD, SZ.SIZENAME, CS.\"Status\" AS CSIZESSTATUS,\n"
        "  CS.\"Aantal\", CS.\"Geboekt\", CS.BOLLENVOORRAAD,\n"
        // A size's letter lots within the list's first and last letter key: the lots of the other
        // lists' letters are not read along IDX_KBPARTIJEN_CSIZES.
        "  (SELECT SUM(P.QTYVERKOCHT) FROM KBPARTIJEN P JOIN KBRIEVEN K ON (K.ID = P.ID_KOOPBRIEF)\n"
        "     WHERE (P.ID_CSIZES = CS.\"ID\") AND (K.ID_QVMASTER = :ID_QVMASTER)\n"
        "       AND (P.ID_KOOPBRIEF BETWEEN " LIST_FIRST_LETTER " AND " LIST_LAST_LETTER
        ")) AS QTYVERKOCHT,\n"
        // Delivered on the size: a delivered lot's own size, else its letter lot's. Two indexed
        // look-ups instead of one condition on COALESCE, which read every package line per size.
        "  COALESCE((SELECT SUM(R.QTYPERFUST * R.FUSTCOUNT) FROM LEVPARTIJEN L\n"
        "     JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = L.ID)\n"
        "     JOIN KBPARTIJEN P ON (P.ID = L.ID_KBPARTIJEN) JOIN KBRIEVEN K ON (K.ID = P.ID_KOOPBRIEF)\n"
        "     WHERE (L.ID_CSIZES = CS.\"ID\") AND (K.ID_QVMASTER = :ID_QVMASTER)), 0) +\n"
        "  COALESCE((SELECT SUM(R.QTYPERFUST * R.FUSTCOUNT) FROM KBPARTIJEN P\n"
        "     JOIN LEVPARTIJEN L ON (L.ID_KBPARTIJEN = P.ID) JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = "
        "L.ID)\n"
        "     JOIN KBRIEVEN K ON (K.ID = P.ID_KOOPBRIEF)\n"
        // "+ 0": the delivered lot's size index would read nearly all of it for IS NULL at every size.
        "     WHERE (P.ID_CSIZES = CS.\"ID\") AND (L.ID_CSIZES + 0 IS NULL) AND (K.ID_QVMASTER = "
        ":ID_QVMASTER)\n"
        "       AND (P.ID_KOOPBRIEF BETWEEN " LIST_FIRST_LETTER " AND " LIST_LAST_LETTER ")), "
        "0) "
        "AS QTYGELEVERD\n"
        "FROM CSIZES CS\n"
        "JOIN CDATA CD ON (CD.\"ID\" = CS.IDCDATA)\n"
        "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = CD.BOLPRODUCTCODE)\n"
        "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = CS.SIZECODE)\n");

// The cultivar counterpart of the size query, without quantities and without a parameter. Its
// users append their own WHERE clause in the same way, so it too must end after the joins.
const QString CdataMatchingProductCodesSQL =
    QStringLiteral(
        "SELECT CD.\"ID\" AS IDCDATA, CD.BOLPRODUCTCODE, CD.\"Klasse\" AS KLASSE, CD.\"CertifNr\",\n"
        "  CD.\"Source\", ") +
    StockDisplayName +
    QStringLiteral("\nFROM CDATA CD\n"
                   "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = CD.BOLPRODUCTCODE)\n");

// The columns of KBPARTIJEN, then the joined names and totals (read-only).
const char *const kLotColumns[] = {
    "ID",
    "ALTSIZECODE",
    "ARTIKELOMSCHR",
    "BEWAARTEMPERATUUR",
    "CONDCODES",
    "CONDVAR",
    "FUSTCODEVOORKEUR",
    "FUSTOMSCHRVOORK",
    "ID_CDATA",
    "ID_CSIZES",
    "ID_KOOPBRIEF",
    "KBpartijnr",
    "LEVDATETIME",
    "LEVDATETIME2",
    "LEVDATETIMETYPE",
    "MUTDATETIME",
    "Oogstjaar",
    "OPM",
    "PARTIJDOCSTATUS",
    "PayCondIndex",
    "PAYDAYSAFTERDEL",
    "PAYSCHEDULE",
    "PriceUnitCode",
    "PRODUCTCODE",
    "Qtyperfustvoork",
    "QtyUnit",
    "QtyVerkocht",
    "ROOIDATUM",
    "SellUnitCode",
    "SELLUNITPRICE",
    "SELLUNITQTY",
    "SIZECODE",
    "SUPPLIER_VOORK",
    "Teeltwijze",
    "UITEIGENPARTIJ_M2",
    "ValutaDate",
};
// createDataSets declares these read-only and outside the update, because they come from joined
// tables or are computed by the database. They keep their old values while a lot is edited and
// change when the lots are read again, which is what m_refreshLots asks for.
const char *const kLotJoinedColumns[] = {
    "STUKSPRICE",   "PRICEUNITFACTOR",  "PRODUCTNAAM", "CSSIZENAME",         "CSSIZECODE",
    "CDATA_ID",     "CDSOURCE",         "HOOFDGROEP",  "CERTIFNR",           "EIGENNAAM",
    "KLASSE",       "AMSTATUS",         "SIZENAME",    "SELLUNITNAME",       "PRICEUNITNAME",
    "FUSTVOORKEUR", "TEELTWIJZEOMSCHR", "ALTSIZENAME", "QTYUITVAL",          "QTYUITVALZUUR",
    "QTYTEKORT",    "QTYRETOUR",        "QTYGELEVERD", "PRODUCTDISPLAYNAME", "DISPLAYNAME",
};

// Settles a pending edit or insert through CheckBrowseMode. A null pointer or a closed dataset is
// skipped, so callers can run through a list of datasets without testing each of them.
void browse(TDataSet *ds)
{
    if (ds && ds->Active()) ds->CheckBrowseMode();
}

// The tolerance is absolute. Around day 45000 neighbouring doubles lie about 7e-12 apart, so for
// present dates this amounts to exact equality. That is enough here because both compared values
// come from editDate and went through the same conversion.
bool sameDate(double a, double b)
{
    return std::fabs(a - b) < 1e-14;
}

// Builds a date edit that can also be empty, which QDateTimeEdit does not offer by itself. The
// minimum date stands for "no date": editDate reads it back as 0 and the edit displays the special
// text for it. A new edit starts empty.
QDateTimeEdit *makeDateEdit(QWidget *parent, const char *name, bool withTime)
{
    auto *e = new QDateTimeEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(withTime ? QStringLiteral("dd-MM-yyyy hh:mm") : QStringLiteral("dd-MM-yyyy"));
    // 30 December 1899 is day 0 of TDateTime. A real delivery or valuta date lies after it, so
    // taking this day as the empty mark costs no usable value.
    e->setMinimumDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    e->setSpecialValueText(kVariabel);
    e->setDateTime(e->minimumDateTime());
    InstallDatePopup(e);
    return e;
}

// The inverse of setEditDate. The minimum date gives a zero TDateTime, which the callers recognise
// by testing for a value below 1.
TDateTime editDate(const QDateTimeEdit *e)
{
    if (e->dateTime() == e->minimumDateTime()) return TDateTime();
    return TDateTime::fromQDateTime(e->dateTime());
}

// The date the window last showed in the edit (0: empty).
constexpr const char *kShownDate = "qv_shownDate";
// An edit that has not been given the property yet yields 0, the same as an empty one. A first
// typed date therefore counts as a change.
TDateTime shownDate(const QDateTimeEdit *e)
{
    return TDateTime(e->property(kShownDate).toDouble());
}

// Shows a date without reporting it as a choice of the user. Any value below 1 empties the edit,
// so a time without a day is treated as no date.
void setEditDate(QDateTimeEdit *e, TDateTime d)
{
    // With the signals blocked, filling the edit from the lots does not set off slots that would
    // write the same date back to them.
    const QSignalBlocker block(e);
    if (d.value < 1)
        e->setDateTime(e->minimumDateTime());
    else
        e->setDateTime(d.toQDateTime());
    // The value is read back from the edit instead of taken from d. Any rounding in the conversion
    // to QDateTime is then part of the remembered value too, and leaving an untouched edit
    // compares as equal.
    e->setProperty(kShownDate, editDate(e).value);
}

// Gives a grid column the choices of a shared editor item. A lookup with an open or closed dataset
// behind it becomes a model owned by owner; otherwise fixed items are set when there are any. An
// unknown column name is ignored, and an item with neither leaves the column as it was.
void applyRepositoryItem(TGridView *grid, const QString &column, const TEditRepositoryItem &item,
                         QObject *owner)
{
    TGridColumn *c = grid->column(column);
    if (!c) return;
    if (item.kind == TGridEditor::LookupCombo && item.listSource && item.listSource->DataSet()) {
        auto *m = new TDataSetModel(item.listSource->DataSet(), owner);
        grid->setColumnLookup(column, m, item.keyField, item.listField);
    } else if (!item.items.isEmpty()) {
        c->setItems(item.items);
    }
}

} // namespace

// --- construction ------------------------------------------------------------------

TKbriefForm::TKbriefForm(TAflevDMod &trade, TDMod *dmod, TPXRegistry *reg, QWidget *parent)
    : QDialog(parent), m_transaction(trade.Connection()), m_trade(&trade), m_dmod(dmod), m_reg(reg)
{
    setObjectName(QStringLiteral("KbriefForm"));
    setWindowTitle(QStringLiteral("Koopbrief"));
    // The order of these steps matters. The controls bind to the data sources made here,
    // connectEvents needs both the fields and the widgets, and FormCreate fills the lists of grid
    // columns that exist by then.
    createDataSets();
    ApplyNumberKinds(this);
    createControls();
    connectEvents();
    FormCreate();
}

TKbriefForm::~TKbriefForm()
{
    // Another window may have been created since this one, so the global pointer is cleared only
    // when it is still ours.
    if (KbriefForm == this) KbriefForm = nullptr;
    // The caller's letter must not keep a transaction that goes away with the window.
    if (m_trade->qryKBrieven->TransactionMode() == TTransactionMode::tmGiven &&
        &m_trade->qryKBrieven->Transaction() == &m_transaction)
        m_trade->qryKBrieven->UseAutoCommit();
}

// Creates the window's queries on m_transaction and declares their fields, without opening any of
// them. Master sources tie the lots to the trade module's current letter and the payment
// conditions to the current lot. FormShow, or the caller through OpenLetterQueries, opens them.
void TKbriefForm::createDataSets()
{
    // The base texts are stored by name and fetched again before a WHERE or ORDER BY is added.
    // Additions thus start from the plain text and do not pile up when a list is opened or sorted
    // several times.
    KB_FDScript.Add(QStringLiteral("qryEditKBpartijenSQL"), EditKBpartijenSQL);
    KB_FDScript.Add(QStringLiteral("KB_CdataMatchingProductCodesAndSize"),
                    CdataMatchingProductCodesAndSizeSQL);
    KB_FDScript.Add(QStringLiteral("KB_CdataMatchingProductCodes"), CdataMatchingProductCodesSQL);

    // Lots.
    qryEditKBpartijen = NewQuery(m_transaction, this, "qryEditKBpartijen", EditKBpartijenSQL);
    SetUpdatable(*qryEditKBpartijen, "KBPARTIJEN", "KBPARTIJEN_ID_GEN");
    // The rules work on references to these two datasets and on their current row. A method that
    // moves the current lot therefore changes which lot the next rule applies to.
    m_rules = std::make_unique<TKbriefRules>(m_transaction, *m_trade->qryKBrieven, *qryEditKBpartijen);
    // The printer receives this window through the IKbriefReportHost interface and asks it for
    // datasets, for posting before a print and for the price total. It does not need the window's
    // own type for that.
    m_printer =
        std::make_unique<TKbriefReportPrinter>(static_cast<IKbriefReportHost &>(*this), *m_trade, m_reg);
    for (const char *n : kLotColumns) {
        const QString name = QString::fromLatin1(n);
        TFieldDef def{.FieldName = name};
        // These comparisons are case-sensitive. A column name has to be spelled here as it is in
        // kLotColumns, or the lot number and the letter key would silently lose their required
        // mark.
        if (name == QLatin1String("KBpartijnr") || name == QLatin1String("ID_KOOPBRIEF")) def.Required = true;
        if (name == QLatin1String("QtyVerkocht") || name == QLatin1String("Qtyperfustvoork"))
            def.DisplayFormat = QStringLiteral("###,###,###");
        if (name == QLatin1String("SELLUNITPRICE")) def.DisplayFormat = QStringLiteral("0.00##");
        if (name == QLatin1String("SELLUNITQTY")) def.DisplayFormat = QStringLiteral("###,###,###.######");
        if (name == QLatin1String("ARTIKELOMSCHR")) def.Size = 30;
        qryEditKBpartijen->AddField(def);
    }
    for (const char *n : kLotJoinedColumns) {
        const QString name = QString::fromLatin1(n);
        // InUpdate false keeps the joined names and totals out of the statements that write
        // KBPARTIJEN, which has no such columns. ReadOnly also makes ApplyKbriefEditRights lock
        // the grid columns that show them.
        TFieldDef def{.FieldName = name, .ReadOnly = true, .InUpdate = false};
        if (name.startsWith(QLatin1String("QTY"))) def.DisplayFormat = QStringLiteral("###,###,###");
        if (name == QLatin1String("STUKSPRICE")) def.DisplayFormat = QStringLiteral("0.0000");
        qryEditKBpartijen->AddField(def);
    }
    // Money amounts and the net quantity are calculated per row in OnCalcFields and are not
    // stored. They follow edits of price and quantity at once, also before the lot is posted.
    for (const char *n : {"Partijprijsverk", "Partijprijslev", "PrijsUitval", "PrijsZuur", "PrijsRetour",
                          "PrijsTekort", "QtyGeleverdNetto", "PartijprijslevNetto"})
        qryEditKBpartijen->AddField({.FieldName = QString::fromLatin1(n),
                                     .DataType = TFieldType::ftFloat,
                                     .FieldKind = TFieldKind::fkCalculated});
    // The size of 10 matches the cut that OnCalcFields makes with left(10). Changing one of the
    // two means changing the other.
    qryEditKBpartijen->AddField({.FieldName = QStringLiteral("PriceUnit"),
                                 .DataType = TFieldType::ftString,
                                 .Size = 10,
                                 .FieldKind = TFieldKind::fkCalculated});
    // The lots follow the current letter through :ID_KOOPBRIEF. Moving or refreshing the letter
    // dataset can therefore exchange the rows this window shows, which is why posts are checked
    // against m_letterId.
    qryEditKBpartijen->SetMasterSource(m_trade->dsKbrieven, QStringLiteral("ID"),
                                       QStringLiteral("ID_KOOPBRIEF"));
    dsEditKBpartijen = NewDataSource(qryEditKBpartijen, this, "dsEditKBpartijen");

    // Every lot condition, shown per lot in the grid's detail level.
    qryAllKBP_CONDITIES = NewQuery(m_transaction, this, "qryAllKBP_CONDITIES",
                                   QStringLiteral("SELECT KC.*, C.\"Omschrijving\" FROM KBP_CONDITIES KC\n"
                                                  "LEFT JOIN CONDITIES C ON (C.\"Code\" = KC.CODE)\n"
                                                  "ORDER BY KC.CODE"));
    // This query has no master source. The detail level of the grid picks the rows by
    // ID_KBPARTIJEN, so the conditions of several lots can be unfolded together without moving the
    // current lot.
    SetUpdatable(*qryAllKBP_CONDITIES, "KBP_CONDITIES", "KBP_CONDITIES_ID_GEN");
    qryAllKBP_CONDITIES->AddField({.FieldName = QStringLiteral("ID")});
    qryAllKBP_CONDITIES->AddField({.FieldName = QStringLiteral("CODE"), .Required = true});
    qryAllKBP_CONDITIES->AddField({.FieldName = QStringLiteral("ID_KBPARTIJEN"), .Required = true});
    qryAllKBP_CONDITIES->AddField(
        {.FieldName = QStringLiteral("Omschrijving"), .ReadOnly = true, .InUpdate = false});
    dsAllKBP_CONDITIES = NewDataSource(qryAllKBP_CONDITIES, this, "dsAllKBP_CONDITIES");

    // Payment conditions of the current lot.
    qryKBP_PAYCONDITIES =
        NewQuery(m_transaction, this, "qryKBP_PAYCONDITIES",
                 QStringLiteral("SELECT KP.*, PC.OMSCHRIJVING FROM KBP_PAYCONDITIES KP\n"
                                "LEFT JOIN PAYCONDITIES PC ON (PC.CODE = KP.CODE)\n"
                                "WHERE (KP.ID_KBPARTIJEN = :ID_KBPARTIJEN) ORDER BY KP.CODE"));
    SetUpdatable(*qryKBP_PAYCONDITIES, "KBP_PAYCONDITIES", "KBP_PAYCONDITIES_ID_GEN");
    qryKBP_PAYCONDITIES->AddField({.FieldName = QStringLiteral("ID")});
    qryKBP_PAYCONDITIES->AddField({.FieldName = QStringLiteral("CODE"), .Required = true});
    qryKBP_PAYCONDITIES->AddField({.FieldName = QStringLiteral("ID_KBPARTIJEN")});
    qryKBP_PAYCONDITIES->AddField(
        {.FieldName = QStringLiteral("OMSCHRIJVING"), .ReadOnly = true, .InUpdate = false});
    // Unlike the lot conditions above, these rows follow the current lot. Moving through the lots
    // changes what the payment grid shows.
    qryKBP_PAYCONDITIES->SetMasterSource(dsEditKBpartijen, QStringLiteral("ID"),
                                         QStringLiteral("ID_KBPARTIJEN"));
    dsKBP_PAYCONDITIES = NewDataSource(qryKBP_PAYCONDITIES, this, "dsKBP_PAYCONDITIES");

    // Stock offered for the lots' links.
    qryCdataMatchingProductCodeAndSize = NewQuery(m_transaction, this, "qryCdataMatchingProductCodeAndSize");
    qryCdataMatchingProductCodeAndSize->ReadOnly = true;
    qryCdataMatchingProductCodeAndSize->AddField({.FieldName = QStringLiteral("BOLLENRESTVERK"),
                                                  .DataType = TFieldType::ftFloat,
                                                  .FieldKind = TFieldKind::fkCalculated});
    // What is still for sale of a stock size is its stock less what the letters of this list have
    // sold of it. With 5000 in BOLLENVOORRAAD and 1200 in QTYVERKOCHT the column shows 3800; it
    // goes negative when more was sold than there is.
    qryCdataMatchingProductCodeAndSize->OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("BOLLENRESTVERK"))
            ->SetAsFloat(ds.FieldByName(QStringLiteral("BOLLENVOORRAAD"))->AsFloat() -
                         ds.FieldByName(QStringLiteral("QTYVERKOCHT"))->AsFloat());
    };
    dsCdataMatchingProductCodeAndSize =
        NewDataSource(qryCdataMatchingProductCodeAndSize, this, "dsCdataMatchingProductCodeAndSize");
    qryCdataMatchingProductCode = NewQuery(m_transaction, this, "qryCdataMatchingProductCode");
    qryCdataMatchingProductCode->ReadOnly = true;
    dsCdataMatchingProductCode =
        NewDataSource(qryCdataMatchingProductCode, this, "dsCdataMatchingProductCode");

    // Lot 1 of the letter, for copying.
    qryKBP_FirstPartij = NewQuery(m_transaction, this, "qryKBP_FirstPartij");
    qryKBP_FirstPartij->ReadOnly = true;
    // The selected columns come from FirstLotCopyFields, the same list that defines what is
    // copied. A column added to that list is read here without a change to this text. A letter
    // whose lots carry no number 1 gives an empty result, which the copy method tests.
    qryKBP_FirstPartij->SetSQL(
        QStringLiteral("SELECT ID, ID_KOOPBRIEF, ") +
        TKbriefRules::FirstLotCopyFields.join(QStringLiteral(", ")) +
        QStringLiteral(" FROM KBPARTIJEN WHERE (ID_KOOPBRIEF = :ID_KOOPBRIEF) AND (KBPARTIJNR=1)"));
    qryKBP_FirstPartij->SetMasterSource(m_trade->dsKbrieven, QStringLiteral("ID"),
                                        QStringLiteral("ID_KOOPBRIEF"));
    dsKBP_FirstPartij = NewDataSource(qryKBP_FirstPartij, this, "dsKBP_FirstPartij");
    qryKBP_CONDITIES_FirstPartij = NewQuery(m_transaction, this, "qryKBP_CONDITIES_FirstPartij");
    qryKBP_CONDITIES_FirstPartij->ReadOnly = true;
    qryKBP_CONDITIES_FirstPartij->SetSQL(
        QStringLiteral("SELECT KC.CODE FROM KBP_CONDITIES KC JOIN KBPARTIJEN P ON (P.ID = KC.ID_KBPARTIJEN)\n"
                       "WHERE (P.ID_KOOPBRIEF = :ID_KOOPBRIEF) AND (P.KBPARTIJNR=1) ORDER BY KC.CODE"));
    qryKBP_CONDITIES_FirstPartij->SetMasterSource(m_trade->dsKbrieven, QStringLiteral("ID"),
                                                  QStringLiteral("ID_KOOPBRIEF"));
    qryKBP_PAYCONDITIES_FirstPartij = NewQuery(m_transaction, this, "qryKBP_PAYCONDITIES_FirstPartij");
    qryKBP_PAYCONDITIES_FirstPartij->ReadOnly = true;
    qryKBP_PAYCONDITIES_FirstPartij->SetSQL(QStringLiteral(
        "SELECT KP.CODE FROM KBP_PAYCONDITIES KP JOIN KBPARTIJEN P ON (P.ID = KP.ID_KBPARTIJEN)\n"
        "WHERE (P.ID_KOOPBRIEF = :ID_KOOPBRIEF) AND (P.KBPARTIJNR=1) ORDER BY KP.CODE"));
    qryKBP_PAYCONDITIES_FirstPartij->SetMasterSource(m_trade->dsKbrieven, QStringLiteral("ID"),
                                                     QStringLiteral("ID_KOOPBRIEF"));

    // Conditions for printing.
    qryKBP_CONDITIES_Report =
        NewQuery(m_transaction, this, "qryKBP_CONDITIES_Report",
                 QStringLiteral("SELECT KC.*, C.\"Omschrijving\" FROM KBP_CONDITIES KC\n"
                                "LEFT JOIN CONDITIES C ON (C.\"Code\" = KC.CODE)\n"
                                "WHERE (KC.ID_KBPARTIJEN = :ID_KBPARTIJEN) ORDER BY KC.CODE"));
    qryKBP_CONDITIES_Report->UpdateTable = QStringLiteral("KBP_CONDITIES");
    qryKBP_CONDITIES_Report->GeneratorName = QStringLiteral("KBP_CONDITIES_ID_GEN");
    qryKBP_CONDITIES_Report->SetMasterSource(dsEditKBpartijen, QStringLiteral("ID"),
                                             QStringLiteral("ID_KBPARTIJEN"));
    // Created without a text. It is handed out through LabelsQuery, so that the labels are read in
    // the window's transaction and include lots that were posted in it.
    KBPlabelsFDQuery = NewQuery(m_transaction, this, "KBPlabelsFDQuery");
    qryKB_CONDITIES_Report =
        NewQuery(m_transaction, this, "qryKB_CONDITIES_Report",
                 QStringLiteral("SELECT KC.*, C.\"Omschrijving\" FROM KB_CONDITIES KC\n"
                                "LEFT JOIN CONDITIES C ON (C.\"Code\" = KC.CODE)\n"
                                "WHERE (KC.ID_KOOPBRIEF = :ID_KOOPBRIEF) ORDER BY KC.CODE"));
    qryKB_CONDITIES_Report->UpdateTable = QStringLiteral("KB_CONDITIES");
    qryKB_CONDITIES_Report->GeneratorName = QStringLiteral("KB_CONDITIES_ID_GEN");
    qryKB_CONDITIES_Report->SetMasterSource(m_trade->dsKbrieven, QStringLiteral("ID"),
                                            QStringLiteral("ID_KOOPBRIEF"));
}

// --- settings --------------------------------------------------------------------

bool TKbriefForm::readBool(const QString &name, bool def) const
{
    // The registry passed to the constructor goes before the one of the global settings form. With
    // neither present the default is returned, so the window also works without stored settings.
    TPXRegistry *reg = m_reg ? m_reg : (RegForm ? RegForm->Reg : nullptr);
    return reg ? reg->ReadBool(name, def) : def;
}

int TKbriefForm::readInteger(const QString &name, int def) const
{
    TPXRegistry *reg = m_reg ? m_reg : (RegForm ? RegForm->Reg : nullptr);
    return reg ? reg->ReadInteger(name, def) : def;
}

void TKbriefForm::writeBool(const QString &name, bool value) const
{
    // The same choice of registry as in readBool, so a setting is written where it was read.
    // Without a registry the value is dropped silently.
    TPXRegistry *reg = m_reg ? m_reg : (RegForm ? RegForm->Reg : nullptr);
    if (reg) reg->WriteBool(name, value);
}

TField *TKbriefForm::letterField(const char *name) const
{
    return m_trade->qryKBrieven->FieldByName(QString::fromLatin1(name));
}

TField *TKbriefForm::lotField(const char *name) const
{
    return qryEditKBpartijen->FieldByName(QString::fromLatin1(name));
}

// A direct letter is one without an agent party. It decides whether choosing stock may overwrite
// the lot's product and size: stockLinkChanged and cultivarLinkChanged do so for direct letters
// and leave the ordered product alone on the others. A closed letter dataset counts as not direct.
bool TKbriefForm::isDirectLetter() const
{
    return m_trade->qryKBrieven->Active() && letterField("AGENTPARTY")->AsLargeInt() == 0;
}

// --- drawing -------------------------------------------------------------------------------

TGridCellStyle TKbriefForm::LotCellStyle(int partijDocStatus, int columnTag)
{
    // The colour stays invalid unless the status sets one, and the stylers take an invalid colour
    // as "leave the cell as it is". A lot with status 3 turns red and struck through, one with
    // status 5 turns blue, and other statuses change nothing.
    TGridCellStyle s;
    if (partijDocStatus == 3) {
        s.textColor = Qt::red;
        // Columns with tag 1 are the lot number and the status. They turn red with the rest of the
        // row but are not struck through, so it stays readable which lot it is and why it looks
        // so.
        s.strikeOut = columnTag != 1;
    } else if (partijDocStatus == 5) {
        s.textColor = Qt::blue;
    }
    return s;
}

// --- controls ------------------------------------------------------------------------

namespace {

// Band indexes of the lot grid.
enum LotBand
{
    // The values are indexes into kLotBands and follow its order. A band that is inserted or moved
    // in one list has to be moved in the other, or columns end up under the wrong heading.
    bNr,
    bCultivar,
    bProductInfo,
    bAantal,
    bPrijs,
    bKoppeling,
    bFust,
    bPartijprijs,
    bLevering,
    bVerkochtGeleverd,
    bGeboekt,
    bBetalen,
    bVrijeText,
    bOpm,
};

// In the order of LotBand. The captions are more than display text: ApplyKbriefEditRights looks
// for the word "Koppeling" in them to find the band that stays editable on a locked letter, so
// renaming that band changes the edit rights.
const TGridBandDef kLotBands[] = {
    {.caption = QStringLiteral("Nr"), .fixed = true},
    {.caption = QStringLiteral("Cultivar"), .fixed = true},
    {.caption = QStringLiteral("Product info")},
    {.caption = QStringLiteral("Aantal")},
    {.caption = QStringLiteral("Prijs")},
    {.caption = QStringLiteral("Koppeling voorraad / cultivarlijst")},
    {.caption = QStringLiteral("Fust voorkeur")},
    {.caption = QStringLiteral("Partijprijs")},
    {.caption = QStringLiteral("Levering")},
    {.caption = QStringLiteral("Verkocht/geleverd")},
    {.caption = QStringLiteral("Geboekt"), .visible = false},
    {.caption = QStringLiteral("Betalen")},
    {.caption = QStringLiteral("Vrije text condities")},
    {.caption = QStringLiteral("Opmerkingen / voorwaarden")},
};

using E = TGridEditor;
// Some fields occur in more than one column, such as PRODUCTCODE as code and as name. The second
// one needs a .name of its own, because columns are looked up by name and by field only when they
// have none. A column is editable when both this definition and the field behind it allow it; a
// column whose field the lots query lacks ends up read-only.
const TGridColumnDef kLotColumnsDef[] = {
    {.field = "KBpartijnr", .caption = "Nr", .band = bNr, .width = 40, .tag = 1, .sortIndex = 0},
    {.field = "PARTIJDOCSTATUS",
     .caption = "Status",
     .band = bNr,
     .width = 70,
     .editor = E::ImageCombo,
     .tag = 1},
    {.field = "MUTDATETIME",
     .caption = "Mutatie",
     .band = bNr,
     .width = 110,
     .editor = E::DateTime,
     .readOnly = true},
    {.field = "PRODUCTCODE",
     .caption = "Productcode",
     .band = bCultivar,
     .width = 80,
     .editor = E::LookupCombo,
     .readOnly = true},
    {.field = "PRODUCTCODE",
     .caption = "Naam",
     .band = bCultivar,
     .width = 160,
     .editor = E::LookupCombo,
     .name = "PRODUCTCODENAAM"},
    {.field = "SIZECODE", .caption = "Maat", .band = bCultivar, .width = 60, .editor = E::LookupCombo},
    {.field = "ALTSIZECODE", .caption = "Op label", .band = bCultivar, .width = 60, .editor = E::LookupCombo},
    {.field = "SIZECODE",
     .caption = "Code",
     .band = bCultivar,
     .width = 40,
     .visible = false,
     .name = "SIZECODECODE"},
    {.field = "Oogstjaar", .band = bProductInfo, .width = 60, .editor = E::ImageCombo},
    {.field = "ROOIDATUM", .caption = "Rooidatum", .band = bProductInfo, .width = 80, .editor = E::Date},
    {.field = "BEWAARTEMPERATUUR",
     .caption = "Bewaartemp.",
     .band = bProductInfo,
     .width = 60,
     .editor = E::Number},
    {.field = "ARTIKELOMSCHR", .caption = "Eigen naam", .band = bProductInfo, .width = 120},
    {.field = "Teeltwijze", .band = bProductInfo, .width = 80, .editor = E::LookupCombo},
    {.field = "SELLUNITQTY", .caption = "Verkocht", .band = bAantal, .width = 70, .editor = E::Number},
    {.field = "QtyVerkocht", .caption = "Stuks", .band = bAantal, .width = 80, .editor = E::Number},
    {.field = "SellUnitCode", .caption = "Verk.eenh", .band = bAantal, .width = 80, .editor = E::LookupCombo},
    {.field = "QtyUnit", .caption = "Eenheid", .band = bAantal, .width = 60, .editor = E::ImageCombo},
    {.field = "SELLUNITPRICE", .caption = "Verk.Prijs", .band = bPrijs, .width = 70, .editor = E::Number},
    {.field = "PriceUnitCode",
     .caption = "Verk.prijseenh",
     .band = bPrijs,
     .width = 90,
     .editor = E::LookupCombo},
    {.field = "PriceUnitCode",
     .caption = "Eenh.code",
     .band = bPrijs,
     .width = 50,
     .name = "PriceUnitCodeCode"},
    {.field = "STUKSPRICE", .caption = "Stuksprijs", .band = bPrijs, .width = 70, .readOnly = true},
    {.field = "ID_CSIZES",
     .caption = "Cultivar/maat (voorraad)",
     .band = bKoppeling,
     .width = 160,
     .editor = E::LookupCombo},
    {.field = "ID_CSIZES",
     .caption = " +",
     .band = bKoppeling,
     .width = 20,
     .editor = E::Button,
     .visible = false,
     .name = "NewCultivarButton"},
    {.field = "CDSOURCE", .caption = "Source", .band = bKoppeling, .width = 70, .readOnly = true},
    {.field = "CSSIZENAME", .caption = "Maat voorraad", .band = bKoppeling, .width = 60, .readOnly = true},
    {.field = "CERTIFNR", .caption = "CertifNr", .band = bKoppeling, .width = 70, .readOnly = true},
    {.field = "AMSTATUS", .caption = "AM status", .band = bKoppeling, .width = 70, .readOnly = true},
    {.field = "KLASSE", .caption = "Klasse", .band = bKoppeling, .width = 60, .readOnly = true},
    {.field = "ID_CDATA",
     .caption = "Alleen cultivar",
     .band = bKoppeling,
     .width = 140,
     .editor = E::LookupCombo},
    {.field = "FUSTCODEVOORKEUR", .caption = "Fust", .band = bFust, .width = 90, .editor = E::LookupCombo},
    {.field = "Qtyperfustvoork", .caption = "Per fust", .band = bFust, .width = 60, .editor = E::Number},
    {.field = "Partijprijsverk", .caption = "Verkoop", .band = bPartijprijs, .width = 80, .readOnly = true},
    {.field = "Partijprijslev", .caption = "Na Lev.", .band = bPartijprijs, .width = 80, .readOnly = true},
    {.field = "PartijprijslevNetto", .caption = "Netto", .band = bPartijprijs, .width = 80, .readOnly = true},
    {.field = "LEVDATETIME", .caption = "Leverdatum", .band = bLevering, .width = 110, .editor = E::DateTime},
    {.field = "LEVDATETIME2",
     .caption = "Leverdatum 2",
     .band = bLevering,
     .width = 110,
     .editor = E::DateTime},
    {.field = "LEVDATETIMETYPE", .caption = "Soort", .band = bLevering, .width = 80, .editor = E::ImageCombo},
    {.field = "SUPPLIER_VOORK",
     .caption = "Voorkeurkweker (kw.ver.)",
     .band = bLevering,
     .width = 140,
     .editor = E::LookupCombo},
    {.field = "QtyVerkocht",
     .caption = "Verkocht",
     .band = bVerkochtGeleverd,
     .width = 80,
     .readOnly = true,
     .name = "QtyVerkocht_2"},
    {.field = "QTYGELEVERD", .caption = "Geleverd", .band = bVerkochtGeleverd, .width = 80, .readOnly = true},
    {.field = "GeboektVerk", .band = bGeboekt, .width = 60, .readOnly = true},
    {.field = "GeboektLev", .band = bGeboekt, .width = 60, .readOnly = true},
    {.field = "ValutaDate", .caption = "Valutadatum", .band = bBetalen, .width = 80, .editor = E::Date},
    {.field = "PAYDAYSAFTERDEL",
     .caption = "Dagen na lev.",
     .band = bBetalen,
     .width = 60,
     .editor = E::Number},
    {.field = "PAYSCHEDULE", .caption = "Betaalschema", .band = bBetalen, .width = 120, .editor = E::Memo},
    {.field = "CONDVAR", .caption = "Vrije text", .band = bVrijeText, .width = 160, .editor = E::Memo},
    {.field = "PayCondIndex",
     .caption = "Betaalconditie",
     .band = bVrijeText,
     .width = 100,
     .editor = E::ImageCombo,
     .visible = false},
    {.field = "OPM", .caption = "Opmerkingen", .band = bOpm, .width = 200, .editor = E::Memo},
};

// Both columns edit the same CODE field, one as the bare code and one through a list of
// descriptions. A change in either of them shows in the other.
const TGridColumnDef kLotConditionColumns[] = {
    {.field = "CODE", .caption = "Code", .width = 50},
    {.field = "CODE", .caption = "Conditie", .width = 250, .editor = E::LookupCombo, .name = "Conditie"},
};

const TGridColumnDef kPayConditionColumns[] = {
    {.field = "CODE", .caption = "Code", .width = 50},
    {.field = "OMSCHRIJVING", .caption = "Omschrijving", .width = 400, .readOnly = true},
};

const TGridColumnDef kNotesColumns[] = {
    {.field = "Notanr", .width = 70, .sortIndex = 0},
    {.field = "Status", .width = 90},
    {.field = "LevDate", .caption = "Lev.Datum", .width = 80, .editor = E::Date},
    {.field = "ValutaDate", .caption = "ValutaDatum", .width = 80, .editor = E::Date},
    {.field = "Vervoerder", .width = 100},
    {.field = "PlaatsAfzending", .caption = "Plaats afzending", .width = 100},
    {.field = "Facturenprinted", .caption = "Facturen geprint", .width = 70},
    {.field = "Levnotaprinted", .caption = "Ontv.bew.", .width = 70, .editor = E::CheckBox},
    {.field = "NotaprijstotinclBTW",
     .caption = "Tot. incl. BTW",
     .width = 90,
     .displayFormat = "#,##0.00",
     .readOnly = true},
    {.field = "Zuurreclprinted", .caption = "Zuur recl", .width = 70, .editor = E::CheckBox},
    {.field = "TransactionOK", .caption = "Transactie", .width = 70, .editor = E::CheckBox},
    {.field = "Opm", .width = 160},
};

// The totals tab shows the same lots model as the lots tab, so these amounts are the calculated
// fields of the dataset and need no query of their own.
const TGridColumnDef kTotalsLotColumns[] = {
    {.field = "KBpartijnr", .caption = "Nr", .width = 40, .sortIndex = 0},
    {.field = "ARTIKELOMSCHR", .caption = "Omschrijving", .width = 120},
    {.field = "PriceUnit", .caption = "Prijs per", .width = 60},
    {.field = "QtyVerkocht", .caption = "Verkocht", .width = 80},
    {.field = "Partijprijsverk", .caption = "Bedrag verkocht", .width = 90},
    {.field = "QTYGELEVERD", .caption = "Geleverd", .width = 80},
    {.field = "Partijprijslev", .caption = "Bedrag geleverd", .width = 90},
    {.field = "QTYUITVAL", .caption = "Uitval", .width = 70},
    {.field = "PrijsUitval", .caption = "Bedrag uitval", .width = 80},
    {.field = "PrijsZuur", .caption = "Bedrag zuur", .width = 80},
    {.field = "QTYRETOUR", .caption = "Retour", .width = 70},
    {.field = "PrijsRetour", .caption = "Bedrag retour", .width = 80},
    {.field = "QTYTEKORT", .caption = "Tekort", .width = 70},
    {.field = "PrijsTekort", .caption = "Bedrag tekort", .width = 80},
    {.field = "QtyGeleverdNetto", .caption = "Geleverd netto", .width = 90},
    {.field = "PartijprijslevNetto", .caption = "Bedrag netto", .width = 90},
};

const TGridColumnDef kTotalsNotesColumns[] = {
    {.field = "Notanr", .caption = "Notanr", .width = 70, .sortIndex = 0},
    {.field = "LevDate", .caption = "Lev.Datum", .width = 80, .editor = E::Date},
    {.field = "ValutaDate", .caption = "ValutaDatum", .width = 80, .editor = E::Date},
    {.field = "NotaPrijs_NoZuur", .caption = "Notaprijs", .width = 80},
    {.field = "ZUURPRIJS", .caption = "Zuurreclame", .width = 80},
    {.field = "NOTAPRIJS", .caption = "Notaprijs (na Zuur)", .width = 90},
    {.field = "NotaprijstotinclBTW", .caption = "Notaprijs tot. incl. BTW", .width = 90},
    {.field = "VoorschotPerc", .caption = "Voorschot %", .width = 60},
    {.field = "VoorschotCalc", .caption = "Voorschot", .width = 80},
    {.field = "InvoiceRest", .caption = "Rest. Factuur", .width = 80},
    {.field = "Factuurnr", .caption = "Factuurnr", .width = 70},
    {.field = "VoorschFactnr", .caption = "Voorsch. factuurnr", .width = 70},
    {.field = "ARBEIDSKOSTEN", .caption = "Arbeidskosten", .width = 70},
    {.field = "OVERIGEKOSTEN", .caption = "Overige kosten", .width = 70},
    {.field = "DOORBERFUST", .caption = "Doorber. fust", .width = 70},
    {.field = "GEBRUIKSGELD", .caption = "Gebruiksgeld", .width = 70},
    {.field = "Vervoerder", .caption = "Vervoerder", .width = 100},
    {.field = "PlaatsAfzending", .caption = "Plaats afzending", .width = 100},
    {.field = "Facturenprinted", .caption = "Facturen geprint", .width = 60},
    {.field = "Levnotaprinted", .caption = "Levnota geprint", .width = 60},
    {.field = "Zuurreclprinted", .caption = "Zuurrecl geprint", .width = 60},
};

TDBEdit *dbEdit(QWidget *parent, const char *name, TDataSource *source, const char *field)
{
    auto *e = new TDBEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->SetDataField(source, QString::fromLatin1(field));
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Makes a company box that stores keyField in the letter and displays listField. The columns of
// the shared editor item are converted to those of the box. An item without a list source leaves
// the box bound to its field but without a list.
TDBLookupComboBox *companyLookup(QWidget *parent, const char *name, TDataSource *source, const char *field,
                                 const TEditRepositoryItem &item)
{
    auto *c = new TDBLookupComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->SetDataField(source, QString::fromLatin1(field));
    if (item.listSource) {
        QList<TDBListColumn> columns;
        for (const TEditListColumn &col : item.listColumns)
            columns.append({col.field, col.caption});
        c->SetListSource(item.listSource, item.keyField, item.listField, columns);
    }
    c->ClearOnDelete = true;
    return c;
}

} // namespace

// Builds the header, the print row and the tabs. Each widget gets a Qt parent, so the window
// destroys them and the members are plain pointers without ownership.
void TKbriefForm::createControls()
{
    auto *root = new QVBoxLayout(this);

    // Header row.
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Koopbriefnr"), this));
    KbriefNrDBedit = dbEdit(this, "KbriefNrDBedit", m_trade->dsKbrieven, "Koopbriefnr");
    // The header keeps its texts readable when the window is narrow.
    KbriefNrDBedit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("KB000000000")));
    header->addWidget(KbriefNrDBedit);
    header->addWidget(new QLabel(QStringLiteral("Via"), this));
    IVBEdit = new QLineEdit(this);
    IVBEdit->setObjectName(QStringLiteral("IVBEdit"));
    IVBEdit->setReadOnly(true);
    IVBEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Directe Levering")));
    header->addWidget(IVBEdit);
    header->addWidget(new QLabel(QStringLiteral("Order datum / tijd"), this));
    OrderDatumcxDBDateEdit = new TDBDateEdit(this);
    OrderDatumcxDBDateEdit->setObjectName(QStringLiteral("OrderDatumcxDBDateEdit"));
    OrderDatumcxDBDateEdit->SetDataField(m_trade->dsKbrieven, QStringLiteral("ORDERDATETIME"));
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("30 Sep 2025")) + 30;
    OrderDatumcxDBDateEdit->setMinimumWidth(dateWidth);
    header->addWidget(OrderDatumcxDBDateEdit);
    LaatsteMutatieLabel = new QLabel(QStringLiteral("Laatste mutatie"), this);
    header->addWidget(LaatsteMutatieLabel);
    LaatsteMutatiecxDBDateEdit = new TDBDateEdit(this);
    LaatsteMutatiecxDBDateEdit->setObjectName(QStringLiteral("LaatsteMutatiecxDBDateEdit"));
    LaatsteMutatiecxDBDateEdit->SetDataField(m_trade->dsKbrieven, QStringLiteral("MUTDATETIME"));
    // The data link is locked as well as the widget. setReadOnly alone stops typing, while the
    // link decides whether the control may put the letter into edit.
    LaatsteMutatiecxDBDateEdit->DataLink()->ReadOnly = true;
    LaatsteMutatiecxDBDateEdit->setReadOnly(true);
    LaatsteMutatiecxDBDateEdit->setMinimumWidth(dateWidth);
    header->addWidget(LaatsteMutatiecxDBDateEdit);
    header->addStretch();
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("Vernieuwen F5"));
    header->addWidget(BitBtn1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("<->"));
    SpeedButton1->setCheckable(true);
    header->addWidget(SpeedButton1);
    InstBtn = button(this, "InstBtn", QStringLiteral("&Inst."));
    InstBtn->setToolTip(QStringLiteral("In- en Verkoopinstellingen"));
    header->addWidget(InstBtn);
    // The print frames on a row of their own: every button prints through PrintPreviewDesignReport.
    auto *printRow = new QHBoxLayout;
    // The tuples hold the addresses of the members, so the loop can create three frames and store
    // each in its own member. The button that was clicked travels with the signal, and
    // PrintPreviewDesignReport derives the report from the frame around that button.
    for (auto [frame, name, caption] :
         {std::tuple{&KoopbriefPrintEditReportFrame, "KoopbriefPrintEditReportFrame", "Koopbrief"},
          std::tuple{&PaklijstPrintEditReportFrame, "PaklijstPrintEditReportFrame", "Paklijst"},
          std::tuple{&LabelsPrintEditReportFrame, "LabelsPrintEditReportFrame", "Labels"}}) {
        *frame = new TPrintEditReportFrame(this, QString::fromUtf8(caption));
        (*frame)->setObjectName(QString::fromLatin1(name));
        connect(*frame, &TPrintEditReportFrame::ButtonClicked, this,
                [this](QWidget *b) { Guarded([this, b] { PrintPreviewDesignReport(b); }, this); });
        printRow->addWidget(*frame);
    }
    EmailBitBtn = button(this, "EmailBitBtn", QStringLiteral("Email"));
    EmailBitBtn->setToolTip(QStringLiteral("Email PDF van Koopbrief naar koper/verkoper"));
    EmailBitBtn->hide();
    printRow->addWidget(EmailBitBtn);
    printRow->addStretch();
    connect(EmailBitBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { PrintPreviewDesignReport(EmailBitBtn); }, this); });
    OKBtn = button(this, "OKBtn", QStringLiteral("OK"));
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Cancel"));
    HelpBtn = button(this, "HelpBtn", QStringLiteral("&Help"));
    // Qt lets an auto-default button react to Enter in a dialog. With it off for these two,
    // finishing a field with Enter cannot accept or cancel the letter.
    OKBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    header->addWidget(OKBtn);
    header->addWidget(CancelBtn);
    header->addWidget(HelpBtn);
    root->addLayout(header);
    root->addLayout(printRow);

    PageControl3 = new QTabWidget(this);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    // The order of creation matters. The lots tab makes m_lotsModel and the delivery tab makes
    // m_notesModel, and createTotalsTab, which comes last, shows both of them in its own grids.
    GenTabSheet = createLotsTab();
    CondTabSheet = createConditionsTab();
    KoperVerkoperTabSheet = createPartnersTab();
    VertTabSheet = createRepresentativesTab();
    AflevNotasTabSheet = createDeliveryTab();
    EDITabSheet = createEdiTab();
    TotalenTabSheet = createTotalsTab();
    PageControl3->addTab(GenTabSheet, QStringLiteral("Koopbrief"));
    PageControl3->addTab(CondTabSheet, QStringLiteral("Condities"));
    PageControl3->addTab(KoperVerkoperTabSheet, QStringLiteral("Koper/Verkoper"));
    PageControl3->addTab(VertTabSheet, QStringLiteral("Vertegenwoordigers/Provisies/Heffingen"));
    PageControl3->addTab(AflevNotasTabSheet, QStringLiteral("Aflevering"));
    PageControl3->addTab(EDITabSheet, QStringLiteral("EDI"));
    PageControl3->addTab(TotalenTabSheet, QStringLiteral("Totalen"));
    // The tab is hidden but still built. FormShow fills its check box and message code from the
    // letter's status, and OKBtnClick writes them back, so the controls have to exist.
    PageControl3->setTabVisible(PageControl3->indexOf(EDITabSheet), false);
    // Holds the page that ChangePage leaves and the one to return to when a change is refused. It
    // is set before the user can switch tabs.
    m_lastPage = GenTabSheet;
    root->addWidget(PageControl3, 1);
    resize(1100, 700);
}

QWidget *TKbriefForm::createLotsTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("GenTabSheet"));
    auto *lay = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    KBpartijencxDBNavigator = new TDBNavigator(page);
    KBpartijencxDBNavigator->setObjectName(QStringLiteral("KBpartijencxDBNavigator"));
    KBpartijencxDBNavigator->SetDataSource(dsEditKBpartijen);
    KBpartijencxDBNavigator->SetVisibleButtons(
        {TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbInsert, TNavigateBtn::nbAppend,
         TNavigateBtn::nbDelete, TNavigateBtn::nbPost, TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh});
    // Returning true tells the navigator that the action is done. Insert and append both go
    // through AppendLot, so a lot made with either button can take over the conditions of lot 1
    // and comes at the end.
    KBpartijencxDBNavigator->BeforeAction = [this](TNavigateBtn b) {
        if (b != TNavigateBtn::nbAppend && b != TNavigateBtn::nbInsert) return false;
        AppendLot();
        return true;
    };
    bar->addWidget(KBpartijencxDBNavigator);
    LegendaCheckBox = new QCheckBox(QStringLiteral("Legenda"), page);
    LegendaCheckBox->setObjectName(QStringLiteral("LegendaCheckBox"));
    FilterVoorraadCheckBox = new QCheckBox(QStringLiteral("Filter voorraad"), page);
    FilterVoorraadCheckBox->setObjectName(QStringLiteral("FilterVoorraadCheckBox"));
    FilterVoorraadCheckBox->setToolTip(
        QStringLiteral("Filter voorraad op cultivar product- en maatcode (koppeling voorraad)"));
    CopyConditionsCheckBox = new QCheckBox(QStringLiteral("Kopieer condities van partij 1"), page);
    CopyConditionsCheckBox->setObjectName(QStringLiteral("CopyConditionsCheckBox"));
    CondsAsFirstBtn = button(page, "CondsAsFirstBtn", QStringLiteral("Cond's zoals partij 1"));
    PartijenCountLabel = new QLabel(page);
    PartijenCountLabel->setObjectName(QStringLiteral("PartijenCountLabel"));
    PDFBtn = button(page, "PDFBtn", QStringLiteral("PDF"));
    PDFBtn->setToolTip(QStringLiteral("Print Koopbrief"));
    for (QWidget *w :
         std::initializer_list<QWidget *>{LegendaCheckBox, FilterVoorraadCheckBox, CopyConditionsCheckBox,
                                          CondsAsFirstBtn, PartijenCountLabel, PDFBtn})
        bar->addWidget(w);
    bar->addStretch();
    lay->addLayout(bar);

    KPpartijencxGrid = new TGridView(page);
    KPpartijencxGrid->setObjectName(QStringLiteral("KPpartijencxGrid"));
    KPpartijencxGrid->setDefinition({.bands = kLotBands,
                                     .columns = kLotColumnsDef,
                                     .options = {.multiSelect = false,
                                                 .showGroupPanel = false,
                                                 .showFindPanel = false,
                                                 .keyField = QStringLiteral("ID")}});
    // Shared with the totals grid, which createTotalsTab sets up later.
    m_lotsModel = new TDataSetModel(qryEditKBpartijen, this);
    KPpartijencxGrid->setModel(m_lotsModel);
    LinkGridToModel(KPpartijencxGrid, m_lotsModel, this);
    // A new lot from the line under the lots, as the navigator's append makes it.
    LinkNewRowLine(KPpartijencxGrid, m_lotsModel, this, [this] { AppendLot(); });
    m_condsModel = new TDataSetModel(qryAllKBP_CONDITIES, this);
    KPpartijencxGrid->setDetailLevel(
        {.view = {.columns = kLotConditionColumns,
                  .options = {.showGroupPanel = false, .showFindPanel = false}},
         .provider =
             TGridDetailDef::byKey(m_condsModel, QStringLiteral("ID_KBPARTIJEN"), QStringLiteral("ID"))});
    lay->addWidget(KPpartijencxGrid, 3);

    PayCondPartijLabel = new QLabel(QStringLiteral(" Betaalcondities volgens codes van partij nr: "), page);
    PayCondPartijLabel->setObjectName(QStringLiteral("PayCondPartijLabel"));
    lay->addWidget(PayCondPartijLabel);
    KBP_PAYCONDITIEScxGrid = new TGridView(page);
    KBP_PAYCONDITIEScxGrid->setObjectName(QStringLiteral("KBP_PAYCONDITIEScxGrid"));
    KBP_PAYCONDITIEScxGrid->setDefinition(
        {.columns = kPayConditionColumns, .options = {.showGroupPanel = false, .showFindPanel = false}});
    m_payCondsModel = new TDataSetModel(qryKBP_PAYCONDITIES, this);
    KBP_PAYCONDITIEScxGrid->setModel(m_payCondsModel);
    LinkGridToModel(KBP_PAYCONDITIEScxGrid, m_payCondsModel, this);
    lay->addWidget(KBP_PAYCONDITIEScxGrid, 1);

    lay->addWidget(new QLabel(QStringLiteral("Opmerkingen"), page));
    OpmDBMemo = new TDBMemo(page);
    OpmDBMemo->setObjectName(QStringLiteral("OpmDBMemo"));
    OpmDBMemo->SetDataField(m_trade->dsKbrieven, QStringLiteral("Opm"));
    OpmDBMemo->setToolTip(QStringLiteral("Opmerkingen voor de hele koopbrief (vul hier geen condities in)"));
    OpmDBMemo->setMaximumHeight(60);
    lay->addWidget(OpmDBMemo);
    return page;
}

QWidget *TKbriefForm::createConditionsTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("CondTabSheet"));
    auto *lay = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    VakheffingDBEdit = dbEdit(page, "VakheffingDBEdit", m_trade->dsKbrieven, "Vakheffingperc");
    OrdernummerDBEdit = dbEdit(page, "OrdernummerDBEdit", m_trade->dsKbrieven, "Ordernummer");
    ProvSellDBEdit = dbEdit(page, "ProvSellDBEdit", m_trade->dsKbrieven, "Provisiepercsell");
    ProvBuyDBEdit = dbEdit(page, "ProvBuyDBEdit", m_trade->dsKbrieven, "Provisiepercbuy");
    TransHefSellDBEdit = dbEdit(page, "TransHefSellDBEdit", m_trade->dsKbrieven, "TransHefsell");
    TransHefBuyDBEdit = dbEdit(page, "TransHefBuyDBEdit", m_trade->dsKbrieven, "TransHefbuy");
    TransHefSellDBEdit->setToolTip(QStringLiteral("Transactieheffing [euro's]"));
    TransHefBuyDBEdit->setToolTip(QStringLiteral("Transactieheffing [euro's]"));
    form->addRow(QStringLiteral("Vakheffing"), VakheffingDBEdit);
    form->addRow(QStringLiteral("Ordernr"), OrdernummerDBEdit);
    form->addRow(QStringLiteral("Provisie % Verk."), ProvSellDBEdit);
    form->addRow(QStringLiteral("Provisie % Koper"), ProvBuyDBEdit);
    form->addRow(QStringLiteral("Transactieheffing Verk."), TransHefSellDBEdit);
    form->addRow(QStringLiteral("Transactieheffing Koper"), TransHefBuyDBEdit);
    lay->addLayout(form);

    LevGroupBox = new QGroupBox(page);
    LevGroupBox->setObjectName(QStringLiteral("LevGroupBox"));
    auto *lev = new QHBoxLayout(LevGroupBox);
    LevCondComboBox = new QComboBox(LevGroupBox);
    LevCondComboBox->setObjectName(QStringLiteral("LevCondComboBox"));
    // The position in this list is the condition's index for TKbriefRules. Items 1 to 6 have a
    // standard date in the harvest year, item 5 for example being 1 September. Item 0, "Direct",
    // has none and proposes the order date. Reordering the texts would attach them to other dates.
    LevCondComboBox->addItems(
        {QStringLiteral("Direct"), QStringLiteral("Voor of op 1 augustus"),
         QStringLiteral("Voor of op 5 augustus"), QStringLiteral("Voor of op 10 augustus"),
         QStringLiteral("Voor of op 15 augustus"), QStringLiteral("Voor of op 1 september"),
         QStringLiteral("Voor of op 15 december ")});
    // The placeholder shows while no item is selected, which is index -1. The box returns to that
    // state when a date is typed by hand.
    LevCondComboBox->setPlaceholderText(kLevComboText);
    LevDatumcxDateEdit = makeDateEdit(LevGroupBox, "LevDatumcxDateEdit", true);
    lev->addWidget(LevCondComboBox);
    lev->addWidget(LevDatumcxDateEdit);
    lay->addWidget(LevGroupBox);

    BetGroupBox = new QGroupBox(page);
    BetGroupBox->setObjectName(QStringLiteral("BetGroupBox"));
    auto *bet = new QHBoxLayout(BetGroupBox);
    PayCondComboBox = new QComboBox(BetGroupBox);
    PayCondComboBox->setObjectName(QStringLiteral("PayCondComboBox"));
    PayCondComboBox->setPlaceholderText(kPayComboText);
    ValDatumcxDateEdit = makeDateEdit(BetGroupBox, "ValDatumcxDateEdit", false);
    BetCondStaticText = new QLabel(BetGroupBox);
    BetCondStaticText->setObjectName(QStringLiteral("BetCondStaticText"));
    bet->addWidget(PayCondComboBox);
    bet->addWidget(ValDatumcxDateEdit);
    bet->addWidget(BetCondStaticText);
    lay->addWidget(BetGroupBox);

    lay->addWidget(new QLabel(QStringLiteral("Variabel"), page));
    CondVarMemo = new QLineEdit(page);
    CondVarMemo->setObjectName(QStringLiteral("CondVarMemo"));
    lay->addWidget(CondVarMemo);
    lay->addStretch();
    return page;
}

QWidget *TKbriefForm::createPartnersTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("KoperVerkoperTabSheet"));
    auto *lay = new QHBoxLayout(page);
    // Builds one side of the deal and is called for buyer and seller. The combo and the button are
    // reference parameters, so the call also fills the window's members. The prefix plus a suffix
    // gives the field name: "BUYER" with "CITY" reads BUYERCITY.
    const auto side = [&](const QString &title, const char *glnField, TDBLookupComboBox *&combo,
                          const char *comboName, QPushButton *&select, const char *selectName,
                          const char *prefix) {
        auto *box = new QGroupBox(title, page);
        auto *form = new QFormLayout(box);
        form->addRow(QStringLiteral("GLN"), dbEdit(box, "", m_trade->dsKbrieven, glnField));
        // Both sides choose from the same list of companies and store the company number in
        // glnField. The plain edit above is bound to that same field, so a number can be typed as
        // well as picked.
        combo =
            companyLookup(box, comboName, m_trade->dsKbrieven, glnField, m_trade->BUYERLookupComboBoxItem);
        form->addRow(QStringLiteral("Bedrijf"), combo);
        const QString p = QString::fromLatin1(prefix);
        const auto shown = [&](const QString &caption, const QString &field) {
            auto *e = new TDBEdit(box);
            e->SetDataField(m_trade->dsKbrieven, field);
            e->setReadOnly(true);
            form->addRow(caption, e);
        };
        shown(QStringLiteral("Naam"), p + QStringLiteral("DISPLAYNAME"));
        shown(QStringLiteral("Adres"), p + QStringLiteral("STREETADDRESSLINE"));
        shown(QStringLiteral("Postcode"), p + QStringLiteral("POSTCODE"));
        shown(QStringLiteral("Plaats"), p + QStringLiteral("CITY"));
        shown(QStringLiteral("Land"), p + QStringLiteral("COUNTRY"));
        shown(QStringLiteral("Tel"), p + QStringLiteral("TEL"));
        shown(QStringLiteral("E-mail"), p + QStringLiteral("EMAIL"));
        shown(QStringLiteral("Afleveradres (indien anders)"), p + QStringLiteral("STREETADDRESSLINE_LEV"));
        select = button(box, selectName, QStringLiteral("Selecteer uit &Koper/Verkoper lijst"));
        form->addRow(select);
        lay->addWidget(box);
    };
    side(QStringLiteral("Koper"), "BUYER", BuyerLookupComboBox, "BuyerLookupComboBox", SelectBuyerBtn,
         "SelectBuyerBtn", "BUYER");
    side(QStringLiteral("Verkoper"), "SELLER", SellerLookupComboBox, "SellerLookupComboBox", SelectSellerBtn,
         "SelectSellerBtn", "SELLER");
    return page;
}

QWidget *TKbriefForm::createRepresentativesTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("VertTabSheet"));
    auto *form = new QFormLayout(page);
    CommissionairDBEdit = dbEdit(page, "CommissionairDBEdit", m_trade->dsKbrieven, "Commissionair");
    CommProvisiepercDBEdit = dbEdit(page, "CommProvisiepercDBEdit", m_trade->dsKbrieven, "CommProvisieperc");
    form->addRow(QStringLiteral("Commissionair (oud)"), CommissionairDBEdit);
    form->addRow(QStringLiteral("Provisie %"), CommProvisiepercDBEdit);
    AgentPartyRepLookupComboBox =
        companyLookup(page, "AgentPartyRepLookupComboBox", m_trade->dsKbrieven, "AGENTPARTYREP",
                      m_trade->EANCOMNRScxEditRepository1LookupComboBoxItem);
    BuyerRepLookupComboBox = companyLookup(page, "BuyerRepLookupComboBox", m_trade->dsKbrieven, "BUYERREP",
                                           m_trade->EANCOMNRScxEditRepository1LookupComboBoxItem);
    SellerRepLookupComboBox = companyLookup(page, "SellerRepLookupComboBox", m_trade->dsKbrieven, "SELLERREP",
                                            m_trade->EANCOMNRScxEditRepository1LookupComboBoxItem);
    form->addRow(QStringLiteral("Vertegenwoordiger IVB"), AgentPartyRepLookupComboBox);
    form->addRow(QStringLiteral("Vertegenwoordiger koper"), BuyerRepLookupComboBox);
    form->addRow(QStringLiteral("Vertegenwoordiger verkoper"), SellerRepLookupComboBox);
    // Shows the values of the conditions tab a second time, for reading only. The labels are the
    // field names themselves.
    for (const char *f : {"Provisiepercsell", "Provisiepercbuy", "TransHefsell", "TransHefbuy"}) {
        auto *e = dbEdit(page, "", m_trade->dsKbrieven, f);
        e->setReadOnly(true);
        e->DataLink()->ReadOnly = true;
        form->addRow(QString::fromLatin1(f), e);
    }
    return page;
}

QWidget *TKbriefForm::createDeliveryTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("AflevNotasTabSheet"));
    auto *lay = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    EDI_AflevAdresDBEdit = dbEdit(page, "EDI_AflevAdresDBEdit", m_trade->dsKbrieven, "EDI_AflevAdres");
    EDI_OphaalAdresDBEdit = dbEdit(page, "EDI_OphaalAdresDBEdit", m_trade->dsKbrieven, "EDI_OphaalAdres");
    form->addRow(QStringLiteral("Aflever-adres EDI bericht"), EDI_AflevAdresDBEdit);
    form->addRow(QStringLiteral("Ophaal-adres EDI bericht"), EDI_OphaalAdresDBEdit);
    lay->addLayout(form);
    auto *bar = new QHBoxLayout;
    NotasDBNavigator = new TDBNavigator(page);
    NotasDBNavigator->setObjectName(QStringLiteral("NotasDBNavigator"));
    NotasDBNavigator->SetDataSource(m_trade->dsKBriefNotas);
    NotasDBNavigator->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                         TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                         TNavigateBtn::nbPost, TNavigateBtn::nbCancel,
                                         TNavigateBtn::nbRefresh});
    NotasDBNavigator->ConfirmDelete = false;
    const std::pair<TNavigateBtn, const char *> hints[] = {
        {TNavigateBtn::nbFirst, "Eerste"},
        {TNavigateBtn::nbPrior, "Vorige"},
        {TNavigateBtn::nbNext, "Volgende"},
        {TNavigateBtn::nbLast, "Laatste"},
        {TNavigateBtn::nbInsert, "Voeg toe"},
        {TNavigateBtn::nbDelete, "Verwijder"},
        {TNavigateBtn::nbEdit, "Bewerk gegevens"},
        {TNavigateBtn::nbPost, "Verwerk wijziging gegevens"},
        {TNavigateBtn::nbCancel, "Annuleer wijziging"},
        {TNavigateBtn::nbRefresh, "Vernieuw data"}};
    for (const auto &[b, hint] : hints)
        NotasDBNavigator->SetHint(b, QString::fromLatin1(hint));
    // A note is made in its own window and not in this grid. The insert button is therefore sent
    // to VoegNotaToeClick, and true keeps the navigator from putting the notes dataset into
    // insert.
    NotasDBNavigator->BeforeAction = [this](TNavigateBtn b) {
        if (b != TNavigateBtn::nbInsert) return false;
        VoegNotaToeClick();
        return true;
    };
    bar->addWidget(NotasDBNavigator);
    BewerkNotaBtn = button(page, "BewerkNotaBtn", QStringLiteral("&Bewerk nota"));
    VoegNotaToeBtn = button(page, "VoegNotaToeBtn", QStringLiteral("&Voeg nota toe"));
    bar->addWidget(BewerkNotaBtn);
    bar->addWidget(VoegNotaToeBtn);
    bar->addStretch();
    lay->addLayout(bar);
    NotascxGrid = new TGridView(page);
    NotascxGrid->setObjectName(QStringLiteral("NotascxGrid"));
    NotascxGrid->setDefinition(
        {.columns = kNotesColumns, .options = {.showGroupPanel = false, .keyField = QStringLiteral("ID")}});
    // Shared with the notes grid on the totals tab, which is created after this one.
    m_notesModel = new TDataSetModel(m_trade->qryKBriefNotas, this);
    NotascxGrid->setModel(m_notesModel);
    LinkGridToModel(NotascxGrid, m_notesModel, this);
    NotascxGrid->setCellPainter(m_trade->StatusCellPainter(QStringLiteral("Status")));
    // The new-row line opens the note window on a new note; a cancelled note adds nothing.
    NotascxGrid->setNewRowText(QStringLiteral("Klik hier om nieuwe afleveringsnota toe te voegen"));
    NotascxGrid->setNewRowHandler({.append =
                                       [this] {
                                           Guarded([this] { VoegNotaToeClick(); }, this);
                                           return -1;
                                       },
                                   .drop = {}});
    NotascxGrid->setNewRowVisible(true);
    connect(NotascxGrid->treeView(), &QAbstractItemView::clicked, this, [this] {
        if (NotascxGrid->newRowFocused()) Guarded([this] { VoegNotaToeClick(); }, this);
    });
    lay->addWidget(NotascxGrid, 1);
    return page;
}

QWidget *TKbriefForm::createEdiTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("EDITabSheet"));
    auto *lay = new QVBoxLayout(page);
    TestberichtCheckBox = new QCheckBox(QStringLiteral("Testbericht"), page);
    TestberichtCheckBox->setObjectName(QStringLiteral("TestberichtCheckBox"));
    BerichtCodeComboBox = new QComboBox(page);
    BerichtCodeComboBox->setObjectName(QStringLiteral("BerichtCodeComboBox"));
    // The positions 0, 1 and 2 match the kinds array in OKBtnClick and the choice FormShow makes
    // from the status. A different order would store another message code.
    BerichtCodeComboBox->addItems(
        {QStringLiteral("Origineel"), QStringLiteral("Vervanging"), QStringLiteral("Verwijdering")});
    lay->addWidget(TestberichtCheckBox);
    lay->addWidget(BerichtCodeComboBox);
    lay->addStretch();
    return page;
}

QWidget *TKbriefForm::createTotalsTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TotalenTabSheet"));
    auto *lay = new QVBoxLayout(page);
    HerberekenTotalenBtn = button(page, "HerberekenTotalenBtn", QStringLiteral("&Herbereken Totalen"));
    HerberekenTotalenBtn->setToolTip(
        QStringLiteral("Update alle totalen van Notas, Facturen etc. (gebeurt al "
                       "automatisch, alleen voor bijzondere gevallen)"));
    lay->addWidget(HerberekenTotalenBtn, 0, Qt::AlignLeft);
    TotalsPartijencxGrid = new TGridView(page);
    TotalsPartijencxGrid->setObjectName(QStringLiteral("TotalsPartijencxGrid"));
    TotalsPartijencxGrid->setDefinition(
        {.columns = kTotalsLotColumns,
         .options = {.readOnly = true, .showGroupPanel = false, .showFindPanel = false}});
    TotalsPartijencxGrid->setModel(m_lotsModel);
    lay->addWidget(TotalsPartijencxGrid, 1);
    TotalsNotascxGrid = new TGridView(page);
    TotalsNotascxGrid->setObjectName(QStringLiteral("TotalsNotascxGrid"));
    TotalsNotascxGrid->setDefinition(
        {.columns = kTotalsNotesColumns,
         .options = {.readOnly = true, .showGroupPanel = false, .showFindPanel = false}});
    TotalsNotascxGrid->setModel(m_notesModel);
    // With this policy the grid's actions form its context menu, so the one action serves both a
    // right click and Ctrl+C.
    TotalsNotascxGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Kopieer naar Clipboard"), TotalsNotascxGrid);
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    TotalsNotascxGrid->addAction(copy);
    connect(copy, &QAction::triggered, this,
            [this] { Guarded([this] { CopyNotasTotalsToClipboard(); }, this); });
    lay->addWidget(TotalsNotascxGrid, 1);
    return page;
}

void TKbriefForm::connectEvents()
{
    // Turns a member function into a slot that runs inside Guarded, since an exception must not
    // escape from a Qt slot into the event loop.
    const auto guarded = [this](auto fn) {
        return [this, fn] { Guarded([this, fn] { (this->*fn)(); }, this); };
    };
    connect(OKBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::OKBtnClick));
    // reject ends in the overridden done, so the Cancel button, Escape and the window's close box
    // meet the same question about unsaved changes.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(76025);
    });
    connect(BitBtn1, &QPushButton::clicked, this, guarded(&TKbriefForm::RefreshClick));
    connect(SpeedButton1, &QToolButton::clicked, this, guarded(&TKbriefForm::SpeedButton1Click));
    connect(InstBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::InstBtnClick));
    // The settings window may also be opened from the note window over this one.
    connect(m_trade, &TAflevDMod::tradeSettingsChanged, this, guarded(&TKbriefForm::tradeSettingsChanged));
    connect(CondsAsFirstBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::CondsAsFirstClick));
    connect(PDFBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::PDFBtnClick));
    connect(VoegNotaToeBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::VoegNotaToeClick));
    connect(BewerkNotaBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::BewerkNotaClick));
    connect(NotascxGrid, &TGridView::rowDoubleClicked, this, guarded(&TKbriefForm::BewerkNotaClick));
    connect(HerberekenTotalenBtn, &QPushButton::clicked, this, guarded(&TKbriefForm::HerberekenTotalenClick));
    connect(SelectBuyerBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { SelectTradingPartner(letterField("BUYER")); }, this); });
    connect(SelectSellerBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { SelectTradingPartner(letterField("SELLER")); }, this); });
    connect(LegendaCheckBox, &QCheckBox::toggled, KPpartijencxGrid, &TGridView::setHeaderVisible);
    connect(KbriefNrDBedit, &QLineEdit::textChanged, this, [this] { KbriefNrChanged(); });
    // The signal arrives after the tab has already changed. A refused change is therefore undone
    // by selecting m_lastPage again, with m_changingPage set so that this second change does not
    // start the checks anew.
    connect(PageControl3, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_changingPage) return;
        QWidget *page = PageControl3->widget(index);
        Guarded(
            [this, page] {
                if (!ChangePage(page)) {
                    const QScopedValueRollback guard(m_changingPage, true);
                    PageControl3->setCurrentWidget(m_lastPage);
                }
            },
            this);
    });
    // activated reports a choice by the user, also when the same item is picked again, and stays
    // silent when the program sets the index. Picking an item again thus applies its date again.
    connect(LevCondComboBox, &QComboBox::activated, this,
            [this](int i) { Guarded([this, i] { LevCondComboBoxChange(i); }, this); });
    connect(PayCondComboBox, &QComboBox::activated, this,
            [this](int i) { Guarded([this, i] { PayCondComboBoxChange(i); }, this); });
    // A day picked in the calendar, or a date typed and the edit left. Opening the calendar
    // (it takes the focus) or leaving the edit unchanged chooses nothing.
    const auto closeUp = [this](QDateTimeEdit *edit, void (TKbriefForm::*apply)(TDateTime)) {
        return [this, edit, apply] {
            const TDateTime date = editDate(edit);
            // One choice can raise several of the signals connected below. The first applies the
            // date and setEditDate remembers it as shown, so a following signal finds no
            // difference and writes nothing.
            if (sameDate(date.value, shownDate(edit).value)) return;
            Guarded([&] { (this->*apply)(date); }, this);
        };
    };
    for (const auto &[edit, apply] : {std::pair{LevDatumcxDateEdit, &TKbriefForm::LevDatumCloseUp},
                                      std::pair{ValDatumcxDateEdit, &TKbriefForm::ValDatumCloseUp}}) {
        connect(edit, &QDateTimeEdit::editingFinished, this, closeUp(edit, apply));
        connect(edit->calendarWidget(), &QCalendarWidget::clicked, this, closeUp(edit, apply));
        connect(edit->calendarWidget(), &QCalendarWidget::activated, this, closeUp(edit, apply));
    }

    // Lots.
    qryEditKBpartijen->BeforeInsert = [this](TDataSet &) { postLetter(); };
    // A lot refers to its letter by key. Posting the letter before a lot is inserted or edited
    // makes sure that the key exists, and postLetter first checks that the window still stands on
    // the letter it was opened with.
    qryEditKBpartijen->BeforeEdit = [this](TDataSet &) { postLetter(); };
    qryEditKBpartijen->OnNewRecord = [this](TDataSet &ds) { lotNewRecord(ds); };
    qryEditKBpartijen->BeforePost = [this](TDataSet &) { checkLotOfLetter(); };
    qryEditKBpartijen->AfterPost = [this](TDataSet &ds) {
        const QVariant id = ds.FieldByName(QStringLiteral("ID"))->Value();
        // The keys of the lots stored in this showing are remembered for ConnectionDropping. The
        // transaction that holds these rows is lost with the connection, so they have to be made
        // again from what the dataset still has in memory.
        if (!m_closed && !m_postedLots.contains(id)) m_postedLots.append(id);
        lotAfterPostOrDelete();
    };
    qryEditKBpartijen->BeforeDelete = [this](TDataSet &ds) {
        checkLotOfLetter();
        // The key is taken before the delete, because the row is gone when AfterDelete runs.
        m_deletingLot = ds.FieldByName(QStringLiteral("ID"))->Value();
    };
    qryEditKBpartijen->AfterDelete = [this](TDataSet &) {
        if (!m_closed && !m_deletingLot.isNull()) {
            // A lot deleted after it was posted leaves the posted list, so it is not restored
            // after a lost connection. Its key goes into the other list, so the deletion can be
            // repeated.
            m_postedLots.removeAll(m_deletingLot);
            m_deletedLots.append(m_deletingLot);
        }
        m_deletingLot = QVariant();
        lotAfterPostOrDelete();
    };
    connect(m_trade->qryKBrieven, &TDataSet::stateChanged, this, [this] { letterStateChanged(); });
    // Worked example: a price of 250 in price unit 18 is 0.25 per piece. With 20000 sold,
    // Partijprijsverk is 5000. With 19000 delivered and 1000 lost over the four deductions, the
    // net quantity is 18000 and PartijprijslevNetto is 4500.
    qryEditKBpartijen->OnCalcFields = [](TDataSet &ds) {
        const auto v = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n))->AsFloat(); };
        const auto set = [&ds](const char *n, double x) {
            ds.FieldByName(QString::fromLatin1(n))->SetAsFloat(x);
        };
        // The piece price as the database computes it, also while price or price unit are edited.
        const double price = TKbriefRules::PiecePrice(v("SELLUNITPRICE"), int(v("PriceUnitCode")));
        set("Partijprijsverk", price * v("QtyVerkocht"));
        set("Partijprijslev", price * v("QTYGELEVERD"));
        set("PrijsUitval", price * v("QTYUITVAL"));
        set("PrijsZuur", price * v("QTYUITVALZUUR"));
        set("PrijsRetour", price * v("QTYRETOUR"));
        set("PrijsTekort", price * v("QTYTEKORT"));
        // The net quantity takes off ordinary loss, acid loss, returns and shortage. These parts
        // are also priced one by one above, so the net amount equals the delivered amount less the
        // four separate amounts.
        const double netto =
            v("QTYGELEVERD") - v("QTYUITVAL") - v("QTYUITVALZUUR") - v("QTYRETOUR") - v("QTYTEKORT");
        set("QtyGeleverdNetto", netto);
        set("PartijprijslevNetto", price * netto);
        // A lot without a quantity unit counts in pieces (a new lot of this window has none).
        const TField *qtyUnit = ds.FieldByName(QStringLiteral("QtyUnit"));
        ds.FieldByName(QStringLiteral("PriceUnit"))
            ->SetAsString(PriceUnitText(qtyUnit->IsNull() ? 1 : qtyUnit->AsInteger()).left(10));
    };
    lotField("SELLUNITQTY")->OnChange = [this](TField &f) { sellUnitQtyChanged(f); };
    // A new sell unit counts "Verkocht" in pieces anew; a new price or price unit gives the lot its
    // piece price ("Stuksprijs") anew once it is stored.
    lotField("SellUnitCode")->OnChange = [this](TField &) {
        // Keeps the quantity in the sell unit and recalculates the pieces. With 50 in "Verkocht",
        // unit 18 gives 50000 pieces and a change to unit 19 makes it 5000. An empty quantity has
        // nothing to convert.
        if (m_converting || lotField("SELLUNITQTY")->IsNull()) return;
        const QScopedValueRollback guard(m_converting, true);
        m_rules->SellUnitQtyToPieces();
    };
    for (const char *n : {"SELLUNITPRICE", "PriceUnitCode"})
        lotField(n)->OnChange = [this](TField &) { m_refreshLots = true; };
    lotField("QtyVerkocht")->OnChange = [this](TField &f) { qtyVerkochtChanged(f); };
    lotField("ID_CSIZES")->OnChange = [this](TField &f) { stockLinkChanged(f); };
    lotField("ID_CDATA")->OnChange = [this](TField &f) { cultivarLinkChanged(f); };
    // Changing the product or one of the sizes by hand ends the lot's link to a stock size; see
    // lotKeyChanged.
    for (const char *n : {"PRODUCTCODE", "SIZECODE", "ALTSIZECODE"})
        lotField(n)->OnChange = [this](TField &f) { lotKeyChanged(f); };
    lotField("HOOFDGROEP")->OnGetText = [](TField &f, QString &text, bool) {
        text = f.IsNull() ? QString() : TDMod::HoofdgroepAfk(f.AsInteger());
    };
    lotField("QtyUnit")->OnGetText = [](TField &f, QString &text, bool displayText) {
        // Only the display text is replaced by the unit's name. An editor asks with displayText
        // false and keeps the stored number.
        if (displayText) text = f.IsNull() ? QString() : TDMod::QtyunitString(f.AsInteger());
    };
    qryAllKBP_CONDITIES->BeforeInsert = [this](TDataSet &) { postLetter(); };
    // A payment condition refers to the lot by key, so a lot that is still being typed has to be
    // posted before its first condition can be added.
    qryKBP_PAYCONDITIES->BeforeInsert = [this](TDataSet &) { PostPending(qryEditKBpartijen); };
    qryKBP_CONDITIES_Report->BeforeInsert = [this](TDataSet &) { PostPending(qryEditKBpartijen); };
    connect(dsEditKBpartijen, &TDataSource::dataChange, this, [this](TField *) {
        updatePartijenCount();
        if (qryEditKBpartijen->Active() && !qryEditKBpartijen->IsEmpty())
            PayCondPartijLabel->setText(QStringLiteral(" Betaalcondities volgens codes van partij nr: ") +
                                        lotField("KBpartijnr")->AsString());
    });

    // Drawing of the lots.
    KPpartijencxGrid->setCellStyler([](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
        const TGridCellStyle lot =
            LotCellStyle(row.value(QStringLiteral("PARTIJDOCSTATUS")).toInt(), col.tag());
        if (lot.textColor.isValid()) s.textColor = lot.textColor;
        s.strikeOut = s.strikeOut || lot.strikeOut;
    });
    applyStockDropDownHook();
}

void TKbriefForm::applyStockDropDownHook()
{
    // The hook is called when a list opens and again when it closes. It loads the choices just
    // before the list drops down, and a false result keeps the list shut.
    KPpartijencxGrid->setLookupEditorHook([this](const QString &column, bool open) {
        // -1 means that no count was made: the column has no stock list, the list is closing or
        // the query failed. Only an actual count of 0 blocks the list.
        int rows = -1;
        Guarded(
            [&] {
                const bool filtered = FilterVoorraadCheckBox->isChecked();
                // Closed, the lists hold again what the lots show.
                if (!open)
                    OpenKbriefStockOfLetter();
                else if (column == QLatin1String("ID_CSIZES"))
                    rows = OpenKbriefStockMatchBySize(filtered);
                else if (column == QLatin1String("ID_CDATA"))
                    rows = OpenKbriefStockMatch(filtered);
            },
            this);
        if (!open || rows != 0) return true;
        // Nothing to choose from: the list does not open, and the user hears why once the click is over.
        const QString text = FilterVoorraadCheckBox->isChecked() ? EmptyFilteredStockText : EmptyStockText;
        QTimer::singleShot(0, this,
                           [this, text] { MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK, this); });
        return false;
    });
}

void TKbriefForm::applyStockListColumns()
{
    // The list of the stock column shows several columns, so that sizes of the same cultivar can
    // be told apart by source, class and certificate. The last column gets m_oldSizesWidth, which
    // FormShow sets from the settings before it calls this method.
    TGridColumn *c = KPpartijencxGrid->column(QStringLiteral("ID_CSIZES"));
    if (!c) return;
    c->setLookupColumns(
        {{.field = QStringLiteral("BOLPRODUCTCODE"), .caption = QStringLiteral("Productcode"), .width = 80},
         {.field = QStringLiteral("DISPLAYNAME"), .caption = QStringLiteral("Cultivar"), .width = 160},
         {.field = QStringLiteral("Source"), .caption = QStringLiteral("Source"), .width = 70},
         {.field = QStringLiteral("KLASSE"), .caption = QStringLiteral("Klasse"), .width = 70},
         {.field = QStringLiteral("CertifNr"), .caption = QStringLiteral("CertifNr"), .width = 70},
         {.field = QStringLiteral("SIZENAME"), .caption = QStringLiteral("Maat"), .width = 60},
         {.field = QStringLiteral("QTYGELEVERD"), .caption = QStringLiteral("Geleverd"), .width = 80},
         {.field = QStringLiteral("BOLLENRESTVERK"),
          .caption = QStringLiteral("Verk. voorraad"),
          .width = 80},
         {.field = QStringLiteral("SIZENAMEOLD"),
          .caption = QStringLiteral("Oude maat"),
          .width = m_oldSizesWidth}});
}

void TKbriefForm::FormCreate()
{
    // Completes the window after all controls exist: width, list choices and lookup models. It
    // runs once per window, while FormShow repeats what depends on the letter.
    KPpartijencxGrid->setColumnVisible(QStringLiteral("SIZECODECODE"), false);
    // The narrow width still shows the header whole.
    m_minimumWidth = std::max(900, layout() ? layout()->minimumSize().width() : 0);
    setMinimumWidth(m_minimumWidth);
    SpeedButton1->setChecked(AflOptBool(QStringLiteral("StdABfullwidth")));
    // setChecked raises toggled but not clicked, and the slot is connected to clicked. The wide
    // layout is therefore applied by a direct call.
    if (SpeedButton1->isChecked()) SpeedButton1Click();
    m_changed = false;
    m_reopenNotaTab = false;
    // The index in this list is what is stored in the lot's PayCondIndex, and the grid column
    // below uses the same numbering. The names must keep their order.
    PayCondComboBox->addItems(TAflevDMod::PayConditionNames);

    // Editors of the lot grid.
    updateHarvestYearItems();
    // The numbers are the stored values of QtyUnit: 0 for kilograms and 1 for pieces. OnCalcFields
    // takes 1 when the field is empty.
    if (TGridColumn *c = KPpartijencxGrid->column(QStringLiteral("QtyUnit")))
        c->setItems({{0, QStringLiteral("Kg")}, {1, QStringLiteral("Stuks")}});
    if (TGridColumn *c = KPpartijencxGrid->column(QStringLiteral("PayCondIndex"))) {
        QList<TGridComboItem> items;
        for (int i = 0; i < TAflevDMod::PayConditionNames.size(); ++i)
            items.append({i, TAflevDMod::PayConditionNames[i]});
        c->setItems(items);
    }
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("PARTIJDOCSTATUS"),
                        m_trade->DOCSTATUSImageComboBoxItem, this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("LEVDATETIMETYPE"), m_trade->LEVDATETYPEComboBoxItem,
                        this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("PRODUCTCODE"),
                        m_trade->ProductCodeNaamcxLookupComboBoxItem, this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("PRODUCTCODENAAM"),
                        m_trade->ProductNaamcxLookupComboBoxItem, this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("SellUnitCode"), m_trade->UnitLookupComboBoxItem,
                        this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("PriceUnitCode"), m_trade->UnitLookupComboBoxItem,
                        this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("FUSTCODEVOORKEUR"), m_trade->FustcodeComboBoxItem,
                        this);
    applyRepositoryItem(KPpartijencxGrid, QStringLiteral("SUPPLIER_VOORK"),
                        m_trade->EANCOMNAMEScxEditRepository1LookupComboBoxItem, this);
    // Without the cultivar module the size and cultivation columns get no lists, and the rest of
    // the grid still works.
    if (m_dmod) {
        applyRepositoryItem(KPpartijencxGrid, QStringLiteral("SIZECODE"), m_dmod->SizeComboBoxItem, this);
        applyRepositoryItem(KPpartijencxGrid, QStringLiteral("ALTSIZECODE"), m_dmod->SizeComboboxItem2, this);
        applyRepositoryItem(KPpartijencxGrid, QStringLiteral("Teeltwijze"),
                            m_dmod->cxEditRepository1TeeltWijzenLookupComboBoxItem1, this);
    }
    m_stockModel = new TDataSetModel(qryCdataMatchingProductCodeAndSize, this);
    // A cell shows the DISPLAYNAME of the row whose IDCSIZES equals the stored key. The stock
    // query must therefore contain the sizes the lots refer to, or their cells have no name to
    // show. OpenKbriefStockOfLetter sees to that.
    KPpartijencxGrid->setColumnLookup(QStringLiteral("ID_CSIZES"), m_stockModel, QStringLiteral("IDCSIZES"),
                                      QStringLiteral("DISPLAYNAME"));
    m_cultivarModel = new TDataSetModel(qryCdataMatchingProductCode, this);
    KPpartijencxGrid->setColumnLookup(QStringLiteral("ID_CDATA"), m_cultivarModel, QStringLiteral("IDCDATA"),
                                      QStringLiteral("DISPLAYNAME"));
    KPpartijencxGrid->columnsChanged();
}

// --- showing ---------------------------------------------------------------------------

int TKbriefForm::ShowModalForm()
{
    // FormShow runs before the dialog becomes visible. An error while the letter is loaded thus
    // reaches the caller without a half-filled window on the screen.
    FormShow();
    return TestSeams.ShowModal ? TestSeams.ShowModal(*this) : exec();
}

// Prepares the window for the letter the trade module's dataset stands on. The letter's identity
// is taken first because later posts are checked against it. Then come the datasets, the settings
// and captions, and the edit rights. The baseline for the cancel question is taken near the end,
// when the loading itself no longer changes anything.
void TKbriefForm::FormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    KPpartijencxGrid->beginUpdate();
    // Scope guards run in reverse order, also when something throws. The grid is released and the
    // count updated first, and then the cursor returns to normal.
    const auto resume = qScopeGuard([this] {
        KPpartijencxGrid->endUpdate();
        updatePartijenCount();
    });
    // From here on the posts are checked against the opened letter, and posted and deleted lots
    // are recorded. FormClose switches both off again.
    m_closed = false;
    m_changes.clear();
    // The letter of this showing: every post of the window stays on it.
    watchConnection();
    m_letterState = m_trade->qryKBrieven->State();
    m_newLetter = m_letterState == TDataSetState::dsInsert;
    // A new letter has no key yet, so the null value stands for "the letter being inserted".
    // letterStateChanged fills in the key once that letter is stored.
    m_letterId = m_newLetter ? QVariant() : letterField("ID")->Value();
    m_postedLots.clear();
    m_deletedLots.clear();

    // Start state: nothing changed yet; product codes, lot order, harvest years and the condition queries
    m_changed = false;
    m_reopenNotaTab = false;
    // The product-code look-ups of the lots read the module's product codes.
    if (!m_trade->qryProductcodes->Active()) m_trade->qryProductcodes->Open();
    ApplyKBpartijenSort();
    updateHarvestYearItems();
    // Closed and opened instead of left as it was, so that a window shown a second time reads the
    // conditions again.
    qryAllKBP_CONDITIES->Close();
    qryAllKBP_CONDITIES->Open();
    if (!qryKBP_PAYCONDITIES->Active()) qryKBP_PAYCONDITIES->Open();

    // A letter of an agent party has its PDF; copying conditions is for the trader's own letters.
    const qint64 agentParty = letterField("AGENTPARTY")->AsLargeInt();
    PDFBtn->setVisible(agentParty > 0);
    CopyConditionsCheckBox->setVisible(agentParty == 0);
    CondsAsFirstBtn->setVisible(agentParty == 0);

    // The check boxes from the settings.
    FilterVoorraadCheckBox->setChecked(readBool(QStringLiteral("KB_FilterVoorraad"), false));
    LegendaCheckBox->setChecked(readBool(QStringLiteral("KBlegend"), true));
    CopyConditionsCheckBox->setChecked(readBool(QStringLiteral("NewKBPCopyConditionsFromFirst"), true));
    // toggled is raised only when the check state changes. If the stored setting equals the
    // current state, the header would otherwise not be set.
    KPpartijencxGrid->setHeaderVisible(LegendaCheckBox->isChecked());

    // Captions and columns of a purchase or a sale letter.
    const bool purchase = m_kbriefType == kbtInkoop;
    setWindowTitle(purchase ? QStringLiteral("Koopbrief Inkoop") : QStringLiteral("Koopbrief Verkoop"));
    PaklijstPrintEditReportFrame->SetCaption(purchase ? QStringLiteral("Partijkaart")
                                                      : QStringLiteral("Paklijst"));
    PageControl3->setTabText(PageControl3->indexOf(AflevNotasTabSheet),
                             purchase ? QStringLiteral("Ontvangst") : QStringLiteral("Aflevering"));
    if (TGridColumn *c = NotascxGrid->column(QStringLiteral("Levnotaprinted")))
        c->setCaption(purchase ? QStringLiteral("Ontv.bew.") : QStringLiteral("Levnota geprint"));
    if (TGridColumn *c = NotascxGrid->column(QStringLiteral("Zuurreclprinted")))
        c->setCaption(purchase ? QStringLiteral("Zuur recl") : QStringLiteral("Zuurrecl geprint"));
    if (TGridColumn *c = NotascxGrid->column(QStringLiteral("Facturenprinted")))
        c->setCaption(QStringLiteral("Facturen geprint"));
    if (TGridColumn *c = NotascxGrid->column(QStringLiteral("NotaprijstotinclBTW")))
        c->setCaption(QStringLiteral("Tot. incl. BTW"));
    NotascxGrid->setColumnVisible(QStringLiteral("Levnotaprinted"), purchase);
    NotascxGrid->setColumnVisible(QStringLiteral("Zuurreclprinted"), purchase);
    NotascxGrid->setColumnVisible(QStringLiteral("Facturenprinted"), !purchase);
    NotascxGrid->setColumnVisible(QStringLiteral("NotaprijstotinclBTW"), !purchase);
    NotascxGrid->columnsChanged();

    // What follows the letter number.
    KbriefNrChanged();

    // The settings, and the controls of the conditions tab.
    GetInstellingen();
    KPpartijencxGrid->setColumnVisible(QStringLiteral("NewCultivarButton"), false);
    // The caller may have selected the delivery tab through ShowFirstPage before the showing.
    // Taking the page from the tab control keeps ChangePage's idea of the page being left correct.
    m_lastPage = PageControl3->currentWidget();
    if (m_lastPage == CondTabSheet) UpdateCondTSheetControls();
    UpdateCondTSheetControls();

    // The message state of the letter: test message and message code.
    const TKBstatus status = TAflevDMod::GetKBstatus(letterField("Status")->AsString());
    TestberichtCheckBox->setChecked(status.Contains(svEKBtest));
    // More than one mark can be set in the status, and the strongest is shown: deletion before
    // replacement. Without either the code is 0, the original message.
    BerichtCodeComboBox->setCurrentIndex(status.Contains(svEKBsentdelete)    ? 2
                                         : status.Contains(svEKBsentreplace) ? 1
                                                                             : 0);

    // The condition boxes empty with their prompts; the letter's dates and stock matches.
    {
        const QSignalBlocker b1(LevCondComboBox), b2(PayCondComboBox);
        LevCondComboBox->setCurrentIndex(-1);
        LevCondComboBox->setPlaceholderText(kLevComboText);
        PayCondComboBox->setCurrentIndex(-1);
        PayCondComboBox->setPlaceholderText(kPayComboText);
    }
    SetLev_and_Val_DateGlobals();
    OpenKbriefStockOfLetter();
    // The company-code filter is set by GetInstellingen above.

    // What the user may edit, and the stock list columns.
    ApplyKbriefEditRights();
    // A width of 0 hides the old sizes without taking the column out of the list. The value must
    // be set before applyStockListColumns reads it.
    m_oldSizesWidth = readBool(QStringLiteral("ShowOldSizes"), false) ? OldSizesColumnWidth : 0;
    applyStockListColumns();
    // What the letter is opened with; Cancel asks only about what changed after it.
    m_changes.mark(m_transaction,
                   {m_trade->qryKBrieven, qryEditKBpartijen, qryKBP_PAYCONDITIES, qryAllKBP_CONDITIES});
    // Runs after the baseline was marked. Edits that are put back after a lost connection
    // therefore count as changes, and Cancel asks about them.
    offerKeptEdits();
}

// --- a lost connection ---------------------------------------------------------------------

namespace {

const QString kNotOnTheLetter =
    QStringLiteral("Error KB 13\r\nHet venster staat niet meer op de koopbrief waarmee het geopend is "
                   "(de verbinding met de database is verbroken geweest).\r\nEr is niets opgeslagen; sluit "
                   "het venster en open de koopbrief opnieuw.");

// Selects the fields worth keeping: stored, writable and part of the update. Calculated and joined
// fields follow from the others, and the ID is left out because a lot that is made again gets a
// new one.
bool keptWritable(const TField *f)
{
    return f->FieldKind == TFieldKind::fkData && f->InUpdate && !f->ReadOnly && !f->AutoIncrement &&
           f->FieldName.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0;
}

// Two missing values are equal, while a missing value differs from 0. Plain QVariant comparison is
// used only when both sides hold a value.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    return aNull || bNull ? aNull == bNull : a == b;
}

} // namespace

void TKbriefForm::watchConnection()
{
    // Follows the database module that exists at this moment. If it was replaced since the last
    // showing, the old connections are removed first; if it is the same one, nothing is connected
    // twice.
    if (m_watched == QVglobalDmod) return;
    if (m_watched) disconnect(m_watched, nullptr, this, nullptr);
    m_watched = QVglobalDmod;
    if (!QVglobalDmod) return;
    connect(QVglobalDmod, &TQVglobalDmod::connectionDropping, this, [this] { ConnectionDropping(); });
    // Clearing the pointer when the module is destroyed keeps the next showing from disconnecting
    // a dead object.
    connect(QVglobalDmod, &QObject::destroyed, this, [this] { m_watched = nullptr; });
}

void TKbriefForm::letterStateChanged()
{
    // A new letter stored in this showing is the letter of the showing from now on.
    TQuery *letters = m_trade->qryKBrieven;
    const TDataSetState state = letters->State();
    // Looks for the step from insert to browse during a showing that has no key yet. The previous
    // state is needed for this, because browse alone does not tell whether a letter was just
    // stored.
    if (!m_closed && m_letterId.isNull() && m_letterState == TDataSetState::dsInsert &&
        state == TDataSetState::dsBrowse && !letters->IsEmpty())
        m_letterId = letterField("ID")->Value();
    m_letterState = state;
}

// Throws unless the letter dataset still stands on the letter of this showing. A new letter
// without a key must still be in insert, and a stored one must have the remembered ID. Without
// this check, a dataset that was reopened on another letter would receive this window's lots.
void TKbriefForm::CheckOpenedLetter() const
{
    TQuery *letters = m_trade->qryKBrieven;
    const bool onIt =
        letters->Active() &&
        (m_letterId.isNull() ? letters->State() == TDataSetState::dsInsert
                             : !letters->IsEmpty() && sameValue(letterField("ID")->Value(), m_letterId));
    if (!onIt) throw EQuivaneError(kNotOnTheLetter);
}

void TKbriefForm::postLetter()
{
    // Outside a showing there is no letter to compare with, so the caller can use the datasets
    // before FormShow and after FormClose without this check.
    if (!m_closed) CheckOpenedLetter();
    PostPending(m_trade->qryKBrieven);
}

// Goes a step further than CheckOpenedLetter, as the lot's own letter key must match too. It runs
// before a post and before a delete, so a lot of another letter is neither written nor removed
// from here.
void TKbriefForm::checkLotOfLetter()
{
    if (m_closed) return;
    CheckOpenedLetter();
    const QVariant letter = lotField("ID_KOOPBRIEF")->Value();
    if (!m_letterId.isNull() && !sameValue(letter, m_letterId)) throw EQuivaneError(kNotOnTheLetter);
}

// Copies a row through RowValue by its row number. The cursor stays where it is and the dataset
// may be in edit, which matters because this runs while the connection is going away.
TKbriefForm::TKeptRecord TKbriefForm::keptRecord(TDataSet &ds, int row)
{
    TKeptRecord kept;
    if (const TField *id = ds.FindField(QStringLiteral("ID"))) kept.id = ds.RowValue(row, id);
    for (const TField *f : ds.Fields())
        if (keptWritable(f)) kept.values.append({f->FieldName, ds.RowValue(row, f)});
    // The values are stored with their field names, so applyKept can skip a name the dataset does
    // not have.
    return kept;
}

bool TKbriefForm::applyKept(TDataSet &ds, const TKeptRecord &kept, bool skipKeys)
{
    bool changed = false;
    for (const auto &[name, value] : kept.values) {
        // The letter key is left as the dataset filled it. A letter that was new when the
        // connection broke gets another key the second time, and its lots must point to that one.
        if (skipKeys && name.compare(QLatin1String("ID_KOOPBRIEF"), Qt::CaseInsensitive) == 0) continue;
        TField *f = ds.FindField(name);
        if (!f || sameValue(f->Value(), value)) continue;
        // The row goes into edit at the first value that differs. A row that already equals the
        // kept one stays in browse, and the false result tells the caller that there is nothing to
        // post.
        if (ds.State() == TDataSetState::dsBrowse) ds.Edit();
        f->SetValue(value);
        changed = true;
    }
    return changed;
}

// Saves what the user typed before the datasets lose their rows, tells the user and closes the
// window without a question. The kept copy stays in this object and is offered by offerKeptEdits
// at a later showing.
void TKbriefForm::ConnectionDropping()
{
    // m_dropped is set while the window closes below, so a repeated signal during that time does
    // nothing.
    if (m_closed || m_dropped) return;
    TQuery *letters = m_trade->qryKBrieven;
    TKeptEdits kept;
    kept.letterId = m_letterId;
    kept.newLetter = m_newLetter;
    if (letters->Active() && (letters->State() == TDataSetState::dsInsert || !letters->IsEmpty())) {
        kept.letter = keptRecord(*letters, letters->CurrentRow());
        kept.letterNr = letterField("Koopbriefnr")->AsString();
    }
    // The lots this showing stored or is editing: the transaction that held them is gone.
    TQuery *lots = qryEditKBpartijen;
    if (lots->Active()) {
        const TField *id = lotField("ID");
        for (int row = 0; row < lots->RowCount(); ++row) {
            const bool current = row == lots->CurrentRow();
            // A new lot in which nothing was typed yet holds defaults only and is not worth
            // putting back.
            if (current && lots->State() == TDataSetState::dsInsert && !lots->Modified()) continue;
            const QVariant lotId = lots->RowValue(row, id);
            // Three kinds of lots are kept: the one being edited or inserted, one without a key
            // and those posted in this showing. Other lots are still in the database as they were.
            // With lots 1 to 3 stored earlier, lot 2 reposted and lot 4 being typed, lots 2 and 4
            // are kept.
            if ((current && lots->State() != TDataSetState::dsBrowse) || lotId.isNull() ||
                m_postedLots.contains(lotId))
                kept.lots.append(keptRecord(*lots, row));
        }
    }
    kept.deletedLots = m_deletedLots;
    // Stored before the message appears, because the message box runs an event loop in which other
    // things can happen.
    m_kept = kept;
    const QString nr = kept.letterNr.isEmpty() ? QString() : kept.letterNr + QLatin1Char(' ');
    ShowError(QStringLiteral("Error KB 14\r\nDe verbinding met de database is verbroken: koopbrief %1is niet "
                             "opgeslagen.\r\nWat u had ingevuld is bewaard. Klik op Verversen om opnieuw te "
                             "verbinden en open de koopbrief opnieuw: uw wijzigingen worden dan teruggezet "
                             "en u kunt ze opnieuw opslaan.")
                  .arg(nr),
              this);
    // Closed without the cancel question; what the datasets hold is dropped with the attachment.
    const QScopedValueRollback dropped(m_dropped, true);
    done(mrCancel);
}

// Runs at the end of a showing and puts back the edits kept by ConnectionDropping, after asking.
// The letter goes first, then the deletions and then the lots, so that a lot finds its letter
// stored.
void TKbriefForm::offerKeptEdits()
{
    if (!m_kept) return;
    // Offered again on the letter they were typed into; those of a new letter on the next new one.
    const bool same = m_kept->newLetter
                          ? m_letterId.isNull() && m_trade->qryKBrieven->State() == TDataSetState::dsInsert
                          : sameValue(m_letterId, m_kept->letterId);
    if (!same) return;
    TQuery *letters = m_trade->qryKBrieven;
    const TKeptEdits kept = *m_kept;
    // The copy is dropped before the question, so the edits are offered once. Answering No gives
    // them up.
    m_kept.reset();
    if (MessageDlg(QStringLiteral("Bij het verbreken van de verbinding met de database was koopbrief %1niet "
                                  "opgeslagen.\r\nWilt u de wijzigingen die u toen had ingevuld terugzetten?")
                       .arg(kept.letterNr.isEmpty() ? QString() : kept.letterNr + QLatin1Char(' ')),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes, this) != mrYes)
        return;
    KPpartijencxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] {
        KPpartijencxGrid->endUpdate();
        updatePartijenCount();
    });
    try {
        applyKept(*letters, kept.letter, true);
        PostPending(letters);
        TQuery *lots = qryEditKBpartijen;
        // A lot that no longer exists is passed over, so repeating a deletion does no harm when
        // the row is already gone.
        for (const QVariant &id : kept.deletedLots)
            if (lots->Locate(QStringLiteral("ID"), id)) lots->Delete();
        for (const TKeptRecord &lot : kept.lots) {
            // A lot stored before is found by its key; one that was new is made again.
            if (!lot.id.isNull() && lots->Locate(QStringLiteral("ID"), lot.id)) {
                if (applyKept(*lots, lot, true)) lots->Post();
                continue;
            }
            // Append fills the defaults of a new lot, including the letter's key. The kept values
            // then replace the defaults, among them the lot number the user had.
            lots->Append();
            applyKept(*lots, lot, true);
            lots->Post();
        }
    } catch (const EQuivaneError &e) {
        // What was refused stays in the window as typed, with the reason.
        ShowError(e.message(), this);
        // The first refusal ends the restoring, so the closing message below appears only when all
        // kept rows were accepted.
        return;
    }
    ShowMessage(
        QStringLiteral("Uw wijzigingen zijn teruggezet. Controleer ze en klik op OK om ze op te slaan."),
        this);
}

// Builds the choices of the harvest year column. A year stored in a lot is added when the standard
// range lacks it, or the cell would have no matching item. A lot of 2004, for example, puts 2004
// in front of 2006.
void TKbriefForm::updateHarvestYearItems()
{
    TGridColumn *c = KPpartijencxGrid->column(QStringLiteral("Oogstjaar"));
    if (!c) return;
    // The years offered, and a stored year outside them as it is.
    QList<int> years = TKbriefRules::HarvestYears();
    TField *year = qryEditKBpartijen->FindField(QStringLiteral("Oogstjaar"));
    for (int row = 0; year && qryEditKBpartijen->Active() && row < qryEditKBpartijen->RowCount(); ++row) {
        const QVariant v = qryEditKBpartijen->RowValue(row, year);
        if (v.isValid() && !v.isNull() && !years.contains(v.toInt())) years.append(v.toInt());
    }
    std::sort(years.begin(), years.end());
    QList<TGridComboItem> items;
    for (int y : years)
        items.append({y, QString::number(y)});
    c->setItems(items);
    KPpartijencxGrid->columnsChanged();
}

void TKbriefForm::KbriefNrChanged()
{
    // Both the field and the text in the edit must be filled. The field lags behind while the user
    // types, and clearing the edit has to disable the tabs before the letter is posted.
    const bool hasNumber = m_trade->qryKBrieven->Active() &&
                           !letterField("Koopbriefnr")->AsString().trimmed().isEmpty() &&
                           !KbriefNrDBedit->text().trimmed().isEmpty();
    // Disables all tabs together, so no lot can be added to a letter without a number. The reason
    // is given as a tooltip of the window.
    PageControl3->setEnabled(hasNumber);
    setToolTip(hasNumber ? QString() : kNoNumberHint);
}

void TKbriefForm::GetInstellingen()
{
    // (The key of the cultivar-source view, which no window shows, has no counterpart here.)
    // The code lists of the lots and conditions as the settings window committed them.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{m_trade->tbAllCondities, m_trade->tbAllPayCondities,
                                                          m_trade->tbFustcodes, m_trade->tbUnitCodes})
        if (ds->Active() && ds->State() == TDataSetState::dsBrowse) ds->Refresh();
    for (TDataSet *ds : std::initializer_list<TDataSet *>{qryAllKBP_CONDITIES, qryKBP_PAYCONDITIES})
        if (ds->Active() && ds->State() == TDataSetState::dsBrowse) ds->Refresh();
    // The company-code look-ups, active codes only or all.
    const bool activeOnly = readBool(QStringLiteral("ActiveEANcomOnly"), false);
    for (TQuery *q : {m_trade->qryEANcomKopers, m_trade->qryEANcom}) {
        // The filter function is installed even when it stays switched off, because
        // SelectTradingPartner later only switches it. A row set without an ACTIVE column passes
        // the filter whole.
        q->SetFilter([](TDataSet &ds) {
            TField *a = ds.FindField(QStringLiteral("ACTIVE"));
            return !a || a->AsInteger() == 1;
        });
        q->SetFiltered(activeOnly);
    }
}

void TKbriefForm::tradeSettingsChanged()
{
    // Only while a letter is shown.
    if (!qryEditKBpartijen->Active()) return;
    GetInstellingen();
    KPpartijencxGrid->setColumnVisible(QStringLiteral("NewCultivarButton"), false);
}

void TKbriefForm::SpeedButton1Click()
{
    // Works on the primary screen without its task bar. The fixed rectangle serves when Qt reports
    // no screen.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1400, 900);
    if (SpeedButton1->isChecked()) {
        SpeedButton1->setText(QStringLiteral(">-<"));
        SpeedButton1->setToolTip(QStringLiteral("Minimale breedte"));
        setGeometry(screen.left(), y(), screen.width(), height());
    } else {
        SpeedButton1->setText(QStringLiteral("<->"));
        SpeedButton1->setToolTip(QStringLiteral("Maximale breedte"));
        // Centres the narrow window and leaves its top and height alone. On a screen 1920 wide
        // with a minimum of 900 it starts 510 from the left edge.
        setGeometry(screen.left() + (screen.width() - m_minimumWidth) / 2, y(), m_minimumWidth, height());
    }
}

void TKbriefForm::updatePartijenCount()
{
    PartijenCountLabel->setText(QStringLiteral("%1 partijen in koopbrief").arg(KPpartijencxGrid->rowCount()));
}

// --- edit rights -----------------------------------------------------------------------

void TKbriefForm::ApplyKbriefEditRights()
{
    // These columns can still be edited on a letter that is otherwise locked. The names are
    // compared with the column name, which equals the field name when the definition gives none.
    static const QStringList alwaysEditable = {
        QStringLiteral("Teeltwijze"), QStringLiteral("FUSTCODEVOORKEUR"), QStringLiteral("Qtyperfustvoork"),
        QStringLiteral("ALTSIZECODE")};
    const QList<TGridBandDef> bands(kLotBands, kLotBands + std::size(kLotBands));
    for (const TGridColumnDef &def : kLotColumnsDef) {
        const QString name = def.name.isEmpty() ? def.field : def.name;
        TGridColumn *c = KPpartijencxGrid->column(name);
        if (!c) continue;
        // The band is recognised by its caption and not by its index. Linking stock to an ordered
        // lot remains possible on a locked letter through this test.
        const bool koppeling = def.band >= 0 && bands[def.band].caption.contains(QLatin1String("Koppeling"));
        const TField *f = qryEditKBpartijen->FindField(def.field);
        // Editing must also be possible in the dataset. Joined and calculated columns thus stay
        // locked even on a letter that may be edited freely.
        const bool modifiable = f && !f->IsCalculated() && !f->IsLookup() && !f->ReadOnly;
        const bool editable = (m_allowEditKoopbrief || koppeling || alwaysEditable.contains(name)) &&
                              modifiable && !def.readOnly;
        c->setReadOnly(!editable);
    }
    if (TGridColumn *c = KPpartijencxGrid->column(QStringLiteral("ARTIKELOMSCHR")))
        c->setCaption(m_allowEditKoopbrief ? QStringLiteral("Eigen naam")
                                           : QStringLiteral("Omschr. in order"));
    KPpartijencxGrid->columnsChanged();
    // Takes the place of the styler from connectEvents and adds blue for read-only cells. The
    // status colour is applied after it, so a lot with status 3 is red in locked columns too.
    KPpartijencxGrid->setCellStyler([this](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
        const TGridCellStyle lot =
            LotCellStyle(row.value(QStringLiteral("PARTIJDOCSTATUS")).toInt(), col.tag());
        if (col.readOnly() && col.tag() >= 0) s.textColor = Qt::blue;
        if (lot.textColor.isValid()) s.textColor = lot.textColor;
        s.strikeOut = s.strikeOut || lot.strikeOut;
        Q_UNUSED(this);
    });

    const bool allow = m_allowEditKoopbrief;
    // Button may return null for a button that the navigator does not have, so the result is
    // tested before use.
    for (TNavigateBtn b : {TNavigateBtn::nbInsert, TNavigateBtn::nbAppend, TNavigateBtn::nbDelete})
        if (QAction *a = KBpartijencxDBNavigator->Button(b)) a->setVisible(allow);
    // The line for a new lot is another way to reach AppendLot. It has to follow the same right as
    // the navigator's buttons.
    KPpartijencxGrid->setNewRowVisible(allow);
    KBP_PAYCONDITIEScxGrid->setReadOnly(!allow);
    LevGroupBox->setTitle(
        allow ? QStringLiteral("Levering (alle partijen, vul zelf in of kies standaard datum uit "
                               "de keuzelijst)")
              : QStringLiteral("Levering"));
    BetGroupBox->setTitle(
        allow ? QStringLiteral("Betaling (alle partijen, vul zelf in of kies datum via standaard "
                               "betalingsconditie uit de keuzelijst)")
              : QStringLiteral("Betaling"));
    for (QGroupBox *box : {LevGroupBox, BetGroupBox}) {
        box->setEnabled(allow);
        box->setStyleSheet(allow ? QString() : QStringLiteral("QGroupBox { color: blue; }"));
    }
    for (QWidget *w : std::initializer_list<QWidget *>{AgentPartyRepLookupComboBox, BuyerRepLookupComboBox,
                                                       SellerRepLookupComboBox})
        w->setEnabled(allow);
    for (TDBEdit *e : {ProvSellDBEdit, ProvBuyDBEdit, TransHefSellDBEdit, TransHefBuyDBEdit,
                       CommProvisiepercDBEdit, VakheffingDBEdit}) {
        e->setReadOnly(!allow);
        // The link is locked together with the widget, so the control cannot put the letter into
        // edit by another way than typing.
        e->DataLink()->ReadOnly = !allow;
    }
    LaatsteMutatieLabel->setVisible(!allow);
    LaatsteMutatiecxDBDateEdit->setVisible(!allow);
}

// --- sorting and lots --------------------------------------------------------------------

QString TKbriefForm::lotSortField() const
{
    // Only the first sort key of the grid is used. An empty result means no ORDER BY, and the lots
    // then come in the order the database gives them.
    const QList<TGridSortKey> keys = KPpartijencxGrid->sortKeys();
    if (keys.isEmpty()) return {};
    TGridColumn *c = KPpartijencxGrid->column(keys.first().column);
    if (!c) return {};
    // A lookup column is sorted by the text the user sees and not by the stored code. This works
    // as far as the lots query selects a field with the name of the list field.
    QString field = c->field();
    if (c->editor() == TGridEditor::LookupCombo && !c->lookupListField().isEmpty())
        field = c->lookupListField();
    // Only a field the query selects may be pasted into its text.
    const TField *f = qryEditKBpartijen->FindField(field);
    if (!f || f->IsCalculated() || f->IsLookup()) return {};
    // Taking the name from the field object and not from the grid means that just names known to
    // the query reach the SQL text. Upper case fits the unquoted column names of the result.
    return f->FieldName.toUpper();
}

// Reads the lots again in the order of the grid, which also makes the print follow the screen.
// Closing drops an unposted lot, so callers post first: BeginPrint does so before it calls this.
void TKbriefForm::ApplyKBpartijenSort()
{
    qryEditKBpartijen->Close();
    // Fetches the stored base text, so an earlier ORDER BY is not still attached to it.
    QString sql = KB_FDScript.SQL(QStringLiteral("qryEditKBpartijenSQL"));
    const QString field = lotSortField();
    if (!field.isEmpty()) {
        const bool desc = KPpartijencxGrid->sortKeys().first().order == Qt::DescendingOrder;
        sql += QStringLiteral("\norder by %1 %2")
                   .arg(field, desc ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
    qryEditKBpartijen->SetSQL(sql);
    qryEditKBpartijen->Open();
}

void TKbriefForm::lotNewRecord(TDataSet &)
{
    // Called by the dataset while the lot is being inserted, so the defaults are in place before
    // the user types. The unit code comes from the settings and falls back to 18, the unit counted
    // per 1000.
    m_rules->NewLotDefaults(readInteger(QStringLiteral("StdVerkPrijsEenhCode"), 18));
}

// Adds a lot at the end. When the conditions of lot 1 are to be copied, the lot is posted at once
// and filled; otherwise it stays in insert for the user to complete or cancel.
void TKbriefForm::AppendLot()
{
    qryEditKBpartijen->Append();
    // The check box is hidden on letters of an agent party, and a hidden box does not count even
    // when it is checked. isVisibleTo answers for this window and does not require the window
    // itself to be on the screen yet.
    if (!CopyConditionsCheckBox->isChecked() || !CopyConditionsCheckBox->isVisibleTo(this)) return;
    // Condition rows refer to the lot by key, so the lot has to be stored before rows can be
    // copied to it.
    qryEditKBpartijen->Post();
    KPpartijencxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] { KPpartijencxGrid->endUpdate(); });
    CopyAllConditionsAndOpmFromFirstPartij();
    qryAllKBP_CONDITIES->Refresh();
}

void TKbriefForm::lotAfterPostOrDelete()
{
    m_changed = true;
    if (m_refreshLots) {
        // The flag is cleared before the refresh, so one change of price or link causes one
        // refresh. The refresh brings in the joined names and the piece price, which come from the
        // database.
        m_refreshLots = false;
        qryEditKBpartijen->Refresh();
    }
    followLetterStock();
}

void TKbriefForm::sellUnitQtyChanged(TField &)
{
    // The two quantities calculate each other. The flag stops the write to QtyVerkocht from
    // calling qtyVerkochtChanged, which would convert the result back. Typing 12.5 in unit 18
    // gives 12500 pieces and leaves the 12.5 alone.
    if (m_converting) return;
    const QScopedValueRollback guard(m_converting, true);
    m_rules->SellUnitQtyToPieces();
    warnWithoutSellUnit();
}

void TKbriefForm::qtyVerkochtChanged(TField &)
{
    // The opposite direction under the same flag: 12500 pieces in unit 18 become 12.5 in
    // "Verkocht". Whichever of the two the user typed last is the one that counts.
    if (m_converting) return;
    const QScopedValueRollback guard(m_converting, true);
    m_rules->PiecesToSellUnitQty();
    warnWithoutSellUnit();
}

void TKbriefForm::warnWithoutSellUnit()
{
    // Warns when the unit is missing and at least one quantity is filled. An empty new lot gives
    // no warning.
    if (!lotField("SellUnitCode")->IsNull() ||
        (lotField("SELLUNITQTY")->IsNull() && lotField("QtyVerkocht")->IsNull()))
        return;
    // Said once the cell's change is over, not within it.
    const QString text = QStringLiteral("Partij %1 heeft geen verkoopeenheid: \"Verkocht\" en \"Stuks\" zijn "
                                        "daarom gelijk.\r\nKies de verkoopeenheid in \"Verk.eenh\".")
                             .arg(lotField("KBpartijnr")->AsString());
    QTimer::singleShot(0, this, [this, text] { MessageDlg(text, TMsgDlgType::mtWarning, mbOK, mbOK, this); });
}

void TKbriefForm::stockLinkChanged(TField &field)
{
    // The flag is shared by the three link handlers. Without it, setting PRODUCTCODE below would
    // start lotKeyChanged, which clears the very stock link that was just chosen.
    if (m_linking) return;
    const QScopedValueRollback guard(m_linking, true);
    // On a direct letter the stock row decides what is sold, so product, size and cultivar are
    // taken from it. On an agent's letter the order has fixed them and only the link changes.
    // Clearing the link leaves the product as it is.
    if (isDirectLetter() && !field.IsNull()) {
        TFbTransaction &tr = m_transaction;
        tr.ensureStarted();
        TFbStatement st(m_trade->Connection());
        st.prepare(tr, QStringLiteral("SELECT CD.BOLPRODUCTCODE, CS.SIZECODE, CS.IDCDATA FROM CSIZES CS\n"
                                      "JOIN CDATA CD ON (CD.\"ID\" = CS.IDCDATA) WHERE (CS.\"ID\" = :ID)"));
        st.setParam(QStringLiteral("ID"), field.Value());
        st.execute();
        if (st.fetch()) {
            lotField("PRODUCTCODE")->SetValue(st.value(0));
            lotField("SIZECODE")->SetValue(st.value(1));
            lotField("ID_CDATA")->SetValue(st.value(2));
        } else {
            // Without a stock row behind the key there is no product to name, so all three fields
            // are emptied together and do not keep values of the previous link.
            lotField("PRODUCTCODE")->Clear();
            lotField("SIZECODE")->Clear();
            lotField("ID_CDATA")->Clear();
        }
    }
    // The names and the class shown for the link come from joined tables, so the lots are read
    // again after the next post.
    m_refreshLots = true;
}

void TKbriefForm::cultivarLinkChanged(TField &field)
{
    if (m_linking) return;
    const QScopedValueRollback guard(m_linking, true);
    // Choosing a cultivar alone gives up the link to a stock size. The lots query prefers the
    // cultivar of the size, so an old size link would hide the one just chosen.
    lotField("ID_CSIZES")->Clear();
    if (isDirectLetter() && !field.IsNull()) {
        const QVariant code = TFbStatement::selectValue(
            m_transaction, QStringLiteral("SELECT \"PRODUCTCODE\" FROM CDATA WHERE (\"ID\" = :ID)"),
            {{QStringLiteral("ID"), field.Value()}});
        // A cultivar without a product code empties the lot's product code instead of leaving the
        // old one.
        lotField("PRODUCTCODE")->SetValue(code.isValid() ? code : QVariant());
    }
    m_refreshLots = true;
}

void TKbriefForm::lotKeyChanged(TField &)
{
    if (m_linking) return;
    const QScopedValueRollback guard(m_linking, true);
    // A product or size changed by hand may no longer agree with the linked stock size, so that
    // link is dropped. The link to the cultivar in ID_CDATA is not touched here.
    lotField("ID_CSIZES")->Clear();
    m_refreshLots = true;
}

// Fills the stock list for the drop-down of the size column and returns the number of rows; 0
// keeps the list from opening. With the filter on it offers the sizes with the current lot's
// product and size code, otherwise the stock without restriction.
int TKbriefForm::OpenKbriefStockMatchBySize(bool filtered)
{
    // Marks the query as holding a drop-down list, so a post in the meantime does not let
    // followLetterStock exchange the rows under an open list.
    m_stockOfLetter = false;
    TQuery *q = qryCdataMatchingProductCodeAndSize;
    q->Close();
    QString sql = KB_FDScript.SQL(QStringLiteral("KB_CdataMatchingProductCodesAndSize"));
    // The second condition keeps the size that is linked now in the list, even when it does not
    // match the lot's codes. The open list can then still show the current choice.
    if (filtered)
        sql += QStringLiteral("WHERE   ((CD.BOLPRODUCTCODE=:BOLPRODUCTCODE) AND (CS.SIZECODE=:SIZECODE))\n"
                              "     OR (CS.ID = :CURRENTSELECTED_CSIZES_ID)");
    q->SetSQL(sql);
    q->ParamByName(QStringLiteral("ID_QVMASTER")).Value = letterField("ID_QVMASTER")->Value();
    if (filtered) {
        // Without a lot the parameters are null. A comparison with null is not true in SQL, so the
        // filtered list is empty in that case.
        const bool lot = qryEditKBpartijen->Active() && !qryEditKBpartijen->IsEmpty();
        q->ParamByName(QStringLiteral("BOLPRODUCTCODE")).Value =
            lot ? lotField("PRODUCTCODE")->Value() : QVariant();
        q->ParamByName(QStringLiteral("SIZECODE")).Value = lot ? lotField("SIZECODE")->Value() : QVariant();
        q->ParamByName(QStringLiteral("CURRENTSELECTED_CSIZES_ID")).Value =
            lot ? lotField("ID_CSIZES")->Value() : QVariant();
    }
    q->Open();
    return q->RecordCount();
}

// Loads just the sizes and cultivars that the lots refer to, which is what the grid needs to show
// names in its cells. It runs at a showing and again when a drop-down closes, after the wider or
// filtered list is no longer needed.
void TKbriefForm::OpenKbriefStockOfLetter()
{
    m_letterStockSizes = DistinctRowValues(*qryEditKBpartijen, QStringLiteral("ID_CSIZES"));
    m_letterStockCultivars = DistinctRowValues(*qryEditKBpartijen, QStringLiteral("ID_CDATA"));
    TQuery *sizes = qryCdataMatchingProductCodeAndSize;
    SetSQLOnKeys(*sizes, KB_FDScript.SQL(QStringLiteral("KB_CdataMatchingProductCodesAndSize")),
                 QStringLiteral("CS.\"ID\""), m_letterStockSizes);
    sizes->ParamByName(QStringLiteral("ID_QVMASTER")).Value = letterField("ID_QVMASTER")->Value();
    sizes->Open();
    TQuery *cultivars = qryCdataMatchingProductCode;
    SetSQLOnKeys(*cultivars, KB_FDScript.SQL(QStringLiteral("KB_CdataMatchingProductCodes")),
                 QStringLiteral("CD.\"ID\""), m_letterStockCultivars);
    cultivars->Open();
    // Set after both queries are open. If one of them fails, the flag stays as it was and does not
    // claim a state that was not reached.
    m_stockOfLetter = true;
}

void TKbriefForm::followLetterStock()
{
    // While a drop-down list is loaded nothing is done, because closing it calls
    // OpenKbriefStockOfLetter anyway.
    if (!m_stockOfLetter || !qryEditKBpartijen->Active()) return;
    const auto holds = [](const QList<QVariant> &shown, const QList<QVariant> &now) {
        for (const QVariant &v : now)
            if (!shown.contains(v)) return false;
        return true;
    };
    // Reloads only when a lot refers to a key that is not loaded yet. With sizes 4 and 7 loaded,
    // lots on 7 alone change nothing, while a lot on 9 makes both queries run again. Keys that are
    // no longer used do no harm.
    if (!holds(m_letterStockSizes, DistinctRowValues(*qryEditKBpartijen, QStringLiteral("ID_CSIZES"))) ||
        !holds(m_letterStockCultivars, DistinctRowValues(*qryEditKBpartijen, QStringLiteral("ID_CDATA"))))
        OpenKbriefStockOfLetter();
}

// The cultivar counterpart of OpenKbriefStockMatchBySize. It filters on product code alone, since
// a cultivar has no size, and keeps the cultivar that is linked now in the list.
int TKbriefForm::OpenKbriefStockMatch(bool filtered)
{
    m_stockOfLetter = false;
    TQuery *q = qryCdataMatchingProductCode;
    q->Close();
    QString sql = KB_FDScript.SQL(QStringLiteral("KB_CdataMatchingProductCodes"));
    if (filtered)
        sql += QStringLiteral("WHERE   (CD.BOLPRODUCTCODE=:BOLPRODUCTCODE)\n"
                              "     OR (CD.ID = :CURRENTSELECTED_CDATA_ID)");
    q->SetSQL(sql);
    if (filtered) {
        const bool lot = qryEditKBpartijen->Active() && !qryEditKBpartijen->IsEmpty();
        q->ParamByName(QStringLiteral("BOLPRODUCTCODE")).Value =
            lot ? lotField("PRODUCTCODE")->Value() : QVariant();
        q->ParamByName(QStringLiteral("CURRENTSELECTED_CDATA_ID")).Value =
            lot ? lotField("ID_CDATA")->Value() : QVariant();
    }
    q->Open();
    return q->RecordCount();
}

// --- copying from lot 1 ------------------------------------------------------------------

bool TKbriefForm::CopyAllConditionsAndOpmFromFirstPartij()
{
    // Pending condition rows are settled before the lot, as the copy replaces the conditions of
    // this lot. The lot itself must be in browse for MayCopyFromFirstLot, which judges a posted
    // row.
    browse(qryAllKBP_CONDITIES);
    browse(qryKBP_PAYCONDITIES);
    PostPending(qryEditKBpartijen);
    if (!m_rules->MayCopyFromFirstLot()) return false;
    for (TQuery *q : {qryKBP_FirstPartij, qryKBP_CONDITIES_FirstPartij, qryKBP_PAYCONDITIES_FirstPartij}) {
        // Read anew for each copy, so the values of lot 1 are those stored at this moment and
        // include edits posted a moment ago.
        q->Close();
        q->Open();
    }
    // Happens when the letter has no lot numbered 1, for instance after that lot was deleted.
    // There is then nothing to copy, and the lot stays as it is.
    if (qryKBP_FirstPartij->IsEmpty()) return false;
    m_rules->CopyFromFirstLot(*qryKBP_FirstPartij, *qryKBP_CONDITIES_FirstPartij,
                              *qryKBP_PAYCONDITIES_FirstPartij);
    // The rows were replaced through the rules, so the grid's query is opened again to show them.
    // The lot conditions are left to the caller, which refreshes them once after its last copy.
    qryKBP_PAYCONDITIES->Close();
    qryKBP_PAYCONDITIES->Open();
    return true;
}

void TKbriefForm::CondsAsFirstClick()
{
    PostPending(qryEditKBpartijen);
    KPpartijencxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] { KPpartijencxGrid->endUpdate(); });
    // Goes through all lots, lot 1 included. MayCopyFromFirstLot refuses lot 1 itself, so its
    // conditions are not replaced by a copy of themselves.
    for (qryEditKBpartijen->First(); !qryEditKBpartijen->Eof(); qryEditKBpartijen->Next())
        CopyAllConditionsAndOpmFromFirstPartij();
    qryAllKBP_CONDITIES->Refresh();
    qryEditKBpartijen->First();
}

// --- conditions tab ------------------------------------------------------------------------

void TKbriefForm::DefaultLevAndValDates(bool setLevDate)
{
    // A condition choice without a date of its own proposes one.
    if (editDate(LevDatumcxDateEdit).value < 1)
        setEditDate(LevDatumcxDateEdit, m_rules->ProposedLevDate(LevCondComboBox->currentIndex()));
    // A valuta date that stands in the edit goes before the condition. Only when it is empty does
    // the payment condition propose one, counted from the delivery date of the current lot.
    TDateTime valuta = editDate(ValDatumcxDateEdit);
    if (valuta.value < 1) valuta = m_rules->ProposedValutaDate(PayCondComboBox->currentIndex());
    // Every lot takes the dates and the payment condition.
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // With setLevDate false the delivery dates of the lots stay as they are, even when the
        // edit above received a proposed date. The index is -1 when the user typed a date and so
        // chose no standard condition.
        m_rules->ApplyConditionDates(setLevDate, editDate(LevDatumcxDateEdit),
                                     PayCondComboBox->currentIndex(), valuta);
    }
    // Reads back what the lots now have in common. This clears a proposed date from the edit that
    // was not applied to the lots.
    SetLev_and_Val_DateGlobals();
}

// Shows what the lots share. With one lot on 1 August and another on 15 August the shared date is
// 0, the edit goes empty and reads "variabel". Closed lots leave the controls as they are.
void TKbriefForm::SetLev_and_Val_DateGlobals()
{
    if (!qryEditKBpartijen->Active()) return;
    const TKbriefRules::TSharedConditions shared = m_rules->SharedConditions();
    setEditDate(LevDatumcxDateEdit, shared.lev);
    setEditDate(ValDatumcxDateEdit, shared.valuta);
    BetCondStaticText->setText(TKbriefRules::PayConditionText(shared));
}

void TKbriefForm::UpdateCondTSheetControls()
{
    // The lot is posted before First moves away from it. The first lot is made current because the
    // proposed dates start from the current lot's harvest year and delivery date.
    PostPending(qryEditKBpartijen);
    if (qryEditKBpartijen->Active()) qryEditKBpartijen->First();
    const QSignalBlocker b1(LevCondComboBox), b2(PayCondComboBox);
    LevCondComboBox->setCurrentIndex(-1);
    LevCondComboBox->setPlaceholderText(kLevComboText);
    PayCondComboBox->setCurrentIndex(-1);
    PayCondComboBox->setPlaceholderText(kPayComboText);
    SetLev_and_Val_DateGlobals();
}

// The common path of the four ways to choose a condition or a date. A chosen condition comes with
// an empty date, so a date is proposed for it. A chosen date comes with index -1, so the condition
// box returns to its prompt.
void TKbriefForm::chooseCondition(QComboBox *combo, QDateTimeEdit *edit, int index, TDateTime date,
                                  const QString &noItemText, bool setLevDate)
{
    {
        const QSignalBlocker b(combo);
        combo->setCurrentIndex(index);
        if (index < 0) combo->setPlaceholderText(noItemText);
    }
    // An empty date here is what makes DefaultLevAndValDates ask for a proposal. It must be set
    // before that call, or the date of the previous choice would be kept.
    setEditDate(edit, date);
    DefaultLevAndValDates(setLevDate);
}

void TKbriefForm::LevCondComboBoxChange(int index)
{
    // The old date is emptied, so "Voor of op 1 augustus" gives that day in the harvest year even
    // when another date stood in the edit.
    chooseCondition(LevCondComboBox, LevDatumcxDateEdit, index, TDateTime(), kLevComboText, true);
}

void TKbriefForm::LevDatumCloseUp(TDateTime date)
{
    // A date picked by hand need not match a standard condition, so no item stays selected and the
    // date applies to all lots.
    chooseCondition(LevCondComboBox, LevDatumcxDateEdit, -1, date, kLevComboText, true);
}

void TKbriefForm::PayCondComboBoxChange(int index)
{
    // Passes false, because a payment condition changes the valuta dates and leaves the delivery
    // dates of the lots alone.
    chooseCondition(PayCondComboBox, ValDatumcxDateEdit, index, TDateTime(), kPayComboText, false);
}

void TKbriefForm::ValDatumCloseUp(TDateTime date)
{
    chooseCondition(PayCondComboBox, ValDatumcxDateEdit, -1, date, kPayComboCloseUpText, false);
}

bool TKbriefForm::AllLotsSameConditions()
{
    // A letter without lots cannot differ from itself, so it counts as equal. The posts that
    // follow make sure that the comparison sees the conditions as typed.
    if (!qryEditKBpartijen->Active() || qryEditKBpartijen->IsEmpty()) return true;
    PostPending(qryEditKBpartijen);
    PostPending(qryAllKBP_CONDITIES);
    PostPending(qryKBP_CONDITIES_Report);
    return m_rules->AllLotsSameConditions();
}

// --- page changes ----------------------------------------------------------------------------

bool TKbriefForm::ChangePage(QWidget *page)
{
    // Checks the page being left, then prepares the one being entered. False means that the change
    // is refused, and the caller puts the old tab back. Calling it for the page already shown does
    // nothing.
    QWidget *from = m_lastPage;
    if (page == from) return true;
    // A letter without lots is checked when it is saved, not on a change of tab.
    const bool anyLot =
        qryEditKBpartijen->Active() &&
        (!qryEditKBpartijen->IsEmpty() || qryEditKBpartijen->State() == TDataSetState::dsInsert);
    // A lot being inserted counts too, even when the dataset has no stored row yet. An incomplete
    // lot is thus reported before the user leaves the tab.
    if (from == GenTabSheet && anyLot) {
        const QString missing = FirstMissingRequiredField();
        if (!missing.isEmpty()) {
            MessageDlg(kMissingFieldText.arg(missing), TMsgDlgType::mtError, mbOK, mbOK, this);
            return false;
        }
    }
    if (from == CondTabSheet && qryEditKBpartijen->Active()) {
        PostPending(qryEditKBpartijen);
        // The conditions tab writes dates to all lots, so they are read again before another tab
        // shows them.
        qryEditKBpartijen->Refresh();
    }
    // Set before the tab control is changed, so that a refused or nested change falls back to the
    // right page.
    m_lastPage = page;
    {
        const QScopedValueRollback guard(m_changingPage, true);
        // The page may already be current when the user clicked the tab. It is selected here for
        // callers that start from code.
        if (PageControl3->currentWidget() != page) PageControl3->setCurrentWidget(page);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    if (page == CondTabSheet) {
        UpdateCondTSheetControls();
    } else if (page == AflevNotasTabSheet && m_changed) {
        if (MessageDlg(QStringLiteral(
                           "Koopbriefpartijen zijn veranderd. Koopbrief veranderingen verwerken om in Notas "
                           "te kunnen gebruiken? (u kunt dan niet meer annuleren)?"),
                       TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) == mrOk) {
            OKBtnClick();
            // OKBtnClick sets the result to mrNone at its start, so mrOk here means that this
            // attempt succeeded and not an earlier one.
            if (result() == mrOk) {
                // The window has been closed with OK at this point. The flag tells the caller that
                // the user was on the way to the notes, so the letter can be opened again on that
                // tab.
                m_reopenNotaTab = true;
            } else {
                // The checks failed: back to the lots.
                m_lastPage = GenTabSheet;
                const QScopedValueRollback guard(m_changingPage, true);
                PageControl3->setCurrentWidget(GenTabSheet);
            }
        }
    } else if (page == KoperVerkoperTabSheet) {
        (m_kbriefType == kbtInkoop ? SellerLookupComboBox : BuyerLookupComboBox)->setFocus();
    }
    return true;
}

// --- delivery tab ------------------------------------------------------------------------------

void TKbriefForm::VoegNotaToeClick()
{
    TQuery *notes = m_trade->qryKBriefNotas;
    // A note left in insert by the grid is cancelled first, because the note window makes its own.
    if (notes->State() == TDataSetState::dsInsert) notes->Cancel();
    // -1 stands where BewerkNotaClick passes the key of an existing note, and so asks for a new
    // one. The letter's parties go along because the new note belongs to the same deal.
    const int result =
        ShowModalNotaForm(*m_trade, letterField("ID_QVMASTER")->AsInteger(),
                          letterField("TransactionType")->AsInteger(), -1, letterField("BUYER")->AsLargeInt(),
                          letterField("AGENTPARTY")->AsLargeInt(), letterField("SELLER")->AsLargeInt());
    if (result == mrOk) notes->Refresh();
}

void TKbriefForm::BewerkNotaClick()
{
    TQuery *notes = m_trade->qryKBriefNotas;
    // A double click on an empty grid also ends up here, so the case without a note returns
    // quietly.
    if (!notes->Active() || notes->IsEmpty()) return;
    const int result = ShowModalNotaForm(
        *m_trade, notes->FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger(),
        letterField("TransactionType")->AsInteger(), notes->FieldByName(QStringLiteral("ID"))->AsLargeInt(),
        letterField("BUYER")->AsLargeInt(), letterField("AGENTPARTY")->AsLargeInt(),
        letterField("SELLER")->AsLargeInt());
    if (result == mrOk) notes->Refresh();
}

// --- partners ----------------------------------------------------------------------------------

void TKbriefForm::SelectTradingPartner(TField *glnField)
{
    if (!glnField) return;
    auto form = std::make_unique<TKoperNummersForm>(m_trade->Connection(), this, m_trade, m_reg);
    form->SelectButton->setVisible(true);
    // The window opens on the company that is filled in now. Without one it receives -1000, which
    // stands for no company.
    form->GotoEAN = glnField->IsNull() ? -1000 : glnField->AsLargeInt();
    const int result = TKoperNummersForm::ShowModal(*form);
    if (result == mrOk && form->qryEANcom->Active() && !form->qryEANcom->IsEmpty()) {
        const QVariant gln = form->qryEANcomEAN->Value();
        if (gln.isValid() && !gln.isNull()) {
            TDataSet &letter = glnField->DataSet();
            // The letter may already be in edit because of another field. Then the edit is
            // continued and the post stores both changes.
            if (letter.State() == TDataSetState::dsBrowse) letter.Edit();
            glnField->SetValue(gln);
            letter.Post();
        }
    }
    // Runs after Cancel as well. The two lookup queries get the filter state of the settings
    // again, and the refresh shows companies that were added or changed in the selection window.
    const bool activeOnly = readBool(QStringLiteral("ActiveEANcomOnly"), false);
    m_trade->qryEANcomKopers->SetFiltered(activeOnly);
    m_trade->qryEANcom->SetFiltered(activeOnly);
    m_trade->qryEANcom->Refresh();
    m_trade->qryKBrieven->Refresh();
}

// --- other actions -----------------------------------------------------------------------------

void TKbriefForm::PDFBtnClick()
{
    // Without lots there is no file to fetch, so the user is told instead.
    if (!qryEditKBpartijen->Active() || qryEditKBpartijen->IsEmpty()) {
        ShowMessage(QStringLiteral("Geen partijen in koopbrief, kan geen PDF ophalen."), this);
        return;
    }
    // The fetch function is optional. The path is built from the orders folder, the agent's name
    // and the file name stored in the letter.
    if (GetKoopbriefPDF)
        GetKoopbriefPDF(OrderAttachmentPath(OrderAttachmentsFolder, letterField("AGENTNAME")->AsString(),
                                            letterField("PDF_FILENAME")->AsString()));
}

void TKbriefForm::RefreshClick()
{
    // The letter is posted before it is read again, so typed values are stored and not overwritten
    // by the refresh. postLetter also stops when the window no longer stands on its letter.
    postLetter();
    m_trade->qryKBrieven->Refresh();
    qryAllKBP_CONDITIES->Refresh();
}

void TKbriefForm::InstBtnClick()
{
    if (!AflOptForm) return;
    // Disabled while the settings are opened from a letter. The scope guard enables it again on
    // each way out and tests the pointer once more, because the form can be gone by then.
    AflOptForm->AutoBoek->setEnabled(false);
    const auto enable = qScopeGuard([] {
        if (AflOptForm) AflOptForm->AutoBoek->setEnabled(true);
    });
    // OK: GetInstellingen and the " +" column through tradeSettingsChanged.
    if (AflOptForm->ShowModalOnPage() == mrOk) m_trade->AnnounceTradeSettingsChanged();
}

void TKbriefForm::HerberekenTotalenClick()
{
    PostPending(qryEditKBpartijen);
    // Reading the lots again brings the delivered and lost quantities up to date, and the amounts
    // are recalculated from them row by row.
    qryEditKBpartijen->Refresh();
    if (m_trade->qryKBriefNotas->Active()) m_trade->qryKBriefNotas->Refresh();
}

void TKbriefForm::CopyNotasTotalsToClipboard()
{
    // In the form the general settings choose for grid copies.
    CopyGridViewToClipboard(*TotalsNotascxGrid);
}

// F5 does the same as the refresh button and is not passed on. Other keys keep their dialog
// meaning, such as Escape to cancel.
void TKbriefForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        Guarded([this] { RefreshClick(); }, this);
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- OK, Cancel and closing --------------------------------------------------------------------

void TKbriefForm::PostPendingKbriefEdits()
{
    // The check comes before the first post, so nothing is written when the dataset has moved to
    // another letter.
    if (!m_closed) CheckOpenedLetter();
    // The lot goes before its conditions, because these refer to it by key. The letter can come
    // last: inserting or editing a lot has already posted it, so what is left here is a later edit
    // of the letter.
    browse(qryEditKBpartijen);
    browse(qryAllKBP_CONDITIES);
    browse(qryKBP_PAYCONDITIES);
    if (qryKBP_PAYCONDITIES->Active())
        qryKBP_PAYCONDITIES->Refresh();
    else
        qryKBP_PAYCONDITIES->Open();
    browse(m_trade->qryKBrieven);
}

// Posts everything, validates the letter, writes the message state into its status and closes with
// mrOk. When a step fails the window stays open with what the user typed, and the result stays
// mrNone.
void TKbriefForm::OKBtnClick()
{
    KPpartijencxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] { KPpartijencxGrid->endUpdate(); });
    // ChangePage looks at the result afterwards, so a value left by an earlier attempt has to be
    // removed first.
    setResult(mrNone);
    try {
        PostPendingKbriefEdits();
        // Runs after the posts, so the validation judges the rows as they are stored. A refusal
        // leaves them posted in the window's transaction and the window open.
        if (!ValidateKB()) return;
        UpdateCondTSheetControls();
        TDataSet *letter = m_trade->qryKBrieven;
        letter->Edit();
        TField *status = letterField("Status");
        // Starts from the present status text and changes the test mark in it, so other marks in
        // the status are not lost.
        QString s = TAflevDMod::NewStatusStr(status->AsString(), svEKBtest, TestberichtCheckBox->isChecked());
        static const TKBstatusvalue kinds[] = {svEKBsentoriginal, svEKBsentreplace, svEKBsentdelete};
        // A box without a selection has index -1, which becomes 0, the original message. The
        // result is a valid index into kinds in all cases.
        const int code = std::clamp(BerichtCodeComboBox->currentIndex(), 0, 2);
        s = TAflevDMod::NewStatusStr(s, kinds[code], true);
        status->SetAsString(s);
        letter->Post();
    } catch (const EAbort &) {
        // Refused with its own message (a duplicate number): the letter stays in edit.
        return;
    } catch (const EQuivaneError &e) {
        // Shown here, the window stays open with every edit kept.
        ShowError(e.message(), this);
        return;
    }
    done(mrOk);
}

// Returns true when the window may close. The question comes only when the setting asks for it and
// something changed since FormShow marked the datasets. No is the default answer, so a hasty Enter
// keeps the edits.
bool TKbriefForm::FormCloseQuery()
{
    if (!AflOptBool(QStringLiteral("ConfirmKbriefCancel")) || !m_changes.changed()) return true;
    return MessageDlg(
               QStringLiteral("Weet u zeker dat u wilt Annuleren?\r\nAlle wijzigingen in ingevulde koopbrief,"
                              "\r\nleveringsnotas en facturen (bijv factuurnrs.\r\nverzamelnota) worden dan "
                              "ongedaan gemaakt."),
               TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, this) == mrYes;
}

void TKbriefForm::positionCultivarTables()
{
    // Moves the cultivar module's tables to the stock of the current lot, so the cultivar screens
    // open on it. It needs the lots still open and therefore runs before FormClose closes them.
    if (!m_dmod || !qryEditKBpartijen->Active() || qryEditKBpartijen->IsEmpty()) return;
    try {
        const QVariant csize = lotField("ID_CSIZES")->Value();
        if (!csize.isValid() || csize.isNull()) return;
        const QVariant cdata = TFbStatement::selectValue(
            m_transaction, QStringLiteral("SELECT IDCDATA FROM CSIZES WHERE (\"ID\" = :ID)"),
            {{QStringLiteral("ID"), csize}});
        // The cultivar has to be found before its size is looked for. If it is not found, the
        // first choice of the cultivar list is tried instead.
        if (cdata.isValid() && !cdata.isNull() && m_dmod->tbCdata->Locate(QStringLiteral("ID"), cdata)) {
            if (m_dmod->tbCsizes->Active()) m_dmod->tbCsizes->Locate(QStringLiteral("ID"), csize);
        } else if (qryCdataMatchingProductCode->Active() && !qryCdataMatchingProductCode->IsEmpty()) {
            m_dmod->tbCdata->Locate(
                QStringLiteral("ID"),
                qryCdataMatchingProductCode->FieldByName(QStringLiteral("IDCDATA"))->Value());
        }
    } catch (const EQuivaneError &) {
        // Positioning the cultivar tables is a courtesy.
    }
}

void TKbriefForm::FormClose()
{
    // Both done and CancelPendingEdits can lead here, and the second call finds nothing left to
    // do.
    if (m_closed) return;
    // Set before the datasets close, so that events raised by the closing are no longer checked or
    // recorded as changes by the user.
    m_closed = true;
    positionCultivarTables();
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             qryCdataMatchingProductCodeAndSize, qryCdataMatchingProductCode, qryAllKBP_CONDITIES,
             qryKBP_PAYCONDITIES, qryEditKBpartijen, qryKBP_FirstPartij, qryKBP_CONDITIES_FirstPartij,
             qryKBP_PAYCONDITIES_FirstPartij, qryKBP_CONDITIES_Report, qryKB_CONDITIES_Report})
        ds->Close();
    // The check boxes are stored on OK and on Cancel alike, because they are preferences of the
    // user and not part of the letter.
    writeBool(QStringLiteral("KBlegend"), LegendaCheckBox->isChecked());
    writeBool(QStringLiteral("KB_FilterVoorraad"), FilterVoorraadCheckBox->isChecked());
    writeBool(QStringLiteral("NewKBPCopyConditionsFromFirst"), CopyConditionsCheckBox->isChecked());
}

// Drops edits that were not posted and closes the datasets, without a question. The conditions are
// cancelled before the lot they belong to.
void TKbriefForm::CancelPendingEdits()
{
    for (TDataSet *ds :
         std::initializer_list<TDataSet *>{qryKBP_PAYCONDITIES, qryAllKBP_CONDITIES, qryEditKBpartijen})
        if (ds->Active() && ds->State() != TDataSetState::dsBrowse) ds->Cancel();
    FormClose();
}

// The single way out of the dialog, for OK, Cancel and a lost connection. Any result other than
// mrOk is confirmed first, except when the connection dropped and there is nothing left to save.
void TKbriefForm::done(int r)
{
    if (r != mrOk && !m_dropped) {
        // Starts as false, so an error while asking keeps the window open and the edits in it.
        bool allowed = false;
        Guarded([&] { allowed = FormCloseQuery(); }, this);
        if (!allowed) return;
    }
    Guarded([this] { FormClose(); }, this);
    QDialog::done(r);
}

// --- what the caller sets ------------------------------------------------------------------

void TKbriefForm::SetIVBText(const QString &text)
{
    IVBEdit->setText(text);
}

void TKbriefForm::ShowFirstPage(bool deliveryTab)
{
    // Selecting another tab raises currentChanged and so passes through ChangePage. FormShow takes
    // over the page that is current at that time.
    PageControl3->setCurrentWidget(deliveryTab ? AflevNotasTabSheet : GenTabSheet);
}

void TKbriefForm::SetHeaderEditRules(bool numberEditable, bool orderDateReadOnly)
{
    KbriefNrDBedit->setReadOnly(!numberEditable);
    // The data link follows the widget, so a locked number or order date cannot put the letter
    // into edit. The blue colour is the same sign for read-only that the lot grid uses.
    KbriefNrDBedit->DataLink()->ReadOnly = !numberEditable;
    OrderDatumcxDBDateEdit->setReadOnly(orderDateReadOnly);
    OrderDatumcxDBDateEdit->DataLink()->ReadOnly = orderDateReadOnly;
    OrderDatumcxDBDateEdit->setStyleSheet(orderDateReadOnly ? QStringLiteral("color: blue;") : QString());
}

void TKbriefForm::OpenLetterQueries()
{
    // The lots are opened first, because the payment conditions take their parameter from the
    // current lot.
    qryEditKBpartijen->Open();
    qryAllKBP_CONDITIES->Open();
    qryKBP_PAYCONDITIES->Open();
}

void TKbriefForm::CloseLetterQueries()
{
    qryEditKBpartijen->Close();
    qryAllKBP_CONDITIES->Close();
    qryKBP_PAYCONDITIES->Close();
}

// --- printing --------------------------------------------------------------------------------

QWidget *TKbriefForm::PrintPreviewButton(TKbriefReportKind kind) const
{
    // The packing list and the labels have frames of their own. The letter leaves the switch and
    // shares the final return, so a value returns on each path.
    switch (kind) {
    case TKbriefReportKind::krkPackingList:
        return PaklijstPrintEditReportFrame->PrintPreviewBitBtn;
    case TKbriefReportKind::krkLabels:
        return LabelsPrintEditReportFrame->PrintPreviewBitBtn;
    case TKbriefReportKind::krkLetter:
        break;
    }
    return KoopbriefPrintEditReportFrame->PrintPreviewBitBtn;
}

// Finds the report from the place of the button: inside the labels frame, inside the packing list
// frame or anywhere else. The e-mail button and a null control both mean the letter itself, and
// the e-mail button is passed on as a separate flag.
bool TKbriefForm::PrintPreviewDesignReport(QWidget *control, bool NoDesignSelectForm, bool FirstPage,
                                           bool LastPage, int ListX, int ListY)
{
    TKbriefReportKind kind = TKbriefReportKind::krkLetter;
    if (control && LabelsPrintEditReportFrame->isAncestorOf(control))
        kind = TKbriefReportKind::krkLabels;
    else if (control && PaklijstPrintEditReportFrame->isAncestorOf(control))
        kind = TKbriefReportKind::krkPackingList;
    return m_printer->PrintPreviewDesignReport(kind, control, control && control == EmailBitBtn,
                                               NoDesignSelectForm, FirstPage, LastPage, ListX, ListY);
}

// This and the methods that follow answer the printer's requests as its host. The references
// belong to the window, so they are valid for as long as it exists.
TDataSet &TKbriefForm::Lots()
{
    return *qryEditKBpartijen;
}

TDataSet &TKbriefForm::LotPayConditions()
{
    return *qryKBP_PAYCONDITIES;
}

TQuery &TKbriefForm::LetterConditionsReport()
{
    return *qryKB_CONDITIES_Report;
}

TQuery &TKbriefForm::LotConditionsReport()
{
    return *qryKBP_CONDITIES_Report;
}

TQuery &TKbriefForm::LabelsQuery()
{
    return *KBPlabelsFDQuery;
}

// Called by the printer before it reads anything, so the print contains what is on the screen.
// Labels need no more than the posts.
void TKbriefForm::BeginPrint(bool labels)
{
    PostPendingKbriefEdits();
    if (labels) return;
    m_trade->qryKBrieven->Refresh();
    // The lots are closed and opened again in the sort order of the grid, which makes the printed
    // order equal to the one on the screen. The current lot is not kept by this.
    ApplyKBpartijenSort();
    if (qryAllKBP_CONDITIES->Active()) qryAllKBP_CONDITIES->Refresh();
}

double TKbriefForm::LotPriceTotal()
{
    return m_rules->LotPriceTotal();
}

// Returns null when the trade module does not exist, so the caller has to test the result. The
// caller owns the window, while the global KbriefForm merely points to it until the window is
// destroyed.
std::unique_ptr<TKbriefForm> CreateKbriefForm()
{
    if (!AflevDMod) return nullptr;
    auto form = std::make_unique<TKbriefForm>(*AflevDMod, DMod);
    KbriefForm = form.get();
    return form;
}
