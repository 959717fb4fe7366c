/*
 * Pins the exact bytes of the tagged value stream and reads them back. A value is a tag byte
 * followed by its data, with lengths and numbers in little-endian order, and the writer picks a
 * tag by content and size. Hand-made bytes then cover forms that the writer does not produce here
 * and input that must fail.
 */
#include "platform/stream/ValueStream.h"

#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

// Digits are given in pairs; the literals below are split so that each piece holds one value.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

TEST(ValueStream, TextTagsAndNumbers)
{
    TValueWriter w;
    w.WriteString(QString());
    w.WriteString(QStringLiteral("abc"));
    w.WriteString(QStringLiteral("\u00E9"));
    w.WriteInteger(-128);
    w.WriteInteger(300);
    w.WriteInteger(70000);
    // The empty text gets tag 12 with a four-byte length of 0, plain ASCII gets tag 06 with a
    // one-byte length, and é gets tag 14 with its length in UTF-8 bytes, 2. Integers take the
    // smallest size that fits: 300 is 2c 01 and 70000 is 70 11 01 00.
    EXPECT_EQ(w.Bytes(), hex("1200000000"
                             "0603616263"
                             "1402000000c3a9"
                             "0280"
                             "032c01"
                             "0470110100"));
    TValueReader r(w.Bytes());
    EXPECT_EQ(s(r.ReadString()), "");
    EXPECT_EQ(s(r.ReadString()), "abc");
    EXPECT_EQ(s(r.ReadString()), "\u00E9");
    EXPECT_EQ(r.ReadInteger(), -128);
    EXPECT_EQ(r.ReadInteger(), 300);
    // A float may be read from a value stored as an integer.
    EXPECT_EQ(r.ReadFloat(), 70000.0L);
    EXPECT_TRUE(r.AtEnd());

    // 8-bit texts are Windows-1252; lengths and counts past the end are read errors.
    TValueReader cp(hex("0603"
                        "80e9fc"
                        "0c02000000"
                        "9c41"));
    EXPECT_EQ(s(cp.ReadString()), "\u20AC\u00E9\u00FC");
    EXPECT_EQ(s(cp.ReadString()), "\u0153A");
    // Lengths far beyond the data, a length of 5 with three bytes, tags with nothing behind them,
    // and last a count of 127 with no items following.
    for (const char *bad :
         {"0cffffff7f41", "14ffffffff", "12ffffff3f4100", "0605616263", "02", "07", "047f000000"}) {
        TValueReader b(hex(bad));
        // Only the last input starts with an integer tag, so it alone is read as a count.
        EXPECT_THROW(b.NextValue() == vaInt32 ? (void)b.ReadCount() : (void)b.ReadString(), EReadError)
            << bad;
    }
    // Differs from the usual TPF0 in the last character only.
    TValueReader sig(QByteArray("TPF1"));
    try {
        sig.ReadSignature();
        ADD_FAILURE();
    } catch (const EInvalidStreamFormat &e) {
        EXPECT_EQ(s(e.message()), "Invalid stream format");
    }
}

} // namespace
