/*
 * Checks the reversible string cipher and the MD5 helper against fixed answers and against each
 * other. Encryption is compared with known hex, then decryption of that hex must give back the
 * text, so an error shared by both directions still shows up. Further tests cover lengths, empty
 * input, a different key and hex that is malformed. The cases are independent and share no state.
 */
#include "core/QVutilUnit.h"

#include <gtest/gtest.h>

// Values worked out independently (Blowfish of OpenSSL checked against the
// published test vectors, chaining and the last partial block done by hand).
TEST(StringCipher, KnownAnswers)
{
    struct Case
    {
        const char *text;
        const char *key;
        // Two digits per UTF-8 byte, without padding to a full block: "Wachtwoord1" has 11 bytes
        // and gives 22 digits, while an accented letter counts as two bytes.
        const char *hex;
    };
    const Case cases[] = {
        {"abcde", "A1B2C3D4", "FF312D2F8D"},
        {"12345678", "A1B2C3D4", "5BD3328908D6ADDC"},
        {"Wachtwoord1", "A1B2C3D4", "7986C575D0689A5E0FC2E3"},
        {"Bloembollen handel 16", "0F0F0F0F", "BEA08E090ED7BCECFCE6F53554ACC523F3D63E404D"},
        {"geheim\xc3\xa9 wachtwoord \xc3\xbc", "A1B2C3D4", "64C3C10B9D755521857A1F0979CDF57F645D82B379D1"},
        {"x", "", "49"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(EncryptStringHex(text, key), QString::fromLatin1(c.hex)) << c.text;
        EXPECT_EQ(DecryptStringHex(QString::fromLatin1(c.hex), key), text) << c.text;
        // Lower-case hex must decipher too, although EncryptStringHex itself writes upper case.
        EXPECT_EQ(DecryptStringHex(QString::fromLatin1(c.hex).toLower(), key), text) << c.text;
    }
}

TEST(StringCipher, LengthsAndRoundTrips)
{
    const QString key = QStringLiteral("5E6F7A8B");
    EXPECT_EQ(EncryptStringHex(QStringLiteral("abcde"), key).size(), 10);
    EXPECT_EQ(EncryptStringHex(QStringLiteral("abcdefghi"), key).size(), 18);
    EXPECT_EQ(EncryptStringHex(QString(), key), QString());
    EXPECT_EQ(DecryptStringHex(QString(), key), QString());
    for (const QString &t :
         {QStringLiteral("a"), QStringLiteral("bloembol"), QStringLiteral("Tulpenbollen\u00eb\u00e9"),
          QStringLiteral("\u20ac 12,50 crocus"), QString(200, QLatin1Char('z'))}) {
        const QString hex = EncryptStringHex(t, key);
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(DecryptStringHex(hex, key), t);
        // Catches a cipher that ignores its key, which the round trip above would not notice.
        EXPECT_NE(DecryptStringHex(hex, QStringLiteral("00000000")), t);
    }
    // The plain text ends at a zero character.
    EXPECT_EQ(EncryptStringHex(QString::fromUtf8("ab\0cd", 5), key),
              EncryptStringHex(QStringLiteral("ab"), key));
}

TEST(StringCipher, ForeignTextGivesNoError)
{
    const QString key = QStringLiteral("A1B2C3D4");
    // Reading stops at the first pair that is not hexadecimal; the rest counts as zero.
    EXPECT_EQ(DecryptStringHex(QStringLiteral("7986C5zz"), key),
              DecryptStringHex(QStringLiteral("7986C500"), key));
    // An odd number of digits and text without one hex digit: only the absence of an exception is
    // fixed here, not the result.
    EXPECT_NO_THROW(DecryptStringHex(QStringLiteral("abc"), key));
    EXPECT_NO_THROW(DecryptStringHex(QStringLiteral("\u00e9\u00e9"), key));
}

TEST(StrToMD5Hex, DigestOfAsciiText)
{
    struct Case
    {
        QString text;
        const char *md5;
    };
    const Case cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        {QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrToMD5Hex(c.text), QString::fromLatin1(c.md5)) << c.text.toStdString();
    // Characters outside ASCII are hashed as a question mark, so different texts can share a
    // digest.
    EXPECT_EQ(StrToMD5Hex(QStringLiteral("caf\u00e9")), StrToMD5Hex(QStringLiteral("caf?")));
}
