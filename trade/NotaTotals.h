#pragma once
// The money of a delivery or receipt note: net price, VAT, total, down payment
// and rest invoice; the payment date ("valutadatum") of a delivery date and a
// payment condition; the standard payment condition of an agent party.

#include "platform/format/DateTime.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <span>

class TDataSet;
class TField;

// --- note totals

// The purchase and sales settings the note totals read.
struct TNotaTotalsSettings
{
    // "Factuur zonder BTW indien koper BTW nr. ingevuld".
    bool NoVATwithNumber = true;
    // As the purchase and sales settings give them now (the window's controls, else the stored settings).
    static TNotaTotalsSettings Current();
};

// The inputs of one note; an empty value counts as 0.
struct TNotaTotalsInput
{
    double NotaPrijsGross = 0;
    double Zuurprijs = 0, Uitvalprijs = 0, Tekortprijs = 0, Retourprijs = 0;
    double TotProvisieSell = 0; // the seller's commission total; the totals do not use it
    double TotKosten = 0;       // packages + usage fee + labour + other costs
    double BTWpercLaag = 0, BTWpercHoog = 0;
    double VoorschotPerc = 0;
    double VoorschotSave = 0; // a down payment stored by the user
    TDateTime ValutaDate;
    int PayCondIndex = 0;
    QString BuyerVATnr;
};

struct TNotaTotals
{
    double NotaPrijsNet = 0;
    double BTWtotaal = 0;
    double NotaPrijsTotInclBTW = 0;
    double Notaprijs_Nozuur = 0;     // the price without the acid-rot deduction
    double NotaPrijs_Nozuur_BTW = 0; // its VAT
    double VoorschotCalc_exBTW = 0;
    double VoorschotBTW = 0;
    std::optional<double> VoorschotCalc_inclBTW; // empty: no down payment
    double InvoiceRest = 0;
    std::optional<TDateTime> RestValutaDate; // only with a down payment
    bool UseVoorschot = false;
};

TNotaTotals CalcNotaTotals(const TNotaTotalsInput &input, const TNotaTotalsSettings &settings);

// The fields of a note dataset the totals read and write. CalcFld_NotaPrijs_Nozuur_BTW may be null.
struct TNotaTotalsFields
{
    TField *Fld_NotaPrijsGROSS = nullptr, *Fld_Zuurprijs = nullptr, *Fld_Uitvalprijs = nullptr,
           *Fld_Tekortprijs = nullptr, *Fld_Retourprijs = nullptr, *Fld_TotProvisieSELL = nullptr,
           *Fld_TOTKOSTEN = nullptr, *Fld_BTWperc_laag = nullptr, *Fld_BTWperc_hoog = nullptr,
           *Fld_Voorschotperc = nullptr, *Fld_VoorschotSave = nullptr, *Fld_ValutaDate = nullptr,
           *Fld_PayCondIndex = nullptr, *Fld_BuyerVATnr = nullptr;
    TField *CalcFld_NotaPrijsNet = nullptr, *CalcFld_BTWtotaal = nullptr,
           *CalcFld_NotaPrijsTotInclBTW = nullptr, *CalcFld_Notaprijs_Nozuur = nullptr,
           *CalcFld_VoorschotCalc_exBTW = nullptr, *CalcFld_VoorschotBTW = nullptr,
           *CalcFld_VoorschotCalc_inclBTW = nullptr, *CalcFld_InvoiceRest = nullptr,
           *CalcFld_NotaPrijs_Nozuur_BTW = nullptr, *CalcFld_RestValutaDate = nullptr,
           *CalcFld_UseVoorschot = nullptr;
};

// Reads the inputs of the current row and writes every output (empty ones cleared).
void CalcNotaTotals(const TNotaTotalsFields &fields, const TNotaTotalsSettings &settings);

// The VAT rates of notes as printed beside their VAT: the low rate over the goods and the high rate
// over the costs, each rate once, lowest first ("9 %", "9 % / 21 %"); a note without VAT adds "0 %".
class TNotaBTWpercs
{
public:
    // The current row of a note dataset (fields BTWPERC_LAAG, BTWPERC_HOOG, Notaprijsnet,
    // TOTKOSTEN and BTWtotaal; a missing one counts as 0).
    void Add(const TDataSet &note);
    void Add(double rate);
    QString Text() const;

private:
    QList<double> m_rates;
};

// The field names of a note dataset; the defaults are those of the trade module's notes
// (qryKBriefNotas). An empty name: no such field (only NotaPrijs_Nozuur_BTW may be empty).
struct TNotaTotalsFieldNames
{
    QString NotaPrijsGross = QStringLiteral("NOTAPRIJSGROSS");
    QString Zuurprijs = QStringLiteral("ZUURPRIJS");
    QString Uitvalprijs = QStringLiteral("UITVALPRIJS");
    QString Tekortprijs = QStringLiteral("TEKORTPRIJS");
    QString Retourprijs = QStringLiteral("RETOURPRIJS");
    QString TotProvisieSell = QStringLiteral("TOTPROVISIESELL");
    QString TotKosten = QStringLiteral("TOTKOSTEN");
    QString BTWpercLaag = QStringLiteral("BTWPERC_LAAG");
    QString BTWpercHoog = QStringLiteral("BTWPERC_HOOG");
    QString VoorschotPerc = QStringLiteral("VOORSCHOTPERC");
    QString VoorschotSave = QStringLiteral("VOORSCHOTSAVE");
    QString ValutaDate = QStringLiteral("VALUTADATE");
    QString PayCondIndex = QStringLiteral("PAYCONDINDEX");
    QString BuyerVATnr = QStringLiteral("VATNR");
    QString NotaPrijsNet = QStringLiteral("Notaprijsnet");
    QString BTWtotaal = QStringLiteral("BTWtotaal");
    QString NotaPrijsTotInclBTW = QStringLiteral("NotaprijstotinclBTW");
    QString Notaprijs_Nozuur = QStringLiteral("Notaprijs_NoZuur");
    QString VoorschotCalc_exBTW = QStringLiteral("VoorschotCalc_exBTW");
    QString VoorschotBTW = QStringLiteral("VoorschotBTW");
    QString VoorschotCalc_inclBTW = QStringLiteral("VoorschotCalc_inclBTW");
    QString InvoiceRest = QStringLiteral("InvoiceRest");
    QString NotaPrijs_Nozuur_BTW{};
    QString RestValutaDate = QStringLiteral("RestValutaDate");
    QString UseVoorschot = QStringLiteral("Voorschot");
};

// The fields of those names (throws EDatabaseError for a missing one).
TNotaTotalsFields NotaTotalsFields(TDataSet &ds, const TNotaTotalsFieldNames &names = {});

// The money fields a note window calculates, as calculated currency fields of ds: those of
// TNotaTotalsFieldNames with the down payment including VAT as "VoorschotCalc".
void AddNotaMoneyCalcFields(TDataSet &ds);

// A note window's calculated fields of the current note: its totals into those money fields,
// "Voorschot" and "RestValutaDate", and the down-payment invoice number into "AlertVoorschFactnr"
// (empty without a down-payment percentage).
void CalcNotaWindowTotals(TDataSet &ds);

// A note window's delivered lots: the acid-rot price and the lot's net price and net quantity
// without the acid rot, as calculated fields "Zuurprijs", "PartijprijsNetto_NoZuur" and
// "QtyNetto_NoZuur" that the dataset's OnCalcFields (set here) fills.
void AddLotNoZuurCalcFields(TDataSet &lots);

// Money kept to 4 decimals, halves to the even neighbour.
double RoundMoney4(double value);

// --- payment dates

// The payment conditions (PAYCONDINDEX), in the order of TAflevDMod::PayConditionNames.
enum TPayCondIndex : int
{
    pcHandelsreglement = 0,
    pcVeilingreglement = 1,
    pcBloembollenburSBC = 2,
    pc30dagen = 3,
    pc60dagen = 4,
    pc90dagen = 5,
    pc120dagen = 6,
    pcFBT = 7,
};

// One entry of a period table: the period ends on its end day and pays on its payment day;
// it starts the day after the previous entry's end (the table is cyclic).
struct TValutaPeriod
{
    int EndDay, EndMonth;
    int PayDay, PayMonth;
};

// Handels-, Veilingreglement and SBC.
extern const std::span<const TValutaPeriod> ValutaPeriodsA;
// FBT: a delivery in month m pays on the first of month m + 2.
extern const std::span<const TValutaPeriod> ValutaPeriodsC;

// The date of that day, or the month's last day when the month is shorter.
TDateTime LastValidDayOfMonth(int year, int month, int day);

// The payment date of a delivery date by a period table. Shows an error and gives the
// delivery date back when no period holds it (never with the tables above).
TDateTime FindValutaDate(TDateTime LevDate, std::span<const TValutaPeriod> table);

// The payment date of a delivery by its payment condition; 0 for no date (a delivery
// date before 100 or an unknown condition).
TDateTime GetValutaDate(TDateTime LevDate, int PayCondIndex);

// Whether the payment splits into a down payment and a rest payment, and the rest
// payment date (the payment date itself when not).
bool Use_Voorschot(TDateTime ValutaDate, int PayCondIndex, TDateTime &RestValutaDate);

// The standard payment condition of an agent party (0 for any other and for direct delivery).
int IVB_standard_PayCondIndex(qint64 IVB_GLN);

// The totals of a note's delivered lots as two derived tables joined on the note L.ID:
// T (package count, gross quantity and price, commissions, package costs over the package
// lines) and U (losses, their prices and the commission corrections). `lots` is the FROM
// item naming the delivered lots LP, `where` an optional condition on them, `extraLosses`
// more columns of U.
QString NotaLotTotalsJoinsSQL(const QString &lots, const QString &where = {},
                              const QString &extraLosses = {});
// The same totals as kept per note in LEVNOTATOTALEN (by the database's triggers), one row joined
// on the note L.ID as T; it has U's columns too, and MINKOOPBRIEFNR, MINPROVISIEPERCSELL, KAGENT,
// KBUYER, KSELLER and DIRECTSALELOTS (the lots of a direct-delivery sale).
QString NotaStoredTotalsJoinSQL();
// The select list of a note list's row over those joins, up to its FROM: the note L, the buyer's
// VAT number (B.VATNR), the list (QM.SCHEDULE), the totals, the net quantity QTYNET, the costs
// TOTKOSTEN and the net commission TOTPROVISIESELL. losses: the alias of U's columns (T over the
// stored totals).
QString NotaListColumnsSQL(const QString &losses = QStringLiteral("U"));
// The totals of that select list (T, U and the three sums after them), by name.
const QStringList &NotaListTotalColumns();
// The same columns as empty values of the types NotaListColumnsSQL gives them, for a list that reads
// its notes alone first and their totals when they are asked for; starts with a comma.
QString NotaListTotalPlaceholdersSQL();
