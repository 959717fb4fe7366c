/*
 * Shows the delivery notes in a window with two pages: notes grouped by list that expand into
 * delivered lots and package lines, and a flat page of the delivered lots of all notes. Showing
 * the window opens the notes and fetches their rows, while totals, detail rows and the lots page
 * are read when the grid first needs them. The notes reach the grid through a dataset model and a
 * proxy that fetches a row's totals before handing out a cell. Datasets must be made before the
 * grids, and detail layouts must be taken over before the datasets close. At the end a small
 * command object connects the main form's two note commands to this window and to the note window.
 */
#include "trade/NotasUnit.h"

#include "core/NumberKinds.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "platform/dataset/BackgroundRead.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridRowIndex.h"
#include "platform/grid/GridText.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/GridRowLink.h"
#include "trade/NotaListTotals.h"
#include "trade/NotaTotals.h"
#include "trade/TradeTexts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Points at the window without owning it: CreateNotasForm sets it, the destructor clears it if it
// still names that window, and showOverview tests it before every use.
TNotasForm *NotasForm = nullptr;

// Empty by default, so both functions below run their real windows; a function stored here
// replaces that window for the whole program.
TNotasForm::TTestSeams TNotasForm::TestSeams;

int TNotasForm::ShowModal(TNotasForm &form)
{
    return TestSeams.ShowModal ? TestSeams.ShowModal(form) : form.exec();
}

// The -1 stands where openNote passes the TransactionType of the letter. This call comes from the
// list of notes, where no letter is at hand to supply it.
int TNotasForm::OpenNotaForm(TAflevDMod &trade, const TNotaToOpen &n)
{
    if (TestSeams.OpenNotaForm) return TestSeams.OpenNotaForm(trade, n);
    return ShowModalNotaForm(trade, n.QVMASTERID, -1, n.NotaID, n.BUYER, n.AGENT, n.SELLER);
}

namespace {

// --- SQL texts

const QString NotesFrom = QStringLiteral("FROM LEVNOTAS L\n"
                                         "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                                         "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n");

// Every note with the buyer's VAT number and its list; its totals over its delivered lots are
// read when asked for (NotaTotalsSQL, through TNotaListTotals).
const QString LevNotasSQL = QStringLiteral("SELECT L.*, B.VATNR, QM.SCHEDULE") +
                            NotaListTotalPlaceholdersSQL() + NotesFrom + QStringLiteral("ORDER BY L.ID");

// The notes with their totals (a note without lots has empty totals).
const QString NotaTotalsSQL =
    NotaListColumnsSQL() + NotesFrom + NotaLotTotalsJoinsSQL(QStringLiteral("LEVPARTIJEN LP"));

// The columns of a delivered lot (LP) from its purchase-letter lot (KBP), letter, product,
// stock size and units, with its totals over its package lines (R).
const QString LotColumns = QStringLiteral(
    "  KBP.PRODUCTCODE, KBP.QTYUNIT, KBP.KBPARTIJNR, KBP.STUKSPRICE,\n"
    "  K.KOOPBRIEFNR, K.PROVISIEPERCSELL, K.PROVISIEPERCBUY,\n"
    "  PC.PRODUCTNAAM, PC.SOORT, PC.GESLACHT,\n"
    "  COALESCE(PC.EIGENNAAM, PC.CULTIVAR, C.OLDPRODUCTNAAM, PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS "
    "PRODUCTDISPLAYNAME,\n"
    "  C.\"Source\" AS CDATASOURCE, C.\"Hoofdgroep\" AS HOOFDGROEP, SZ.SIZENAME,\n"
    "  TW.TEELTWIJZE AS TEELTWIJZEOMSCHR, U1.UNITOMSCHR AS SELLUNITNAME, U2.UNITOMSCHR AS PRICEUNITNAME,\n"
    "  R.FUSTCOUNT, R.QTY, R.FUSTKOSTEN,\n"
    "  COALESCE(R.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0)\n"
    "    - COALESCE(LP.QTYTEKORT,0) - COALESCE(LP.QTYRETOUR,0) AS QTYNETTO,\n"
    "  R.QTY * KBP.STUKSPRICE AS PRIJS,\n"
    "  (COALESCE(R.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0)\n"
    "    - COALESCE(LP.QTYTEKORT,0) - COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE AS PRIJSNETTO,\n"
    "  LP.QTYUITVALZUUR * KBP.STUKSPRICE AS ZUURPRIJS\n");

// The package lines are summed per lot inside the R subquery, so a lot stays one row however many
// lines it has. Lines of 10 x 50 and 4 x 25 give FUSTCOUNT 14 and QTY 600; with QTYUITVAL 20 and
// QTYUITVALZUUR 5, QTYNETTO is 575, and at a STUKSPRICE of 0.10 PRIJS is 60.00 and PRIJSNETTO
// 57.50. Without lines QTY and PRIJS are empty, while QTYNETTO counts from 0 through its COALESCE.
// The outer joins keep a lot whose product, size or unit is not found.
const QString LotJoins = QStringLiteral(
    "LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n"
    "LEFT JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\")\n"
    "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = CS.\"SIZECODE\")\n"
    "LEFT JOIN TEELTWIJZEN TW ON (TW.ID = KBP.TEELTWIJZE)\n"
    "LEFT JOIN UNITCODES U1 ON (U1.UNITCODE = KBP.SELLUNITCODE)\n"
    "LEFT JOIN UNITCODES U2 ON (U2.UNITCODE = KBP.PRICEUNITCODE)\n"
    "LEFT JOIN (SELECT ID_LEVPARTIJEN, SUM(FUSTCOUNT) AS FUSTCOUNT, SUM(FUSTCOUNT * QTYPERFUST) AS QTY,\n"
    "    SUM(FUSTCOUNT * FUSTPRIJS) AS FUSTKOSTEN\n"
    "  FROM LEVPARTIJREGELS GROUP BY ID_LEVPARTIJEN) R ON (R.ID_LEVPARTIJEN = LP.ID)\n");

// The delivered lots of the note :ID, read when the note is expanded.
const QString LevPartijenSQL = QStringLiteral("SELECT LP.*,\n") + LotColumns +
                               QStringLiteral("FROM LEVPARTIJEN LP\n") + LotJoins +
                               QStringLiteral("WHERE (LP.ID_LEVNOTAS = :ID)\n"
                                              "ORDER BY LP.ID");

// The package lines of the delivered lot :ID, read when the lot is expanded.
const QString LevPartijRegelsSQL = QStringLiteral(
    "SELECT R.ID, R.ID_LEVPARTIJEN, R.REGELNR, R.FUSTCOUNT, R.QTYPERFUST, R.FUSTCODE, R.FUSTPRIJS,\n"
    "  R.FUSTVULLING, F.FUSTOMSCHR, R.FUSTCOUNT * R.QTYPERFUST AS QTY,\n"
    "  CAST(R.FUSTCOUNT * R.FUSTPRIJS AS NUMERIC(18,4)) AS FUSTKOSTEN\n"
    "FROM LEVPARTIJREGELS R\n"
    "LEFT JOIN FUSTCODES F ON (F.FUSTCODE = R.FUSTCODE)\n"
    "WHERE (R.ID_LEVPARTIJEN = :ID)\n"
    "ORDER BY R.ID");

// The note's columns beside a delivered lot's own (whose ID and OPM they would hide).
const QString NoteColumnsOfLot = QStringLiteral(
    "  L.AGENT, L.ARBEIDSKOSTEN, L.BTWPERC_HOOG, L.BTWPERC_LAAG, L.BUYER, L.CITESCERTIFNR,\n"
    "  L.DOWNPINVOICEPAYED, L.DOWNPINVOICESENT, L.E03_FRANCO, L.EABBERICHTCODE, L.EDI, L.EDITEST,\n"
    "  L.ELNBERICHTID, L.EMAILSUBJECT, L.FACTURENPRINTED, L.FACTUURNR, L.GEBRUIKSGELD, L.ID_QVMASTER,\n"
    "  L.INVOICEPAYED, L.INVOICESENT, L.LEVDATE, L.LEVNOTAPRINTED, L.MESSAGESERIAL, L.NAWVERVOERDER,\n"
    "  L.NOTADOCSTATUS, L.NOTANR, L.OPM AS NOTAOPM, L.OVERIGEKOSTEN, L.OVERIGEKOSTENOMSCHR, L.PALLETCODE,\n"
    "  L.PALLETCOUNT, L.PALLETSOWNER, L.PAYCONDINDEX, L.PLAATSAFZENDING, L.PLANTENPASPOORT, L.SELLER,\n"
    "  L.STATUS, L.TRANSACTIONOK, L.TRANSACTIONTYPE, L.VALUTADATE, L.VERVOERDER, L.VOORSCHFACTNR,\n"
    "  L.VOORSCHOTPERC, L.VOORSCHOTSAVE, L.WEIGHTGROSS, L.WEIGHTNET, L.ZUURRECLPRINTED,\n"
    "  QM.SCHEDULE, B.COMPANY_NAME AS BUYERNAME,\n");

// The delivered lots of every note. The lots lead (an outer join to their note, whose absence drops
// the lot): the engine then reads them in the order of their key, a window at a time, instead of
// joining and sorting every lot before the first row.
const QString AllPartijenSQL = QStringLiteral("SELECT LP.*,\n") + NoteColumnsOfLot + LotColumns +
                               QStringLiteral("FROM LEVPARTIJEN LP\n"
                                              "LEFT JOIN LEVNOTAS L ON (L.ID = LP.ID_LEVNOTAS)\n"
                                              "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n"
                                              "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n") +
                               LotJoins + QStringLiteral("WHERE (L.ID IS NOT NULL)\nORDER BY LP.ID");

// The number of rows of the lots page, as its statement reads them.
const QString AllPartijenCountSQL = QStringLiteral("SELECT COUNT(*) FROM (") +
                                    QString(AllPartijenSQL).remove(QStringLiteral("\nORDER BY LP.ID")) +
                                    QStringLiteral(")");

// --- grid declarations

using E = TGridEditor;
const QString kMoney = QStringLiteral(",0.00");
const QString kQty = QStringLiteral(",0");
// Background of the columns whose tag is 1, which are the invoice check boxes made by the box
// helper in noteColumns.
const QColor kInvoiceColor(255, 255, 200);

// TNotaTypeModel::data uses the type as an index into this list, so the item for 0 must stay first
// and the item for 1 second.
const QList<TGridComboItem> &typeItems()
{
    static const QList<TGridComboItem> items = {{0, QStringLiteral("Verkoop")},
                                                {1, QStringLiteral("Inkoop")}};
    return items;
}

// Builds the columns of the notes grid with two helpers: ro for values that are shown but not
// edited, and box for the check boxes that are stored in the note. Whether a column is read-only
// also decides what a double click does: on a read-only column it opens the note, on an editable
// one it is left to the cell's editor.
std::vector<TGridColumnDef> noteColumns()
{
    const auto ro = [](const char *field, const char *caption, int width = 80, const QString &format = {},
                       E editor = E::Text) {
        return TGridColumnDef{.field = QString::fromLatin1(field),
                              .caption = QString::fromLatin1(caption),
                              .width = width,
                              .displayFormat = format,
                              .editor = editor,
                              .readOnly = true};
    };
    // Leaves readOnly unset so that the box can be ticked in the grid. The tag is what the cell
    // styler in createControls looks for, so a box without it would lose its colour.
    const auto box = [](const char *field, const char *caption) {
        return TGridColumnDef{.field = QString::fromLatin1(field),
                              .caption = QString::fromLatin1(caption),
                              .width = 80,
                              .editor = E::CheckBox,
                              .tag = 1};
    };
    // SCHEDULE is hidden as a column because it is the first grouping level and names the groups.
    // Columns such as FUSTCOUNT or Notaprijsnet belong to the totals that are read late, which the
    // proxy model handles without any mark here.
    std::vector<TGridColumnDef> c = {
        {.field = "SCHEDULE",
         .caption = "Schema",
         .width = 120,
         .readOnly = true,
         .visible = false,
         .groupIndex = 0},
        ro("NOTANR", "Notanr", 70),
        {.field = "TRANSACTIONTYPE",
         .caption = "Type",
         .width = 70,
         .editor = E::ImageCombo,
         .items = typeItems()},
        ro("LEVDATE", "Lev.datum", 80, {}, E::Date),
        ro("FACTUURNR", "Factuurnr", 80),
        box("DOWNPINVOICESENT", "Voorsch.fact.verzonden"),
        box("INVOICESENT", "Facturen verzonden"),
        box("DOWNPINVOICEPAYED", "Voorsch.fact.betaald"),
        box("INVOICEPAYED", "Facturen betaald"),
        ro("FUSTCOUNT", "Fusten", 60, kQty),
        ro("QTYGROSS", "Verkocht", 80, kQty),
        ro("QTYNET", "Geleverd", 80, kQty),
        ro("NOTAPRIJSGROSS", "Notaprijs bruto", 90, kMoney),
        ro("QTYUITVAL", "Uitval", 70, kQty),
        ro("QTYUITVALZUUR", "Zuur", 70, kQty),
        ro("QTYTEKORT", "Tekort", 70, kQty),
        ro("QTYRETOUR", "Retour", 70, kQty),
        ro("UITVALPRIJS", "Uitvalprijs", 80, kMoney),
        ro("ZUURPRIJS", "Zuurprijs", 80, kMoney),
        ro("TEKORTPRIJS", "Tekortprijs", 80, kMoney),
        ro("RETOURPRIJS", "Retourprijs", 80, kMoney),
        ro("ARBEIDSKOSTEN", "Arbeidskosten", 80, kMoney),
        ro("OVERIGEKOSTEN", "Overige kosten", 80, kMoney),
        ro("FUSTKOSTEN", "Fustkosten", 80, kMoney),
        ro("TOTKOSTEN", "Totaal kosten", 80, kMoney),
        ro("PROVISIESELLGROSS", "Provisie verk. bruto", 90, kMoney),
        ro("PROVISIEBUYGROSS", "Provisie koper bruto", 90, kMoney),
        ro("PROVISIESELLCORR", "Provisie verk. corr.", 90, kMoney),
        ro("PROVISIEBUYCORR", "Provisie koper corr.", 90, kMoney),
        ro("Notaprijsnet", "Notaprijs netto", 90, kMoney),
        ro("NotaprijstotinclBTW", "Notaprijs tot. incl. BTW", 100, kMoney),
        ro("VALUTADATE", "Valutadatum", 80, {}, E::Date),
        ro("Voorschot", "Voorschotregeling", 60, {}, E::CheckBox),
        ro("VoorschotCalc", "Voorschot", 80, kMoney),
        ro("RestValutaDate", "Rest Valutadatum", 80, {}, E::Date),
        ro("InvoiceRest", "Bedrag Rest Factuur", 90, kMoney),
        ro("BTWtotaal", "BTW totaal", 80, kMoney),
        ro("Notaprijs_NoZuur", "Notaprijs zonder zuur", 90, kMoney),
        ro("BTWPERC_LAAG", "BTW% laag", 60, QStringLiteral("0.0#")),
        ro("BTWPERC_HOOG", "BTW% hoog", 60, QStringLiteral("0.0#")),
        ro("VERVOERDER", "Vervoerder", 100),
        ro("PLAATSAFZENDING", "Plaats afzending", 100),
        ro("GEBRUIKSGELD", "Gebruiksgeld", 80, kMoney),
        ro("PALLETCOUNT", "Pallets", 50),
        ro("PALLETCODE", "Palletcode", 70),
        ro("PALLETSOWNER", "Pallets eigenaar", 80),
        ro("PLANTENPASPOORT", "Plantenpaspoort", 100),
        ro("CITESCERTIFNR", "Cites certif.nr", 80),
        ro("FACTURENPRINTED", "Facturen geprint", 60),
        ro("VOORSCHFACTNR", "Voorsch.fact.nr", 80),
        ro("VOORSCHOTPERC", "Voorschot %", 60, QStringLiteral("0.##")),
        ro("OPM", "Opm", 160),
        ro("VATNR", "BTW nr", 90),
        ro("TOTPROVISIESELL", "Provisie verk. netto", 90, kMoney),
        ro("VoorschotBTW", "Voorschot BTW", 80, kMoney),
    };
    return c;
}

// The lot columns shared by the delivered-lots level and the lots page.
std::vector<TGridColumnDef> lotColumns()
{
    const auto col = [](const char *field, const char *caption, int width = 80, const QString &format = {}) {
        return TGridColumnDef{.field = QString::fromLatin1(field),
                              .caption = QString::fromLatin1(caption),
                              .width = width,
                              .displayFormat = format};
    };
    return {
        col("PARTIJNR", "Partij", 45),
        col("KOOPBRIEFNR", "Koopbriefnr", 80),
        col("KBPARTIJNR", "Kb.partij", 55),
        col("PRODUCTCODE", "Productcode", 75),
        col("PRODUCTDISPLAYNAME", "Product", 160),
        col("GESLACHT", "Geslacht", 100),
        col("SIZENAME", "Maat", 55),
        col("CDATASOURCE", "Herkomst", 70),
        col("TEELTWIJZEOMSCHR", "Teeltwijze", 80),
        col("FUSTCOUNT", "Fusten", 55, kQty),
        col("QTY", "Aantal", 70, kQty),
        col("QTYUITVAL", "Uitval", 60, kQty),
        col("QTYUITVALZUUR", "Zuur", 60, kQty),
        col("QTYTEKORT", "Tekort", 60, kQty),
        col("QTYRETOUR", "Retour", 60, kQty),
        col("QTYNETTO", "Netto", 70, kQty),
        col("STUKSPRICE", "Stuksprijs", 70, QStringLiteral("0.0000")),
        col("SELLUNITNAME", "Verkoopeenheid", 80),
        col("PRICEUNITNAME", "Prijseenheid", 80),
        col("PRIJS", "Prijs", 80, kMoney),
        col("PRIJSNETTO", "Prijs netto", 80, kMoney),
        col("ZUURPRIJS", "Zuurprijs", 70, kMoney),
        col("FUSTKOSTEN", "Fustkosten", 70, kMoney),
        col("CERTIFNR", "Certificaatnr", 80),
        col("OMSCHRRETOUR", "Omschr. retour", 100),
        col("OPM", "Opm", 140),
    };
}

// Puts the note's own columns in front and then adds the same lot columns as the detail level, so
// a change in lotColumns reaches both places. This page shows its dataset model directly, without
// TNotaTypeModel, so a TRANSACTIONTYPE other than 0 or 1 is not turned into 0 here.
std::vector<TGridColumnDef> allLotColumns()
{
    std::vector<TGridColumnDef> c = {
        {.field = "SCHEDULE", .caption = "Schema", .width = 110},
        {.field = "TRANSACTIONTYPE",
         .caption = "Type",
         .width = 60,
         .editor = E::ImageCombo,
         .readOnly = true,
         .items = typeItems()},
        {.field = "NOTANR", .caption = "Notanr", .width = 70},
        {.field = "LEVDATE", .caption = "Lev.datum", .width = 80, .editor = E::Date},
        {.field = "VALUTADATE", .caption = "Valutadatum", .width = 80, .editor = E::Date},
        {.field = "FACTUURNR", .caption = "Factuurnr", .width = 80},
        {.field = "BUYERNAME", .caption = "Koper", .width = 140},
    };
    for (TGridColumnDef &d : lotColumns())
        c.push_back(d);
    return c;
}

const TGridColumnDef kLineColumns[] = {
    {.field = "REGELNR", .caption = "Regel", .width = 45},
    {.field = "FUSTCOUNT", .caption = "Fusten", .width = 55, .displayFormat = ",0"},
    {.field = "QTYPERFUST", .caption = "Per fust", .width = 60, .displayFormat = ",0.##"},
    {.field = "FUSTCODE", .caption = "Fustcode", .width = 55},
    {.field = "FUSTOMSCHR", .caption = "Fust", .width = 120},
    {.field = "QTY", .caption = "Aantal", .width = 70, .displayFormat = ",0"},
    {.field = "FUSTPRIJS", .caption = "Fustprijs", .width = 65, .displayFormat = ",0.00##"},
    {.field = "FUSTKOSTEN", .caption = "Fustkosten", .width = 70, .displayFormat = ",0.00##"},
    {.field = "FUSTVULLING", .caption = "Vulling", .width = 50},
};

const TGridSummaryDef kNoteSummaries[] = {
    {.column = "NOTANR", .kind = TGridSummaryKind::Count, .format = "0 notas"},
};
// The same count is asked for in three places: the footer of the whole grid, the footer of each
// group and the group row. lotsFooter supplies a number for the first and leaves the entries of
// the other two unset.
const TGridSummaryDef kAllLotSummaries[] = {
    {.column = "NOTANR", .kind = TGridSummaryKind::Count, .format = "0 notapartijen"},
    {.column = "NOTANR",
     .kind = TGridSummaryKind::Count,
     .format = "0 notapartijen",
     .place = TGridSummaryPlace::GroupFooter},
    {.column = "NOTANR",
     .kind = TGridSummaryKind::Count,
     .format = "0 notapartijen",
     .place = TGridSummaryPlace::GroupRow},
};

// The tables of the views; they live as long as the program (the detail levels copy them when
// a row is expanded).
struct TNotasTables
{
    std::vector<TGridColumnDef> notes = noteColumns();
    std::vector<TGridColumnDef> lots = lotColumns();
    std::vector<TGridColumnDef> allLots = allLotColumns();
};

// Built at the first call, when the format constants used by noteColumns and lotColumns exist, and
// kept until the program ends. The grids and detail definitions can therefore refer to these
// vectors without owning them.
const TNotasTables &tables()
{
    static const TNotasTables t;
    return t;
}

// The notes as the grid sees them: the type is 1 (purchase) or 0 (sale, also for an empty or
// other value), so the two-item list always names it.
//
// A note's totals, and the fields that follow them, are read (TNotaListTotals) before the grid is
// given any of them.
class TNotaTypeModel : public QIdentityProxyModel
{
public:
    // The totals reader is borrowed, not owned. It may be null: find then marks no column as
    // waiting, so ensure is never reached and the pointer is not used.
    TNotaTypeModel(TNotaListTotals *totals, QObject *parent) : QIdentityProxyModel(parent), m_totals(totals)
    {
    }

    // The base class must take the source first, because find reads it back through sourceModel().
    // A reset or a layout change can bring other columns, so the remembered column numbers are
    // found again after each of them.
    void setSourceModel(QAbstractItemModel *source) override
    {
        QIdentityProxyModel::setSourceModel(source);
        find();
        if (!source) return;
        connect(source, &QAbstractItemModel::modelReset, this, [this] { find(); });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] { find(); });
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The totals are read before the cell is fetched below, so the value handed to the view
        // already contains them. Columns that do not wait skip this, so scrolling through plain
        // columns causes no totals query. The size test covers the time in which the source has
        // columns that find has not yet marked.
        if (index.isValid() && index.column() >= 0 && index.column() < int(m_waits.size()) &&
            m_waits[size_t(index.column())])
            ensure(index.row());
        if (index.isValid() && index.column() == m_typeColumn &&
            (role == Qt::DisplayRole || role == Qt::EditRole)) {
            // The raw edit value is read for both roles, since the text follows from the number. A
            // stored 1 gives "Inkoop"; 0, an empty value or for instance 7 gives 0 and "Verkoop".
            // Other roles, such as alignment, pass through unchanged.
            const QVariant v = QIdentityProxyModel::data(index, Qt::EditRole);
            const int type = (v.isValid() && !v.isNull() && v.toInt() == 1) ? 1 : 0;
            return role == Qt::DisplayRole ? typeItems()[type].text : QVariant(type);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // A view asking for a cell cannot take an error: it is shown once the view is done, and the
    // row's totals stay empty.
    void ensure(int row) const
    {
        // An exception must not travel through Qt's painting code. It is kept as an exception
        // pointer and shown from the event loop; because the model is the receiver of the queued
        // call, the message is dropped if the model is destroyed first.
        try {
            m_totals->Ensure(row);
        } catch (...) {
            QMetaObject::invokeMethod(
                const_cast<TNotaTypeModel *>(this), [e = std::current_exception()] { ShowException(e); },
                Qt::QueuedConnection);
        }
    }

    // Looks up once what data() needs for each cell: the number of the type column and, for each
    // column, whether its value waits for the totals. Without a source, or with one that is not a
    // TDataSetModel, the list stays empty and no column waits.
    void find()
    {
        QAbstractItemModel *source = sourceModel();
        m_typeColumn = source ? GridFindField(source, QStringLiteral("TRANSACTIONTYPE")) : -1;
        m_waits.clear();
        auto *fields = qobject_cast<TDataSetModel *>(source);
        for (int c = 0; fields && c < fields->columnCount(); ++c)
            m_waits.push_back(m_totals && m_totals->WaitsForTotals(fields->fieldAt(c)));
    }

    TNotaListTotals *m_totals;
    int m_typeColumn = -1;
    std::vector<bool> m_waits; // per column: its values wait for the note's totals
};

// The rows of one master row, read by a query of their own when the row is expanded: the
// statement of `like` with the master's ID as :ID. The query and its model belong to the detail view.
TGridDetailProvider rowsOfMaster(TQuery *like)
{
    // The provider is stored in the grid's detail definition and may outlive the pattern query, so
    // it watches the query through a QPointer. Once the query is gone, expanding a row gives no
    // model instead of using a dead pointer.
    QPointer<TQuery> statement(like);
    return [statement](const TGridRow &master, QObject *owner) -> QAbstractItemModel * {
        if (!statement) return nullptr;
        // Each expanded row gets a query of its own, so several notes or lots can be open side by
        // side without moving each other's rows. The statement text is taken at the moment of
        // expanding.
        auto *q = new TQuery(statement->Connection());
        q->setObjectName(statement->objectName());
        q->ReadOnly = true;
        q->RowsetSize = statement->RowsetSize;
        q->SetSQL(statement->SQL());
        q->ParamByName(QStringLiteral("ID")).Value = master.value(QStringLiteral("ID"));
        auto *model = new TDataSetModel(q, owner);
        // The query belongs to the model and the model to the owner, so closing the detail view
        // frees both. This is settled before Open, so a statement that fails leaves nothing
        // without an owner.
        q->setParent(model);
        q->Open();
        q->FetchAll();
        return model;
    };
}

// Reads a cell of the given row without making that row the current record. A missing field and an
// empty value both give 0, which NotaOfID and FocusedNota treat as no note.
qint64 largeInt(const TDataSet &ds, int row, const char *field)
{
    const TField *f = ds.FindField(QString::fromLatin1(field));
    return f ? ds.RowValue(row, f).toLongLong() : 0;
}

} // namespace

// --- the window ----------------------------------------------------------------------------------

TNotasForm::TNotasForm(TFbConnection &connection, TAflevDMod *trade, QWidget *parent)
    : QDialog(parent), m_connection(&connection), m_trade(trade)
{
    setObjectName(QStringLiteral("NotasForm"));
    setWindowTitle(QStringLiteral("Leveringsnotas"));
    resize(1200, 700);
    // The order matters: createControls gives the grids the models made here and copies the detail
    // queries into their providers, so the datasets have to exist first. The number kinds are
    // applied in between, before a grid takes up the fields.
    createDataSets();
    ApplyNumberKinds(this);
    createControls();

    // The default layouts are taken while the grids still look as they were declared. Taken after
    // the stored layouts were restored, they would make "Std.layout" return to the user's own
    // arrangement.
    DefaultNotasTabelLayout = NotascxGrid->saveLayout();
    DefaultNotaPartijenTabelLayout = m_lotLevel->saveLayout();
    DefaultPartijenTabelLayout = PartijencxGrid->saveLayout();
    RestoreGridLayout(QStringLiteral("NotasTabelLijstLayout"), *NotascxGrid);
    RestoreGridLayout(QStringLiteral("NotapartijenTabelLijstLayout"), *m_lotLevel);
    RestoreGridLayout(QStringLiteral("PartijenTabelLijstLayout"), *PartijencxGrid);
}

TNotasForm::~TNotasForm()
{
    // Cleared only when it names this window, so destroying another instance does not take away
    // the one the main form uses.
    if (NotasForm == this) NotasForm = nullptr;
    // The layout of an expanded note's lots has to be copied into m_lotLevel while the detail
    // views still exist, because the save below writes m_lotLevel and not those views.
    takeLotLevelLayout();
    SaveGridLayout(QStringLiteral("NotasTabelLijstLayout"), *NotascxGrid);
    SaveGridLayout(QStringLiteral("NotapartijenTabelLijstLayout"), *m_lotLevel);
    SaveGridLayout(QStringLiteral("PartijenTabelLijstLayout"), *PartijencxGrid);
    // The views go before the models and datasets they show.
    NotascxGrid->setModel(nullptr);
    PartijencxGrid->setModel(nullptr);
    CloseTables();
}

void TNotasForm::createDataSets()
{
    // Makes a query owned by the window, with rows fetched in blocks of 1000. rowsOfMaster copies
    // that block size, so it holds for the expanded rows as well.
    const auto query = [this](const char *name, const QString &sql) {
        auto *q = new TQuery(*m_connection, this);
        q->setObjectName(QString::fromLatin1(name));
        q->SetSQL(sql);
        q->RowsetSize = 1000;
        return q;
    };
    LevNotasFDQuery = query("LevNotasFDQuery", LevNotasSQL);
    // The statement joins other tables, so the table and key that receive an edit are named here.
    // This is what lets a ticked invoice box be stored; the other three queries are set to
    // read-only.
    LevNotasFDQuery->UpdateTable = QStringLiteral("LEVNOTAS");
    LevNotasFDQuery->KeyFields = QStringLiteral("ID");
    LevNotasFDQuery->GeneratorName = QStringLiteral("LEVNOTAS_ID_GEN");
    AddNotaMoneyCalcFields(*LevNotasFDQuery);
    LevNotasFDQuery->AddField({.FieldName = QStringLiteral("Voorschot"),
                               .DataType = TFieldType::ftBoolean,
                               .FieldKind = TFieldKind::fkCalculated,
                               .DisplayLabel = QStringLiteral("Voorschotregeling")});
    LevNotasFDQuery->AddField({.FieldName = QStringLiteral("RestValutaDate"),
                               .DataType = TFieldType::ftDateTime,
                               .FieldKind = TFieldKind::fkCalculated,
                               .DisplayLabel = QStringLiteral("Rest Valutadatum")});
    // The fields and settings are found once per opening, not once per note.
    LevNotasFDQuery->OnCalcFields = [this](TDataSet &ds) {
        // The first calculated row finds the fields and the settings, and later rows reuse them.
        // OpenTables empties both before a new opening, so the fields belong to the current
        // opening and changed settings take effect the next time the window is shown.
        if (!m_totals) {
            TNotaTotalsFieldNames names;
            // The down payment including VAT goes into the field VoorschotCalc, the name that the
            // grid column uses. The other names keep the defaults of TNotaTotalsFieldNames.
            names.VoorschotCalc_inclBTW = QStringLiteral("VoorschotCalc");
            m_totals = std::make_unique<TNotaTotalsFields>(NotaTotalsFields(ds, names));
            m_totalsSettings = std::make_unique<TNotaTotalsSettings>(TNotaTotalsSettings::Current());
        }
        CalcNotaTotals(*m_totals, *m_totalsSettings);
    };
    dsLevNotas = new TDataSource(LevNotasFDQuery, this);
    dsLevNotas->setObjectName(QStringLiteral("dsLevNotas"));

    // This query and the one for the package lines serve as patterns: OpenTables does not open
    // them, and rowsOfMaster copies their connection, name, block size and SQL for every row that
    // is expanded.
    LevPartijenFDQuery = query("LevPartijenFDQuery", LevPartijenSQL);
    LevPartijenFDQuery->ReadOnly = true;
    LevPartijRegelsFDQuery = query("LevPartijRegelsFDQuery", LevPartijRegelsSQL);
    LevPartijRegelsFDQuery->ReadOnly = true;
    AllPartijenFDQuery = query("AllPartijenFDQuery", AllPartijenSQL);
    AllPartijenFDQuery->ReadOnly = true;
    dsAllPartijen = new TDataSource(AllPartijenFDQuery, this);
    dsAllPartijen->setObjectName(QStringLiteral("dsAllPartijen"));

    // The notes pass from the query to m_notesModel, from there to the type model, and then to the
    // grid. The totals reader is made first because the type model asks it which columns wait as
    // soon as it receives its source.
    m_noteTotals = new TNotaListTotals(*LevNotasFDQuery, NotaTotalsSQL, this);
    m_notesModel = new TDataSetModel(LevNotasFDQuery, this);
    auto *typed = new TNotaTypeModel(m_noteTotals, this);
    typed->setSourceModel(m_notesModel);
    m_notesView = typed;
    m_allLotsModel = new TDataSetModel(AllPartijenFDQuery, this);
}

void TNotasForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(ToolBar);
    // Makes a toolbar action whose method runs inside Guarded, so an error in it is handled there
    // and does not escape into Qt's signal code.
    const auto action = [this](QAction *&a, const char *name, const QString &text,
                               QStyle::StandardPixmap icon, auto slot) {
        a = ToolBar->addAction(style()->standardIcon(icon), text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this,
                [this, slot] { Guarded([this, slot] { (this->*slot)(); }, this); });
    };
    // A local helper, not std::move: it turns a dataset step into a function that tests at the
    // time of the click whether the notes are open. The steps work on the notes dataset, whichever
    // page is in front.
    const auto move = [this](void (TDataSet::*step)()) {
        return [this, step] {
            if (LevNotasFDQuery->Active()) (LevNotasFDQuery->*step)();
        };
    };
    FirstAction = ToolBar->addAction(style()->standardIcon(QStyle::SP_MediaSkipBackward), QString());
    FirstAction->setToolTip(QStringLiteral("Eerste"));
    PriorAction = ToolBar->addAction(style()->standardIcon(QStyle::SP_MediaSeekBackward), QString());
    PriorAction->setToolTip(QStringLiteral("Vorige"));
    NextAction = ToolBar->addAction(style()->standardIcon(QStyle::SP_MediaSeekForward), QString());
    NextAction->setToolTip(QStringLiteral("Volgende"));
    LastAction = ToolBar->addAction(style()->standardIcon(QStyle::SP_MediaSkipForward), QString());
    LastAction->setToolTip(QStringLiteral("Laatste"));
    RefreshAction = ToolBar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QString());
    RefreshAction->setToolTip(QStringLiteral("Vernieuw data"));
    const std::pair<QAction *, void (TDataSet::*)()> steps[] = {{FirstAction, &TDataSet::First},
                                                                {PriorAction, &TDataSet::Prior},
                                                                {NextAction, &TDataSet::Next},
                                                                {LastAction, &TDataSet::Last},
                                                                {RefreshAction, &TDataSet::Refresh}};
    // The step is turned into a function in the capture list because a lambda cannot portably
    // capture a structured binding by its plain name in every language standard. Each connection
    // then holds its own copy and does not depend on the local array.
    for (const auto &[a, step] : steps)
        connect(a, &QAction::triggered, this, [this, run = move(step)] { Guarded(run, this); });
    ToolBar->addSeparator();
    action(ToggleGroupAction, "ToggleGroupAction", QStringLiteral("Klap geselecteerde groep uit"),
           QStyle::SP_ArrowDown, &TNotasForm::ToggleFocused);
    action(ExpandAllAction, "ExpandAllAction", QStringLiteral("Klap alle groepen uit"), QStyle::SP_ArrowDown,
           &TNotasForm::ExpandAll);
    action(CollapseAllAction, "CollapseAllAction", QStringLiteral("Klap alle groepen in"), QStyle::SP_ArrowUp,
           &TNotasForm::CollapseAll);
    action(StdLayoutAction, "StdLayoutAction", QStringLiteral("Std.layout"), QStyle::SP_DialogResetButton,
           &TNotasForm::RestoreStdLayout);
    ToolBar->addSeparator();
    action(BewerkNotaAction, "BewerkNotaAction", QStringLiteral("Bewerk nota"),
           QStyle::SP_FileDialogDetailedView, &TNotasForm::BewerkNota);
    // An empty widget that takes all spare width and so pushes the close action to the right end
    // of the toolbar.
    auto *spacer = new QWidget(ToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar->addWidget(spacer);
    SluitenAction =
        ToolBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Sluiten"));
    SluitenAction->setObjectName(QStringLiteral("SluitenAction"));
    // accept() ends in done(), so this action also stores a pending edit first and can be refused
    // by FormClose.
    connect(SluitenAction, &QAction::triggered, this, &QDialog::accept);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    // Notes, their delivered lots and package lines.
    // A page holding one grid.
    const auto page = [](const char *pageName, const char *gridName, TGridView *&grid) {
        // The sheet is made without a parent; addTab gives it to the tab widget, which then owns
        // it together with the grid inside.
        auto *sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(pageName));
        auto *pageLayout = new QVBoxLayout(sheet);
        pageLayout->setContentsMargins(2, 2, 2, 2);
        grid = new TGridView(sheet);
        grid->setObjectName(QString::fromLatin1(gridName));
        pageLayout->addWidget(grid);
        return sheet;
    };
    NotasTabSheet = page("NotasTabSheet", "NotascxGrid", NotascxGrid);
    const TNotasTables &t = tables();
    NotascxGrid->setDefinition({.columns = t.notes,
                                .summaries = kNoteSummaries,
                                .options = {.multiSelect = false, .showFooter = true, .keyField = "ID"}});
    NotascxGrid->setCellStyler([](const TGridRow &, const TGridColumn &column, TGridCellStyle &s) {
        if (column.tag() == 1) s.background = kInvoiceColor;
    });
    // The levels are built from the inside out: the package lines first, then the lots level that
    // refers to them. The shared pointer keeps the line level alive for as long as a definition
    // uses it.
    auto lineLevel = std::make_shared<TGridDetailDef>(
        TGridDetailDef{.view = {.columns = kLineColumns,
                                .options = {.readOnly = true, .multiSelect = false, .keyField = "ID"}},
                       .provider = rowsOfMaster(LevPartijRegelsFDQuery)});
    const TGridViewDef lotView{
        .columns = t.lots,
        .options = {.readOnly = true, .multiSelect = false, .showGroupPanel = false, .keyField = "ID"}};
    NotascxGrid->setDetailLevel(
        {.view = lotView, .provider = rowsOfMaster(LevPartijenFDQuery), .detail = lineLevel});
    // A hidden grid without a model that stands for the lots level as a whole. Detail views come
    // and go with each expanded note, so their common layout is kept, saved and restored through
    // this one.
    m_lotLevel = new TGridView(this);
    m_lotLevel->setObjectName(QStringLiteral("NotaPartijencxGridLevel"));
    m_lotLevel->setDefinition(lotView);
    m_lotLevel->hide();
    NotascxGrid->setModel(m_notesView);
    PageControl1->addTab(NotasTabSheet, QStringLiteral("Notas-Partijen-Partijregels"));

    // All delivered lots.
    PartijenTabSheet = page("PartijenTabSheet", "PartijencxGrid", PartijencxGrid);
    PartijencxGrid->setDefinition(
        {.columns = t.allLots,
         .summaries = kAllLotSummaries,
         .options = {.readOnly = true, .multiSelect = false, .showFooter = true, .keyField = "ID"}});
    PageControl1->addTab(PartijenTabSheet, QStringLiteral("Notapartijen"));
    // The lots page is read a window at a time, so counting rows in the grid would mean reading
    // them all. The footer asks lotsFooter first, which has the count read by a separate
    // statement.
    PartijencxGrid->gridData().setFooterSupplier(
        [this](const QList<TGridSummaryDef> &summaries) { return lotsFooter(summaries); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { bindLotsPage(); });

    // The grids follow and move the notes' current record; leaving a row posts its check boxes.
    LinkGridToModel(NotascxGrid, m_notesModel, this);
    connect(NotascxGrid, &TGridView::rowDoubleClicked, this, [this](int row, const QString &column) {
        // A double click on a check box ticks it; elsewhere it opens the note.
        const TGridColumn *c = NotascxGrid->column(column);
        // A cell outside any known column gives null and is treated like a read-only one, so it
        // opens the note.
        if (c && !c->readOnly()) return;
        Guarded(
            [this, row] {
                // Takes the note from the row that was double-clicked, not from the focused row,
                // and does nothing when the note cannot be found.
                TNotaToOpen n;
                if (NotaOfID(largeInt(*LevNotasFDQuery, row, "ID"), n)) OpenNota(n);
            },
            this);
    });
    // The master row is turned into a note ID at once. Row numbers can shift after a sort or a
    // refresh, while the handlers made in onDetailExpanded keep working for as long as the detail
    // is open.
    connect(NotascxGrid, &TGridView::detailExpanded, this, [this](int masterRow, TGridView *lots) {
        onDetailExpanded(lots, largeInt(*LevNotasFDQuery, masterRow, "ID"));
    });
    connect(PartijencxGrid, &TGridView::rowDoubleClicked, this,
            [this] { Guarded([this] { BewerkNota(); }, this); });

    // Pop-up menus.
    NotasPopupMenu = new QMenu(this);
    NotasPopupMenu->setObjectName(QStringLiteral("NotasPopupMenu"));
    BewerkNotaItem = NotasPopupMenu->addAction(QStringLiteral("Bewerk nota"));
    BewerkNotaItem->setObjectName(QStringLiteral("BewerkNotaItem"));
    BewerkNotaItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    CopyNotasItem = NotasPopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    CopyNotasItem->setObjectName(QStringLiteral("CopyNotasItem"));
    CopyNotasItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    PartijenPopupMenu = new QMenu(this);
    PartijenPopupMenu->setObjectName(QStringLiteral("PartijenPopupMenu"));
    CopyPartijenItem = PartijenPopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    CopyPartijenItem->setObjectName(QStringLiteral("CopyPartijenItem"));
    CopyPartijenItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Both pages have a copy action on Ctrl+C. Limiting each one to its own page and the widgets
    // in it makes the focused page decide; with window-wide shortcuts Qt would find the key
    // ambiguous and run neither action.
    for (QAction *a : {BewerkNotaItem, CopyNotasItem})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    CopyPartijenItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    NotasTabSheet->addActions({BewerkNotaItem, CopyNotasItem});
    PartijenTabSheet->addAction(CopyPartijenItem);
    connect(BewerkNotaItem, &QAction::triggered, this, [this] { Guarded([this] { BewerkNota(); }, this); });
    connect(CopyNotasItem, &QAction::triggered, this,
            [this] { Guarded([this] { CopyNotasToClipboard(); }, this); });
    connect(CopyPartijenItem, &QAction::triggered, this,
            [this] { Guarded([this] { CopyPartijenToClipboard(); }, this); });
    const auto popup = [](TGridView *grid, QMenu *menu) {
        // The menu is attached to the inner tree view. For a scrolling view Qt gives the position
        // relative to the viewport, so the viewport does the conversion; using the tree view
        // itself would shift the menu by the height of the header.
        grid->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            grid->treeView(), &QWidget::customContextMenuRequested, menu,
            [grid, menu](const QPoint &p) { menu->popup(grid->treeView()->viewport()->mapToGlobal(p)); });
    };
    popup(NotascxGrid, NotasPopupMenu);
    popup(PartijencxGrid, PartijenPopupMenu);
}

void TNotasForm::onDetailExpanded(TGridView *lots, qint64 notaID)
{
    // An expanded note's lots take the stored layout of their level; a double click in them or
    // in their lines opens the note.
    lots->applyLayout(m_lotLevel->currentLayout());
    // The handlers below keep a guarded pointer and the note's ID. One handler serves both levels,
    // because a double click on a lot and one on a package line open the same note.
    QPointer<TNotasForm> self(this);
    const auto open = [self, notaID] {
        if (!self) return;
        Guarded(
            [self, notaID] {
                TNotaToOpen n;
                if (self->NotaOfID(notaID, n)) self->OpenNota(n);
            },
            self);
    };
    connect(lots, &TGridView::rowDoubleClicked, this, open);
    connect(lots, &TGridView::detailExpanded, this, [this, open](int, TGridView *lines) {
        connect(lines, &TGridView::rowDoubleClicked, this, open);
    });
}

// Several detail views can carry the searched name; hasDetailLevel picks a grid of lots, since the
// package lines have no level below them. With no note expanded nothing is copied and m_lotLevel
// keeps the layout it had.
void TNotasForm::takeLotLevelLayout()
{
    // The layout of the last expanded note's lots is the level's layout.
    const auto views =
        NotascxGrid->findChildren<TGridView *>(NotascxGrid->objectName() + QStringLiteral("Detail"));
    for (TGridView *v : views)
        if (v->hasDetailLevel()) {
            m_lotLevel->applyLayout(v->currentLayout());
            return;
        }
}

// May be called as often as needed: it runs on a page change, when the window is shown and before
// copying, and each step is skipped if already done. While the notes are closed it does nothing,
// so changing pages then starts no read. CloseTables takes the model away, and this gives it back
// at the next showing.
void TNotasForm::bindLotsPage()
{
    // The lots page is opened and reads its rows when it is first shown.
    if (PageControl1->currentWidget() != PartijenTabSheet || !LevNotasFDQuery->Active()) return;
    if (!AllPartijenFDQuery->Active()) AllPartijenFDQuery->Open();
    if (PartijencxGrid->model() != m_allLotsModel) PartijencxGrid->setModel(m_allLotsModel);
}

// Has three possible answers. No value at all tells the grid to work out the footer itself; a list
// with unset entries means the count is still on its way; a filled list gives the count. The count
// is read once per opening, in the background, and kept in m_lotsCount.
std::optional<std::vector<QVariant>> TNotasForm::lotsFooter(const QList<TGridSummaryDef> &summaries)
{
    // The count statement knows nothing of the grid's filter. With 5000 lots and a filter that
    // leaves 12, it would still say 5000, so a filtered list is left to the grid.
    if (!AllPartijenFDQuery->Active() || AllPartijenFDQuery->Filtered()) return std::nullopt;
    for (const TGridSummaryDef &s : summaries)
        if (s.place == TGridSummaryPlace::Footer && s.kind != TGridSummaryKind::Count &&
            s.kind != TGridSummaryKind::None)
            return std::nullopt; // only the count is read apart
    std::vector<QVariant> values(static_cast<size_t>(summaries.size()));
    if (!m_lotsCount) {
        // A read that is present is still running. The grid may ask many times before the answer
        // comes, and this keeps it from starting a second read each time.
        if (!m_lotsCountRead) {
            // The answer arrives later, when the window may be gone, so the callback tests a
            // guarded pointer before it touches any member.
            const QPointer<TNotasForm> self(this);
            m_lotsCountRead = std::make_unique<TBackgroundRead>(
                m_connection->params(), std::vector<TReadStatement>{{AllPartijenCountSQL, {}}}, this,
                [self](std::optional<std::vector<TBackgroundRead::TRows>> rows) {
                    if (!self) return;
                    // The read ends here (its thread is done).
                    const std::unique_ptr<TBackgroundRead> read = std::move(self->m_lotsCountRead);
                    // An answer that comes after the page was closed is dropped, so a later
                    // opening does not start with an old count.
                    if (!self->AllPartijenFDQuery->Active()) return;
                    if (rows && !rows->empty() && !rows->front().isEmpty() &&
                        !rows->front().front().isEmpty())
                        self->m_lotsCount = rows->front().front().front().toLongLong();
                    else
                        self->m_lotsCount = -1; // the grid counts its rows itself
                    // Makes the grid ask lotsFooter again. m_lotsCount has to be set by now, with
                    // a number or with -1; otherwise the question would start another read.
                    Guarded([self] { self->PartijencxGrid->footerSupplierReady(); }, self);
                });
        }
        return values; // placeholders until the count comes
    }
    // The -1 of a failed or empty read is remembered too, so the grid counts its own rows and the
    // statement is not tried again until the tables have been closed and reopened.
    if (*m_lotsCount < 0) return std::nullopt;
    // The values keep the order of the summaries. For kAllLotSummaries and 5000 lots the first
    // entry becomes 5000, and the entries for the group footer and the group row stay unset.
    for (size_t i = 0; i < values.size(); ++i)
        if (summaries[qsizetype(i)].place == TGridSummaryPlace::Footer &&
            summaries[qsizetype(i)].kind == TGridSummaryKind::Count)
            values[i] = QVariant::fromValue<qlonglong>(*m_lotsCount);
    return values;
}

TGridView *TNotasForm::activeGrid() const
{
    return PageControl1->currentWidget() == PartijenTabSheet ? PartijencxGrid : NotascxGrid;
}

// --- opening and closing

void TNotasForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt also sends a show event when a minimised window comes back. The flag limits the opening
    // to the first event of a showing, and it is set before FormShow so that done() still closes
    // everything if the opening fails halfway.
    if (m_showing) return;
    m_showing = true;
    Guarded([this] { FormShow(); }, this);
}

// Closing by the toolbar, by Escape or by the window frame comes through here. If the pending edit
// cannot be stored, FormClose returns false and the window stays open. Clearing m_showing lets the
// next showing open the tables afresh.
void TNotasForm::done(int result)
{
    if (m_showing && !FormClose()) return;
    m_showing = false;
    QDialog::done(result);
}

void TNotasForm::OpenTables()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Both guards run on every way out, also when opening fails, so neither the wait cursor nor a
    // frozen grid is left behind. They run in reverse order: the grid is released first, then the
    // cursor.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    NotascxGrid->beginUpdate();
    const auto resume = qScopeGuard([this] { NotascxGrid->endUpdate(); });
    if (!LevNotasFDQuery->Active()) {
        // Must come before Open: reading the first rows may already calculate fields, and that
        // would use field pointers and settings of an earlier opening.
        m_totals.reset();
        m_totalsSettings.reset();
    }
    if (!LevNotasFDQuery->Active()) LevNotasFDQuery->Open();
    // The notes are grouped by their list: all of them are read, their totals as they are shown
    // (m_noteTotals). A note's lots and a lot's lines are read when it is expanded (LevPartijenFDQuery
    // and LevPartijRegelsFDQuery give their SQL), the lots page when it is shown.
    LevNotasFDQuery->FetchAll();
}

// Can be called twice, as happens when the window is closed and later destroyed. The lots grid is
// detached and a running count dropped before the queries close. The notes grid keeps its model,
// because nothing but createControls binds it, whereas bindLotsPage binds the lots grid again.
void TNotasForm::CloseTables()
{
    PartijencxGrid->setModel(nullptr);
    m_lotsCountRead.reset();
    m_lotsCount.reset();
    for (TQuery *q : {AllPartijenFDQuery, LevPartijRegelsFDQuery, LevPartijenFDQuery, LevNotasFDQuery})
        q->Close();
    m_totals.reset();
}

// The notes must be open first, since bindLotsPage does nothing while they are closed. The second
// call matters when the window is shown again with the lots page in front, as no page change
// happens then.
void TNotasForm::FormShow()
{
    OpenTables();
    bindLotsPage();
}

bool TNotasForm::FormClose()
{
    if (LevNotasFDQuery->Active()) {
        try {
            // Stores a box that was ticked but whose row was not yet left. If that fails, the
            // error is shown and nothing is closed, so the user can still correct the edit.
            LevNotasFDQuery->CheckBrowseMode();
        } catch (...) {
            ShowException(std::current_exception(), this);
            return false;
        }
    }
    // Done before the tables close, because the expanded notes and the column layout of their lots
    // can disappear together with the rows.
    takeLotLevelLayout();
    CloseTables();
    return true;
}

// --- notes

bool TNotasForm::NotaOfID(qint64 id, TNotaToOpen &nota) const
{
    // Fails for an ID of 0, which largeInt gives for an empty or missing value, so callers need no
    // test of their own.
    if (!LevNotasFDQuery->Active() || id <= 0) return false;
    const QVariant found = LevNotasFDQuery->Lookup(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(id),
                                                   QStringLiteral("ID;ID_QVMASTER;BUYER;AGENT;SELLER"));
    const QVariantList v = found.toList();
    // The values come back in the order of the field list above. A note that was not found gives
    // an empty list, and this test stops before any element is read. An empty party or list number
    // becomes 0.
    if (v.size() < 5 || v[0].isNull()) return false;
    nota = {.NotaID = v[0].toLongLong(),
            .QVMASTERID = v[1].toInt(),
            .BUYER = v[2].toLongLong(),
            .AGENT = v[3].toLongLong(),
            .SELLER = v[4].toLongLong()};
    return true;
}

// Finds the note behind the focused row of the page in front. On the lots page the row itself
// carries the note's list and parties, as AllPartijenSQL selects them, so nothing is looked up
// there; on the notes page the row's ID goes through NotaOfID.
bool TNotasForm::FocusedNota(TNotaToOpen &nota) const
{
    if (PageControl1->currentWidget() == PartijenTabSheet) {
        const int row = PartijencxGrid->focusedRow();
        // No focused row, for instance in an empty grid, gives a negative number. The test against
        // the row count keeps a row number that is no longer valid from being read.
        if (row < 0 || !AllPartijenFDQuery->Active() || row >= AllPartijenFDQuery->RowCount()) return false;
        const TDataSet &ds = *AllPartijenFDQuery;
        nota = {.NotaID = largeInt(ds, row, "ID_LEVNOTAS"),
                .QVMASTERID = int(largeInt(ds, row, "ID_QVMASTER")),
                .BUYER = largeInt(ds, row, "BUYER"),
                .AGENT = largeInt(ds, row, "AGENT"),
                .SELLER = largeInt(ds, row, "SELLER")};
        return nota.NotaID > 0;
    }
    const int row = NotascxGrid->focusedRow();
    if (row < 0 || !LevNotasFDQuery->Active() || row >= LevNotasFDQuery->RowCount()) return false;
    return NotaOfID(largeInt(*LevNotasFDQuery, row, "ID"), nota);
}

void TNotasForm::OpenNota(const TNotaToOpen &nota)
{
    // A trade module given to the constructor goes before the program's own. CreateNotasForm
    // passes none, so the window of the program takes the global one at the moment a note is
    // opened.
    TAflevDMod *trade = m_trade ? m_trade : AflevDMod;
    if (!trade) throw EQuivaneError(QStringLiteral("De handelsgegevens zijn niet geopend."));
    // A ticked box goes to the database before the note window reads the note.
    if (LevNotasFDQuery->Active()) LevNotasFDQuery->CheckBrowseMode();
    OpenNotaForm(*trade, nota);
}

void TNotasForm::BewerkNota()
{
    TNotaToOpen n;
    if (FocusedNota(n)) OpenNota(n);
}

// --- grid commands

void TNotasForm::ToggleFocused()
{
    // A focused note opens or closes its lots; otherwise the focused group opens or closes.
    TGridView *grid = activeGrid();
    const int row = grid->focusedRow();
    // The lots page has no detail level, so there the command works on the group. On the notes
    // page a focused note goes first, and the group is used when no data row has the focus.
    if (row >= 0 && grid->hasDetailLevel()) {
        if (grid->detailView(row))
            grid->collapseDetail(row);
        else
            grid->expandDetail(row);
        return;
    }
    grid->toggleFocusedGroup();
}

void TNotasForm::ExpandAll()
{
    activeGrid()->expandAllGroups();
}

void TNotasForm::CollapseAll()
{
    activeGrid()->collapseAllGroups();
}

void TNotasForm::RestoreStdLayout()
{
    // Resets the page in front and leaves the other as it is. The default layouts are those taken
    // in the constructor.
    if (activeGrid() == PartijencxGrid) {
        PartijencxGrid->restoreLayout(DefaultPartijenTabelLayout);
        return;
    }
    NotascxGrid->restoreLayout(DefaultNotasTabelLayout);
    m_lotLevel->restoreLayout(DefaultNotaPartijenTabelLayout);
    // The lots level is restored first, and its result is then put on the notes that are already
    // expanded. Without this they would keep their old columns, and takeLotLevelLayout could carry
    // those back into the level at closing.
    const TGridLayout lots = m_lotLevel->currentLayout();
    for (TGridView *v :
         NotascxGrid->findChildren<TGridView *>(NotascxGrid->objectName() + QStringLiteral("Detail")))
        if (v->hasDetailLevel()) v->applyLayout(lots);
}

void TNotasForm::CopyNotasToClipboard()
{
    QGuiApplication::clipboard()->setText(GridAsText(*NotascxGrid));
}

void TNotasForm::CopyPartijenToClipboard()
{
    // The page opens when it is shown, so this makes sure that its dataset and model are in place
    // before the text is made.
    bindLotsPage();
    if (!AllPartijenFDQuery->Active()) return;
    // The lots are read a window at a time, and the text would otherwise hold just the rows read
    // so far. The notes need no such step, because OpenTables has already read them all.
    AllPartijenFDQuery->FetchAll();
    QGuiApplication::clipboard()->setText(GridAsText(*PartijencxGrid));
}

// --- made at start-up, and the main window's commands --------------------------------------------

std::unique_ptr<TNotasForm> CreateNotasForm()
{
    // Without the global data module there is no database connection to work on, so no window is
    // made and NotasForm stays as it was.
    if (!QVglobalDmod) return nullptr;
    auto form = std::make_unique<TNotasForm>(QVglobalDmod->QVdatabase);
    // The caller owns the window and this pointer merely refers to it; the destructor clears it
    // when the caller lets the window go.
    NotasForm = form.get();
    return form;
}

namespace {

// Answers two commands of the main form for as long as it lives. It holds the form and the trade
// module through guarded pointers, so either may be destroyed before it.
class TNotasCommands : public QObject, public IQVaflevCommandHandler
{
public:
    TNotasCommands(TQuivaneMainForm &form, TAflevDMod &trade) : m_form(&form), m_trade(&trade)
    {
        form.BindCommand(TQVaflevCommand::Notas, this);
        form.BindCommand(TQVaflevCommand::OpenNote, this);
    }
    void RunCommand(TQVaflevCommand command) override
    {
        // The constructor binds this object to two commands, so whatever is not Notas is OpenNote.
        // A third binding would need a case of its own here.
        if (command == TQVaflevCommand::Notas)
            showOverview();
        else
            openNote();
    }
    ~TNotasCommands() override
    {
        // If the form is already gone there is nothing to unbind. Otherwise the form must forget
        // this object, or a later command would call a destroyed handler.
        if (!m_form) return;
        m_form->BindCommand(TQVaflevCommand::Notas, nullptr);
        m_form->BindCommand(TQVaflevCommand::OpenNote, nullptr);
    }

private:
    void showOverview()
    {
        // The window is looked up at the time of the command, so it may be made after the commands
        // are bound; without a window the command does nothing.
        if (NotasForm) TNotasForm::ShowModal(*NotasForm);
    }

    // The focused note of the letter's notes, with the letter's list, type and parties.
    void openNote()
    {
        if (!m_trade) return;
        TQuery *letters = m_trade->qryKBrieven;
        TQuery *notes = m_trade->qryKBriefNotas;
        // Both datasets need a current record, because the note's ID comes from one and its list,
        // type and parties from the other. If either is closed or empty the command ends without a
        // message.
        if (!letters->Active() || letters->IsEmpty() || !notes->Active() || notes->IsEmpty()) return;
        const auto big = [](TQuery *q, const char *field) {
            return q->FieldByName(QString::fromLatin1(field))->AsLargeInt();
        };
        // Unlike the overview, this passes the letter's own TransactionType instead of -1, and
        // takes the buyer, agent and seller from the letter rather than from the note.
        ShowModalNotaForm(*m_trade, letters->FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger(),
                          letters->FieldByName(QStringLiteral("TransactionType"))->AsInteger(),
                          big(notes, "ID"), big(letters, "BUYER"), big(letters, "AGENTPARTY"),
                          big(letters, "SELLER"));
    }

    QPointer<TQuivaneMainForm> m_form;
    QPointer<TAflevDMod> m_trade;
};

} // namespace

// The caller has to keep the returned object: destroying it takes both commands off the form
// again.
std::unique_ptr<QObject> BindNotasCommands(TQuivaneMainForm &form, TAflevDMod &trade)
{
    return std::make_unique<TNotasCommands>(form, trade);
}
