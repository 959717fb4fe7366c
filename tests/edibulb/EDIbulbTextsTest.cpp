// Time texts of format 304 in several zones, their reading, and the CDATA and
// number text routines.
#include "edibulb/EDIbulbUnit.h"
#include "platform/format/ConvertError.h"

#include <gtest/gtest.h>

namespace {

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return TDateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// Gives whole seconds, so a difference of milliseconds between two times does not show in a
// comparison.
QString text(TDateTime t)
{
    return t.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Sets the shared zone for one block and puts the former one back when the block ends, so that
// later tests in the same process don't inherit it.
class ZoneScope
{
public:
    // The old zone is copied before the body overwrites it; a reference kept here would see the
    // new zone and restore nothing.
    explicit ZoneScope(const char *zone) : m_old(EDIbulbTimeZone())
    {
        EDIbulbTimeZone() = QTimeZone(QByteArray(zone));
    }
    ~ZoneScope() { EDIbulbTimeZone() = m_old; }

private:
    QTimeZone m_old;
};

} // namespace

// The digits are UTC and the suffix is the offset already taken off: 12:30:05 in an Amsterdam
// summer, less two hours, becomes 103005+02:00. The date moves along, so the zero time, midnight
// of 1899-12-30, falls on 18991229 at 23:00.
TEST(EDIbulbTimeText, WritesUtcDigitsWithTheLocalOffset)
{
    struct Case
    {
        const char *zone;
        TDateTime local;
        const char *expected;
    };
    const Case cases[] = {
        {"Europe/Amsterdam", at(2024, 1, 15, 12, 0, 0), "20240115110000+01:00"}, // winter
        {"Europe/Amsterdam", at(2024, 7, 1, 12, 30, 5), "20240701103005+02:00"}, // summer
        {"Europe/Amsterdam", TDateTime(0), "18991229230000+01:00"}, // the empty time: 1970's offset
        {"America/New_York", at(2024, 1, 15, 6, 0, 0), "20240115110000-05:00"}, // a negative offset
        {"America/New_York", at(2024, 7, 1, 0, 15, 0), "20240701041500-04:00"}, // over midnight
        {"Asia/Kolkata", at(2024, 1, 1, 5, 30, 0), "20240101000000+05:30"},     // half hours
        {"Europe/Amsterdam", at(1930, 6, 1, 12, 0, 0), "19300601110000+01:00"}, // no local mean time
    };
    for (const Case &c : cases) {
        // Needs a name: an unnamed object would be destroyed at the end of this statement, before
        // the checks below run.
        const ZoneScope zone(c.zone);
        EXPECT_EQ(EDIbulbDateTimeStr(c.local), QLatin1String(c.expected)) << c.zone << " " << c.expected;
        EXPECT_EQ(EDIbulbMsgDateTimeStr(c.local), QLatin1String(c.expected));
    }
}

TEST(EDIbulbTimeText, ConvertsStoredUtcTimesToLocalAndBack)
{
    const ZoneScope zone("Europe/Amsterdam");
    EXPECT_EQ(text(EDIbulbUtcToLocal(at(2024, 1, 15, 10))), "2024-01-15 11:00:00");
    EXPECT_EQ(text(EDIbulbUtcToLocal(at(2024, 7, 1, 10))), "2024-07-01 12:00:00");
    EXPECT_EQ(text(EDIbulbLocalToUtc(at(2024, 7, 1, 12))), "2024-07-01 10:00:00");
    EXPECT_EQ(text(EDIbulbUtcToLocal(TDateTime(0))), "1899-12-30 01:00:00");
}

// No zone is set here, as the shift comes from the text itself: 11:00 with +01:00 gives 12:00, and
// the same text with the offset ignored stays 11:00.
TEST(EDIbulbTimeText, ReadsTheTextsOfTheExchange)
{
    struct Case
    {
        const char *text;
        bool ignoreOffset;
        const char *expected;
    };
    const Case cases[] = {
        {"20240115110000+01:00", false, "2024-01-15 12:00:00"},
        {"20240115110000+01:00", true, "2024-01-15 11:00:00"},
        {"20240115", false, "2024-01-15 00:00:00"},             // a date is midnight
        {"202401151130", false, "2024-01-15 11:30:00"},         // no seconds
        {"20240115110000+02:30", false, "2024-01-15 13:30:00"}, // half hours
        {"20240115110000-05:00", false, "2024-01-15 06:00:00"},
        {"20240115110000", false, "2024-01-15 11:00:00"},       // no offset
        {"2024011511+1", false, "2024-01-15 11:01:00"},         // a "+" before position 15 is no offset
        {"20240115110000+1:00", false, "2024-01-15 11:00:00"},  // an offset of other than five characters
        {"20240115110000+ab:cd", false, "2024-01-15 11:00:00"}, // no numbers: zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(EDIbulbStrToDateTime(QLatin1String(c.text), c.ignoreOffset)), c.expected) << c.text;
}

// Covers seven characters, month 13, 30 February, a letter among the digits, hour 25 and the empty
// text; each must raise the conversion error instead of yielding some time.
TEST(EDIbulbTimeText, RefusesTextsThatAreNoTime)
{
    for (const char *bad : {"2024011", "20241315", "20240230", "2024x115", "20240115256000", ""})
        EXPECT_THROW(EDIbulbStrToDateTime(QLatin1String(bad), false), EConvertError) << bad;
}

TEST(EDIbulbTexts, CDataAndCommas)
{
    EXPECT_EQ(StripCDATA(QStringLiteral("<![CDATA[Kweker & Zn]]>")), QStringLiteral("Kweker & Zn"));
    EXPECT_EQ(StripCDATA(QStringLiteral("Kweker")), QStringLiteral("Kweker"));
    // The opening mark counts only at the very start, so one leading space leaves the whole text
    // as it was.
    EXPECT_EQ(StripCDATA(QStringLiteral(" <![CDATA[x]]>")), QStringLiteral(" <![CDATA[x]]>"));
    EXPECT_EQ(StripCDATA(QStringLiteral("<![CDATA[")), QString());
    EXPECT_EQ(WrapCDATA(QStringLiteral("a<b")), QStringLiteral("<![CDATA[a<b]]>"));
    // Only the outer end mark may go; cutting at the first one would return just x.
    EXPECT_EQ(StripCDATA(WrapCDATA(QStringLiteral("x]]>y"))), QStringLiteral("x]]>y"));
    EXPECT_EQ(CommaToPoint(QStringLiteral("1,5,0")), QStringLiteral("1.5.0"));
}
