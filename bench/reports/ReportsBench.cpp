// The lot report over all lots of a 50,000-letter season, in one run:
//  - baseline: the statement's rows fetched whole (raw), then the engine's pages over them (drawing);
//  - ours: the preview window over the statement opened afresh: its first page and all pages;
//  - the resident memory before the preview opened and after it closed.
// Prints the ratios: complete / (raw + drawing) (goal 1.5 at most), first page (goal under 2 s),
// memory after / before (goal 1.2 at most).
// Then the lot report's option window (shown, goal under 300 ms; the lots' look-ups it reads when
// a box is entered), and the cultivar list with stock through the preview against report_bench's
// cost per page times its pages (goal 2 at most) and the same pages prepared without a window.
#include "bench/ProgramChild.h"
#include "core/QVpreview.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/QVCultivarListRepunit.h"
#include "platform/dataset/BackgroundRead.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/report/Report.h"
#include "trade/KBpartijenRepRules.h"
#include "trade/KBpartijenRepprintoptUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <memory>

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024 * 1024) : 0;
}

const bool kSales = false;

// What the engine of this process holds for the database (MiB, as it allocated it), and its page
// cache (buffers times page size, MiB).
std::pair<double, double> engineMiB(const TFbConnectParams &params)
{
    TBackgroundRead read(
        params,
        {{QStringLiteral("SELECT M.MON$MEMORY_ALLOCATED, D.MON$PAGE_BUFFERS * D.MON$PAGE_SIZE "
                         "FROM MON$MEMORY_USAGE M CROSS JOIN MON$DATABASE D "
                         "WHERE M.MON$STAT_GROUP = 0"),
          {}}},
        nullptr, {});
    const auto rows = read.wait();
    if (!rows || rows->empty() || rows->front().isEmpty()) return {0, 0};
    const QVariantList &row = rows->front().front();
    return {row.value(0).toDouble() / (1024 * 1024), row.value(1).toDouble() / (1024 * 1024)};
}

// split: the statement as the report window opens it (its first lots apart).
std::unique_ptr<TQuery> openLots(TFbConnection &conn, bool split)
{
    auto q = std::make_unique<TQuery>(conn);
    q->ReadOnly = true;
    q->RowsetSize = 50; // as the report window reads it
    TKBpartijenRepRules::DeclareLotFields(*q, kSales);
    TKBpartijenRepRules::ReportQuery({.ListID = 1}, {},
                                     split ? TKBpartijenRepRules::HeadSplit(conn) : std::nullopt)
        .ApplyTo(*q);
    q->Open();
    return q;
}

std::unique_ptr<TReport> lotReport(TDataSet &lots)
{
    auto r = std::make_unique<TReport>();
    r->LoadFromFile(QStringLiteral(QUIVANE_SOURCE_DIR "/stdreports/KBpartijen.fr3"));
    r->SetDataSet(QStringLiteral("KBP"), &lots);
    for (const char *v : {"ApplicNameVersion", "InkoopVerkoop", "Selectie", "IVBselectie", "Bedrnaam"})
        r->SetVariableValue(QString::fromLatin1(v), QStringLiteral("Bench"));
    for (const char *v : {"PrijsInfo", "FustInfo", "AfleveringsDetails"})
        r->SetVariableValue(QString::fromLatin1(v), true);
    return r;
}

// report_bench's TReport cost per page (prepare and PDF export), run beside; 0 when unread.
double reportBenchPerPage()
{
    QByteArray out;
    if (!bench::run(QStringLiteral(REPORT_BENCH), {}, {}, &out)) return 0;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("export:\\s+([0-9.]+) ms, ([0-9]+) pages"))
            .match(QString::fromUtf8(out));
    return m.hasMatch() && m.captured(2).toDouble() > 0 ? m.captured(1).toDouble() / m.captured(2).toDouble()
                                                        : 0;
}

// The option window shown (ms), then the look-ups read as a box is entered (ms).
std::pair<double, double> optionWindow(TFbConnection &conn)
{
    TQuery list(conn);
    list.SetSQL(QStringLiteral("SELECT * FROM QUIVANEMASTER WHERE ID = 1"));
    list.Open();
    TDataSource source(&list);
    TKBpartijenRepPrintOptionForm form(conn, nullptr, &source, nullptr, &bench::userSettings());
    QElapsedTimer t;
    t.start();
    form.show();
    QApplication::processEvents();
    const double shown = bench::ms(t);
    t.restart();
    form.FillLookups();
    const double lookups = bench::ms(t);
    form.close();
    return {shown, lookups};
}

// The cultivar list with stock: through the preview (ms, pages), then without a window (ms).
struct TCultivarListTimes
{
    double preview = 0, plain = 0;
    int pages = 0;
};
TCultivarListTimes cultivarList(TFbConnection &conn)
{
    TQuery list(conn);
    list.SetSQL(QStringLiteral("SELECT * FROM QUIVANEMASTER WHERE ID = 1"));
    list.Open();
    TDataSource source(&list);
    TDMod mod(conn, &source);
    DMod = &mod;
    mod.OpenModuleTables();
    TCultivarListTimes times;
    QElapsedTimer t;
    {
        TQVcultivarListRepForm rep(mod);
        rep.SetFlags({.PrintVoorraad = true});
        t.start();
        TQVPreviewForm form(nullptr, std::make_unique<TReportPreviewSource>(*rep.QVreport));
        form.show();
        form.PrepareReport();
        times.preview = bench::ms(t);
        times.pages = form.PageCount();
    }
    {
        TQVcultivarListRepForm rep(mod);
        rep.SetFlags({.PrintVoorraad = true});
        t.start();
        rep.QVreport->Prepare();
        times.plain = bench::ms(t);
    }
    DMod = nullptr;
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    UseOneHeap(); // as the program starts
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    const QString db = bench::seasonDatabase(50000);
    if (db.isEmpty()) return 1;
    TFbConnection conn;
    TFbConnectParams params;
    params.database = db;
    conn.attach(params);

    QElapsedTimer t;
    // Ours: the preview over the statement opened afresh.
    const double before = rssMiB();
    const auto [engineBefore, cache] = engineMiB(params);
    double first = -1, complete = 0;
    int shown = 0;
    {
        t.start();
        std::unique_ptr<TQuery> lots = openLots(conn, true);
        auto r = lotReport(*lots);
        r->OnProgress = [&](const TReportProgress &p, bool &) {
            if (first < 0 && p.Pages > 0) first = bench::ms(t);
        };
        {
            TQVPreviewForm form(nullptr, std::make_unique<TReportPreviewSource>(*r));
            form.show();
            form.PrepareReport();
            complete = bench::ms(t);
            shown = form.PageCount();
        }
    }
    ReleaseFreedMemory();
    const double after = rssMiB();
    const double engineAfter = engineMiB(params).first;
    // Baseline (after ours, so it finds the engine's cache warm): the statement's rows, then the
    // engine's pages over them.
    t.start();
    std::unique_ptr<TQuery> fetched = openLots(conn, false);
    fetched->FetchAll();
    const double raw = bench::ms(t);
    const int rows = fetched->RecordCount();
    double drawing = 0;
    int pages = 0;
    {
        auto r = lotReport(*fetched);
        t.start();
        r->Prepare();
        drawing = bench::ms(t);
        pages = r->PreparedPages().PageCount();
    }
    fetched.reset();
    ReleaseFreedMemory();

    const auto [dialog, lookups] = optionWindow(conn);
    const TCultivarListTimes cultivars = cultivarList(conn);
    const double perPage = reportBenchPerPage();
    conn.detach();

    std::printf("lot report, %d rows, %d pages (preview %d)\n", rows, pages, shown);
    std::printf("baseline: statement raw %.0f ms + drawing %.0f ms (%.2f ms a page) = %.0f ms\n", raw,
                drawing, pages ? drawing / pages : 0.0, raw + drawing);
    std::printf("ours: first page %.0f ms, complete %.0f ms\n", first, complete);
    std::printf("ratio complete / (raw + drawing): %.2f (goal <= 1.5)\n", complete / (raw + drawing));
    std::printf("first page: %.2f s (goal < 2 s)\n", first / 1000);
    std::printf("RSS before opening %.0f MiB, after closing %.0f MiB: ratio %.2f (goal <= 1.2)\n", before,
                after, before > 0 ? after / before : 0.0);
    std::printf("RSS after closing less the engine's page cache (%.0f MiB, kept within its configured size): "
                "ratio %.2f\n",
                cache, before > 0 ? (after - cache) / before : 0.0);
    std::printf("engine's database memory %.0f MiB before, %.0f MiB after (its page cache %.0f MiB); the "
                "rest of the process %.0f MiB before, %.0f MiB after: ratio %.2f\n",
                engineBefore, engineAfter, cache, before - engineBefore, after - engineAfter,
                before - engineBefore > 0 ? (after - engineAfter) / (before - engineBefore) : 0.0);
    std::printf("lot report options: shown in %.0f ms (goal < 300 ms); the lots' look-ups read on "
                "entering a box %.0f ms\n",
                dialog, lookups);
    std::printf("cultivar list with stock, %d pages: preview complete %.0f ms; without a window %.0f ms\n",
                cultivars.pages, cultivars.preview, cultivars.plain);
    std::printf("report_bench: %.2f ms a page x %d pages = %.0f ms: ratio %.2f (goal <= 2)\n", perPage,
                cultivars.pages, perPage * cultivars.pages,
                perPage > 0 && cultivars.pages ? cultivars.preview / (perPage * cultivars.pages) : 0.0);
    return 0;
}
