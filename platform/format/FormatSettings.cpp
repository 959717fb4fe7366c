/*
 * Keeps the program's number and date formats as shared, changeable sets and turns typed text into
 * numbers by them. Text goes first through canonicalNumber, which checks it and rewrites it with a
 * point as decimal separator, then through parseCanonical, which reads that form without regard to
 * the process locale. The throwing and defaulting readers build on TryStrToFloat and TryStrToInt.
 * The display patterns made here are meant for FormatFloat.
 */
#include "platform/format/FormatSettings.h"

#include "platform/format/ConvertError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

TFormatSettings TFormatSettings::dutch()
{
    return TFormatSettings{};
}

TFormatSettings TFormatSettings::us()
{
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("M/d/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    fs.ShortTimeFormat = QStringLiteral("h:mm AP");
    fs.LongTimeFormat = QStringLiteral("h:mm:ss AP");
    fs.CurrencyString = QStringLiteral("$");
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    return fs;
}

TFormatSettings &FormatSettings()
{
    // One set for the whole program, built at the first call and handed out by reference. A change
    // made through the reference reaches later calls that leave out their `fs` argument, as that
    // default is evaluated at each call.
    static TFormatSettings fs = TFormatSettings::dutch();
    return fs;
}

TFormatSettings &UserDefaultFormatSettings()
{
    static TFormatSettings fs = TFormatSettings::dutch();
    return fs;
}

const TFormatSettings &USFormatSettings()
{
    static const TFormatSettings fs = TFormatSettings::us();
    return fs;
}

// Canonical C text of a number typed with the separator of `fs`; empty when
// the text is no number.
static std::string canonicalNumber(const QString &text, const TFormatSettings &fs)
{
    const QString s = text.trimmed();
    std::string c;
    if (s.isEmpty()) return c;
    c.reserve(s.size());
    qsizetype i = 0;
    const auto isDigit = [&](qsizetype k) {
        return k < s.size() && s[k] >= QLatin1Char('0') && s[k] <= QLatin1Char('9');
    };
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) {
        // A plus is dropped, since std::from_chars takes a leading minus but no leading plus.
        if (s[i] == QLatin1Char('-')) c += '-';
        ++i;
    }
    int digits = 0;
    while (isDigit(i)) {
        c += char(s[i++].unicode());
        ++digits;
    }
    // With "," as separator "-1,50" becomes "-1.50", while "1.440,00" stops at the point and is
    // refused below for the text left over.
    if (i < s.size() && s[i] == fs.DecimalSeparator) {
        c += '.';
        ++i;
        while (isDigit(i)) {
            c += char(s[i++].unicode());
            ++digits;
        }
    }
    // One digit on either side of the separator is enough: "5," and ",5" pass, "," and "-" do not.
    if (digits == 0) return {};
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
            if (s[i] == QLatin1Char('-')) c += '-';
            ++i;
        }
        int expDigits = 0;
        while (isDigit(i)) {
            c += char(s[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0) return {};
    }
    if (i != s.size()) return {};
    return c;
}

template <typename T> static bool parseCanonical(const std::string &c, T &value)
{
    if (c.empty()) return false;
    T v = 0;
    const auto r = std::from_chars(c.data(), c.data() + c.size(), v, std::chars_format::general);
    // The whole text must be used up and the result finite. On failure `value` keeps what the
    // caller had in it.
    if (r.ec != std::errc() || r.ptr != c.data() + c.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs)
{
    return parseCanonical(canonicalNumber(text, fs), value);
}

bool TryStrToFloat(const QString &text, long double &value, const TFormatSettings &fs)
{
    return parseCanonical(canonicalNumber(text, fs), value);
}

double StrToFloat(const QString &text, const TFormatSettings &fs)
{
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloatDef(const QString &text, double def, const TFormatSettings &fs)
{
    double v = 0;
    return TryStrToFloat(text, v, fs) ? v : def;
}

bool TryStrToInt(const QString &text, int &value)
{
    bool ok = false;
    const QString s = text.trimmed();
    int v = 0;
    // Pascal's hexadecimal form: "$1F" gives 31.
    if (s.startsWith(QLatin1Char('$')))
        v = s.mid(1).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    if (ok) value = v;
    return ok;
}

int StrToIntDef(const QString &text, int def)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

QString FloatToStr(double value, const TFormatSettings &fs)
{
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

QString CountDisplayFormat()
{
    return QStringLiteral("#,##0");
}

QString MoneyDisplayFormat(const TFormatSettings &fs)
{
    // The clamp bounds the length of the pattern: 2 decimals give "#,##0.00", while 0 or less
    // gives the count pattern, which has no point.
    const int decimals = std::clamp(fs.CurrencyDecimals, 0, 18);
    if (decimals == 0) return CountDisplayFormat();
    return QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0'));
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
long long RoundHalfEven(double value)
{
    return static_cast<long long>(std::nearbyint(value)); // default FE_TONEAREST is half-to-even
}
