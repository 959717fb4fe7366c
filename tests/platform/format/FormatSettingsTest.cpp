/*
 * Checks number formatting, rounding and parsing against tables of expected texts, mostly under
 * both Dutch and US settings. The settings are passed in with the calls, so one value can be
 * written as 1.234,50 and 1,234.50 side by side. Formatting rounds ties away from zero, whereas
 * RoundHalfEven takes the even neighbour.
 */
#include "platform/format/FormatSettings.h"
#include "platform/format/ConvertError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup in QString's global namespace, so it has to
// stay outside the unnamed namespace below.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const TFormatSettings &nl()
{
    static const TFormatSettings fs = TFormatSettings::dutch();
    return fs;
}

// In the pattern a point is the decimal mark and a comma asks for grouping, whatever the settings;
// they decide which characters are written.
struct PatternCase
{
    const char *pattern;
    long double value;
    const char *dutch;
    const char *us;
};

TEST(FormatFloat, PatternsInDutchAndUsSettings)
{
    // Rounding comes before the choice of sign and section: -0.001 with two decimals is zero, so
    // it loses its minus or takes the third section. An empty negative section falls back to the
    // first one with a minus sign: -3 gives -3,00. A # writes nothing for a missing digit, so zero
    // under # is an empty text.
    const PatternCase cases[] = {
        {"0", 0, "0", "0"},
        {"0", 1234.5, "1235", "1235"},
        {"0", -0.4, "0", "0"},
        {"0.00", 1234.5, "1234,50", "1234.50"},
        {"#,##0.00", 1234.5, "1.234,50", "1,234.50"},
        {"#,##0.00", 1234567.891, "1.234.567,89", "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1.234,50", "-1,234.50"},
        {"#,##0.00", 0, "0,00", "0.00"},
        {"#", 0, "", ""},
        {"#.##", 0, "", ""},
        {"#.##", 0.5, ",5", ".5"},
        {"0.##", 1, "1", "1"},
        {"0.0##", 2.5, "2,5", "2.5"},
        {"0.000#", 2.12345, "2,1235", "2.1235"},
        {"00000", 42, "00042", "00042"},
        {"00-00", 1234, "12-34", "12-34"},
        {"0.00", 2.675, "2,68", "2.68"},
        {"0.00", -0.001, "0,00", "0.00"},
        {"0 'st.'", 12, "12 st.", "12 st."},
        {"0.0000E+00", 250000, "2,5000E+05", "2.5000E+05"},
        {"0.0000E+00", 0, "0,0000E+00", "0.0000E+00"},
        {"0.0000E+00", -0.000123456, "-1,2346E-04", "-1.2346E-04"},
        {"0.00E-00", 1.5e10, "1,50E10", "1.50E10"},
        {"0.##E+0", 1e-7, "1E-7", "1E-7"},
        // sections: positive;negative;zero
        {"0.00;(0.00)", -12.5, "(12,50)", "(12.50)"},
        {"0.00;(0.00)", 12.5, "12,50", "12.50"},
        {"0.00;(0.00);'nul'", 0, "nul", "nul"},
        {"0.00;(0.00);'nul'", -0.001, "nul", "nul"},
        {"0.00;;'nul'", -3, "-3,00", "-3.00"},
        {"0.00;", -3, "-3,00", "-3.00"},
        {"", 1.5, "1,5", "1.5"},
        // whole numbers by digit places only, written directly
        {"#,##0", 1234567, "1.234.567", "1,234,567"},
        {"###,###,###", 0, "", ""},
        {"###,###,###", -1000, "-1.000", "-1,000"},
        {"0,000", 0, "0.000", "0,000"},
        {"0.00", 7, "7,00", "7.00"},
        {"#,##0.##", 12000, "12.000", "12,000"},
        {"", -42, "-42", "-42"},
        {"", -0.0, "0", "0"},
        {"#,##0", 999999999999999.0, "999.999.999.999.999", "999,999,999,999,999"},
        {"#,##0", 1e15, "1.000.000.000.000.000", "1,000,000,000,000,000"},
    };
    for (const PatternCase &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(FormatFloat(pattern, c.value, nl()), QString::fromUtf8(c.dutch)) << c.pattern;
        EXPECT_EQ(FormatFloat(pattern, c.value, USFormatSettings()), QString::fromUtf8(c.us)) << c.pattern;
        // A pattern read once writes the same texts.
        const TFloatPattern once(pattern);
        // One parsed pattern serves both settings, so it must not hold on to separators from an
        // earlier call.
        EXPECT_EQ(once.format(c.value, nl()), QString::fromUtf8(c.dutch)) << c.pattern;
        EXPECT_EQ(once.format(c.value, USFormatSettings()), QString::fromUtf8(c.us)) << c.pattern;
    }
}

// precision is the number of significant digits. digits is the number of decimals, but for
// ffExponent the least number of exponent digits: 5 and 2 turn 250000 into 2,5000E+05.
struct KindCase
{
    TFloatFormat kind;
    int precision;
    int digits;
    long double value;
    const char *dutch;
};

TEST(FloatToStrF, EachKind)
{
    // Numbers with more whole digits than the precision switch to an exponent: ffFixed with
    // precision 3 writes 12345 as 1,23E+4. Small ones under ffGeneral switch between 0,0001 and
    // 1E-5.
    const KindCase cases[] = {
        {ffGeneral, 15, 0, 1234.5, "1234,5"},
        {ffGeneral, 15, 0, 0.1L + 0.2L, "0,3"},
        {ffGeneral, 4, 0, 123456, "1,235E+5"},
        {ffGeneral, 15, 2, 1e20, "1E+20"},
        {ffGeneral, 15, 0, 0.0001, "0,0001"},
        {ffGeneral, 15, 0, 0.00001, "1E-5"},
        {ffGeneral, 12, 2, -0.0, "0"},
        {ffExponent, 5, 2, 250000, "2,5000E+05"},
        {ffExponent, 3, 0, -0.00123, "-1,23E-3"},
        {ffExponent, 3, 2, 0, "0,00E+00"},
        {ffFixed, 12, 2, 1234.5, "1234,50"},
        {ffFixed, 12, 0, 2.5, "3"},
        {ffFixed, 12, 2, -0.004, "0,00"},
        {ffFixed, 3, 2, 12345, "1,23E+4"},
        {ffNumber, 15, 2, 1234.5, "1.234,50"},
        {ffNumber, 15, 2, -1234567, "-1.234.567,00"},
        {ffNumber, 15, 0, 999.5, "1.000"},
        {ffCurrency, 15, 2, 1234.5, "\u20AC 1.234,50"},
        {ffCurrency, 15, 2, -12.5, "\u20AC -12,50"},
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.kind, c.precision, c.digits, nl()), QString::fromUtf8(c.dutch))
            << int(c.kind) << " " << c.dutch;
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, USFormatSettings()), QStringLiteral("1,234.50"));
    // The settings also decide where the currency sign and the minus go: Dutch puts the minus
    // after the sign, US before it.
    EXPECT_EQ(FloatToStrF(-12.5, ffCurrency, 15, 2, USFormatSettings()), QStringLiteral("-$12.50"));
    EXPECT_EQ(FloatToStrF(std::numeric_limits<double>::quiet_NaN(), ffFixed, 15, 2, nl()),
              QStringLiteral("NAN"));
    EXPECT_EQ(FloatToStrF(-std::numeric_limits<double>::infinity(), ffGeneral, 15, 2, nl()),
              QStringLiteral("-INF"));
}

TEST(FloatToStr, MessageNumbersHaveNoThousandsSeparator)
{
    EXPECT_EQ(FloatToStr(1234567.25, USFormatSettings()), QStringLiteral("1234567.25"));
    EXPECT_EQ(FloatToStr(1234567.25, nl()), QStringLiteral("1234567,25"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 1234567.25, USFormatSettings()),
              QStringLiteral("1234567.25"));
    EXPECT_EQ(FloatToStr(1.5e-7, nl()), QStringLiteral("1,5E-7"));
    EXPECT_EQ(FloatToStr(1e20, nl()), QStringLiteral("1E+20"));
    // The sum is 0.30000000000000004 as a double; the text must not show that last digit.
    EXPECT_EQ(FloatToStr(0.1 + 0.2, nl()), QStringLiteral("0,3"));
    EXPECT_EQ(FloatToStr(100, nl()), QStringLiteral("100"));
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    // Halves like these are exact in binary, so they are true ties. The last two values lie just
    // beside a tie and go to the nearest number.
    const double in[] = {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 254.5, 255.5, 2.4999, 2.5001};
    const long long out[] = {0, 2, 2, 0, -2, -2, 254, 256, 2, 3};
    for (std::size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(RoundHalfEven(in[i]), out[i]) << in[i];
}

TEST(StrToFloat, ReadsByTheGivenSettings)
{
    double d = 0;
    // Blanks around the number are allowed.
    EXPECT_TRUE(TryStrToFloat(QStringLiteral(" 12,5 "), d, nl()));
    EXPECT_EQ(d, 12.5);
    // Under Dutch settings the point is the thousands separator, and it is refused rather than
    // skipped, which would read 125.
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("12.5"), d, nl()));
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("12.5"), d, USFormatSettings()));
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("+1,5E+3"), d, nl()));
    EXPECT_EQ(d, 1500);
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("-,5"), d, nl()));
    EXPECT_EQ(d, -0.5);
    // Also refused are an empty text, an exponent without digits, a second decimal mark or sign,
    // and a value too large for a double.
    for (const char *bad : {"", "1.234,5", "1E", "1E+", "abc", "1,2,3", "--1", "1e999"})
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(bad), d, nl())) << bad;

    long double x = 0;
    // Fits the 80-bit long double, which reaches about 1.19E4932, but not a double, so the type of
    // the variable decides whether the same text is accepted.
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("1,1E4932"), x, nl()));
    EXPECT_GT(x, 1e4931L);
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("1,1E4932"), d, nl()));

    // The same unreadable text yields the fallback here and an exception below.
    EXPECT_EQ(StrToFloatDef(QStringLiteral("x"), 7, nl()), 7);
    EXPECT_THROW(StrToFloat(QStringLiteral("x"), nl()), EConvertError);
}

TEST(FormatSettings, DutchIsTheDefaultAndUsUsesAPoint)
{
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(FormatSettings().ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(UserDefaultFormatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(USFormatSettings().DecimalSeparator, QLatin1Char('.'));
}

} // namespace
