#pragma once
#include "platform/format/FormatSettings.h"

#include <QDate>
#include <QDateTime>

// Days since 1899-12-30 with the time of day as fraction.
struct TDateTime
{
    double value = 0.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : value(v) {}

    static TDateTime fromQDateTime(const QDateTime &dt);
    static TDateTime fromQDate(const QDate &d);
    static TDateTime now();
    QDateTime toQDateTime() const;
    QDate toQDate() const;
    // Date part only (time of day dropped), as the Pascal Trunc of the value.
    TDateTime datePart() const;
    // 1 = Sunday ... 7 = Saturday, as DayOfWeek in the Pascal run time.
    int dayOfWeek() const;

    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.value == b.value; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.value <=> b.value; }
};

// Date and time texts in the format settings: ShortDateFormat, LongTimeFormat;
// DateTimeToStr leaves the time out at midnight.
QString DateToStr(TDateTime dt, const TFormatSettings &fs = FormatSettings());
QString TimeToStr(TDateTime dt, const TFormatSettings &fs = FormatSettings());
QString DateTimeToStr(TDateTime dt, const TFormatSettings &fs = FormatSettings());
