/*
 * Runs one SQL statement through the engine's interfaces and converts between QVariant and the
 * engine's message buffers. The order is prepare, setParam, execute, then fetch until it returns
 * false, with value reading the current row. prepare asks for the layout of inputs and outputs;
 * execute builds an input message from the stored values and either opens a cursor or runs the
 * statement at once. fetchValues decodes the shared output buffer into m_values. A statement
 * without a cursor has its output row ready after execute, so it needs no fetch.
 */
#include "platform/fb/FbStatement.h"

#include "platform/fb/FbConnection.h"
#include "platform/fb/FbInternal.h"
#include "platform/fb/FbSqlParams.h"
#include "platform/fb/FbTransaction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Firebird;
using FbInternal::Status;

// The engine side of the statement. The interface pointers are owned and reference counted, so
// they have to go through releaseCursor and releaseAll; the two transaction pointers are borrowed,
// and transactionEnded clears them.
struct TFbStatement::Impl
{
    IStatement *stmt = nullptr;
    IMessageMetadata *inMeta = nullptr;
    IMessageMetadata *outMeta = nullptr;
    IResultSet *cursor = nullptr;
    // The transaction of the open cursor, null without one. It can differ from prepareTr, since
    // execute accepts another transaction.
    TFbTransaction *cursorTr = nullptr;
    // The transaction that execute() without an argument runs in. It is kept when that transaction
    // ends and cleared when it is destroyed.
    TFbTransaction *prepareTr = nullptr;
    unsigned type = 0;
    bool hasCursor = false;
    // Holds one row in the engine's layout; a fetch overwrites it, so fetchValues copies the
    // values out.
    std::vector<unsigned char> outBuf;
    // Per column its value's and its null flag's place in outBuf, asked once at prepare.
    std::vector<std::pair<unsigned, unsigned>> outOffsets;
    std::vector<QVariant> paramValues;
    qint64 rowsAffected = 0;

    void releaseCursor()
    {
        if (!cursor) return;
        Status st;
        cursor->close(&st);
        // A successful close gives up the interface as well, so release is for the failed case;
        // doing both would drop the reference twice.
        if (st.failed()) cursor->release();
        cursor = nullptr;
        cursorTr = nullptr;
    }

    void releaseAll()
    {
        releaseCursor();
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
        inMeta = outMeta = nullptr;
        if (stmt) {
            Status st;
            stmt->free(&st);
            if (st.failed()) stmt->release();
        }
        stmt = nullptr;
    }
};

namespace {

constexpr unsigned charsetOctets = 1;
constexpr unsigned blobChunk = 32768;
// The most a VARCHAR parameter carries: its length is a 16-bit count, and the
// engine takes no longer message field.
constexpr qsizetype maxVarcharBytes = 32765;

int bytesPerChar(unsigned charset)
{
    // Serves to turn byte lengths into characters: a UTF8 column of 40 bytes holds 10. A character
    // set not listed counts one byte per character.
    switch (charset) {
    case 3:
        return 3; // UNICODE_FSS
    case 4:
        return 4; // UTF8
    default:
        return 1;
    }
}

TFbType columnType(unsigned sqlType, int subType, int scale)
{
    // The engine keeps NUMERIC and DECIMAL as whole numbers with a negative scale, so the scale
    // alone tells them from plain integers.
    switch (sqlType) {
    case SQL_SHORT:
        return scale < 0 ? TFbType::Numeric : TFbType::Smallint;
    case SQL_LONG:
        return scale < 0 ? TFbType::Numeric : TFbType::Integer;
    case SQL_INT64:
        return scale < 0 ? TFbType::Numeric : TFbType::Bigint;
    case SQL_FLOAT:
        return TFbType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFbType::Double;
    case SQL_TEXT:
        return TFbType::Char;
    case SQL_VARYING:
        return TFbType::Varchar;
    case SQL_TYPE_DATE:
        return TFbType::Date;
    case SQL_TYPE_TIME:
        return TFbType::Time;
    case SQL_TIMESTAMP:
        return TFbType::Timestamp;
    case SQL_BOOLEAN:
        return TFbType::Boolean;
    case SQL_BLOB:
        return subType == 1 ? TFbType::BlobText : TFbType::BlobBinary;
    case SQL_ARRAY:
        return TFbType::Array;
    default:
        return TFbType::Unknown;
    }
}

std::vector<TFbColumn> describe(IMessageMetadata *meta, const TFbConnection *conn)
{
    std::vector<TFbColumn> cols;
    if (!meta) return cols;
    Status st;
    const unsigned n = meta->getCount(&st);
    st.check(conn);
    for (unsigned i = 0; i < n; ++i) {
        TFbColumn c;
        c.name = QString::fromUtf8(meta->getField(&st, i));
        c.relation = QString::fromUtf8(meta->getRelation(&st, i));
        c.alias = QString::fromUtf8(meta->getAlias(&st, i));
        // The lowest bit of the engine's type says that NULL is allowed; without clearing it no
        // case in the switches would match a nullable field.
        c.sqlType = static_cast<int>(meta->getType(&st, i) & ~1u);
        c.subType = meta->getSubType(&st, i);
        const int scale = meta->getScale(&st, i);
        c.length = static_cast<int>(meta->getLength(&st, i));
        c.charSet = static_cast<int>(meta->getCharSet(&st, i));
        c.nullable = meta->isNullable(&st, i);
        st.check(conn);
        c.type = columnType(static_cast<unsigned>(c.sqlType), c.subType, scale);
        // The sign is turned: NUMERIC(9,2) is reported with scale -2 and kept as 2. For other
        // types 0 means that no scaling is done.
        c.scale = (c.type == TFbType::Numeric) ? -scale : 0;
        if (c.type == TFbType::Char || c.type == TFbType::Varchar)
            c.charLength = c.length / bytesPerChar(static_cast<unsigned>(c.charSet));
        if (c.alias.isEmpty()) c.alias = c.name;
        cols.push_back(c);
    }
    return cols;
}

[[noreturn]] void conversionError(const TFbColumn &p, int index, const QVariant &v)
{
    throw EFbError::clientError(QStringLiteral("Cannot convert parameter %1 (%2) to the type of the column")
                                    .arg(index + 1)
                                    .arg(v.toString()));
    Q_UNUSED(p);
}

// 10 to the power n, for n up to 18; the next power does not fit into 64 bits. Zero or less gives
// 1.
qint64 pow10i(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// "[-+]digits[.digits][e[-+]n]" into value * 10^scale, rounded half away from zero.
bool decimalToScaled(const QString &text, int scale, qint64 &out)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int exponent = 0;
    const qsizetype e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        bool ok = false;
        exponent = t.mid(e + 1).toInt(&ok);
        if (!ok) return false;
        t.truncate(e);
    }
    QString intPart = t, fracPart;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = t.left(dot);
        fracPart = t.mid(dot + 1);
    }
    // ".5" and "5." pass, a lone sign or point does not.
    if (intPart.isEmpty() && fracPart.isEmpty()) return false;
    // The digits are taken without the point, which is then placed anew: "12.345" with scale 2 has
    // the digits 12345 and the point after 2 + 0 + 2 = 4 of them, so 1234 is kept and the
    // following 5 rounds it up to 1235.
    QString digits = intPart + fracPart;
    for (QChar c : digits)
        if (!c.isDigit()) return false;
    // Position of the decimal point after shifting by the wanted scale.
    const qsizetype point = intPart.size() + exponent + scale;
    // "5e-4" with scale 2 gives 1 - 4 + 2 = -1: the value is below a tenth of the last place and
    // becomes 0. At exactly 0, as for "5e-3", the first digit still decides the rounding and gives
    // 1.
    if (point < 0) {
        out = 0;
        return true;
    }
    // Zeros fill up missing places: "7" with scale 2 becomes 700.
    while (digits.size() < point)
        digits += QLatin1Char('0');
    const QString keep = digits.left(point);
    const bool roundUp = point < digits.size() && digits.at(point) >= QLatin1Char('5');
    quint64 v = 0;
    for (QChar c : keep) {
        const quint64 d = static_cast<quint64>(c.digitValue());
        // Tested before multiplying, so that v * 10 + d stays within qint64.
        if (v > (static_cast<quint64>(std::numeric_limits<qint64>::max()) - d) / 10) return false;
        v = v * 10 + d;
    }
    if (roundUp) {
        if (v == static_cast<quint64>(std::numeric_limits<qint64>::max())) return false;
        ++v;
    }
    // The sign comes last, so rounding works on the magnitude: -2.5 with scale 0 gives -3.
    out = negative ? -static_cast<qint64>(v) : static_cast<qint64>(v);
    return true;
}

// Gives the whole number the engine stores for a scaled column: 5 with scale 2 becomes 500. False
// means the value is no number or does not fit into 64 bits, and the caller reports it.
bool scaledValue(const QVariant &v, int scale, qint64 &out)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        out = v.toBool() ? pow10i(scale) : 0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::Long: {
        const qint64 i = v.toLongLong();
        const qint64 f = pow10i(scale);
        if (f > 1 &&
            (i > std::numeric_limits<qint64>::max() / f || i < std::numeric_limits<qint64>::min() / f))
            return false;
        out = i * f;
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // The double 2.675 lies slightly below its written value; its text with scale 2 gives 268,
        // while rounding the stored value directly would give 267.
        const double d = v.toDouble();
        if (!std::isfinite(d)) return false;
        // Through the shortest decimal text, so 2.675 rounds as written.
        return decimalToScaled(QString::number(d, 'g', 15), scale, out);
    }
    default:
        return decimalToScaled(v.toString(), scale, out);
    }
}

// The bytes sent for a text column. Byte arrays go unchanged and texts as UTF-8; dates are written
// year first, and 15 digits keep 0.1 from turning into 0.10000000000000001.
QByteArray textBytes(const QVariant &v)
{
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    if (v.typeId() == QMetaType::Double) return QByteArray::number(v.toDouble(), 'g', 15);
    return v.toString().toUtf8();
}

// Callers test the result with isValid: a text that is neither a timestamp nor a date in ISO form,
// or a value that does not convert, gives an invalid QDateTime. A date alone means midnight.
QDateTime variantDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QString) {
        QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime(QDate::fromString(v.toString(), Qt::ISODate), QTime(0, 0));
        return dt;
    }
    if (v.canConvert<TDateTime>()) return v.value<TDateTime>().toQDateTime();
    return {};
}

ISC_DATE encodeDate(const QDate &d)
{
    return FbInternal::util()->encodeDate(static_cast<unsigned>(d.year()), static_cast<unsigned>(d.month()),
                                          static_cast<unsigned>(d.day()));
}

ISC_TIME encodeTime(const QTime &t)
{
    // The engine counts fractions in ten-thousandths of a second: 250 ms is passed as 2500, and
    // decodeTime divides by 10 again.
    return FbInternal::util()->encodeTime(static_cast<unsigned>(t.hour()), static_cast<unsigned>(t.minute()),
                                          static_cast<unsigned>(t.second()),
                                          static_cast<unsigned>(t.msec()) * 10);
}

QDate decodeDate(ISC_DATE d)
{
    unsigned y = 0, m = 0, day = 0;
    FbInternal::util()->decodeDate(d, &y, &m, &day);
    return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(day));
}

QTime decodeTime(ISC_TIME t)
{
    unsigned h = 0, m = 0, s = 0, frac = 0;
    FbInternal::util()->decodeTime(t, &h, &m, &s, &frac);
    return QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), static_cast<int>(frac / 10));
}

// NULL: an invalid QVariant, or a date/time that is not valid.
bool isNullValue(const QVariant &v)
{
    // Dates and times are asked themselves, since a QVariant holding an invalid QDate is not null
    // in Qt 6. The same holds for a null QString, which is therefore sent as an empty text.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QDate:
        return !v.toDate().isValid();
    case QMetaType::QTime:
        return !v.toTime().isValid();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    default:
        return v.isNull();
    }
}

template <typename T> void put(unsigned char *p, T v)
{
    // Copied bytewise because p points into a byte buffer, where access through a cast pointer
    // could be misaligned. T must have the size of the field.
    std::memcpy(p, &v, sizeof v);
}

template <typename T> T get(const unsigned char *p)
{
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

TFbStatement::TFbStatement(TFbConnection &connection)
    : m_connection(&connection), m_impl(std::make_unique<Impl>())
{
    // The connection knows its statements through this call; the destructor takes the pointer off
    // again before the object is gone.
    m_connection->addStatement(this);
}

TFbStatement::~TFbStatement()
{
    m_impl->releaseAll();
    if (m_connection) m_connection->removeStatement(this);
}

void TFbStatement::release()
{
    m_impl->releaseAll();
    m_hasRow = false;
}

// Tells the statement that tr has ended. The statement stays prepared and can be executed again,
// and the row already read remains, as m_values holds copies.
void TFbStatement::transactionEnded(TFbTransaction *tr, bool destroyed)
{
    if (m_impl->cursorTr == tr) {
        // The engine closed the cursor with its transaction.
        if (m_impl->cursor) m_impl->cursor->release();
        m_impl->cursor = nullptr;
        m_impl->cursorTr = nullptr;
    }
    // Without this, execute() would use a dangling pointer; now it throws until a new prepare.
    if (destroyed && m_impl->prepareTr == tr) m_impl->prepareTr = nullptr;
}

// Replaces whatever was prepared before. If the engine refuses the text, the object is left
// unprepared and can be prepared again.
void TFbStatement::prepare(TFbTransaction &tr, const QString &sql, bool namedParams)
{
    if (!m_connection || !m_connection->isConnected())
        throw EFbError::clientError(QStringLiteral("Not connected"));
    m_impl->releaseAll();
    m_hasRow = false;
    m_columns.clear();
    m_params.clear();
    m_values.clear();
    m_paramNames.clear();
    m_sql = sql;
    QString engineSql = sql;
    if (namedParams) {
        TFbSqlParams converted = TFbSqlParams::convert(sql);
        engineSql = converted.sql;
        m_paramNames = converted.names;
    }
    tr.ensureStarted();
    Status st;
    // Length 0 means a text ended by a null byte, and 3 is the SQL dialect. The metadata is
    // fetched along, which saves further calls to a server when it is read below.
    IStatement *stmt = m_connection->impl()->attachment->prepare(&st, tr.impl()->transaction, 0,
                                                                 engineSql.toUtf8().constData(), 3,
                                                                 IStatement::PREPARE_PREFETCH_METADATA);
    st.check(m_connection);
    // Stored at once, so that releaseAll frees it if a later check throws.
    m_impl->stmt = stmt;
    m_impl->prepareTr = &tr;
    m_impl->type = stmt->getType(&st);
    m_impl->hasCursor = (stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) != 0;
    m_impl->inMeta = stmt->getInputMetadata(&st);
    st.check(m_connection);
    m_impl->outMeta = stmt->getOutputMetadata(&st);
    st.check(m_connection);
    m_params = describe(m_impl->inMeta, m_connection);
    m_columns = describe(m_impl->outMeta, m_connection);
    const unsigned outLen = m_impl->outMeta->getMessageLength(&st);
    st.check(m_connection);
    m_impl->outBuf.assign(outLen, 0);
    m_impl->outOffsets.clear();
    for (unsigned i = 0; i < m_columns.size(); ++i) {
        const unsigned offset = m_impl->outMeta->getOffset(&st, i);
        const unsigned nullOffset = m_impl->outMeta->getNullOffset(&st, i);
        st.check(m_connection);
        m_impl->outOffsets.emplace_back(offset, nullOffset);
    }
    // Every marker is a parameter of the engine's (an attachment cancelled meanwhile may describe none).
    if (m_paramNames.size() > static_cast<qsizetype>(m_params.size()))
        throw EFbError::clientError(QStringLiteral("Parameters of the statement not described: %1 of %2")
                                        .arg(m_params.size())
                                        .arg(m_paramNames.size()));
    // Plain "?" markers (or no conversion): positional only.
    while (m_paramNames.size() < static_cast<qsizetype>(m_params.size()))
        m_paramNames << QString();
    // Starts with NULL for all parameters, so one that is not set is sent as NULL.
    m_impl->paramValues.assign(m_params.size(), QVariant());
    m_values.assign(m_columns.size(), QVariant());
}

bool TFbStatement::isPrepared() const
{
    return m_impl->stmt != nullptr;
}

int TFbStatement::statementType() const
{
    return static_cast<int>(m_impl->type);
}

bool TFbStatement::hasCursor() const
{
    // Tells what kind of statement was prepared, also before execute; isCursorOpen tells whether a
    // cursor is open now.
    return m_impl->hasCursor;
}

int TFbStatement::paramCount() const
{
    return static_cast<int>(m_params.size());
}

QStringList TFbStatement::uniqueParamNames() const
{
    // A name used twice appears once, at the place of its first use; plain markers have no name
    // and are left out.
    QStringList r;
    for (const QString &n : m_paramNames)
        if (!n.isEmpty() && !r.contains(n)) r << n;
    return r;
}

bool TFbStatement::hasParam(const QString &name) const
{
    return m_paramNames.contains(name.toUpper());
}

const TFbColumn &TFbStatement::paramInfo(int index) const
{
    if (index < 0 || index >= paramCount())
        throw EFbError::clientError(QStringLiteral("Parameter index %1 out of range").arg(index));
    return m_params[static_cast<size_t>(index)];
}

void TFbStatement::setParam(int index, const QVariant &value)
{
    if (index < 0 || index >= paramCount())
        throw EFbError::clientError(QStringLiteral("Parameter index %1 out of range").arg(index));
    // Kept as given; whether it fits the column's type shows in execute.
    m_impl->paramValues[static_cast<size_t>(index)] = value;
}

void TFbStatement::setParam(const QString &name, const QVariant &value)
{
    const QString upper = name.toUpper();
    bool found = false;
    for (int i = 0; i < m_paramNames.size() && i < paramCount(); ++i) {
        // No break here: a name used several times has several markers, and they all get the
        // value.
        if (m_paramNames[i] == upper) {
            m_impl->paramValues[static_cast<size_t>(i)] = value;
            found = true;
        }
    }
    if (!found) throw EFbError::clientError(QStringLiteral("Unknown parameter: %1").arg(name));
}

void TFbStatement::setParam(const QString &name, TDateTime value)
{
    setParam(name, QVariant(value.toQDateTime()));
}

void TFbStatement::setParam(int index, TDateTime value)
{
    setParam(index, QVariant(value.toQDateTime()));
}

void TFbStatement::clearParams()
{
    for (QVariant &v : m_impl->paramValues)
        v = QVariant();
}

QVariant TFbStatement::param(int index) const
{
    if (index < 0 || index >= paramCount()) return {};
    return m_impl->paramValues[static_cast<size_t>(index)];
}

void TFbStatement::execute()
{
    if (!m_impl->prepareTr) throw EFbError::clientError(QStringLiteral("Statement has no transaction"));
    execute(*m_impl->prepareTr);
}

namespace {
// Owns the metadata built for one execution and its data; the destructor releases it when encoding
// or the engine call throws as well.
struct InputMessage
{
    IMessageMetadata *meta = nullptr;
    std::vector<unsigned char> buffer;
    ~InputMessage()
    {
        if (meta) meta->release();
    }
};

// Stores data as a new blob and hands back its id. 70000 bytes go out as 32768, 32768 and 4464;
// empty data leaves a blob without segments.
void writeBlob(IAttachment *att, ITransaction *tra, const QByteArray &data, ISC_QUAD &id,
               const TFbConnection *conn)
{
    Status st;
    IBlob *blob = att->createBlob(&st, tra, &id, 0, nullptr);
    st.check(conn);
    for (qsizetype pos = 0; pos < data.size(); pos += blobChunk) {
        const auto len = static_cast<unsigned>(qMin<qsizetype>(blobChunk, data.size() - pos));
        blob->putSegment(&st, len, data.constData() + pos);
        if (st.failed()) {
            // The error is copied first, because cancel reuses st and would overwrite it.
            const EFbError error(st.info());
            st.clear();
            blob->cancel(&st);
            if (st.failed()) blob->release();
            conn->raise(error);
        }
    }
    blob->close(&st);
    if (st.failed()) {
        const EFbError error(st.info());
        blob->release();
        conn->raise(error);
    }
}

QByteArray readBlob(IAttachment *att, ITransaction *tra, ISC_QUAD id, const TFbConnection *conn)
{
    Status st;
    IBlob *blob = att->openBlob(&st, tra, &id, 0, nullptr);
    st.check(conn);
    QByteArray data;
    char chunk[blobChunk];
    for (;;) {
        unsigned len = 0;
        const int r = blob->getSegment(&st, sizeof chunk, chunk, &len);
        // RESULT_SEGMENT means that the segment is longer than the chunk: the rest comes with the
        // next call, so both results are appended.
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
            data.append(chunk, len);
            continue;
        }
        if (r == IStatus::RESULT_NO_DATA) break;
        const EFbError error(st.info());
        blob->release();
        conn->raise(error);
    }
    blob->close(&st);
    if (st.failed()) blob->release();
    return data;
}

// Puts one parameter value into the input message at d, in the column's type
// (a blob is written first and its id put). Raises when the value does not convert.
void encodeParam(unsigned char *d, const TFbColumn &p, int index, const QVariant &v, const QByteArray &text,
                 IAttachment *att, ITransaction *tra, const TFbConnection *conn)
{
    switch (p.sqlType) {
    // The type of "? IS NULL": the null flag says it all and there is no data to write.
    case SQL_NULL:
        break;
    // buildInputMessage has turned both types into VARCHAR: a 16-bit length, then the bytes, so a
    // CHAR parameter needs no padding. fitVarchar has kept the size within the range of that
    // length.
    case SQL_VARYING:
    case SQL_TEXT: {
        const QByteArray &b = text;
        put<unsigned short>(d, static_cast<unsigned short>(b.size()));
        std::memcpy(d + 2, b.constData(), static_cast<size_t>(b.size()));
        break;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        qint64 x = 0;
        if (!scaledValue(v, p.scale, x)) conversionError(p, index, v);
        // scaledValue guards the 64-bit range alone. 327.68 for a NUMERIC(4,2) in 16 bits gives
        // 32768, one above the limit, and is refused here.
        if (p.sqlType == SQL_SHORT) {
            if (x < std::numeric_limits<short>::min() || x > std::numeric_limits<short>::max())
                conversionError(p, index, v);
            put<short>(d, static_cast<short>(x));
        } else if (p.sqlType == SQL_LONG) {
            if (x < std::numeric_limits<ISC_LONG>::min() || x > std::numeric_limits<ISC_LONG>::max())
                conversionError(p, index, v);
            put<ISC_LONG>(d, static_cast<ISC_LONG>(x));
        } else {
            put<ISC_INT64>(d, static_cast<ISC_INT64>(x));
        }
        break;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        bool ok = false;
        const double x = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1.0 : 0.0) : v.toDouble(&ok);
        if (!ok && v.typeId() != QMetaType::Bool) conversionError(p, index, v);
        if (p.sqlType == SQL_FLOAT)
            put<float>(d, static_cast<float>(x));
        else
            put<double>(d, x);
        break;
    }
    case SQL_BOOLEAN: {
        bool b = false;
        if (v.typeId() == QMetaType::QString) {
            // A text must be TRUE, FALSE, 1 or 0, in upper or lower case; toBool would read an
            // unknown word as true.
            const QString s = v.toString().trimmed().toUpper();
            if (s == QLatin1String("TRUE") || s == QLatin1String("1"))
                b = true;
            else if (s != QLatin1String("FALSE") && s != QLatin1String("0"))
                conversionError(p, index, v);
        } else {
            b = v.toBool();
        }
        put<FB_BOOLEAN>(d, b ? FB_TRUE : FB_FALSE);
        break;
    }
    case SQL_TYPE_DATE: {
        const QDateTime dt = variantDateTime(v);
        if (!dt.isValid()) conversionError(p, index, v);
        put<ISC_DATE>(d, encodeDate(dt.date()));
        break;
    }
    case SQL_TYPE_TIME: {
        QTime t = v.typeId() == QMetaType::QTime ? v.toTime() : variantDateTime(v).time();
        if (v.typeId() == QMetaType::QString && !t.isValid())
            t = QTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!t.isValid()) conversionError(p, index, v);
        put<ISC_TIME>(d, encodeTime(t));
        break;
    }
    case SQL_TIMESTAMP: {
        const QDateTime dt = variantDateTime(v);
        if (!dt.isValid()) conversionError(p, index, v);
        ISC_TIMESTAMP ts;
        ts.timestamp_date = encodeDate(dt.date());
        ts.timestamp_time = encodeTime(dt.time());
        put<ISC_TIMESTAMP>(d, ts);
        break;
    }
    case SQL_BLOB: {
        const QByteArray data = (v.typeId() == QMetaType::QByteArray) ? v.toByteArray() : textBytes(v);
        ISC_QUAD id;
        // The message carries the blob's id, so the blob has to be written first and in the
        // transaction that executes the statement.
        writeBlob(att, tra, data, id, conn);
        put<ISC_QUAD>(d, id);
        break;
    }
    default:
        throw EFbError::clientError(
            QStringLiteral("Parameter %1 has a type that cannot be bound").arg(index + 1));
    }
}

// A text no VARCHAR parameter can carry is refused with the error the engine
// gives for a text longer than its column, lengths in characters as there.
[[noreturn]] void raiseTextTooLong(const TFbColumn &p, const QByteArray &text, const TFbConnection *conn)
{
    const bool multiByte = bytesPerChar(static_cast<unsigned>(p.charSet)) > 1;
    qsizetype chars = text.size();
    // Counts the bytes that start a character; in UTF-8 the following ones have the form 10xxxxxx,
    // so "é" (C3 A9) counts once.
    if (multiByte) chars = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    const ISC_STATUS expected = multiByte ? p.charLength : p.length;
    // The engine's error format: a kind before each value, and isc_arg_end to stop. The last two
    // numbers are the arguments of isc_trunc_limits, expected and actual length.
    const ISC_STATUS vector[] = {isc_arg_gds,    isc_dsql_error,
                                 isc_arg_gds,    isc_sqlerr,
                                 isc_arg_number, -303,
                                 isc_arg_gds,    isc_arith_except,
                                 isc_arg_gds,    isc_string_truncation,
                                 isc_arg_gds,    isc_trunc_limits,
                                 isc_arg_number, expected,
                                 isc_arg_number, static_cast<ISC_STATUS>(chars),
                                 isc_arg_end};
    Status st;
    st.get()->setErrors(vector);
    st.check(conn);
    throw EFbError::clientError(QStringLiteral("string right truncation"));
}

// Trailing blanks past the limit are dropped, as the engine drops them past a
// column's length; any other text past it is refused.
void fitVarchar(const TFbColumn &p, QByteArray &text, const TFbConnection *conn)
{
    // Exactly 32765 bytes still fit. 32770 bytes ending in five blanks are cut to 32765; with a
    // letter among those five the text is refused.
    if (text.size() <= maxVarcharBytes) return;
    // In OCTETS a blank is a data byte like the others, so it cannot be dropped.
    const bool blanks =
        p.charSet != static_cast<int>(charsetOctets) &&
        std::all_of(text.cbegin() + maxVarcharBytes, text.cend(), [](char c) { return c == ' '; });
    if (!blanks) raiseTextTooLong(p, text, conn);
    text.truncate(maxVarcharBytes); // a blank starts the cut-off part: no character is split
}

// The input message of a statement: the described types, with texts sent as
// VARCHAR of their own length (so the engine itself reports a value too long),
// filled with the values.
void buildInputMessage(InputMessage &in, IMessageMetadata *described, const std::vector<TFbColumn> &params,
                       const std::vector<QVariant> &values, IAttachment *att, ITransaction *tra,
                       const TFbConnection *conn)
{
    Status st;
    const unsigned count = static_cast<unsigned>(params.size());
    // Without parameters in.meta stays null, and execute passes no message.
    if (count == 0) return;
    const auto isText = [&](unsigned i) {
        return (params[i].type == TFbType::Char || params[i].type == TFbType::Varchar) &&
               !isNullValue(values[i]);
    };
    // The texts are converted before the metadata is built, since their lengths go into it;
    // encodeParam later writes the same bytes.
    std::vector<QByteArray> texts(count);
    for (unsigned i = 0; i < count; ++i) {
        if (!isText(i)) continue;
        texts[i] = textBytes(values[i]);
        fitVarchar(params[i], texts[i], conn);
    }
    IMetadataBuilder *builder = described->getBuilder(&st);
    st.check(conn);
    for (unsigned i = 0; i < count; ++i) {
        const TFbColumn &p = params[i];
        const QVariant &v = values[i];
        if (isText(i)) {
            builder->setType(&st, i, SQL_VARYING | 1);
            // An empty text still gets a field of length 1, and its true length 0 goes into the
            // data.
            builder->setLength(&st, i, static_cast<unsigned>(qMax<qsizetype>(1, texts[i].size())));
            if (v.typeId() == QMetaType::QByteArray && p.charSet != static_cast<int>(charsetOctets))
                builder->setCharSet(&st, i, static_cast<unsigned>(p.charSet));
        }
    }
    in.meta = builder->getMetadata(&st);
    // Released before the check, which would skip it by throwing.
    builder->release();
    st.check(conn);
    in.buffer.assign(in.meta->getMessageLength(&st), 0);
    st.check(conn);
    unsigned char *buf = in.buffer.data();
    for (unsigned i = 0; i < count; ++i) {
        const QVariant &v = values[i];
        // Offsets come from the new metadata: changed text lengths move the fields behind them.
        const unsigned offset = in.meta->getOffset(&st, i);
        const unsigned nullOffset = in.meta->getNullOffset(&st, i);
        st.check(conn);
        const bool isNull = isNullValue(v);
        // -1 marks NULL; the field's data then stays zero from the assign above.
        put<short>(buf + nullOffset, isNull ? -1 : 0);
        if (!isNull) encodeParam(buf + offset, params[i], static_cast<int>(i), v, texts[i], att, tra, conn);
    }
}
} // namespace

// Runs the prepared statement in tr. With a cursor it stops after opening it and the rows come
// through fetch; otherwise it runs to the end, counts the changes and decodes the output row, if
// there is one.
void TFbStatement::execute(TFbTransaction &tr)
{
    if (!m_connection || !m_impl->stmt)
        throw EFbError::clientError(QStringLiteral("Statement is not prepared"));
    if (&tr.connection() != m_connection)
        throw EFbError::clientError(QStringLiteral("Transaction of another connection"));
    m_impl->releaseCursor();
    m_hasRow = false;
    m_impl->rowsAffected = 0;
    tr.ensureStarted();
    IAttachment *att = m_connection->impl()->attachment;
    ITransaction *tra = tr.impl()->transaction;
    Status st;

    InputMessage in;
    const unsigned count = static_cast<unsigned>(m_params.size());
    buildInputMessage(in, m_impl->inMeta, m_params, m_impl->paramValues, att, tra, m_connection);

    IMessageMetadata *outMeta = m_columns.empty() ? nullptr : m_impl->outMeta;
    if (m_impl->hasCursor) {
        IResultSet *rs = m_impl->stmt->openCursor(&st, tra, in.meta, count ? in.buffer.data() : nullptr,
                                                  m_impl->outMeta, 0);
        st.check(m_connection);
        m_impl->cursor = rs;
        m_impl->cursorTr = &tr;
        return;
    }
    m_impl->stmt->execute(&st, tra, in.meta, count ? in.buffer.data() : nullptr, outMeta,
                          outMeta ? m_impl->outBuf.data() : nullptr);
    st.check(m_connection);
    m_impl->rowsAffected = static_cast<qint64>(m_impl->stmt->getAffectedRecords(&st));
    // The statement has run already, so a failure to count its rows is not reported.
    st.clear();
    // Keeps a count of writes in the transaction. An UPDATE of three rows adds 3 and one without a
    // match adds 0; procedures and DDL add at least 1, as their row count can be 0 although
    // something was changed.
    switch (m_impl->type) {
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
        tr.impl()->writes += m_impl->rowsAffected;
        break;
    case isc_info_sql_stmt_exec_procedure: // a procedure, or a write with RETURNING
    case isc_info_sql_stmt_ddl:
        tr.impl()->writes += std::max<qint64>(1, m_impl->rowsAffected);
        break;
    default:
        break;
    }
    if (outMeta) {
        // RETURNING or procedure outputs: one row.
        fetchValues(tr);
        m_hasRow = true;
    }
}

// Decodes outBuf into m_values. tr must be the transaction the row was read in, because blobs are
// opened in it.
void TFbStatement::fetchValues(TFbTransaction &tr)
{
    IAttachment *att = m_connection->impl()->attachment;
    ITransaction *tra = tr.impl()->transaction;
    const unsigned char *buf = m_impl->outBuf.data();
    for (unsigned i = 0; i < m_columns.size(); ++i) {
        const TFbColumn &c = m_columns[i];
        const auto [offset, nullOffset] = m_impl->outOffsets[i];
        QVariant &out = m_values[i];
        if (get<short>(buf + nullOffset) == -1) {
            out = QVariant();
            continue;
        }
        const unsigned char *d = buf + offset;
        // With scale 2 the stored 12345 is divided by 100 and comes out as 123.45.
        const double factor = static_cast<double>(pow10i(c.scale));
        switch (c.sqlType) {
        case SQL_TEXT: {
            const auto *chars = reinterpret_cast<const char *>(d);
            if (c.charSet == static_cast<int>(charsetOctets)) {
                // Bytes keep their full length; the blanks that fill up a CHAR are removed from
                // texts below.
                out = QByteArray(chars, c.length);
            } else {
                QString s = QString::fromUtf8(chars, c.length);
                qsizetype end = s.size();
                while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
                    --end;
                s.truncate(end);
                out = s;
            }
            break;
        }
        case SQL_VARYING: {
            const auto len = get<unsigned short>(d);
            const auto *chars = reinterpret_cast<const char *>(d + 2);
            // Decoded from the message buffer itself, without a copy of the bytes first.
            if (c.charSet == static_cast<int>(charsetOctets))
                out = QByteArray(chars, len);
            else
                out = QString::fromUtf8(chars, len);
            break;
        }
        case SQL_SHORT:
            out = c.scale ? QVariant(get<short>(d) / factor) : QVariant(static_cast<int>(get<short>(d)));
            break;
        case SQL_LONG:
            out =
                c.scale ? QVariant(get<ISC_LONG>(d) / factor) : QVariant(static_cast<int>(get<ISC_LONG>(d)));
            break;
        case SQL_INT64:
            out = c.scale ? QVariant(static_cast<double>(get<ISC_INT64>(d)) / factor)
                          : QVariant(static_cast<qlonglong>(get<ISC_INT64>(d)));
            break;
        case SQL_FLOAT:
            out = static_cast<double>(get<float>(d));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            out = get<double>(d);
            break;
        case SQL_BOOLEAN:
            out = get<FB_BOOLEAN>(d) != FB_FALSE;
            break;
        case SQL_TYPE_DATE:
            out = decodeDate(get<ISC_DATE>(d));
            break;
        case SQL_TYPE_TIME:
            out = decodeTime(get<ISC_TIME>(d));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = get<ISC_TIMESTAMP>(d);
            out = QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
            break;
        }
        case SQL_BLOB: {
            // Blobs are read whole with the row, so the value stays usable after the cursor or
            // transaction ends.
            const QByteArray data = readBlob(att, tra, get<ISC_QUAD>(d), m_connection);
            if (c.subType == 1)
                out = QString::fromUtf8(data);
            else
                out = data;
            break;
        }
        default:
            out = QVariant();
            break;
        }
    }
}

bool TFbStatement::fetch()
{
    // Cleared first, so that after an exception value does not return the former row.
    m_hasRow = false;
    if (!m_impl->cursor) return false;
    Status st(Status::RowCall{});
    const int r = m_impl->cursor->fetchNext(&st, m_impl->outBuf.data());
    if (r == IStatus::RESULT_NO_DATA) {
        // The end closes the cursor; further calls then return false by the test above.
        m_impl->releaseCursor();
        return false;
    }
    st.check(m_connection);
    fetchValues(*m_impl->cursorTr);
    m_hasRow = true;
    return true;
}

void TFbStatement::closeCursor()
{
    m_impl->releaseCursor();
    m_hasRow = false;
}

bool TFbStatement::isCursorOpen() const
{
    return m_impl->cursor != nullptr;
}

qint64 TFbStatement::rowsAffected() const
{
    return m_impl->rowsAffected;
}

int TFbStatement::columnCount() const
{
    return static_cast<int>(m_columns.size());
}

int TFbStatement::columnIndex(const QString &alias) const
{
    // Upper and lower case are equal; of several columns with the same alias the first one wins.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].alias.compare(alias, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void TFbStatement::checkColumn(int index) const
{
    if (index < 0 || index >= columnCount())
        throw EFbError::clientError(QStringLiteral("Column index %1 out of range").arg(index));
}

QVariant TFbStatement::value(int index) const
{
    // A wrong index throws even without a row, while a missing row gives an empty value.
    checkColumn(index);
    return m_hasRow ? m_values[static_cast<size_t>(index)] : QVariant();
}

QVariant TFbStatement::value(const QString &alias) const
{
    const int i = columnIndex(alias);
    if (i < 0) throw EFbError::clientError(QStringLiteral("Unknown column: %1").arg(alias));
    return value(i);
}

QVariantList TFbStatement::rowValues() const
{
    QVariantList row;
    row.reserve(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        row << (isNull(c) ? QVariant() : value(c));
    return row;
}

bool TFbStatement::isNull(int index) const
{
    // Also true while no row is current.
    return value(index).isNull();
}

// Runs a query for a single value. An empty result can mean no row, no column or NULL; the caller
// cannot tell them apart.
QVariant TFbStatement::selectValue(TFbTransaction &tr, const QString &sql,
                                   const std::vector<std::pair<QString, QVariant>> &params)
{
    TFbStatement st(tr.connection());
    st.prepare(tr, sql);
    for (const auto &[name, v] : params)
        st.setParam(name, v);
    st.execute(tr);
    // Without a cursor execute has already loaded the row, and fetch would return false.
    if (st.hasCursor() && !st.fetch()) return {};
    if (st.columnCount() == 0) return {};
    // Copied before closeCursor, after which value gives an empty result.
    QVariant v = st.value(0);
    st.closeCursor();
    return v;
}
