#pragma once
// What the main window's letters view and all-lots view ask of their query rather than read every
// row: the footer's totals, another order and, in the lots view, the groups of one column and the
// rows a find may hit (the grid's suppliers, platform/grid/GridData.h). The trade module answers in
// SQL (IQuivaneMainFormTrade, trade/LotsQueries.h).
//
// The totals are those of every row of the query: they hold while the view fetches its later
// windows, until the query is read again or one of its rows changes; rows read again in another
// order keep the footer read before. The all-lots totals run over every lot of the list: they are
// read on an attachment of their own (TBackgroundRead) while the view shows its first lots, the
// footer empty until they come; a read that fails is read in the window's own transaction. A sort,
// group or find of the lots stops a read still running (both would read every lot), and the footer
// asks again once the view has its rows.

#include "platform/dataset/BackgroundRead.h"
#include "platform/grid/GridTypes.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IQuivaneMainFormTrade;
class QWidget;
class TGridColumn;
class TGridData;
class TGridView;
class TQuery;

class TLotsFooter : public QObject
{
public:
    // Sets the suppliers of view over query (lots: the all-lots view). Fields in textFields are
    // shown as a text the query does not know (not sorted, grouped or totalled by it). reordered
    // runs once the query was read again in another order, queued; errors show over window.
    TLotsFooter(TGridView &view, TQuery &query, IQuivaneMainFormTrade &trade, QStringList textFields,
                bool lots, QWidget *window, std::function<void()> reordered);
    // Takes the suppliers out of the view and stops a read still running.
    ~TLotsFooter() override;
    TLotsFooter(const TLotsFooter &) = delete;
    TLotsFooter &operator=(const TLotsFooter &) = delete;

    // The footer's totals are being read apart.
    bool TotalsPending() const { return m_read != nullptr; }
    // The view reads its rows again: a totals read still running stops, and the footer asks again
    // (queued).
    void YieldTotals();

    // Clears every supplier of a view that asks its query nothing.
    static void ClearSuppliers(TGridData &grid);

private:
    std::optional<std::vector<QVariant>> footer(const QList<TGridSummaryDef> &summaries);
    // The totals read apart: the waiting footer, or std::nullopt when they are read here instead.
    std::optional<std::vector<QVariant>> startRead(const QList<TGridSummaryDef> &summaries,
                                                   const QList<TGridSummaryDef> &asked, bool reordered);
    QList<TGridSortKey> order(const QList<TGridSortKey> &sort);
    std::optional<std::vector<TGridGroupTotals>> group(const QList<TGridSortKey> &group,
                                                       const QList<TGridSummaryDef> &summaries);
    TGridFindRows find(const QString &folded, const std::vector<const TGridColumn *> &columns);
    bool orders(const QList<TGridSortKey> &fields);

    TGridView &m_view;
    TGridData &m_grid;
    TQuery &m_query;
    IQuivaneMainFormTrade &m_trade;
    const QStringList m_textFields;
    const bool m_lots;
    QWidget *m_window;
    std::function<void()> m_reordered;
    const QList<TGridSortKey> m_lettersOrder; // both queries give the newest letters first
    QList<TGridSortKey> m_given;              // the fields the query is ordered by

    // The footer kept: the rows read again in another order, what it was asked, its values.
    bool m_reorderedRows = false;
    QList<TGridSummaryDef> m_asked;
    std::vector<QVariant> m_values;
    quint64 m_changes = 0;           // the query read again, or a row of it changed or went
    quint64 m_valuesChanges = ~0ULL; // `m_changes` when the values were read
    // The totals read apart: what and at which `m_changes` the read was started, and the
    // `m_changes` at which one failed (they are read in the window's own transaction then).
    QList<TGridSummaryDef> m_readingAsked;
    quint64 m_readingChanges = ~0ULL;
    quint64 m_failedChanges = ~0ULL;
    std::unique_ptr<TBackgroundRead> m_read;
};
