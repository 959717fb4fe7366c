/*
 * Checks number formatting, the parameter-kind table, the key filter and the TNumEdit widget built
 * on them. Expected texts are in Dutch notation, with a comma for decimals, except while a
 * CurrentSettings object is alive. Formatting and filter tests call free functions with explicit
 * inputs, whereas the NumEditTest cases drive a real edit through setText, key clicks, the
 * clipboard and focus changes. Those cases follow text from reading through range checking to the
 * held value and back to the formatted text. Messages and beeps are recorded in the fixture, so a
 * refusal is tested by its count and wording.
 */
#include "components/NumEdit.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// toStdString gives UTF-8, so the euro sign in the expected literals matches only when they are
// compiled as UTF-8 too.
std::string s(const QString &q)
{
    return q.toStdString();
}

// Switches the current number settings for one test.
class CurrentSettings
{
public:
    // FormatSettings() hands out shared state by reference. The initializer copies it before the
    // body overwrites it; assigning first would save the new settings and leave them active for
    // later tests.
    explicit CurrentSettings(const TFormatSettings &fs) : m_saved(FormatSettings()) { FormatSettings() = fs; }
    // Restoring in the destructor also covers an ASSERT that leaves the test early.
    ~CurrentSettings() { FormatSettings() = m_saved; }

private:
    TFormatSettings m_saved;
};

// One call of FormatNumValue with its two expected texts. Rows are filled by position, so a field
// added or moved here shifts the meaning of the whole table.
struct FmtCase
{
    TDataType dt;
    TNumericType nt;
    int digits;
    long double value;
    int decimals;
    TParType pt;
    TUnitSystem us;
    // When true the value is divided by the factor of its parameter kind before it is shown; when
    // false the number itself is shown.
    bool scaled;
    // Drops trailing zero decimals, so "2,500" becomes "2,5".
    bool trim;
    const char *dutch;
    // Expected text under US settings; the similarly named field us is the unit system, which
    // changes the number and not the notation.
    const char *us_;
};

TEST(FormatNumValue, KindsValueTypesAndParameterKinds)
{
    // With ptPress the SI factor is 100000, so 250000 shows as 2,500. Unscaled, the same factor
    // moves the decimals five places, more than the three of the pattern, and 250000 shows none.
    // The dtWord row shows that formatting does not enforce the type's range: 1234567 is printed
    // in full. In the ntExponent row, digits 5 counts significant digits: 1,2345E+03.
    const FmtCase cases[] = {
        {dtExtended, ntGeneral, 12, 1234.5, 2, ptNone, usSI, true, false, "1234,5", "1234.5"},
        {dtExtended, ntExponent, 5, 1234.5, 2, ptNone, usSI, true, false, "1,2345E+03", "1.2345E+03"},
        {dtExtended, ntFixed, 12, 1234.5, 2, ptNone, usSI, true, false, "1234,50", "1234.50"},
        {dtExtended, ntNumber, 12, 1234.5, 2, ptNone, usSI, true, false, "1.234,50", "1,234.50"},
        {dtDouble, ntCurrency, 12, -12.5, 2, ptNone, usSI, true, false, "\u20AC -12,50", "-$12.50"},
        // integer types: half to even, plain digits
        {dtInteger, ntGeneral, 12, 2.5, 0, ptNone, usSI, true, false, "2", "2"},
        {dtInteger, ntGeneral, 12, 3.5, 0, ptNone, usSI, true, false, "4", "4"},
        {dtByte, ntGeneral, 12, 254.5, 0, ptNone, usSI, true, false, "254", "254"},
        {dtWord, ntGeneral, 12, 1234567, 0, ptNone, usSI, true, false, "1234567", "1234567"},
        // parameter kinds: shown number is value / factor
        {dtExtended, ntParType, 12, 250000, 2, ptPress, usSI, true, false, "2,500", "2.500"},
        {dtExtended, ntParType, 12, 250000, 2, ptPress, usImperial, true, false, "36,2594", "36.2594"},
        {dtExtended, ntParType, 12, 250000, 2, ptPress, usSI, true, true, "2,5", "2.5"},
        {dtExtended, ntParType, 12, 0, 2, ptNone, usSI, true, false, "0,0000E+00", "0.0000E+00"},
        {dtExtended, ntParType, 12, 1.5, 2, ptLength, usImperial, true, false, "59,0551", "59.0551"},
        // unscaled: the number itself, the pattern's decimals moved by the factor
        {dtExtended, ntParType, 12, 250000, 2, ptPress, usSI, false, false, "250000", "250000"},
        {dtExtended, ntParType, 12, 1.5, 2, ptLength, usImperial, false, false, "1,50", "1.50"},
        {dtExtended, ntParType, 12, 2500, 2, ptEnergy, usSI, false, false, "2500", "2500"},
    };
    for (const FmtCase &c : cases) {
        // Formats anew at each call, so the second call below sees the settings that were switched
        // in between.
        const auto fmt = [&]() {
            return FormatNumValue(c.dt, c.nt, c.digits, c.value, c.decimals, c.pt, c.us, QString(), 1, 0,
                                  c.scaled, c.trim);
        };
        EXPECT_EQ(s(fmt()), c.dutch) << c.dutch;
        // Lives until the end of the loop body, which brings the Dutch notation back before the
        // next row.
        CurrentSettings us(USFormatSettings());
        EXPECT_EQ(s(fmt()), c.us_) << c.us_;
    }
    // Custom scale and offset: number = value / scale + offset.
    EXPECT_EQ(
        s(FormatNumValue(dtExtended, ntFixed, 12, 300, 1, ptNone, usSI, QString(), 100, 273.15, true, false)),
        "276,2");
    // A pattern passed in is used instead of the table's. Here its single decimal stays, giving
    // 1,2.
    EXPECT_EQ(s(FormatNumValue(dtExtended, ntParType, 12, 1.23456, 2, ptRho, usSI, QStringLiteral("0.0"), 1,
                               0, false, false)),
              "1,2");
    // The same pattern with ptPress loses its only decimal to the five-place shift.
    EXPECT_EQ(s(FormatNumValue(dtExtended, ntParType, 12, 123456, 2, ptPress, usSI, QStringLiteral("0.0"), 1,
                               0, false, false)),
              "123456");
}

TEST(ParTypeTable, FormatsUnitsAndFactors)
{
    // Stops the test here on a wrong size, because the loop below indexes the table unchecked. A
    // new parameter kind needs this number raised.
    ASSERT_EQ(ParTypeTable.size(), 34u);
    // Row i must describe the kind whose enum value is i, so table and enum have to be extended in
    // the same place.
    for (int i = 0; i < ParTypeCount; ++i)
        EXPECT_EQ(int(ParTypeTable[std::size_t(i)].kind), i);
    EXPECT_EQ(s(ParTypeUnit(ptPress, usImperial)), "[psi]");
    EXPECT_EQ(s(ParTypeFormat(ptMomInertia, usImperial)), "0.###");
    EXPECT_DOUBLE_EQ(ParTypeFactor(ptSFCshaft, usSI), 1.0 / 3600000);
    // The held value is divided by the factor, so a difference of 5 held units shows as 9.
    EXPECT_DOUBLE_EQ(ParTypeFactor(ptTemp, usImperial), 5.0 / 9);
    // Required and optional places both count: three zeros and two hashes make 5.
    EXPECT_EQ(FormatDecimalCount(QStringLiteral("0.000##")), 5);
    EXPECT_EQ(FormatDecimalCount(QStringLiteral("0")), 0);
    // The length covers the whole exponent part, "E+00", and not just its digits.
    EXPECT_EQ(FormatExponentLength(QStringLiteral("0.0000E+00")), 4);
    EXPECT_EQ(FormatExponentLength(QStringLiteral("0.00")), 0);
}

// Gives each test a fresh edit and an empty message record. msgs is declared before edit, so it is
// built first and destroyed last and is there for the edit's whole life. It also records messages
// from other edits that a test creates.
class NumEditTest : public ::testing::Test
{
protected:
    TestEnv::ScriptedMessages msgs;
    TNumEdit edit;

    // Range messages quote the object name, so the expected texts below depend on it.
    NumEditTest() { edit.setObjectName(QStringLiteral("PrijsEdit")); }
    int shown() { return int(msgs->shown.size()); }
    // Returns an empty string when nothing was shown, which gives a failed comparison instead of a
    // call to last() on an empty list.
    std::string lastMessage() { return msgs->shown.isEmpty() ? std::string() : s(msgs->shown.last().text); }
    // Types the text as keys into an emptied edit.
    void type(const QString &keys)
    {
        // setText does not pass through the key filter, unlike the key clicks that follow.
        edit.setText(QString());
        QTest::keyClicks(&edit, keys);
    }
};

TEST_F(NumEditTest, CreationDefaults)
{
    EXPECT_EQ(s(edit.text()), "0");
    EXPECT_EQ(edit.DataType(), dtExtended);
    EXPECT_EQ(edit.NumericType(), ntGeneral);
    EXPECT_EQ(edit.Digits(), 12);
    EXPECT_EQ(edit.Decimals(), 2);
    EXPECT_EQ(edit.Min(), 0);
    EXPECT_EQ(edit.Max(), 0);
    EXPECT_TRUE(edit.Validate());
    EXPECT_TRUE(edit.IsValid);
    EXPECT_EQ(edit.width(), 85);
}

// Validation is on from the start while Min and Max are both 0, so other tests must widen the
// range or switch validation off before they can hold another number.
TEST_F(NumEditTest, DefaultRangeRefusesAllButZero)
{
    edit.SetValue(5);
    EXPECT_EQ(edit.Value(), 0);
    ASSERT_EQ(shown(), 1);
    EXPECT_EQ(lastMessage(), "Value of PrijsEdit (=5), form (no name) must be between 0 and 0");
    EXPECT_EQ(msgs->shown.last().type, TMsgDlgType::mtError);
    EXPECT_EQ(msgs->shown.last().buttons, TMsgDlgButtons(mbOK));
}

// Min can't pass Max: a higher Min is lowered to Max. With Max still 0, SetMin(5) therefore ends
// at 0, and callers have to raise Max first.
TEST_F(NumEditTest, RangeInterlockNeedsMaxBeforeMin)
{
    edit.SetMin(5); // above Max 0
    EXPECT_EQ(edit.Min(), 0);

    edit.SetMax(1000);
    edit.SetMin(-1000);
    EXPECT_EQ(edit.Min(), -1000);
    // Both bounds belong to the range. The last value held after the loop is 1000, which the
    // refused 1000.5 below must leave in place.
    for (long double v : {-1000.0L, 0.0L, 999.5L, 1000.0L}) {
        edit.SetValue(v);
        EXPECT_EQ(edit.Value(), v);
    }
    EXPECT_EQ(shown(), 0);
    edit.SetValue(1000.5);
    EXPECT_EQ(edit.Value(), 1000);
    EXPECT_EQ(shown(), 1);

    // A held value outside a new bound follows it.
    edit.SetMax(500);
    EXPECT_EQ(edit.Value(), 500);
    edit.SetMin(600); // above Max: becomes Max
    EXPECT_EQ(edit.Min(), 500);

    // Validate switched on puts an outside value back to Min.
    TNumEdit e2;
    // With validation off, 77 is held although both bounds are 0; only switching it on applies the
    // range.
    e2.SetValidate(false);
    e2.SetValue(77);
    e2.SetValidate(true);
    EXPECT_EQ(e2.Value(), 0);
}

TEST_F(NumEditTest, ValueTypeRangesAndAsConversions)
{
    // The range is still 0 to 0, so the values below could not be held with validation on.
    edit.SetValidate(false);
    edit.SetValue(-2147483648.0L);
    EXPECT_EQ(edit.AsInteger(), 0); // outside the integer range
    EXPECT_EQ(edit.AsLongint(), 0);
    EXPECT_EQ(edit.AsDouble(), -2147483648.0);
    // A conversion returns 0 for a value outside the target type, not the nearest bound.
    edit.SetValue(255.5);
    EXPECT_EQ(edit.AsByte(), 0);
    edit.SetValue(254.5);
    EXPECT_EQ(edit.AsByte(), 254);
    // The range is tested before rounding. Half to even would turn -128.5 into -128, which fits,
    // yet the result is 0; -127.5 lies inside and then rounds to -128.
    edit.SetValue(-128.5);
    EXPECT_EQ(edit.AsShortInt(), 0);
    edit.SetValue(-127.5);
    EXPECT_EQ(edit.AsShortInt(), -128);
    edit.SetValue(65534.5);
    EXPECT_EQ(edit.AsWord(), 65534);
    // Beyond the largest float, about 3.4e38, but well within a double.
    edit.SetValue(1e39L);
    EXPECT_EQ(edit.AsSingle(), 0.0f);
    EXPECT_EQ(edit.AsDouble(), 1e39);

    // The value is read from the text first.
    edit.setText(QStringLiteral("41,5"));
    // No UpdateValue call is needed first. The 41,5 in the text rounds half to even, giving 42.
    EXPECT_EQ(edit.AsInteger(), 42);

    // Setting the data type clamps the held value to its range.
    edit.SetValue(-2147483648.0L);
    edit.SetDataType(dtInteger);
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(edit.Decimals(), 0);
    EXPECT_EQ(edit.Min(), 0);
    TNumEdit e2;
    e2.SetDataType(dtByte);
    // Bounds are limited to the data type as well, so 300 becomes 255 for a byte.
    e2.SetMax(300);
    EXPECT_EQ(e2.Max(), 255);
    e2.SetParType(ptPress); // a parameter kind makes it an extended parameter edit
    EXPECT_EQ(e2.DataType(), dtExtended);
    EXPECT_EQ(e2.NumericType(), ntParType);
    EXPECT_EQ(e2.Decimals(), 5); // "0.000##"
    // The last setter wins: choosing a data type drops the parameter kind, just as SetParType
    // replaced dtByte. Code that sets both must mind the order.
    e2.SetDataType(dtDouble);
    EXPECT_EQ(e2.ParType(), ptNone);
}

// Takes an empty text through three settings: by default it reads as 0 and is rewritten to "0";
// with AllowEmpty it still reads as 0 but stays blank; with ClearIsNaN as well it is held as NaN.
// NaN passes the range check without a message.
TEST_F(NumEditTest, EmptyTextWithAllowEmptyAndClearIsNaN)
{
    edit.SetMax(100);
    edit.SetValue(7);

    edit.setText(QString());
    EXPECT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(s(edit.text()), "0");

    edit.SetAllowEmpty(true);
    edit.setText(QString());
    EXPECT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(s(edit.text()), "");

    edit.SetClearIsNaN(true);
    edit.setText(QString());
    EXPECT_TRUE(edit.UpdateValue(true));
    // NaN compares unequal to everything, itself included, so an equality check would fail here.
    EXPECT_TRUE(std::isnan(edit.Value()));
    EXPECT_EQ(s(edit.text()), "");

    // Puts a real number in first, so that Clear() has something to remove.
    edit.SetValue(3);
    edit.Clear();
    EXPECT_TRUE(std::isnan(edit.Value()));
    EXPECT_EQ(s(edit.text()), "");
    EXPECT_EQ(shown(), 0);
}

TEST_F(NumEditTest, UnreadableTextIsReportedNotZero)
{
    edit.SetMax(100);
    edit.SetValue(12);
    // An exponent without digits, a sign in the middle and plain letters. setText puts them in
    // directly, past the filter that typed keys meet.
    for (const char *bad : {"1E", "1-2", "abc"}) {
        // Emptied in each round so that the count of one message applies to this text alone.
        msgs->shown.clear();
        edit.setText(QString::fromLatin1(bad));
        EXPECT_FALSE(edit.UpdateValue(true)) << bad;
        EXPECT_FALSE(edit.IsValid);
        EXPECT_EQ(edit.Value(), 12) << bad;
        ASSERT_EQ(shown(), 1) << bad;
        EXPECT_EQ(lastMessage(), std::string("'") + bad + "' is no valid numeric input.");
    }
    // A readable text must also set IsValid back to true after the failures above.
    edit.setText(QStringLiteral("13,5"));
    EXPECT_TRUE(edit.UpdateValue(true));
    EXPECT_TRUE(edit.IsValid);
    EXPECT_EQ(edit.Value(), 13.5);
}

TEST_F(NumEditTest, ReadingTypedTextByKindScaleAndFactor)
{
    edit.SetMax(1e9);
    edit.SetMin(-1e9);

    edit.SetNumericType(ntCurrency);
    // Parentheses mean a negative amount: (12,50) is read as -12.5 and written back with a minus
    // sign.
    edit.setText(QStringLiteral("(12,50)"));
    ASSERT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), -12.5);
    EXPECT_EQ(s(edit.text()), "\u20AC -12,50");
    edit.setText(QStringLiteral("\u20AC 1.234,50"));
    ASSERT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), 1234.5);

    edit.SetParType(ptPress); // typed bar, held Pa
    edit.setText(QStringLiteral("2,5"));
    ASSERT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), 250000);
    EXPECT_EQ(s(edit.text()), "2,500");
    // Only the text changes with the unit system; the value stays in its held unit and is
    // formatted again.
    edit.SetUnitSystem(usImperial);
    EXPECT_EQ(s(edit.text()), "36,2594");

    TNumEdit scaled;
    scaled.SetMax(1e6);
    scaled.SetCustomScale(100);
    scaled.SetScaleOffset(1);
    scaled.setText(QStringLiteral("3"));
    ASSERT_TRUE(scaled.UpdateValue(true));
    EXPECT_EQ(scaled.Value(), 200); // (3 - 1) * 100

    // OnSetNumValue may change the value, OnGetNumtext the text.
    TNumEdit ev;
    ev.SetMax(100);
    // Runs on the number read from the text, before it is held: 4 becomes 8. The text is then
    // built from 8, and OnGetNumText appends " st".
    ev.OnSetNumValue = [](QObject *, const QString &, Extended &v) { v *= 2; };
    ev.OnGetNumText = [](QObject *, Extended, Extended, QString &t) { t += QStringLiteral(" st"); };
    ev.setText(QStringLiteral("4"));
    ASSERT_TRUE(ev.UpdateValue(true));
    // Still 8 and not 16, so asking for the value does not send the text just written through the
    // doubling handler again.
    EXPECT_EQ(ev.Value(), 8);
    EXPECT_EQ(s(ev.text()), "8 st");
    EXPECT_EQ(shown(), 0);

    // OnRangeValidate can refuse with its own text.
    ev.OnRangeValidate = [](QObject *, Extended v, Extended, Extended, QString &err) {
        if (v == 6) err = QStringLiteral("Geen zes");
    };
    // OnSetNumValue doubles 3 to 6 before the range check sees it, which is why the handler above
    // tests for 6. The refused number leaves 8 held.
    ev.setText(QStringLiteral("3"));
    EXPECT_FALSE(ev.UpdateValue(true));
    EXPECT_EQ(lastMessage(), "Geen zes");
    EXPECT_EQ(ev.Value(), 8);
}

struct KeyCase
{
    TNumericType nt;
    const char *before; // "|" marks the caret
    // A '\b' stands for the Backspace key, which goes through the same filter.
    char key;
    // Insert lets the key through. Refuse is for a key that can occur in a number but not at this
    // place; Drop is for one that doesn't belong in this kind of input.
    TNumKeyVerdict verdict;
};

// A minus fits at the start or right after E, and E needs a digit before it and may occur once. In
// "1E|+5" nothing may come between E and its sign, and Backspace is refused because removing E
// would leave 1+5.
TEST(NumEditKeyFilter, FloatKindsSignAndExponentRules)
{
    const KeyCase cases[] = {
        {ntGeneral, "1E|", '+', TNumKeyVerdict::Insert},
        {ntGeneral, "1|", '+', TNumKeyVerdict::Refuse},
        {ntGeneral, "1|", 'e', TNumKeyVerdict::Insert}, // becomes "E"
        {ntGeneral, "|", 'E', TNumKeyVerdict::Refuse},
        {ntGeneral, "1,|", 'E', TNumKeyVerdict::Refuse},
        {ntGeneral, "1E5|", 'E', TNumKeyVerdict::Refuse},
        {ntGeneral, "|1", '-', TNumKeyVerdict::Insert},
        {ntGeneral, "1|", '-', TNumKeyVerdict::Refuse},
        {ntGeneral, "1E|", '-', TNumKeyVerdict::Insert},
        {ntGeneral, "1E5|", '-', TNumKeyVerdict::Refuse},
        {ntGeneral, "1E|+5", '3', TNumKeyVerdict::Refuse},
        {ntGeneral, "1E|+5", '\b', TNumKeyVerdict::Refuse},
        {ntGeneral, "1E+|5", '\b', TNumKeyVerdict::Insert},
        {ntGeneral, "1,5|", ',', TNumKeyVerdict::Refuse},
        {ntGeneral, "1|", '.', TNumKeyVerdict::Drop},
        {ntGeneral, "1|", 'x', TNumKeyVerdict::Drop},
        {ntExponent, "2|", ',', TNumKeyVerdict::Insert},
        {ntParType, "2|", 'E', TNumKeyVerdict::Insert},
    };
    for (const KeyCase &c : cases) {
        TNumKeyContext ctx;
        ctx.numericType = c.nt;
        TNumKeyState st;
        st.text = QString::fromLatin1(c.before).remove(QLatin1Char('|'));
        // The bar's index equals the caret position once the bar is removed: "1E|+5" gives text
        // 1E+5 and caret 2. Caret and selection start are equal, so nothing is selected.
        st.cursor = st.selStart = int(QString::fromLatin1(c.before).indexOf(QLatin1Char('|')));
        const QChar key = c.key == '\b' ? QChar(8) : QChar::fromLatin1(c.key);
        const TNumKeyResult r = NumEditKeyFilter(ctx, st, key);
        EXPECT_EQ(int(r.verdict), int(c.verdict)) << c.before << " + " << c.key;
        // The filter also returns the key to insert, which may differ from the one pressed.
        if (c.key == 'e') {
            EXPECT_EQ(r.key, QLatin1Char('E'));
        }
    }
    // For integer types the separator and E are dropped, while the float kinds above refuse them
    // only where they are out of place.
    TNumKeyContext integer;
    integer.integerType = true;
    EXPECT_EQ(
        int(NumEditKeyFilter(integer, TNumKeyState{QStringLiteral("1"), 1, 1, 0}, QLatin1Char(',')).verdict),
        int(TNumKeyVerdict::Drop));
    EXPECT_EQ(
        int(NumEditKeyFilter(integer, TNumKeyState{QStringLiteral("1"), 1, 1, 0}, QLatin1Char('E')).verdict),
        int(TNumKeyVerdict::Drop));
}

TEST(NumEditKeyFilter, FixedPointIntegerPartAndDecimals)
{
    TNumKeyContext ctx;
    ctx.numericType = ntFixed;
    // The integer part gets maxLength minus the decimals and one place for the separator: 12 - 2 -
    // 1 = 9 digits.
    ctx.maxLength = 12;
    ctx.decimals = ctx.effectiveDecimals = 2;
    ctx.exponentLength = 4;
    const auto run = [&](const QString &text, int cursor, QChar key) {
        return NumEditKeyFilter(ctx, TNumKeyState{text, cursor, cursor, 0}, key);
    };
    // nine integer digits fill the integer part; the next digit at the end becomes the separator
    TNumKeyResult r = run(QStringLiteral("123456789"), 9, QLatin1Char('5'));
    EXPECT_EQ(int(r.verdict), int(TNumKeyVerdict::Insert));
    EXPECT_EQ(r.key, QLatin1Char(','));
    // In the middle of the digits no separator can stand in for the key, so a full integer part
    // simply refuses it.
    EXPECT_EQ(int(run(QStringLiteral("123456789"), 4, QLatin1Char('5')).verdict),
              int(TNumKeyVerdict::Refuse));
    EXPECT_EQ(int(run(QStringLiteral("12345678"), 8, QLatin1Char('5')).verdict), int(TNumKeyVerdict::Insert));
    EXPECT_EQ(int(run(QStringLiteral("1234567"), 7, QLatin1Char('5')).verdict), int(TNumKeyVerdict::Insert));
    EXPECT_EQ(int(run(QStringLiteral("123456789,5"), 3, QLatin1Char('5')).verdict),
              int(TNumKeyVerdict::Refuse));
    // up to Decimals + 4 decimals while typing
    EXPECT_EQ(int(run(QStringLiteral("1,23456"), 7, QLatin1Char('7')).verdict), int(TNumKeyVerdict::Insert));
    // Already six decimals, the limit of 2 + 4; the text before it had five and could take one
    // more.
    EXPECT_EQ(int(run(QStringLiteral("1,234567"), 8, QLatin1Char('7')).verdict), int(TNumKeyVerdict::Refuse));
    // separator rules
    EXPECT_EQ(int(run(QStringLiteral("1,5"), 3, QLatin1Char(',')).verdict), int(TNumKeyVerdict::Refuse));
    // A separator after the first digit would leave three decimals, over the limit of 2. One place
    // further on it leaves two and is accepted.
    EXPECT_EQ(int(run(QStringLiteral("1234"), 1, QLatin1Char(',')).verdict), int(TNumKeyVerdict::Refuse));
    EXPECT_EQ(int(run(QStringLiteral("1234"), 2, QLatin1Char(',')).verdict), int(TNumKeyVerdict::Insert));
    EXPECT_EQ(int(run(QStringLiteral("12"), 1, QLatin1Char('-')).verdict), int(TNumKeyVerdict::Refuse));
    EXPECT_EQ(int(run(QStringLiteral("12"), 2, QLatin1Char('E')).verdict), int(TNumKeyVerdict::Refuse));
    // the shown text is cleaned of thousands separators and currency before the key is applied
    r = NumEditKeyFilter(ctx, TNumKeyState{QStringLiteral("\u20AC 1.234,50"), 7, 7, 0}, QLatin1Char('9'));
    EXPECT_EQ(s(r.state.text), "1234,50");
    // The caret moves with the text: of the seven characters before it, the euro sign, the space
    // and the dot are removed, leaving 4.
    EXPECT_EQ(r.state.cursor, 4);
    // a selection over the separator goes to the end of the text
    r = NumEditKeyFilter(ctx, TNumKeyState{QStringLiteral("123,45"), 2, 2, 2}, QLatin1Char('7'));
    // The selection holds just "3,". Removing only that would join the rest into 1245, so the old
    // decimals go too.
    EXPECT_EQ(s(r.state.text), "12");
    EXPECT_EQ(int(r.verdict), int(TNumKeyVerdict::Insert));
    // The lambda captured ctx by reference, so the next call already works without decimals.
    ctx.decimals = ctx.effectiveDecimals = 0;
    EXPECT_EQ(int(run(QStringLiteral("12"), 2, QLatin1Char(',')).verdict), int(TNumKeyVerdict::Refuse));
}

TEST_F(NumEditTest, TypedKeysReachTheText)
{
    edit.SetMax(1e9);
    type(QStringLiteral("1e+5"));
    EXPECT_EQ(s(edit.text()), "1E+5");
    EXPECT_EQ(msgs->beeps, 0);
    type(QStringLiteral("1+"));
    EXPECT_EQ(s(edit.text()), "1");
    // A refused key beeps and leaves the text as it was.
    EXPECT_EQ(msgs->beeps, 1);
    type(QStringLiteral("12.5a,5"));
    // The dot and the letter are left out while the keys around them arrive: 12, 5, comma, 5.
    EXPECT_EQ(s(edit.text()), "125,5");

    edit.SetNumericType(ntFixed);
    // Leaves 6 - 2 - 1 = 3 integer digits. Typing 12345 fills them with 123, the 4 turns into the
    // comma and is itself lost, and the 5 becomes the first decimal.
    edit.SetDigits(6);
    type(QStringLiteral("12345"));
    EXPECT_EQ(s(edit.text()), "123,5"); // the digit after a full integer part became the separator
    EXPECT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(s(edit.text()), "123,50");
}

TEST_F(NumEditTest, PasteIsReadAndRangeChecked)
{
    QClipboard *cb = QGuiApplication::clipboard();
    edit.SetMax(1000);
    edit.SetValue(10);
    cb->setText(QStringLiteral("500,25"));
    // Selects the old text so that the paste replaces it instead of being added to it.
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Value(), 500.25);
    EXPECT_EQ(s(edit.text()), "500,25");

    cb->setText(QStringLiteral("5000"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Value(), 500.25);
    // A paste outside the range brings back the previous text as well as the previous value.
    EXPECT_EQ(s(edit.text()), "500,25");
    ASSERT_EQ(shown(), 1);
    EXPECT_EQ(lastMessage(), "Value of PrijsEdit (=5000), form (no name) must be between 0 and 1000");

    cb->setText(QStringLiteral("twaalf"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s(edit.text()), "500,25");
    // Text without a number is refused with a beep, whereas the out-of-range paste above gave a
    // message.
    EXPECT_EQ(msgs->beeps, 1);
}

TEST_F(NumEditTest, RangeCheckSkippedWhileCancelHasTheFocus)
{
    QDialog form;
    form.setObjectName(QStringLiteral("OptiesForm"));
    auto *lay = new QVBoxLayout(&form);
    // The edit and the buttons belong to the form, which deletes them when it goes out of scope.
    auto *e = new TNumEdit(&form);
    e->setObjectName(QStringLiteral("AantalEdit"));
    e->SetMax(10);
    auto *ok = new QPushButton(QStringLiteral("OK"), &form);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &form);
    cancel->setProperty("ModalResult", int(mrCancel));
    lay->addWidget(e);
    lay->addWidget(ok);
    lay->addWidget(cancel);
    form.show();
    form.activateWindow();
    // Focus only works in an active window; without this wait the hasFocus checks below could fail
    // for no fault of the edit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Moves the focus away first, so that the edit's taking it back can be seen.
    ok->setFocus();
    e->setText(QStringLiteral("50"));
    EXPECT_FALSE(e->UpdateValue(true)); // takes the focus back
    EXPECT_TRUE(e->hasFocus());
    ASSERT_EQ(shown(), 1);
    EXPECT_EQ(lastMessage(), "Value of AantalEdit (=50), form OptiesForm must be between 0 and 10");

    // Leaving the edit for Cancel: no message.
    e->setText(QStringLiteral("50"));
    // The edit had the focus again after the refusal, so this is a real focus change away from it
    // with 50 still in the text.
    cancel->setFocus();
    ASSERT_TRUE(CancelButtonFocused(&form));
    EXPECT_EQ(shown(), 1);
    // Returns true although 50 is above Max, so true does not prove that the number is in range
    // while Cancel has the focus.
    EXPECT_TRUE(e->UpdateValue(true));
    EXPECT_EQ(shown(), 1);
}

TEST_F(NumEditTest, ExpressionsGoThroughTheParserAndAreRangeChecked)
{
    // Stands in for the parser: it knows two expressions and throws on anything else, like a
    // syntax error.
    SetNumExprEvaluator([](QObject *, const QString &, const TOnCheckVariableEvent &, const QString &expr) {
        if (expr == QLatin1String("2*3")) return Extended(6);
        if (expr == QLatin1String("99*99")) return Extended(9801);
        throw std::runtime_error("syntax");
    });
    // The evaluator is shared by the whole program, so it must be taken out again even when the
    // test ends early.
    const auto reset = qScopeGuard([]() { SetNumExprEvaluator({}); });
    edit.SetMax(100);
    edit.OnExprCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = true; };
    edit.setText(QStringLiteral("2*3"));
    EXPECT_EQ(edit.Value(), 6);
    EXPECT_EQ(s(edit.text()), "2*3"); // the expression stays visible
    edit.setText(QStringLiteral("99*99"));
    EXPECT_FALSE(edit.UpdateValue(true));
    // Value() starts by reading the text, so the number still held after the refusal is checked
    // through GetFValue().
    EXPECT_EQ(edit.GetFValue(), 6);
    EXPECT_EQ(shown(), 1);
    edit.setText(QStringLiteral("7,5"));
    EXPECT_TRUE(edit.UpdateValue(true));
    EXPECT_EQ(edit.Value(), 7.5);
    edit.setText(QStringLiteral("2*"));
    // The parser's exception passes through UpdateValue unchanged, so callers that allow
    // expressions must be ready to catch it.
    EXPECT_THROW(edit.UpdateValue(true), std::runtime_error);

    // Without expressions the text is cleaned to its number characters.
    edit.SetInhibitExprCheckVar(true);
    edit.setText(QStringLiteral("2*3"));
    EXPECT_TRUE(edit.UpdateValue(true));
    // The asterisk is removed and the digits close up, so 2*3 is read as 23 and not 6.
    EXPECT_EQ(edit.Value(), 23);
}

} // namespace
