/*
 * Turns date, time and date-time texts of XML Schema into number fields and back, and bytes into
 * base64 and back. Reading matches the trimmed text against one anchored pattern, checks ranges
 * and zone, and assigns the members last, so a throw leaves the old value whole. Writing joins the
 * same fields through shared text helpers. Fraction digits and zone are held as read, so a parsed
 * text is written back in an equivalent form even where Qt's own types are coarser.
 */
#include "platform/soap/XSTypes.h"

#include "platform/soap/SoapErrors.h"

#include <QRegularExpression>

namespace soap {

namespace {

template <class T> std::unique_ptr<TRemotable> create()
{
    return std::make_unique<T>();
}

// The parsers count capture groups across these pieces: a date has three, a time four and a zone
// one, so the zone of a date-time is group 8. A new group here shifts those numbers.
const QString kZone = QStringLiteral("(Z|[+-]\\d{2}:\\d{2})?");
const QString kDate = QStringLiteral("(-?\\d{4,})-(\\d{2})-(\\d{2})");
const QString kTime = QStringLiteral("(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?");

[[noreturn]] void invalid(const QString &text)
{
    throw ESOAPConvertError(text);
}

// The pattern leaves only three shapes: nothing, "Z" or six characters such as "-05:30", so fixed
// positions are enough. The sign applies to hours and minutes together, which makes that example
// -330. Offsets end at 14:00 exactly.
TXSTimeZone parseZone(const QString &zone, const QString &text)
{
    TXSTimeZone z;
    if (zone.isEmpty()) return z;
    if (zone == QLatin1String("Z")) {
        z.kind = TXSTimeZone::Utc;
        return z;
    }
    const int h = zone.mid(1, 2).toInt();
    const int m = zone.mid(4, 2).toInt();
    if (h > 14 || m > 59 || (h == 14 && m != 0)) invalid(text);
    z.kind = TXSTimeZone::Offset;
    z.offsetMinutes = (zone.at(0) == QLatin1Char('-') ? -1 : 1) * (h * 60 + m);
    return z;
}

// The sign is written apart from the digits because the hours alone can lose it: -30 minutes has
// hour 0 and must give "-00:30". A zero offset gives "+00:00", not "Z".
QString zoneText(const TXSTimeZone &z)
{
    switch (z.kind) {
    case TXSTimeZone::None:
        return {};
    case TXSTimeZone::Utc:
        return QStringLiteral("Z");
    case TXSTimeZone::Offset:
        break;
    }
    const int m = qAbs(z.offsetMinutes);
    return QStringLiteral("%1%2:%3")
        .arg(z.offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

// Never yields None: a local time gets the offset in force at that moment, so the written text
// names one instant.
TXSTimeZone zoneOf(const QDateTime &dt)
{
    TXSTimeZone z;
    if (dt.timeSpec() == Qt::UTC) {
        z.kind = TXSTimeZone::Utc;
    } else {
        z.kind = TXSTimeZone::Offset;
        z.offsetMinutes = dt.offsetFromUtc() / 60;
    }
    return z;
}

// The year is padded without its sign, so -44 gives "-0044"; a year above 9999 takes more digits.
QString dateText(int y, int m, int d)
{
    return QStringLiteral("%1%2-%3-%4")
        .arg(y < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(y), 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'));
}

QString timeText(int h, int m, int s, const QString &fraction)
{
    QString t = QStringLiteral("%1:%2:%3")
                    .arg(h, 2, 10, QLatin1Char('0'))
                    .arg(m, 2, 10, QLatin1Char('0'))
                    .arg(s, 2, 10, QLatin1Char('0'));
    if (!fraction.isEmpty()) t += QLatin1Char('.') + fraction;
    return t;
}

// A year too long for an int arrives as 0 from toInt and is refused here with the real year 0.
void checkDate(int y, int m, int d, const QString &text)
{
    // Year 0 does not exist in XML Schema 1.0; QDate has no year 0 either.
    if (y == 0 || !QDate::isValid(y, m, d)) invalid(text);
}

void checkTime(int h, int m, int s, const QString &fraction, const QString &text)
{
    // Hour 24 passes only as the very end of a day: "24:00:00" and "24:00:00.000" do, "24:00:00.5"
    // does not. A missing fraction counts as all zeros. Second 60 is refused.
    const bool endOfDay = h == 24 && m == 0 && s == 0 && fraction.count(QLatin1Char('0')) == fraction.size();
    if (!endOfDay && (h > 23 || m > 59 || s > 59)) invalid(text);
}

// Leading zeros must stay, since they carry the place value: 50 ms is "050", while "50" would mean
// half a second.
QString fractionOf(int msec)
{
    if (msec == 0) return {};
    return QStringLiteral("%1").arg(msec, 3, 10, QLatin1Char('0'));
}

// Pads, then cuts to three digits without rounding: "5" gives 500, "1239" gives 123 and an empty
// fraction 0.
int msecOf(const QString &fraction)
{
    return QString(fraction + QStringLiteral("000")).left(3).toInt();
}

} // namespace

const TTypeInfo TXSDecimal::TypeInfo{"TXSDecimal", TTypeKind::Class, &TXSDecimal::ClassInfo};
const TClassInfo TXSDecimal::ClassInfo{&TXSDecimal::TypeInfo, nullptr, &create<TXSDecimal>, nullptr, 0,
                                       TScalarKind::Decimal};
const TTypeInfo TXSDate::TypeInfo{"TXSDate", TTypeKind::Class, &TXSDate::ClassInfo};
const TClassInfo TXSDate::ClassInfo{&TXSDate::TypeInfo, nullptr, &create<TXSDate>, nullptr, 0,
                                    TScalarKind::Date};
const TTypeInfo TXSTime::TypeInfo{"TXSTime", TTypeKind::Class, &TXSTime::ClassInfo};
const TClassInfo TXSTime::ClassInfo{&TXSTime::TypeInfo, nullptr, &create<TXSTime>, nullptr, 0,
                                    TScalarKind::Time};
const TTypeInfo TXSDateTime::TypeInfo{"TXSDateTime", TTypeKind::Class, &TXSDateTime::ClassInfo};
const TClassInfo TXSDateTime::ClassInfo{&TXSDateTime::TypeInfo, nullptr, &create<TXSDateTime>, nullptr, 0,
                                        TScalarKind::DateTime};

void TXSDate::SetAsDate(const QDate &date)
{
    m_year = date.year();
    m_month = date.month();
    m_day = date.day();
    // Drops the zone of an earlier parse, which would otherwise be written behind the new date.
    m_zone = {};
}

QString TXSDate::NativeToXS() const
{
    return dateText(m_year, m_month, m_day) + zoneText(m_zone);
}

void TXSDate::XSToNative(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^") + kDate + kZone + QStringLiteral("$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch()) invalid(text);
    const int y = m.captured(1).toInt(), mo = m.captured(2).toInt(), d = m.captured(3).toInt();
    checkDate(y, mo, d, text);
    const TXSTimeZone z = parseZone(m.captured(4), text);
    m_year = y;
    m_month = mo;
    m_day = d;
    m_zone = z;
}

// QTime ends at hour 23, so 24:00:00 comes out as midnight. The zone is not applied; callers get
// it from TimeZone().
QTime TXSTime::AsTime() const
{
    return QTime(m_hour % 24, m_minute, m_second, msecOf(m_fraction));
}

void TXSTime::SetAsTime(const QTime &time)
{
    m_hour = time.hour();
    m_minute = time.minute();
    m_second = time.second();
    m_fraction = fractionOf(time.msec());
    m_zone = {};
}

QString TXSTime::NativeToXS() const
{
    return timeText(m_hour, m_minute, m_second, m_fraction) + zoneText(m_zone);
}

void TXSTime::XSToNative(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^") + kTime + kZone + QStringLiteral("$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch()) invalid(text);
    const int h = m.captured(1).toInt(), mi = m.captured(2).toInt(), s = m.captured(3).toInt();
    const QString fraction = m.captured(4);
    checkTime(h, mi, s, fraction, text);
    const TXSTimeZone z = parseZone(m.captured(5), text);
    m_hour = h;
    m_minute = mi;
    m_second = s;
    // Kept as digits so that ".123456" is written back in full, although AsTime sees only 123 ms.
    m_fraction = fraction;
    m_zone = z;
}

QDateTime TXSDateTime::AsDateTime() const
{
    QDateTime dt(QDate(m_year, m_month, m_day), QTime(m_hour % 24, m_minute, m_second, msecOf(m_fraction)));
    // Hour 24 became hour 0 above, so the day has to move on: 1999-12-31T24:00:00 is
    // 2000-01-01T00:00:00.
    if (m_hour == 24) dt = dt.addDays(1);
    // The zone labels the clock time and does not convert it: 10:00 with +02:00 stays 10:00 and
    // gains an offset of 7200 seconds.
    switch (m_zone.kind) {
    case TXSTimeZone::None:
        break;
    case TXSTimeZone::Utc:
        dt.setTimeSpec(Qt::UTC);
        break;
    case TXSTimeZone::Offset:
        dt.setOffsetFromUtc(m_zone.offsetMinutes * 60);
        break;
    }
    return dt;
}

void TXSDateTime::SetAsDateTime(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    m_year = d.year();
    m_month = d.month();
    m_day = d.day();
    m_hour = t.hour();
    m_minute = t.minute();
    m_second = t.second();
    m_fraction = fractionOf(t.msec());
    // Taken from the same value as the clock fields, so the two agree: 10:00 local time at two
    // hours ahead of UTC is written as 10:00:00+02:00.
    m_zone = zoneOf(value);
}

QString TXSDateTime::NativeToXS() const
{
    return dateText(m_year, m_month, m_day) + QLatin1Char('T') +
           timeText(m_hour, m_minute, m_second, m_fraction) + zoneText(m_zone);
}

void TXSDateTime::XSToNative(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^") + kDate + QStringLiteral("T") + kTime + kZone +
                                       QStringLiteral("$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch()) invalid(text);
    const int y = m.captured(1).toInt(), mo = m.captured(2).toInt(), d = m.captured(3).toInt();
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    const QString fraction = m.captured(7);
    checkDate(y, mo, d, text);
    checkTime(h, mi, s, fraction, text);
    const TXSTimeZone z = parseZone(m.captured(8), text);
    m_year = y;
    m_month = mo;
    m_day = d;
    m_hour = h;
    m_minute = mi;
    m_second = s;
    m_fraction = fraction;
    m_zone = z;
}

QString EncodeBase64(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        out += plain.mid(i, 76);
        // Tests for a full line, not for more data to come: 57 bytes make 76 characters plus one
        // line end, 58 bytes make 80 characters with the line end after the 76th.
        if (i + 76 <= plain.size()) out += "\r\n";
    }
    return QString::fromLatin1(out);
}

QByteArray DecodeBase64(const QString &text)
{
    QByteArray clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        // Compared at full width before narrowing; cut to a byte first, U+0141 would pass as "A".
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
            u == '/' || u == '=')
            clean += char(u);
    }
    return QByteArray::fromBase64(clean);
}

} // namespace soap
