#include "platform/format/FormatSettings.h"

#include "platform/format/ConvertError.h"

#include <QLocale>
#include <cmath>

TFormatSettings TFormatSettings::dutch()
{
    return TFormatSettings{};
}

TFormatSettings TFormatSettings::us()
{
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("M/d/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    fs.ShortTimeFormat = QStringLiteral("h:mm AP");
    fs.LongTimeFormat = QStringLiteral("h:mm:ss AP");
    fs.CurrencyString = QStringLiteral("$");
    return fs;
}

TFormatSettings &FormatSettings()
{
    static TFormatSettings fs = TFormatSettings::dutch();
    return fs;
}

TFormatSettings &UserDefaultFormatSettings()
{
    static TFormatSettings fs = TFormatSettings::dutch();
    return fs;
}

const TFormatSettings &USFormatSettings()
{
    static const TFormatSettings fs = TFormatSettings::us();
    return fs;
}

bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    QString c; // canonical C form
    c.reserve(s.size());
    int i = 0;
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))
        c += s[i++];
    int digits = 0;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        c += s[i++];
        ++digits;
    }
    if (i < s.size() && s[i] == fs.DecimalSeparator) {
        c += QLatin1Char('.');
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            c += s[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        c += QLatin1Char('e');
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            c += s[i++];
        int expDigits = 0;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            c += s[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(c, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString &text, const TFormatSettings &fs)
{
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloatDef(const QString &text, double def, const TFormatSettings &fs)
{
    double v = 0;
    return TryStrToFloat(text, v, fs) ? v : def;
}

bool TryStrToInt(const QString &text, int &value)
{
    bool ok = false;
    const QString s = text.trimmed();
    int v = 0;
    if (s.startsWith(QLatin1Char('$')))
        v = s.mid(1).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

int StrToIntDef(const QString &text, int def)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

QString FloatToStr(double value, const TFormatSettings &fs)
{
    QString s = QString::number(value, 'g', 15);
    if (s.contains(QLatin1Char('e'))) {
        // Pascal style exponent: 1E+20, 1,5E-7
        const int e = s.indexOf(QLatin1Char('e'));
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        QChar sign = QLatin1Char('+');
        if (exp.startsWith(QLatin1Char('-')) || exp.startsWith(QLatin1Char('+'))) {
            sign = exp[0];
            exp = exp.mid(1);
        }
        while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
            exp = exp.mid(1);
        s = mant + QLatin1Char('E') + sign + exp;
    }
    s.replace(QLatin1Char('.'), fs.DecimalSeparator);
    return s;
}

long long RoundHalfEven(double value)
{
    return static_cast<long long>(std::nearbyint(value)); // default FE_TONEAREST is half-to-even
}
