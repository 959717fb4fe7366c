#pragma once
// The values of one dataset record, packed: per field an 8-byte slot and a type byte. Numbers,
// dates, times and timestamps sit in the slot; texts are kept once per dataset in a shared pool
// (the slot holds their number there); anything else (byte arrays, rare types) in a side list of
// the record. Reading gives back the value that was stored, of the same type.

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

// Texts shared by the records of one dataset; a text is kept once however many records hold it.
class TValuePool
{
public:
    quint32 add(const QString &text);
    const QString &text(quint32 index) const { return m_texts[index]; }
    size_t size() const { return m_texts.size(); }
    void clear();

private:
    std::vector<QString> m_texts;
    QHash<QString, quint32> m_index;
};

class TRowValues
{
public:
    class Ref
    {
    public:
        Ref(TRowValues &values, int index) : m_values(values), m_index(index) {}
        operator QVariant() const { return m_values.value(m_index); }
        Ref &operator=(const QVariant &value)
        {
            m_values.setValue(m_index, value);
            return *this;
        }
        Ref &operator=(const Ref &other) { return *this = QVariant(other); }
        bool isNull() const { return m_values.isNull(m_index); }

    private:
        TRowValues &m_values;
        int m_index;
    };

    TRowValues() = default;
    explicit TRowValues(std::shared_ptr<TValuePool> pool) : m_pool(std::move(pool)) {}
    TRowValues(const TRowValues &other);
    TRowValues &operator=(const TRowValues &other);
    TRowValues(TRowValues &&) noexcept = default;
    TRowValues &operator=(TRowValues &&) noexcept = default;

    void setPool(std::shared_ptr<TValuePool> pool) { m_pool = std::move(pool); }
    // count empty values (only an empty value is accepted as the fill).
    void assign(size_t count, const QVariant &empty = QVariant());
    size_t size() const { return static_cast<size_t>(m_count); }

    QVariant value(int index) const;
    void setValue(int index, const QVariant &value);
    bool isNull(int index) const;

    QVariant operator[](int index) const { return value(index); }
    Ref operator[](int index) { return Ref(*this, index); }
    QVariant operator[](size_t index) const { return value(static_cast<int>(index)); }
    Ref operator[](size_t index) { return Ref(*this, static_cast<int>(index)); }

    // Bytes held by the record itself (its slots and side list), for memory accounting.
    size_t bytes() const;

private:
    enum Tag : quint8
    {
        Empty,     // an invalid QVariant
        Int,       // int
        LongLong,  // qlonglong
        Double,    // double
        Bool,      // bool
        Date,      // QDate: Julian day
        Time,      // QTime: milliseconds of the day
        DateTime,  // local QDateTime: Julian day << 32 | milliseconds of the day
        Text,      // QString in the pool
        EmptyText, // QString("")
        NullText,  // QString()
        Side,      // anything else: the slot is its place in the side list
    };
    quint64 *slots() const { return m_data.get(); }
    quint8 *tags() const { return reinterpret_cast<quint8 *>(m_data.get() + m_count); }
    static size_t words(int count)
    {
        return static_cast<size_t>(count) + (static_cast<size_t>(count) + 7) / 8;
    }

    std::unique_ptr<quint64[]> m_data; // count slots, then count type bytes
    int m_count = 0;
    std::shared_ptr<TValuePool> m_pool;
    std::unique_ptr<std::vector<QVariant>> m_side;
};
