#pragma once
// The component value stream: values with a one-byte type tag, multi-byte
// numbers little-endian. Written and read from a byte array.
#include "platform/base/Errors.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

enum TValueType : quint8
{
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// A stream that cannot be read: a value of an unexpected type, a length or
// count past its end, or a stream that ends early.
class EReadError : public EQuivaneError
{
public:
    explicit EReadError(const QString &message = QStringLiteral("Stream read error")) : EQuivaneError(message)
    {
    }
};

// The stream does not start with its signature.
class EInvalidStreamFormat : public EReadError
{
public:
    EInvalidStreamFormat() : EReadError(QStringLiteral("Invalid stream format")) {}
};

// The signature of a component stream.
inline const QByteArray &StreamSignature()
{
    static const QByteArray s = QByteArrayLiteral("TPF0");
    return s;
}

// Windows-1252 bytes as text (the code page of the stream's 8-bit texts).
QString FromWindows1252(const QByteArray &bytes);

class TValueWriter
{
public:
    const QByteArray &Bytes() const { return m_bytes; }
    void WriteSignature() { m_bytes.append(StreamSignature()); }
    void WriteTag(quint8 tag) { m_bytes.append(char(tag)); }
    void WriteRaw(const QByteArray &bytes) { m_bytes.append(bytes); }
    void WriteListBegin() { WriteTag(vaList); }
    void WriteListEnd() { WriteTag(vaNull); }
    // The smallest of the 1-, 2- and 4-byte tags that holds it; else 8 bytes.
    void WriteInteger(qint64 v);
    // Always as the 10-byte extended float.
    void WriteFloat(long double v);
    void WriteBoolean(bool v) { WriteTag(v ? vaTrue : vaFalse); }
    // UTF-8 when that takes at most twice the character count in bytes (8-bit
    // tags for plain ASCII), else UTF-16; the empty text as UTF-16 of length 0.
    void WriteString(const QString &s);

private:
    template <typename T> void raw(T v);
    QByteArray m_bytes;
};

class TValueReader
{
public:
    explicit TValueReader(const QByteArray &bytes) : m_bytes(bytes) {}

    qint64 Position() const { return m_pos; }
    qint64 BytesLeft() const { return m_bytes.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }

    // The signature; EInvalidStreamFormat when it is not there.
    void ReadSignature();
    // The next tag, left in the stream.
    quint8 NextValue() const;
    quint8 ReadTag();
    quint8 ReadByte() { return ReadTag(); }
    QByteArray ReadBytes(qint64 n);
    void ReadListBegin();
    bool EndOfList() const { return NextValue() == vaNull; }
    void ReadListEnd();

    bool NextIsInteger() const;
    bool NextIsBoolean() const;
    bool NextIsString() const;
    // Tags 2 to 4.
    int ReadInteger();
    // Tags 2 to 4 and 19.
    qint64 ReadInt64();
    // Tags 5, 21 and the integer tags.
    long double ReadFloat();
    bool ReadBoolean();
    // Tags 6, 12 (Windows-1252), 18 (UTF-16) and 20 (UTF-8).
    QString ReadString();
    // A count of items that each take at least one byte: never negative and
    // never more than the bytes left.
    int ReadCount();
    // Any value as a QVariant of its own kind (integers as qint64, floats as double).
    QVariant ReadVariant();
    void SkipValue() { ReadVariant(); }

private:
    template <typename T> T raw();
    qint64 length();
    void need(qint64 n) const;

    QByteArray m_bytes;
    qint64 m_pos = 0;
};
