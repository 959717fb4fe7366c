/*
 * Packs values into tagged bytes and unpacks them again. The writer picks a compact tag for each
 * value; the reader moves a single cursor over its byte array, looks at the tag and checks the
 * bytes left before it copies. A wrong tag or a short stream throws, and the cursor may by then
 * stand behind the tag, so a failed read cannot simply be tried again as another type. Numbers are
 * copied in memory order, which ties the code to little-endian machines.
 */
#include "platform/stream/ValueStream.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>

// Both float routines copy exactly ten bytes of a long double, which is the whole value only in
// this format.
static_assert(LDBL_MANT_DIG == 64, "the stream's float is the 80-bit extended type");

QString FromWindows1252(const QByteArray &bytes)
{
    // 0x80..0x9F; the rest is Latin-1. Undefined positions stay as their C1 code.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *out = s.data();
    for (const char c : bytes) {
        // Plain char may be signed, and 0x80 would then be negative and miss the table; as
        // unsigned it maps to U+20AC.
        const quint8 b = quint8(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return s;
}

// --- writer

template <typename T> void TValueWriter::raw(T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // little-endian machine
    m_bytes.append(b, sizeof(T));
}

// Ranges are tried from narrow to wide: 127 takes one byte after the tag, 128 two and 40000 four.
// Values beyond 32 bits get a tag that ReadInteger refuses, so they must be read with ReadInt64.
void TValueWriter::WriteInteger(qint64 v)
{
    if (v >= -128 && v <= 127) {
        WriteTag(vaInt8);
        raw(qint8(v));
    } else if (v >= -32768 && v <= 32767) {
        WriteTag(vaInt16);
        raw(qint16(v));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        WriteTag(vaInt32);
        raw(qint32(v));
    } else {
        WriteTag(vaInt64);
        raw(qint64(v));
    }
}

void TValueWriter::WriteFloat(long double v)
{
    WriteTag(vaExtended);
    char b[sizeof(long double)];
    std::memcpy(b, &v, sizeof(long double));
    // Any padding that follows the ten value bytes in memory stays out of the stream.
    m_bytes.append(b, 10);
}

void TValueWriter::WriteString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    // One "é" is two bytes for one character and goes out as UTF-8; a lone U+20AC is three bytes
    // and goes out as UTF-16. The empty text would pass the size test, hence its own condition.
    if (!s.isEmpty() && utf8.size() <= 2 * s.size()) {
        // ReadString decodes the two 8-bit tags as Windows-1252, which equals UTF-8 only for
        // ASCII, so other text needs the UTF-8 tag.
        const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return quint8(c) < 128; });
        if (!ascii) {
            WriteTag(vaUTF8String);
            raw(qint32(utf8.size()));
        } else if (utf8.size() <= 255) {
            WriteTag(vaString);
            raw(quint8(utf8.size()));
        } else {
            WriteTag(vaLString);
            raw(qint32(utf8.size()));
        }
        m_bytes.append(utf8);
        return;
    }
    WriteTag(vaWString);
    // Counts UTF-16 units, not bytes; the reader doubles it.
    raw(qint32(s.size()));
    for (const QChar c : s)
        raw(quint16(c.unicode()));
}

// --- reader

void TValueReader::need(qint64 n) const
{
    // Lengths come from signed stream fields, so a negative one is refused as well.
    if (n < 0 || n > BytesLeft()) throw EReadError();
}

template <typename T> T TValueReader::raw()
{
    need(sizeof(T));
    T v;
    std::memcpy(&v, m_bytes.constData() + m_pos, sizeof(T));
    m_pos += qint64(sizeof(T));
    return v;
}

qint64 TValueReader::length()
{
    const qint32 n = raw<qint32>();
    need(n);
    return n;
}

void TValueReader::ReadSignature()
{
    const QByteArray &sig = StreamSignature();
    if (BytesLeft() < sig.size() || m_bytes.mid(m_pos, sig.size()) != sig) throw EInvalidStreamFormat();
    m_pos += sig.size();
}

quint8 TValueReader::NextValue() const
{
    need(1);
    return quint8(m_bytes[m_pos]);
}

quint8 TValueReader::ReadTag()
{
    const quint8 t = NextValue();
    ++m_pos;
    return t;
}

QByteArray TValueReader::ReadBytes(qint64 n)
{
    need(n);
    const QByteArray out = m_bytes.mid(m_pos, n);
    m_pos += n;
    return out;
}

void TValueReader::ReadListBegin()
{
    if (ReadTag() != vaList) throw EReadError();
}

void TValueReader::ReadListEnd()
{
    if (ReadTag() != vaNull) throw EReadError();
}

bool TValueReader::NextIsInteger() const
{
    // The end of the stream answers false here, where NextValue would throw. The 8-byte tag is
    // left out to match what ReadInteger accepts.
    if (AtEnd()) return false;
    const quint8 t = NextValue();
    return t == vaInt8 || t == vaInt16 || t == vaInt32;
}

bool TValueReader::NextIsBoolean() const
{
    if (AtEnd()) return false;
    const quint8 t = NextValue();
    return t == vaFalse || t == vaTrue;
}

bool TValueReader::NextIsString() const
{
    if (AtEnd()) return false;
    const quint8 t = NextValue();
    return t == vaString || t == vaLString || t == vaWString || t == vaUTF8String;
}

int TValueReader::ReadInteger()
{
    switch (ReadTag()) {
    case vaInt8:
        return raw<qint8>();
    case vaInt16:
        return raw<qint16>();
    case vaInt32:
        return raw<qint32>();
    default:
        throw EReadError();
    }
}

qint64 TValueReader::ReadInt64()
{
    // Only looks at the tag, because ReadInteger has to consume it itself for the narrower kinds
    // and throws for the rest.
    if (!AtEnd() && NextValue() == vaInt64) {
        ++m_pos;
        return raw<qint64>();
    }
    return ReadInteger();
}

long double TValueReader::ReadFloat()
{
    switch (NextValue()) {
    case vaExtended: {
        ++m_pos;
        need(10);
        // Zeroed first because the copy fills only ten bytes of the variable.
        long double v = 0;
        std::memcpy(&v, m_bytes.constData() + m_pos, 10);
        m_pos += 10;
        return v;
    }
    case vaDouble:
        ++m_pos;
        return raw<double>();
    default:
        return (long double)ReadInt64();
    }
}

bool TValueReader::ReadBoolean()
{
    switch (ReadTag()) {
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    default:
        throw EReadError();
    }
}

QString TValueReader::ReadString()
{
    switch (ReadTag()) {
    case vaString:
        return FromWindows1252(ReadBytes(raw<quint8>()));
    case vaLString:
        return FromWindows1252(ReadBytes(length()));
    case vaUTF8String:
        return QString::fromUtf8(ReadBytes(length()));
    case vaWString: {
        const qint32 n = raw<qint32>();
        // Tested before the string is allocated, so a false length costs no memory. A count of 5
        // needs ten bytes.
        if (n < 0 || qint64(n) * 2 > BytesLeft()) throw EReadError();
        QString s(n, Qt::Uninitialized);
        std::memcpy(s.data(), m_bytes.constData() + m_pos, size_t(2 * n));
        m_pos += 2 * qint64(n);
        return s;
    }
    default:
        throw EReadError();
    }
}

int TValueReader::ReadCount()
{
    const int n = ReadInteger();
    // Stops a false count before a caller loops or reserves by it: 1000 items with 20 bytes left
    // fail at once.
    if (n < 0 || n > BytesLeft()) throw EReadError();
    return n;
}

QVariant TValueReader::ReadVariant()
{
    // The tag stays in place for the typed reader called below. List and null tags have no variant
    // form and throw with the cursor unmoved.
    switch (NextValue()) {
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        return ReadInt64();
    case vaExtended:
    case vaDouble:
        return double(ReadFloat());
    case vaFalse:
    case vaTrue:
        return ReadBoolean();
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        return ReadString();
    default:
        throw EReadError();
    }
}
