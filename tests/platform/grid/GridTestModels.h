/*
 * Builds the item models that grid tests read from. One builder fills a standard item model from
 * letter rows, with each field's name kept in the column header. Two small table models cover what
 * a static table cannot show: rows that arrive in windows through canFetchMore and fetchMore, and
 * rows replaced together under a reset. Both are flat, so they report no rows below a valid
 * parent.
 */
#pragma once
// Small models the grid tests run on.

#include "platform/grid/GridTypes.h"

#include <QAbstractTableModel>
#include <QStandardItemModel>
#include <QVariant>
#include <vector>

// A letters table: ID, Koopbriefnr, AGENT, BUYER, DOCSTATUS, Qty, Price, LevDate.
struct TLetterRow
{
    int id;
    QString nr;
    QString agent;
    QString buyer;
    int docStatus;
    // A variant, so a row can go without a quantity: the fourth sample letter passes an empty
    // QVariant.
    QVariant qty;
    QVariant price;
};

// The parent owns the model, the model its items.
inline QStandardItemModel *makeLetters(QObject *parent, const std::vector<TLetterRow> &rows)
{
    auto *m = new QStandardItemModel(0, 7, parent);
    const char *fields[] = {"ID", "Koopbriefnr", "AGENT", "BUYER", "DOCSTATUS", "Qty", "Price"};
    for (int c = 0; c < 7; ++c) {
        auto *h = new QStandardItem(QStringLiteral("Kop %1").arg(c));
        // The field name has a role of its own beside the header text "Kop 0", "Kop 1" and so on.
        h->setData(QString::fromLatin1(fields[c]), GridFieldNameRole);
        m->setHorizontalHeaderItem(c, h);
    }
    for (const TLetterRow &r : rows) {
        QList<QStandardItem *> items;
        // The order of these values must match `fields`. Set under EditRole they keep their types,
        // so numbers sort and add up as numbers.
        for (const QVariant &v : {QVariant(r.id), QVariant(r.nr), QVariant(r.agent), QVariant(r.buyer),
                                  QVariant(r.docStatus), r.qty, r.price}) {
            auto *it = new QStandardItem;
            it->setData(v, Qt::EditRole);
            items.append(it);
        }
        m->appendRow(items);
    }
    return m;
}

// Three letters are Agri and two Bolb. The quantities add up to 4250, as K103 has none.
inline std::vector<TLetterRow> sampleLetters()
{
    return {
        {1, "K100", "Agri", "Tulpen BV", 9, 1000, 0.25}, {2, "K101", "Bolb", "Narcis NV", 3, 2500, 0.10},
        {3, "K102", "Agri", "Tulp & Zn", 9, 500, 1.50},  {4, "K103", "Bolb", "Hyacint", 5, QVariant(), 0.75},
        {5, "K104", "Agri", "Narcis NV", 9, 250, 2.00},
    };
}

// A table that hands out its rows in windows of `chunk` through fetchMore.
class TChunkedModel : public QAbstractTableModel
{
public:
    TChunkedModel(int total, int chunk, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_total(total), m_chunk(chunk)
    {
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_loaded;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        return index.column() == 0 ? QVariant(index.row()) : QVariant(10 * (index.row() + 1));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("ID") : QStringLiteral("Amount");
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && m_loaded < m_total;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        // Past this check at least one row is left, so the inclusive end of the insert range is
        // never before its start.
        if (!canFetchMore(parent)) return;
        // The last window may be short: 19 rows in windows of 10 come as 10 and then 9.
        const int n = std::min(m_chunk, m_total - m_loaded);
        beginInsertRows(QModelIndex(), m_loaded, m_loaded + n - 1);
        m_loaded += n;
        endInsertRows();
        ++fetches;
    }
    int fetches = 0;

protected:
    // Read again from the first window, with this many rows.
    void restart(int total)
    {
        beginResetModel();
        m_total = total;
        // The model is empty after the reset until fetchMore is called again.
        m_loaded = 0;
        endResetModel();
    }

private:
    int m_total;
    int m_chunk;
    int m_loaded = 0;
};

// A table of (ID, Name) rows that is replaced as a whole by a model reset.
class TResetModel : public QAbstractTableModel
{
public:
    using Rows = std::vector<std::pair<int, QString>>;
    explicit TResetModel(Rows rows, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_rows(std::move(rows))
    {
    }
    // A reset invalidates the indexes held on the model, so a view has to find its rows again by
    // their values.
    void resetWith(Rows rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        const auto &r = m_rows[static_cast<size_t>(index.row())];
        return index.column() == 0 ? QVariant(r.first) : QVariant(r.second);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Answers to the field name role alone, while TChunkedModel gives its names as display
        // text.
        if (o != Qt::Horizontal || role != GridFieldNameRole) return {};
        return section == 0 ? QStringLiteral("ID") : QStringLiteral("Name");
    }

private:
    Rows m_rows;
};
