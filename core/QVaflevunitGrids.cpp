// The columns, bands and summaries of the main window's grids.
#include "core/QVaflevunitGrids.h"

#include <QHash>

#include <vector>

namespace {

using E = TGridEditor;
using K = TGridSummaryKind;
using P = TGridSummaryPlace;

// --- letters view: one row per letter

enum LetterBand
{
    // The enumerators count up from 0 in the same order as the entries of kLetterBands, and the
    // .band of a letter column is one of these numbers. The two lists must therefore change
    // together: lbKoper is 2 and the third band is "Koper". A band inserted in only one of them
    // would move the columns behind it under the wrong heading.
    lbDebug,
    lbAlgemeen,
    lbKoper,
    lbVerkoper,
    lbProvisie,
    lbHeffingen,
    // Of the nine columns in this band only FRANCO starts visible. The eight delivery address
    // columns are declared with .visible = false, so the band is narrow until some of them are
    // switched on.
    lbLevering,
    lbOverig
};

// The debug band is hidden as a whole. Its three columns (ID, ID_QVMASTER and AGENTPARTY) do not
// set .visible themselves, so a new debug column needs only .band = lbDebug to stay out of sight.
// The white on red makes the band stand out once it is shown. The other bands set just a caption
// and keep the defaults of TGridBandDef for the rest.
const TGridBandDef kLetterBands[] = {
    {.caption = QStringLiteral("Debug"),
     .visible = false,
     .textColor = QColor(Qt::white),
     .background = QColor(Qt::red)},
    {.caption = QStringLiteral("Algemeen")},
    {.caption = QStringLiteral("Koper")},
    {.caption = QStringLiteral("Verkoper")},
    {.caption = QStringLiteral("Provisie")},
    {.caption = QStringLiteral("Heffingen")},
    {.caption = QStringLiteral("Levering")},
    {.caption = QStringLiteral("Overig")},
};

// A column without .caption gets one later in withCaptions, so a new field needs either a caption
// here or an entry in that table. The named members must follow the order in which TGridColumnDef
// declares them, as standard C++ requires for designated initializers; .width goes after .band,
// for instance. The last three columns name no band and start hidden, so they keep the struct's
// default band.
const TGridColumnDef kLetterColumns[] = {
    {.field = QStringLiteral("ID"), .band = lbDebug, .width = 50},
    {.field = QStringLiteral("ID_QVMASTER"), .band = lbDebug, .width = 50},
    {.field = QStringLiteral("AGENTPARTY"), .band = lbDebug, .width = 100},

    {.field = QStringLiteral("Status"), .band = lbAlgemeen, .width = 84, .tag = QVaflevTagStatusImages},
    {.field = QStringLiteral("Koopbriefnr"), .band = lbAlgemeen, .width = 80},
    {.field = QStringLiteral("ORDERDATETIME"), .band = lbAlgemeen, .width = 110},
    {.field = QStringLiteral("NAW_SELF_EDI"), .band = lbAlgemeen, .width = 120, .visible = false},
    {.field = QStringLiteral("NAW"), .band = lbAlgemeen, .width = 120, .visible = false},
    {.field = QStringLiteral("DOCSTATUS"),
     .caption = QStringLiteral("Doc status"),
     .band = lbAlgemeen,
     .width = 75,
     .editor = E::ImageCombo,
     .readOnly = true,
     .tag = QVaflevTagDocStatus},
    {.field = QStringLiteral("MSGDATETIME"), .band = lbAlgemeen, .width = 110},
    {.field = QStringLiteral("AGENTNAME"),
     .caption = QStringLiteral("IVB"),
     .band = lbAlgemeen,
     .width = 120},
    {.field = QStringLiteral("AGENTREPNAME"),
     .caption = QStringLiteral("Vertegenw."),
     .band = lbAlgemeen,
     .width = 100},
    {.field = QStringLiteral("PDF_FILENAME"),
     .caption = QStringLiteral("PDF"),
     .band = lbAlgemeen,
     .width = 36,
     .editor = E::Button},

    {.field = QStringLiteral("BUYERNAME"), .band = lbKoper, .width = 150},
    {.field = QStringLiteral("BUYERCITY"), .band = lbKoper, .width = 100, .visible = false},
    {.field = QStringLiteral("BUYERREPNAME"),
     .caption = QStringLiteral("Vertegenw."),
     .band = lbKoper,
     .width = 100},
    {.field = QStringLiteral("VERTKOPERNAW"), .band = lbKoper, .width = 120, .visible = false},

    {.field = QStringLiteral("SELLERNAME"), .band = lbVerkoper, .width = 150},
    {.field = QStringLiteral("SELLERCITY"), .band = lbVerkoper, .width = 100, .visible = false},

    {.field = QStringLiteral("Provisiepercsell"), .band = lbProvisie, .width = 70},
    {.field = QStringLiteral("Provisiepercbuy"), .band = lbProvisie, .width = 70},
    {.field = QStringLiteral("CommProvisieperc"), .band = lbProvisie, .width = 70},
    {.field = QStringLiteral("Commprovisie"), .band = lbProvisie, .width = 70},

    {.field = QStringLiteral("TransHefbuy"), .band = lbHeffingen, .width = 70},
    {.field = QStringLiteral("TransHefsell"), .band = lbHeffingen, .width = 70},

    {.field = QStringLiteral("FRANCO"), .band = lbLevering, .width = 50, .editor = E::CheckBox},
    {.field = QStringLiteral("BUYERNAME_LEV"), .band = lbLevering, .width = 120, .visible = false},
    {.field = QStringLiteral("BUYERSTREET_LEV"), .band = lbLevering, .width = 120, .visible = false},
    {.field = QStringLiteral("BUYERSTREETNR_LEV"), .band = lbLevering, .width = 50, .visible = false},
    {.field = QStringLiteral("BUYERSTREETNRSUFF_LEV"), .band = lbLevering, .width = 50, .visible = false},
    {.field = QStringLiteral("BUYERPOSTCODE_LEV"), .band = lbLevering, .width = 70, .visible = false},
    {.field = QStringLiteral("BUYERCITY_LEV"), .band = lbLevering, .width = 100, .visible = false},
    {.field = QStringLiteral("BUYERCOUNTRYCODE_LEV"), .band = lbLevering, .width = 50, .visible = false},
    {.field = QStringLiteral("BUYERCOUNTRY_LEV"), .band = lbLevering, .width = 100, .visible = false},

    {.field = QStringLiteral("OPM"),
     .caption = QStringLiteral("Opmerkingen"),
     .band = lbOverig,
     .width = 200},
    {.field = QStringLiteral("StatusText"),
     .caption = QStringLiteral("Status Text"),
     .band = lbOverig,
     .width = 120},

    {.field = QStringLiteral("AGENTCITY"), .width = 100, .visible = false},
    {.field = QStringLiteral("BEMIDBURNAW"), .width = 120, .visible = false},
    {.field = QStringLiteral("VERTBEMIDBURNAW"), .width = 120, .visible = false},
};

// A K::None entry calculates nothing and only carries the text "Totalen:", placed in Status
// because that column stands directly left of Koopbriefnr, which holds the count. The first two
// entries leave .place at its default, and the same pair is then repeated for the group footer.
// The group row gets only the count, without the label. Summaries refer to columns by field name,
// so renaming a field in kLetterColumns means renaming it here too.
const TGridSummaryDef kLetterSummaries[] = {
    {.column = QStringLiteral("Status"), .kind = K::None, .format = QStringLiteral("Totalen:")},
    {.column = QStringLiteral("Koopbriefnr"), .kind = K::Count, .format = QStringLiteral("0 brieven")},
    {.column = QStringLiteral("Status"),
     .kind = K::None,
     .format = QStringLiteral("Totalen:"),
     .place = P::GroupFooter},
    {.column = QStringLiteral("Koopbriefnr"),
     .kind = K::Count,
     .format = QStringLiteral("0 brieven"),
     .place = P::GroupFooter},
    {.column = QStringLiteral("Koopbriefnr"),
     .kind = K::Count,
     .format = QStringLiteral("0 brieven"),
     .place = P::GroupRow},
};

// --- lots view: all lots of the list

enum LotBand
{
    // As with LetterBand, these values are positions in the matching band table, here kLotBands.
    // They are separate from the letter values even where the names look alike: pbLevering is 7
    // while lbLevering is 6, so an lb value used in a lot column would compile and still select
    // another band.
    pbDebug,
    pbAlgemeen,
    pbProduct,
    // PRODUCTDISPLAYNAME appears in this band as well as in pbProduct, so a field name does not
    // identify a single column in the lots view. Code that searches the columns by field has to
    // reckon with two matches.
    pbInfoVoorraad,
    pbKoperVerkoper,
    pbAantallen,
    pbPrijs,
    pbLevering,
    // This band holds the quantities and pbUitvalKosten the corresponding amounts. QTYUITVAL gets
    // the caption "Uitval" from withCaptions and PrijsUitval declares the same caption itself, so
    // only the band heading tells the two columns apart. The same goes for "Zuur", "Tekort" and
    // "Retour".
    pbUitval,
    pbUitvalKosten,
    // The last value is 10, which goes with the eleventh and last entry of kLotBands. A new band
    // added at the end of both lists leaves the existing numbers as they are.
    pbOverig
};

// The position of an entry is its band number, so reordering this table without LotBand would
// mislabel columns. "Uitval kosten" is the tenth entry and pbUitvalKosten is 9. The first entry
// hides ID and ID_KOOPBRIEF, which carry no .visible of their own.
const TGridBandDef kLotBands[] = {
    {.caption = QStringLiteral("Debug"),
     .visible = false,
     .textColor = QColor(Qt::white),
     .background = QColor(Qt::red)},
    {.caption = QStringLiteral("Algemeen")},
    {.caption = QStringLiteral("Product")},
    {.caption = QStringLiteral("Info voorraad")},
    {.caption = QStringLiteral("Koper / Verkoper")},
    {.caption = QStringLiteral("Aantallen")},
    {.caption = QStringLiteral("Prijs")},
    {.caption = QStringLiteral("Levering")},
    {.caption = QStringLiteral("Uitval e.d.")},
    {.caption = QStringLiteral("Uitval kosten")},
    {.caption = QStringLiteral("Overig")},
};

// ORDERDATETIME is the only column with a sort: sortIndex 0 makes it the first sort key and the
// descending order puts the latest orders on top. The ImageCombo columns each carry a tag as well,
// and DOCSTATUS and PARTIJDOCSTATUS share QVaflevTagDocStatus while LEVDATETIMETYPE has its own. A
// new combo column should get the tag that belongs to its kind of value.
const TGridColumnDef kLotColumns[] = {
    {.field = QStringLiteral("ID"), .band = pbDebug, .width = 50},
    {.field = QStringLiteral("ID_KOOPBRIEF"), .band = pbDebug, .width = 50},

    {.field = QStringLiteral("KOOPBRIEFNR"), .band = pbAlgemeen, .width = 80},
    {.field = QStringLiteral("KBpartijnr"), .band = pbAlgemeen, .width = 60},
    {.field = QStringLiteral("AGENTNAME"), .band = pbAlgemeen, .width = 120},
    {.field = QStringLiteral("DOCSTATUS"),
     .band = pbAlgemeen,
     .width = 75,
     .editor = E::ImageCombo,
     .tag = QVaflevTagDocStatus},
    {.field = QStringLiteral("PARTIJDOCSTATUS"),
     .band = pbAlgemeen,
     .width = 75,
     .editor = E::ImageCombo,
     .tag = QVaflevTagDocStatus},
    {.field = QStringLiteral("ORDERDATETIME"),
     .band = pbAlgemeen,
     .width = 110,
     .sortIndex = 0,
     .sortOrder = Qt::DescendingOrder},
    {.field = QStringLiteral("MUTDATETIME"), .band = pbAlgemeen, .width = 110},
    {.field = QStringLiteral("ORDERNUMMER"), .band = pbAlgemeen, .width = 80},

    {.field = QStringLiteral("PRODUCTDISPLAYNAME"), .band = pbProduct, .width = 150},
    {.field = QStringLiteral("PRODUCTCODE"), .band = pbProduct, .width = 70},
    {.field = QStringLiteral("ARTIKELOMSCHR"), .band = pbProduct, .width = 120},
    {.field = QStringLiteral("SIZENAME"), .band = pbProduct, .width = 60},
    {.field = QStringLiteral("SIZECODE"), .band = pbProduct, .width = 50},
    {.field = QStringLiteral("Teeltwijze"), .band = pbProduct, .width = 60},
    {.field = QStringLiteral("Oogstjaar"), .band = pbProduct, .width = 60},
    {.field = QStringLiteral("ROOIDATUM"), .band = pbProduct, .width = 80},

    {.field = QStringLiteral("PRODUCTDISPLAYNAME"), .band = pbInfoVoorraad, .width = 150},
    {.field = QStringLiteral("CDSOURCE"), .band = pbInfoVoorraad, .width = 70},
    {.field = QStringLiteral("CSSIZENAME"), .band = pbInfoVoorraad, .width = 60},
    {.field = QStringLiteral("KLASSECODE"), .band = pbInfoVoorraad, .width = 50},
    {.field = QStringLiteral("AMVRIJCODE"), .band = pbInfoVoorraad, .width = 50},
    {.field = QStringLiteral("CERTIFCODE"), .band = pbInfoVoorraad, .width = 50},
    {.field = QStringLiteral("CERTIFNR"), .band = pbInfoVoorraad, .width = 70},

    {.field = QStringLiteral("BUYERNAME"), .band = pbKoperVerkoper, .width = 150},
    {.field = QStringLiteral("SELLERNAME"), .band = pbKoperVerkoper, .width = 150},

    {.field = QStringLiteral("SELLUNITQTY"), .band = pbAantallen, .width = 70},
    {.field = QStringLiteral("QTYUNITNAME"),
     .caption = QStringLiteral("Eenheid"),
     .band = pbAantallen,
     .width = 70},
    {.field = QStringLiteral("QtyVerkocht"), .band = pbAantallen, .width = 80},
    {.field = QStringLiteral("QtyUnit"), .band = pbAantallen, .width = 60},

    {.field = QStringLiteral("SELLUNITPRICE"), .band = pbPrijs, .width = 70},
    {.field = QStringLiteral("PRICEUNITNAME"), .band = pbPrijs, .width = 70},
    {.field = QStringLiteral("STUKSPRICE"), .band = pbPrijs, .width = 70},
    {.field = QStringLiteral("PriceUnit"), .band = pbPrijs, .width = 60},
    {.field = QStringLiteral("Partijprijsverk"), .band = pbPrijs, .width = 80},
    {.field = QStringLiteral("Partijprijslev"), .band = pbPrijs, .width = 80},
    {.field = QStringLiteral("PartijprijslevNetto"), .band = pbPrijs, .width = 80},
    {.field = QStringLiteral("ValutaDate"), .band = pbPrijs, .width = 80},
    {.field = QStringLiteral("PAYDAYSAFTERDEL"), .band = pbPrijs, .width = 60},

    {.field = QStringLiteral("LEVDATETIME"), .band = pbLevering, .width = 80},
    {.field = QStringLiteral("LEVDATETIME2"), .band = pbLevering, .width = 80},
    {.field = QStringLiteral("LEVDATETIMETYPE"),
     .band = pbLevering,
     .width = 90,
     .editor = E::ImageCombo,
     .tag = QVaflevTagLevDateType},
    {.field = QStringLiteral("QTYGELEVERD"), .band = pbLevering, .width = 80},
    {.field = QStringLiteral("FRANCO"), .band = pbLevering, .width = 50, .editor = E::CheckBox},

    {.field = QStringLiteral("QTYUITVAL"), .band = pbUitval, .width = 70},
    {.field = QStringLiteral("QTYUITVALZUUR"), .band = pbUitval, .width = 70},
    {.field = QStringLiteral("QTYTEKORT"), .band = pbUitval, .width = 70},
    {.field = QStringLiteral("QTYRETOUR"), .band = pbUitval, .width = 70},
    {.field = QStringLiteral("QtyGeleverdNetto"), .band = pbUitval, .width = 80},

    {.field = QStringLiteral("PrijsUitval"),
     .caption = QStringLiteral("Uitval"),
     .band = pbUitvalKosten,
     .width = 70},
    {.field = QStringLiteral("PrijsZuur"),
     .caption = QStringLiteral("Zuur"),
     .band = pbUitvalKosten,
     .width = 70},
    {.field = QStringLiteral("PrijsTekort"),
     .caption = QStringLiteral("Tekort"),
     .band = pbUitvalKosten,
     .width = 70},
    {.field = QStringLiteral("PrijsRetour"),
     .caption = QStringLiteral("Retour"),
     .band = pbUitvalKosten,
     .width = 70},

    {.field = QStringLiteral("Opm"), .band = pbOverig, .width = 200},
};

// Sums of the quantity columns (in qtyFormat) and the amount columns, averages of the prices.
void addLotSums(std::vector<TGridSummaryDef> &out, P place, const QString &qtyFormat,
                const QString &delivered)
{
    // The delivered quantity is the one column passed in by name, because the two lot tables spell
    // it differently: QTYGELEVERD in kLotColumns and QtyGeleverd in kLetterLotColumns. The other
    // names are spelled alike in both tables, and a rename in either one has to keep them so. The
    // list holds its own QStrings for as long as the loop runs, so the reference c stays valid.
    for (const QString &c : {QStringLiteral("QtyVerkocht"), delivered, QStringLiteral("QTYUITVAL"),
                             QStringLiteral("QTYUITVALZUUR"), QStringLiteral("QTYTEKORT"),
                             QStringLiteral("QTYRETOUR"), QStringLiteral("QtyGeleverdNetto")})
        out.push_back({.column = c, .kind = K::Sum, .format = qtyFormat, .place = place});
    // No .format is set here, so these seven sums keep the default format of TGridSummaryDef and
    // qtyFormat does not reach them. The names are plain ASCII, which QString::fromLatin1 converts
    // unchanged.
    for (const char *c : {"Partijprijsverk", "Partijprijslev", "PartijprijslevNetto", "PrijsUitval",
                          "PrijsZuur", "PrijsTekort", "PrijsRetour"})
        out.push_back({.column = QString::fromLatin1(c), .kind = K::Sum, .place = place});
    // Prices per unit are averaged since adding them up says nothing: two lots at 0.20 and 0.30
    // would give 0.50, where their mean is 0.25. With these two, one call appends 16 entries:
    // seven quantities, seven amounts and two averages.
    for (const char *c : {"SELLUNITPRICE", "STUKSPRICE"})
        out.push_back({.column = QString::fromLatin1(c), .kind = K::Average, .place = place});
}

// Returns the totals of the lots view by reference to a list that lives until the program ends, so
// a view definition may refer to its elements without keeping a copy.
const std::vector<TGridSummaryDef> &lotSummaries()
{
    // The lambda fills the vector in one expression, which lets the static be const. It runs on
    // the first call only, and since C++11 the language makes a second thread wait until that
    // first run is complete. Later calls return the same list.
    static const std::vector<TGridSummaryDef> summaries = [] {
        std::vector<TGridSummaryDef> out;
        // Each pass adds 18 entries, the label, the count and the 16 from addLotSums, so the list
        // holds 36: first those for the footer, then the same set for the group footers. The
        // letters view also has a GroupRow entry, but this list has none.
        for (P place : {P::Footer, P::GroupFooter}) {
            // KOOPBRIEFNR is the first column outside the hidden debug band and stands directly
            // before KBpartijnr, so the label comes just left of the count. Moving one of the two
            // columns in kLotColumns separates them.
            out.push_back({.column = QStringLiteral("KOOPBRIEFNR"),
                           .kind = K::None,
                           .format = QStringLiteral("Totalen:"),
                           .place = place});
            out.push_back({.column = QStringLiteral("KBpartijnr"),
                           .kind = K::Count,
                           .format = QStringLiteral("0 partijen"),
                           .place = place});
            // The quantity sums get an empty format here, whereas letterLotSummaries passes an
            // explicit pattern. The delivered column has to be named in the spelling of
            // kLotColumns.
            addLotSums(out, place, QString(), QStringLiteral("QTYGELEVERD"));
        }
        return out;
    }();
    return summaries;
}

// --- the current letter's lots

const TGridColumnDef kLetterLotColumns[] = {
    {.field = QStringLiteral("ID"), .width = 50, .visible = false},
    {.field = QStringLiteral("ID_KOOPBRIEF"), .width = 50, .visible = false},
    {.field = QStringLiteral("ID_CSIZES"), .width = 50, .visible = false},
    {.field = QStringLiteral("KBpartijnr"), .width = 50},
    {.field = QStringLiteral("PARTIJDOCSTATUS"),
     .width = 75,
     .editor = E::ImageCombo,
     .tag = QVaflevTagDocStatus},
    {.field = QStringLiteral("PRODUCTDISPLAYNAME"), .width = 150},
    {.field = QStringLiteral("PRODUCTCODE"), .width = 70},
    {.field = QStringLiteral("CDSOURCE"), .width = 60},
    {.field = QStringLiteral("SIZENAME"), .width = 60},
    {.field = QStringLiteral("QtyVerkocht"), .width = 80},
    {.field = QStringLiteral("QtyGeleverd"), .width = 80},
    {.field = QStringLiteral("QtyUnit"), .width = 60},
    {.field = QStringLiteral("Partijprijsverk"), .width = 80},
    {.field = QStringLiteral("LEVDATETIME"), .width = 80},
    {.field = QStringLiteral("LEVDATETIME2"), .width = 80},
    {.field = QStringLiteral("LEVDATETIMETYPE"),
     .width = 90,
     .editor = E::ImageCombo,
     .tag = QVaflevTagLevDateType},
    {.field = QStringLiteral("Partijprijslev"), .width = 80},
    {.field = QStringLiteral("PartijprijslevNetto"), .width = 80},
    {.field = QStringLiteral("PriceUnitCode"), .width = 60},
    {.field = QStringLiteral("PayCondIndex"), .width = 60},
    {.field = QStringLiteral("ValutaDate"), .width = 80},
    {.field = QStringLiteral("Oogstjaar"), .width = 60},
    {.field = QStringLiteral("Fustcodevoorkeur"), .width = 60},
    {.field = QStringLiteral("FUSTOMSCHRVOORK"), .width = 100},
    {.field = QStringLiteral("Qtyperfustvoork"), .width = 60},
    {.field = QStringLiteral("CondCodes"), .width = 80},
    {.field = QStringLiteral("CondVar"), .width = 80},
    {.field = QStringLiteral("PrijsUitval"), .width = 70},
    {.field = QStringLiteral("PrijsZuur"), .width = 70},
    {.field = QStringLiteral("PrijsRetour"), .width = 70},
    {.field = QStringLiteral("PrijsTekort"), .width = 70},
    {.field = QStringLiteral("QtyGeleverdNetto"), .width = 80},
    {.field = QStringLiteral("PriceUnit"), .width = 60},
    {.field = QStringLiteral("SizeCode"), .width = 50},
    {.field = QStringLiteral("Teeltwijze"), .width = 60},
    {.field = QStringLiteral("QTYUITVAL"), .width = 70},
    {.field = QStringLiteral("QTYUITVALZUUR"), .width = 70},
    {.field = QStringLiteral("QTYTEKORT"), .width = 70},
    {.field = QStringLiteral("QTYRETOUR"), .width = 70},
    {.field = QStringLiteral("ARTIKELOMSCHR"), .width = 120},
    {.field = QStringLiteral("Opm"), .width = 150},
    {.field = QStringLiteral("SELLUNITPRICE"), .width = 70},
    {.field = QStringLiteral("SELLUNITCODE"), .width = 60},
    {.field = QStringLiteral("STUKSPRICE"), .width = 70},
    {.field = QStringLiteral("SELLUNITQTY"), .width = 70},
    {.field = QStringLiteral("PRICEUNITNAME"), .width = 70},
};

// Builds the totals for the lots of a single letter in the same way as lotSummaries, with a
// separate list because the label, the count and the quantity format differ. This list is also
// built once and remains valid until the program ends.
const std::vector<TGridSummaryDef> &letterLotSummaries()
{
    static const std::vector<TGridSummaryDef> summaries = [] {
        // This pattern applies to the sum of SELLUNITQTY and to the seven quantity sums in
        // addLotSums. The amounts and average prices do not receive it.
        const QString qtyFormat = QStringLiteral("###,###,###");
        std::vector<TGridSummaryDef> out;
        // Each pass adds 19 entries, three here and 16 in addLotSums, which makes 38 for the
        // footer and the group footers together.
        for (P place : {P::Footer, P::GroupFooter}) {
            // The label stands in PARTIJDOCSTATUS because PRODUCTDISPLAYNAME, the next column in
            // kLetterLotColumns, carries the count. It cannot be copied from the lots view, which
            // uses KOOPBRIEFNR, since this table has no such column.
            out.push_back({.column = QStringLiteral("PARTIJDOCSTATUS"),
                           .kind = K::None,
                           .format = QStringLiteral("Totalen:"),
                           .place = place});
            out.push_back({.column = QStringLiteral("PRODUCTDISPLAYNAME"),
                           .kind = K::Count,
                           .format = QStringLiteral("0 partijen"),
                           .place = place});
            // SELLUNITQTY is added here and not in addLotSums because that function also serves
            // lotSummaries. Moving the entry there would give the lots view a total for this
            // column too.
            out.push_back({.column = QStringLiteral("SELLUNITQTY"),
                           .kind = K::Sum,
                           .format = qtyFormat,
                           .place = place});
            addLotSums(out, place, qtyFormat, QStringLiteral("QtyGeleverd"));
        }
        return out;
    }();
    return summaries;
}

// --- the current letter's notes

const TGridColumnDef kNoteColumns[] = {
    {.field = QStringLiteral("ID"), .width = 50, .visible = false},
    {.field = QStringLiteral("ID_QVMASTER"), .width = 50, .visible = false},
    {.field = QStringLiteral("Notanr"), .width = 70},
    {.field = QStringLiteral("Status"), .width = 84, .tag = QVaflevTagStatusImages},
    {.field = QStringLiteral("LevDate"), .width = 80},
    {.field = QStringLiteral("ValutaDate"), .width = 80},
    {.field = QStringLiteral("DOWNPINVOICESENT"), .width = 50, .editor = E::CheckBox},
    {.field = QStringLiteral("INVOICESENT"), .width = 50, .editor = E::CheckBox},
    {.field = QStringLiteral("DOWNPINVOICEPAYED"), .width = 50, .editor = E::CheckBox},
    {.field = QStringLiteral("INVOICEPAYED"), .width = 50, .editor = E::CheckBox},
    {.field = QStringLiteral("QTYGROSS"), .caption = QStringLiteral("Verkocht"), .width = 80},
    {.field = QStringLiteral("QTYNET"), .caption = QStringLiteral("Geleverd netto"), .width = 80},
    {.field = QStringLiteral("NOTAPRIJSGROSS"), .caption = QStringLiteral("Nota prijs bruto"), .width = 80},
    {.field = QStringLiteral("Notaprijsnet"), .width = 80},
    {.field = QStringLiteral("BTWtotaal"), .width = 70},
    {.field = QStringLiteral("NotaprijstotinclBTW"), .width = 80},
    {.field = QStringLiteral("PROVISIESELLGROSS"),
     .caption = QStringLiteral("Provisie verk. bruto"),
     .width = 80},
    {.field = QStringLiteral("PROVISIEBUYGROSS"),
     .caption = QStringLiteral("Provisie koper bruto"),
     .width = 80},
    {.field = QStringLiteral("TOTPROVISIESELL"),
     .caption = QStringLiteral("Provisie verk. netto"),
     .width = 80},
    {.field = QStringLiteral("VoorschotPerc"), .width = 60},
    {.field = QStringLiteral("Vervoerder"), .width = 100},
    {.field = QStringLiteral("FACTUURNR"), .width = 80},
    {.field = QStringLiteral("ARBEIDSKOSTEN"), .width = 70},
    {.field = QStringLiteral("OVERIGEKOSTEN"), .width = 70},
    {.field = QStringLiteral("GEBRUIKSGELD"), .width = 70},
    {.field = QStringLiteral("FUSTCOUNT"), .caption = QStringLiteral("Fusten"), .width = 60},
    {.field = QStringLiteral("FUSTKOSTEN"), .caption = QStringLiteral("Fustkosten"), .width = 70},
    {.field = QStringLiteral("TOTKOSTEN"), .caption = QStringLiteral("Totaal kosten"), .width = 70},
    {.field = QStringLiteral("QTYUITVAL"), .width = 70},
    {.field = QStringLiteral("QTYUITVALZUUR"), .width = 70},
    {.field = QStringLiteral("QTYTEKORT"), .width = 70},
    {.field = QStringLiteral("QTYRETOUR"), .width = 70},
    {.field = QStringLiteral("UITVALPRIJS"), .width = 70},
    {.field = QStringLiteral("ZUURPRIJS"), .width = 70},
    {.field = QStringLiteral("TEKORTPRIJS"), .width = 70},
    {.field = QStringLiteral("RETOURPRIJS"), .width = 70},
    // The down payment incl. VAT: the notes query names it VoorschotCalc_inclBTW.
    {.field = QStringLiteral("VoorschotCalc_inclBTW"), .caption = QStringLiteral("Voorschot"), .width = 80},
    {.field = QStringLiteral("Notaprijs_NoZuur"), .width = 80},
    {.field = QStringLiteral("RestValutaDate"), .width = 80},
    {.field = QStringLiteral("InvoiceRest"), .caption = QStringLiteral("Bedrag restfactuur"), .width = 80},
    {.field = QStringLiteral("VoorschotBTW"), .width = 70},
};

// Dutch column captions for the fields whose columns are declared without one.
std::vector<TGridColumnDef> withCaptions(std::span<const TGridColumnDef> columns)
{
    // The keys must be in upper case, as the lookup converts the field name before it searches:
    // KBpartijnr becomes KBPARTIJNR and gets "Partijnr". A key in mixed case would not be found.
    // One entry serves every view that has the field, so changing a text here can change several
    // grids. Captions need not be unique: LEVDATE and LEVDATETIME both read "Leverdatum".
    static const QHash<QString, QString> captions = {
        {"ORDERDATETIME", "Orderdatum"},
        {"MSGDATETIME", "Berichtdatum"},
        {"MUTDATETIME", "Mutatiedatum"},
        {"BUYERNAME", "Koper"},
        {"SELLERNAME", "Verkoper"},
        {"KOOPBRIEFNR", "Koopbriefnr"},
        {"KBPARTIJNR", "Partijnr"},
        {"PARTIJDOCSTATUS", "Partij status"},
        {"PRODUCTDISPLAYNAME", "Product"},
        {"PRODUCTCODE", "Productcode"},
        {"ARTIKELOMSCHR", "Omschrijving"},
        {"SIZENAME", "Maat"},
        {"SIZECODE", "Maatcode"},
        {"CDSOURCE", "Herkomst"},
        {"CSSIZENAME", "Voorraadmaat"},
        {"KLASSECODE", "Klasse"},
        {"AMVRIJCODE", "AM-vrij"},
        {"CERTIFCODE", "Certificaat"},
        {"CERTIFNR", "Certificaatnr"},
        {"SELLUNITQTY", "Aantal"},
        {"QTYVERKOCHT", "Verkocht"},
        {"SELLUNITPRICE", "Prijs"},
        {"PRICEUNITNAME", "Prijseenheid"},
        {"STUKSPRICE", "Stuksprijs"},
        {"LEVDATETIME", "Leverdatum"},
        {"LEVDATETIME2", "Leverdatum t/m"},
        {"LEVDATETIMETYPE", "Levertype"},
        {"QTYGELEVERD", "Geleverd"},
        {"QTYUITVAL", "Uitval"},
        {"QTYUITVALZUUR", "Zuur"},
        {"QTYTEKORT", "Tekort"},
        {"QTYRETOUR", "Retour"},
        {"ORDERNUMMER", "Ordernummer"},
        {"NOTANR", "Notanr"},
        {"LEVDATE", "Leverdatum"},
        {"VALUTADATE", "Valutadatum"},
        {"FRANCO", "Franco"},
        {"ROOIDATUM", "Rooidatum"},
        {"OOGSTJAAR", "Oogstjaar"},
        {"TEELTWIJZE", "Teeltwijze"},
        {"PAYDAYSAFTERDEL", "Betaaltermijn"},
        {"SELLERNAME_LEV", "Verkoper (lev.)"},
        {"BUYERNAME_LEV", "Koper (lev.)"},
        {"DOWNPINVOICESENT", "Voorsch. verzonden"},
        {"INVOICESENT", "Factuur verzonden"},
        {"DOWNPINVOICEPAYED", "Voorsch. betaald"},
        {"INVOICEPAYED", "Factuur betaald"},
        {"NOTAPRIJSNET", "Netto"},
        {"BTWTOTAAL", "BTW"},
        {"NOTAPRIJSTOTINCLBTW", "Totaal incl. BTW"},
        {"PROVISIESELLGROSS", "Provisie verk."},
        {"PROVISIEBUYGROSS", "Provisie ink."},
        {"TOTPROVISIESELL", "Tot. provisie verk."},
        {"VOORSCHOTPERC", "Voorschot %"},
        {"FACTUURNR", "Factuurnr"},
        {"ARBEIDSKOSTEN", "Arbeidskosten"},
        {"OVERIGEKOSTEN", "Overige kosten"},
        {"GEBRUIKSGELD", "Gebruiksgeld"},
        {"UITVALPRIJS", "Prijs uitval"},
        {"ZUURPRIJS", "Prijs zuur"},
        {"TEKORTPRIJS", "Prijs tekort"},
        {"RETOURPRIJS", "Prijs retour"},
        {"AGENTNAME", "IVB"},
        {"DOCSTATUS", "Doc status"},
        {"STATUS", "Status"},
        {"NOTAPRIJS_NOZUUR", "Notaprijs excl. zuur"},
        {"RESTVALUTADATE", "Valutadatum rest"},
        {"VOORSCHOTBTW", "BTW voorschot"},
        {"ID", "ID"},
        {"ID_QVMASTER", "Lijst-ID"},
        {"ID_KOOPBRIEF", "Koopbrief-ID"},
        {"ID_CSIZES", "Voorraad-ID"},
        {"AGENTPARTY", "IVB GLN"},
        {"NAW_SELF_EDI", "NAW eigen EDI"},
        {"NAW", "NAW"},
        {"BUYERCITY", "Plaats koper"},
        {"VERTKOPERNAW", "Vert. koper NAW"},
        {"SELLERCITY", "Plaats verkoper"},
        {"PROVISIEPERCSELL", "Provisie verk. %"},
        {"PROVISIEPERCBUY", "Provisie koper %"},
        {"COMMPROVISIEPERC", "Comm. provisie %"},
        {"COMMPROVISIE", "Comm. provisie"},
        {"TRANSHEFBUY", "Transp.heffing koper"},
        {"TRANSHEFSELL", "Transp.heffing verk."},
        {"BUYERSTREET_LEV", "Straat (lev.)"},
        {"BUYERSTREETNR_LEV", "Huisnr (lev.)"},
        {"BUYERSTREETNRSUFF_LEV", "Toev. (lev.)"},
        {"BUYERPOSTCODE_LEV", "Postcode (lev.)"},
        {"BUYERCITY_LEV", "Plaats (lev.)"},
        {"BUYERCOUNTRYCODE_LEV", "Landcode (lev.)"},
        {"BUYERCOUNTRY_LEV", "Land (lev.)"},
        {"AGENTCITY", "Plaats IVB"},
        {"BEMIDBURNAW", "Bemiddelaar NAW"},
        {"VERTBEMIDBURNAW", "Vert. bemiddelaar NAW"},
        {"QTYUNIT", "Eenheid"},
        {"PRICEUNIT", "Prijs per"},
        {"PARTIJPRIJSVERK", "Partijprijs verk."},
        {"PARTIJPRIJSLEV", "Partijprijs lev."},
        {"PARTIJPRIJSLEVNETTO", "Partijprijs lev. netto"},
        {"QTYGELEVERDNETTO", "Geleverd netto"},
        {"PRICEUNITCODE", "Prijseenheidcode"},
        {"PAYCONDINDEX", "Betaalconditie"},
        {"FUSTCODEVOORKEUR", "Fustcode"},
        {"FUSTOMSCHRVOORK", "Fust"},
        {"QTYPERFUSTVOORK", "Per fust"},
        {"CONDCODES", "Condities"},
        {"CONDVAR", "Conditie var."},
        {"SELLUNITCODE", "Eenheidcode"},
        {"VERVOERDER", "Vervoerder"},
    };
    // The column tables are const, so the captions are filled in on a copy. It keeps the order,
    // widths, bands and other settings of the source.
    std::vector<TGridColumnDef> out(columns.begin(), columns.end());
    // A caption declared with the column wins over the table: PROVISIESELLGROSS keeps "Provisie
    // verk. bruto" in the notes although the table says "Provisie verk.". A field that has
    // neither, such as Opm in the lots, is left with an empty caption and causes no error.
    for (TGridColumnDef &c : out)
        if (c.caption.isEmpty())
            if (const auto it = captions.constFind(c.field.toUpper()); it != captions.constEnd())
                c.caption = *it;
    return out;
}

// Gives the letter columns their captions once and hands out the same list afterwards. The column
// tables are objects at namespace scope, so this should not be called from the static initializer
// of another source file, where they may not have been constructed yet. A list captured at that
// moment would stay as it was for the whole run.
const std::vector<TGridColumnDef> &captionedLetterColumns()
{
    static const std::vector<TGridColumnDef> cols = withCaptions(kLetterColumns);
    return cols;
}

// Both PRODUCTDISPLAYNAME columns pass through the same lookup and come out as "Product"; only
// their bands distinguish them.
const std::vector<TGridColumnDef> &captionedLotColumns()
{
    static const std::vector<TGridColumnDef> cols = withCaptions(kLotColumns);
    return cols;
}

// Without bands in this view the caption is all that tells neighbouring columns apart, so a field
// added to kLetterLotColumns needs an entry in withCaptions or a caption of its own.
const std::vector<TGridColumnDef> &captionedLetterLotColumns()
{
    static const std::vector<TGridColumnDef> cols = withCaptions(kLetterLotColumns);
    return cols;
}

// The notes mix declared captions with looked-up ones. FUSTKOSTEN brings its own text, while
// BTWtotaal is looked up as BTWTOTAAL and becomes "BTW".
const std::vector<TGridColumnDef> &captionedNoteColumns()
{
    static const std::vector<TGridColumnDef> cols = withCaptions(kNoteColumns);
    return cols;
}

} // namespace

// Combines the static letter tables with the captioned copy of the columns. The result is a new
// object on each call, but the bands, columns and summaries behind it are built once, so calling
// this repeatedly does not repeat the caption lookup.
TGridViewDef QVaflevLettersViewDef()
{
    // The columns must come from captionedLetterColumns: passing kLetterColumns directly would
    // leave most headings empty. ID is named as the key field and is itself a column in the hidden
    // debug band.
    return {.bands = kLetterBands,
            .columns = captionedLetterColumns(),
            .summaries = kLetterSummaries,
            .options = {
                .readOnly = true, .multiSelect = true, .showFooter = true, .keyField = QStringLiteral("ID")}};
}

// The lots view takes its band numbers from LotBand, so kLotBands and the lot columns must stay
// together here. Pairing these columns with kLetterBands would give valid types but wrong
// headings, and pbOverig, which is 10, would lie beyond the eight letter bands.
TGridViewDef QVaflevLotsViewDef()
{
    return {.bands = kLotBands,
            .columns = captionedLotColumns(),
            .summaries = lotSummaries(),
            .options = {
                .readOnly = true, .multiSelect = true, .showFooter = true, .keyField = QStringLiteral("ID")}};
}

// The lots of one letter are shown without bands, and the columns in kLetterLotColumns accordingly
// set no .band. A column copied from kLotColumns has to lose its band number before it fits here.
TGridViewDef QVaflevLetterLotsViewDef()
{
    // The group panel is switched off explicitly, whereas the letters and lots views leave that
    // option at its default. ID, ID_KOOPBRIEF and ID_CSIZES have no debug band to hide them here,
    // so each is declared with .visible = false.
    return {.columns = captionedLetterLotColumns(),
            .summaries = letterLotSummaries(),
            .options = {.readOnly = true,
                        .multiSelect = true,
                        .showFooter = true,
                        .showGroupPanel = false,
                        .keyField = QStringLiteral("ID")}};
}

// The notes view has neither bands nor summaries.
TGridViewDef QVaflevNotesViewDef()
{
    // With no summaries to show, .showFooter is left at its default, unlike in the other three
    // views. Adding totals for the notes means supplying .summaries and setting .showFooter as
    // well, in the member order of the structs.
    return {.columns = captionedNoteColumns(),
            .options = {.readOnly = true,
                        .multiSelect = true,
                        .showGroupPanel = false,
                        .keyField = QStringLiteral("ID")}};
}
