/*
 * Runs the modal window for one delivery or receipt note and prints, queues and registers that
 * note. The note, its delivered lots and their package lines are updatable queries inside one
 * transaction of the form; edits are settled from the package line up to the note, because each
 * level refers to the stored ID of the one above. FormShow calls OpenNotaTables, which loads or
 * creates the note; after that, field change handlers fill in dependent values and deferred
 * refreshes re-read the sums. OK, Cancel and a lost connection end in done(), where FormCloseQuery
 * may keep the window open and FormClose closes the queries. Chain register numbers are the
 * exception: they are first written in a separate transaction, so that they survive a cancelled
 * note.
 */
#include "trade/NotaUnit.h"

#include "components/FieldForm.h"
#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/InfoMemoForm.h"
#include "core/NumberKinds.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/MemTable.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/FactuurdataForm.h"
#include "trade/GridRowLink.h"
#include "trade/KREtradeHook.h"
#include "trade/NotaRules.h"
#include "trade/NotaTotals.h"
#include "trade/OutboxPage.h"
#include "trade/PrintEditReportFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Replacements for the clock and for running the dialog. An empty function means the normal
// behaviour. When ShowModal is set, showEvent no longer calls FormShow, so whoever sets it has to
// open the note.
TNotaForm::TTestSeams TNotaForm::TestSeams;

namespace {

// The date without a time, used both for a new note's delivery date and for the invoice actions
// that are due. Taking it from one place keeps the two in agreement when the clock is replaced
// through TestSeams.Today.
TDateTime noteToday()
{
    return TNotaForm::TestSeams.Today ? TNotaForm::TestSeams.Today() : TDateTime::now().datePart();
}

} // namespace

namespace {

constexpr int kHelpContext = 76052;

// --- SQL ------------------------------------------------------------------------------

// The note with its parties, agent party, countries, list and totals.
const QString EditNotasSQL =
    QStringLiteral(
        "SELECT L.*,\n"
        "  B.COMPANY_NAME, B.LEGAL_NAME, B.STREET_NAME, B.STREET_NUMBER, B.STREET_NUMBER_SUFFIX, "
        "B.POSTCODE,\n"
        "  B.CITY_NAME, B.COUNTRY_CODE, B.COMPANY_NAME_LEV, B.STREET_NAME_LEV, B.STREET_NUMBER_LEV,\n"
        "  B.STREET_NUMBER_SUFFIX_LEV, B.POSTCODE_LEV, B.CITY_NAME_LEV, B.COUNTRY_CODE_LEV, B.TEL, B.FAX, "
        "B.EMAIL,\n"
        "  B.VOORNAAM, B.KVK, B.BKD, B.VATNR,\n"
        "  S.COMPANY_NAME AS SELLER_NAME, S.STREET_NAME AS SELLER_STREET, S.STREET_NUMBER AS "
        "SELLER_STREETNR,\n"
        "  S.STREET_NUMBER_SUFFIX AS SELLER_STREETNR_SUFFIX, S.POSTCODE AS SELLER_POSTCODE,\n"
        "  S.CITY_NAME AS SELLER_CITY,\n"
        "  I.DESCRIPTION AS AGENTNAME, I.RELATIENR, I.GLN AS IVBGLN,\n"
        "  COALESCE(KL.LAND, TRIM(B.COUNTRY_CODE)) AS KOPER_LAND, COALESCE(VL.LAND, TRIM(S.COUNTRY_CODE)) AS "
        "VERKOPER_LAND,\n"
        "  COALESCE(LL.LAND, TRIM(B.COUNTRY_CODE_LEV)) AS LEV_LAND, QM.SCHEDULE,\n"
        "  T.FUSTCOUNT, T.FUSTKOSTEN, T.QTYGROSS, T.NOTAPRIJSGROSS, T.PROVISIESELLGROSS, "
        "T.PROVISIEBUYGROSS,\n"
        "  U.QTYUITVAL, U.QTYUITVALZUUR, U.QTYTEKORT, U.QTYRETOUR AS QTYRETOOUR, U.UITVALPRIJS, "
        "U.ZUURPRIJS,\n"
        "  U.TEKORTPRIJS, U.RETOURPRIJS,\n"
        "  COALESCE(T.FUSTKOSTEN,0) + COALESCE(L.GEBRUIKSGELD,0) + COALESCE(L.ARBEIDSKOSTEN,0)\n"
        "    + COALESCE(L.OVERIGEKOSTEN,0) AS TOTKOSTEN,\n"
        "  COALESCE(T.PROVISIESELLGROSS,0) - COALESCE(U.PROVISIESELLCORR,0) AS TOTPROVISIESELL,\n"
        "  U.PROVISIESELLCORR, U.PROVISIEBUYCORR, U.MINKOOPBRIEFNR, U.KOOPBRIEFOPM\n"
        "FROM LEVNOTAS L\n"
        "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
        "LEFT JOIN EANCOMNRS S ON (S.EAN = L.SELLER)\n"
        "LEFT JOIN IVBS I ON (I.ID = (SELECT FIRST 1 I2.ID FROM IVBS I2\n"
        "    WHERE (I2.GLN = COALESCE(L.AGENT,0)) AND ((I2.GLN_SELLER = L.SELLER) OR (I2.GLN_SELLER IS "
        "NULL))\n"
        "    ORDER BY I2.GLN_SELLER NULLS LAST, I2.ID))\n"
        "LEFT JOIN UBDLANDCODES KL ON (KL.UDBCODE = B.COUNTRY_CODE)\n"
        "LEFT JOIN UBDLANDCODES VL ON (VL.UDBCODE = S.COUNTRY_CODE)\n"
        "LEFT JOIN UBDLANDCODES LL ON (LL.UDBCODE = B.COUNTRY_CODE_LEV)\n"
        "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
    NotaLotTotalsJoinsSQL(
        QStringLiteral("LEVPARTIJEN LP"), QStringLiteral("LP.ID_LEVNOTAS = :IDNOTA"),
        QStringLiteral("MIN(K.KOOPBRIEFNR) AS MINKOOPBRIEFNR, MIN(K.OPM) AS KOOPBRIEFOPM")) +
    QStringLiteral("WHERE L.ID = :IDNOTA");

// The delivered lots of the note (an order clause follows).
const QString EditNotaPartijenSQL =
    QStringLiteral(
        "SELECT LP.*,\n"
        "  KBP.SELLUNITPRICE, KBP.QTYUNIT, KBP.KBPARTIJNR, KBP.PRODUCTCODE, KBP.QTYVERKOCHT, "
        "KBP.SELLUNITQTY,\n"
        "  KBP.SELLUNITCODE, KBP.FUSTCODEVOORKEUR, KBP.QTYPERFUSTVOORK, KBP.LEVDATETIME, KBP.LEVDATETIME2,\n"
        "  KBP.SIZECODE, KBP.PRICEUNITCODE, KBP.STUKSPRICE,\n"
        "  SU.UNITOMSCHR AS SELLUNITNAME, PU.UNITOMSCHR AS PRICEUNITNAME, K.KOOPBRIEFNR,\n"
        "  PC.PRODUCTNAAM, PC.CULTIVAR, PC.SOORT, PC.GESLACHT,\n") +
    TNotaRules::LotDisplayNameSQL() +
    QStringLiteral("  F.FUSTOMSCHR AS FUSTVOORK,\n"
                   "  CS.ID AS CSIZES, CS.SIZECODE AS CSIZES_SIZECODE, CSZ.SIZENAME AS CSIZES_SIZENAME,\n"
                   "  CD.ID AS CDATA, CD.\"Source\" AS CDATA_SOURCE, CD.\"Hoofdgroep\", CD.GESLACHTCODE,\n"
                   "  CD.\"Country_of_Origin\" AS LANDCODE, UL.LAND,\n"
                   "  SZ.SIZENAME, COALESCE(ASZ.SIZENAME, SZ.SIZENAME) AS ALTSIZENAME,\n"
                   "  AMC.\"Omschrijving\" AS AMVRIJCOND, KLC.\"Omschrijving\" AS KLASSECOND,\n"
                   "  CEC.\"Omschrijving\" AS CERTIFCOND,\n"
                   "  TW.TEELTWIJZE AS TEELTWIJZEOMSCHR,\n"
                   "  RG.FUSTCOUNT, RG.QTY, RG.FUSTKOSTEN,\n"
                   "  COALESCE(RG.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0) - "
                   "COALESCE(LP.QTYTEKORT,0)\n"
                   "    - COALESCE(LP.QTYRETOUR,0) AS QTYNETTO,\n"
                   "  COALESCE(RG.QTY,0) * KBP.STUKSPRICE AS PRIJS,\n"
                   "  (COALESCE(RG.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0) - "
                   "COALESCE(LP.QTYTEKORT,0)\n"
                   "    - COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE AS PRIJSNETTO\n") +
    TNotaRules::DeliveredLotsFromSQL(QStringLiteral(
        "LEFT JOIN SIZES ASZ ON (ASZ.SIZECODE = LP.ALTSIZECODE)\n"
        "LEFT JOIN CONDITIES AMC ON (AMC.\"Code\" = COALESCE(CD.AMVRIJCODE, LP.AMVRIJCODE))\n"
        "LEFT JOIN CONDITIES KLC ON (KLC.\"Code\" = COALESCE(CD.\"Klasse\", LP.KLASSECODE))\n"
        "LEFT JOIN CONDITIES CEC ON (CEC.\"Code\" = COALESCE(CD.CERTIFCODE, LP.CERTIFCODE))\n"));

// The stock sizes of the cultivars with what the list sold and delivered of them.
const QString CDataMatchingSQL = QStringLiteral(
    "SELECT CD.ID AS IDCDATA, CD.BOLPRODUCTCODE, KL.\"Omschrijving\" AS KLASSE, CD.\"CertifNr\", "
    "CD.\"Source\",\n"
    "  CS.ID AS IDCSIZES, CS.SIZECODE, CS.SIZENAMEOLD, SZ.SIZENAME, CS.\"Status\" AS CSIZESSTATUS, "
    "CS.\"Aantal\",\n"
    "  CS.\"Geboekt\",\n"
    "  COALESCE(NULLIF(TRIM(PC.EIGENNAAM),''), NULLIF(TRIM(PC.CULTIVAR),''), "
    "NULLIF(TRIM(CD.OLDPRODUCTNAAM),''),\n"
    "    PC.PRODUCTNAAM) AS DISPLAYNAME,\n"
    "  CS.BOLLENVOORRAAD,\n"
    "  (SELECT SUM(KBP.QTYVERKOCHT) FROM KBPARTIJEN KBP JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "    WHERE (K.ID_QVMASTER = :ID_QVMASTER) AND (KBP.ID_CSIZES = CS.ID)) AS QTYVERKOCHT,\n"
    "  (SELECT SUM(D.QTY) FROM (\n"
    // Delivered on the size: a delivered lot's own size, else its letter lot's. Two indexed look-ups
    // instead of one condition on COALESCE, which read every package line of the list per size;
    // "+ 0": the delivered lot's size index would read nearly all of it for IS NULL at every size.
    "     SELECT R.FUSTCOUNT * R.QTYPERFUST AS QTY FROM LEVPARTIJEN LP\n"
    "       JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
    "       JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN) JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "       WHERE (LP.ID_CSIZES = CS.ID) AND (K.ID_QVMASTER = :ID_QVMASTER)\n"
    "     UNION ALL\n"
    "     SELECT R.FUSTCOUNT * R.QTYPERFUST FROM KBPARTIJEN KBP\n"
    "       JOIN LEVPARTIJEN LP ON (LP.ID_KBPARTIJEN = KBP.ID)\n"
    "       JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID) JOIN KBRIEVEN K ON (K.ID = "
    "KBP.ID_KOOPBRIEF)\n"
    "       WHERE (KBP.ID_CSIZES = CS.ID) AND (LP.ID_CSIZES + 0 IS NULL) AND (K.ID_QVMASTER = :ID_QVMASTER))"
    " D) AS QTYGELEVERD\n"
    "FROM CSIZES CS\n"
    "JOIN CDATA CD ON (CD.ID = CS.IDCDATA)\n"
    "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = CS.SIZECODE)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = CD.BOLPRODUCTCODE)\n"
    "LEFT JOIN CONDITIES KL ON (KL.\"Code\" = CD.\"Klasse\")\n");

// Appended to CDataMatchingSQL when the stock filter is on, so that statement may not get a WHERE
// of its own. The OR keeps the size the lot already has in the list, even when its product code or
// size code differs from the lot's; otherwise the chooser would lose its current value.
const QString StockFilterSQL =
    QStringLiteral("WHERE   ((CD.BOLPRODUCTCODE=:BOLPRODUCTCODE) AND (CS.SIZECODE=:SIZECODE))\n"
                   "     OR (CS.ID = :CURRENTSELECTED_CSIZES_ID)");

// Supplies the values KBpartijChosen copies into a delivered lot. With LP_ID_CSIZES null the stock
// size comes from the letter lot, else from the delivered lot's own size; without a size the
// letter lot's ID_CDATA leads to the stock record. Lifting date and storage temperature prefer the
// letter lot over the stock record. KPB_IDCSIZES remains the letter lot's size, whatever the
// parameter holds.
const QString InitialValuesSQL = QStringLiteral(
    "SELECT CD.\"CertifNr\" AS CD_CERTIFNR, CD.\"Klasse\" AS CD_KLASSE, CD.AMVRIJCODE AS CD_AMVRIJCODE,\n"
    "  CD.CERTIFCODE AS CD_CERTIFCODE, COALESCE(KBP.ROOIDATUM, CD.ROOIDATUM) AS CD_ROOIDATUM,\n"
    "  KBP.SUPPLIER_VOORK, KBP.ID_CSIZES AS KPB_IDCSIZES,\n"
    "  COALESCE(KBP.BEWAARTEMPERATUUR, CD.BEWAARTEMP) AS BEWAARTEMP\n"
    "FROM KBPARTIJEN KBP\n"
    "LEFT JOIN CSIZES CS ON (CS.ID = COALESCE(CAST(:LP_ID_CSIZES AS INTEGER), KBP.ID_CSIZES))\n"
    "LEFT JOIN CDATA CD ON (CD.ID = COALESCE(CS.IDCDATA, KBP.ID_CDATA))\n"
    "WHERE KBP.ID = :KPBID");

// Lists the lots of one purchase letter for the chooser in the "Partij" column. The display name
// is the first usable one of own name, cultivar, product name and article description; NULLIF with
// TRIM makes a blank own name or cultivar count as missing, so it does not hide the next
// candidate.
const QString NotaKBpartijenSQL =
    QStringLiteral("SELECT KBP.ID, KBP.KBPARTIJNR,\n"
                   "  COALESCE(NULLIF(TRIM(PC.EIGENNAAM),''), NULLIF(TRIM(PC.CULTIVAR),''), PC.PRODUCTNAAM, "
                   "KBP.ARTIKELOMSCHR)\n"
                   "    AS PRODUCTDISPLAYNAME,\n"
                   "  PC.PRODUCTNAAM, SZ.SIZENAME, CD.\"Source\" AS CDSOURCE\n"
                   "FROM KBPARTIJEN KBP\n"
                   "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
                   "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n"
                   "LEFT JOIN CSIZES CS ON (CS.ID = KBP.ID_CSIZES)\n"
                   "LEFT JOIN CDATA CD ON (CD.ID = CS.IDCDATA)\n"
                   "WHERE KBP.ID_KOOPBRIEF = :ID_KOOPBRIEF\n"
                   "ORDER BY KBP.KBPARTIJNR");

// The keys under which createDataSets stores the two base statements in m_scripts. Sorting and
// stock filtering start again from the stored text each time and append to a copy, so clauses of
// an earlier sort or filter do not pile up.
const QString kPartijenScript = QStringLiteral("qryEditNotaPartijenSQL");
const QString kStockScript = QStringLiteral("LevPartij_CDataMatchingProductCodesAndSizeForLevPartij");

// --- grid -------------------------------------------------------------------------------

const TGridBandDef kBands[] = {
    {.caption = "Nr"},
    {.caption = "Artikel / code"},
    {.caption = "Koppeling voorraad"},
    {.caption = "Kenmerken"},
    {.caption = "Hoeveelheden"},
    {.caption = "Prijzen"},
    {.caption = "Uitval/Zuur"},
    {.caption = "Tekort/Retour"},
    {.caption = "Fust"},
    {.caption = "Kwekersver. / Opm"},
    {.caption = "Levering"},
    {.caption = "Afwijkende codes"},
};
// Position of the stock band in kBands. FormShow hides this band for receipt notes through the
// same constant, so it has to move along when bands are inserted or reordered, as do the plain
// band numbers in lotColumns.
constexpr int kStockBand = 2;

// Describes the lot grid; each band number is an index into kBands. Columns joined in from the
// letter, the product or the stock are read-only and get new values when the query is read again,
// which is why LotChoiceDone refreshes after a choice.
std::vector<TGridColumnDef> lotColumns()
{
    const QList<TGridComboItem> lotTypes = {
        {1, QStringLiteral("Geheel")}, {2, QStringLiteral("Deel")}, {3, QStringLiteral("Rest")}};
    // The number is what is stored, the text only what is shown. PutNotaInOutbox uses the same
    // codes 5 and 3 for the document status of the note as a whole, where they select a replacing
    // and a deleting message.
    const QList<TGridComboItem> docStatus = {
        {9, QStringLiteral("Origineel")}, {5, QStringLiteral("Update")}, {3, QStringLiteral("Vervallen")}};
    using E = TGridEditor;
    // clang-format off
    return {
        {.field = "PARTIJNR", .caption = "Nr", .band = 0, .width = 35, .sortIndex = 0},
        {.field = "PARTIJTYPE", .caption = "Type", .band = 0, .width = 60, .editor = E::ImageCombo, .items = lotTypes},
        {.field = "ID_KBPARTIJEN", .caption = "Partij", .band = 1, .width = 55, .editor = E::LookupCombo},
        {.field = "KOOPBRIEFNR", .caption = "Koopbrief", .band = 1, .width = 70, .readOnly = true},
        {.field = "PRODUCTCODE", .caption = "Code", .band = 1, .width = 60, .readOnly = true},
        {.field = "PRODUCTDISPLAYNAME", .caption = "Cultivar", .band = 1, .width = 140, .readOnly = true},
        {.field = "SIZENAME", .caption = "Zift", .band = 1, .width = 55, .readOnly = true},
        {.field = "ALTSIZENAME", .caption = "Zift (afw.)", .band = 1, .width = 60, .readOnly = true},
        {.field = "ID_CSIZES", .caption = "Cultivar/maat (voorraad)", .band = kStockBand, .width = 150,
         .editor = E::LookupCombo},
        {.field = "CSIZES_SIZENAME", .caption = "Maat", .band = kStockBand, .width = 55, .readOnly = true},
        {.field = "CDATA_SOURCE", .caption = "Herkomst", .band = kStockBand, .width = 70, .readOnly = true},
        {.field = "Hoofdgroep", .caption = "Hoofdgroep", .band = kStockBand, .width = 80, .readOnly = true},
        {.field = "CERTIFNR", .caption = "Certif.nr", .band = 3, .width = 70},
        {.field = "KLASSECOND", .caption = "Klasse", .band = 3, .width = 70, .readOnly = true},
        {.field = "AMVRIJCOND", .caption = "AM-status", .band = 3, .width = 70, .readOnly = true},
        {.field = "CERTIFCOND", .caption = "Certificaat", .band = 3, .width = 70, .readOnly = true},
        {.field = "TEELTWIJZEOMSCHR", .caption = "Teeltwijze", .band = 3, .width = 70, .readOnly = true},
        {.field = "LAND", .caption = "Land", .band = 3, .width = 70, .readOnly = true},
        {.field = "FUSTCOUNT", .caption = "Fust", .band = 4, .width = 45, .readOnly = true},
        {.field = "QTY", .caption = "Aantal", .band = 4, .width = 70, .displayFormat = "#,##0", .readOnly = true},
        {.field = "QTYNETTO", .caption = "Netto", .band = 4, .width = 70, .displayFormat = "#,##0",
         .readOnly = true},
        {.field = "STUKSPRICE", .caption = "Stuksprijs", .band = 5, .width = 70, .displayFormat = "0.0000",
         .readOnly = true},
        {.field = "PRIJS", .caption = "Bedrag", .band = 5, .width = 80, .displayFormat = "#,##0.00",
         .readOnly = true},
        {.field = "PRIJSNETTO", .caption = "Netto", .band = 5, .width = 80, .displayFormat = "#,##0.00",
         .readOnly = true},
        {.field = "QTYUITVAL", .caption = "Uitval", .band = 6, .width = 60, .editor = E::Number},
        {.field = "QTYUITVALZUUR", .caption = "Zuur", .band = 6, .width = 60, .editor = E::Number},
        {.field = "Zuurprijs", .caption = "Zuurprijs", .band = 6, .width = 70, .displayFormat = "#,##0.00",
         .readOnly = true},
        {.field = "QTYTEKORT", .caption = "Tekort", .band = 7, .width = 60, .editor = E::Number},
        {.field = "QTYRETOUR", .caption = "Retour", .band = 7, .width = 60, .editor = E::Number},
        {.field = "OMSCHRRETOUR", .caption = "Omschr. retour", .band = 7, .width = 100},
        {.field = "FUSTKOSTEN", .caption = "Fustkosten", .band = 8, .width = 70, .displayFormat = "#,##0.00",
         .readOnly = true},
        {.field = "FUSTVOORK", .caption = "Voorkeur", .band = 8, .width = 80, .readOnly = true},
        {.field = "SUPPLIER", .caption = "Kweker", .band = 9, .width = 120, .editor = E::LookupCombo},
        {.field = "OPM", .caption = "Opm", .band = 9, .width = 150},
        {.field = "ROOIDATUM", .caption = "Rooidatum", .band = 10, .width = 80, .editor = E::Date},
        {.field = "BEWAARTEMP", .caption = "Bewaartemp.", .band = 10, .width = 60, .editor = E::Number},
        {.field = "LEVPARTIJDOCSTATUS", .caption = "Doc.status", .band = 10, .width = 80, .editor = E::ImageCombo,
         .items = docStatus},
        {.field = "HPI", .caption = "HPI", .band = 10, .width = 90},
        {.field = "KLASSECODE", .caption = "Klasse", .band = 11, .width = 80, .editor = E::LookupCombo},
        {.field = "AMVRIJCODE", .caption = "AM-status", .band = 11, .width = 80, .editor = E::LookupCombo},
        {.field = "CERTIFCODE", .caption = "Certificaat", .band = 11, .width = 80, .editor = E::LookupCombo},
    };
    // clang-format on
}

// Describes the package lines shown under a lot. REGELNR is read-only because appendPartijRegel
// hands out the number, and QTY and Fustkosten are read-only because lineCalcFields computes them
// from the three numbers typed here.
std::vector<TGridColumnDef> lineColumns()
{
    const QList<TGridComboItem> filling = {
        {0, QStringLiteral("Vol")}, {1, QStringLiteral("Deels vol")}, {2, QStringLiteral("Leeg")}};
    using E = TGridEditor;
    return {
        {.field = "REGELNR", .caption = "Regelnr", .width = 50, .readOnly = true, .sortIndex = 0},
        {.field = "FUSTCODE", .caption = "Fust", .width = 120, .editor = E::LookupCombo},
        {.field = "FUSTCOUNT", .caption = "Fustcount", .width = 60, .editor = E::Number},
        {.field = "QTYPERFUST", .caption = "Qtyperfust", .width = 70, .editor = E::Number},
        {.field = "QTY", .caption = "Aantal", .width = 70, .displayFormat = "#,##0", .readOnly = true},
        {.field = "FUSTVULLING",
         .caption = "Fustvulling",
         .width = 80,
         .editor = E::ImageCombo,
         .items = filling},
        {.field = "PACKAGEOWNER", .caption = "Eigenaar fust", .width = 120, .editor = E::LookupCombo},
        {.field = "FUSTPRIJS",
         .caption = "Fustprijs",
         .width = 70,
         .displayFormat = "#,##0.00",
         .editor = E::Number},
        {.field = "Fustkosten",
         .caption = "Fustkosten",
         .width = 70,
         .displayFormat = "#,##0.00",
         .readOnly = true},
    };
}

// Declares a field that does not come from the statement and is filled in OnCalcFields. Size
// matters for text fields only and is left at 0 for numbers, dates and booleans.
void calcField(TDataSet &ds, const char *name, TFieldType type, int size = 0)
{
    ds.AddField({.FieldName = QString::fromLatin1(name),
                 .DataType = type,
                 .Size = size,
                 .FieldKind = TFieldKind::fkCalculated});
}

// The package lines' calculated fields.
void lineCalcFields(TDataSet &ds)
{
    // Shared by the editable lines and the read-only lines for the reports, so both show the same
    // quantity and costs.
    calcField(ds, "QTY", TFieldType::ftFloat);
    calcField(ds, "Fustkosten", TFieldType::ftCurrency);
    // A line of 4 packages with 250 pieces each and a package price of 0.35 gives QTY 1000 and
    // Fustkosten 1.40. Neither result is stored in the package line; both are computed from the
    // row's own fields.
    ds.OnCalcFields = [](TDataSet &d) {
        const double count = d.FieldByName(QStringLiteral("FUSTCOUNT"))->AsFloat();
        // The product passes through single precision before it is stored as a double, so whole
        // quantities are exact up to 16,777,216 and larger ones may be rounded.
        d.FieldByName(QStringLiteral("QTY"))
            ->SetAsFloat(double(float(count * d.FieldByName(QStringLiteral("QTYPERFUST"))->AsFloat())));
        d.FieldByName(QStringLiteral("Fustkosten"))
            ->SetAsFloat(RoundMoney4(count * d.FieldByName(QStringLiteral("FUSTPRIJS"))->AsFloat()));
    };
}

QString fieldText(TDataSet *ds, const char *name)
{
    return ds->FieldByName(QString::fromLatin1(name))->AsString();
}

} // namespace

// --- creation -------------------------------------------------------------------------------

TNotaForm::TNotaForm(TAflevDMod &mod, QWidget *parent, TPXRegistry *reg)
    : QDialog(parent), m_mod(mod), m_reg(reg ? reg : (RegForm ? RegForm->Reg : nullptr)),
      m_transaction(mod.Connection(), TFbTransactionOptions::noWait()) // a locked row is an error at once
{
    setObjectName(QStringLiteral("NotaForm"));
    setWindowTitle(QStringLiteral("Leveringsnota"));
    setProperty("HelpContext", kHelpContext);
    resize(1280, 820);

    // The order matters: createControls binds its widgets to the data sources and grid models that
    // createDataSets makes. No query of the note is opened during construction; that waits for
    // OpenNotaTables, which needs the note's ID.
    m_printer = std::make_unique<TNotaReportPrinter>(*this, &m_mod, m_reg);
    createDataSets();
    ApplyNumberKinds(this);
    createControls();
}

// Takes the form apart from the outside in: first the grid, then the models, then the queries, and
// the transaction last. Whatever has not been committed by then is discarded.
TNotaForm::~TNotaForm()
{
    // The grid and the models are cut loose before the queries close, so that closing does not
    // send changes to views that are about to disappear.
    NotaPartijencxGrid->setModel(nullptr);
    for (TDataSetModel *m : {m_lotsModel, m_linesModel, m_kbpModel, m_stockModel})
        m->setDataSet(nullptr);
    // Detail queries come before their masters, so that closing the note or a lot no longer has to
    // move a dependent query along.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             tbMDpartijregels, tbEditNotapartijregels, qryEditNotaPartijen, qryEditNotas,
             qryCdataMatchingProductCodeAndSizeForLevPartij, InitialNotaPartijenValuesFromKbp,
             LastNotaFDQuery, qryAllThisNotaPartijRegels, qryNotaKBpartijen})
        ds->Close();
    if (m_transaction.isActive()) m_transaction.rollback();
}

// Builds the queries from the note down, because a detail needs the data source of its master. The
// calculated fields are declared here as well, before the first opening. Handlers on single fields
// are not set here but in configureFields, since those fields appear when a statement is opened.
void TNotaForm::createDataSets()
{
    // Makes an error handler that remembers which level it belongs to; the label becomes the start
    // of the message in notaPostError. The action argument is not touched, so an error that
    // notaPostError does not translate is handled as if there were no handler.
    const auto postError = [this](const QString &what) {
        return
            [this, what](TDataSet &ds, const EQuivaneError &e, TDataAction &) { notaPostError(what, ds, e); };
    };
    // The sort and the stock methods look the statements up by name in this list, so both must be
    // registered before ApplyNotaPartijenSort or CloseNotaStockMatch first runs.
    m_scripts.Add(kPartijenScript, EditNotaPartijenSQL);
    m_scripts.Add(kStockScript, CDataMatchingSQL);

    // The note.
    qryEditNotas = NewQuery(m_transaction, this, "qryEditNotas", EditNotasSQL);
    // The statement joins names, addresses and totals, but changes are meant for LEVNOTAS alone,
    // with new IDs from the named generator. Joined columns therefore show what was read and are
    // renewed by a refresh.
    SetUpdatable(*qryEditNotas, "LEVNOTAS", "LEVNOTAS_ID_GEN");
    qryEditNotas->OnPostError = postError(QStringLiteral("Nota"));
    AddNotaMoneyCalcFields(*qryEditNotas);
    // These add to the money fields declared just above. AlertMargin and Actions are filled in
    // qryEditNotasCalcFields, which reads Voorschot and RestValutaDate to do so.
    calcField(*qryEditNotas, "Voorschot", TFieldType::ftBoolean);
    calcField(*qryEditNotas, "RestValutaDate", TFieldType::ftDate);
    calcField(*qryEditNotas, "AlertVoorschFactnr", TFieldType::ftString, 12);
    calcField(*qryEditNotas, "AlertMargin", TFieldType::ftInteger);
    calcField(*qryEditNotas, "Actions", TFieldType::ftString, 255);
    qryEditNotas->OnNewRecord = [this](TDataSet &ds) { qryEditNotasNewRecord(ds); };
    qryEditNotas->OnCalcFields = [this](TDataSet &ds) { qryEditNotasCalcFields(ds); };
    qryEditNotas->BeforePost = [this](TDataSet &ds) { qryEditNotasBeforePost(ds); };
    dsEditNotas = NewDataSource(qryEditNotas, this, "dsEditNotas");

    // Its delivered lots.
    qryEditNotaPartijen = NewQuery(m_transaction, this, "qryEditNotaPartijen", EditNotaPartijenSQL);
    SetUpdatable(*qryEditNotaPartijen, "LEVPARTIJEN", "LEVPARTIJEN_ID_GEN");
    qryEditNotaPartijen->OnPostError = postError(QStringLiteral("Leveringspartij"));
    // Ties the lots to the note: the note's ID is passed on as ID_LEVNOTAS. This is why
    // OpenNotaTables sets IDNOTA on the note and on the package lines, but nothing on the lots.
    qryEditNotaPartijen->SetMasterSource(dsEditNotas, QStringLiteral("ID"), QStringLiteral("ID_LEVNOTAS"));
    AddLotNoZuurCalcFields(*qryEditNotaPartijen);
    // Settles a pending edit of the note before a lot is added, so the new lot can refer to a note
    // that has its ID.
    qryEditNotaPartijen->BeforeInsert = [this](TDataSet &) { qryEditNotas->CheckBrowseMode(); };
    qryEditNotaPartijen->OnNewRecord = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("PARTIJNR"))->SetAsInteger(ds.RecordCount() + 1);
        ds.FieldByName(QStringLiteral("PARTIJTYPE"))->SetAsInteger(0);
    };
    // Storing and deleting change the number of lots, and with it both the label and the new-row
    // line of the grid. The two events share one method, so that label and new-row line do not
    // drift apart.
    qryEditNotaPartijen->AfterPost = [this](TDataSet &) { updatePartijenCount(); };
    qryEditNotaPartijen->AfterDelete = [this](TDataSet &) { updatePartijenCount(); };
    dsEditNotaPartijen = NewDataSource(qryEditNotaPartijen, this, "dsEditNotaPartijen");

    // The package lines of every delivered lot of the note (the grid's detail level).
    tbEditNotapartijregels =
        NewQuery(m_transaction, this, "tbEditNotapartijregels",
                 // From the note's lots to their lines, by their indexes: "IN (SELECT ...)" read every
                 // package line of the database, and so may an inner join (its order follows the index
                 // statistics); the outer join keeps the order, the condition on R.ID its rows.
                 QStringLiteral("SELECT R.* FROM LEVPARTIJEN LP\n"
                                "LEFT JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
                                "WHERE (LP.ID_LEVNOTAS = :IDNOTA) AND (R.ID IS NOT NULL)\n"
                                "ORDER BY R.ID_LEVPARTIJEN, R.REGELNR"));
    SetUpdatable(*tbEditNotapartijregels, "LEVPARTIJREGELS", "LEVPARTIJREGELS_ID_GEN");
    tbEditNotapartijregels->OnPostError = postError(QStringLiteral("Partijregel"));
    lineCalcFields(*tbEditNotapartijregels);
    // The lot has to be settled before a line is added under it, since the line stores the lot's
    // ID in ID_LEVPARTIJEN.
    tbEditNotapartijregels->BeforeInsert = [this](TDataSet &) { qryEditNotaPartijen->CheckBrowseMode(); };
    // The lot's sums and the note's totals follow the lines.
    const auto totals = [this](TDataSet &) {
        // Runs from the event loop, after the data set has finished its own store, delete or
        // cancel. RefreshLotTotals re-reads the lots and the note, which should not happen inside
        // an event of the lines. Guarded is needed because no caller is left to catch an error by
        // then.
        QTimer::singleShot(0, this, [this] { Guarded([this] { RefreshLotTotals(); }, this); });
    };
    tbEditNotapartijregels->AfterPost = totals;
    tbEditNotapartijregels->AfterDelete = totals;
    tbEditNotapartijregels->AfterCancel = totals; // a store while the next line was being made
    dsEditNotapartijregels = NewDataSource(tbEditNotapartijregels, this, "dsEditNotapartijregels");

    // The package lines of the current delivered lot, for the reports.
    tbMDpartijregels =
        NewQuery(m_transaction, this, "tbMDpartijregels",
                 QStringLiteral("SELECT R.*, F.FUSTOMSCHR AS FUSTNAAM FROM LEVPARTIJREGELS R\n"
                                "LEFT JOIN FUSTCODES F ON (F.FUSTCODE = R.FUSTCODE)\n"
                                "WHERE R.ID_LEVPARTIJEN = :ID_LEVPARTIJEN ORDER BY R.REGELNR"));
    // A second view on the package lines, for the reports only. It holds the lines of the current
    // lot and adds the package description, while the editable query holds those of the whole
    // note. Being separate, it can be walked without moving the line the user is on.
    tbMDpartijregels->ReadOnly = true;
    // Moving to another lot supplies a new ID_LEVPARTIJEN, so a report that walks the lots finds
    // the matching lines here.
    tbMDpartijregels->SetMasterSource(dsEditNotaPartijen, QStringLiteral("ID"),
                                      QStringLiteral("ID_LEVPARTIJEN"));
    lineCalcFields(*tbMDpartijregels);
    dsMDpartijregels = NewDataSource(tbMDpartijregels, this, "dsMDpartijregels");

    // The stock sizes offered for a delivered lot.
    qryCdataMatchingProductCodeAndSizeForLevPartij =
        NewQuery(m_transaction, this, "qryCdataMatchingProductCodeAndSizeForLevPartij", CDataMatchingSQL);
    qryCdataMatchingProductCodeAndSizeForLevPartij->ReadOnly = true;
    calcField(*qryCdataMatchingProductCodeAndSizeForLevPartij, "BOLLENRESTVERK", TFieldType::ftFloat);
    calcField(*qryCdataMatchingProductCodeAndSizeForLevPartij, "BOLLENRESTLEV", TFieldType::ftFloat);
    // What is left of a stock size, once against what was sold and once against what was
    // delivered. With 10,000 in stock, 6,000 sold and 2,500 delivered, BOLLENRESTVERK is 4,000 and
    // BOLLENRESTLEV 7,500. The results may fall below zero when more was sold or delivered than is
    // in stock.
    qryCdataMatchingProductCodeAndSizeForLevPartij->OnCalcFields = [](TDataSet &ds) {
        const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };
        const double stock = f("BOLLENVOORRAAD")->AsFloat();
        f("BOLLENRESTVERK")->SetAsFloat(stock - f("QTYVERKOCHT")->AsFloat());
        f("BOLLENRESTLEV")->SetAsFloat(stock - f("QTYGELEVERD")->AsFloat());
    };
    dsCdataMatching = NewDataSource(qryCdataMatchingProductCodeAndSizeForLevPartij, this, "dsCdataMatching");

    // 6-8.
    InitialNotaPartijenValuesFromKbp =
        NewQuery(m_transaction, this, "InitialNotaPartijenValuesFromKbp", InitialValuesSQL);
    InitialNotaPartijenValuesFromKbp->ReadOnly = true;
    // The note with the highest ID counts as the last one made. OpenNotaTables reads it for a new
    // note and copies the carrier, the place of dispatch and the plant passport from it.
    LastNotaFDQuery = NewQuery(m_transaction, this, "LastNotaFDQuery",
                               QStringLiteral("SELECT FIRST 1 L.* FROM LEVNOTAS L\nORDER BY ID DESC"));
    LastNotaFDQuery->ReadOnly = true;
    // The package lines of the whole note in lot order. Unlike the other report query it has no
    // master source: AllNotaPartijRegels sets the note's ID by hand and leaves the query closed
    // for the report to open.
    qryAllThisNotaPartijRegels =
        NewQuery(m_transaction, this, "qryAllThisNotaPartijRegels",
                 QStringLiteral("SELECT R.*, LP.ID_LEVNOTAS FROM LEVPARTIJREGELS R\n"
                                "JOIN LEVPARTIJEN LP ON (LP.ID = R.ID_LEVPARTIJEN)\n"
                                "WHERE LP.ID_LEVNOTAS = :ID_LEVNOTAS ORDER BY LP.PARTIJNR, R.REGELNR"));
    qryAllThisNotaPartijRegels->ReadOnly = true;

    // The lot chooser.
    qryNotaKBpartijen = NewQuery(m_transaction, this, "qryNotaKBpartijen", NotaKBpartijenSQL);
    qryNotaKBpartijen->ReadOnly = true;
    dsNotaKBpartijen = NewDataSource(qryNotaKBpartijen, this, "dsNotaKBpartijen");

    // The models are the link between the queries and the grid, including its two lookup columns.
    // They belong to the form, so the destructor has to detach them from the queries before those
    // are closed.
    m_lotsModel = new TDataSetModel(qryEditNotaPartijen, this);
    m_linesModel = new TDataSetModel(tbEditNotapartijregels, this);
    m_kbpModel = new TDataSetModel(qryNotaKBpartijen, this);
    m_stockModel = new TDataSetModel(qryCdataMatchingProductCodeAndSizeForLevPartij, this);
}

// Field settings that need the opened statement (the fields come from its columns).
void TNotaForm::configureFields()
{
    // Runs after an opening, because reopening makes the fields anew and drops what was set on the
    // old ones. The tests on an existing handler allow it to run more than once on the same
    // fields, as happens when only some of the queries were reopened.
    const auto required = [](TDataSet *ds, const char *name, const char *label) {
        TField *f = ds->FieldByName(QString::fromLatin1(name));
        f->Required = true;
        f->DisplayLabel = QString::fromLatin1(label);
    };
    required(qryEditNotas, "NOTANR", "Notanr");
    required(tbEditNotapartijregels, "FUSTCOUNT", "Fustcount");
    required(tbEditNotapartijregels, "QTYPERFUST", "Qtyperfust");
    required(tbEditNotapartijregels, "FUSTCODE", "Fustcode");
    for (const char *n : {"TOTKOSTEN", "PROVISIESELLGROSS", "FUSTKOSTEN", "GEBRUIKSGELD", "OVERIGEKOSTEN",
                          "ARBEIDSKOSTEN", "VOORSCHOTSAVE", "NOTAPRIJSGROSS"})
        qryEditNotas->FieldByName(QString::fromLatin1(n))->SetDisplayFormat(QStringLiteral("#,##0.00"));
    // The widths come from the opened statement instead of fixed numbers. SetInvoiceNumbers passes
    // them on when it derives the two invoice numbers, and the down-payment width also limits the
    // note number in qryEditNotasBeforePost.
    m_voorschFactnrWidth = qryEditNotas->FieldByName(QStringLiteral("VOORSCHFACTNR"))->Size;
    m_factuurnrWidth = qryEditNotas->FieldByName(QStringLiteral("FACTUURNR"))->Size;

    // Both invoice numbers are derived from the note number, so they follow it as soon as it
    // changes.
    TField *nr = qryEditNotas->FieldByName(QStringLiteral("NOTANR"));
    if (!nr->OnChange) nr->OnChange = [this](TField &) { SetInvoiceNumbers(); };
    // The delivery date and the payment condition together determine the valuta date; a change of
    // either one goes through PayCondCloseUp.
    for (const char *n : {"LEVDATE", "PAYCONDINDEX"}) {
        TField *f = qryEditNotas->FieldByName(QString::fromLatin1(n));
        if (!f->OnChange) f->OnChange = [this](TField &) { PayCondCloseUp(); };
    }
    // The down payment depends on the valuta date and is worked out again when that date changes,
    // whether the user or the program set it.
    TField *valuta = qryEditNotas->FieldByName(QStringLiteral("VALUTADATE"));
    if (!valuta->OnChange) valuta->OnChange = [this](TField &) { ValutaDateChange(); };
    TField *filling = tbEditNotapartijregels->FieldByName(QStringLiteral("FUSTVULLING"));
    // Replaces the text for display only. For editing, the field keeps its stored code, which the
    // combo box needs to find the matching item.
    if (!filling->OnGetText)
        filling->OnGetText = [](TField &f, QString &text, bool display) {
            if (display) text = FustVullingString(f.Value());
        };
    // OpenNotaTables calls this method for the first time before the lots are open. Their fields
    // do not exist yet at that point, and ApplyNotaPartijenSort calls again once they do.
    if (!qryEditNotaPartijen->Active()) return;
    required(qryEditNotaPartijen, "ID_KBPARTIJEN", "Partij");
    TField *lot = qryEditNotaPartijen->FieldByName(QStringLiteral("ID_KBPARTIJEN"));
    // Choosing another letter lot replaces the stock size as well, whereas choosing another stock
    // size keeps the lot and only renews the values that depend on the size. The argument tells
    // the two cases apart.
    if (!lot->OnChange) lot->OnChange = [this](TField &) { KBpartijChosen(true); };
    TField *size = qryEditNotaPartijen->FieldByName(QStringLiteral("ID_CSIZES"));
    if (!size->OnChange) size->OnChange = [this](TField &) { KBpartijChosen(false); };
    TField *type = qryEditNotaPartijen->FieldByName(QStringLiteral("PARTIJTYPE"));
    if (!type->OnGetText)
        type->OnGetText = [](TField &f, QString &text, bool display) {
            if (display && !f.IsNull()) text = PartijTypeString(f.AsInteger());
        };
    TField *unit = qryEditNotaPartijen->FieldByName(QStringLiteral("QTYUNIT"));
    if (!unit->OnGetText)
        unit->OnGetText = [](TField &f, QString &text, bool display) {
            if (display && !f.IsNull()) text = TDMod::QtyunitString(f.AsInteger());
        };
    TField *group = qryEditNotaPartijen->FieldByName(QStringLiteral("Hoofdgroep"));
    // The number is an index into HoofdgroepNames. A null or an index outside the list shows as
    // blank instead of reading past the end.
    if (!group->OnGetText)
        group->OnGetText = [](TField &f, QString &text, bool display) {
            if (!display) return;
            const int i = f.AsInteger();
            text = (!f.IsNull() && i >= 0 && i < HoofdgroepNames.size()) ? HoofdgroepNames.at(i) : QString();
        };
    TField *code = qryEditNotaPartijen->FieldByName(QStringLiteral("PRODUCTCODE"));
    // Makes a missing product code visible as text; the cell styler of the lots grid gives the
    // same cell a red background. The stored value stays empty.
    if (!code->OnGetText)
        code->OnGetText = [](TField &f, QString &text, bool display) {
            if (display && f.AsString().trimmed().isEmpty()) text = QStringLiteral("<leeg>");
        };
}

// --- controls -------------------------------------------------------------------------------

namespace {

// Sets the object name and hands back the widget in its own type, so that creation and naming fit
// in one expression.
template <class T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

TDBEdit *dbEdit(QWidget *parent, TDataSource *source, const char *name, const char *field, bool readOnly)
{
    auto *e = named(new TDBEdit(parent), name);
    e->SetDataField(source, QString::fromLatin1(field));
    // Read-only is set twice on purpose: on the widget, so that nothing can be typed, and on its
    // data link, so that the control does not put the note in edit mode.
    if (readOnly) {
        e->setReadOnly(true);
        e->DataLink()->ReadOnly = true;
    }
    return e;
}

} // namespace

// Builds the window from the header, the lots grid, the side bar and a row of buttons. Button
// actions that touch the data run inside Guarded, so that an error is shown to the user and does
// not escape into the Qt event loop.
void TNotaForm::createControls()
{
    auto *root = new QVBoxLayout(this);
    root->addWidget(createHeader());
    auto *middle = new QHBoxLayout;
    middle->addWidget(createLotsGrid(), 1);
    middle->addWidget(createSideBar());
    root->addLayout(middle, 1);

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const char *text, const char *hint = nullptr) {
        auto *b = named(new QPushButton(QString::fromUtf8(text), this), name);
        if (hint) b->setToolTip(QString::fromUtf8(hint));
        buttons->addWidget(b);
        return b;
    };
    // The three print places: note, labels, invoice.
    const auto printFrame = [this, buttons](const char *name, const char *caption, int frame) {
        // The frame number selects the report: 0 for the note, 1 for the labels, 2 for the
        // invoice. The clicked button is passed along to the report printer, since one frame holds
        // several buttons for the same report.
        auto *box = named(new TPrintEditReportFrame(this, QString::fromUtf8(caption)), name);
        connect(box, &TPrintEditReportFrame::ButtonClicked, this, [this, frame](QWidget *b) {
            Guarded(
                [&] {
                    if (frame == 2)
                        PrintInvoiceReport(b);
                    else
                        PrintPreviewDesignReport(b, frame == 1 ? TNotaReportKind::nrkLabels
                                                               : TNotaReportKind::nrkNota);
                },
                this);
        });
        buttons->addWidget(box);
        return box;
    };
    NotaPrintFrame = printFrame("NotaPrintFrame", "Nota", 0);
    LabelPrintFrame = printFrame("LabelPrintFrame", "Labels", 1);
    FactuurPrintFrame = printFrame("FactuurPrintFrame", "Factuur", 2);
    // Short names for buttons that live inside the print frames. FormShow changes their texts for
    // a receipt note and shows or hides the two for choosing and designing the invoice report.
    NotaPrintBtn = NotaPrintFrame->PrintPreviewBitBtn;
    LabelPrintBtn = LabelPrintFrame->PrintPreviewBitBtn;
    FactuurPrintBtn = FactuurPrintFrame->PrintPreviewBitBtn;
    FactuurChoiceBtn = FactuurPrintFrame->SelectReportButton;
    FactuurDesignBtn = FactuurPrintFrame->ReportDesignBitBtn;

    OutboxBtn = button("OutboxBtn", "&Zend / Naar Postbak",
                       "Maak klaar voor verzenden / stuur de leveringsnota naar de EDIbulb postbak.");
    KRBitBtn =
        button("KRBitBtn", "&KR",
               "Vrijgeven naar ketenregister (voor speciale gevallen; gaat normaal gelijk met verzenden "
               "leveringsnota).");
    buttons->addStretch(1);
    LegendaCheckBox = named(new QCheckBox(QStringLiteral("Legenda"), this), "LegendaCheckBox");
    buttons->addWidget(LegendaCheckBox);
    InstBtn = button("InstBtn", "&Inst", "Afleveringsinstellingen");
    RefreshBtn = button("RefreshBtn", "Vernieuwen", "Vernieuwen/herberekenen");
    HelpBtn = button("HelpBtn", "&Help");
    OKBtn = button("OKBtn", "Ok");
    CancelBtn = button("CancelBtn", "Annuleer");
    root->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OkClick(); }, this); });
    // Needs no Guarded of its own: reject() ends in done(), which asks the cancel question and
    // catches errors there.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(OutboxBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PutNotaInOutbox(); }, this); });
    connect(KRBitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { KRBitBtnClick(); }, this); });
    connect(RefreshBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { PostAndRefreshNota(); }, this); });
    connect(InstBtn, &QPushButton::clicked, this, [this] {
        Guarded(
            [this] {
                // OK: the letter window under this one re-reads its settings.
                if (AflOptForm && AflOptForm->ShowModalOnPage() == mrOk) m_mod.AnnounceTradeSettingsChanged();
            },
            this);
    });
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    // Shows or hides the grid's header at once. FormClose saves the state of the box and FormShow
    // restores it.
    connect(LegendaCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { NotaPartijencxGrid->setHeaderVisible(on); });
}

QWidget *TNotaForm::createHeader()
{
    auto *box = named(new QGroupBox(this), "HeaderGroupBox");
    auto *g = new QGridLayout(box);
    int col = 0;
    // Puts a label in column col and its control in the column next to it. Raising col by 2
    // between the groups below starts the next pair of columns, so the four groups of fields stand
    // side by side and the remark comes last, at 8 and 9.
    const auto add = [&](int row, const QString &label, QWidget *w, int span = 1) {
        auto *l = new QLabel(label, box);
        l->setBuddy(w);
        g->addWidget(l, row, col);
        g->addWidget(w, row, col + 1, 1, span);
        return l;
    };
    const auto edit = [&](const char *name, const char *field, bool readOnly = false) {
        return dbEdit(box, dsEditNotas, name, field, readOnly);
    };
    NotanrDBEdit = edit("NotanrDBEdit", "NOTANR");
    connect(NotanrDBEdit, &QLineEdit::textEdited, this, [this] { UpdateOutboxButton(); });
    LevDateDBDateEdit = named(new TDBDateEdit(box), "LevDateDBDateEdit");
    LevDateDBDateEdit->SetDataField(dsEditNotas, QStringLiteral("LEVDATE"));
    NaamDBEdit = edit("NaamDBEdit", "COMPANY_NAME", true);
    IVBDBEdit = edit("IVBDBEdit", "AGENTNAME", true);
    StatusEdit = named(new QLineEdit(box), "StatusEdit");
    StatusEdit->setReadOnly(true);
    FrancoImageComboBox = named(new TDBImageComboBox(box), "FrancoImageComboBox");
    // The null item stands for a note without a franco code, so choosing it empties the field
    // instead of storing a number.
    FrancoImageComboBox->SetItems({{QVariant(), QStringLiteral("Niet Franco")},
                                   {276, QStringLiteral("Franco (thuis geleverd)")},
                                   {277, QStringLiteral("Bollen gehaald door koper bij koelhuis")}});
    FrancoImageComboBox->SetDataField(dsEditNotas, QStringLiteral("E03_FRANCO"));
    PaspoortComboBox = named(new TDBImageComboBox(box), "PaspoortComboBox");
    // The text itself is the stored value here, not a code, so changing one of these strings no
    // longer matches notes saved with the old text. The empty item allows for no passport.
    QList<TDBComboItem> passports{{QString(), QString()}};
    for (const char *p : {"EU - KWALITEIT", "EU - PLANTENPASPOORT NL. EU-KWALITEIT.BKD",
                          "EU - PLANTENPASPOORT NL. EU-KWALITEIT"})
        passports.append({QString::fromLatin1(p), QString::fromLatin1(p)});
    PaspoortComboBox->SetItems(passports);
    PaspoortComboBox->SetDataField(dsEditNotas, QStringLiteral("PLANTENPASPOORT"));
    auto *palletsOwner = named(new TDBImageComboBox(box), "PalletsOwnerComboBox");
    palletsOwner->SetItems({{QString(), QString()},
                            {QStringLiteral("Koper"), QStringLiteral("Koper")},
                            {QStringLiteral("Verkoper"), QStringLiteral("Verkoper")}});
    palletsOwner->SetDataField(dsEditNotas, QStringLiteral("PALLETSOWNER"));
    BTWlaagDBEdit = edit("BTWlaagDBEdit", "BTWPERC_LAAG");
    BTWhoogDBEdit = edit("BTWhoogDBEdit", "BTWPERC_HOOG");
    auto *opm = named(new TDBMemo(box), "OpmDBMemo");
    opm->SetDataField(dsEditNotas, QStringLiteral("OPM"));
    opm->setMaximumHeight(60);
    PartijenCountLabel = named(new QLabel(QStringLiteral("00 partijen"), box), "PartijenCountLabel");

    add(0, QStringLiteral("Notanr"), NotanrDBEdit);
    add(1, QStringLiteral("Leverdatum"), LevDateDBDateEdit);
    NaamLabel = add(2, QStringLiteral("Koper"), NaamDBEdit);
    NaamLabel->setObjectName(QStringLiteral("NaamLabel"));
    add(3, QStringLiteral("IVB"), IVBDBEdit);
    col = 2;
    add(0, QStringLiteral("Status"), StatusEdit);
    add(1, QStringLiteral("Franco"), FrancoImageComboBox);
    add(2, QStringLiteral("Paspoort"), PaspoortComboBox);
    add(3, QStringLiteral("Vervoerder"), edit("VervoerderDBEdit", "VERVOERDER"));
    col = 4;
    add(0, QStringLiteral("Plaats afz."), edit("PlaatsAfzDBEdit", "PLAATSAFZENDING"));
    add(1, QStringLiteral("Code"), edit("PalletCodeDBEdit", "PALLETCODE"));
    add(2, QStringLiteral("Tot.OZ/Pallets"), edit("PalletCountDBEdit", "PALLETCOUNT"));
    add(3, QStringLiteral("Eigenaar"), palletsOwner);
    col = 6;
    add(0, QStringLiteral("Gewicht"), edit("WeightgrossDBEdit", "WEIGHTGROSS"));
    add(1, QStringLiteral("Netto"), edit("WeightnetDBEdit", "WEIGHTNET"));
    add(2, QStringLiteral("BTW% laag"), BTWlaagDBEdit);
    add(3, QStringLiteral("hoog"), BTWhoogDBEdit);
    col = 8;
    add(0, QStringLiteral("Opm"), opm);
    // Placed a second time to let the memo span rows 0 to 2; the layout moves a widget that it
    // already holds. Row 3 of that column stays free for the number of lots.
    g->addWidget(opm, 0, 9, 3, 1);
    g->addWidget(PartijenCountLabel, 3, 9);
    return box;
}

QWidget *TNotaForm::createLotsGrid()
{
    auto *panel = new QWidget(this);
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    NotaPartijenDBNavigator = named(new TDBNavigator(panel), "NotaPartijenDBNavigator");
    NotaPartijenDBNavigator->SetDataSource(dsEditNotaPartijen);
    NotaPartijenDBNavigator->SetVisibleButtons(
        {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast,
         TNavigateBtn::nbInsert, TNavigateBtn::nbAppend, TNavigateBtn::nbDelete, TNavigateBtn::nbRefresh});
    // Returning true tells the navigator that the action has been dealt with. Its own refresh
    // would only read the lots again, whereas PostAndRefreshNota first settles the line, the lot
    // and the note and then re-reads all three. The other buttons keep their normal action.
    NotaPartijenDBNavigator->BeforeAction = [this](TNavigateBtn b) {
        if (b != TNavigateBtn::nbRefresh) return false;
        PostAndRefreshNota();
        return true;
    };
    auto *bar = new QHBoxLayout;
    bar->addWidget(NotaPartijenDBNavigator);
    AddRegelBtn = named(new QPushButton(QStringLiteral("+ Partijregel"), panel), "AddRegelBtn");
    DeleteRegelBtn = named(new QPushButton(QStringLiteral("- Partijregel"), panel), "DeleteRegelBtn");
    bar->addWidget(AddRegelBtn);
    bar->addWidget(DeleteRegelBtn);
    FilterVoorraadCheckBox =
        named(new QCheckBox(QStringLiteral("Filter voorraad"), panel), "FilterVoorraadCheckBox");
    // The box is not shown, but its state still counts: FormShow loads it from the settings,
    // OpenNotaStockMatch uses it to filter the stock list, and FormClose writes it back.
    FilterVoorraadCheckBox->setVisible(false);
    bar->addWidget(FilterVoorraadCheckBox);
    bar->addStretch(1);
    l->addLayout(bar);
    connect(AddRegelBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { AppendPartijRegel(); }, this); });
    connect(DeleteRegelBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { DeletePartijRegel(); }, this); });

    NotaPartijencxGrid = named(new TGridView(panel), "NotaPartijencxGrid");
    // Static, so that the definitions are built once and outlive this call, also when more than
    // one window is made.
    static const std::vector<TGridColumnDef> columns = lotColumns();
    static const std::vector<TGridColumnDef> details = lineColumns();
    // Local sorting is off because the database sorts: a click on a header leads to
    // ApplyNotaPartijenSort, which opens the lots again with an order clause. The key field ties a
    // row to its package lines.
    NotaPartijencxGrid->setDefinition({.bands = kBands,
                                       .columns = columns,
                                       .options = {.multiSelect = false,
                                                   .showGroupPanel = false,
                                                   .showFindPanel = false,
                                                   .localSort = false,
                                                   .keyField = "ID"}});
    NotaPartijencxGrid->setModel(m_lotsModel);
    // The cell stores the ID of the letter lot and shows its number. The list behind it contains
    // only lots of the letter that NoteLetterID found when the note was opened.
    NotaPartijencxGrid->setColumnLookup(QStringLiteral("ID_KBPARTIJEN"), m_kbpModel, QStringLiteral("ID"),
                                        QStringLiteral("KBPARTIJNR"));
    // The name of the stock size is looked up in the stock query, so that query must contain the
    // sizes of the lots whenever no chooser is open. CloseNotaStockMatch and followLotStock see to
    // that.
    NotaPartijencxGrid->setColumnLookup(QStringLiteral("ID_CSIZES"), m_stockModel, QStringLiteral("IDCSIZES"),
                                        QStringLiteral("DISPLAYNAME"));
    // The company and condition lists come from shared modules that may be absent. In that case
    // the column stays without a lookup and the window can still be built.
    if (m_mod.dsEANcom && m_mod.dsEANcom->DataSet()) {
        auto *companies = new TDataSetModel(m_mod.dsEANcom->DataSet(), this);
        NotaPartijencxGrid->setColumnLookup(QStringLiteral("SUPPLIER"), companies, QStringLiteral("EAN"),
                                            QStringLiteral("COMPANY_NAME"));
    }
    if (DMod) {
        const std::pair<const char *, TDataSource *> conds[] = {{"KLASSECODE", DMod->dsKlasseCondities},
                                                                {"AMVRIJCODE", DMod->dsAMstatusCondities},
                                                                {"CERTIFCODE", DMod->dsCertifCondities}};
        for (const auto &[field, source] : conds)
            if (source && source->DataSet())
                NotaPartijencxGrid->setColumnLookup(QString::fromLatin1(field),
                                                    new TDataSetModel(source->DataSet(), this),
                                                    QStringLiteral("Code"), QStringLiteral("Omschrijving"));
    }
    // One query holds the package lines of the whole note, and a lot's detail view picks its own
    // by comparing ID_LEVPARTIJEN with the lot's ID. Opening a lot therefore needs no extra query.
    NotaPartijencxGrid->setDetailLevel(
        {.view = {.columns = details,
                  .options = {.multiSelect = false,
                              .showGroupPanel = false,
                              .showFindPanel = false,
                              .keyField = "ID"}},
         .provider =
             TGridDetailDef::byKey(m_linesModel, QStringLiteral("ID_LEVPARTIJEN"), QStringLiteral("ID"))});
    // The new-row line, while the note has no delivered lots: a lot with its defaults.
    LinkNewRowLine(NotaPartijencxGrid, m_lotsModel, this, [this] { qryEditNotaPartijen->Append(); });
    // Hidden until the number of lots is known; updatePartijenCount shows it as long as no lot has
    // been stored.
    NotaPartijencxGrid->setNewRowVisible(false);
    connect(NotaPartijencxGrid, &TGridView::detailExpanded, this, [this](int masterRow, TGridView *detail) {
        // Tab past the last line starts a new line of the lot; Escape takes it back.
        detail->setNewRowHandler({.append =
                                      [this, detail] {
                                          // The handler receives no row of the master, so the lot
                                          // that owns this detail view is searched for and made
                                          // current, because appendPartijRegel works on the
                                          // current lot. The editor is not opened there, as the
                                          // grid goes on itself with the row returned. The value
                                          // -1 remains when the line could not be made.
                                          int row = -1;
                                          Guarded(
                                              [&] {
                                                  for (int r : NotaPartijencxGrid->rows())
                                                      if (NotaPartijencxGrid->detailView(r) == detail)
                                                          m_lotsModel->setCurrentRow(r);
                                                  appendPartijRegel(false);
                                                  row = detail->focusedRow();
                                              },
                                              this);
                                          return row;
                                      },
                                  .drop =
                                      [this](int) {
                                          // Only a line that is still being inserted can be taken
                                          // back this way; for a stored one the handler answers
                                          // false and leaves it alone.
                                          if (tbEditNotapartijregels->State() != TDataSetState::dsInsert)
                                              return false;
                                          tbEditNotapartijregels->Cancel();
                                          return true;
                                      }});
        // A newly focused package line is entered at its package code.
        connect(detail, &TGridView::focusedRowChanged, detail, [detail](int row) {
            if (row >= 0 && detail->focusedColumn() != QLatin1String("FUSTCODE"))
                detail->setFocusedCell(row, QStringLiteral("FUSTCODE"));
        });
        TDataSource *packages = m_mod.FustcodeListSource();
        if (packages && packages->DataSet())
            detail->setColumnLookup(QStringLiteral("FUSTCODE"),
                                    new TDataSetModel(packages->DataSet(), detail),
                                    QStringLiteral("FUSTCODE"), QStringLiteral("FUSTOMSCHR"));
        // A lot without package lines gets its first line.
        Guarded(
            [&] {
                // The first line is made only for an empty view whose lot is stored and at rest
                // while no other package line is being edited. Without these checks, merely
                // expanding a lot could store or refuse a row the user is still working on.
                if (detail->model() && detail->model()->rowCount() == 0 &&
                    m_lotsModel->setCurrentRow(masterRow) &&
                    !qryEditNotaPartijen->FieldByName(QStringLiteral("ID"))->IsNull() &&
                    qryEditNotaPartijen->State() == TDataSetState::dsBrowse &&
                    !IsEditing(tbEditNotapartijregels))
                    AppendPartijRegel();
            },
            this);
    });
    // Keeps the current record of the lots equal to the focused row. The report lines, the new
    // package line and the stock filter all take their lot from that record.
    connect(NotaPartijencxGrid, &TGridView::focusedRowChanged, this,
            [this](int row) { Guarded([&] { m_lotsModel->setCurrentRow(row); }, this); });
    connect(NotaPartijencxGrid, &TGridView::sortingChanged, this, [this] {
        Guarded(
            [this] {
                // ApplyNotaPartijenSort closes the query, so a pending edit of a lot has to be
                // settled before it.
                qryEditNotaPartijen->CheckBrowseMode();
                ApplyNotaPartijenSort();
            },
            this);
    });
    // The stock column works with two contents of the same query: the full or filtered list while
    // its chooser is open, and only the sizes used by the lots otherwise. Columns other than
    // ID_CSIZES open without any extra work.
    NotaPartijencxGrid->setLookupEditorHook([this](const QString &column, bool open) {
        if (column.compare(QStringLiteral("ID_CSIZES"), Qt::CaseInsensitive) != 0) return true;
        bool rows = true;
        Guarded(
            [&] {
                // Opening has to load the list at once, as the answer decides whether the chooser
                // appears. Closing is put off to the event loop, so that the editor can take over
                // the chosen value before the rows behind it are replaced.
                if (open)
                    rows = OpenNotaStockMatch();
                else
                    QTimer::singleShot(0, this, [this] { Guarded([this] { CloseNotaStockMatch(); }, this); });
            },
            this);
        return rows; // an empty filtered list does not open
    });
    NotaPartijencxGrid->setCellStyler([](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
        if (col.name().compare(QStringLiteral("PRODUCTCODE"), Qt::CaseInsensitive) == 0 &&
            row.value(QStringLiteral("PRODUCTCODE")).toString().trimmed().isEmpty())
            s.background = QColor(255, 128, 128);
    });
    l->addWidget(NotaPartijencxGrid, 1);
    return panel;
}

// Holds the invoices, costs, payment conditions and totals of the note, bound straight to its data
// source. The calculated and joined amounts are read-only; they change through the calculated
// fields or through a refresh.
QWidget *TNotaForm::createSideBar()
{
    auto *panel = new QWidget(this);
    panel->setMaximumWidth(360);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    const auto edit = [this](QWidget *parent, const char *name, const char *field, bool readOnly = false) {
        return dbEdit(parent, dsEditNotas, name, field, readOnly);
    };
    const auto check = [this](QWidget *parent, const char *name, const char *text, const char *field) {
        auto *c = named(new TDBCheckBox(QString::fromUtf8(text), parent), name);
        c->SetDataField(dsEditNotas, QString::fromLatin1(field));
        return c;
    };

    // Invoices.
    auto *invoices = named(new QGroupBox(QStringLiteral("Facturen"), panel), "FacturenGroupBox");
    auto *iv = new QVBoxLayout(invoices);
    auto *nrRow = new QFormLayout;
    nrRow->addRow(QStringLiteral("Factuurnr"), edit(invoices, "FactuurnrDBEdit", "FACTUURNR"));
    iv->addLayout(nrRow);
    VoorschotGroupBox =
        named(new QGroupBox(QStringLiteral("Voorschot %      Berekend"), invoices), "VoorschotGroupBox");
    auto *vg = new QGridLayout(VoorschotGroupBox);
    VoorschotPercComboBox = named(new TDBImageComboBox(VoorschotGroupBox), "VoorschotPercComboBox");
    // The values are stored as doubles because the percentage field is a floating-point one; the
    // item text shows the same number without decimals.
    QList<TDBComboItem> percentages;
    for (int p : {0, 20, 40, 60, 80, 85, 90, 95})
        percentages.append({double(p), QString::number(p)});
    VoorschotPercComboBox->SetItems(percentages);
    VoorschotPercComboBox->SetDataField(dsEditNotas, QStringLiteral("VOORSCHOTPERC"));
    VoorschotCalcDBEdit = edit(VoorschotGroupBox, "VoorschotCalcDBEdit", "VoorschotCalc", true);
    VoorschotCalcDBEdit->setToolTip(
        QStringLiteral("Berekend voorschot (blauw), of het bewaarde voorschotbedrag (rood)"));
    // Stays disabled as long as no down payment has been saved; UpdateVoorschotBox switches it.
    VoorschotResetBtn =
        named(new QPushButton(QStringLiteral("Reset"), VoorschotGroupBox), "VoorschotResetBtn");
    vg->addWidget(VoorschotPercComboBox, 0, 0);
    vg->addWidget(VoorschotCalcDBEdit, 0, 1);
    vg->addWidget(VoorschotResetBtn, 0, 2);
    vg->addWidget(new QLabel(QStringLiteral("fact.nr."), VoorschotGroupBox), 1, 0);
    vg->addWidget(edit(VoorschotGroupBox, "VoorschFactnrDBEdit", "VOORSCHFACTNR"), 1, 1, 1, 2);
    vg->addWidget(check(VoorschotGroupBox, "DownpSentDBCheckBox", "Verzonden", "DOWNPINVOICESENT"), 2, 0);
    vg->addWidget(check(VoorschotGroupBox, "DownpPayedDBCheckBox", "Betaald", "DOWNPINVOICEPAYED"), 2, 1);
    iv->addWidget(VoorschotGroupBox);
    auto *all = named(new QGroupBox(QStringLiteral("Alle facturen"), invoices), "AlleFacturenGroupBox");
    auto *ag = new QHBoxLayout(all);
    ag->addWidget(check(all, "InvoiceSentDBCheckBox", "Verzonden", "INVOICESENT"));
    TDBCheckBox *closed = check(all, "TransactionOKDBCheckBox", "Afgesloten", "TRANSACTIONOK");
    closed->setToolTip(QStringLiteral("Afgesloten, niet meer op actielijst laten zien."));
    ag->addWidget(closed);
    ag->addWidget(check(all, "InvoicePayedDBCheckBox", "Betaald", "INVOICEPAYED"));
    iv->addWidget(all);
    v->addWidget(invoices);
    connect(VoorschotResetBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { VoorschotResetClick(); }, this); });

    // Costs.
    auto *costs = named(new QGroupBox(QStringLiteral("Toeslagen"), panel), "ToeslagenGroupBox");
    auto *cf = new QFormLayout(costs);
    TDBEdit *packages = edit(costs, "FustkostenDBEdit", "FUSTKOSTEN", true);
    packages->setStyleSheet(QStringLiteral("color: blue"));
    cf->addRow(QStringLiteral("Doorber. Fust"), packages);
    cf->addRow(QStringLiteral("Gebruiksgeld"), edit(costs, "GebruiksgeldDBEdit", "GEBRUIKSGELD"));
    cf->addRow(QStringLiteral("Overige kosten"), edit(costs, "OverigeKostenDBEdit", "OVERIGEKOSTEN"));
    cf->addRow(QStringLiteral("Arbeidskosten"), edit(costs, "ArbeidskostenDBEdit", "ARBEIDSKOSTEN"));
    cf->addRow(QStringLiteral("Omschr.ov.kstn."),
               edit(costs, "OverigeKostenOmschrDBEdit", "OVERIGEKOSTENOMSCHR"));
    v->addWidget(costs);

    // Payment conditions.
    auto *pay =
        named(new QGroupBox(QStringLiteral("Betalingscondities"), panel), "BetalingsconditiesGroupBox");
    auto *pf = new QFormLayout(pay);
    PayCondImageComboBox = named(new TDBImageComboBox(pay), "PayCondImageComboBox");
    // The stored value is the number in front, not the place in the list: the fourth item has code
    // 7. Items can be moved around, but a number in use must keep its meaning.
    PayCondImageComboBox->SetItems({{0, QStringLiteral("Handelsreglement")},
                                    {1, QStringLiteral("Veilingreglement")},
                                    {2, QStringLiteral("IGH")},
                                    {7, QStringLiteral("FBT")},
                                    {3, QStringLiteral("30 dgn na factuurdatum")},
                                    {4, QStringLiteral("60 dgn na factuurdatum")},
                                    {5, QStringLiteral("90 dgn na factuurdatum")},
                                    {6, QStringLiteral("120 dgn na factuurdatum")}});
    PayCondImageComboBox->SetDataField(dsEditNotas, QStringLiteral("PAYCONDINDEX"));
    ValutaDateDBDateEdit = named(new TDBDateEdit(pay), "ValutaDateDBDateEdit");
    ValutaDateDBDateEdit->SetDataField(dsEditNotas, QStringLiteral("VALUTADATE"));
    RestValutaDateDBEdit = edit(pay, "RestValutaDateDBEdit", "RestValutaDate", true);
    pf->addRow(QStringLiteral("Betalingsregels"), PayCondImageComboBox);
    pf->addRow(QStringLiteral("Valutadata"), ValutaDateDBDateEdit);
    pf->addRow(QStringLiteral("Rest bedrag"), RestValutaDateDBEdit);
    v->addWidget(pay);

    // Totals.
    auto *totals = named(new QGroupBox(QStringLiteral("Totalen"), panel), "TotalenGroupBox");
    auto *tf = new QFormLayout(totals);
    tf->addRow(QStringLiteral("Totaal"), edit(totals, "NotaprijsnetDBEdit", "Notaprijsnet", true));
    tf->addRow(QStringLiteral("BTW"), edit(totals, "BTWtotaalDBEdit", "BTWtotaal", true));
    tf->addRow(QStringLiteral("kosten"), edit(totals, "TotKostenDBEdit", "TOTKOSTEN", true));
    tf->addRow(QStringLiteral("Totaal incl. BTW"),
               edit(totals, "NotaprijstotinclBTWDBEdit", "NotaprijstotinclBTW", true));
    tf->addRow(QStringLiteral("(totaal provisie)"),
               edit(totals, "ProvisieSellGrossDBEdit", "PROVISIESELLGROSS", true));
    v->addWidget(totals);
    v->addStretch(1);
    return panel;
}

// --- settings -------------------------------------------------------------------------------

bool TNotaForm::readBool(const QString &name, bool def) const
{
    // This and the other readers below fall back to the given default when there is no settings
    // store, so the form also works without one. The default is also what the store itself is
    // given for a missing name.
    return m_reg ? m_reg->ReadBool(name, def) : def;
}

double TNotaForm::readFloat(const QString &name, double def) const
{
    return m_reg ? m_reg->ReadFloat(name, def) : def;
}

int TNotaForm::readInteger(const QString &name, int def) const
{
    return m_reg ? m_reg->ReadInteger(name, def) : def;
}

QString TNotaForm::readString(const QString &name, const QString &def) const
{
    return m_reg ? m_reg->ReadString(name, def) : def;
}

void TNotaForm::writeBool(const QString &name, bool value) const
{
    // Without a settings store the value is dropped silently, in line with the readers.
    if (m_reg) m_reg->WriteBool(name, value);
}

// Fetches a single value within the note's transaction, so it also sees what the form has stored
// but not yet committed. The parameters fill the question marks in order. No row gives an invalid
// QVariant; NoteLetterID relies on that to test whether a row exists.
QVariant TNotaForm::scalar(const QString &sql, const QVariantList &params)
{
    m_transaction.ensureStarted();
    TFbStatement st(m_transaction.connection());
    st.prepare(m_transaction, sql, false);
    for (int i = 0; i < params.size(); ++i)
        st.setParam(i, params.at(i));
    st.execute(m_transaction);
    return st.fetch() ? st.value(0) : QVariant();
}

// Asks the Firebird system tables for the length of a text column in characters. Names have to be
// given as the database stores them, which is in upper case unless they were quoted. An unknown
// table or column gives 0.
int TNotaForm::columnWidth(const QString &table, const QString &column)
{
    return scalar(QStringLiteral("SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF\n"
                                 "JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE)\n"
                                 "WHERE RF.RDB$RELATION_NAME = ? AND RF.RDB$FIELD_NAME = ?"),
                  {table, column})
        .toInt();
}

// --- opening and closing --------------------------------------------------------------------

void TNotaForm::OpenNotaTables(qint64 aNotaID)
{
    // Loads the note with the given ID, or makes a new one for -1. A transaction started here is
    // marked as the form's own and is committed by CloseNotaTables; one that was already running
    // is used but left to whoever started it.
    if (!m_transaction.isActive()) {
        m_transaction.start();
        m_startedTransaction = true;
    }
    qryEditNotas->Close();
    // The note and its package lines each have an IDNOTA parameter of their own and must get the
    // same value. The lots need none, as they follow the note through their master source.
    qryEditNotas->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(aNotaID);
    tbEditNotapartijregels->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(aNotaID);
    qryEditNotas->Open();
    tbEditNotapartijregels->Open(); // its fields exist before they are configured
    configureFields();
    // Looks the field up again at each call. That matters here, because the note may be closed and
    // reopened further on, which replaces its fields; a kept pointer would no longer be valid.
    const auto f = [this](const char *n) { return qryEditNotas->FieldByName(QString::fromLatin1(n)); };

    if (aNotaID == -1) {
        // Has to come before Append: the new-record handler that Append triggers reads NextNotaNr
        // from the module.
        m_mod.GetNextNotaValues(QVMASTERID, OriginTransactionType);
        qryEditNotas->Append();
        // Saves retyping the carrier, place of dispatch and passport, as long as the setting is
        // on, which is the default. The new note has not been stored yet, so it cannot turn up as
        // its own predecessor.
        if (readBool(QStringLiteral("RepeatVerveorderPlAfzPasp"), true)) {
            LastNotaFDQuery->Close();
            LastNotaFDQuery->Open();
            if (!LastNotaFDQuery->IsEmpty())
                for (const char *n : {"VERVOERDER", "PLAATSAFZENDING", "PLANTENPASPOORT"})
                    f(n)->SetValue(LastNotaFDQuery->FieldByName(QString::fromLatin1(n))->Value());
            LastNotaFDQuery->Close();
        }
        // Called explicitly, because the change handlers were muted while the new record was
        // filled with its defaults.
        PayCondCloseUp();
    } else {
        // Another user may have deleted the note between the choice in a list and this opening.
        if (qryEditNotas->IsEmpty())
            throw EQuivaneError(QStringLiteral("Error NOTA 1\r\n\r\nDe nota (id %1) bestaat niet (meer); "
                                               "mogelijk is hij door een andere gebruiker verwijderd.")
                                    .arg(aNotaID));
        // The note goes into edit mode first, since SetInvoiceNumbers does nothing otherwise. A
        // payment condition is filled in only when it is missing and there is an agent; existing
        // values are left as they are, as are invoice numbers that are not empty.
        qryEditNotas->Edit();
        if (AGENT_EAN > 0 && f("PAYCONDINDEX")->IsNull()) {
            f("PAYCONDINDEX")->SetAsInteger(InitNotaPayConditionIndex);
            PayCondCloseUp();
        }
        if (f("FACTUURNR")->AsString().isEmpty()) SetInvoiceNumbers();
    }

    // One missing party is enough to write all three again from the values given to the form. With
    // a buyer and a seller present but agent 0, for example, the buyer and seller are overwritten
    // too.
    if (!(f("BUYER")->AsLargeInt() > 0 && f("AGENT")->AsLargeInt() > 0 && f("SELLER")->AsLargeInt() > 0)) {
        if (!IsEditing(qryEditNotas)) qryEditNotas->Edit();
        f("BUYER")->SetAsLargeInt(BUYER_EAN);
        f("AGENT")->SetAsLargeInt(AGENT_EAN);
        f("SELLER")->SetAsLargeInt(SELLER_EAN);
        // Storing here gives a new note its ID. The note is then opened again with that ID,
        // because the names, addresses and agent are joined in by the statement and appear only
        // when it is read with the parties in place.
        qryEditNotas->Post();
        NotaID = f("ID")->AsLargeInt();
        qryEditNotas->Close();
        qryEditNotas->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(NotaID);
        tbEditNotapartijregels->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(NotaID);
        qryEditNotas->Open();
    } else {
        NotaID = f("ID")->AsLargeInt();
    }

    // The caller states which type it expects; a negative value means that it has no expectation
    // and skips the question. ExportPdfSilently depends on this, since a silent run cannot wait
    // for an answer.
    const int type = f("TRANSACTIONTYPE")->AsInteger();
    if (OriginTransactionType >= 0 && OriginTransactionType != type &&
        MessageDlg(
            QStringLiteral("Het notatype van deze nota (%1) zou %2 moeten zijn, nu corrigeren naar %2?")
                .arg(InkoopVerkoopStr(type), InkoopVerkoopStr(OriginTransactionType)),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes, this) == mrYes) {
        if (!IsEditing(qryEditNotas)) qryEditNotas->Edit();
        f("TRANSACTIONTYPE")->SetAsInteger(OriginTransactionType);
        qryEditNotas->Post();
    }

    // The lots are opened by way of the sort method, so that the grid's order holds from the
    // start. The report lines come after them, as they take their lot from that query.
    ApplyNotaPartijenSort();
    tbMDpartijregels->Open();
    // The first opening served only to create the fields and may have used -1 for a new note. This
    // one reads the lines for the final ID.
    tbEditNotapartijregels->Close();
    tbEditNotapartijregels->Open();
    // The condition lists are shared with other parts of the program and are opened only when they
    // are not open yet.
    if (DMod)
        for (TDataSet *ds : {static_cast<TDataSet *>(DMod->qryKlasseCondities),
                             static_cast<TDataSet *>(DMod->qryAMstatusCondities),
                             static_cast<TDataSet *>(DMod->qryCertifCondities)})
            if (ds && !ds->Active()) ds->Open();
    // Comes after the lots because NoteLetterID derives the letter from the stored note. The
    // letter decides which lots the user may choose from.
    qryNotaKBpartijen->Close();
    qryNotaKBpartijen->ParamByName(QStringLiteral("ID_KOOPBRIEF")).SetAsLargeInt(NoteLetterID());
    qryNotaKBpartijen->Open();
    // In spite of its name this opens the stock query, limited to the sizes of the lots just read;
    // without it the stock column would have no names to show.
    CloseNotaStockMatch();
    // Needed again: the lots have been opened since the first call, and the note and its lines may
    // have been reopened with new fields.
    configureFields();
    updateStatusText();
}

// Closes the details before their masters and ends the transaction only if the form started it. A
// transaction begun by the caller stays open, so the caller decides on its commit or rollback.
void TNotaForm::CloseNotaTables()
{
    if (DMod)
        for (TDataSet *ds : {static_cast<TDataSet *>(DMod->qryKlasseCondities),
                             static_cast<TDataSet *>(DMod->qryAMstatusCondities),
                             static_cast<TDataSet *>(DMod->qryCertifCondities)})
            if (ds) ds->Close();
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             tbMDpartijregels, tbEditNotapartijregels, qryEditNotaPartijen, qryEditNotas, qryNotaKBpartijen,
             qryCdataMatchingProductCodeAndSizeForLevPartij})
        ds->Close();
    if (m_startedTransaction) {
        // Cleared before the commit, so that a commit that fails is not tried again by a later
        // close.
        m_startedTransaction = false;
        if (m_transaction.isActive()) m_transaction.commit();
    }
}

// --- note -----------------------------------------------------------------------------------

void TNotaForm::qryEditNotasNewRecord(TDataSet &ds)
{
    // Gathers what a new note starts with, from the caller, the module and the settings;
    // NewNotaDefaults then writes it into the record. Runs during Append in OpenNotaTables, so the
    // form's public values must be set before the note is opened.
    TNotaRules::TNewNotaValues v;
    v.transactionType = OriginTransactionType;
    v.notaNr = m_mod.NextNotaNr;
    v.qvmasterId = QVMASTERID;
    v.payConditionIndex = InitNotaPayConditionIndex;
    // A number of blanks only, or a buyer that cannot be found, counts as no VAT number.
    v.buyerHasVatNr = !scalar(QStringLiteral("SELECT VATNR FROM EANCOMNRS WHERE EAN = ?"),
                              {QVariant::fromValue<qlonglong>(BUYER_EAN)})
                           .toString()
                           .trimmed()
                           .isEmpty();
    v.lowVatPerc = readFloat(QStringLiteral("LaagBTWperc"), kLaagBTWpercDefault);
    v.highVatPerc = readFloat(QStringLiteral("HoogBTWperc"), kHoogBTWpercDefault);
    // The delivery date is today unless the setting asks for the next working day. Fixed holidays
    // are skipped by way of IsFixedHoliday.
    const TDateTime today = noteToday().datePart();
    v.levDate = readBool(QStringLiteral("LeverDatumNextWorkDay"), false)
                    ? NextWorkingDay(IsFixedHoliday, today)
                    : today;
    v.downPaymentPerc = readFloat(QStringLiteral("VoorschotPercHV"), 85);
    v.francoIndex = readInteger(QStringLiteral("StdFrancoIndex"), -1);
    v.otherCostsText = readString(QStringLiteral("OverigeKostenOmschr"), QString());
    // The payment condition and delivery date of a new note give no valuta date of their own.
    m_settingValuta = true;
    const auto done = qScopeGuard([this] { m_settingValuta = false; });
    TNotaRules::NewNotaDefaults(ds, v);
}

// The order is fixed: CalcNotaWindowTotals comes first, because the invoice actions below read
// Voorschot and RestValutaDate of the same row. InvoiceAlertMargin, 14 by default, is passed on as
// the margin for the dates.
void TNotaForm::qryEditNotasCalcFields(TDataSet &ds)
{
    CalcNotaWindowTotals(ds);
    const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };

    const TNotaRules::TInvoiceActions due =
        TNotaRules::InvoiceActions(f("Voorschot")->AsBoolean(), f("FACTURENPRINTED")->AsInteger(),
                                   f("VALUTADATE")->AsDateTime(), f("RestValutaDate")->AsDateTime(),
                                   noteToday(), readInteger(QStringLiteral("InvoiceAlertMargin"), 14));
    f("AlertMargin")->SetAsInteger(due.days);
    // Several actions can be due at once; they are put under each other in one text field.
    f("Actions")->SetAsString(due.actions.join(QLatin1Char('\n')));
}

// The note number is measured against the width of the down-payment invoice number, because that
// number is derived from it and has to fit its own column.
void TNotaForm::qryEditNotasBeforePost(TDataSet &ds)
{
    TNotaRules::CheckNotaNr(ds.FieldByName(QStringLiteral("NOTANR"))->AsString(), m_voorschFactnrWidth);
}

// Turns database errors into messages the user can act on, by throwing a new error in place of the
// old one. Errors that do not come from the engine, and engine errors without an explanation, pass
// through unchanged. The duplicate message applies to the note only, since it speaks of the note
// number; a duplicate in a lot or line gets the general explanation. Lock conflicts arrive at once
// because the transaction does not wait.
void TNotaForm::notaPostError(const QString &what, TDataSet &ds, const EQuivaneError &e)
{
    const auto *engine = dynamic_cast<const EFbError *>(&e);
    if (!engine) return;
    if (engine->isUniqueViolation() && &ds == qryEditNotas)
        throw EDatabaseError(
            QStringLiteral("Notanummer \"%1\" bestaat reeds voor deze lijst (moet uniek zijn).\r\n"
                           "Kies een ander nummer of druk op Annuleer om af te breken.")
                .arg(ds.FieldByName(QStringLiteral("NOTANR"))->AsString()));
    if (engine->isNotNullViolation())
        throw EDatabaseError(QStringLiteral("%1: een verplicht veld is niet ingevuld.\r\n\r\n%2")
                                 .arg(what, engine->engineText()));
    if (engine->isLockConflict())
        throw EDatabaseError(
            QStringLiteral("%1 is gelocked en wordt bewerkt door een andere gebruiker.\r\n%2")
                .arg(what, TQVglobalDmod::ExplainEngineError(*engine)));
    const QString explained = TQVglobalDmod::ExplainEngineError(*engine);
    if (!explained.isEmpty())
        throw EDatabaseError(explained + QStringLiteral("\r\n\r\n") + engine->engineText());
}

// Derives both numbers from the note number. They are replaced whenever the note number changes,
// so a number typed in by hand is lost at that moment. Outside edit mode nothing happens, which
// keeps mere loading from altering a note.
void TNotaForm::SetInvoiceNumbers()
{
    if (!IsEditing(qryEditNotas)) return;
    const auto [invoice, downPayment] =
        TNotaRules::InvoiceNumbers(qryEditNotas->FieldByName(QStringLiteral("NOTANR"))->AsString(),
                                   m_factuurnrWidth, m_voorschFactnrWidth);
    qryEditNotas->FieldByName(QStringLiteral("FACTUURNR"))->SetAsString(invoice);
    qryEditNotas->FieldByName(QStringLiteral("VOORSCHFACTNR"))->SetAsString(downPayment);
}

// Stores what is pending from the bottom up and then reads lines, lots and note again, so that the
// sums match what is stored. An incomplete package line stops it before anything else is stored;
// its missing cell is opened for the user instead.
void TNotaForm::PostAndRefreshNota()
{
    if (!SettlePartijRegel()) return;
    if (!dropEmptyNewLot()) qryEditNotaPartijen->CheckBrowseMode();
    PostPending(qryEditNotas);
    NotaID = qryEditNotas->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The parameters get the ID anew, because Refresh runs the statements with them and the note
    // may have been opened under another value.
    qryEditNotas->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(NotaID);
    tbEditNotapartijregels->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(NotaID);
    tbEditNotapartijregels->Refresh();
    qryEditNotaPartijen->Refresh();
    qryEditNotas->Refresh();
    updatePartijenCount();
    updateStatusText();
    expandFirstRow();
}

// Opens the lots in the order the grid asks for, using the first sort key only. Sorting descending
// on PARTIJNR, for instance, adds "order by PARTIJNR DESC" to the base statement. Closing comes
// first, so a caller has to settle pending edits beforehand. Also serves as the way to open the
// lots the first time.
void TNotaForm::ApplyNotaPartijenSort()
{
    qryEditNotaPartijen->Close();
    QString sql = m_scripts.SQL(kPartijenScript);
    const QList<TGridSortKey> keys = NotaPartijencxGrid->sortKeys();
    if (!keys.isEmpty()) {
        TGridColumn *col = NotaPartijencxGrid->column(keys.first().column);
        const QString field = col ? col->field() : keys.first().column;
        // Only a field of the statement can order it.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // The name goes into the statement unquoted, so it has to be a plain identifier.
        // Calculated fields are left out because they exist only in the program, not in the
        // database.
        if (plain.match(field).hasMatch() && qryEditNotaPartijen->FindField(field) &&
            !qryEditNotaPartijen->FindField(field)->IsCalculated())
            sql +=
                QStringLiteral("\norder by %1 %2")
                    .arg(field.toUpper(), keys.first().order == Qt::AscendingOrder ? QStringLiteral("ASC")
                                                                                   : QStringLiteral("DESC"));
    }
    qryEditNotaPartijen->SetSQL(sql);
    qryEditNotaPartijen->Open();
    configureFields(); // the fields are made anew with every opening
    updatePartijenCount();
}

// The label counts a lot that is still being entered, the new-row line does not. While the first
// lot is being typed the record count is 1 and stored is 0: the label says "1 partijen" and the
// line stays visible until the lot is stored.
void TNotaForm::updatePartijenCount()
{
    if (!qryEditNotaPartijen->Active()) return;
    const int stored = qryEditNotaPartijen->RecordCount() -
                       (qryEditNotaPartijen->State() == TDataSetState::dsInsert ? 1 : 0);
    PartijenCountLabel->setText(QStringLiteral("%1 partijen").arg(qryEditNotaPartijen->RecordCount()));
    NotaPartijencxGrid->setNewRowVisible(stored == 0);
}

// True means that a row was taken back and nothing is left to store; callers otherwise go on to
// settle the lot. FormShow adds such a row to a note without lots, and ID_KBPARTIJEN is required,
// so without this step an untouched note could not be stored.
bool TNotaForm::dropEmptyNewLot()
{
    // A new lot without its letter's lot is nothing yet: it is taken back, not refused.
    if (qryEditNotaPartijen->State() != TDataSetState::dsInsert ||
        !qryEditNotaPartijen->FieldByName(QStringLiteral("ID_KBPARTIJEN"))->IsNull())
        return false;
    qryEditNotaPartijen->Cancel();
    return true;
}

// The status box is a plain edit, not bound to the data, so this has to be called after the status
// has changed. The stored flags are turned into readable text by the module.
void TNotaForm::updateStatusText()
{
    StatusEdit->setText(qryEditNotas->Active()
                            ? TAflevDMod::GetKBstatusString(fieldText(qryEditNotas, "STATUS"))
                            : QString());
}

// Opening a row may do more than show it: a lot without package lines gets its first one through
// the grid's detailExpanded handler. The visibility test keeps that from happening when the note
// is handled without its window.
void TNotaForm::expandFirstRow()
{
    if (m_lotsModel->rowCount() > 0 && isVisible()) NotaPartijencxGrid->expandDetail(0);
}

// The same condition as in PutNotaInOutbox: without an agent party number there is nobody to send
// the note to. IVBGLN is a joined column, so it is as recent as the last reading of the note.
void TNotaForm::UpdateOutboxButton()
{
    OutboxBtn->setVisible(qryEditNotas->Active() &&
                          qryEditNotas->FieldByName(QStringLiteral("IVBGLN"))->AsLargeInt() > 0);
}

// Shows whether the down payment is calculated (blue) or fixed at a saved amount (red). Reset
// makes sense only for a saved amount.
void TNotaForm::UpdateVoorschotBox()
{
    const bool stored =
        TNotaRules::DownPaymentStored(qryEditNotas->FieldByName(QStringLiteral("VOORSCHOTSAVE"))->AsFloat());
    VoorschotGroupBox->setTitle(stored ? QStringLiteral("Voorschot %      BEWAARD")
                                       : QStringLiteral("Voorschot %      Berekend"));
    VoorschotCalcDBEdit->setStyleSheet(stored ? QStringLiteral("color: red") : QStringLiteral("color: blue"));
    VoorschotResetBtn->setEnabled(stored);
}

// Clearing VOORSCHOTSAVE makes the calculated down payment count again. The change is stored right
// away, so the rest of a pending edit of the note is stored with it.
void TNotaForm::VoorschotResetClick()
{
    if (!IsEditing(qryEditNotas)) qryEditNotas->Edit();
    qryEditNotas->FieldByName(QStringLiteral("VOORSCHOTSAVE"))->Clear();
    qryEditNotas->Post();
    UpdateVoorschotBox();
}

// Works out the valuta date and what follows from it, putting the note in edit mode if needed. The
// flag stops the method from calling itself through the fields that ApplyPayCondition writes, and
// it mutes the method while a new note gets its defaults. The guard clears the flag on an error
// too.
void TNotaForm::PayCondCloseUp()
{
    if (m_settingValuta || !qryEditNotas->Active()) return;
    m_settingValuta = true;
    const auto done = qScopeGuard([this] { m_settingValuta = false; });
    if (!IsEditing(qryEditNotas)) qryEditNotas->Edit();
    TNotaRules::ApplyPayCondition(*qryEditNotas, readFloat(QStringLiteral("VoorschotPercHV"), 85));
}

// Does not look at m_settingValuta, so a valuta date written by the program also updates the down
// payment. The edit test keeps a mere reading of the note from changing it.
void TNotaForm::ValutaDateChange()
{
    if (!IsEditing(qryEditNotas)) return;
    TNotaRules::ApplyDownPayment(*qryEditNotas, readFloat(QStringLiteral("VoorschotPercHV"), 85));
}

// --- delivered lots and package lines --------------------------------------------------------

void TNotaForm::KBpartijChosen(bool lotChosen)
{
    // Writing ID_CSIZES below triggers the change handler of that field, which is this same
    // method. The flag cuts that second call short, and the scope guard clears it on each way out.
    static bool applying = false;
    if (applying || !IsEditing(qryEditNotaPartijen)) return;
    applying = true;
    const auto done = qScopeGuard([] { applying = false; });
    const auto f = [this](const char *n) { return qryEditNotaPartijen->FieldByName(QString::fromLatin1(n)); };
    if (f("ID_KBPARTIJEN")->IsNull()) return;
    TQuery *q = InitialNotaPartijenValuesFromKbp;
    q->Close();
    q->ParamByName(QStringLiteral("KPBID")).SetAsLargeInt(f("ID_KBPARTIJEN")->AsLargeInt());
    // After a change of letter lot the old stock size belongs to the previous lot, so it is
    // ignored and the size of the new letter lot is used. After a change of size alone, that size
    // is passed on.
    if (lotChosen || f("ID_CSIZES")->IsNull())
        q->ParamByName(QStringLiteral("LP_ID_CSIZES")).Clear();
    else
        q->ParamByName(QStringLiteral("LP_ID_CSIZES")).SetAsLargeInt(f("ID_CSIZES")->AsLargeInt());
    q->Open();
    const auto closeQuery = qScopeGuard([q] { q->Close(); });
    if (q->IsEmpty()) return;
    const auto v = [q](const char *n) { return q->FieldByName(QString::fromLatin1(n))->Value(); };
    // These replace what the lot had, including anything typed in by hand, because they belong to
    // the lot or size that was chosen before.
    f("CERTIFNR")->SetValue(v("CD_CERTIFNR"));
    f("KLASSECODE")->SetValue(v("CD_KLASSE"));
    f("AMVRIJCODE")->SetValue(v("CD_AMVRIJCODE"));
    f("CERTIFCODE")->SetValue(v("CD_CERTIFCODE"));
    f("SUPPLIER")->SetValue(v("SUPPLIER_VOORK"));
    f("BEWAARTEMP")->SetValue(v("BEWAARTEMP"));
    f("ROOIDATUM")->SetValue(v("CD_ROOIDATUM"));
    if (lotChosen) {
        // Only for a newly chosen letter lot. When the user picked the size, that choice has to
        // stand.
        f("ID_CSIZES")->SetValue(v("KPB_IDCSIZES"));
        // Once the choice is over: the lot stored and read again with its letter, product and
        // package, its row open on its package lines.
        QTimer::singleShot(0, this, [this] { Guarded([this] { LotChoiceDone(); }, this); });
    }
}

// Runs from the event loop after a letter lot was chosen, by which time the window may have closed
// or the lot may have been cancelled; hence the checks at the start. Storing and reading again
// brings in the joined letter, product and package names.
void TNotaForm::LotChoiceDone()
{
    TQuery &lots = *qryEditNotaPartijen;
    if (!lots.Active() || lots.IsEmpty()) return;
    if (IsEditing(&lots)) {
        if (lots.FieldByName(QStringLiteral("ID_KBPARTIJEN"))->IsNull()) return;
        lots.Post();
    }
    // Taken after the store and before the refresh: the refresh may put the cursor on another row,
    // and the ID brings it back to the chosen lot.
    const QVariant id = lots.FieldByName(QStringLiteral("ID"))->Value();
    lots.Refresh();
    if (id.isValid() && !id.isNull()) lots.Locate(QStringLiteral("ID"), id);
    updatePartijenCount();
    followLotStock();
    // The grid shows the size's name from the stock list.
    const int row = m_lotsModel->currentRow();
    // Opening the row shows the package lines and, for a lot that has none, starts the first one.
    if (row >= 0 && NotaPartijencxGrid->setFocusedRow(row)) NotaPartijencxGrid->expandDetail(row);
}

// Brings the lots' quantities and the note's totals up to date after a change in the package
// lines. Pending edits of the note are stored before it is read again, as the refresh would
// otherwise throw them away.
void TNotaForm::RefreshLotTotals()
{
    // Not while a line or a lot is being entered: the next store does it.
    if (!qryEditNotaPartijen->Active() || IsEditing(tbEditNotapartijregels) || IsEditing(qryEditNotaPartijen))
        return;
    qryEditNotaPartijen->Refresh();
    PostPending(qryEditNotas);
    qryEditNotas->Refresh();
    updatePartijenCount();
}

// Makes sure that no package line is left half entered. True means that the caller can go on;
// false means that a value is missing, and callers then stop. A new line with only its preferred
// package filled in is cancelled, whereas one with a count of 5 and no quantity per package is
// kept and sent back to the user.
bool TNotaForm::SettlePartijRegel()
{
    TQuery &line = *tbEditNotapartijregels;
    if (!IsEditing(&line)) return true;
    const auto f = [&line](const char *n) { return line.FieldByName(QString::fromLatin1(n)); };
    // A new line nobody filled in is taken back.
    if (line.State() == TDataSetState::dsInsert && f("FUSTCOUNT")->IsNull() && f("QTYPERFUST")->IsNull() &&
        f("FUSTPRIJS")->IsNull()) {
        line.Cancel();
        return true;
    }
    // Checked in the order in which the cells are filled in; the first one missing is the one that
    // is opened.
    for (const char *n : {"FUSTCODE", "FUSTCOUNT", "QTYPERFUST"}) {
        if (!f(n)->IsNull()) continue;
        // The missing value is asked for in its cell.
        const QVariant regelnr = f("REGELNR")->Value();
        const QVariant lot = f("ID_LEVPARTIJEN")->Value();
        // The line may belong to a lot other than the focused one, so its lot is looked up by ID
        // among the rows shown. If its detail view is not visible no cell is opened, but the
        // result is still false.
        for (int row : NotaPartijencxGrid->rows()) {
            if (NotaPartijencxGrid->gridData().fieldValue(row, QStringLiteral("ID")).toLongLong() !=
                lot.toLongLong())
                continue;
            TGridView *detail = NotaPartijencxGrid->detailView(row);
            if (detail && detail->locate(QStringLiteral("REGELNR"), regelnr) && detail->isVisible())
                detail->editCell(detail->focusedRow(), QString::fromLatin1(n));
        }
        return false;
    }
    line.Post();
    return true;
}

// Loads the stock sizes for the open chooser. False is returned only when the filter is on and
// leaves nothing; without the filter an empty list may open.
bool TNotaForm::OpenNotaStockMatch()
{
    TQuery *q = qryCdataMatchingProductCodeAndSizeForLevPartij;
    // From here the query holds the list to choose from, not the sizes of the lots. The flag keeps
    // followLotStock from replacing it while the chooser is open.
    m_stockOfLots = false;
    QString sql = m_scripts.SQL(kStockScript);
    const bool filter = FilterVoorraadCheckBox->isChecked();
    if (filter) sql += StockFilterSQL;
    // The statement goes in before its parameters are set, since the filter's three parameters
    // exist only in the extended text.
    q->SetSQL(sql);
    q->ParamByName(QStringLiteral("ID_QVMASTER"))
        .SetAsInteger(qryEditNotas->FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger());
    if (filter) {
        const auto lot = [this](const char *n) {
            return qryEditNotaPartijen->FieldByName(QString::fromLatin1(n));
        };
        q->ParamByName(QStringLiteral("BOLPRODUCTCODE")).Value = lot("PRODUCTCODE")->Value();
        q->ParamByName(QStringLiteral("SIZECODE")).Value = lot("SIZECODE")->Value();
        // The size the lot shows: its own, else its purchase-letter lot's.
        q->ParamByName(QStringLiteral("CURRENTSELECTED_CSIZES_ID")).Value = lot("CSIZES")->Value();
    }
    q->Open();
    return !(filter && q->IsEmpty());
}

// Goes back from the chooser list to just the stock sizes the lots use, which is enough for the
// grid to show their names. Also used to load them the first time. The keys are remembered in
// m_lotStockSizes, so that followLotStock can tell whether something is missing.
void TNotaForm::CloseNotaStockMatch()
{
    TQuery *q = qryCdataMatchingProductCodeAndSizeForLevPartij;
    m_lotStockSizes = DistinctRowValues(*qryEditNotaPartijen, QStringLiteral("ID_CSIZES"));
    SetSQLOnKeys(*q, m_scripts.SQL(kStockScript), QStringLiteral("CS.ID"), m_lotStockSizes);
    // The sold and delivered sums in the statement are limited to one list, so the parameter needs
    // a value even when the note is closed; 0 is used then.
    q->ParamByName(QStringLiteral("ID_QVMASTER"))
        .SetAsInteger(qryEditNotas->Active()
                          ? qryEditNotas->FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger()
                          : 0);
    q->Open();
    m_stockOfLots = true;
}

// Reads the stock names again only if a lot has a size that was not loaded. With sizes 12 and 15
// loaded, a lot of size 20 causes a new reading, but the removal of the lot with size 15 does not.
void TNotaForm::followLotStock()
{
    if (!m_stockOfLots || !qryEditNotaPartijen->Active()) return;
    for (const QVariant &v : DistinctRowValues(*qryEditNotaPartijen, QStringLiteral("ID_CSIZES")))
        if (!m_lotStockSizes.contains(v)) {
            CloseNotaStockMatch();
            return;
        }
}

// The entry point for the button, which opens the package code for typing. The grid's own new-row
// handler uses the variant without the editor.
void TNotaForm::AppendPartijRegel()
{
    appendPartijRegel(true);
}

// Adds a package line to the current lot, with its number and preferred package filled in. The
// order is fixed: the previous line is settled first, then the lot, because the new line needs the
// stored ID of its lot. If the previous line is incomplete nothing is added.
void TNotaForm::appendPartijRegel(bool openEditor)
{
    if (!SettlePartijRegel()) return;
    qryEditNotaPartijen->CheckBrowseMode();
    if (!qryEditNotaPartijen->Active() || qryEditNotaPartijen->IsEmpty() ||
        qryEditNotaPartijen->FieldByName(QStringLiteral("ID"))->IsNull())
        throw EQuivaneError(QStringLiteral("Kies eerst een koopbriefpartij voor de leveringspartij."));
    const qint64 lot = qryEditNotaPartijen->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const int lotRow = m_lotsModel->currentRow();
    // The next number is derived from the rows of this query, so they must have been fetched
    // completely; a part of them could yield a number that is already in use.
    tbEditNotapartijregels->FetchAll();
    const int next = TNotaRules::NextRegelnr(*tbEditNotapartijregels, lot);
    tbEditNotapartijregels->Append();
    tbEditNotapartijregels->FieldByName(QStringLiteral("ID_LEVPARTIJEN"))->SetAsLargeInt(lot);
    tbEditNotapartijregels->FieldByName(QStringLiteral("REGELNR"))->SetAsInteger(next);
    // The lot's preferred package, as its letter lot has it now.
    QVariant preferred = qryEditNotaPartijen->FieldByName(QStringLiteral("FUSTCODEVOORKEUR"))->Value();
    // The joined column can still be empty for a lot whose package preference was not read with
    // it. In that case the letter lot is asked directly.
    if ((!preferred.isValid() || preferred.isNull()) &&
        !qryEditNotaPartijen->FieldByName(QStringLiteral("ID_KBPARTIJEN"))->IsNull())
        preferred = scalar(QStringLiteral("SELECT FUSTCODEVOORKEUR FROM KBPARTIJEN WHERE ID = ?"),
                           {qryEditNotaPartijen->FieldByName(QStringLiteral("ID_KBPARTIJEN"))->Value()});
    if (preferred.isValid() && !preferred.isNull())
        tbEditNotapartijregels->FieldByName(QStringLiteral("FUSTCODE"))->SetValue(preferred);
    // The new line shows under its lot, its package code in edit mode.
    if (lotRow < 0 || !NotaPartijencxGrid->expandDetail(lotRow)) return;
    TGridView *detail = NotaPartijencxGrid->detailView(lotRow);
    if (detail && detail->locate(QStringLiteral("REGELNR"), next) && openEditor && detail->isVisible())
        detail->editCell(detail->focusedRow(), QStringLiteral("FUSTCODE"));
}

// Finds the detail view a deletion should work on. The first pass wants the keyboard focus inside
// the view; the second accepts any view with a focused line, because a click on the delete button
// may have moved the focus out of the grid. Null means that no line is selected.
TGridView *TNotaForm::FocusedRegelView() const
{
    // The package lines of the focused lot first, else any shown lot's lines with a focused line.
    QList<TGridView *> views;
    if (TGridView *d = NotaPartijencxGrid->detailView(NotaPartijencxGrid->focusedRow())) views << d;
    for (int row : NotaPartijencxGrid->rows())
        if (TGridView *d = NotaPartijencxGrid->detailView(row); d && !views.contains(d)) views << d;
    for (TGridView *d : views)
        if (d->focusedRow() >= 0 && d->isAncestorOf(QApplication::focusWidget())) return d;
    for (TGridView *d : views)
        if (d->focusedRow() >= 0) return d;
    return nullptr;
}

// While a line is being edited this only cancels the edit: a new line disappears, and a stored one
// gets its old values back and remains. Only a line at rest is deleted.
void TNotaForm::DeletePartijRegel()
{
    if (IsEditing(tbEditNotapartijregels)) {
        tbEditNotapartijregels->Cancel();
        return;
    }
    TGridView *detail = FocusedRegelView();
    if (!detail) return;
    // The focused line in the view need not be the current record of the query. Its ID is
    // therefore read from the view and located before the deletion.
    const QVariant id = detail->model()->data(
        detail->model()->index(detail->focusedRow(), m_linesModel->columnOf(QStringLiteral("ID"))),
        TDataSetModel::ValueRole);
    if (tbEditNotapartijregels->Locate(QStringLiteral("ID"), id)) tbEditNotapartijregels->Delete();
}

// --- letter ---------------------------------------------------------------------------------

qint64 TNotaForm::NoteLetterID()
{
    // Finds the purchase letter this note belongs to, or -1. The current letter wins if the note
    // has a lot from it or has no lots at all; otherwise the letter of the first lot is used. With
    // letter 40 current, a note with lots of 38 and 40 gives 40, and a note with lots of 38 alone
    // gives 38.
    TQuery *letters = m_mod.qryKBrieven;
    const qint64 current = (letters->Active() && !letters->IsEmpty())
                               ? letters->FieldByName(QStringLiteral("ID"))->AsLargeInt()
                               : -1;
    if (!qryEditNotas->Active() || qryEditNotas->IsEmpty()) return current;
    const QVariant note =
        QVariant::fromValue<qlonglong>(qryEditNotas->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    const QVariant first = scalar(QStringLiteral("SELECT FIRST 1 KBP.ID_KOOPBRIEF FROM LEVPARTIJEN LP\n"
                                                 "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                                 "WHERE LP.ID_LEVNOTAS = ? ORDER BY LP.PARTIJNR, LP.ID"),
                                  {note});
    if (!first.isValid() || first.isNull()) return current;
    // Only the existence of a row matters, so a constant is selected and the result is tested for
    // being valid.
    if (current >= 0 && scalar(QStringLiteral("SELECT FIRST 1 1 FROM LEVPARTIJEN LP\n"
                                              "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                              "WHERE LP.ID_LEVNOTAS = ? AND KBP.ID_KOOPBRIEF = ?"),
                               {note, QVariant::fromValue<qlonglong>(current)})
                            .isValid())
        return current;
    return first.toLongLong();
}

// The letter's number for the window title, empty when no letter was found. It is trimmed because
// blanks around it would show in the title.
QString TNotaForm::NoteLetterNr()
{
    const qint64 letter = NoteLetterID();
    if (letter < 0) return QString();
    return scalar(QStringLiteral("SELECT KOOPBRIEFNR FROM KBRIEVEN WHERE ID = ?"),
                  {QVariant::fromValue<qlonglong>(letter)})
        .toString()
        .trimmed();
}

// The title is made specific in FormShow; without it, as in the silent export, this is the general
// title from the constructor.
QString TNotaForm::TypeCaption() const
{
    return windowTitle();
}

// --- outbox ---------------------------------------------------------------------------------

void TNotaForm::PutNotaInOutbox()
{
    // Only a note of an EDIbulb agent party is sent; a direct delivery keeps its status.
    if (qryEditNotas->FieldByName(QStringLiteral("IVBGLN"))->AsLargeInt() <= 0) return;
    TField *status = qryEditNotas->FieldByName(QStringLiteral("STATUS"));
    const TKBstatus flags = TAflevDMod::GetKBstatus(status->AsString());
    // Sending twice is allowed, but only after a confirmation. Refusing leaves the status as it
    // was, and the note does not go to the outbox.
    if ((flags.Contains(svEKBsent) || flags.Contains(svEKBconfirmed)) &&
        MessageDlg(
            QStringLiteral("Van deze Nota is reeds een EDI bericht verzonden\rIndien u het bericht opnieuw "
                           "wilt klaarzetten voor zenden, klik dan op Ok,\rklik op Cancel om te annuleren"),
            TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) != mrOk)
        return;
    TAflevDMod::SetKBstatus(status, svEKBoutbox, true);
    // The document status decides what kind of message goes out: 5 replaces an earlier one, 3
    // withdraws it, and any other value sends an original.
    const int docStatus = qryEditNotas->FieldByName(QStringLiteral("NOTADOCSTATUS"))->AsInteger();
    const TKBstatusvalue kind = docStatus == 5   ? svEKBsentreplace
                                : docStatus == 3 ? svEKBsentdelete
                                                 : svEKBsentoriginal;
    TAflevDMod::SetKBstatus(status, kind, true);
    updateStatusText();
    // The outbox page is optional; without it the note is still marked for sending.
    if (IOutboxPage *outbox = m_mod.ExchangeLinks.OutboxPage) outbox->ShowOutboxPage();
}

// --- showing and closing --------------------------------------------------------------------

int TNotaForm::ShowModal()
{
    // Shows the note set in NotaID and waits until the window is closed. The public values of the
    // form have to be filled in before this call.
    m_closedByOk = false;
    // The global module can be replaced between two showings, for example after a new connection.
    // The signals are then moved to the new one. The handler for destroyed clears the pointer, so
    // that no later call disconnects from an object that no longer exists.
    if (m_watched != QVglobalDmod) {
        if (m_watched) disconnect(m_watched, nullptr, this, nullptr);
        m_watched = QVglobalDmod;
        if (QVglobalDmod) {
            connect(QVglobalDmod, &TQVglobalDmod::connectionDropping, this, [this] { ConnectionDropping(); });
            connect(QVglobalDmod, &QObject::destroyed, this, [this] { m_watched = nullptr; });
        }
    }
    // Marks the time in which a lost connection concerns this window; ConnectionDropping ignores
    // the signal otherwise. The value is restored on an error too.
    const QScopedValueRollback showing(m_showing, true);
    if (TestSeams.ShowModal) return TestSeams.ShowModal(*this);
    return exec();
}

// Closes the window when the connection is about to go. The message comes first, then m_dropped is
// set for the duration of done(): it skips the cancel question, the outbox and the writing of
// register numbers, none of which can work any more.
void TNotaForm::ConnectionDropping()
{
    if (!m_showing || m_dropped) return;
    ShowError(QStringLiteral("Error NOTA 3\r\nDe verbinding met de database is verbroken: de nota is niet "
                             "opgeslagen.\r\nKlik op Verversen om opnieuw te verbinden en open de nota "
                             "opnieuw."),
              this);
    const QScopedValueRollback dropped(m_dropped, true);
    done(QDialog::Rejected);
}

// Opens the note in NotaID and fits the window to its type. What an earlier showing left behind is
// cleared first, as register numbers and the OK mark belong to one showing only.
void TNotaForm::FormShow()
{
    m_closedByOk = false;
    m_krPending.clear();
    m_changes.clear();
    OpenNotaTables(NotaID);
    updatePartijenCount();
    UpdateOutboxButton();
    // Type 1 is a receipt note. The other party is then the seller, the invoice button becomes a
    // claim, and the stock and chain register parts are hidden. Both branches set the texts in
    // full, so a window that is shown again does not keep those of the other type.
    const bool receipt = qryEditNotas->FieldByName(QStringLiteral("TRANSACTIONTYPE"))->AsInteger() == 1;
    const QString letter = NoteLetterNr();
    if (receipt) {
        setWindowTitle(QStringLiteral("Ontvangstnota (Koopbrief : ") + letter + QStringLiteral(" )"));
        NotaPrintBtn->setText(QStringLiteral("Ont&v.Bew."));
        FactuurPrintBtn->setText(QStringLiteral("Zuurrecl."));
        FactuurPrintBtn->setToolTip(QStringLiteral("Zuurreclamatie"));
        NaamLabel->setText(QStringLiteral("Verkoper"));
        NaamDBEdit->SetDataField(dsEditNotas, QStringLiteral("SELLER_NAME"));
    } else {
        setWindowTitle(QStringLiteral("Leveringsnota (Koopbrief : ") + letter + QStringLiteral(" )"));
        NotaPrintBtn->setText(QStringLiteral("Nota"));
        FactuurPrintBtn->setText(QStringLiteral("Factuur"));
        FactuurPrintBtn->setToolTip(QString());
        NaamLabel->setText(QStringLiteral("Koper"));
        NaamDBEdit->SetDataField(dsEditNotas, QStringLiteral("COMPANY_NAME"));
    }
    FactuurDesignBtn->setVisible(receipt);
    FactuurChoiceBtn->setVisible(receipt);
    NotaPartijencxGrid->setBandVisible(kStockBand, !receipt);
    KRBitBtn->setVisible(!receipt);

    FilterVoorraadCheckBox->setChecked(readBool(QStringLiteral("LP_FilterVoorraad"), true));
    LegendaCheckBox->setChecked(readBool(QStringLiteral("NotaHeaderLegend"), true));
    NotaPartijencxGrid->setHeaderVisible(LegendaCheckBox->isChecked());
    // Prepares the package list for use in the grid; FormClose makes the matching call that ends
    // it, so the two have to stay paired.
    m_mod.FustcodeComboBoxItemPropertiesInitPopup();
    UpdateVoorschotBox();
    // The stock chooser's columns; the old size only with "ShowOldSizes".
    if (TGridColumn *c = NotaPartijencxGrid->column(QStringLiteral("ID_CSIZES")))
        c->setLookupColumns(
            {{.field = QStringLiteral("BOLPRODUCTCODE"),
              .caption = QStringLiteral("Productcode"),
              .width = 80},
             {.field = QStringLiteral("DISPLAYNAME"), .caption = QStringLiteral("Cultivar"), .width = 160},
             {.field = QStringLiteral("Source"), .caption = QStringLiteral("Source"), .width = 70},
             {.field = QStringLiteral("KLASSE"), .caption = QStringLiteral("Klasse"), .width = 70},
             {.field = QStringLiteral("SIZENAME"), .caption = QStringLiteral("Maat"), .width = 60},
             {.field = QStringLiteral("SIZENAMEOLD"),
              .caption = QStringLiteral("Oude maat"),
              .width = readBool(QStringLiteral("ShowOldSizes"), false) ? OldSizesColumnWidth : 0},
             {.field = QStringLiteral("BOLLENRESTLEV"), .caption = QStringLiteral("Voorraad"), .width = 80}});

    // Gives a note without lots a row to start with. It comes before the change mark below, so
    // this automatic row does not by itself lead to the cancel question, and dropEmptyNewLot takes
    // it back if it stays unused.
    if (qryEditNotaPartijen->IsEmpty()) qryEditNotaPartijen->Append();
    expandFirstRow();
    // What the note is opened with; Cancel asks only about what changed after it.
    m_changes.mark(m_transaction,
                   {qryEditNotas, qryEditNotaPartijen, tbEditNotapartijregels, tbMDpartijregels});
}

// Decides whether the window may close; true lets it. OK, a failed opening and a lost connection
// pass without a question. Register numbers that would be lost are asked about even when the
// confirmation setting is off. After that a question follows only if the setting is on and
// something changed since the opening, with No as the default answer.
bool TNotaForm::FormCloseQuery(int result)
{
    if (result == QDialog::Accepted || m_openFailed || m_dropped) return true;
    if (const QList<TKrNumber> lost = krNumbersLostOnCancel(); !lost.isEmpty()) {
        QStringList lots;
        for (const TKrNumber &n : lost)
            lots << QStringLiteral("partij %1 (HPI %2)").arg(n.partijnr).arg(n.hpi);
        return MessageDlg(QStringLiteral("In het Ketenregister geregistreerd en nog niet opgeslagen: %1.\r\n"
                                         "Bij Annuleren gaan deze registratienummers verloren en moeten de "
                                         "partijen opnieuw worden geregistreerd.\r\n\r\nWeet u zeker dat u "
                                         "wilt Annuleren?")
                              .arg(lots.join(QStringLiteral(", "))),
                          TMsgDlgType::mtWarning, mbYes | mbNo, mbNo, this) == mrYes;
    }
    if (!readBool(QStringLiteral("ConfirmNotaCancel"), true) || !m_changes.changed()) return true;
    return MessageDlg(
               QStringLiteral("Weet u zeker dat u wilt Annuleren?\r\nAlle wijzigingen in ingevulde,\r\n"
                              "leveringsnotas en facturen (bijv factuurnrs.\r\nverzamelnota) worden dan "
                              "ongedaan gemaakt."),
               TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, this) == mrYes;
}

// Winds up a showing. Queueing the note has to come before its tables are closed, and writing the
// register numbers has to come after the transaction has ended, because until then the note's own
// changes may still lock those lots.
void TNotaForm::FormClose(int)
{
    m_mod.FustcodeComboBoxItemPropertiesCloseUp();
    TQuery *letters = m_mod.qryKBrieven;
    // With the setting on, which it is not by default, a delivery note is put in the outbox even
    // when the window was not closed by OK. OK has done so already, and m_closedByOk prevents a
    // second time.
    if (!m_closedByOk && !m_dropped && qryEditNotas->Active() && !qryEditNotas->IsEmpty() &&
        letters->Active() && !letters->IsEmpty() &&
        letters->FieldByName(QStringLiteral("TransactionType"))->AsInteger() == 0 &&
        readBool(QStringLiteral("LevNotaAutoOutBox"), false))
        Guarded([this] { PutNotaInOutbox(); }, this);
    CloseNotaTables();
    if (!m_closedByOk && !m_dropped && !m_krPending.isEmpty()) {
        // Cancel undoes the note; the register's numbers of its stored lots are written anew.
        if (m_transaction.isActive()) m_transaction.rollback();
        storeKrNumbers(m_krPending);
    }
    // Numbers that could not be written belong to lots that no longer exist, so the list can be
    // emptied.
    m_krPending.clear();
    writeBool(QStringLiteral("NotaHeaderLegend"), LegendaCheckBox->isChecked());
    writeBool(QStringLiteral("LP_FilterVoorraad"), FilterVoorraadCheckBox->isChecked());
}

// Settles the line, the lot and the note in that order and queues the note before closing. An
// incomplete line keeps the window open, as does an error in one of the steps, because accept() is
// then not reached.
void TNotaForm::OkClick()
{
    if (!SettlePartijRegel()) return;
    if (!dropEmptyNewLot()) qryEditNotaPartijen->CheckBrowseMode();
    PostPending(qryEditNotas);
    PutNotaInOutbox();
    // Set before accept(), as that leads straight into FormClose, which reads it.
    m_closedByOk = true;
    accept();
}

// Opens the note once the dialog is being shown. When that fails, closing is left to the event
// loop, because the dialog is still in the middle of its show event. The flag is set only around
// that one call, so a next showing asks its questions as usual.
void TNotaForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A note that cannot be opened closes the window again, without the cancel question.
    if (!TestSeams.ShowModal && !Guarded([this] { FormShow(); }, this))
        QTimer::singleShot(0, this, [this] {
            m_openFailed = true;
            done(QDialog::Rejected);
            m_openFailed = false;
        });
}

// OK, Cancel, Escape and the close box come together here, since QDialog leads them to done(). An
// error while asking lets the window close, so that the user cannot get stuck in it; an error
// while winding up is shown, but does not stop the closing either.
void TNotaForm::done(int result)
{
    bool mayClose = true;
    if (!Guarded([&] { mayClose = FormCloseQuery(result); }, this)) mayClose = true;
    if (!mayClose) return;
    Guarded([&] { FormClose(result); }, this);
    QDialog::done(result);
}

// --- printing -------------------------------------------------------------------------------

TDataSet &TNotaForm::Notas()
{
    return *qryEditNotas;
}

TDataSet &TNotaForm::Partijen()
{
    return *qryEditNotaPartijen;
}

// The reports get the read-only query that follows the current lot, not the editable one with the
// lines of the whole note.
TDataSet &TNotaForm::Partijregels()
{
    return *tbMDpartijregels;
}

// Hands over the query closed, with the note's ID filled in; the receiver has to open it. Closing
// first makes sure that an earlier result is not used for another note.
TDataSet *TNotaForm::AllNotaPartijRegels()
{
    qryAllThisNotaPartijRegels->Close();
    qryAllThisNotaPartijRegels->ParamByName(QStringLiteral("ID_LEVNOTAS")).SetAsLargeInt(NotaID);
    return qryAllThisNotaPartijRegels;
}

// Prepares the data for a report: pending edits are stored, the lots are opened in the grid's
// order and the user's lot is made current again. The grid is frozen meanwhile and stays so until
// EndPrint, so each call needs its counterpart.
void TNotaForm::BeginPrint()
{
    NotaPartijencxGrid->setUpdatesEnabled(false);
    QVariant current;
    // Only a lot at rest is remembered; one that is still being entered may be dropped or get its
    // ID later.
    if (qryEditNotaPartijen->Active() && !qryEditNotaPartijen->IsEmpty() &&
        qryEditNotaPartijen->State() == TDataSetState::dsBrowse)
        current = qryEditNotaPartijen->FieldByName(QStringLiteral("ID"))->Value();
    PostAndRefreshNota();
    ApplyNotaPartijenSort();
    if (current.isValid() && !current.isNull()) qryEditNotaPartijen->Locate(QStringLiteral("ID"), current);
    if (tbMDpartijregels->Active())
        tbMDpartijregels->Refresh();
    else
        tbMDpartijregels->Open();
}

// The lots were opened again for printing, which closes the expanded rows, so the first one is
// opened anew.
void TNotaForm::EndPrint()
{
    NotaPartijencxGrid->setUpdatesEnabled(true);
    expandFirstRow();
}

// The invoice window works in the same transaction as the note. It therefore sees what has been
// stored but not committed, and its own changes are kept or undone together with the note.
void TNotaForm::ShowFactuurdataForm()
{
    const auto f = [this](const char *n) { return qryEditNotas->FieldByName(QString::fromLatin1(n)); };
    auto form = std::make_unique<TFactuurdataForm>(m_transaction, &m_mod, this, m_reg);
    form->QVMASTERID = QVMASTERID;
    form->NotaID = f("ID")->AsLargeInt();
    form->BUYER_EAN = BUYER_EAN;
    form->AGENT_EAN = AGENT_EAN;
    form->ValutaDate = f("VALUTADATE")->AsDateTime();
    form->NoteFactuurnr = f("FACTUURNR")->AsString();
    TFactuurdataForm::ShowModal(*form);
}

void TNotaForm::ShowInvoiceWindow()
{
    ShowFactuurdataForm();
}

bool TNotaForm::PrintPreviewDesignReport(QWidget *button, TNotaReportKind kind)
{
    return ReportPrinter().PrintPreviewDesignReport(button, kind);
}

bool TNotaForm::PrintInvoiceReport(QWidget *button)
{
    return ReportPrinter().PrintInvoiceReport(button);
}

// --- chain register -------------------------------------------------------------------------

void TNotaForm::KRBitBtnClick()
{
    // Registers the lots of the note in the chain register and keeps the numbers it returns. The
    // lots are settled and read again first, so that the check on existing numbers and the copy
    // handed over start from what is stored.
    TQuery &lots = *qryEditNotaPartijen;
    lots.CheckBrowseMode();
    lots.Refresh();
    const QString notanr = qryEditNotas->FieldByName(QStringLiteral("NOTANR"))->AsString();
    QString question;
    lots.DisableControls();
    {
        // The grid does not follow the cursor while the lots are walked; the guard switches it on
        // again if something fails. One lot with a number is enough to ask the question, so the
        // walk stops there.
        const auto enable = qScopeGuard([&lots] { lots.EnableControls(); });
        for (lots.First(); !lots.Eof(); lots.Next()) {
            const QString hpi = lots.FieldByName(QStringLiteral("HPI"))->AsString().trimmed();
            if (hpi.isEmpty()) continue;
            question = QStringLiteral("Een of meer leveringspartijen hebben reeds een HPI nummer en is dus "
                                      "waarschijnlijk reeds in het Ketenregister geregistreerd.\r\n\r\n") +
                       QStringLiteral("(partij %1 van nota nr %2\r\n heeft reeds HPI %3)")
                           .arg(lots.FieldByName(QStringLiteral("PARTIJNR"))->AsInteger())
                           .arg(notanr, hpi) +
                       QStringLiteral(
                           "\r\n\r\nAls u zeker weet dat u de registratie opnieuw wilt doen, klik dan op Ok");
            break;
        }
        lots.First();
    }
    // Cancel is the default answer, because registering a second time is the exception.
    if (!question.isEmpty() &&
        MessageDlg(question, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbCancel, this) != mrOk)
        return;

    TInfoMemoForm log(this);
    log.setWindowTitle(QStringLiteral("Keten Registratie partijen van nota nr.:") + notanr);
    QStringList lines;
    const auto f = [this](const char *n) { return qryEditNotas->FieldByName(QString::fromLatin1(n)); };
    // The register reads and numbers a copy of the lots; its numbers are stored here, each at once
    // where it can be (the register already holds the lots).
    lots.FetchAll();
    TMemTable registered;
    registered.CopyFieldDefs(lots);
    registered.CreateDataSet();
    // Pairs each field of the copy with the field of the same name in the lots. A field without a
    // counterpart gets an empty value, so the row keeps its full width.
    const std::vector<const TField *> map = registered.FieldMap(lots);
    for (int row = 0; row < lots.RowCount(); ++row) {
        QVariantList values;
        for (const TField *field : map)
            values << (field ? lots.RowValue(row, field) : QVariant());
        registered.AppendRecord(values);
    }
    KRregisterNotaPartijen(m_mod.ExchangeLinks.KREtrade, f("KVK")->AsString(), f("BKD")->AsString(), notanr,
                           f("LEVDATE")->AsDateTime(), registered, lines);
    QList<TKrNumber> numbers;
    const TField *hpi = registered.FieldByName(QStringLiteral("HPI"));
    const TField *id = registered.FieldByName(QStringLiteral("ID"));
    const TField *nr = registered.FieldByName(QStringLiteral("PARTIJNR"));
    const TField *lotHpi = lots.FieldByName(QStringLiteral("HPI"));
    // Rows are compared by position, which works because the copy was filled in the order of the
    // lots. Only new or different numbers count: a lot that goes from "A1" to "A2" is kept, one
    // that stays "A1" or comes back empty is skipped.
    for (int row = 0; row < registered.RowCount() && row < lots.RowCount(); ++row) {
        const QString number = registered.RowValue(row, hpi).toString();
        if (number.isEmpty() || number == lots.RowValue(row, lotHpi).toString()) continue;
        numbers.append(
            {registered.RowValue(row, id).toLongLong(), registered.RowValue(row, nr).toInt(), number});
    }
    // The numbers are put away before the log is shown, so they no longer depend on what happens
    // while that window is open.
    keepKrNumbers(numbers);
    log.Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    ModalWindowRunner()(log);
}

// Keeps register numbers in two steps. What can be written in a separate transaction is final at
// once; the rest, of lots this note has changed or made, is written through the note itself and
// remembered in m_krPending in case the note is cancelled.
void TNotaForm::keepKrNumbers(const QList<TKrNumber> &numbers)
{
    if (numbers.isEmpty()) return;
    // A copy, since storeKrNumbers removes the numbers it was able to write and leaves only those
    // still to be dealt with.
    QList<TKrNumber> pending = numbers;
    storeKrNumbers(pending);
    // The note shows them; those only it can hold go with it.
    TQuery &lots = *qryEditNotaPartijen;
    lots.Refresh();
    lots.DisableControls();
    const auto enable = qScopeGuard([&lots] { lots.EnableControls(); });
    for (const TKrNumber &n : pending) {
        if (!lots.Locate(QStringLiteral("ID"), n.lotId)) continue;
        lots.Edit();
        lots.FieldByName(QStringLiteral("HPI"))->SetAsString(n.hpi);
        lots.Post();
    }
    lots.First();
    for (const TKrNumber &n : pending) {
        // A lot that is registered again replaces its earlier entry, so only the latest number of
        // a lot is written later on.
        m_krPending.removeIf([&n](const TKrNumber &p) { return p.lotId == n.lotId; });
        m_krPending.append(n);
    }
}

// Writes the numbers in a transaction of its own, so that they remain when the note is rolled
// back. It must not wait for locks: the lock may be held by the note's own transaction, which
// cannot end while this method is waiting. Numbers that were written are removed from the list.
void TNotaForm::storeKrNumbers(QList<TKrNumber> &numbers)
{
    // A lot the note's transaction changed or made is not written here: it stays in the list.
    TFbTransaction own(m_transaction.connection(), TFbTransactionOptions::noWait());
    own.start();
    TFbStatement st(own.connection());
    st.prepare(own, QStringLiteral("UPDATE LEVPARTIJEN SET HPI = ? WHERE ID = ?"), false);
    for (auto it = numbers.begin(); it != numbers.end();) {
        bool stored = false;
        try {
            st.setParam(0, it->hpi);
            st.setParam(1, it->lotId);
            st.execute(own);
            // A lot that was made in the note's transaction is not visible here, so the update
            // touches no row and the number stays in the list.
            stored = st.rowsAffected() > 0;
        } catch (const EFbError &e) {
            // A locked lot is an expected outcome and leaves the number in the list; any other
            // error is passed on.
            if (!e.isLockConflict()) throw;
        }
        it = stored ? numbers.erase(it) : it + 1;
    }
    own.commit();
}

// Looks at the pending numbers through a second transaction, which sees committed lots only. A lot
// that is missing there vanishes when the note is rolled back, and its number with it. Numbers of
// the other lots are not reported, as FormClose writes them again after the rollback.
QList<TNotaForm::TKrNumber> TNotaForm::krNumbersLostOnCancel()
{
    // Those of lots that exist only in the note's transaction.
    QList<TKrNumber> lost;
    if (m_krPending.isEmpty()) return lost;
    TFbTransaction other(m_transaction.connection(), TFbTransactionOptions::noWait());
    other.start();
    for (const TKrNumber &n : m_krPending)
        if (!TFbStatement::selectValue(other, QStringLiteral("SELECT 1 FROM LEVPARTIJEN WHERE ID = :ID"),
                                       {{QStringLiteral("ID"), n.lotId}})
                 .isValid())
            lost.append(n);
    other.commit();
    return lost;
}

// --- the silent PDF for the exchange --------------------------------------------------------

bool TNotaForm::ExportPdfSilently(qint64 notaId, QString *writtenFile)
{
    // Makes the PDF of a note without showing the window, so FormShow and its questions do not
    // run. The result tells whether a file was written; its name is emptied first, so that an old
    // one cannot be mistaken for the new.
    if (writtenFile) writtenFile->clear();
    // An active transaction means that this form is already showing a note. Going on would replace
    // its data and commit or undo the user's work.
    if (m_transaction.isActive())
        throw EQuivaneError(QStringLiteral("Het venster Leveringsnota is al geopend."));
    m_transaction.start();
    m_startedTransaction = true; // CloseNotaTables commits what opening the note set
    bool written = false;
    try {
        TFbStatement st(m_transaction.connection());
        st.prepare(m_transaction,
                   QStringLiteral("SELECT BUYER, AGENT, SELLER, TRANSACTIONTYPE FROM LEVNOTAS WHERE ID = ?"),
                   false);
        st.setParam(0, notaId);
        st.execute(m_transaction);
        if (!st.fetch())
            throw EQuivaneError(QStringLiteral("Error NOTA 1\r\n\r\nDe nota (id %1) bestaat niet (meer); "
                                               "mogelijk is hij door een andere gebruiker verwijderd.")
                                    .arg(notaId));
        // Read before the note is opened, because OpenNotaTables uses these values to complete a
        // note that lacks a party or a payment condition.
        BUYER_EAN = st.value(0).toLongLong();
        AGENT_EAN = st.value(1).toLongLong();
        SELLER_EAN = st.value(2).toLongLong();
        // Turns off the question about a differing note type, since nobody is there to answer it.
        OriginTransactionType = -1;
        InitNotaPayConditionIndex = AGENT_EAN > 0 ? IVB_standard_PayCondIndex(AGENT_EAN) : 0;
        st.closeCursor();
        NotaID = notaId;
        OpenNotaTables(notaId);
        written = PrintPreviewDesignReport(nullptr);
        if (written && writtenFile) *writtenFile = ReportPrinter().WrittenFile;
        CloseNotaTables();
    } catch (...) {
        // Leaves the form ready for the next note: the mark is cleared so that nothing gets
        // committed, the queries are closed, and the transaction is rolled back. The error then
        // goes on to the caller.
        m_startedTransaction = false;
        for (TDataSet *ds : std::initializer_list<TDataSet *>{tbMDpartijregels, tbEditNotapartijregels,
                                                              qryEditNotaPartijen, qryEditNotas})
            ds->Close();
        if (m_transaction.isActive()) m_transaction.rollback();
        throw;
    }
    return written;
}

// Gives the exchange access to the export without knowing the window class. False is returned when
// the delivery module is absent or when its factory supplied another kind of window; errors of the
// export itself are passed on.
bool ExportNotaPdfSilently(qint64 notaId, QString *writtenFile)
{
    if (writtenFile) writtenFile->clear();
    if (!AflevDMod) return false;
    auto *form = dynamic_cast<TNotaForm *>(&MakeNotaForm(*AflevDMod));
    return form && form->ExportPdfSilently(notaId, writtenFile);
}

// --- start-up -------------------------------------------------------------------------------

std::unique_ptr<QObject> CreateNotaFormAtStartup()
{
    // The program's note windows, stateless.
    class TNotaForms : public INotaFormFactory
    {
    public:
        // Each call makes a new window for the given module and passes ownership to the caller.
        // Parent and settings store keep the defaults of the constructor.
        std::unique_ptr<INotaForm> CreateNotaForm(TAflevDMod &owner) override
        {
            return std::make_unique<TNotaForm>(owner);
        }
    };
    // Static, because the module keeps a pointer to the factory after this function has returned.
    static TNotaForms notaForms;
    if (AflevDMod) {
        // The factory has to be in place before the next call, which uses it to make the first
        // window at start-up.
        AflevDMod->NotaFormFactory = &notaForms;
        MakeNotaForm(*AflevDMod);
    }
    // Nothing is handed over: the factory is static, and the window was made through the module.
    return nullptr;
}
