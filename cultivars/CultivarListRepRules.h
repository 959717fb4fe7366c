#pragma once
// The rules of the cultivar list report, without widgets: the selection text, the period-unit
// labels and legend, the picture box, the size-name rule of the size sections and the totals.

#include <QString>
#include <QStringList>
#include <QVariant>

class TDataSet;

// What the user chose to print.
struct TCultivarListFlags
{
    bool PrintVoorraad = false;
    bool PrintLocaties = false;
    bool PrintBollenTeeltData = false;
    bool PrintBroeiData = false;
    bool PrintStdOogst = false; // the report has no section for it
    bool PrintGraphic = false;
};

// The box a cultivar's picture is drawn in, in report pixels (1/120 inch).
struct TPictureBox
{
    int Width = 0, Height = 0;
    int SectionHeight = 0;
    friend bool operator==(const TPictureBox &, const TPictureBox &) = default;
};

// Sums of the stock and package counts of size records.
struct TCultivarStockTotals
{
    double Aantal = 0, Geboekt = 0, Resterend = 0;
    double Ntrays = 0, Ntrays_w = 0, Ntrays_ice = 0, Nboxes = 0;
    // Adds the current size record of a CSIZES dataset (calculated fields included).
    void Add(const TDataSet &sizes);
    void Reset() { *this = {}; }
};

class TCultivarListRepRules
{
public:
    // Report pixels per inch, the unit of the picture box.
    static constexpr int PixelsPerInch = 120;
    static double PixelsToMm(int pixels) { return pixels * 25.4 / PixelsPerInch; }
    static int MmToPixels(double mm);

    // "Selectie:"'s text: the stock-only and active-only choices and the select code shown in the
    // editor (empty: none); "- Alle cultivars/ziften" when none holds.
    static QString SelectionText(bool alleenVoorraad, bool activeOnly, const QString &selectCode);

    // The column label of the after-G-stage value: "DG20" for days, else "WG20".
    static QString DnaGLabel(int tussenTunit);
    // The cold-period label of planting period 1 to 5: "Dk_n" for days, else "Wk_n".
    static QString ColdLabel(int kperiodunit, int period);
    // The legend's four lines.
    static QStringList LegendLines(int kperiodunit);
    // "DG20=Dagen tussentemperatuur".
    static QString UnitLine(int tussenTunit);
    static QString IceNote();

    // A harvest distribution's name; empty stays empty, a value without a name prints its number.
    static QString HarvestDistributionText(const QVariant &value);

    // The picture of w x h pixels in a section sectionWidth pixels wide; empty for an empty image.
    static TPictureBox PictureBox(int w, int h, int sectionWidth);

    // The size heading and stock lines print with "Voorraad" unless the editor shows only
    // planting stock (CdataAlleenVoorraad).
    static bool StockLinesPrint(const TCultivarListFlags &flags, bool alleenVoorraad);
    static bool EndTotalsPrint(const TCultivarListFlags &flags);

    // A count or sum as the totals print it ("1.234", "0").
    static QString TotalText(double value);

    // The text cut at the end so that it fits width millimetres in the font size (points), as a
    // label clips it.
    static QString FitText(const QString &text, double width, double pointSize);
};

// Which size section prints the size name: the first one that prints for a size record; the
// sections after it leave the name blank and draw no short rule above the size column.
class TSizePrintedRule
{
public:
    bool SizePrinted = false;
    void Reset() { SizePrinted = false; }
    // A section prints: whether it shows the name and the short rule (the same answer).
    bool SectionOpens()
    {
        const bool opens = !SizePrinted;
        SizePrinted = true;
        return opens;
    }
};
