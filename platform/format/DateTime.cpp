/*
 * Converts between Qt dates and a day count, and writes such counts as text. The truncated value
 * is the day and the size of its fraction the time of day, on both sides of the epoch, so the
 * conversions in the two directions must keep the same sign rule.
 */
#include "platform/format/DateTime.h"

#include <QLocale>
#include <cmath>

static const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

TDateTime TDateTime::fromQDate(const QDate &d)
{
    return TDateTime(static_cast<double>(epoch().daysTo(d)));
}

TDateTime TDateTime::fromQDateTime(const QDateTime &dt)
{
    const double days = static_cast<double>(epoch().daysTo(dt.date()));
    // 1899-12-29 06:00 is day -1 and fraction 0.25, stored as -1.25; adding would give -0.75,
    // which reads back as 18:00 on 1899-12-30.
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Negative dates keep the fraction positive in magnitude, as the Pascal run time does.
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

TDateTime TDateTime::now()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

QDateTime TDateTime::toQDateTime() const
{
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    QDate d = epoch().addDays(static_cast<qint64>(whole));
    int ms = static_cast<int>(std::llround(frac * 86400000.0));
    // A fraction just below 1 can round up to a full day, which QTime cannot hold; the last
    // millisecond keeps the date equal to toQDate().
    if (ms >= 86400000) ms = 86399999;
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(ms));
}

QDate TDateTime::toQDate() const
{
    return epoch().addDays(static_cast<qint64>(std::trunc(value)));
}

TDateTime TDateTime::datePart() const
{
    return TDateTime(std::trunc(value));
}

int TDateTime::dayOfWeek() const
{
    // Qt: 1 = Monday ... 7 = Sunday
    const int qt = toQDate().dayOfWeek();
    return qt == 7 ? 1 : qt + 1;
}

// The patterns hold numbers only, so the C locale writes them as given.
QString DateToStr(TDateTime dt, const TFormatSettings &fs)
{
    return QLocale::c().toString(dt.toQDate(), fs.ShortDateFormat);
}

QString TimeToStr(TDateTime dt, const TFormatSettings &fs)
{
    return QLocale::c().toString(dt.toQDateTime().time(), fs.LongTimeFormat);
}

QString DateTimeToStr(TDateTime dt, const TFormatSettings &fs)
{
    const QDateTime q = dt.toQDateTime();
    // Tested after rounding to milliseconds, so a smaller remainder counts as midnight.
    if (q.time().msecsSinceStartOfDay() == 0) return DateToStr(dt, fs);
    return DateToStr(dt, fs) + QLatin1Char(' ') + TimeToStr(dt, fs);
}
