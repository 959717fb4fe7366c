// A season of trade documents at working speed. Seeds databases of 1,000, 10,000 and 50,000
// letters (bench/season/seed.sql), runs the program on each in a child process and times, in
// the same run as their baselines: start-up to the main window shown and idle (baseline: the
// empty database), a letter change, a cultivar change and its sizes query (baseline: the
// earlier sizes query), the all-lots switch and the memory it leaves, fetching the letters and
// lots through the dataset layer (baseline: the raw statement), the first sort of the freshly opened
// all-lots view (baseline: the raw statement over the view's SQL), and sort, group with sums and
// find over all lots in the grid (baselines: std::stable_sort, one summing pass and a contains
// loop over the same values); the first group and find of a fresh view and a find typed a key at a
// time (baseline: the raw statement); a letter located by its key (baseline: the row by row scan of
// Lookup). The grid builds its find texts while idle: the find is timed once
// they are ready (with the time spent building them) and once before any is built. Usage:
// bench_season [--seed] [--before PATH] [letters...]; --seed only makes the seeded databases of those
// sizes (each size may be run on its own); --before PATH runs a second build of this benchmark (the
// code before a change) by turns with this one on the same databases and sets the two side by side.
#include "bench/ProgramChild.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "core/Startup.h"
#include "cultivars/BROEIDm.h"
#include "edibulb/EDIbulbCommands.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/NotaListTotals.h"
#include "trade/NotaTotals.h"
#include "trade/NotasUnit.h"
#include "trade/ProgramParts.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeTexts.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <numeric>

using bench::median;
using bench::ms;
using bench::out;
using bench::run;
using bench::waitForLotsFooter;

namespace {

QElapsedTimer g_clock;

// The sizes query before it filtered on the cultivar first: the baseline of the cultivar change.
const char *kOldSizesSQL =
    "SELECT CS.*, S.*, VK.QTYVERKOCHT,\n"
    "  GL.QTYGELEVERD, GL.QTYUITVAL, GL.QTYUITVALZUUR, GL.QTYTEKORT, GL.QTYRETOUR\n"
    "FROM CSIZES CS\n"
    "LEFT JOIN SIZES S ON (S.SIZECODE = CS.SIZECODE)\n"
    "LEFT JOIN (SELECT KBP.ID_CSIZES, SUM(KBP.QTYVERKOCHT) AS QTYVERKOCHT\n"
    "           FROM KBPARTIJEN KBP JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE KB.ID_QVMASTER = :ID_QVMASTER GROUP BY KBP.ID_CSIZES) VK ON (VK.ID_CSIZES = CS.ID)\n"
    "LEFT JOIN (SELECT COALESCE(LP.ID_CSIZES, KBP.ID_CSIZES) AS ID_CSIZES,\n"
    "                  SUM(LR.QTYGELEVERD) AS QTYGELEVERD, SUM(LP.QTYUITVAL) AS QTYUITVAL,\n"
    "                  SUM(LP.QTYUITVALZUUR) AS QTYUITVALZUUR, SUM(LP.QTYTEKORT) AS QTYTEKORT,\n"
    "                  SUM(LP.QTYRETOUR) AS QTYRETOUR\n"
    "           FROM LEVPARTIJEN LP\n"
    "           JOIN (SELECT ID_LEVPARTIJEN, SUM(QTYPERFUST*FUSTCOUNT) AS QTYGELEVERD\n"
    "                 FROM LEVPARTIJREGELS GROUP BY ID_LEVPARTIJEN) LR ON (LR.ID_LEVPARTIJEN = LP.ID)\n"
    "           JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "           JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE KB.ID_QVMASTER = :ID_QVMASTER GROUP BY 1) GL ON (GL.ID_CSIZES = CS.ID)\n"
    "WHERE CS.IDCDATA = :IDCDATA ORDER BY CS.IDCDATA, CS.ID";

long memoryKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Heap bytes in use: what a view holds is the difference before and after it, whatever the process
// touched before (its high-water mark counts every fetch the run made).
double heapMiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Opens the SQL as a read-only query and fetches every row; returns the time in ms.
double timeQuery(TFbConnection &conn, const QString &sql, const std::map<QString, QVariant> &params,
                 int *rows = nullptr)
{
    TQuery q(conn);
    q.ReadOnly = true;
    q.SetSQL(sql);
    for (const auto &[name, value] : params)
        q.ParamByName(name).Value = value;
    QElapsedTimer t;
    t.start();
    q.Open();
    q.FetchAll();
    const double elapsed = ms(t);
    if (rows) *rows = q.RowCount();
    return elapsed;
}

// The same SQL through the raw statement, reading every column of every row.
double timeRaw(TFbConnection &conn, const QString &sql, const std::map<QString, QVariant> &params)
{
    TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    TFbStatement st(conn);
    QElapsedTimer t;
    t.start();
    st.prepare(tr, sql);
    for (const auto &[name, value] : params)
        st.setParam(name, value);
    st.execute(tr);
    long long cells = 0;
    while (st.fetch())
        for (int c = 0; c < st.columnCount(); ++c)
            if (!st.isNull(c) && st.value(c).isValid()) ++cells;
    return ms(t);
}

// For profiling some measures: with SEASON_BENCH_PERF=NAME[,NAME...] and SEASON_BENCH_PERF_CTL=FIFO (perf
// record
// --control=fifo:FIFO -D -1), perf samples only while the measures of those names run.
class TProfiled
{
public:
    explicit TProfiled(const char *name) : m_on(qgetenv("SEASON_BENCH_PERF").split(',').contains(name))
    {
        tell("enable\n");
    }
    ~TProfiled() { tell("disable\n"); }
    TProfiled(const TProfiled &) = delete;
    TProfiled &operator=(const TProfiled &) = delete;

private:
    void tell(const char *what) const
    {
        if (!m_on) return;
        QFile fifo(QString::fromLocal8Bit(qgetenv("SEASON_BENCH_PERF_CTL")));
        if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fifo.write(what);
    }
    bool m_on;
};

// --- the measurements inside the running program

void measureProgram()
{
    out("startup_ms", ms(g_clock));
    out("startup_rss_mib", memoryKiB("VmRSS:") / 1024.0);
    TQuivaneMainForm *form = QuivaneMainForm;
    if (!form || !AflevDMod || !DMod || !QVglobalDmod) {
        std::printf("error=the modules did not start\n");
        return;
    }
    TFbConnection &conn = QVglobalDmod->QVdatabase;
    const qint64 list = AflevDMod->qryKBrieven->FieldByName(QStringLiteral("ID_QVMASTER"))->AsLargeInt();

    bench::measureLetterChanges(*AflevDMod->qryKBrieven);
    // For profiling one part: SEASON_BENCH_STOP=letters ends the run here.
    if (qgetenv("SEASON_BENCH_STOP") == "letters") return;

    // A cultivar change, and its sizes query against the earlier one.
    {
        DMod->tbCdata->First();
        double total = 0;
        const int steps = 10;
        for (int i = 0; i < steps; ++i) {
            QElapsedTimer t;
            t.start();
            DMod->tbCdata->Next();
            QApplication::processEvents();
            total += ms(t);
        }
        out("cultivar_change_ms", total / steps);
        const std::map<QString, QVariant> params{{QStringLiteral("ID_QVMASTER"), list},
                                                 {QStringLiteral("IDCDATA"), 124}};
        out("sizes_query_ms",
            timeQuery(conn, DMod->CdataFDScripts.SQL(QStringLiteral("CsizesQuivane")), params));
        out("sizes_query_old_ms", timeQuery(conn, QString::fromLatin1(kOldSizesSQL), params));
    }

    // The first sort of the letters grid on a column other than the query's order: every letter is
    // read, then sorted; against the raw statement of the letters.
    {
        TGridView *letters = form->KbrievencxGridDBBandedTableView1;
        std::map<QString, QVariant> params;
        for (const auto &p : AflevDMod->qryKBrieven->Params())
            params[p->Name()] = p->Value;
        params[QStringLiteral("ID_QVMASTER")] = list;
        out("letters_raw_ms", timeRaw(conn, AflevDMod->qryKBrieven->SQL(), params));
        QElapsedTimer t;
        t.start();
        letters->clickColumn(QStringLiteral("KOOPBRIEFNR"));
        QApplication::processEvents();
        out("letters_first_sort_ms", ms(t));
        out("letters_first_sort_rows", letters->rows().size());
        letters->setSortKeys(letters->gridData().declaredSortKeys());
        QApplication::processEvents();
        // On the buyer's name, a text of the letter's joins.
        t.start();
        {
            const TProfiled profiled("buyer_sort");
            letters->clickColumn(QStringLiteral("BUYERNAME"));
            QApplication::processEvents();
        }
        out("letters_buyer_sort_ms", ms(t));
        letters->setSortKeys(letters->gridData().declaredSortKeys());
        QApplication::processEvents();
    }

    // Fetching the letters and the lots: dataset layer against the raw statement (SEASON_BENCH_SKIP=fetch
    // leaves it out).
    if (qgetenv("SEASON_BENCH_SKIP") != "fetch") {
        const std::map<QString, QVariant> params{{QStringLiteral("ID_QVMASTER"), list}};
        const QString letters = AflevDMod->FDScripts().SQL(QStringLiteral("qryKBrieven")) +
                                QStringLiteral("\nORDER BY K.ORDERDATETIME DESC, K.ID DESC");
        const QString lots = AflevDMod->FDScripts().SQL(QStringLiteral("AllSchedKBpartijen"));
        out("fetch_letters_dataset_ms", timeQuery(conn, letters, params));
        out("fetch_letters_raw_ms", timeRaw(conn, letters, params));
        out("fetch_lots_dataset_ms", timeQuery(conn, lots, params));
        out("fetch_lots_raw_ms", timeRaw(conn, lots, params));
    }

    // SEASON_BENCH_SKIP=lots leaves the all-lots view out (the note overview follows).
    if (qgetenv("SEASON_BENCH_SKIP") != "lots") {
        // The all-lots switch, and the memory with the lots view open.
        TGridView *view = form->KbrievencxGridDBBandedTableView2;
        const double heapBefore = heapMiB();
        {
            QElapsedTimer t;
            t.start();
            form->ShowLotsView(true);
            QApplication::processEvents();
            out("lots_switch_ms", ms(t));
            out("lots_rows", view->rows().size());
            waitForLotsFooter(view);
            out("lots_footer_ms", ms(t));
            out("lots_rss_mib", memoryKiB("VmRSS:") / 1024.0);
            out("lots_peak_mib", memoryKiB("VmHWM:") / 1024.0);
        }

        TGridData &grid = view->gridData();
        // The first sort of the freshly opened lots view on a column other than the query's order:
        // every lot is fetched, then sorted; against the raw statement over the view's own SQL.
        {
            TQuery *all = AflevDMod->qryAllSchedKBpartijen;
            std::map<QString, QVariant> params;
            for (const auto &p : all->Params())
                params[p->Name()] = p->Value;
            params[QStringLiteral("ID_QVMASTER")] = list;
            out("lots_view_raw_ms", timeRaw(conn, all->SQL(), params));
            QElapsedTimer t;
            t.start();
            view->clickColumn(QStringLiteral("QtyVerkocht"));
            QApplication::processEvents();
            out("first_sort_ms", ms(t));
            out("first_sort_rows", view->rows().size());
            // A fresh view again for the measures below.
            view->setSortKeys(grid.declaredSortKeys());
            form->ShowLotsView(false);
            form->ShowLotsView(true);
            QApplication::processEvents();
            // The same on a text: the product's name.
            t.start();
            view->clickColumn(QStringLiteral("PRODUCTDISPLAYNAME"));
            QApplication::processEvents();
            out("first_text_sort_ms", ms(t));
            out("first_text_sort_rows", view->rows().size());
            view->setSortKeys(grid.declaredSortKeys());
            form->ShowLotsView(false);
            form->ShowLotsView(true);
            QApplication::processEvents();
            // And on a name of a code table: the size.
            t.start();
            view->clickColumn(QStringLiteral("SIZENAME"));
            QApplication::processEvents();
            out("first_size_sort_ms", ms(t));
            view->setSortKeys(grid.declaredSortKeys());
            form->ShowLotsView(false);
            form->ShowLotsView(true);
            QApplication::processEvents();
        }
        // The same for the first group and the first find of a freshly opened view, and the find typed
        // a key at a time into a fresh view (the first key reads what the find needs, the others do not).
        {
            const auto fresh = [&] {
                form->ShowLotsView(false);
                form->ShowLotsView(true);
                QApplication::processEvents();
            };
            const QList<TGridSortKey> byAgent{{QStringLiteral("AGENTNAME"), Qt::AscendingOrder}};
            QElapsedTimer t;
            t.start();
            {
                const TProfiled profiled("group");
                view->setGroupKeys(byAgent);
                QApplication::processEvents();
            }
            out("first_group_ms", ms(t));
            out("first_group_lots_read", grid.source() ? grid.source()->rowCount() : 0);
            out("first_group_by_query", grid.groupsSupplied() ? 1 : 0);
            // The first group opened: its lots are read.
            t.start();
            view->expandGroup(0);
            QApplication::processEvents();
            out("first_group_open_ms", ms(t));
            out("first_group_open_lots_read", grid.source() ? grid.source()->rowCount() : 0);
            // Ungrouped: the view flat again.
            t.start();
            view->setGroupKeys({});
            QApplication::processEvents();
            out("first_ungroup_ms", ms(t));
            fresh();
            // The same once the fresh view's footer totals have come (grouped while they are read,
            // the engine runs both at once).
            {
                waitForLotsFooter(view);
                t.start();
                view->setGroupKeys(byAgent);
                QApplication::processEvents();
                out("first_group_after_totals_ms", ms(t));
                view->setGroupKeys({});
                fresh();
            }
            // The same group made by the grid itself from every lot (the view without the query's
            // groups).
            {
                const TGridGroupSupplier supplier = grid.groupSupplier();
                grid.setGroupSupplier({});
                t.start();
                view->setGroupKeys(byAgent);
                QApplication::processEvents();
                out("first_group_grid_ms", ms(t));
                view->setGroupKeys({});
                grid.setGroupSupplier(supplier);
                fresh();
            }
            const QString needle = QStringLiteral("Cultivar 12");
            // The find typed into the box at once and ended with Enter.
            {
                QLineEdit *box = view->findEdit();
                box->setFocus();
                t.start();
                box->insert(needle);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
                QApplication::processEvents();
                out("enter_find_ms", ms(t));
                out("enter_find_rows", view->rows().size());
                box->clear();
                QApplication::processEvents();
                fresh();
            }
            t.start();
            view->setFindText(needle);
            QApplication::processEvents();
            out("first_find_ms", ms(t));
            out("first_find_rows", view->rows().size());
            out("first_find_holding", grid.findHolding() ? 1 : 0);
            waitForLotsFooter(view);
            out("first_find_footer_ms", ms(t));
            // Its lots sorted on the product's name.
            t.start();
            view->clickColumn(QStringLiteral("PRODUCTDISPLAYNAME"));
            QApplication::processEvents();
            out("first_find_text_sort_ms", ms(t));
            view->setSortKeys(grid.declaredSortKeys());
            view->setFindText(QString());
            fresh();
            // The first group on a name of the lot: its product.
            {
                t.start();
                view->setGroupKeys({{QStringLiteral("PRODUCTDISPLAYNAME"), Qt::AscendingOrder}});
                QApplication::processEvents();
                out("first_product_group_ms", ms(t));
                out("first_product_group_by_query", grid.groupsSupplied() ? 1 : 0);
                view->setGroupKeys({});
                fresh();
            }
            // A text nearly every lot holds, on a fresh view: the first window of them, and every
            // one of them read.
            {
                const QString common = QStringLiteral("C");
                t.start();
                view->setFindText(common);
                QApplication::processEvents();
                out("common_find_ms", ms(t));
                out("common_find_holding", grid.findHolding() ? 1 : 0);
                waitForLotsFooter(view);
                out("common_find_footer_ms", ms(t));
                // Its lots sorted on the product's name: every lot sorted, each tested as it is read.
                t.start();
                view->clickColumn(QStringLiteral("PRODUCTDISPLAYNAME"));
                QApplication::processEvents();
                out("common_find_text_sort_ms", ms(t));
                view->setSortKeys(grid.declaredSortKeys());
                QApplication::processEvents();
                t.start();
                if (QAbstractItemModel *m = view->model())
                    while (m->canFetchMore(QModelIndex()))
                        m->fetchMore(QModelIndex());
                QApplication::processEvents();
                out("common_find_all_ms", ms(t));
                out("common_find_rows", view->rows().size());
                view->setFindText(QString());
                fresh();
            }
            std::vector<double> keys;
            for (int i = 1; i <= needle.size(); ++i) {
                t.start();
                view->setFindText(needle.left(i));
                QApplication::processEvents();
                keys.push_back(ms(t));
            }
            out("typed_find_first_key_ms", keys.front());
            const std::vector<double> rest(keys.begin() + 1, keys.end());
            out("typed_find_key_median_ms", median(rest));
            out("typed_find_key_worst_ms", *std::max_element(rest.begin(), rest.end()));
            for (size_t i = 0; i < keys.size(); ++i)
                out(QByteArray("typed_find_key_" + QByteArray::number(static_cast<qulonglong>(i) + 1) + "_ms")
                        .constData(),
                    keys[i]);
            out("typed_find_rows", view->rows().size());
            view->setFindText(QString());
            fresh();
        }
        // SEASON_BENCH_STOP=find ends the run after the first sort, group and find.
        if (qgetenv("SEASON_BENCH_STOP") == "find") return;

        // The lots view fetches its rows in windows: the grid operations below work on all of them.
        {
            QElapsedTimer t;
            t.start();
            if (QAbstractItemModel *m = view->model())
                while (m->canFetchMore(QModelIndex()))
                    m->fetchMore(QModelIndex());
            QApplication::processEvents();
            out("lots_fetch_all_ms", ms(t));
            out("lots_view_heap_mib", heapMiB() - heapBefore);
            out("lots_all_rows", grid.source() ? grid.source()->rowCount() : 0);
        }
        // Grid operations over all lots against the same work on the values read out beforehand.
        const int n = grid.source() ? grid.source()->rowCount() : 0;
        const int qty = grid.columnIndex(QStringLiteral("QtyVerkocht"));
        {
            std::vector<QVariant> values(static_cast<size_t>(n));
            for (int r = 0; r < n; ++r)
                values[size_t(r)] = grid.value(r, qty);
            std::vector<int> order(static_cast<size_t>(n));
            std::iota(order.begin(), order.end(), 0);
            QElapsedTimer b;
            b.start();
            std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
                return GridCompareValues(values[size_t(x)], values[size_t(y)]) < 0;
            });
            const double base = ms(b);
            QElapsedTimer t;
            t.start();
            view->setSortKeys({{QStringLiteral("QtyVerkocht"), Qt::AscendingOrder}});
            QApplication::processEvents();
            out("grid_sort_ms", ms(t));
            out("grid_sort_baseline_ms", base);
        }
        {
            // Every summed column of every row, once.
            std::vector<std::vector<QVariant>> columns;
            for (const TGridSummaryDef &s : grid.summaries())
                if (s.place == TGridSummaryPlace::GroupFooter && TGridSummaryCalc::numeric(s.kind)) {
                    const int c = grid.columnIndex(s.column);
                    std::vector<QVariant> v(static_cast<size_t>(n));
                    for (int r = 0; r < n; ++r)
                        v[size_t(r)] = grid.value(r, c);
                    columns.push_back(std::move(v));
                }
            QElapsedTimer b;
            b.start();
            double sum = 0;
            for (const auto &col : columns)
                for (const QVariant &v : col)
                    if (GridIsNumber(v)) sum += v.toDouble();
            const double base = ms(b);
            QElapsedTimer t;
            t.start();
            view->setGroupKeys({{QStringLiteral("AGENTNAME"), Qt::AscendingOrder}});
            QApplication::processEvents();
            out("grid_group_ms", ms(t));
            out("grid_group_baseline_ms", base + (sum == -1 ? 1 : 0));
            view->setGroupKeys({});
            QApplication::processEvents();
        }
        {
            // The view builds its find texts while idle: the event loop runs until they are ready. Their
            // cost is all the time spent building them since the view opened.
            QElapsedTimer w;
            w.start();
            while (!view->findTextsReady() && view->isVisible() && w.elapsed() < 600000)
                QApplication::processEvents();
            out("find_texts_wait_ms", ms(w));
            out("find_texts_ready", view->findTextsReady() ? 1 : 0);
            out("find_texts_ms", grid.findTextNanos() / 1e6);
            out("find_texts_rss_mib", memoryKiB("VmRSS:") / 1024.0);
        }
        {
            std::vector<int> shown;
            for (int c = 0; c < grid.columnCount(); ++c)
                if (grid.columnShown(c) && grid.column(c).sourceColumn() >= 0) shown.push_back(c);
            std::vector<QString> texts;
            texts.reserve(size_t(n) * shown.size());
            for (int r = 0; r < n; ++r)
                for (int c : shown)
                    texts.push_back(grid.displayText(r, c));
            const QString needle = QStringLiteral("Cultivar 12");
            QElapsedTimer b;
            b.start();
            long hits = 0;
            for (const QString &s : texts)
                if (s.contains(needle, Qt::CaseInsensitive)) ++hits;
            const double base = ms(b);
            // The grid's own part ends with its new rows; the main window then moves the current lot into
            // them, and the letters to its letter.
            double gridPart = -1;
            QElapsedTimer t;
            const QMetaObject::Connection reset =
                QObject::connect(view->treeView()->model(), &QAbstractItemModel::modelReset, [&] {
                    if (gridPart < 0) gridPart = ms(t);
                });
            t.start();
            view->setFindText(needle.left(10));
            QApplication::processEvents();
            out("grid_find_first_ms", ms(t));
            out("grid_find_first_grid_ms", gridPart);
            QElapsedTimer t2;
            t2.start();
            view->setFindText(needle);
            QApplication::processEvents();
            out("grid_find_ms", ms(t2));
            out("grid_find_baseline_ms", base + (hits < 0 ? 1 : 0));
            out("grid_find_rows", view->rows().size());
            view->setFindText(QString());
            QApplication::processEvents();
            // The first keystroke before any find text is built.
            grid.dropFindTexts();
            gridPart = -1;
            t.start();
            view->setFindText(needle.left(10));
            QApplication::processEvents();
            out("grid_find_cold_ms", ms(t));
            out("grid_find_cold_grid_ms", gridPart);
            QObject::disconnect(reset);
            view->setFindText(QString());
            QApplication::processEvents();
        }
        // The letters follow a lot to its letter: Locate by the key index (the first one makes it) against
        // the scan Locate did before (Lookup still reads the rows one by one), for the last letters.
        {
            TQuery *letters = AflevDMod->qryKBrieven;
            const TField *id = letters->FieldByName(QStringLiteral("ID"));
            letters->FetchAll();
            const int last = letters->RowCount() - 1;
            const QVariant key = letters->RowValue(last, id), other = letters->RowValue(last - 1, id);
            letters->DisableControls();
            QElapsedTimer b;
            b.start();
            const bool scanned = letters->Lookup(QStringLiteral("ID"), key, QStringLiteral("ID")).isValid();
            const double scan = ms(b);
            QElapsedTimer t;
            t.start();
            const bool first = letters->Locate(QStringLiteral("ID"), key);
            out("locate_letter_first_ms", ms(t));
            t.start();
            const bool next = letters->Locate(QStringLiteral("ID"), other);
            out("locate_letter_ms", ms(t));
            out("locate_letter_scan_ms", scan);
            out("locate_letter_found", scanned && first && next && letters->RecNo() == last ? 1 : 0);
            out("locate_letters", letters->RowCount());
            letters->First();
            letters->EnableControls();
            QApplication::processEvents();
        }
        out("end_peak_mib", memoryKiB("VmHWM:") / 1024.0);
        form->ShowLotsView(false);
        QApplication::processEvents();
    }

    // The note overview: opened and shown, against the raw statements of what it reads then.
    {
        double rawNotes = 0, rawAll = 0;
        {
            TNotasForm probe(conn, AflevDMod, form);
            rawNotes = timeRaw(conn, probe.LevNotasFDQuery->SQL(), {});
            rawAll = rawNotes + timeRaw(conn, probe.LevPartijenFDQuery->SQL(), {}) +
                     timeRaw(conn, probe.LevPartijRegelsFDQuery->SQL(), {});
            // Every note with its totals in one statement, as the overview read them before it read
            // the totals of the rows shown only.
            const QString full = NotaListColumnsSQL() +
                                 QStringLiteral("FROM LEVNOTAS L\n"
                                                "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                                                "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
                                 NotaLotTotalsJoinsSQL(QStringLiteral("LEVPARTIJEN LP")) +
                                 QStringLiteral("ORDER BY L.ID");
            out("notes_raw_full_ms", timeRaw(conn, full, {}));
            // The same read whole through the dataset layer: what opening cost before, less the grid.
            out("notes_full_dataset_ms", timeQuery(conn, full, {}));
        }
        const double heap = heapMiB();
        QElapsedTimer t;
        t.start();
        auto *notes = new TNotasForm(conn, AflevDMod, form);
        notes->show();
        QApplication::processEvents();
        out("notes_open_ms", ms(t));
        out("notes_open_heap_mib", heapMiB() - heap);
        out("notes_rows", notes->LevNotasFDQuery->RowCount());
        out("notes_raw_ms", rawNotes);
        out("notes_raw_three_levels_ms", rawAll);
        // "Klap alle groepen uit": every list's notes shown.
        QElapsedTimer e;
        e.start();
        notes->ExpandAll();
        QApplication::processEvents();
        out("notes_expand_all_ms", ms(e));
        // The first screen of notes shown, then the last (the end of the list, as a scroll there).
        QTreeView *tree = notes->NotascxGrid->treeView();
        e.start();
        tree->scrollToBottom();
        QApplication::processEvents();
        out("notes_scroll_end_ms", ms(e));
        // A note's lots expanded.
        e.start();
        notes->NotascxGrid->expandDetail(notes->LevNotasFDQuery->RowCount() - 1);
        QApplication::processEvents();
        out("notes_expand_note_ms", ms(e));
        out("notes_totals_statements", notes->NoteTotals().Statements());
        // Every note's totals (a sort on a total, the find, a copy need them all).
        e.start();
        notes->NoteTotals().EnsureAll();
        out("notes_all_totals_ms", ms(e));
        notes->close();
        delete notes;
        QApplication::processEvents();
    }
}

int runProgram(int argc, char **argv, bool measure)
{
    g_clock.start();
    // The parts the program itself starts with (app/main.cpp): the exchange and KRE ones too.
    return bench::runProgram(argc, argv, g_clock, [measure](double startup) {
        if (measure)
            measureProgram();
        else
            out("startup_ms", startup);
    });
}

// --- the driver

// Runs the program on a copy of the database in folders of its own; its key=value lines.
std::map<QString, double> runChild(const char *self, const QString &database, bool measure)
{
    return bench::parseResults(bench::runOnCopy(
        self, database, {measure ? QStringLiteral("--measure") : QStringLiteral("--startup")}));
}

// The figures of one size, the medians of its runs.
void printReport(const char *title, int letters, int runs, double emptyStart, std::map<QString, double> r)
{
    const auto v = [&](const char *k) { return r[QString::fromLatin1(k)]; };
    const auto ratio = [&](const char *a, const char *b) { return v(b) > 0 ? v(a) / v(b) : 0.0; };
    std::printf("=== %s%d letters, %d lots fetched at the switch (median of %d runs) ===\n", title, letters,
                int(v("lots_rows")), runs);
    std::printf("start-up to idle window      %9.0f ms   %6.2fx empty database   (goal <= 3x)\n",
                v("startup_ms"), v("startup_ms") / emptyStart);
    std::printf("letter change                %9.1f ms   worst %.1f ms          (goal < 100 ms)\n",
                v("letter_change_ms"), v("letter_change_worst_ms"));
    std::printf("cultivar change              %9.1f ms                          (goal < 200 ms)\n",
                v("cultivar_change_ms"));
    std::printf("sizes query of one cultivar  %9.1f ms   %6.3fx the old query (%.0f ms)\n",
                v("sizes_query_ms"), ratio("sizes_query_ms", "sizes_query_old_ms"), v("sizes_query_old_ms"));
    std::printf("letters grid: first sort     %9.0f ms   %6.2fx raw statement (%.0f ms, %.0f letters)\n",
                v("letters_first_sort_ms"), ratio("letters_first_sort_ms", "letters_raw_ms"),
                v("letters_raw_ms"), v("letters_first_sort_rows"));
    std::printf("  on the buyer (Koper)       %9.0f ms   %6.2fx raw statement (goal < 1000 ms)\n",
                v("letters_buyer_sort_ms"), ratio("letters_buyer_sort_ms", "letters_raw_ms"));
    std::printf("fetch letters, dataset       %9.1f ms   %6.2fx raw statement\n",
                v("fetch_letters_dataset_ms"), ratio("fetch_letters_dataset_ms", "fetch_letters_raw_ms"));
    std::printf("fetch lots, dataset          %9.1f ms   %6.2fx raw statement\n", v("fetch_lots_dataset_ms"),
                ratio("fetch_lots_dataset_ms", "fetch_lots_raw_ms"));
    std::printf("all-lots switch              %9.0f ms                          (goal < 1000 ms)\n",
                v("lots_switch_ms"));
    std::printf("  its footer totals          %9.0f ms   after the switch began (read apart)\n",
                v("lots_footer_ms"));
    std::printf("memory of the all-lots view  %9.0f MiB  heap held by the view with every lot read"
                " (goal < 600 MiB)\n",
                v("lots_view_heap_mib"));
    std::printf("  process at the switch      %9.0f MiB  peak %.0f MiB (the run's own fetches too)\n",
                v("lots_rss_mib"), v("lots_peak_mib"));
    std::printf("first sort of the fresh view %9.0f ms   %6.2fx raw statement (%.0f ms, %.0f lots)\n",
                v("first_sort_ms"), ratio("first_sort_ms", "lots_view_raw_ms"), v("lots_view_raw_ms"),
                v("first_sort_rows"));
    std::printf("  on a text (the product)    %9.0f ms   %6.2fx raw statement (%.0f lots)\n",
                v("first_text_sort_ms"), ratio("first_text_sort_ms", "lots_view_raw_ms"),
                v("first_text_sort_rows"));
    std::printf("  on a code table's name (size) %6.0f ms   %6.2fx raw statement\n", v("first_size_sort_ms"),
                ratio("first_size_sort_ms", "lots_view_raw_ms"));
    std::printf("first group of a fresh view  %9.0f ms   %6.2fx raw statement (goal < 2000 ms; %s, %.0f lots"
                " read)\n",
                v("first_group_ms"), ratio("first_group_ms", "lots_view_raw_ms"),
                v("first_group_by_query") > 0 ? "groups by the query" : "grouped by the grid",
                v("first_group_lots_read"));
    std::printf("  once the footer has come   %9.0f ms   (the view's totals read before the group)\n",
                v("first_group_after_totals_ms"));
    std::printf("  its first group opened     %9.0f ms   %.0f lots read then\n", v("first_group_open_ms"),
                v("first_group_open_lots_read"));
    std::printf("  ungrouped again            %9.0f ms   %6.2fx raw statement (goal < 1000 ms)\n",
                v("first_ungroup_ms"), ratio("first_ungroup_ms", "lots_view_raw_ms"));
    std::printf("find box, text and Enter     %9.0f ms   %6.2fx raw statement (goal < 1000 ms, %.0f lots)\n",
                v("enter_find_ms"), ratio("enter_find_ms", "lots_view_raw_ms"), v("enter_find_rows"));
    std::printf("  grouped by the grid itself %9.0f ms   %6.2fx raw statement (every lot read)\n",
                v("first_group_grid_ms"), ratio("first_group_grid_ms", "lots_view_raw_ms"));
    std::printf("  on the product             %9.0f ms   %6.2fx raw statement (%s)\n",
                v("first_product_group_ms"), ratio("first_product_group_ms", "lots_view_raw_ms"),
                v("first_product_group_by_query") > 0 ? "groups by the query" : "grouped by the grid");
    std::printf("first find of a fresh view   %9.0f ms   %6.2fx raw statement (%.0f lots found%s)\n",
                v("first_find_ms"), ratio("first_find_ms", "lots_view_raw_ms"), v("first_find_rows"),
                v("first_find_holding") > 0 ? " so far, tested by the query" : "");
    std::printf("  its footer / its sort on the product %9.0f ms / %.0f ms\n", v("first_find_footer_ms"),
                v("first_find_text_sort_ms"));
    std::printf("  a text most lots hold      %9.0f ms   %6.2fx raw statement (goal < 2000 ms; %s)\n",
                v("common_find_ms"), ratio("common_find_ms", "lots_view_raw_ms"),
                v("common_find_holding") > 0 ? "its first lots, tested by the query" : "every lot read");
    std::printf("  its footer / its sort on the product %9.0f ms / %.0f ms\n", v("common_find_footer_ms"),
                v("common_find_text_sort_ms"));
    std::printf("  every lot of it, read      %9.0f ms (%.0f lots)\n", v("common_find_all_ms"),
                v("common_find_rows"));
    std::printf("find typed into a fresh view %9.0f ms   first key; then each key %.1f ms, worst %.1f ms"
                " (goal < 100 ms)\n",
                v("typed_find_first_key_ms"), v("typed_find_key_median_ms"), v("typed_find_key_worst_ms"));
    {
        QString perKey;
        for (int i = 1;; ++i) {
            const auto it = r.find(QStringLiteral("typed_find_key_%1_ms").arg(i));
            if (it == r.end()) break;
            perKey += QStringLiteral(" %1").arg(it->second, 0, 'f', 0);
        }
        std::printf("  key by key (ms)           %s\n", qPrintable(perKey));
    }
    std::printf("fetching all %6.0f lots      %9.0f ms                          (for the grid below)\n",
                v("lots_all_rows"), v("lots_fetch_all_ms"));
    std::printf("grid sort by quantity        %9.1f ms   %6.2fx std::stable_sort  (goal <= 5x)\n",
                v("grid_sort_ms"), ratio("grid_sort_ms", "grid_sort_baseline_ms"));
    std::printf("grid group with sums         %9.1f ms   %6.2fx one summing pass  (goal <= 5x)\n",
                v("grid_group_ms"), ratio("grid_group_ms", "grid_group_baseline_ms"));
    std::printf("grid find texts built ahead  %9.1f ms   ready after %.0f ms idle%s, %.0f MiB with them\n",
                v("find_texts_ms"), v("find_texts_wait_ms"), v("find_texts_ready") > 0 ? "" : " (NOT READY)",
                v("find_texts_rss_mib"));
    std::printf(
        "grid find, first keystroke   %9.1f ms   %6.2fx contains loop     (goal <= 5x; texts ready)\n",
        v("grid_find_first_ms"), ratio("grid_find_first_ms", "grid_find_baseline_ms"));
    std::printf("  of it the grid's rows      %9.1f ms   %6.2fx contains loop     (the rest: the letter "
                "follows)\n",
                v("grid_find_first_grid_ms"), ratio("grid_find_first_grid_ms", "grid_find_baseline_ms"));
    std::printf("grid find, first, no texts   %9.1f ms   %6.2fx contains loop     (texts not built yet)\n",
                v("grid_find_cold_ms"), ratio("grid_find_cold_ms", "grid_find_baseline_ms"));
    std::printf("  of it the grid's rows      %9.1f ms   %6.2fx contains loop\n", v("grid_find_cold_grid_ms"),
                ratio("grid_find_cold_grid_ms", "grid_find_baseline_ms"));
    std::printf("grid find, next keystroke    %9.1f ms   %6.2fx contains loop     (goal <= 5x)\n",
                v("grid_find_ms"), ratio("grid_find_ms", "grid_find_baseline_ms"));
    std::printf("letter located by its key    %9.3f ms   %6.3fx the scan (%.1f ms; %.0f letters%s), the first"
                " %.1f ms\n",
                v("locate_letter_ms"), ratio("locate_letter_ms", "locate_letter_scan_ms"),
                v("locate_letter_scan_ms"), v("locate_letters"),
                v("locate_letter_found") > 0 ? "" : ", NOT FOUND", v("locate_letter_first_ms"));
    std::printf("note overview open           %9.0f ms   %6.2fx raw statement (%.0f ms, %.0f notes)"
                " (goal < 1000 ms)\n",
                v("notes_open_ms"), ratio("notes_open_ms", "notes_raw_ms"), v("notes_raw_ms"),
                v("notes_rows"));
    std::printf("  raw, all three levels      %9.0f ms   heap held by the open window %.0f MiB\n",
                v("notes_raw_three_levels_ms"), v("notes_open_heap_mib"));
    std::printf("note overview: expand all    %9.0f ms\n", v("notes_expand_all_ms"));
    std::printf("  every note with its totals %9.0f ms raw, %.0f ms through the dataset (the read at"
                " opening before)\n",
                v("notes_raw_full_ms"), v("notes_full_dataset_ms"));
    std::printf("  scroll to the last note    %9.0f ms   a note's lots expanded %.0f ms; %.0f totals"
                " statements so far\n",
                v("notes_scroll_end_ms"), v("notes_expand_note_ms"), v("notes_totals_statements"));
    std::printf("  every note's totals read   %9.0f ms   (a sort on a total, a find, a copy)\n",
                v("notes_all_totals_ms"));
    std::printf("\n");
    std::fflush(stdout);
}

// The grid's big operations now and before, side by side.
void printGridRatios(std::map<QString, double> now, std::map<QString, double> before)
{
    std::printf("=== grid operations: now / before ===\n");
    const std::pair<const char *, const char *> rows[] = {
        {"letters_raw_ms", "letters: raw statement"},
        {"letters_buyer_sort_ms", "letters sorted by Koper"},
        {"lots_view_raw_ms", "lots: raw statement"},
        {"first_group_ms", "lots grouped by IVB"},
        {"first_group_open_ms", "its first group opened"},
        {"first_group_open_lots_read", "  lots read then"},
        {"first_ungroup_ms", "ungrouped again"},
        {"enter_find_ms", "find box, text and Enter"},
        {"first_sort_ms", "lots: first sort (quantity)"},
        {"first_text_sort_ms", "lots: first sort (product)"},
    };
    for (const auto &[key, label] : rows) {
        const double a = now[QString::fromLatin1(key)], b = before[QString::fromLatin1(key)];
        std::printf("%-30s %9.0f  %9.0f  %6.2fx\n", label, a, b, b > 0 ? a / b : 0.0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (qstrcmp(argv[1], "--measure") == 0 || qstrcmp(argv[1], "--startup") == 0)) {
        const bool measure = qstrcmp(argv[1], "--measure") == 0;
        int n = 1;
        return runProgram(n, argv, measure);
    }
    std::vector<int> sizes;
    bool seedOnly = false;
    QByteArray beforeBinary;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--seed") == 0)
            seedOnly = true;
        else if (qstrcmp(argv[i], "--before") == 0 && i + 1 < argc)
            beforeBinary = argv[++i];
        else
            sizes.push_back(QByteArray(argv[i]).toInt());
    }
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    if (seedOnly) {
        for (int letters : sizes)
            if (bench::seasonDatabase(letters).isEmpty()) {
                std::printf("could not seed %d letters\n", letters);
                return 1;
            }
        return 0;
    }

    const QString empty = bench::seasonDatabase(0);
    if (empty.isEmpty()) {
        std::printf("could not make the empty database\n");
        return 1;
    }
    std::vector<double> emptyRuns;
    emptyRuns.reserve(3);
    for (int i = 0; i < 3; ++i)
        emptyRuns.push_back(runChild(argv[0], empty, false)["startup_ms"]);
    const double emptyStart = median(emptyRuns);
    std::printf("start-up on the empty database: %.0f ms\n\n", emptyStart);

    for (int letters : sizes) {
        const QString db = bench::seasonDatabase(letters);
        if (db.isEmpty()) {
            std::printf("could not seed %d letters\n", letters);
            return 1;
        }
        // Each size is run several times (SEASON_BENCH_RUNS, at least 3): every figure is the median.
        const int runs = std::max(3, qEnvironmentVariableIntValue("SEASON_BENCH_RUNS"));
        std::map<QString, std::vector<double>> all, before;
        for (int i = 0; i < runs; ++i) {
            for (const auto &[key, value] : runChild(argv[0], db, true))
                all[key].push_back(value);
            if (!beforeBinary.isEmpty())
                for (const auto &[key, value] : runChild(beforeBinary.constData(), db, true))
                    before[key].push_back(value);
        }
        std::map<QString, double> r, old;
        for (const auto &[key, values] : all)
            r[key] = median(values);
        for (const auto &[key, values] : before)
            old[key] = median(values);
        printReport("", letters, runs, emptyStart, r);
        if (!old.empty()) {
            printReport("before (--before): ", letters, runs, emptyStart, old);
            printGridRatios(r, old);
        }
    }
    return 0;
}
