// Number texts: FloatToStrF and FormatFloat on the program's format settings.
#include "platform/format/FormatSettings.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A number as decimal digits: |value| = 0.Digits x 10^Exponent. Digits holds no
// trailing zeros; an empty Digits is zero.
struct TFloatRec
{
    // Taken from the sign bit, so it is set for -0.0 too and stays set when rounding leaves zero;
    // test isZero() before writing a minus.
    bool Negative = false;
    // Place of the decimal point counted from the front of Digits: 1234.5 is "12345" with 4, and
    // 0.05 is "5" with -1.
    int Exponent = 0;
    std::string Digits;

    bool isZero() const { return Digits.empty(); }
};

// Upper limit for a requested precision; it also keeps the scientific text well within the buffer
// of floatToDecimal().
constexpr int MaxPrecision = 18;
// Digits a number is taken at before a pattern rounds it.
constexpr int PatternPrecision = 15;

// Exponent counts from the front, so dropping zeros at the end leaves it as it is. When no digit
// remains it goes to 0, which gives zero a single form.
void stripTrailingZeros(TFloatRec &r)
{
    while (!r.Digits.empty() && r.Digits.back() == '0')
        r.Digits.pop_back();
    if (r.Digits.empty()) r.Exponent = 0;
}

// The finite value rounded (correctly) to `precision` significant digits.
TFloatRec floatToDecimal(long double value, int precision)
{
    TFloatRec r;
    r.Negative = std::signbit(value);
    const long double a = std::fabs(value);
    if (a == 0) return r;
    precision = std::clamp(precision, 1, MaxPrecision);
    char buf[64];
    // A value that is a double has the same digits by the (much quicker) double conversion.
    const auto d = static_cast<double>(a);
    // The precision of the scientific form counts only the digits after the point, hence one less
    // than the significant digits wanted.
    const auto res =
        static_cast<long double>(d) == a
            ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, precision - 1)
            : std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
    const std::string s(buf, res.ptr);
    const auto e = s.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') r.Digits += s[i];
    // to_chars writes the point after the first digit, the record has it before, so the exponent
    // grows by one: 1234.5 at 6 digits is 1.23450e+03 and becomes "12345" with Exponent 4.
    r.Exponent = std::stoi(s.substr(e + 1)) + 1;
    stripTrailingZeros(r);
    return r;
}

// Keeps `keep` digits, rounding half away from zero.
void roundDigits(TFloatRec &r, int keep)
{
    if (r.isZero() || keep >= int(r.Digits.size())) return;
    // The last place kept lies more than one place above the first digit, so the number is too
    // small to round up: 0.004 to 1 decimal has Exponent -2 and keep -1, and becomes zero.
    if (keep < 0) {
        r.Digits.clear();
        r.Exponent = 0;
        return;
    }
    // With keep 0 the first digit decides alone: 0.6 to 0 decimals drops its 6, and the carry
    // below makes it 1.
    const bool up = r.Digits[std::size_t(keep)] >= '5';
    r.Digits.resize(std::size_t(keep));
    if (up) {
        // Carries through the nines. When they reach the front, a new leading 1 moves the point:
        // 9.96 to 1 decimal is "996" cut to "99", turns into "00", then "100" with Exponent 2,
        // which is 10.
        int i = keep - 1;
        while (i >= 0 && r.Digits[std::size_t(i)] == '9') {
            r.Digits[std::size_t(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++r.Digits[std::size_t(i)];
        } else {
            r.Digits.insert(r.Digits.begin(), '1');
            ++r.Exponent;
        }
    }
    // Carrying and cutting can both leave zeros at the end, and a cut to nothing has to become a
    // proper zero.
    stripTrailingZeros(r);
}

// Rounds to `decimals` places after the decimal point.
void roundDecimals(TFloatRec &r, int decimals)
{
    // Exponent digits stand before the point, so 1234.56 to 1 decimal keeps 4 + 1 digits.
    roundDigits(r, r.Exponent + decimals);
}

// Indexes outside Digits read as '0'. That gives back the stripped zeros at the end, and with a
// negative index the zeros between the point and the first digit.
char digitAt(const TFloatRec &r, int i)
{
    return i >= 0 && i < int(r.Digits.size()) ? r.Digits[std::size_t(i)] : '0';
}

// Integer digits of the number ("" below 1).
QString integerDigits(const TFloatRec &r)
{
    QString s;
    s.reserve(std::max(0, r.Exponent));
    // Runs to Exponent, not to the end of Digits: 1200 is stored as "12" with Exponent 4 and gets
    // its two zeros from digitAt().
    for (int i = 0; i < r.Exponent; ++i)
        s += QLatin1Char(digitAt(r, i));
    return s;
}

// `count` digits after the decimal point.
QString decimalDigits(const TFloatRec &r, int count)
{
    QString s;
    s.reserve(std::max(0, count));
    // For 0.05, Exponent is -1, so the first place reads index -1 and gives 0, the second reads
    // index 0 and gives 5.
    for (int i = 0; i < count; ++i)
        s += QLatin1Char(r.isZero() ? '0' : digitAt(r, r.Exponent + i));
    return s;
}

// Expects bare digits, since a sign would count as one. A separator follows a digit when a
// multiple of three digits is still to come: in 1234567 after the 1 (six left) and after the 4
// (three left).
QString withThousands(const QString &digits, QChar sep)
{
    QString s;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        s += digits[i];
        const qsizetype rest = digits.size() - i - 1;
        if (rest > 0 && rest % 3 == 0) s += sep;
    }
    return s;
}

// minDigits only pads, a longer exponent is never cut: 5 with alwaysSign and minDigits 2 gives
// "+05", and 123 gives "+123".
QString exponentText(int exponent, bool alwaysSign, int minDigits)
{
    QString s;
    if (exponent < 0)
        s += QLatin1Char('-');
    else if (alwaysSign)
        s += QLatin1Char('+');
    s += QString::number(std::abs(exponent)).rightJustified(std::clamp(minDigits, 0, 4), QLatin1Char('0'));
    return s;
}

QString specialText(long double value)
{
    // NaN has to be tested first, because it compares false with 0 and would come out as INF.
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Writes as many digits as the number needs, up to precision; `digits` is only the minimum width
// of the exponent.
QString formatGeneral(long double value, int precision, int digits, const TFormatSettings &fs)
{
    precision = std::clamp(precision, 1, MaxPrecision);
    const TFloatRec r = floatToDecimal(value, precision);
    if (r.isZero()) return QStringLiteral("0");
    QString s = r.Negative ? QStringLiteral("-") : QString();
    const int n = int(r.Digits.size());
    s.reserve(n + 8);
    // Exponents from -3 up to the precision are written without E: 0.0001234 (Exponent -3) stays
    // as it is, 0.00001234 becomes 1.234E-5. Above the precision, the integer part would need
    // digits that were not taken.
    if (r.Exponent > precision || r.Exponent < -3) {
        s += QLatin1Char(r.Digits[0]);
        if (n > 1) {
            s += fs.DecimalSeparator;
            s += QString::fromLatin1(r.Digits.substr(1));
        }
        s += QLatin1Char('E') + exponentText(r.Exponent - 1, true, digits);
        return s;
    }
    const QString intPart = integerDigits(r);
    s += intPart.isEmpty() ? QStringLiteral("0") : intPart;
    // Digits left over after the integer part are the decimals. With a negative Exponent the
    // difference includes the leading zeros: 0.05 has one digit and Exponent -1, so two places.
    if (n > r.Exponent) {
        s += fs.DecimalSeparator;
        s += decimalDigits(r, n - r.Exponent);
    }
    return s;
}

QString formatExponent(long double value, int precision, int digits, const TFormatSettings &fs)
{
    precision = std::clamp(precision, 1, MaxPrecision);
    const TFloatRec r = floatToDecimal(value, precision);
    QString s = r.Negative && !r.isZero() ? QStringLiteral("-") : QString();
    s += QLatin1Char(digitAt(r, 0));
    if (precision > 1) {
        s += fs.DecimalSeparator;
        // Unlike the general format, this one fills up to the precision with zeros: 1500 at
        // precision 4 and `digits` 2 is 1.500E+03.
        for (int i = 1; i < precision; ++i)
            s += QLatin1Char(digitAt(r, i));
    }
    // A zero has Exponent 0, and taking one off would show it as E-1.
    s += QLatin1Char('E') + exponentText(r.isZero() ? 0 : r.Exponent - 1, true, digits);
    return s;
}

// Takes the amount unsigned with its separators in place, and adds symbol and sign in the order
// the settings ask for: with NegCurrFormat 5, "1.50" and "$" give "-1.50$". Values without a case
// of their own are treated like 0.
QString currencyText(const QString &amount, bool negative, const TFormatSettings &fs)
{
    const QString &c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return amount + c;
        case 2:
            return c + QLatin1Char(' ') + amount;
        case 3:
            return amount + QLatin1Char(' ') + c;
        default:
            return c + amount;
        }
    }
    const QString m = QStringLiteral("-");
    switch (fs.NegCurrFormat) {
    case 1:
        return m + c + amount;
    case 2:
        return c + m + amount;
    case 3:
        return c + amount + m;
    case 4:
        return QLatin1Char('(') + amount + c + QLatin1Char(')');
    case 5:
        return m + amount + c;
    case 6:
        return amount + m + c;
    case 7:
        return amount + c + m;
    case 8:
        return m + amount + QLatin1Char(' ') + c;
    case 9:
        return m + c + QLatin1Char(' ') + amount;
    case 10:
        return amount + QLatin1Char(' ') + c + m;
    case 11:
        return c + QLatin1Char(' ') + amount + m;
    case 12:
        return c + QLatin1Char(' ') + m + amount;
    case 13:
        return amount + m + QLatin1Char(' ') + c;
    case 14:
        return QStringLiteral("(") + c + QLatin1Char(' ') + amount + QLatin1Char(')');
    case 15:
        return QLatin1Char('(') + amount + QLatin1Char(' ') + c + QLatin1Char(')');
    default:
        return QLatin1Char('(') + c + amount + QLatin1Char(')');
    }
}

QString formatFixedKinds(long double value, TFloatFormat format, int precision, int digits,
                         const TFormatSettings &fs)
{
    precision = std::clamp(precision, 1, MaxPrecision);
    digits = std::clamp(digits, 0, MaxPrecision);
    TFloatRec r = floatToDecimal(value, precision);
    // More integer digits than the precision cannot be shown faithfully, so the general format
    // takes over with an exponent, for a currency also without its symbol: 1234567 at precision 5
    // gives 1.2346E+6.
    if (r.Exponent > precision) return formatGeneral(value, precision, 0, fs);
    roundDecimals(r, digits);
    QString intPart = integerDigits(r);
    if (intPart.isEmpty()) intPart = QStringLiteral("0");
    if (format != ffFixed) intPart = withThousands(intPart, fs.ThousandSeparator);
    QString amount = intPart;
    if (digits > 0) amount += fs.DecimalSeparator + decimalDigits(r, digits);
    // Decided after rounding, so -0.001 to 2 decimals is 0.00 without a minus.
    const bool negative = r.Negative && !r.isZero();
    if (format == ffCurrency) return currencyText(amount, negative, fs);
    return negative ? QLatin1Char('-') + amount : amount;
}

// --- FormatFloat ---

QStringList splitSections(const QString &format)
{
    // Quotes are kept in the sections, because scanPattern() and applyPattern() have to recognise
    // quoted text again. Only the mark that opened a quote closes it, and a semicolon inside it
    // does not split.
    QStringList sections;
    QString cur;
    QChar quote;
    for (const QChar ch : format) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (ch == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += ch;
    }
    // Added even when empty, so the list has at least one section, also for an empty format.
    sections << cur;
    return sections;
}

// An E counts as exponent only with a sign right after it; otherwise applyPattern() writes it as
// ordinary text. The index must lie within the text.
bool isExponentAt(const QString &f, qsizetype i)
{
    return (f[i] == QLatin1Char('E') || f[i] == QLatin1Char('e')) && i + 1 < f.size() &&
           (f[i + 1] == QLatin1Char('+') || f[i + 1] == QLatin1Char('-'));
}

// What one section asks for: "#,##0.00##" has intPlaces 4, minInt 1, decPlaces 4, minDec 2 and
// thousands set.
struct TPattern
{
    int intPlaces = 0; // placeholders before the decimal point
    int minInt = 0;    // of which from the first "0" on
    int decPlaces = 0; // placeholders after it
    int minDec = 0;    // up to and including the last "0"
    bool thousands = false;
    bool scientific = false;
};

// Counts the places of one section ahead of any output, since rounding and zero padding need the
// totals before applyPattern() walks the same text. Both have to treat quotes and exponents alike.
TPattern scanPattern(const QString &f)
{
    TPattern p;
    bool afterPoint = false;
    int firstZero = -1;
    QChar quote;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar ch = f[i];
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (ch == QLatin1Char(',')) {
            p.thousands = true;
        } else if (ch == QLatin1Char('.')) {
            afterPoint = true;
        } else if (ch == QLatin1Char('0') || ch == QLatin1Char('#')) {
            if (afterPoint) {
                ++p.decPlaces;
                if (ch == QLatin1Char('0')) p.minDec = p.decPlaces;
            } else {
                // Remembers how many places precede the first 0. A "#" after it is required as
                // well, so "#0#" gives minInt 3 - 1 = 2.
                if (ch == QLatin1Char('0') && firstZero < 0) firstZero = p.intPlaces;
                ++p.intPlaces;
            }
        } else if (isExponentAt(f, i)) {
            p.scientific = true;
            // The zeros behind the sign set the width of the exponent and must not count as digit
            // places.
            break;
        }
    }
    p.minInt = firstZero < 0 ? 0 : p.intPlaces - firstZero;
    return p;
}

// Writes the number by one section; `negSign` puts a "-" in front.
QString applyPattern(const QString &f, const TPattern &p, const QString &intDigits, const QString &decDigits,
                     int exponent, bool negSign, const TFormatSettings &fs)
{
    QString out = negSign ? QStringLiteral("-") : QString();
    // Digits beyond the placeholders, negative when there are too few. 1234 by "#0" has 2: the
    // first place writes "123", the second "4". 7 by "###" has -2: the first two places write
    // nothing.
    const int excess = int(intDigits.size()) - p.intPlaces;
    const bool groups = p.thousands && !p.scientific;
    int intIndex = 0;
    int decIndex = 0;
    bool afterPoint = false;
    bool intWritten = false;
    const auto putInt = [&](qsizetype from, qsizetype to) {
        for (qsizetype j = from; j < to; ++j) {
            if (j < 0) continue;
            out += intDigits[j];
            // Counted by the position in the whole number, so the groups stay right when other
            // text stands between the placeholders.
            const qsizetype rest = intDigits.size() - j - 1;
            if (groups && rest > 0 && rest % 3 == 0) out += fs.ThousandSeparator;
        }
    };
    // A section without integer places still shows the integer part, ahead of the point: 12.5 by
    // ".00" is 12.50.
    const auto flushInt = [&]() {
        if (!intWritten && p.intPlaces == 0) putInt(0, intDigits.size());
        intWritten = true;
    };
    QChar quote;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar ch = f[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            else
                out += ch;
            continue;
        }
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (ch == QLatin1Char(',')) {
            // thousands marker, not written itself
        } else if (ch == QLatin1Char('.')) {
            // Only the first point counts, further ones are dropped. With no decimals left the
            // separator goes too, so 5 by "0.##" is "5" and not "5.".
            if (!afterPoint) {
                flushInt();
                afterPoint = true;
                if (!decDigits.isEmpty()) out += fs.DecimalSeparator;
            }
        } else if (ch == QLatin1Char('0') || ch == QLatin1Char('#')) {
            if (!afterPoint) {
                // The first place takes all surplus digits along with its own, which is why a
                // short pattern never cuts a large number.
                if (intIndex == 0 && excess > 0)
                    putInt(0, excess + 1);
                else
                    putInt(intIndex + excess, intIndex + excess + 1);
                ++intIndex;
                intWritten = true;
            } else {
                if (decIndex < decDigits.size()) out += decDigits[decIndex];
                ++decIndex;
            }
        } else if (isExponentAt(f, i)) {
            flushInt();
            const bool alwaysSign = f[i + 1] == QLatin1Char('+');
            // The zeros after the sign give the least width of the exponent: 12345 by "0.00E+00"
            // is 1.23E+04.
            int zeros = 0;
            qsizetype k = i + 2;
            while (k < f.size() && f[k] == QLatin1Char('0')) {
                ++zeros;
                ++k;
            }
            out += ch + exponentText(exponent, alwaysSign, zeros);
            // Stays on the last character used, as the loop itself steps on.
            i = k - 1;
        } else {
            out += ch;
        }
    }
    // Without integer places, point or exponent the integer digits come here, after the section's
    // other text; a zero has none, so its section shows just that text.
    flushInt();
    return out;
}

// The section's text of |value|, or nothing when the value rounds to zero
// and `zeroCheck` asks to format by the zero section instead.
bool formatSection(const QString &f, const TPattern &p, long double value, bool negSign, bool zeroCheck,
                   const TFormatSettings &fs, QString &out)
{
    if (p.scientific) {
        // The digits shown are the precision, so the one conversion rounds the number already.
        const int precision = std::clamp(p.intPlaces + p.decPlaces, 1, MaxPrecision);
        const TFloatRec r = floatToDecimal(std::fabs(value), precision);
        if (r.isZero() && zeroCheck) return false;
        QString intDigits;
        for (int i = 0; i < p.intPlaces; ++i)
            intDigits += QLatin1Char(digitAt(r, i));
        QString decDigits;
        for (int i = 0; i < p.decPlaces; ++i)
            decDigits += QLatin1Char(digitAt(r, p.intPlaces + i));
        while (decDigits.size() > p.minDec && decDigits.endsWith(QLatin1Char('0')))
            decDigits.chop(1);
        // The integer places hold the leading digits, so the exponent drops by their number: 12345
        // by "00.0E+0" has digits "123" and Exponent 5, giving 12.3E+3.
        const int exponent = r.isZero() ? 0 : r.Exponent - p.intPlaces;
        out = applyPattern(f, p, intDigits, decDigits, exponent, negSign && !r.isZero(), fs);
        return true;
    }
    // Taking 15 digits first removes the binary error of a double: 1.005 is stored slightly lower,
    // but reads as "1005" here and rounds to 1.01 at 2 decimals.
    TFloatRec r = floatToDecimal(std::fabs(value), PatternPrecision);
    roundDecimals(r, p.decPlaces);
    if (r.isZero() && zeroCheck) return false;
    // Numbers from 10^18 up leave the pattern, with its texts and places, and are written in the
    // general format: 1E+18.
    if (r.Exponent > MaxPrecision) {
        out = formatGeneral(negSign ? -std::fabs(value) : std::fabs(value), PatternPrecision, 0, fs);
        return true;
    }
    QString intDigits = integerDigits(r);
    if (intDigits.size() < p.minInt) intDigits = intDigits.rightJustified(p.minInt, QLatin1Char('0'));
    QString decDigits = decimalDigits(r, p.decPlaces);
    // Only zeros in optional places go: 1.5 by "0.00##" has "5000" and keeps "50".
    while (decDigits.size() > p.minDec && decDigits.endsWith(QLatin1Char('0')))
        decDigits.chop(1);
    out = applyPattern(f, p, intDigits, decDigits, 0, negSign && !r.isZero(), fs);
    return true;
}

// A section of digit places only ("#", "0", ",", one "."): an integer is written directly.
bool plainSection(const QString &f)
{
    // Quotes, other text and exponents need the walk of applyPattern(), so they rule out the
    // direct way.
    int points = 0;
    for (const QChar ch : f) {
        if (ch == QLatin1Char('.'))
            ++points;
        else if (ch != QLatin1Char('#') && ch != QLatin1Char('0') && ch != QLatin1Char(','))
            return false;
    }
    return points <= 1;
}

// Integer digits of |value| with thousands separators, at least minInt digits, then minDec zeros.
QString integerText(long long value, int minInt, bool thousands, int minDec, const TFormatSettings &fs)
{
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude does
    // not fit the signed type. The digits come out lowest first, and a zero yields none.
    for (unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
         v > 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    while (n < minInt && n < 20)
        digits[n++] = '0';
    QString out;
    out.reserve(n + n / 3 + minDec + 2);
    if (value < 0) out += QLatin1Char('-');
    for (int i = n - 1; i >= 0; --i) {
        out += QLatin1Char(digits[i]);
        // As the digits are stored in reverse, i is the number still to be written.
        if (thousands && i > 0 && i % 3 == 0) out += fs.ThousandSeparator;
    }
    // An integer has only zeros behind the point, so the optional places fall away and just the
    // required ones are written.
    if (minDec > 0) {
        out += fs.DecimalSeparator;
        out += QString(minDec, QLatin1Char('0'));
    }
    return out;
}

} // namespace

TFloatPattern::TFloatPattern(const QString &format) : m_sections(splitSections(format))
{
    // Scanned once here, so one object can format many numbers. m_patterns runs parallel to
    // m_sections and is read with the same index.
    for (const QString &s : m_sections) {
        const TPattern p = scanPattern(s);
        m_patterns.push_back({p.intPlaces, p.minInt, p.decPlaces, p.minDec, p.thousands, p.scientific});
    }
    // An empty first section means the general format, even when other sections follow.
    m_general = m_sections.isEmpty() || m_sections[0].isEmpty();
    m_plain = m_general || (m_sections.size() == 1 && plainSection(m_sections[0]));
}

QString TFloatPattern::format(long double value, const TFormatSettings &fs) const
{
    // Comes first because the digit conversion below expects a finite number.
    if (!std::isfinite(value)) return specialText(value);
    // Integers below 10^15 are exact at the 15 digits the patterns take a number at.
    if (m_plain && value == std::trunc(value) && std::fabs(value) < 1e15L) {
        const auto whole = static_cast<long long>(value);
        // Zero is written out here, since integerText() with minInt 0 returns no digits for it.
        if (m_general) return whole == 0 ? QStringLiteral("0") : integerText(whole, 0, false, 0, fs);
        const Section &p = m_patterns[0];
        return integerText(whole, p.minInt, p.thousands, p.minDec, fs);
    }
    if (m_general) return FloatToStrF(value, ffGeneral, 15, 0, fs);
    // A missing or empty section falls back to the first.
    const auto section = [&](int i) { return i < m_sections.size() && !m_sections[i].isEmpty() ? i : 0; };
    const auto run = [&](int i, long double v, bool negSign, bool zeroCheck, QString &out) {
        const Section &s = m_patterns[static_cast<size_t>(i)];
        const TPattern p{s.intPlaces, s.minInt, s.decPlaces, s.minDec, s.thousands, s.scientific};
        return formatSection(m_sections[i], p, v, negSign, zeroCheck, fs, out);
    };
    const bool hasNegative = m_sections.size() > 1 && !m_sections[1].isEmpty();
    const bool hasZero = m_sections.size() > 2 && !m_sections[2].isEmpty();
    QString out;
    if (value == 0) {
        // Without the zero check, as there is no other section to turn to.
        run(section(2), 0, false, false, out);
        return out;
    }
    // A negative section of its own brings its own sign, so the minus is added only without one:
    // -5 is "(5)" by "0;(0)" and "-5" by "0".
    const bool negative = value < 0;
    // A number that rounds to zero takes the zero section (or the first one, unsigned).
    if (run(negative ? section(1) : 0, value, negative && !hasNegative, true, out)) return out;
    // Reached when run() found only zeros after rounding: -0.001 by "0.00;(0.00)" gives "0.00",
    // not "(0.00)".
    run(hasZero ? 2 : 0, 0, false, false, out);
    return out;
}

QString FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings &fs)
{
    if (!std::isfinite(value)) return specialText(value);
    switch (format) {
    case ffGeneral:
        return formatGeneral(value, precision, digits, fs);
    case ffExponent:
        return formatExponent(value, precision, digits, fs);
    // These three share the rounding and differ in the thousands separators and the currency
    // symbol.
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        return formatFixedKinds(value, format, precision, digits, fs);
    }
    return formatGeneral(value, precision, digits, fs);
}

QString FormatFloat(const QString &format, long double value, const TFormatSettings &fs)
{
    // Parses the format at each call; for many numbers with one format, keep a TFloatPattern.
    return TFloatPattern(format).format(value, fs);
}
