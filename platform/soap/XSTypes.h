#pragma once
// The XML Schema value holders of the run time and the base64 form of bytes.

#include "platform/soap/Remotable.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace soap {

// A class whose whole value is the text of its element.
class TXSScalar : public TRemotable
{
public:
    virtual QString NativeToXS() const = 0;
    // Throws ESOAPConvertError when the text is not of the value's lexical form.
    virtual void XSToNative(const QString &text) = 0;
};

// A decimal number kept as its XML Schema text, unchanged both ways.
class TXSDecimal : public TXSScalar
{
public:
    TXSDecimal() = default;
    explicit TXSDecimal(const QString &text) : m_text(text) {}

    QString DecimalString() const { return m_text; }
    void SetDecimalString(const QString &text) { m_text = text; }

    QString NativeToXS() const override { return m_text; }
    void XSToNative(const QString &text) override { m_text = text.trimmed(); }

    const TClassInfo &classInfo() const override { return ClassInfo; }
    static const TTypeInfo TypeInfo;
    static const TClassInfo ClassInfo;

private:
    QString m_text;
};

// Time zone of a date or time value: none, UTC ("Z") or an offset.
struct TXSTimeZone
{
    enum Kind : std::uint8_t
    {
        None,
        Utc,
        Offset
    } kind = None;
    int offsetMinutes = 0;
};

class TXSDate : public TXSScalar
{
public:
    QDate AsDate() const { return QDate(m_year, m_month, m_day); }
    void SetAsDate(const QDate &date);
    TXSTimeZone TimeZone() const { return m_zone; }

    QString NativeToXS() const override;
    void XSToNative(const QString &text) override;

    const TClassInfo &classInfo() const override { return ClassInfo; }
    static const TTypeInfo TypeInfo;
    static const TClassInfo ClassInfo;

private:
    int m_year = 1899, m_month = 12, m_day = 30;
    TXSTimeZone m_zone;
};

class TXSTime : public TXSScalar
{
public:
    QTime AsTime() const;
    void SetAsTime(const QTime &time);
    TXSTimeZone TimeZone() const { return m_zone; }

    QString NativeToXS() const override;
    void XSToNative(const QString &text) override;

    const TClassInfo &classInfo() const override { return ClassInfo; }
    static const TTypeInfo TypeInfo;
    static const TClassInfo ClassInfo;

private:
    int m_hour = 0, m_minute = 0, m_second = 0;
    QString m_fraction; // digits after the decimal point, as written
    TXSTimeZone m_zone;
};

class TXSDateTime : public TXSScalar
{
public:
    // Without a time zone in the text the value is taken as local time.
    QDateTime AsDateTime() const;
    // Written with the value's offset from UTC ("Z" for UTC).
    void SetAsDateTime(const QDateTime &value);
    TXSTimeZone TimeZone() const { return m_zone; }

    QString NativeToXS() const override;
    void XSToNative(const QString &text) override;

    const TClassInfo &classInfo() const override { return ClassInfo; }
    static const TTypeInfo TypeInfo;
    static const TClassInfo ClassInfo;

private:
    int m_year = 1899, m_month = 12, m_day = 30;
    int m_hour = 0, m_minute = 0, m_second = 0;
    QString m_fraction;
    TXSTimeZone m_zone;
};

// Base64 of RFC 2045: standard alphabet, "=" padding, CR LF after every 76th
// character (also when it is the last one).
QString EncodeBase64(const QByteArray &bytes);
// Decodes base64, skipping every character outside the alphabet.
QByteArray DecodeBase64(const QString &text);

} // namespace soap
