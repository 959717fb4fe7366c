#pragma once
#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

// The widest float of the program (80-bit on x86-64): the value type of the
// numeric edit controls.
using Extended = long double;

// The program's own number and date format, never the process locale.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('-');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("d-M-yyyy");
    QString LongDateFormat = QStringLiteral("dddd d MMMM yyyy");
    QString ShortTimeFormat = QStringLiteral("H:mm");
    QString LongTimeFormat = QStringLiteral("H:mm:ss");
    QString CurrencyString = QStringLiteral("\u20AC");
    // Placement of the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 2;
    // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
    // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
    int NegCurrFormat = 12;
    int CurrencyDecimals = 2;

    static TFormatSettings dutch();
    static TFormatSettings us();
};

// The current set: what screen texts and typed input use.
TFormatSettings &FormatSettings();
// The user's default locale set (Dutch unless the program is told otherwise).
TFormatSettings &UserDefaultFormatSettings();
// en-US: decimal point. Its thousands separator is ",", but number texts only
// carry one when a format asks for it (FormatFloat with ",", ffNumber, ffCurrency).
const TFormatSettings &USFormatSettings();

// Text to number as the Pascal run time reads it: optional blanks, sign,
// digits, one decimal separator, optional exponent; no thousands separators.
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs = FormatSettings());
bool TryStrToFloat(const QString &text, long double &value, const TFormatSettings &fs = FormatSettings());
// Throws EConvertError when the text is no number.
double StrToFloat(const QString &text, const TFormatSettings &fs = FormatSettings());
double StrToFloatDef(const QString &text, double def, const TFormatSettings &fs = FormatSettings());
bool TryStrToInt(const QString &text, int &value);
int StrToIntDef(const QString &text, int def);

// Shortest text that reads back to the same double (15 significant digits, like FloatToStr):
// FloatToStrF(value, ffGeneral, 15, 0).
QString FloatToStr(double value, const TFormatSettings &fs = FormatSettings());

enum TFloatFormat
{
    ffGeneral,
    ffExponent,
    ffFixed,
    ffNumber,
    ffCurrency
};

// Number text of one of the five kinds, as the Pascal run time writes it:
// - ffGeneral: at most `precision` significant digits, no trailing zeros; scientific
//   ("1,5E-7", "1E+20", at least `digits` exponent digits) when the number has more integer
//   digits than `precision` or is below 0.0001.
// - ffExponent: "-d,dddE+dd": `precision` significant digits, at least `digits` exponent digits.
// - ffFixed: `digits` decimals; ffNumber: the same with thousands separators; ffCurrency: as
//   ffNumber with the currency string placed by CurrencyFormat/NegCurrFormat. A number with
//   more integer digits than `precision` falls back to ffGeneral.
// Rounding is half away from zero; NaN gives "NAN", infinities "INF" and "-INF".
QString FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings &fs = FormatSettings());

// Number text by a pattern: "0" digit, "#" optional digit, "." decimal separator (first one),
// "," anywhere: thousands separators, "E+00"/"E-00" scientific, '...' and "..." literal text,
// up to three sections "positive;negative;zero" (an absent or empty section falls back to the
// first). A negative number formatted by the first section gets a leading "-". An empty pattern
// gives FloatToStrF(value, ffGeneral, 15, 0). Half away from zero, of the number taken at 15
// significant digits (so 2.675 with "0.00" gives "2,68").
QString FormatFloat(const QString &format, long double value, const TFormatSettings &fs = FormatSettings());

// A FormatFloat pattern read once, for writing many numbers by it: format() gives the same text
// as FormatFloat with that pattern.
class TFloatPattern
{
public:
    explicit TFloatPattern(const QString &format = QString());
    QString format(long double value, const TFormatSettings &fs = FormatSettings()) const;

private:
    struct Section
    {
        int intPlaces, minInt, decPlaces, minDec;
        bool thousands, scientific;
    };
    QStringList m_sections;
    std::vector<Section> m_patterns;
    bool m_general = true; // no pattern: ffGeneral at 15 digits
    bool m_plain = true;   // one section of digit places only
};

// The display patterns of the program's kinds of numbers (FormatFloat patterns):
// a count is a whole number with thousands separators ("12.000"); money has thousands
// separators and the settings' currency decimals, without the currency string ("1.440,00").
QString CountDisplayFormat();
QString MoneyDisplayFormat(const TFormatSettings &fs = FormatSettings());

// Half-to-even rounding to an integer (banker's rounding).
long long RoundHalfEven(double value);
