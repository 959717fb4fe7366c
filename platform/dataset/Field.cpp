/*
 * Turns the values of a dataset's fields into numbers, dates, booleans, bytes and text, and turns
 * what is typed or assigned back into a value of the field's type. The value itself stays in the
 * dataset: the getters fetch it through Value and convert it, and the value setters end in
 * SetValue, which hands it to the dataset. Coerce holds the rules for incoming values and TextOf
 * those for outgoing text; both rely on the helpers at the top and on the shared FormatSettings.
 * Coerce raises EDatabaseError for a text it cannot read as the field's type.
 */
#include "platform/dataset/Field.h"

#include "platform/base/Text.h"
#include "platform/dataset/DataSet.h"
#include "platform/format/FormatSettings.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

namespace {

// January comes first, so month() - 1 is the index. The names are fixed Dutch text and do not
// follow the format settings.
const char *const ShortMonthNames[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                       "jul", "aug", "sep", "okt", "nov", "dec"};
const char *const LongMonthNames[] = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                      "juli",    "augustus", "september", "oktober", "november", "december"};
// Monday first, as QDate::dayOfWeek counts.
const char *const ShortDayNames[] = {"ma", "di", "wo", "do", "vr", "za", "zo"};
const char *const LongDayNames[] = {"maandag", "dinsdag",  "woensdag", "donderdag",
                                    "vrijdag", "zaterdag", "zondag"};

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Counts how often the letter at i repeats without regard to case, so "dD" is a run of two. i must
// lie inside the text; the result is then at least 1, which keeps the caller moving forward.
int runLength(const QString &f, int i)
{
    const QChar c = f[i].toLower();
    int n = 0;
    while (i + n < f.size() && f[i + n].toLower() == c)
        ++n;
    return n;
}

// A date/time text by a picture of the Pascal run time: d dd ddd dddd ddddd dddddd, m mm mmm
// mmmm (minutes right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm, a/p,
// "/" and ":" as the separators, quoted text as it stands.
QString formatDateTime(const QString &format, const QDateTime &dt, const TFormatSettings &fs, int depth = 0)
{
    // The settings' own formats are pictures too and may name each other or themselves. The depth
    // limit ends such a loop: the call from outside and two nested levels give text, a third
    // nested level gives nothing.
    if (depth > 2) return {};
    const QString lower = format.toLower();
    // The whole picture is searched beforehand, because the hour usually stands before the marker
    // that makes it a twelve-hour one. A nested picture decides this for itself.
    const bool twelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                            lower.contains(QLatin1String("ampm"));
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    // Tells whether an m means minutes. Separators, other literal characters and quoted text leave
    // it set, while the other picture parts clear it. In "hh:mm dd-mm" the first mm follows the
    // hour and gives minutes, and the second follows dd and gives the month.
    bool afterHour = false;
    int i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < format.size() && format[j] != c)
                out += format[j++];
            // Steps over the closing quote. Without a closing quote the rest of the picture is
            // taken as text, and i lands past the end, which ends the loop.
            i = j + 1;
            continue;
        }
        const int n = runLength(format, i);
        if (lc == QLatin1Char('d')) {
            if (n == 1)
                out += QString::number(d.day());
            else if (n == 2)
                out += twoDigits(d.day());
            else if (n == 3)
                out += QLatin1String(ShortDayNames[d.dayOfWeek() - 1]);
            else if (n == 4)
                out += QLatin1String(LongDayNames[d.dayOfWeek() - 1]);
            else if (n == 5)
                out += formatDateTime(fs.ShortDateFormat, dt, fs, depth + 1);
            else
                out += formatDateTime(fs.LongDateFormat, dt, fs, depth + 1);
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('m')) {
            // Only m and mm can be minutes; a longer run gives a month name even right after an
            // hour.
            if (afterHour && n <= 2)
                out += n == 1 ? QString::number(t.minute()) : twoDigits(t.minute());
            else if (n == 1)
                out += QString::number(d.month());
            else if (n == 2)
                out += twoDigits(d.month());
            else if (n == 3)
                out += QLatin1String(ShortMonthNames[d.month() - 1]);
            else
                out += QLatin1String(LongMonthNames[d.month() - 1]);
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('y')) {
            out += n <= 2 ? twoDigits(d.year() % 100)
                          : QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('h')) {
            int h = t.hour();
            if (twelveHour) {
                // Midnight and noon both become 12: hour 0 gives 0 and hour 12 gives 0, which the
                // next line turns into 12, while 15 gives 3.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? QString::number(h) : twoDigits(h);
            i += n;
            afterHour = true;
        } else if (lc == QLatin1Char('n')) {
            out += n == 1 ? QString::number(t.minute()) : twoDigits(t.minute());
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('s')) {
            out += n == 1 ? QString::number(t.second()) : twoDigits(t.second());
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('z')) {
            out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                          : QString::number(t.msec());
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('t')) {
            out += formatDateTime(n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            i += n;
            afterHour = false;
        } else if (lc == QLatin1Char('c') && n == 1) {
            out += formatDateTime(fs.ShortDateFormat, dt, fs, depth + 1);
            // Exactly midnight leaves the time out, so a date-time without a time of day reads as
            // a plain date.
            if (t != QTime(0, 0))
                out += QLatin1Char(' ') + formatDateTime(fs.LongTimeFormat, dt, fs, depth + 1);
            i += 1;
            afterHour = false;
        } else if (lc == QLatin1Char('a')) {
            const QString rest = lower.mid(i);
            const bool pm = t.hour() >= 12;
            if (rest.startsWith(QLatin1String("am/pm"))) {
                // The marker is copied from the picture itself and keeps its case: "am/pm" gives
                // "pm" and "AM/PM" gives "PM". The afternoon half starts 3 characters on, after
                // "am/".
                const QString part = pm ? format.mid(i + 3, 2) : format.mid(i, 2);
                out += part;
                i += 5;
            } else if (rest.startsWith(QLatin1String("a/p"))) {
                out += pm ? format[i + 2] : format[i];
                i += 3;
            } else if (rest.startsWith(QLatin1String("ampm"))) {
                out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
                i += 4;
            } else {
                // An a that starts none of the markers is ordinary text.
                out += c;
                ++i;
            }
            afterHour = false;
        } else if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            ++i;
        } else if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Collects the runs of the digits 0 to 9 and treats everything else as a separator, so "3-5-2024"
// gives 3, 5 and 2024. A minus sign is a separator too, so no number is negative.
QList<int> numbersIn(const QString &text)
{
    QList<int> nums;
    int i = 0;
    while (i < text.size()) {
        if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            int v = 0;
            int digits = 0;
            // Nine digits fit in an int, ten may not. A longer run is therefore split:
            // "1234567890" gives 123456789 and 0.
            while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') &&
                   digits < 9) {
                v = v * 10 + (text[i].unicode() - '0');
                ++i;
                ++digits;
            }
            nums << v;
        } else {
            ++i;
        }
    }
    return nums;
}

// numbersIn skips letters without complaint, so a caller that must refuse text with words in it
// asks this first.
bool onlyDigitsAndSeparators(const QString &text, const TFormatSettings &fs)
{
    for (QChar c : text) {
        if (!(c.isDigit() || c == fs.DateSeparator || c == fs.TimeSeparator || c == QLatin1Char('-') ||
              c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char(':') ||
              c == QLatin1Char(' ')))
            return false;
    }
    return true;
}

int expandYear(int y)
{
    if (y >= 100) return y;
    // Two-digit years fall within 50 years before to 50 years after now.
    const int pivot = QDate::currentDate().year() - 50;
    // Puts the year in the pivot's century and moves it on by 100 when it falls before the pivot.
    // With 2025 as the current year the pivot is 1975: 80 gives 1980 and stays, 30 gives 1930 and
    // becomes 2030. The result lies from pivot to pivot + 99.
    int full = pivot / 100 * 100 + y;
    if (full < pivot) full += 100;
    return full;
}

// Reads two or three numbers in the order in which day, month and year first occur in
// ShortDateFormat; which separators were typed does not matter. Returns false for another count of
// numbers or for a day that does not exist, such as 31 February.
bool parseDate(const QString &text, const TFormatSettings &fs, QDate &date)
{
    const QList<int> nums = numbersIn(text);
    if (nums.size() < 2 || nums.size() > 3) return false;
    const QString f = fs.ShortDateFormat.toLower();
    const int pd = f.indexOf(QLatin1Char('d'));
    const int pm = f.indexOf(QLatin1Char('m'));
    const int py = f.indexOf(QLatin1Char('y'));
    struct Part
    {
        int pos;
        char kind;
    };
    std::vector<Part> order = {{pd, 'd'}, {pm, 'm'}, {py, 'y'}};
    // Sorting by position gives the typing order. With "d-m-yyyy" the positions are 0, 2 and 4, so
    // "3-5-2024" is 3 May; with "yyyy-mm-dd" the first of three numbers is the year.
    std::sort(order.begin(), order.end(), [](const Part &a, const Part &b) { return a.pos < b.pos; });
    int day = 0, month = 0, year = QDate::currentDate().year();
    int k = 0;
    for (const Part &p : order) {
        // With two numbers the year is passed over without using one up, so k still points at the
        // next number and the current year set above remains.
        if (p.kind == 'y' && nums.size() == 2) continue;
        const int v = nums[k++];
        if (p.kind == 'd')
            day = v;
        else if (p.kind == 'm')
            month = v;
        else
            year = expandYear(v);
    }
    date = QDate(year, month, day);
    return date.isValid();
}

// Reads hour, minute, second and millisecond in that order; parts left out are zero, so "14" is
// 14:00. An hour or minute out of range makes the QTime invalid and the result false.
bool parseTime(const QString &text, QTime &time)
{
    const QList<int> nums = numbersIn(text);
    if (nums.isEmpty() || nums.size() > 4) return false;
    int h = nums[0];
    const int m = nums.size() > 1 ? nums[1] : 0;
    const int s = nums.size() > 2 ? nums[2] : 0;
    const int ms = nums.size() > 3 ? nums[3] : 0;
    const QString lower = text.toLower();
    // 12 is the special case on both sides: "12:15 pm" stays 12:15 and "12:15 am" becomes 0:15,
    // while "7:30 pm" becomes 19:30.
    if (lower.contains(QLatin1String("pm")) && h < 12)
        h += 12;
    else if (lower.contains(QLatin1String("am")) && h == 12)
        h = 0;
    time = QTime(h, m, s, ms);
    return time.isValid();
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Gives dates and times as TDateTime numbers, in days, with the time of day as the fraction: 06:00
// is 21600000 of the 86400000 milliseconds in a day, so 0.25. Text should be parsed before it gets
// here, since QVariant's own conversion gives 0 for what it cannot read.
double toDouble(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return TDateTime::fromQDate(v.toDate()).value;
    case QMetaType::QDateTime:
        return TDateTime::fromQDateTime(v.toDateTime()).value;
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default:
        return v.toDouble();
    }
}

} // namespace

QStringList SplitFieldNames(const QString &names)
{
    QStringList out;
    // Blank parts are dropped in two steps: SkipEmptyParts removes the empty ones and the check
    // after trimming those of only spaces, so "A; ;B;" gives A and B.
    for (const QString &part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (!p.isEmpty()) out << p;
    }
    return out;
}

TField::TField(TDataSet &dataSet, const TFieldDef &def, int index)
    : TFieldDef(def), m_dataSet(&dataSet), m_index(index)
{
}

bool TField::IsNumeric() const
{
    switch (DataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftBCD:
    case TFieldType::ftCurrency:
        return true;
    default:
        return false;
    }
}

bool TField::IsBlob() const
{
    return DataType == TFieldType::ftMemo || DataType == TFieldType::ftBlob ||
           DataType == TFieldType::ftGraphic;
}

// All three must allow it: the field itself, its kind (only fkData fields can be changed) and the
// dataset as a whole.
bool TField::CanModify() const
{
    return !ReadOnly && FieldKind == TFieldKind::fkData && m_dataSet->CanModify();
}

QVariant TField::Value() const
{
    return m_dataSet->FieldValue(this);
}

// Both an invalid QVariant and a typed null count as null; an empty string that is not null does
// not.
bool TField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

QVariant TField::OldValue() const
{
    return m_dataSet->FieldOldValue(this);
}

QString TField::AsString() const
{
    return TextOf(Value(), false);
}

// Reads 64 bits first and checks the range before narrowing, so a large value raises an error
// instead of being cut to a wrong number. Null gives 0.
int TField::AsInteger() const
{
    const qint64 v = AsLargeInt();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EDatabaseError(
            QStringLiteral("Waarde van veld '%1' past niet in een integer").arg(DisplayName()));
    return int(v);
}

qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return 0;
    // The integer kinds are read directly, because a double holds whole numbers exactly only up to
    // 2^53. Other kinds that are not text go through a double and are rounded.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Bool:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 r = v.toString().trimmed().toLongLong(&ok);
        // A text must be a whole number here; unlike Coerce, this getter does not accept a text
        // with decimals even when they are zero.
        if (!ok) throw EDatabaseError(QStringLiteral("'%1' is geen geldig geheel getal").arg(v.toString()));
        return r;
    }
    default:
        return RoundHalfEven(toDouble(v));
    }
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return 0;
    if (isText(v)) {
        double d = 0;
        if (!TryStrToFloat(v.toString(), d))
            throw EDatabaseError(QStringLiteral("'%1' is geen geldig getal").arg(v.toString()));
        return d;
    }
    return toDouble(v);
}

TDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return TDateTime();
    if (isText(v)) {
        const QVariant parsed = TField::Coerce(v);
        return TDateTime(toDouble(parsed));
    }
    return TDateTime(toDouble(v));
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return false;
    if (isText(v)) {
        const QString s = v.toString().trimmed();
        const QStringList dv = DisplayValues.split(QLatin1Char(';'));
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1") ||
            (!dv.isEmpty() && s.compare(dv[0], Qt::CaseInsensitive) == 0))
            return true;
        return false;
    }
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return toDouble(v) != 0;
}

// Bytes are returned as stored; a value of another kind goes out as the UTF-8 form of AsString.
// Null gives an empty array.
QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return AsString().toUtf8();
}

void TField::SetValue(const QVariant &value)
{
    m_dataSet->SetFieldValue(this, value);
}

void TField::SetAsString(const QString &value)
{
    // Blank text clears a field that holds no text, as when a user empties a date or number.
    // String and memo fields keep the blank text as a value of its own, different from null.
    if (DataType != TFieldType::ftString && DataType != TFieldType::ftMemo && value.trimmed().isEmpty())
        SetValue(QVariant());
    else
        SetValue(value);
}

void TField::SetAsInteger(int value)
{
    SetValue(value);
}

void TField::SetAsLargeInt(qint64 value)
{
    // The variant is made as LongLong, the kind that Coerce passes through unchanged for an
    // ftLargeint field.
    SetValue(QVariant::fromValue<qlonglong>(value));
}

void TField::SetAsFloat(double value)
{
    SetValue(value);
}

void TField::SetAsDateTime(TDateTime value)
{
    // Gives the field the kind its type holds: only the date for ftDate, only the time for ftTime.
    // A type not named here, such as a numeric one, gets the plain day number.
    switch (DataType) {
    case TFieldType::ftDate:
        SetValue(value.toQDate());
        break;
    case TFieldType::ftTime:
        SetValue(value.toQDateTime().time());
        break;
    case TFieldType::ftString:
    case TFieldType::ftMemo:
        SetValue(TextOf(value.toQDateTime(), false));
        break;
    case TFieldType::ftDateTime:
    case TFieldType::ftUnknown:
        SetValue(value.toQDateTime());
        break;
    default:
        SetValue(value.value);
        break;
    }
}

void TField::SetAsBoolean(bool value)
{
    SetValue(value);
}

// Converts a value to the kind the field's type holds and returns it without storing it. Null of
// any kind becomes an invalid QVariant. The first switch lets fitting values through without
// conversion; the second converts or raises EDatabaseError.
QVariant TField::Coerce(const QVariant &value) const
{
    if (!value.isValid() || value.isNull()) return {};
    // A value already of the field's own kind (as a column of that type gives it) stays as it is.
    switch (DataType) {
    // A Size of 0 or less means no limit. The length is read through constData to avoid copying
    // the string, and a text that is too long goes on to be cut below. ftSmallint has no case in
    // this switch because an Int may still be outside its range.
    case TFieldType::ftString:
        if (isText(value) && (Size <= 0 || static_cast<const QString *>(value.constData())->size() <= Size))
            return value;
        break;
    case TFieldType::ftInteger:
        if (value.typeId() == QMetaType::Int) return value;
        break;
    case TFieldType::ftLargeint:
        if (value.typeId() == QMetaType::LongLong) return value;
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftBCD:
    case TFieldType::ftCurrency:
        if (value.typeId() == QMetaType::Double) return value;
        break;
    case TFieldType::ftDate:
        if (value.typeId() == QMetaType::QDate) return value;
        break;
    case TFieldType::ftDateTime:
        if (value.typeId() == QMetaType::QDateTime) return value;
        break;
    default:
        break;
    }
    const TFormatSettings &fs = FormatSettings();
    // The argument is glued straight to "geldig", so it must start with a space or with the ending
    // of the adjective: " getal" gives "geldig getal" and "e datum" gives "geldige datum".
    const auto bad = [&](const char *what) {
        return EDatabaseError(QStringLiteral("'%1' is geen geldig%2 voor veld '%3'")
                                  .arg(value.toString(), QLatin1String(what), DisplayName()));
    };
    // Shared by the three integer types, with lo and hi as inclusive bounds. Text, floating-point
    // and other values each reach v by their own way and then pass the same range check.
    const auto integer = [&](qint64 lo, qint64 hi) -> QVariant {
        qint64 v = 0;
        if (isText(value)) {
            bool ok = false;
            v = value.toString().trimmed().toLongLong(&ok);
            if (!ok) {
                double d = 0;
                // A text that is no plain integer may still be a number without a fraction, such
                // as one typed with zero decimals. A real fraction in a text is refused, whereas a
                // double is rounded.
                if (!TryStrToFloat(value.toString(), d, fs) || d != std::trunc(d)) throw bad(" geheel getal");
                v = qint64(d);
            }
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            // The bounds are tested before rounding, so 32767.4 is refused for ftSmallint although
            // it would round to 32767. NaN and infinity are refused here as well.
            if (!std::isfinite(d) || d < double(lo) || d > double(hi))
                throw EDatabaseError(QStringLiteral("%1 is geen geldige waarde voor veld '%2'. "
                                                    "Het toegestane bereik is %3 tot %4")
                                         .arg(FloatToStr(d, fs), DisplayName())
                                         .arg(lo)
                                         .arg(hi));
            v = RoundHalfEven(d);
        } else {
            v = value.toLongLong();
        }
        if (v < lo || v > hi)
            throw EDatabaseError(
                QStringLiteral("%1 is geen geldige waarde voor veld '%2'. Het toegestane bereik is %3 tot %4")
                    .arg(v)
                    .arg(DisplayName())
                    .arg(lo)
                    .arg(hi));
        // ftLargeint gives LongLong and the two smaller types give Int, so a field always holds
        // one kind of integer whatever was assigned.
        if (DataType == TFieldType::ftLargeint) return QVariant::fromValue<qlonglong>(v);
        return QVariant(int(v));
    };
    switch (DataType) {
    case TFieldType::ftUnknown:
        return value;
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
        QString s;
        if (isText(value))
            s = value.toString();
        else if (value.typeId() == QMetaType::QByteArray)
            s = QString::fromUtf8(value.toByteArray());
        else if (value.typeId() == QMetaType::Double)
            s = FloatToStr(value.toDouble(), fs);
        else
            s = value.toString();
        // A string that is too long is cut to Size without an error. Memo text is not cut.
        if (DataType == TFieldType::ftString && Size > 0) s = LeftCharacters(s, Size);
        return s;
    }
    case TFieldType::ftSmallint:
        return integer(-32768, 32767);
    case TFieldType::ftInteger:
        return integer(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    case TFieldType::ftLargeint:
        return integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftBCD:
    case TFieldType::ftCurrency: {
        if (isText(value)) {
            double d = 0;
            if (!TryStrToFloat(value.toString(), d, fs)) throw bad(" getal");
            return d;
        }
        return toDouble(value);
    }
    case TFieldType::ftBoolean: {
        if (isText(value)) {
            const QString s = value.toString().trimmed();
            // The first part of DisplayValues is the text for true and the second the text for
            // false, compared without regard to case. An empty part matches nothing, so an empty
            // text does not pass as either value and raises the error.
            const QStringList dv = DisplayValues.split(QLatin1Char(';'));
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1") ||
                (dv.size() > 0 && !dv[0].isEmpty() && s.compare(dv[0], Qt::CaseInsensitive) == 0))
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0") ||
                (dv.size() > 1 && !dv[1].isEmpty() && s.compare(dv[1], Qt::CaseInsensitive) == 0))
                return false;
            throw bad("e Boolean-waarde");
        }
        if (value.typeId() == QMetaType::Bool) return value.toBool();
        return toDouble(value) != 0;
    }
    case TFieldType::ftDate: {
        if (isText(value)) {
            QDate d;
            const QString s = value.toString().trimmed();
            // Only the part before the first blank is read, so "3-5-2024 14:30" gives just the
            // date. The character check covers the whole text, including the part that is then
            // dropped.
            if (!onlyDigitsAndSeparators(s, fs) || !parseDate(s.section(QLatin1Char(' '), 0, 0), fs, d))
                throw bad("e datum");
            return d;
        }
        if (value.typeId() == QMetaType::QDate) return value.toDate();
        if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date();
        return TDateTime(toDouble(value)).toQDate();
    }
    case TFieldType::ftTime: {
        if (isText(value)) {
            QTime t;
            if (!parseTime(value.toString().trimmed(), t)) throw bad("e tijd");
            return t;
        }
        if (value.typeId() == QMetaType::QTime) return value.toTime();
        if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().time();
        // Only the fraction of the number matters: 0.25 and 100.25 both give 06:00.
        return TDateTime(toDouble(value)).toQDateTime().time();
    }
    case TFieldType::ftDateTime: {
        if (isText(value)) {
            const QString s = value.toString().trimmed();
            // The first blank divides date from time. Without one the time stays at midnight; with
            // one, what follows must be a readable time or the whole text is refused.
            const int blank = s.indexOf(QLatin1Char(' '));
            QDate d;
            QTime t(0, 0);
            if (!parseDate(blank < 0 ? s : s.left(blank), fs, d) ||
                (blank >= 0 && !parseTime(s.mid(blank + 1), t)))
                throw bad("e datum en tijd");
            return QDateTime(d, t);
        }
        if (value.typeId() == QMetaType::QDateTime) return value.toDateTime();
        if (value.typeId() == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
        // A bare time is a fraction below 1 and so lands on day zero of TDateTime.
        if (value.typeId() == QMetaType::QTime) return TDateTime(toDouble(value)).toQDateTime();
        return TDateTime(toDouble(value)).toQDateTime();
    }
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        if (isText(value)) return value.toString().toUtf8();
        return value.toByteArray();
    }
    return value;
}

void TField::SetDisplayFormat(const QString &format)
{
    // An unchanged format returns early, so setting it again causes no notification. A dataset
    // that is not active has no row to report, and the new format is then only stored.
    if (format == DisplayFormat) return;
    DisplayFormat = format;
    if (m_dataSet->Active()) m_dataSet->notifyRowChanged(m_dataSet->CurrentRow());
}

// Makes the text of a value by the field's type. With display set it applies DisplayFormat;
// without it that format is ignored and the plain text is given. Null gives an empty text in both
// cases, and a value that is already text passes through unformatted in number, boolean and date
// fields.
QString TField::TextOf(const QVariant &value, bool display) const
{
    if (!value.isValid() || value.isNull()) return {};
    const TFormatSettings &fs = FormatSettings();
    const QString fmt = display ? DisplayFormat : QString();
    switch (DataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        if (!isText(value)) {
            // Where long double is wider than double, the cast keeps all digits of integers beyond
            // 2^53.
            if (!fmt.isEmpty()) return FormatFloat(fmt, static_cast<long double>(value.toLongLong()), fs);
            return QString::number(value.toLongLong());
        }
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftBCD:
    case TFieldType::ftCurrency:
        if (!isText(value)) {
            const double d = toDouble(value);
            if (!fmt.isEmpty()) return FormatFloat(fmt, d, fs);
            // Without a format of its own, a currency field shows ffCurrency on display and
            // ffFixed otherwise, both with the decimals from the settings.
            if (DataType == TFieldType::ftCurrency)
                return FloatToStrF(d, display ? ffCurrency : ffFixed, 15, fs.CurrencyDecimals, fs);
            // A single holds about 7 significant digits; asking for more would bring out its
            // storage error, as 0.1 kept as a single is 0.10000000149 when widened to a double.
            return FloatToStrF(d, ffGeneral, DataType == TFieldType::ftSingle ? 7 : 15, 0, fs);
        }
        break;
    case TFieldType::ftBoolean: {
        bool b = false;
        if (value.typeId() == QMetaType::Bool)
            b = value.toBool();
        else if (isText(value))
            return value.toString();
        else
            b = toDouble(value) != 0;
        const QStringList dv = DisplayValues.split(QLatin1Char(';'));
        // With "Ja;Nee" true gives "Ja" and false gives "Nee". value() returns an empty text when
        // a part is absent, so a short list is no error.
        return b ? dv.value(0) : dv.value(1);
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        QDateTime dt;
        if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else if (value.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(1899, 12, 30), value.toTime());
        else if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (isText(value))
            return value.toString();
        else
            dt = TDateTime(toDouble(value)).toQDateTime();
        if (!fmt.isEmpty()) return formatDateTime(fmt, dt, fs);
        // The fallback pictures lead back to the settings: "ddddd" is ShortDateFormat, "tt" is
        // LongTimeFormat, and "c" is the short date plus the long time unless that is midnight.
        if (DataType == TFieldType::ftDate) return formatDateTime(QStringLiteral("ddddd"), dt, fs);
        if (DataType == TFieldType::ftTime) return formatDateTime(QStringLiteral("tt"), dt, fs);
        return formatDateTime(QStringLiteral("c"), dt, fs);
    }
    // Binary content is not turned into text: a grid gets a fixed marker, and the plain text is
    // empty.
    case TFieldType::ftBlob:
        return display ? QStringLiteral("(BLOB)") : QString();
    case TFieldType::ftGraphic:
        return display ? QStringLiteral("(GRAPHIC)") : QString();
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown:
        break;
    }
    // Reached by string, memo and untyped fields, and by number fields whose value is text.
    // Doubles go through FloatToStr to follow the format settings, which QVariant's own conversion
    // would not.
    if (value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
    if (value.typeId() == QMetaType::Double) return FloatToStr(value.toDouble(), fs);
    return value.toString();
}

QString TField::DisplayText() const
{
    QString text = TextOf(Value(), true);
    // The handler gets the finished text and may replace it, also for a null value, where it
    // starts empty. It takes a field that is not const, hence the cast. AsString does not call it.
    if (OnGetText) OnGetText(const_cast<TField &>(*this), text, true);
    return text;
}
