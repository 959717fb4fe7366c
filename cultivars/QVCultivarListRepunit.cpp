/*
 * Lays out and prints a cultivar list on A4 landscape: a framed line per cultivar, its picture,
 * sections per size record, totals, and a summary at the end. Plain functions describe the bands
 * as TBandSpec values in millimetres, and build turns these into report objects through addBand
 * and addObject. bindEvents then attaches the hooks that decide at print time what shows, from the
 * Print flags and the settings. CultivarListBeforePrint starts a run by posting open edits and
 * clearing the counters; the stock line's hook gathers the totals that the later bands print.
 * Hooks find objects by name, so the names in the specs and in the hooks must agree.
 */
#include "cultivars/QVCultivarListRepunit.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/CdataForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"

#include <QComboBox>
#include <QImage>
#include <vector>

namespace {

using enum TReportObjectType;
using enum TReportBandType;

const QColor kNavy(0x00, 0x00, 0x80);

// The page within its margins: A4 landscape less 12.7 mm on each side.
constexpr double kMargin = 12.7;
// 297 - 25.4 = 271.6 mm. The last heading column starts at 245 and is 26.6 wide, so it ends
// exactly at this edge.
constexpr double kWidth = 297.0 - 2 * kMargin;

// Columns of the size sections: the size name, then the section's label.
constexpr double kSizeCol = 18.0;

// Bits that are combined with |. Without a size bit a text is 9 points; if both size bits were
// set, addObject would take sSmall.
enum : unsigned
{
    sBold = 1u << 0,
    sRight = 1u << 1,
    sNavy = 1u << 2,  // navy text, or a navy line
    sFrame = 1u << 3, // a rectangle framed on all sides
    sClip = 1u << 4,  // a free text, cut at its width
    sSmall = 1u << 5, // 8 points
    sLarge = 1u << 6, // 10 points
};

// One object of a band: for texts the caption, for field texts the field of the band's dataset.
struct TObjectSpec
{
    QString name;
    TReportObjectType type;
    // In millimetres, relative to the band. The specs are filled by position, so the order of
    // these members must not change.
    double left, top, width, height;
    // Defaults from here on let a spec leave out its tail, as the picture object does after its
    // height.
    QString text = {};
    unsigned style = 0;
};

// The description of a band before it exists in a report. Like TObjectSpec it is filled by
// position.
struct TBandSpec
{
    QString name;
    TReportBandType type;
    double height;
    // The name under which build registers a dataset with the report, not a table name of its own.
    // It also becomes the dataset of the band's field texts.
    QString dataSet = {};
    // The child is given by name and may be added later: CultivarBand names PictureBand before
    // that band is made.
    QString child = {};
    std::vector<TObjectSpec> objects = {};
};

// The height is fixed at 4 mm, the same as the step between the rows of the forcing band, so lines
// there touch without overlapping.
TObjectSpec label(const QString &name, double left, double top, double width, const QString &text,
                  unsigned style = 0)
{
    return {name, otText, left, top, width, 4, text, style};
}
// The text slot holds the field name here; addObject tells the two uses apart by the object type.
TObjectSpec field(const QString &name, double left, double top, double width, const QString &fieldName,
                  unsigned style = 0)
{
    return {name, otFieldText, left, top, width, 4, fieldName, style};
}
// A navy rule across the top of a band.
TObjectSpec rule(const QString &name, double left, double width, double top = 0)
{
    return {name, otLine, left, top, width, 0, {}, sNavy};
}

// Column headings on every page, two rows.
TBandSpec columnHeader()
{
    // The second row, at 4.5, reuses the left edges of the first. Positions and widths must match
    // cultivarLine: Hoofdgroep runs from 122 to 148 in both, and Prod.code starts at 148. A column
    // moved here has to be moved there as well.
    return {
        QStringLiteral("ColumnHeaderBand"),
        btColumnHeader,
        9.5,
        {},
        {},
        {
            label(QStringLiteral("CultivarHLabel"), 0, 0.5, 40, QStringLiteral("Cultivar"), sBold),
            label(QStringLiteral("HerkomstHLabel"), 40, 0.5, 22, QStringLiteral("Herkomst"), sBold),
            label(QStringLiteral("OpmerkingenHLabel"), 62, 0.5, 46, QStringLiteral("Opmerkingen"), sBold),
            label(QStringLiteral("BollenHLabel"), 108, 0.5, 14, QStringLiteral("Bollen:"), sBold),
            label(QStringLiteral("HoofdgroepHLabel"), 122, 0.5, 26, QStringLiteral("Hoofdgroep"), sBold),
            label(QStringLiteral("BolProdcodeHLabel"), 148, 0.5, 20, QStringLiteral("Prod.code"), sBold),
            label(QStringLiteral("KlasseHLabel"), 168, 0.5, 14, QStringLiteral("Klasse"), sBold),
            label(QStringLiteral("LandHLabel"), 182, 0.5, 26, QStringLiteral("Land v. Herk."), sBold),
            label(QStringLiteral("BloemenHLabel"), 208, 0.5, 17, QStringLiteral("Bloemen:"), sBold),
            label(QStringLiteral("ProdcodeHLabel"), 225, 0.5, 20, QStringLiteral("Prod.code"), sBold),
            label(QStringLiteral("KleurHLabel"), 245, 0.5, 26.6, QStringLiteral("Kleur"), sBold),
            label(QStringLiteral("StatusHLabel"), 0, 4.5, 40, QStringLiteral("Status"), sBold),
            label(QStringLiteral("AfkortingHLabel"), 122, 4.5, 26, QStringLiteral("Afkorting"), sBold),
            label(QStringLiteral("CertifNrHLabel"), 148, 4.5, 20, QStringLiteral("Certif.nr."), sBold),
            label(QStringLiteral("ProductTypeHLabel"), 208, 4.5, 37, QStringLiteral("Product type"), sBold),
            label(QStringLiteral("BladHLabel"), 245, 4.5, 26.6, QStringLiteral("Blad"), sBold),
            rule(QStringLiteral("ColumnHeaderRule"), 0, kWidth, 9),
        }};
}

// The cultivar line, framed, with its picture as a child.
TBandSpec cultivarLine()
{
    // Two rows of fields under the headings of columnHeader, inside a frame of the band's full
    // height. Fields that carry sClip are cut to their width, so that a long text does not run
    // into the next column.
    return {
        QStringLiteral("CultivarBand"),
        btMasterData,
        9.5,
        QStringLiteral("tbCdata"),
        QStringLiteral("PictureBand"),
        {
            {QStringLiteral("CultivarFrame"), otRectangle, 0, 0, kWidth, 9.5, {}, sFrame | sNavy},
            field(QStringLiteral("NameQRDBText"), 0, 0.7, 40, QStringLiteral("BLOEMDISPLAYNAAM"),
                  sBold | sClip),
            field(QStringLiteral("SourceQRDBText"), 40, 0.7, 22, QStringLiteral("Source"), sClip),
            field(QStringLiteral("RemarksQRDBText"), 62, 0.7, 46, QStringLiteral("REMARKS"), sClip),
            label(QStringLiteral("BollenQRLabel"), 108, 0.7, 14, QStringLiteral("Bollen:")),
            field(QStringLiteral("HoofdgroepQRDBText"), 122, 0.7, 26, QStringLiteral("Hoofdgroep"), sClip),
            field(QStringLiteral("BolProdcodeQRDBText"), 148, 0.7, 20, QStringLiteral("BOLPRODUCTCODE")),
            field(QStringLiteral("KlasseQRDBText"), 168, 0.7, 14, QStringLiteral("Klasse")),
            field(QStringLiteral("LandQRDBText"), 182, 0.7, 26, QStringLiteral("Country_of_Origin")),
            label(QStringLiteral("BloemenQRLabel"), 208, 0.7, 17, QStringLiteral("Bloemen:")),
            field(QStringLiteral("ProdcodeQRDBText"), 225, 0.7, 20, QStringLiteral("PRODUCTCODE")),
            field(QStringLiteral("KleurQRDBText"), 245, 0.7, 26.6, QStringLiteral("KLEUR"), sClip),
            field(QStringLiteral("StatusQRDBText"), 0, 4.8, 40, QStringLiteral("Status"), sClip),
            field(QStringLiteral("AfkQRDBText"), 122, 4.8, 26, QStringLiteral("HoofdGroepAfk")),
            field(QStringLiteral("CertifNrQRDBText"), 148, 4.8, 20, QStringLiteral("CertifNr")),
            field(QStringLiteral("ProductTypeQRDBText"), 208, 4.8, 37, QStringLiteral("ProductType"), sClip),
            field(QStringLiteral("BladQRDBText"), 245, 4.8, 26.6, QStringLiteral("Blad")),
        }};
}

TBandSpec picture()
{
    // The band height and the 10 by 10 image are starting values. The band's before-print hook
    // sets both from the actual picture of the cultivar.
    return {QStringLiteral("PictureBand"),
            btChild,
            TCultivarListRepRules::PixelsToMm(200),
            {},
            {},
            {{QStringLiteral("CultivarQRImage"), otImage, 0, 0, 10, 10}}};
}

// Stock columns, shared by the heading, the stock line and the cultivar totals.
constexpr double kLocatieCol = 36, kAantalCol = 76, kGeboektCol = 96, kRestCol = 116, kLocCol = 138;

TBandSpec sizeHeading()
{
    // Headings over the stock line, placed by the same column constants. The three amounts sit at
    // 76, 96 and 116, each 20 wide, and are right-aligned in both bands so that heading and figure
    // end at the same edge.
    return {
        QStringLiteral("SizeHeadingBand"),
        btDetailHeader,
        5,
        QStringLiteral("tbCsizes"),
        {},
        {
            label(QStringLiteral("ZiftHLabel"), 0, 0.5, kSizeCol, QStringLiteral("Zift  "), sBold),
            label(QStringLiteral("LocatieHLabel"), kLocatieCol, 0.5, 40, QStringLiteral("Locatie"), sBold),
            label(QStringLiteral("BroeivoorrHLabel"), kAantalCol, 0.5, 20, QStringLiteral("Broeivoorr"),
                  sBold | sRight),
            label(QStringLiteral("AfgebktHLabel"), kGeboektCol, 0.5, 20, QStringLiteral("Afgebkt"),
                  sBold | sRight),
            label(QStringLiteral("RestHLabel"), kRestCol, 0.5, 20, QStringLiteral("Rest"), sBold | sRight),
            label(QStringLiteral("LocHLabel"), kLocCol, 0.5, 40, QStringLiteral("Loc"), sBold),
        }};
}

// The object name must end in "SizeQRDBText", as in "StockSizeQRDBText", because openSizeSection
// recognises the size name by that ending.
TObjectSpec sizeName(const QString &band)
{
    return field(band + QStringLiteral("SizeQRDBText"), 0, 0.7, kSizeCol, QStringLiteral("SIZENAME"),
                 sSmall | sClip);
}
// The rule across a size section's top right of the size column, and the short one above it.
std::vector<TObjectSpec> sectionRules(const QString &band)
{
    // The long rule is printed with the section, while the one ending in "ShortRule" is switched
    // by openSizeSection. When a section does not open its record, the size column stays free of a
    // line and the sections read as one block.
    return {rule(band + QStringLiteral("Rule"), kSizeCol, kWidth - kSizeCol),
            rule(band + QStringLiteral("ShortRule"), 0, kSizeCol)};
}

TBandSpec stockLine()
{
    // Has one rule over the full width instead of sectionRules: when this line prints it is the
    // first section of the size record, so its size name and rule need no switching.
    return {
        QStringLiteral("StockBand"),
        btDetailData,
        5,
        QStringLiteral("tbCsizes"),
        {},
        {
            rule(QStringLiteral("StockRule"), 0, kWidth),
            sizeName(QStringLiteral("Stock")),
            label(QStringLiteral("VoorradenQRLabel"), kSizeCol, 0.7, 21, QStringLiteral("Voorraden:")),
            field(QStringLiteral("LocPltgdQRDBText"), kLocatieCol, 0.7, 40, QStringLiteral("LOCNAAM_PTLGD"),
                  sClip),
            field(QStringLiteral("AantalQRDBText"), kAantalCol, 0.7, 20, QStringLiteral("Aantal"), sRight),
            field(QStringLiteral("GeboektQRDBText"), kGeboektCol, 0.7, 20, QStringLiteral("Geboekt"), sRight),
            field(QStringLiteral("RestQRDBText"), kRestCol, 0.7, 20, QStringLiteral("Resterend"), sRight),
            field(QStringLiteral("LocBroeiQRDBText"), kLocCol, 0.7, 40, QStringLiteral("LOCNAAM_BROEI"),
                  sClip),
        }};
}

// Two groups side by side, planting stock and forcing stock, each with the location name, row,
// column and date.
TBandSpec locations()
{
    TBandSpec b{QStringLiteral("LocatiesBand"), btDetailData, 5, QStringLiteral("tbCsizes")};
    b.objects = sectionRules(QStringLiteral("Locaties"));
    b.objects.push_back(sizeName(QStringLiteral("Locaties")));
    b.objects.push_back(
        label(QStringLiteral("LocatiesQRLabel"), kSizeCol, 0.7, 21, QStringLiteral("Locaties")));
    struct Loc
    {
        const char *prefix, *caption, *suffix;
        double left;
    };
    // The first group starts at 36: caption to 54, name to 88, row and column to 114, date to 148.
    // The second starts at 150 and, with its wider caption, ends at 268, within the 271.6 mm of
    // the page.
    for (const Loc &l :
         {Loc{"Pltgd", "Plantgoed:", "pltgd", 36}, Loc{"Broei", "Broeivoorraad:", "broei", 150}}) {
        const QString p = QLatin1String(l.prefix), s = QLatin1String(l.suffix);
        const double x = l.left;
        // "Broeivoorraad:" is longer than "Plantgoed:", so it gets 24 mm instead of 18, and the
        // rest of its group moves along.
        const double capWidth = p == QLatin1String("Pltgd") ? 18 : 24;
        b.objects.push_back(label(p + QStringLiteral("QRLabel"), x, 0.7, capWidth, QLatin1String(l.caption)));
        // The field name is spelled PTLGD while the object prefix is Pltgd, so it is chosen here
        // and cannot be derived from the prefix.
        b.objects.push_back(
            field(p + QStringLiteral("NaamQRDBText"), x + capWidth, 0.7, 34,
                  QStringLiteral("LOCNAAM_") +
                      (p == QLatin1String("Pltgd") ? QStringLiteral("PTLGD") : QStringLiteral("BROEI")),
                  sClip));
        // Left edge of the "R=" caption; the row, column and date are placed relative to it.
        const double r = x + capWidth + 34;
        b.objects.push_back(label(p + QStringLiteral("RQRLabel"), r, 0.7, 5, QStringLiteral("R=")));
        // The suffix goes in the middle of the field name: "pltgd" gives Locatie_pltgd_row.
        b.objects.push_back(
            field(p + QStringLiteral("RowQRDBText"), r + 5, 0.7, 8, QStringLiteral("Locatie_") + s + "_row"));
        b.objects.push_back(label(p + QStringLiteral("KQRLabel"), r + 13, 0.7, 5, QStringLiteral("K=")));
        b.objects.push_back(field(p + QStringLiteral("ColQRDBText"), r + 18, 0.7, 8,
                                  QStringLiteral("Locatie_") + s + "_col"));
        b.objects.push_back(field(p + QStringLiteral("DateQRDBText"), r + 26, 0.7, 34,
                                  QStringLiteral("Locatie_") + s + "_date", sClip));
    }
    return b;
}

TBandSpec bulbGrowing()
{
    TBandSpec b{QStringLiteral("BollenBand"), btDetailData, 5, QStringLiteral("tbCsizes")};
    b.objects = sectionRules(QStringLiteral("Bollen"));
    b.objects.push_back(sizeName(QStringLiteral("Bollen")));
    // Three pairs of caption and figure, each figure starting where its caption ends: 36 + 32 =
    // 68, 92 + 28 = 120 and 144 + 38 = 182. The gaps of 6 mm between the pairs keep a figure apart
    // from the next caption.
    for (const TObjectSpec &o : {
             label(QStringLiteral("BollenteeltQRLabel"), kSizeCol, 0.7, 21, QStringLiteral("Bollenteelt")),
             label(QStringLiteral("PlantdichtheidQRLabel"), 36, 0.7, 32,
                   QStringLiteral("Std.Plantdichtgheid")),
             field(QStringLiteral("PlantdichtheidQRDBText"), 68, 0.7, 18,
                   QStringLiteral("Std_Plant_dichtheid"), sRight),
             label(QStringLiteral("TeeltkostenQRLabel"), 92, 0.7, 28, QStringLiteral("Std.Teeltkosten")),
             field(QStringLiteral("TeeltkostenQRDBText"), 120, 0.7, 18, QStringLiteral("Std_teeltkosten_bol"),
                   sRight),
             label(QStringLiteral("VerwerkkostenQRLabel"), 144, 0.7, 38,
                   QStringLiteral("Std.Verwerkingskosten")),
             field(QStringLiteral("VerwerkkostenQRDBText"), 182, 0.7, 18,
                   QStringLiteral("Std_verwerkkosten_bol"), sRight),
         })
        b.objects.push_back(o);
    return b;
}

// Columns of the forcing grid.
constexpr double kMediumCol = kSizeCol, kDnaGCol = 42, kPeriodCol = 52, kPeriodWidth = 9.0;
constexpr double kOogstCol = kPeriodCol + 15 * kPeriodWidth, kTrayCol = kOogstCol + 26,
                 kKostCol = kTrayCol + 28, kBoxCol = kKostCol + 14;
// Tops of the heading, soil, water and ice rows, 4 mm apart. The last one ends at 16.7, just
// inside the band height of 17.
constexpr double kRowTop[4] = {0.7, 4.7, 8.7, 12.7};

TBandSpec forcing()
{
    // The widest band: a heading row and three rows of figures, one per medium. Cells with a
    // regular field name are made in loops, the others one by one.
    TBandSpec b{QStringLiteral("BroeiBand"), btDetailData, 17, QStringLiteral("tbCsizes")};
    b.objects = sectionRules(QStringLiteral("Broei"));
    auto &o = b.objects;
    o.push_back(sizeName(QStringLiteral("Broei")));
    // Left of the rows: the record's status, "Stuksprijs:" and its price.
    o.push_back(field(QStringLiteral("BroeiStatusQRDBText"), 0, kRowTop[1], kSizeCol,
                      QStringLiteral("Status"), sSmall | sClip));
    o.push_back(label(QStringLiteral("StuksprijsQRLabel"), 0, kRowTop[2], kSizeCol,
                      QStringLiteral("Stuksprijs:"), sSmall));
    o.push_back(field(QStringLiteral("PrijsQRDBText"), 0, kRowTop[3], kSizeCol, QStringLiteral("Prijs"),
                      sSmall | sRight));
    const QString media[4] = {QStringLiteral("Broeigegevens"), QStringLiteral("Grond:"),
                              QStringLiteral("Water:"), QStringLiteral("IJs :")};
    // Runs parallel to media: this array names the objects and media holds their captions, so an
    // entry changed in one must be changed in the other.
    const QString mediumName[4] = {QStringLiteral("Broei"), QStringLiteral("Grond"), QStringLiteral("Water"),
                                   QStringLiteral("IJs")};
    for (int r = 0; r < 4; ++r)
        o.push_back(label(mediumName[r] + QStringLiteral("QRLabel"), kMediumCol, kRowTop[r],
                          kDnaGCol - kMediumCol, media[r]));
    // Heading row, in 8 points: at 9 its labels run into each other.
    o.push_back(label(QStringLiteral("DnaGQRLabel"), kDnaGCol, kRowTop[0], kPeriodCol - kDnaGCol,
                      QStringLiteral("WG20"), sRight | sSmall));
    // Each period takes three columns, so period p starts at 52 + (p - 1) * 27. Period 5 starts at
    // 160 and its third column ends at 187, where the harvest column begins.
    for (int p = 1; p <= 5; ++p) {
        const double x = kPeriodCol + (p - 1) * 3 * kPeriodWidth;
        const QString n = QString::number(p);
        // build looks this object up by name to fill Wk_label. Its caption here is provisional:
        // CultivarListBeforePrint replaces it when the forcing data are printed.
        o.push_back(label(QStringLiteral("Wk_%1label").arg(p), x, kRowTop[0], kPeriodWidth,
                          QStringLiteral("Wk_") + n, sRight | sSmall));
        o.push_back(label(QStringLiteral("Od_%1label").arg(p), x + kPeriodWidth, kRowTop[0], kPeriodWidth,
                          QStringLiteral("Od_") + n, sRight | sSmall));
        o.push_back(label(QStringLiteral("Kd_%1label").arg(p), x + 2 * kPeriodWidth, kRowTop[0], kPeriodWidth,
                          QStringLiteral("Kd_") + n, sRight | sSmall));
    }
    o.push_back(label(QStringLiteral("OogstHLabel"), kOogstCol, kRowTop[0], 26,
                      QStringLiteral("Oogstdgn./verd."), sSmall));
    o.push_back(label(QStringLiteral("TrayHLabel"), kTrayCol, kRowTop[0], 28,
                      QStringLiteral("Oppl.per kst/kstn"), sSmall));
    o.push_back(label(QStringLiteral("KostprijsHLabel"), kKostCol, kRowTop[0], kBoxCol - kKostCol,
                      QStringLiteral("Kostprijs"), sRight | sSmall));
    o.push_back(label(QStringLiteral("BoxHLabel"), kBoxCol, kRowTop[0], kWidth - kBoxCol,
                      QStringLiteral("Kl.per kst."), sRight | sSmall));
    // The soil and water rows, and ice in the period-5 columns.
    struct Row
    {
        int row;
        QString suffix;
    };
    // Soil fields have no suffix and water fields end in "_w". Ice is left out of the loop, since
    // it has a single set of period fields.
    for (const Row &row : {Row{1, QString()}, Row{2, QStringLiteral("_w")}}) {
        const double y = kRowTop[row.row];
        const QString &s = row.suffix;
        o.push_back(field(QStringLiteral("DnaG20") + s + QStringLiteral("QRDBText"), kDnaGCol, y,
                          kPeriodCol - kDnaGCol, QStringLiteral("DnaG20") + s, sRight));
        for (int p = 1; p <= 5; ++p) {
            const double x = kPeriodCol + (p - 1) * 3 * kPeriodWidth;
            const QString n = QString::number(p);
            int c = 0;
            // Builds names such as Dk_p3_w, Minpld_p3_w and Kd_p3_w for period 3 on water. Each
            // name serves as the field and, with QRDBText added, as the object name. The order of
            // the stems sets the column, which c counts from 0 to 2.
            for (const char *stem : {"Dk_p", "Minpld_p", "Kd_p"}) {
                const QString f = QLatin1String(stem) + n + s;
                o.push_back(field(f + QStringLiteral("QRDBText"), x + c++ * kPeriodWidth, y, kPeriodWidth, f,
                                  sRight));
            }
        }
    }
    // The right-hand cells of a row, the same for the three media but for the suffix. The harvest
    // cells fill their column exactly: 187 + 9.5 + 16.5 = 213, where the tray column starts.
    const auto tail = [&](int r, const QString &s) {
        const double y = kRowTop[r];
        o.push_back(field(QStringLiteral("Oogstdagen") + s + QStringLiteral("QRDBText"), kOogstCol, y, 9,
                          QStringLiteral("Oogstdagen") + s, sRight));
        // bindEvents finds this object by its name to give it a print hook of its own; the name
        // must stay the field name plus QRDBText.
        o.push_back(field(QStringLiteral("Oogstverdeling") + s + QStringLiteral("QRDBText"), kOogstCol + 9.5,
                          y, 16.5, QStringLiteral("Oogstverdeling") + s));
        o.push_back(field(QStringLiteral("Npertray") + s + QStringLiteral("QRDBText"), kTrayCol, y, 13,
                          QStringLiteral("Npertray") + s, sRight));
        o.push_back(field(QStringLiteral("Ntrays") + s + QStringLiteral("QRDBText"), kTrayCol + 13, y, 13,
                          QStringLiteral("Ntrays") + s, sRight));
        o.push_back(field(QStringLiteral("Kostprijs") + s + QStringLiteral("QRDBText"), kKostCol, y,
                          kBoxCol - kKostCol, QStringLiteral("Kostprijs") + s, sRight));
    };
    tail(1, {});
    tail(2, QStringLiteral("_w"));
    {
        // x is 52 + 12 * 9 = 160, the start of period 5, so the ice figures line up under those
        // headings. The ice fields carry no period number, which is why they are written out.
        const double y = kRowTop[3], x = kPeriodCol + 12 * kPeriodWidth;
        o.push_back(field(QStringLiteral("Dk_p_iceQRDBText"), x, y, kPeriodWidth, QStringLiteral("Dk_p_ice"),
                          sRight));
        o.push_back(field(QStringLiteral("Minpld_iceQRDBText"), x + kPeriodWidth, y, kPeriodWidth,
                          QStringLiteral("Minpld_ice"), sRight));
        o.push_back(field(QStringLiteral("Kd_p_iceQRDBText"), x + 2 * kPeriodWidth, y, kPeriodWidth,
                          QStringLiteral("Kd_p_ice"), sRight));
    }
    tail(3, QStringLiteral("_ice"));
    // The boxes at the right edge.
    o.push_back(field(QStringLiteral("NperboxQRDBText"), kBoxCol, kRowTop[1], kWidth - kBoxCol,
                      QStringLiteral("Nperbox"), sRight));
    o.push_back(label(QStringLiteral("KstnQRLabel"), kBoxCol, kRowTop[2], kWidth - kBoxCol,
                      QStringLiteral("Kstn"), sRight));
    o.push_back(field(QStringLiteral("NboxesQRDBText"), kBoxCol, kRowTop[3], kWidth - kBoxCol,
                      QStringLiteral("Nboxes"), sRight));
    return b;
}

// The cultivar totals (printed also without size records) and the rule that closes a cultivar.
constexpr double kTrayTotalCol = 140;

TBandSpec cultivarTotals()
{
    // The labels ending in "SumQRLabel" have no caption here; the before-print hook fills them by
    // name. The last of them takes what is left of the page: 271.6 - 140 - 121 = 10.6 mm.
    return {
        QStringLiteral("CultivarTotalsBand"),
        btDetailFooter,
        9,
        QStringLiteral("tbCsizes"),
        QStringLiteral("CultivarRuleBand"),
        {
            label(QStringLiteral("CultivarTotalenQRLabel"), kSizeCol, 0.7, 40,
                  QStringLiteral("Cultivar totalen:"), sBold),
            label(QStringLiteral("TotBrVoorrQRLabel"), kAantalCol, 0.7, 20, QStringLiteral("Tot.Br.voorr"),
                  sRight),
            label(QStringLiteral("AfgeboektQRLabel"), kGeboektCol, 0.7, 20, QStringLiteral("Afgeboekt"),
                  sRight),
            label(QStringLiteral("TotRestQRLabel"), kRestCol, 0.7, 20, QStringLiteral("Rest"), sRight),
            label(QStringLiteral("AantalSumQRLabel"), kAantalCol, 4.7, 20, {}, sRight),
            label(QStringLiteral("GeboektSumQRLabel"), kGeboektCol, 4.7, 20, {}, sRight),
            label(QStringLiteral("RestSumQRLabel"), kRestCol, 4.7, 20, {}, sRight),
            label(QStringLiteral("TraysGrondQRLabel"), kTrayTotalCol, 4.7, 28,
                  QStringLiteral("oppl.kstn. grond:")),
            label(QStringLiteral("TraysGrondSumQRLabel"), kTrayTotalCol + 28, 4.7, 14, {}, sRight),
            label(QStringLiteral("TraysWaterQRLabel"), kTrayTotalCol + 44, 4.7, 11, QStringLiteral("water:")),
            label(QStringLiteral("TraysWaterSumQRLabel"), kTrayTotalCol + 55, 4.7, 14, {}, sRight),
            label(QStringLiteral("TraysIceQRLabel"), kTrayTotalCol + 71, 4.7, 17,
                  QStringLiteral("ijstulpen:")),
            label(QStringLiteral("TraysIceSumQRLabel"), kTrayTotalCol + 88, 4.7, 14, {}, sRight),
            label(QStringLiteral("BoxesQRLabel"), kTrayTotalCol + 104, 4.7, 17,
                  QStringLiteral("koel.kstn.:")),
            label(QStringLiteral("BoxesSumQRLabel"), kTrayTotalCol + 121, 4.7, kWidth - kTrayTotalCol - 121,
                  {}, sRight),
        }};
}

TBandSpec cultivarRule()
{
    // A band of its own, hung under the totals as their child, so that the line closing a cultivar
    // does not vanish along with the totals.
    return {QStringLiteral("CultivarRuleBand"),
            btChild,
            2,
            {},
            {},
            {{QStringLiteral("CultivarRule"), otLine, 0, 1, kWidth, 0, {}, sNavy}}};
}

// The end of the report: the count, and the totals block.
TBandSpec summary()
{
    constexpr unsigned L = sLarge;
    // Rows 5 mm apart from 1 mm down, so the fifth starts at 21 and ends at 25 within the band's
    // 27 mm. Row 0 ends at 5 and so still fits when the hook shrinks the band to 6 mm for the
    // count alone.
    const auto row = [](int r) { return 1.0 + r * 5.0; };
    // The two labels of the count row are the ones whose names start with "Count". The hook uses
    // that prefix to keep them visible when the totals block is off, so another label must not be
    // given such a name.
    return {
        QStringLiteral("SummaryBand"),
        btSummary,
        27,
        {},
        {},
        {
            label(QStringLiteral("CountQRLabel"), 0, row(0), 62,
                  QStringLiteral("Totaal aantal cultivar records:"), L | sBold),
            label(QStringLiteral("CountValueQRLabel"), 62, row(0), 23, {}, L | sRight | sBold),
            label(QStringLiteral("TotalenBroeiQRLabel"), 0, row(1), 50,
                  QStringLiteral("Totalen Broeigegevens: "), L),
            label(QStringLiteral("TotalenCountQRLabel"), 50, row(1), 25, {}, L | sRight),
            label(QStringLiteral("CultivarRecordsQRLabel"), 77, row(1), 40,
                  QStringLiteral("cultivar records"), L),
            label(QStringLiteral("VoorraadQRLabel"), 122, row(1), 22, QStringLiteral("voorraad:"), L),
            label(QStringLiteral("VoorraadSumQRLabel"), 144, row(1), 25, {}, L | sRight),
            label(QStringLiteral("GeboektQRLabel"), 172, row(1), 20, QStringLiteral("geboekt:"), L),
            label(QStringLiteral("GeboektEndSumQRLabel"), 192, row(1), 25, {}, L | sRight),
            label(QStringLiteral("RestQRLabel"), 220, row(1), 14, QStringLiteral("rest:"), L),
            label(QStringLiteral("RestEndSumQRLabel"), 234, row(1), 25, {}, L | sRight),
            label(QStringLiteral("GrondEndQRLabel"), 0, row(2), 50, QStringLiteral("oppl.kstn. grond :"), L),
            label(QStringLiteral("GrondEndSumQRLabel"), 50, row(2), 25, {}, L | sRight),
            label(QStringLiteral("GrondNoteQRLabel"), 77, row(2), 60, QStringLiteral("(indien alles grond)"),
                  L),
            label(QStringLiteral("WaterEndQRLabel"), 0, row(3), 50, QStringLiteral("oppl.kstn. water :"), L),
            label(QStringLiteral("WaterEndSumQRLabel"), 50, row(3), 25, {}, L | sRight),
            label(QStringLiteral("WaterNoteQRLabel"), 77, row(3), 60, QStringLiteral("(indien alles water)"),
                  L),
            label(QStringLiteral("IceEndQRLabel"), 0, row(4), 50, QStringLiteral("oppl.kstn. ijstulpen :"),
                  L),
            label(QStringLiteral("IceEndSumQRLabel"), 50, row(4), 25, {}, L | sRight),
            label(QStringLiteral("IceNoteEndQRLabel"), 77, row(4), 60,
                  QStringLiteral("(indien alles ijstulpen)"), L),
            label(QStringLiteral("BoxesEndQRLabel"), 122, row(4), 22, QStringLiteral("koel.kstn.:"), L),
            label(QStringLiteral("BoxesEndSumQRLabel"), 144, row(4), 25, {}, L | sRight),
        }};
}

// Turns a spec into a report object. The type decides what the text slot means, and whether line
// settings apply.
void addObject(TReportBand &band, const TObjectSpec &s)
{
    TReportObject *o = band.AddObject(s.type, s.name);
    o->Left = s.left;
    o->Top = s.top;
    o->Width = s.width;
    o->Height = s.height;
    o->Font.Size = (s.style & sSmall) ? 8 : (s.style & sLarge) ? 10 : 9;
    o->Font.Bold = (s.style & sBold) != 0;
    if (s.style & sRight) o->Alignment = Qt::AlignRight | Qt::AlignTop;
    if (s.type == otText) o->Text = s.text;
    if (s.type == otFieldText) {
        // Taken over from the band, so the band's dataset must be set before its objects are
        // added, as addBand does.
        o->DataSet = band.DataSet;
        o->DataField = s.text;
    }
    if (s.type == otLine || s.type == otRectangle) {
        o->LineColor = (s.style & sNavy) ? kNavy : QColor(Qt::black);
        o->LineWidth = 0.3;
    }
    // Cuts the text while printing, from the width and font size the object has at that moment.
    // The hook is a single slot: giving such an object another OnPrint later would drop the
    // cutting, so the harvest distribution fields, which get their own hook, do not carry sClip.
    if (s.style & sClip)
        o->OnPrint = [](TReportObject &obj, QString &text) {
            text = TCultivarListRepRules::FitText(text, obj.Width, obj.Font.Size);
        };
}

TReportBand *addBand(TReport &report, const TBandSpec &s)
{
    TReportBand *b = report.AddBand(s.type, s.name);
    b->Height = s.height;
    b->DataSet = s.dataSet;
    b->Child = s.child;
    // Lets a cultivar without size records still print its totals and, through the child band, its
    // closing rule.
    if (s.type == btDetailFooter) b->PrintWithoutDetails = true;
    for (const TObjectSpec &o : s.objects)
        addObject(*b, o);
    return b;
}

// True for a changed record as well as a new one that is not posted yet.
bool editing(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

} // namespace

TQVcultivarListRepForm::TQVcultivarListRepForm(TDMod &mod, QObject *parent) : TQVrepForm(parent), m_mod(mod)
{
    setObjectName(QStringLiteral("QVcultivarListRepForm"));
    // The order matters: bindEvents uses the bands and looks up objects that exist only after
    // build.
    build();
    bindEvents();
}

TQVcultivarListRepForm::~TQVcultivarListRepForm() = default;

void TQVcultivarListRepForm::SetFlags(const TCultivarListFlags &flags)
{
    // Flags can be set at any time before a print, because the hooks read these members when they
    // run and keep no copy.
    PrintVoorraad = flags.PrintVoorraad;
    PrintLocaties = flags.PrintLocaties;
    PrintBollenTeeltData = flags.PrintBollenTeeltData;
    PrintBroeiData = flags.PrintBroeiData;
    PrintStdOogst = flags.PrintStdOogst;
    PrintGraphic = flags.PrintGraphic;
}

TCultivarListFlags TQVcultivarListRepForm::Flags() const
{
    // Filled by position, so the order must follow the members of TCultivarListFlags. The rules
    // that take flags get them through this one method.
    return {PrintVoorraad, PrintLocaties, PrintBollenTeeltData, PrintBroeiData, PrintStdOogst, PrintGraphic};
}

void TQVcultivarListRepForm::build()
{
    TReport &r = *QVreport;
    r.Page.Landscape = true;
    r.Page.LeftMargin = r.Page.TopMargin = r.Page.RightMargin = r.Page.BottomMargin = kMargin;
    r.Options.Title = QStringLiteral("Cultivargegevenstabel");
    // The names given here and on the next line are what the band specs use as their dataset. A
    // name that differs from the specs would leave those bands without their records.
    SetReportDataSet(QStringLiteral("tbCdata"), m_mod.tbCdata);
    r.SetDataSet(QStringLiteral("tbCsizes"), m_mod.tbCsizes);

    // The title band across the landscape page: the title in navy, the selection at the left and
    // the legend box at the right.
    TitleBand->Height = 40;
    QRSysRepTitle->Left = 35;
    QRSysRepTitle->Top = 1;
    QRSysRepTitle->Width = 68;
    QRSysRepTitle->Font.Color = kNavy;
    QRLabelTormelind->Left = 35;
    QRLabelTormelind->Top = 7.5;
    QRLabelTormelind->Width = 68;
    QRLabel47->Left = 35;
    QRLabel47->Top = 17.5;
    QRLabel47->Width = 68;
    QRLabel47->Alignment = Qt::AlignLeft | Qt::AlignTop;
    QRLabel47->OnPrint = [](TReportObject &, QString &text) {
        text = ApplicationTitle + QLatin1Char(' ') + SettingsVersion;
    };
    ScheduleBoxQRShape->Left = 105;
    ScheduleBoxQRShape->Top = 1;
    ScheduleBoxQRShape->Width = kWidth - 105;
    ScheduleBoxQRShape->Height = 37;
    ScheduleBoxQRShape->Fill = QColor();
    ScheduleBoxQRShape->LineColor = kNavy;
    ScheduleBoxQRShape->LineWidth = 0.4;
    // The memo and the unit line start empty and are filled at each print, since their texts
    // depend on units held in the data module. The legend texts stay 2 mm inside the box: from 107
    // to 269.6, against box edges at 105 and 271.6.
    const std::vector<TObjectSpec> title = {
        label(QStringLiteral("SelectieQRLabel"), 0, 23, 20, QStringLiteral("Selectie:"), sLarge | sBold),
        {QStringLiteral("SelectionQRLabel"), otText, 20, 23, 84, 15, {}, sLarge},
        label(QStringLiteral("LegendTitleQRLabel"), 107, 2, 100, QStringLiteral("Broeigegevens afkortingen:"),
              sBold),
        {QStringLiteral("LegendQRMemo"), otText, 107, 7, kWidth - 109, 16},
        label(QStringLiteral("UnitLineQRLabel"), 107, 24, kWidth - 109, {}),
        label(QStringLiteral("IceNoteQRLabel"), 107, 29, kWidth - 109, TCultivarListRepRules::IceNote()),
    };
    for (const TObjectSpec &o : title)
        addObject(*TitleBand, o);
    SelectionQRLabel = TitleBand->FindObject(QStringLiteral("SelectionQRLabel"));
    // Read when the label prints, so it shows the settings and the chosen select code of that
    // moment. Line ends become a single \n, and one trailing break is dropped.
    SelectionQRLabel->OnPrint = [](TReportObject &, QString &text) {
        text = CurrentSelectionText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    };

    // The page footer across the landscape page.
    PageNumberQRSysData->Left = kWidth - PageNumberQRSysData->Width;

    // StockBand is added before the other size sections because its hook starts each size record:
    // it resets m_sizeRule, which the sections after it then consult.
    ColumnHeaderBand = addBand(r, columnHeader());
    CultivarBand = addBand(r, cultivarLine());
    PictureBand = addBand(r, picture());
    SizeHeadingBand = addBand(r, sizeHeading());
    StockBand = addBand(r, stockLine());
    LocatiesBand = addBand(r, locations());
    BollenBand = addBand(r, bulbGrowing());
    BroeiBand = addBand(r, forcing());
    CultivarTotalsBand = addBand(r, cultivarTotals());
    CultivarRuleBand = addBand(r, cultivarRule());
    SummaryBand = addBand(r, summary());
    // The hooks change the heights of these two bands, so the full heights are kept here to go
    // back to.
    m_totalsHeight = CultivarTotalsBand->Height;
    m_summaryHeight = SummaryBand->Height;

    CultivarQRImage = PictureBand->FindObject(QStringLiteral("CultivarQRImage"));
    // The picture hook sets both width and height from the box it calculates, so the object need
    // not correct the ratio itself.
    CultivarQRImage->KeepAspect = false;
    DnaGQRLabel = BroeiBand->FindObject(QStringLiteral("DnaGQRLabel"));
    // Periods count from 1 and the array from 0: period 5 is Wk_label[4].
    for (int p = 1; p <= 5; ++p)
        Wk_label[p - 1] = BroeiBand->FindObject(QStringLiteral("Wk_%1label").arg(p));
}

QString TQVcultivarListRepForm::CurrentSelectionText()
{
    TPXRegistry &reg = AppSettings();
    QString selectCode;
    // The form may not exist, and filter id 0 means that no code is selected. In both cases the
    // code stays empty and the text is built from the two settings alone.
    if (CdataForm && CdataForm->SelectCodeFilterID() != 0)
        selectCode = CdataForm->SelectCodeComboBox->currentText();
    return TCultivarListRepRules::SelectionText(reg.ReadBool(QStringLiteral("CdataAlleenVoorraad"), false),
                                                reg.ReadBool(QStringLiteral("ActiveCultivarOnly"), true),
                                                selectCode);
}

void TQVcultivarListRepForm::CultivarListBeforePrint(TReport &report)
{
    // Nothing typed is lost: the open edits go in before the cultivars are read again.
    TDataSet &cdata = *m_mod.tbCdata;
    // The size record is posted first, then the cultivar, and the refresh waits until both are in.
    // A refresh before the posts would read the rows without the last changes.
    if (m_mod.tbCsizes->Active() && editing(*m_mod.tbCsizes)) m_mod.tbCsizes->Post();
    if (cdata.Active() && editing(cdata)) cdata.Post();
    SetReportDataSet(QStringLiteral("tbCdata"), &cdata);
    if (cdata.Active()) cdata.Refresh();

    // Read once per run, so the stock heading and the stock lines decide on the same value even if
    // the setting changes meanwhile.
    m_alleenVoorraad = AppSettings().ReadBool(QStringLiteral("CdataAlleenVoorraad"), false);
    // The form can be printed more than once; without these resets a second run would add to the
    // counts and totals of the first.
    m_sizeRule.Reset();
    m_cultivarTotals.Reset();
    m_endTotals.Reset();
    m_cultivarCount = 0;

    // The legend box and its texts print with the forcing data only.
    for (const char *name : {"LegendTitleQRLabel", "LegendQRMemo", "UnitLineQRLabel", "IceNoteQRLabel"})
        TitleBand->FindObject(QLatin1String(name))->Visible = PrintBroeiData;
    ScheduleBoxQRShape->Visible = PrintBroeiData;
    // The units can change between prints, so the captions that name them are set again on each
    // run. With the forcing data off the legend is hidden and its old texts do not matter.
    if (PrintBroeiData) {
        DnaGQRLabel->Text = TCultivarListRepRules::DnaGLabel(m_mod.TussenTunit);
        TitleBand->FindObject(QStringLiteral("UnitLineQRLabel"))->Text =
            TCultivarListRepRules::UnitLine(m_mod.TussenTunit);
        for (int p = 1; p <= 5; ++p)
            Wk_label[p - 1]->Text = TCultivarListRepRules::ColdLabel(m_mod.Kperiodunit, p);
        TitleBand->FindObject(QStringLiteral("LegendQRMemo"))->Text =
            TCultivarListRepRules::LegendLines(m_mod.Kperiodunit).join(QLatin1Char('\n'));
    }
    // bindEvents points the report's hook at this method, so the inherited step has to be called
    // from here. It comes last, when the records and captions are ready.
    QVreportBeforePrint(report);
}

void TQVcultivarListRepForm::openSizeSection(TReportBand &band)
{
    // Asked once per printed section, because asking also marks the size record as opened. With
    // stock off and locations and bulbs on, the locations show the size name and the bulbs, which
    // get false, print without it.
    const bool opens = m_sizeRule.SectionOpens();
    for (const auto &o : band.Objects())
        if (o->Name.endsWith(QLatin1String("SizeQRDBText")) || o->Name.endsWith(QLatin1String("ShortRule")))
            o->Visible = opens;
}

void TQVcultivarListRepForm::bindEvents()
{
    QVreport->OnBeforePrint = [this](TReport &report) { CultivarListBeforePrint(report); };

    // A new cultivar starts with no size section opened, whatever the last record of the previous
    // one left behind.
    CultivarBand->OnBeforePrint = [this](TReportBand &, bool &) { m_sizeRule.Reset(); };
    CultivarBand->OnAfterPrint = [this](TReportBand &, bool printed) {
        // Counts the lines that were really printed, so the number in the summary agrees with the
        // paper.
        if (!printed) return;
        ++m_cultivarCount;
        m_cultivarTotals.Reset();
    };

    // The picture in its box; a cultivar without one (or with one that does not decode) leaves the
    // section out.
    PictureBand->OnBeforePrint = [this](TReportBand &band, bool &print) {
        // The image object is shared by all cultivars. Clearing it first keeps the previous
        // picture from staying behind when this one has none.
        CultivarQRImage->Picture.clear();
        const QByteArray bytes =
            PrintGraphic ? m_mod.tbCdata->FieldByName(QStringLiteral("Graphic"))->AsBytes() : QByteArray();
        // QImage::fromData gives a null image for bytes it cannot decode, so an empty field and an
        // unreadable one take the same way out. The decoded image serves for its size; the report
        // gets the bytes themselves.
        const QImage image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
        if (image.isNull()) {
            print = false;
            return;
        }
        // The box is worked out in pixels, with the page width converted to pixels as the limit.
        // The results go back to millimetres below, as the report measures in those.
        const TPictureBox box = TCultivarListRepRules::PictureBox(image.width(), image.height(),
                                                                  TCultivarListRepRules::MmToPixels(kWidth));
        CultivarQRImage->Picture = bytes;
        CultivarQRImage->Left = TCultivarListRepRules::PixelsToMm(10);
        CultivarQRImage->Top = TCultivarListRepRules::PixelsToMm(7);
        CultivarQRImage->Width = TCultivarListRepRules::PixelsToMm(box.Width);
        CultivarQRImage->Height = TCultivarListRepRules::PixelsToMm(box.Height);
        // Set anew for each picture, so the section is as tall as this picture needs.
        band.Height = TCultivarListRepRules::PixelsToMm(box.SectionHeight);
    };

    SizeHeadingBand->OnBeforePrint = [this](TReportBand &, bool &print) {
        // The same test as for the stock line, so the heading does not stand without lines or the
        // lines without a heading.
        print = TCultivarListRepRules::StockLinesPrint(Flags(), m_alleenVoorraad);
        m_sizeRule.Reset();
    };
    StockBand->OnBeforePrint = [this](TReportBand &, bool &print) {
        // Done before the print test, because this hook also marks the start of a size record when
        // the stock line itself is left out. Without it a later record would not show its size
        // name.
        m_sizeRule.Reset();
        print = TCultivarListRepRules::StockLinesPrint(Flags(), m_alleenVoorraad);
        // The result is not needed: the call marks the record as opened, so the sections below the
        // stock line do not repeat the size name.
        if (print) m_sizeRule.SectionOpens();
    };
    // Every size record counts in the totals, printed or not.
    StockBand->OnAfterPrint = [this](TReportBand &, bool) {
        // The current record goes into two sums: one that the totals band prints and clears per
        // cultivar, and one that runs on to the summary.
        m_cultivarTotals.Add(*m_mod.tbCsizes);
        m_endTotals.Add(*m_mod.tbCsizes);
    };
    const auto section = [this](TReportBand *band, bool TQVcultivarListRepForm::*flag) {
        // The flag is held as a pointer to member and read at print time, so a later SetFlags
        // still has effect. A section that is switched off does not call openSizeSection and so
        // leaves the opening to the next one that prints.
        band->OnBeforePrint = [this, flag](TReportBand &b, bool &print) {
            print = this->*flag;
            if (print) openSizeSection(b);
        };
    };
    section(LocatiesBand, &TQVcultivarListRepForm::PrintLocaties);
    section(BollenBand, &TQVcultivarListRepForm::PrintBollenTeeltData);
    section(BroeiBand, &TQVcultivarListRepForm::PrintBroeiData);
    for (const char *name : {"Oogstverdeling", "Oogstverdeling_w", "Oogstverdeling_ice"}) {
        // Looked up once and kept by pointer in the hook, so the field objects of tbCsizes must
        // live as long as this report does.
        TField *f = m_mod.tbCsizes->FieldByName(QLatin1String(name));
        BroeiBand->FindObject(QLatin1String(name) + QStringLiteral("QRDBText"))->OnPrint =
            [f](TReportObject &, QString &text) {
                // Works from the field's raw value and replaces the text the report had prepared.
                text = TCultivarListRepRules::HarvestDistributionText(f->Value());
            };
    }

    // The cultivar totals print with "Voorraad"; the closing rule after them prints always.
    CultivarTotalsBand->OnBeforePrint = [this](TReportBand &band, bool &) {
        const bool show = PrintVoorraad;
        // The band shrinks to nothing and its objects are hidden, but print is not set to false:
        // the closing rule is its child and still has to follow. The stored height brings the band
        // back when the flag is on again.
        band.Height = show ? m_totalsHeight : 0;
        for (const auto &o : band.Objects())
            o->Visible = show;
        // The result of FindObject is used without a test, so each name below must exist in
        // cultivarTotals.
        const auto set = [&](const char *name, double value) {
            band.FindObject(QLatin1String(name))->Text = TCultivarListRepRules::TotalText(value);
        };
        const TCultivarStockTotals &t = m_cultivarTotals;
        set("AantalSumQRLabel", t.Aantal);
        set("GeboektSumQRLabel", t.Geboekt);
        set("RestSumQRLabel", t.Resterend);
        set("TraysGrondSumQRLabel", t.Ntrays);
        set("TraysWaterSumQRLabel", t.Ntrays_w);
        set("TraysIceSumQRLabel", t.Ntrays_ice);
        set("BoxesSumQRLabel", t.Nboxes);
    };
    CultivarTotalsBand->OnAfterPrint = [this](TReportBand &, bool) {
        // Cleared after printing, once the sums are on paper, so the next cultivar starts from
        // zero.
        m_sizeRule.Reset();
        m_cultivarTotals.Reset();
    };

    SummaryBand->OnBeforePrint = [this](TReportBand &band, bool &) {
        const bool block = TCultivarListRepRules::EndTotalsPrint(Flags());
        // Without the block 6 mm is left, enough for the count row, which ends at 5 mm.
        band.Height = block ? m_summaryHeight : 6;
        for (const auto &o : band.Objects())
            o->Visible = block || o->Name.startsWith(QLatin1String("Count"));
        // As with the cultivar totals, each name must exist in the band, here in summary(). The
        // values are set even when the block is hidden.
        const auto set = [&](const char *name, double value) {
            band.FindObject(QLatin1String(name))->Text = TCultivarListRepRules::TotalText(value);
        };
        const TCultivarStockTotals &t = m_endTotals;
        set("CountValueQRLabel", m_cultivarCount);
        set("TotalenCountQRLabel", m_cultivarCount);
        set("VoorraadSumQRLabel", t.Aantal);
        set("GeboektEndSumQRLabel", t.Geboekt);
        set("RestEndSumQRLabel", t.Resterend);
        set("GrondEndSumQRLabel", t.Ntrays);
        set("WaterEndSumQRLabel", t.Ntrays_w);
        set("IceEndSumQRLabel", t.Ntrays_ice);
        set("BoxesEndSumQRLabel", t.Nboxes);
    };
}
