/*
 * Checks the conversions between XML Schema texts and native values, and the Base64 form of binary
 * data. The value tests read a text with XSToNative and compare what NativeToXS or the As...
 * methods give back, so most cases run through both directions. Texts that break the lexical form
 * or name an impossible date or time must raise ESOAPConvertError.
 */
#include "platform/soap/XSTypes.h"
#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace soap;

TEST(SoapBase64, LineBreaksAfterEvery76thCharacter)
{
    EXPECT_EQ(EncodeBase64({}), QString());
    const QString s57 = EncodeBase64(QByteArray(57, 'x'));
    // 57 bytes make 57 / 3 * 4 = 76 characters, exactly one full line. The line break follows at
    // once, even with nothing after it, which gives 78.
    EXPECT_EQ(s57.size(), 78);
    EXPECT_TRUE(s57.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(s57.left(76).contains(u'\r'));
    const QString s58 = EncodeBase64(QByteArray(58, 'x'));
    EXPECT_EQ(s58.left(78), s57);
    // The one byte left over becomes four characters, two of them padding: 78 + 4 = 82, with no
    // break after the short line.
    EXPECT_EQ(s58.size(), 82);
    EXPECT_TRUE(s58.endsWith(QStringLiteral("==")));
    EXPECT_EQ(EncodeBase64(QByteArray(114, 'x')).count(QStringLiteral("\r\n")), 2);

    QByteArray bytes;
    // 7 is odd, so 256 steps already pass through every byte value. The 300 bytes encode to 400
    // characters, so decoding also has to skip line breaks.
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
    // AAEC is 00 01 02 and /w== is FF; the blanks and the newline are ignored. The explicit length
    // 4 is needed because the data starts with a zero byte.
    EXPECT_EQ(DecodeBase64(QStringLiteral(" AAEC\n/w== ")), QByteArray("\x00\x01\x02\xff", 4));
}

TEST(SoapXSValues, LexicalFormsBothWays)
{
    // Each text must come back exactly as it went in: without an offset, with Z or with a numeric
    // offset, with a fraction, with a year below 100 and with a negative year.
    const char *dateTimes[] = {"2026-03-01T12:30:05", "2026-03-01T12:30:05.125Z", "2026-03-01T00:00:00+01:00",
                               "0099-12-31T23:59:59-05:30", "-0044-03-15T10:00:00"};
    for (const char *t : dateTimes) {
        TXSDateTime v;
        v.XSToNative(QString::fromLatin1(t));
        EXPECT_EQ(v.NativeToXS(), QString::fromLatin1(t));
    }
    TXSDateTime dt;
    dt.XSToNative(QStringLiteral("2026-03-01T12:30:05.5+02:00"));
    // 12:30:05.5 at +02:00 is 10:30:05.500 in UTC.
    EXPECT_EQ(dt.AsDateTime().toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 30, 5, 500), Qt::UTC));
    dt.SetAsDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(dt.NativeToXS(), QStringLiteral("2026-01-02T03:04:05Z"));

    TXSDate d;
    d.XSToNative(QStringLiteral("2024-02-29+01:00"));
    EXPECT_EQ(d.AsDate(), QDate(2024, 2, 29));
    EXPECT_EQ(d.NativeToXS(), QStringLiteral("2024-02-29+01:00"));
    TXSTime t;
    t.XSToNative(QStringLiteral("23:59:59.999999"));
    EXPECT_EQ(t.NativeToXS(), QStringLiteral("23:59:59.999999"));
    // The value keeps all six digits for its text, but QTime holds milliseconds. The rest is cut
    // off, since rounding up would pass midnight.
    EXPECT_EQ(t.AsTime(), QTime(23, 59, 59, 999));

    TXSDecimal dec;
    dec.XSToNative(QStringLiteral("-0012.3400"));
    // Leading and trailing zeros survive, so the text is not rebuilt from a number.
    EXPECT_EQ(dec.NativeToXS(), QStringLiteral("-0012.3400"));
}

TEST(SoapXSValues, InvalidTextsFail)
{
    // In order: a day that February lacks, month 13, a blank instead of the T, hour 25, an offset
    // beyond 14:00, year zero and an empty text.
    const char *badDateTimes[] = {"2026-02-30T00:00:00",
                                  "2026-13-01T00:00:00",
                                  "2026-03-01 12:00:00",
                                  "2026-03-01T25:00:00",
                                  "2026-03-01T12:00:00+15:00",
                                  "0000-01-01T00:00:00",
                                  ""};
    for (const char *b : badDateTimes) {
        TXSDateTime v;
        try {
            v.XSToNative(QString::fromLatin1(b));
            // Without this line a text that was wrongly accepted would pass the test unnoticed.
            ADD_FAILURE() << b << " was accepted";
        } catch (const ESOAPConvertError &e) {
            // The message ends with the rejected text itself, so for the empty text only the
            // prefix is left.
            EXPECT_EQ(e.message(), QStringLiteral("Invalid property element: ") + QString::fromLatin1(b));
        }
    }
    TXSDate d;
    // 2023 is no leap year, while 29 February 2024 is accepted in the test above.
    EXPECT_THROW(d.XSToNative(QStringLiteral("2023-02-29")), ESOAPConvertError);
    TXSTime t;
    EXPECT_THROW(t.XSToNative(QStringLiteral("12:60:00")), ESOAPConvertError);
}
