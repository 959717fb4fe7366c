/*
 * Turns texts into hashed or enciphered hexadecimal and back, and reads, writes and names files,
 * with failures raised as EQuivaneError. Both cipher directions build a TStringCipher from the key
 * text, walk the bytes in whole blocks with a chaining block, and treat a short tail as a separate
 * case. They mirror each other step by step: a change to one alone makes stored values unreadable.
 * The writing functions go through QSaveFile, so the target is replaced only at commit.
 */
#include "core/QVutilUnit.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/InfoMemoForm.h"
#include "platform/base/Errors.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>
#include <cstring>

namespace {

using Block = std::array<unsigned char, BF_BLOCK>;

// Key schedule and initial vector of one call; wiped when it ends.
class TStringCipher
{
public:
    // The key text counts up to its first zero character, so "ab" and "ab" followed by a zero and
    // more text give the same schedule. The SHA-1 digest makes the Blowfish key 20 bytes long
    // whatever the length of the text. The initial vector is enciphered with that schedule, so
    // BF_set_key must come before it.
    explicit TStringCipher(const QString &key)
    {
        QByteArray keyBytes = key.toUtf8();
        const qsizetype zero = keyBytes.indexOf('\0');
        QByteArray digest =
            QCryptographicHash::hash(QByteArrayView(keyBytes.constData(), zero >= 0 ? zero : keyBytes.size()),
                                     QCryptographicHash::Sha1);
        BF_set_key(&m_key, int(digest.size()), reinterpret_cast<const unsigned char *>(digest.constData()));
        // OPENSSL_cleanse instead of memset, because a compiler may drop a memset on memory that
        // is not read again.
        OPENSSL_cleanse(digest.data(), size_t(digest.size()));
        OPENSSL_cleanse(keyBytes.data(), size_t(keyBytes.size()));
        m_iv.fill(0);
        encrypt(m_iv.data(), m_iv.data());
    }
    ~TStringCipher()
    {
        OPENSSL_cleanse(&m_key, sizeof m_key);
        OPENSSL_cleanse(m_iv.data(), m_iv.size());
    }
    // Not copyable, so the schedule and vector exist in one place and the destructor wipes them
    // there.
    TStringCipher(const TStringCipher &) = delete;
    TStringCipher &operator=(const TStringCipher &) = delete;

    void encrypt(const unsigned char *in, unsigned char *out) const
    {
        BF_ecb_encrypt(in, out, &m_key, BF_ENCRYPT);
    }
    void decrypt(const unsigned char *in, unsigned char *out) const
    {
        BF_ecb_encrypt(in, out, &m_key, BF_DECRYPT);
    }
    const Block &iv() const { return m_iv; }

private:
    BF_KEY m_key{};
    Block m_iv{};
};

// data() detaches a shared array first, so this clears the bytes only for an array that shares its
// data with no other.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

// Gives 0 to 15, for example 12 for both "c" and "C", or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

QString StrToMD5Hex(const QString &text)
{
    QByteArray ascii;
    ascii.reserve(text.size());
    // Goes by UTF-16 unit, so a character outside the basic plane becomes two question marks. "é"
    // and "?" give the same digest.
    for (QChar c : text)
        ascii += c.unicode() < 128 ? char(c.unicode()) : '?';
    return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex());
}

// Ten UTF-8 bytes, for example, give one block of 8 and a tail of 2, and so 20 hexadecimal digits.
// The text is cut at its first zero character, because DecryptStringHex ends its result there too.
// An empty text gives an empty result without touching the key.
QString EncryptStringHex(const QString &text, const QString &key)
{
    if (text.isEmpty()) return QString();
    QByteArray plain = text.toUtf8();
    const qsizetype zero = plain.indexOf('\0');
    const qsizetype len = zero >= 0 ? zero : plain.size();
    QByteArray cipherBytes(len, '\0');
    auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    auto *out = reinterpret_cast<unsigned char *>(cipherBytes.data());

    const TStringCipher cipher(key);
    // The chaining block: the initial vector at first, then the cipher block made last. Each block
    // is combined with it before enciphering, so the blocks must be handled in order.
    Block cv = cipher.iv();
    Block work{};
    qsizetype pos = 0;
    for (; pos + BF_BLOCK <= len; pos += BF_BLOCK) {
        for (int i = 0; i < BF_BLOCK; ++i)
            work[size_t(i)] = in[pos + i] ^ cv[size_t(i)];
        cipher.encrypt(work.data(), out + pos);
        std::memcpy(cv.data(), out + pos, BF_BLOCK);
    }
    // The tail is combined with the enciphered chaining block, which keeps the result as long as
    // the text. For a text shorter than 8 bytes the loop has not run and cv still holds the
    // initial vector.
    if (pos < len) {
        cipher.encrypt(cv.data(), work.data());
        for (qsizetype i = 0; pos + i < len; ++i)
            out[pos + i] = in[pos + i] ^ work[size_t(i)];
    }
    OPENSSL_cleanse(work.data(), work.size());
    OPENSSL_cleanse(cv.data(), cv.size());
    wipe(plain);
    return QString::fromLatin1(cipherBytes.toHex().toUpper());
}

// 16 bytes give 32 digits; 0 gives an empty text without asking the random source. RAND_bytes
// reports success with 1 only, so any other result raises the error.
QString RandomHexText(int bytes)
{
    QByteArray random(bytes, '\0');
    if (bytes > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), bytes) != 1)
        throw EQuivaneError(
            QStringLiteral("Error REG 5"),
            QStringLiteral("Het systeem levert geen willekeurige getallen voor een sleutel."));
    const QString hex = QString::fromLatin1(random.toHex().toUpper());
    wipe(random);
    return hex;
}

QString DecryptStringHex(const QString &hexText, const QString &key)
{
    if (hexText.isEmpty()) return QString();
    // An odd last digit is dropped: "ABC" counts as the single byte AB.
    const qsizetype len = hexText.size() / 2;
    QByteArray cipherBytes(len, '\0');
    for (qsizetype i = 0; i < len; ++i) {
        const QChar a = hexText[2 * i];
        const QChar b = hexText[2 * i + 1];
        // The range is checked before the cast to char, which would keep the low byte only and
        // turn U+0141 into "A".
        const int hi = a.unicode() < 128 ? hexValue(char(a.unicode())) : -1;
        const int lo = b.unicode() < 128 ? hexValue(char(b.unicode())) : -1;
        if (hi < 0 || lo < 0) break; // the rest counts as zero bytes
        cipherBytes[i] = char(hi * 16 + lo);
    }
    QByteArray plain(len, '\0');
    auto *in = reinterpret_cast<const unsigned char *>(cipherBytes.constData());
    auto *out = reinterpret_cast<unsigned char *>(plain.data());

    const TStringCipher cipher(key);
    Block cv = cipher.iv();
    Block work{};
    qsizetype pos = 0;
    for (; pos + BF_BLOCK <= len; pos += BF_BLOCK) {
        cipher.decrypt(in + pos, work.data());
        for (int i = 0; i < BF_BLOCK; ++i)
            out[pos + i] = work[size_t(i)] ^ cv[size_t(i)];
        // Chains on the cipher text from the input, not on the text just recovered, because that
        // is what the next block was combined with.
        std::memcpy(cv.data(), in + pos, BF_BLOCK);
    }
    if (pos < len) {
        // Encrypts here as well: the tail was combined with the enciphered chaining block, and
        // combining it with the same bytes again gives the text back.
        cipher.encrypt(cv.data(), work.data());
        for (qsizetype i = 0; pos + i < len; ++i)
            out[pos + i] = in[pos + i] ^ work[size_t(i)];
    }
    OPENSSL_cleanse(work.data(), work.size());
    OPENSSL_cleanse(cv.data(), cv.size());
    // The text ends at the first zero byte. Bytes that are not valid UTF-8, as a wrong key will
    // usually give, become replacement characters.
    const qsizetype zero = plain.indexOf('\0');
    const QString result = QString::fromUtf8(plain.constData(), zero >= 0 ? zero : len);
    wipe(plain);
    return result;
}

QByteArray FileToBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQuivaneError(QStringLiteral("Error FIL 1"),
                            QStringLiteral("Kan bestand %1 niet openen: %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got and has no way to tell a failure in its result, so the error
    // state is asked separately. Without this a partly read file would pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        throw EQuivaneError(QStringLiteral("Error FIL 1"),
                            QStringLiteral("Kan bestand %1 niet lezen: %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return bytes;
}

void BytesToFile(const QByteArray &bytes, const QString &fileName)
{
    QSaveFile file(fileName);
    const auto fail = [&] {
        throw EQuivaneError(QStringLiteral("Error FIL 2"),
                            QStringLiteral("Kan bestand %1 niet schrijven: %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly)) fail();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        fail();
    }
    // Commit puts the new content in place of the old. A failure that shows only while finishing
    // the file, such as a full disk, is caught here.
    if (!file.commit()) fail();
}

void CopyFileContents(const QString &source, const QString &target)
{
    QFile in(source);
    const auto failRead = [&] {
        throw EQuivaneError(QStringLiteral("Error FIL 1"),
                            QStringLiteral("Kan bestand %1 niet lezen: %2")
                                .arg(QDir::toNativeSeparators(source), in.errorString()));
    };
    // The source is opened before the target, so a missing source fails before any writing starts.
    if (!in.open(QIODevice::ReadOnly)) failRead();
    QSaveFile out(target);
    const auto failWrite = [&] {
        throw EQuivaneError(QStringLiteral("Error FIL 2"),
                            QStringLiteral("Kan bestand %1 niet schrijven: %2")
                                .arg(QDir::toNativeSeparators(target), out.errorString()));
    };
    if (!out.open(QIODevice::WriteOnly)) failWrite();
    char buf[64 * 1024];
    for (;;) {
        // Negative means a read error and 0 the end of the file. On an error the writing is
        // cancelled before the exception, so a half copy does not replace the target.
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            out.cancelWriting();
            failRead();
        }
        if (n == 0) break;
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            failWrite();
        }
    }
    if (!out.commit()) failWrite();
}

// Replaces one for one, so the length stays: "a/b:c.txt" becomes "a_b_c.txt". Different names can
// come out the same, and dots stay, which is why SafeFilePath checks for "." and ".." itself.
QString SanitizeFileName(const QString &name)
{
    static const QString bad = QStringLiteral("\"*+,/:;<=>?[\\]^|");
    QString out = name;
    for (QChar &c : out)
        if (bad.contains(c)) c = QLatin1Char('_');
    return out;
}

QString SafeFilePath(const QString &folder, const QString &name)
{
    const QString safe = SanitizeFileName(name);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..") ||
        safe.contains(QChar(0)))
        throw EQuivaneError(QStringLiteral("Error FIL 3"),
                            QStringLiteral("Ongeldige bestandsnaam: \"%1\"").arg(name));
    // Made absolute and cleaned so that the comparison below is between paths of one form:
    // "/data/x/../y" becomes "/data/y". The finished path must have exactly this folder as its
    // parent.
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + safe);
    if (QFileInfo(path).absolutePath() != base)
        throw EQuivaneError(QStringLiteral("Error FIL 3"),
                            QStringLiteral("Ongeldige bestandsnaam: \"%1\"").arg(name));
    return path;
}

void ShowTextFileInfo(const QString &fileName)
{
    const QByteArray bytes = FileToBytes(fileName);
    // Text files of the program are UTF-8; older ones Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // The decoder does its work when the result is turned into a QString, so the error state means
    // something only after that line. Plain ASCII reads the same in both encodings; accented
    // Windows-1252 text seldom passes as valid UTF-8.
    if (utf8.hasError()) {
        QStringDecoder ansi("windows-1252");
        // Not every Qt build knows this encoding by name. Latin-1 then stands in, which differs in
        // the bytes 0x80 to 0x9F, the euro sign among them.
        text = ansi.isValid() ? QString(ansi.decode(bytes)) : QString::fromLatin1(bytes);
    }
    TInfoMemoForm form(nullptr);
    form.InfoLabel->clear();
    form.resize(700, 800);
    form.Memo1->setPlainText(text);
    ModalWindowRunner()(form);
}
