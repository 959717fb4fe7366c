/*
 * Packs the values of a record into one block of 8-byte slots followed by type bytes, and turns
 * them back into QVariants. setValue chooses a tag from the value's type and encodes the slot;
 * value and isNull read the tag first, since a slot means nothing without it. Text slots are
 * numbers in the shared pool and Side slots are places in the record's own list, so a record is
 * readable only together with both.
 */
#include "platform/dataset/RowValues.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTime>
#include <array>
#include <cstring>

namespace {

// A local date and time from its packed slot. Making one asks the system for the zone's offset,
// which costs far more than the rest of a read; the rows of a dataset repeat their timestamps, so
// the ones made last are kept (per thread, the zone's rules read at most a minute ago).
QDateTime localDateTime(quint64 slot)
{
    struct Entry
    {
        // All bits set can't be a packed timestamp, as its low half would exceed the milliseconds
        // of a day, so an unused entry never matches.
        quint64 slot = ~0ULL;
        QDateTime value;
    };
    constexpr size_t size = 256;
    thread_local std::array<Entry, size> kept;
    // A timer of 0 has already expired, so the first call on a thread fills the table.
    thread_local QDeadlineTimer fresh(0);
    if (fresh.hasExpired()) {
        kept.fill(Entry());
        fresh.setRemainingTime(60000);
    }
    // Different timestamps can fall on the same entry; the full slot is compared and the newer one
    // replaces the older.
    Entry &e = kept[(slot ^ (slot >> 32) ^ (slot >> 17)) % size];
    if (e.slot != slot) {
        e.value = QDateTime(QDate::fromJulianDay(static_cast<qint64>(slot >> 32)),
                            QTime::fromMSecsSinceStartOfDay(static_cast<int>(slot & 0xffffffffu)));
        e.slot = slot;
    }
    return e.value;
}

} // namespace

quint32 TValuePool::add(const QString &text)
{
    // One look-up for a text seen before and a new one alike: a new entry holds 0 until it is
    // given its number (kept one higher).
    const auto before = m_index.size();
    quint32 &number = m_index[text];
    // An unchanged size means the text was known. The third distinct text is stored as 3 and
    // returned as 2, its place in m_texts.
    if (m_index.size() == before) return number - 1;
    m_texts.push_back(text);
    number = static_cast<quint32>(m_texts.size());
    return number - 1;
}

// Numbers handed out earlier become invalid, so records still holding Text slots must not be read
// afterwards.
void TValuePool::clear()
{
    m_texts.clear();
    m_index.clear();
}

TRowValues::TRowValues(const TRowValues &other) : m_pool(other.m_pool)
{
    *this = other;
}

TRowValues &TRowValues::operator=(const TRowValues &other)
{
    if (this == &other) return *this;
    m_pool = other.m_pool;
    // A block of the same size is reused. The test on m_data matters after a move, which leaves
    // the count behind but takes the block.
    if (m_count != other.m_count || !m_data) {
        m_count = other.m_count;
        m_data = m_count ? std::make_unique<quint64[]>(words(m_count)) : nullptr;
    }
    // Slots and type bytes are copied in one go: 10 fields take 10 + 2 words, or 96 bytes.
    if (m_count) std::memcpy(m_data.get(), other.m_data.get(), words(m_count) * sizeof(quint64));
    m_side.reset();
    // The side list is copied, not shared, because setValue overwrites its entries in place.
    if (other.m_side) m_side = std::make_unique<std::vector<QVariant>>(*other.m_side);
    return *this;
}

void TRowValues::assign(size_t count, const QVariant &)
{
    m_count = static_cast<int>(count);
    m_data = m_count ? std::make_unique<quint64[]>(words(m_count)) : nullptr; // zeroed: all Empty
    m_side.reset();
}

bool TRowValues::isNull(int index) const
{
    if (index < 0 || index >= m_count) return true;
    const quint8 tag = tags()[index];
    if (tag == Empty) return true;
    if (tag == Side) {
        const QVariant &v = (*m_side)[static_cast<size_t>(slots()[index])];
        return !v.isValid() || v.isNull();
    }
    // EmptyText and NullText both count as not null here.
    return false;
}

QVariant TRowValues::value(int index) const
{
    if (index < 0 || index >= m_count) return {};
    const quint64 s = slots()[index];
    switch (tags()[index]) {
    case Empty:
        return {};
    case Int:
        return QVariant(static_cast<int>(static_cast<qint64>(s)));
    case LongLong:
        return QVariant::fromValue<qlonglong>(static_cast<qint64>(s));
    case Double: {
        double d;
        std::memcpy(&d, &s, sizeof d);
        return QVariant(d);
    }
    case Bool:
        return QVariant(s != 0);
    case Date:
        return QVariant(QDate::fromJulianDay(static_cast<qint64>(s)));
    case Time:
        return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(s)));
    case DateTime:
        return QVariant(localDateTime(s));
    case Text:
        return QVariant(m_pool->text(static_cast<quint32>(s)));
    case EmptyText:
        return QVariant(QString(QLatin1String("")));
    case NullText:
        return QVariant(QString());
    case Side:
        return (*m_side)[static_cast<size_t>(s)];
    }
    return {};
}

void TRowValues::setValue(int index, const QVariant &value)
{
    if (index < 0 || index >= m_count) return;
    quint64 &s = slots()[index];
    quint8 &tag = tags()[index];
    // A field already in the side list stays there for later valid values, overwriting its own
    // entry instead of adding one. An invalid value ends that by resetting the tag to Empty.
    const auto side = [&] {
        if (!m_side) m_side = std::make_unique<std::vector<QVariant>>();
        if (tag == Side) {
            (*m_side)[static_cast<size_t>(s)] = value;
            return;
        }
        s = m_side->size();
        m_side->push_back(value);
        tag = Side;
    };
    if (!value.isValid()) {
        tag = Empty;
        s = 0;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
        if (tag == Side) break;
        s = static_cast<quint64>(static_cast<qint64>(value.toInt()));
        tag = Int;
        return;
    case QMetaType::LongLong:
        if (tag == Side) break;
        s = static_cast<quint64>(value.toLongLong());
        tag = LongLong;
        return;
    case QMetaType::Double: {
        if (tag == Side) break;
        const double d = value.toDouble();
        std::memcpy(&s, &d, sizeof d);
        tag = Double;
        return;
    }
    case QMetaType::Bool:
        if (tag == Side) break;
        s = value.toBool() ? 1 : 0;
        tag = Bool;
        return;
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!d.isValid() || tag == Side) break;
        s = static_cast<quint64>(d.toJulianDay());
        tag = Date;
        return;
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        if (!t.isValid() || tag == Side) break;
        s = static_cast<quint64>(t.msecsSinceStartOfDay());
        tag = Time;
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const qint64 day = dt.isValid() ? dt.date().toJulianDay() : -1;
        // Only a valid local time whose day fits in 32 bits can be packed; others, such as UTC
        // timestamps, go to the side list so that their time spec is not lost.
        if (!dt.isValid() || dt.timeSpec() != Qt::LocalTime || day < 0 || day > 0xffffffffLL || tag == Side)
            break;
        s = (static_cast<quint64>(day) << 32) | static_cast<quint64>(dt.time().msecsSinceStartOfDay());
        tag = DateTime;
        return;
    }
    case QMetaType::QString: {
        if (tag == Side) break;
        const QString *text = static_cast<const QString *>(value.constData());
        // Null and empty texts get their own tags, so they come back distinct and take no room in
        // the pool.
        if (text->isNull()) {
            tag = NullText;
        } else if (text->isEmpty()) {
            tag = EmptyText;
        } else {
            // A record given no pool makes its own; copies of it then share that pool.
            if (!m_pool) m_pool = std::make_shared<TValuePool>();
            s = m_pool->add(*text);
            tag = Text;
            return;
        }
        s = 0;
        return;
    }
    default:
        break;
    }
    side();
}

size_t TRowValues::bytes() const
{
    size_t n = words(m_count) * sizeof(quint64);
    // Counts the list's reserved capacity, but not the pool or memory the side values own
    // themselves.
    if (m_side) n += m_side->capacity() * sizeof(QVariant);
    return n;
}
