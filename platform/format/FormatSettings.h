#pragma once
#include <QChar>
#include <QString>

// The program's own number and date format, never the process locale.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('-');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("d-M-yyyy");
    QString LongDateFormat = QStringLiteral("dddd d MMMM yyyy");
    QString ShortTimeFormat = QStringLiteral("H:mm");
    QString LongTimeFormat = QStringLiteral("H:mm:ss");
    QString CurrencyString = QStringLiteral("\u20AC");

    static TFormatSettings dutch();
    static TFormatSettings us();
};

// The current set: what screen texts and typed input use.
TFormatSettings &FormatSettings();
// The user's default locale set (Dutch unless the program is told otherwise).
TFormatSettings &UserDefaultFormatSettings();
// en-US: decimal point, no thousands separator in written numbers.
const TFormatSettings &USFormatSettings();

// Text to number as the Pascal run time reads it: optional blanks, sign,
// digits, one decimal separator, optional exponent; no thousands separators.
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs = FormatSettings());
// Throws EConvertError when the text is no number.
double StrToFloat(const QString &text, const TFormatSettings &fs = FormatSettings());
double StrToFloatDef(const QString &text, double def, const TFormatSettings &fs = FormatSettings());
bool TryStrToInt(const QString &text, int &value);
int StrToIntDef(const QString &text, int def);

// Shortest text that reads back to the same double (15 significant digits, like FloatToStr).
QString FloatToStr(double value, const TFormatSettings &fs = FormatSettings());

// Half-to-even rounding to an integer (banker's rounding).
long long RoundHalfEven(double value);
