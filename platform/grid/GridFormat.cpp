#include "platform/grid/GridFormat.h"

#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"

#include <QDate>
#include <QDateTime>

QString GridFormatNumber(const QString &pattern, double value)
{
    return FormatFloat(pattern, value);
}

bool GridIsIntegral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool GridIsNumber(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || GridIsIntegral(value);
}

QString GridFormatDate(const QVariant &value, bool withTime, const QString &pattern)
{
    if (!value.isValid() || value.isNull()) return {};
    QDateTime dt;
    switch (value.typeId()) {
    case QMetaType::QDate:
        dt = QDateTime(value.toDate(), QTime(0, 0));
        break;
    case QMetaType::QDateTime:
        dt = value.toDateTime();
        break;
    default:
        if (GridIsNumber(value))
            dt = TDateTime(value.toDouble()).toQDateTime();
        else
            return value.toString();
    }
    if (!dt.isValid()) return {};
    const TFormatSettings &fs = FormatSettings();
    if (!pattern.isEmpty()) return dt.toString(pattern);
    if (withTime) return dt.toString(fs.ShortDateFormat + QLatin1Char(' ') + fs.ShortTimeFormat);
    return dt.date().toString(fs.ShortDateFormat);
}
