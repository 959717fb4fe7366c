/*
 * Works out the texts, sizes and print decisions of the cultivar list report from plain values,
 * without drawing anything itself. The functions of the rules class keep no state, so they can be
 * called in any order; only the stock totals accumulate, one size record per call. Labels are
 * built from one another, so the legend's unit line and the column heading always carry the same
 * code.
 */
#include "cultivars/CultivarListRepRules.h"

#include "core/QVglobal.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/format/FormatSettings.h"
#include "platform/report/PreparedReport.h"

#include <algorithm>
#include <cmath>

void TCultivarStockTotals::Add(const TDataSet &sizes)
{
    // A field that the dataset lacks, or that is null, counts as 0, so one missing calculated
    // field does not spoil the other sums.
    const auto value = [&](const char *name) {
        const TField *f = sizes.FindField(QLatin1String(name));
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    Aantal += value("Aantal");
    Geboekt += value("Geboekt");
    Resterend += value("Resterend");
    Ntrays += value("Ntrays");
    Ntrays_w += value("Ntrays_w");
    Ntrays_ice += value("Ntrays_ice");
    Nboxes += value("Nboxes");
}

int TCultivarListRepRules::MmToPixels(double mm)
{
    // For example 10 mm gives 10 * 120 / 25.4 = 47.24, so 47 pixels.
    return int(RoundHalfEven(mm * PixelsPerInch / 25.4));
}

// The first two choices each end in a line break, whether or not another line follows. The
// fallback text therefore appears only when no choice added anything.
QString TCultivarListRepRules::SelectionText(bool alleenVoorraad, bool activeOnly, const QString &selectCode)
{
    QString text;
    if (alleenVoorraad) text = QStringLiteral("- Alleen Plantgoedvoorraad");
    if (!text.isEmpty()) text += QStringLiteral("\r\n");
    if (activeOnly) text += QStringLiteral("- Alleen actieve\r\n");
    if (!selectCode.isEmpty()) text += QStringLiteral("- Selectiecode: ") + selectCode;
    if (text.isEmpty()) text = QStringLiteral("- Alle cultivars/ziften");
    return text;
}

QString TCultivarListRepRules::DnaGLabel(int tussenTunit)
{
    return tussenTunit == 1 ? QStringLiteral("DG20") : QStringLiteral("WG20");
}

QString TCultivarListRepRules::ColdLabel(int kperiodunit, int period)
{
    return (kperiodunit == 1 ? QStringLiteral("Dk_") : QStringLiteral("Wk_")) + QString::number(period);
}

QStringList TCultivarListRepRules::LegendLines(int kperiodunit)
{
    return {
        kperiodunit == 1 ? QStringLiteral("Dk_1/2/3/4/5 =") : QStringLiteral("Wk_1/2/3/4/5 ="),
        PeriodUnitName(kperiodunit) +
            QStringLiteral(
                " koude bij inhaaldatum resp. tot 17/12, 17/12-24/1, 25/1-24/2, 25/2-24/3, na 24/3"),
        QStringLiteral("Kd_1/2/3/4/5 =") + QString(48, QLatin1Char(' ')) +
            QStringLiteral("(Od_1/2/3/4/5 = opplantdagen)"),
        QStringLiteral(
            "kasdagen bij inhaaldatum resp. tot  17/12, 17/12-24/1, 25/1-24/2, 25/2-24/3, na 24/3"),
    };
}

QString TCultivarListRepRules::UnitLine(int tussenTunit)
{
    return DnaGLabel(tussenTunit) + QLatin1Char('=') + PeriodUnitName(tussenTunit) +
           QStringLiteral(" tussentemperatuur");
}

QString TCultivarListRepRules::IceNote()
{
    return QStringLiteral("(bij ijstulpen : een vaste koudeperiode en een vaste kasperiode)");
}

QString TCultivarListRepRules::HarvestDistributionText(const QVariant &value)
{
    return ListDisplayText(OogstverdelingNames, value);
}

// Shrinks the picture to the room and keeps its proportions, but never enlarges it. A 400 x 300
// picture in a section of 208 has a room of 200 x 192: 400 * 192 = 76800 exceeds 200 * 300 =
// 60000, so the width rules, the height becomes 150 and the section 158. A 100 x 50 picture gives
// equal products and keeps its size.
TPictureBox TCultivarListRepRules::PictureBox(int w, int h, int sectionWidth)
{
    if (w <= 0 || h <= 0) return {};
    constexpr int roomHeight = 192;
    const int roomWidth = std::max(1, sectionWidth - 8);
    TPictureBox box{std::min(w, roomWidth), std::min(h, roomHeight), 0};
    // Compared as products: w / h against width / height without rounding.
    const long long image = (long long)w * box.Height, room = (long long)box.Width * h;
    if (image < room)
        box.Width = int(RoundHalfEven(double(w) / h * box.Height));
    else if (image > room)
        box.Height = int(RoundHalfEven(double(box.Width) * h / w));
    box.SectionHeight = box.Height + 8;
    return box;
}

bool TCultivarListRepRules::StockLinesPrint(const TCultivarListFlags &flags, bool alleenVoorraad)
{
    return flags.PrintVoorraad && !alleenVoorraad;
}

// Unlike the stock lines, this ignores the stock-only choice, so the totals can print while those
// lines are left out.
bool TCultivarListRepRules::EndTotalsPrint(const TCultivarListFlags &flags)
{
    return flags.PrintVoorraad || flags.PrintBroeiData;
}

QString TCultivarListRepRules::TotalText(double value)
{
    return FormatFloat(QStringLiteral("#,##0"), value);
}

QString TCultivarListRepRules::FitText(const QString &text, double width, double pointSize)
{
    TReportFont font;
    font.Size = pointSize;
    const double room = width - 2 * TPreparedReport::TextPadding;
    if (MeasureText(font, text) <= room) return text;
    // The longest start that fits.
    int lo = 0, hi = int(text.size());
    // Binary search in which the start of length lo is taken to fit and nothing longer than hi
    // does. Rounding mid up matters: with lo 3 and hi 4 it tries 4, whereas rounding down would
    // try 3 again and never end. If not even one character fits, the result is empty.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (MeasureText(font, text.left(mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(lo);
}
