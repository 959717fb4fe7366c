// The grid's cost stays linear in its rows: rows appended in batches are read a bounded number
// of times, a sort reads no summed value again, and the footer and group sums stay right after
// appends, sorts, filters and changed values.

#include "platform/grid/GridData.h"
#include "platform/grid/GridViewModel.h"

#include <QAbstractTableModel>
#include <QIdentityProxyModel>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// Rows (Group, Amount) appended on demand; every cell question is counted per column and role.
class TCountingModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_amounts.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        ++reads[{index.column(), role}];
        const auto r = static_cast<size_t>(index.row());
        if (index.column() == 0) return QStringLiteral("G%1").arg(index.row() % 7);
        // An empty amount is a valid null in the edit role, as the dataset model gives it.
        if (m_amounts[r] < 0) return role == Qt::EditRole ? QVariant::fromValue(nullptr) : QVariant();
        return m_amounts[r];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || (role != Qt::DisplayRole && role != GridFieldNameRole)) return {};
        return section == 0 ? QStringLiteral("GRP") : QStringLiteral("AMOUNT");
    }
    void append(int count)
    {
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + count - 1);
        for (int i = 0; i < count; ++i) {
            const int r = first + i;
            m_amounts.push_back(r % 10 == 9 ? -1 : r % 100);
        }
        endInsertRows();
    }
    void setAmount(int row, int amount)
    {
        m_amounts[static_cast<size_t>(row)] = amount;
        Q_EMIT dataChanged(index(row, 1), index(row, 1));
    }
    int amount(int row) const { return m_amounts[static_cast<size_t>(row)]; }
    int amountReads(int role = Qt::EditRole) const
    {
        const auto it = reads.find({1, role});
        return it == reads.end() ? 0 : it->second;
    }
    mutable std::map<std::pair<int, int>, int> reads;

private:
    std::vector<int> m_amounts;
};

// Rows in windows of 100 as a query gives them, and all the rest in one insert on fetchAll().
class TWindowedModel : public TCountingModel
{
    Q_OBJECT
public:
    explicit TWindowedModel(int total) : m_total(total) { append(100); }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && rowCount() < m_total;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent)) return;
        ++windows;
        append(std::min(100, m_total - rowCount()));
    }
    Q_INVOKABLE void fetchAll()
    {
        ++fetchAlls;
        if (rowCount() < m_total) append(m_total - rowCount());
    }
    int windows = 0, fetchAlls = 0;

private:
    int m_total;
};

const TGridColumnDef kColumns[] = {
    {.field = "GRP", .caption = "Groep"},
    {.field = "AMOUNT", .caption = "Bedrag", .displayFormat = "0"},
};
const TGridSummaryDef kSummaries[] = {
    {.column = "AMOUNT", .kind = TGridSummaryKind::Sum},
    {.column = "AMOUNT", .kind = TGridSummaryKind::Count, .format = "0 rijen"},
    {.column = "AMOUNT", .kind = TGridSummaryKind::Sum, .place = TGridSummaryPlace::GroupFooter},
};

class GridScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.setDefinition({.columns = kColumns, .summaries = kSummaries});
        view.setSource(&model);
    }
    // The expected sum of the amounts of the rows a predicate takes.
    template <class P> double sumOf(P take) const
    {
        double s = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.amount(r) >= 0 && take(r)) s += model.amount(r);
        return s;
    }
    double footerSum() const { return data.footerValue(0).toDouble(); }

    TCountingModel model;
    TGridData data;
    TGridViewModel view{&data};
};

} // namespace

TEST_F(GridScale, AppendedRowsAreReadOnceAndTotalsStayRight)
{
    constexpr int total = 20000;
    for (int done = 0; done < total; done += 50)
        model.append(50);
    ASSERT_EQ(data.viewRows().size(), size_t(total));
    // Each amount is read once for the sums, in one question (no second one for the empty ones).
    EXPECT_LE(model.amountReads(), total);
    EXPECT_EQ(model.amountReads(Qt::DisplayRole), 0);
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int) { return true; }));
    EXPECT_EQ(data.footerValue(1).toInt(), total);

    // A sort reads the sort key once per row and leaves the totals as they were.
    const int before = model.amountReads();
    view.reconfigure([&] { data.setSortKeys({{"AMOUNT", Qt::DescendingOrder}}); });
    EXPECT_LE(model.amountReads() - before, total);
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int) { return true; }));
    EXPECT_EQ(model.amount(data.viewRows().front()), 98); // 99 ends in 9: empty
}

TEST_F(GridScale, GroupFilterAndChangedValuesKeepTheSumsRight)
{
    model.append(700);
    view.reconfigure([&] { data.setGroupKeys({{"GRP", Qt::AscendingOrder}}); });
    const int afterGroup = model.amountReads();
    EXPECT_LE(afterGroup, 2 * 700);
    ASSERT_EQ(data.root()->children.size(), size_t(7));
    for (const auto &g : data.root()->children) {
        const int k = g->groupValue.toString().mid(1).toInt();
        EXPECT_DOUBLE_EQ(g->sums[2].toDouble(), sumOf([k](int r) { return r % 7 == k; }))
            << g->groupValue.toString().toStdString();
    }
    // Sorting within the groups keeps the group sums without reading the amounts again for them.
    view.reconfigure([&] { data.setSortKeys({{"AMOUNT", Qt::AscendingOrder}}); });
    EXPECT_LE(model.amountReads() - afterGroup, 700);
    EXPECT_DOUBLE_EQ(data.root()->children[3]->sums[2].toDouble(), sumOf([](int r) { return r % 7 == 3; }));

    // The find box: the footer sums the shown rows only.
    view.reconfigure([&] {
        data.setGroupKeys({});
        data.setFindText("G2");
    });
    EXPECT_EQ(data.viewRows().size(), size_t(100));
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int r) { return r % 7 == 2; }));

    // Rows appended while filtered, and a changed value, count at once.
    model.append(70);
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int r) { return r % 7 == 2; }));
    model.setAmount(2, 1000);
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int r) { return r % 7 == 2; }));
    view.reconfigure([&] { data.setFindText({}); });
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int) { return true; }));
}

TEST_F(GridScale, FindSeesAnEditedRowAndGroupSumsFollowAppends)
{
    model.append(140);
    // The find texts are made once; an edited row is written again, the others are not.
    view.reconfigure([&] { data.setFindText("4242"); });
    EXPECT_TRUE(data.viewRows().empty());
    model.setAmount(5, 4242);
    EXPECT_EQ(data.viewRows(), std::vector<int>{5});
    model.setAmount(5, 17);
    EXPECT_TRUE(data.viewRows().empty());
    view.reconfigure([&] { data.setFindText("17"); });
    for (int r : data.viewRows())
        EXPECT_NE(QString::number(model.amount(r)).indexOf(QLatin1String("17")), -1) << r;
    EXPECT_NE(std::find(data.viewRows().begin(), data.viewRows().end(), 5), data.viewRows().end());

    // Grouped, rows appended in batches join their groups' sums.
    view.reconfigure([&] {
        data.setFindText({});
        data.setGroupKeys({{"GRP", Qt::AscendingOrder}});
    });
    for (int i = 0; i < 5; ++i)
        model.append(33);
    ASSERT_EQ(data.root()->children.size(), size_t(7));
    for (const auto &g : data.root()->children) {
        const int k = g->groupValue.toString().mid(1).toInt();
        EXPECT_DOUBLE_EQ(g->sums[2].toDouble(), sumOf([k](int r) { return r % 7 == k; }))
            << g->groupValue.toString().toStdString();
    }
    EXPECT_DOUBLE_EQ(footerSum(), sumOf([](int) { return true; }));
    EXPECT_EQ(data.viewRows().size(), size_t(140 + 5 * 33));
}

TEST(GridFetch, AGroupedViewTakesTheRestInOneInsertThroughAProxy)
{
    constexpr int total = 5000;
    TWindowedModel model(total);
    QIdentityProxyModel proxy;
    proxy.setSourceModel(&model);
    int inserts = 0;
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    TGridData data;
    data.setDefinition({.columns = kColumns, .summaries = kSummaries});
    TGridViewModel view{&data};
    view.setSource(&proxy);
    view.reconfigure([&] { data.setGroupKeys({{"GRP", Qt::AscendingOrder}}); });
    EXPECT_EQ(model.fetchAlls, 1);
    EXPECT_EQ(model.windows, 0);
    EXPECT_EQ(inserts, 1);
    ASSERT_EQ(data.viewRows().size(), size_t(total));
    double all = 0;
    std::map<QString, double> groups;
    for (int r = 0; r < total; ++r)
        if (model.amount(r) >= 0) {
            all += model.amount(r);
            groups[QStringLiteral("G%1").arg(r % 7)] += model.amount(r);
        }
    EXPECT_DOUBLE_EQ(data.footerValue(0).toDouble(), all);
    EXPECT_EQ(data.footerValue(1).toInt(), total);
    ASSERT_EQ(data.root()->children.size(), groups.size());
    for (const auto &g : data.root()->children)
        EXPECT_DOUBLE_EQ(g->sums[2].toDouble(), groups[g->groupValue.toString()])
            << g->groupValue.toString().toStdString();
}

#include "GridScaleTest.moc"
