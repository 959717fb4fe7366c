/*
 * Turns numbers and dates into grid text, and tells beforehand whether such text could contain a
 * searched string. The two MayHold tests compare characters without formatting a value, so false
 * rules a match out while true still requires looking at the real text. Dates fall back on the
 * same format settings in the test and in the formatting, and the two must stay in step.
 */
#include "platform/grid/GridFormat.h"

#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>

QString GridFormatNumber(const QString &pattern, double value)
{
    return FormatFloat(pattern, value);
}

namespace {

// Whether every character of the text is a digit or one of the characters given.
bool onlyDigitsAnd(const QString &folded, const QString &others)
{
    // An empty text passes, as all_of is true for an empty range.
    return std::all_of(folded.begin(), folded.end(),
                       [&](QChar c) { return (c >= u'0' && c <= u'9') || others.contains(c); });
}

} // namespace

bool GridNumberTextMayHold(const QString &pattern, const QString &folded)
{
    // Signs, the exponent, the separators (a blank for some), INF and NAN, and the pattern's own text.
    const TFormatSettings &fs = FormatSettings();
    // Order is not checked: with pattern "0 stuks", both "12 st" and "st12" give true.
    const QString others =
        QStringLiteral("-+e infa\u00a0") + fs.DecimalSeparator + fs.ThousandSeparator + pattern;
    return onlyDigitsAnd(folded, others.toCaseFolded());
}

bool GridDateTextMayHold(const QString &pattern, bool withTime, const QString &folded)
{
    const TFormatSettings &fs = FormatSettings();
    const QString used = !pattern.isEmpty() ? pattern
                         : withTime         ? fs.ShortDateFormat + QLatin1Char(' ') + fs.ShortTimeFormat
                                            : fs.ShortDateFormat;
    // Names of months and days, AM/PM or quoted text: any text may be written.
    if (used.contains(QLatin1String("MMM")) || used.contains(QLatin1String("ddd"))) return true;
    QString others;
    for (QChar c : used) {
        if (!c.isLetter()) {
            others += c;
            continue;
        }
        // Letters outside this set may produce text, so the test gives up and answers true. For
        // "dd-MM-yyyy" the loop collects just the dashes, so "12-0" may occur and "12/0" may not.
        if (!QStringLiteral("dMyhHmsz").contains(c)) return true;
    }
    return onlyDigitsAnd(folded, others.toCaseFolded());
}

bool GridIsIntegral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool GridIsNumber(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || GridIsIntegral(value);
}

QString GridFormatDate(const QVariant &value, bool withTime, const QString &pattern)
{
    // Without this check a null number would convert to 0 and show as 1899-12-30.
    if (!value.isValid() || value.isNull()) return {};
    QDateTime dt;
    switch (value.typeId()) {
    case QMetaType::QDate:
        dt = QDateTime(value.toDate(), QTime(0, 0));
        break;
    case QMetaType::QDateTime:
        dt = value.toDateTime();
        break;
    default:
        // The whole part counts days and the fraction is the time: 45292.5 is 2024-01-01 12:00.
        // Values of other types keep their own text.
        if (GridIsNumber(value))
            dt = TDateTime(value.toDouble()).toQDateTime();
        else
            return value.toString();
    }
    if (!dt.isValid()) return {};
    const TFormatSettings &fs = FormatSettings();
    if (!pattern.isEmpty()) return dt.toString(pattern);
    if (withTime) return dt.toString(fs.ShortDateFormat + QLatin1Char(' ') + fs.ShortTimeFormat);
    return dt.date().toString(fs.ShortDateFormat);
}
