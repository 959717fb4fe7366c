// The lot report over all lots of a 50,000-letter season, in one run:
//  - baseline: the statement's rows fetched whole (raw), then the engine's pages over them (drawing);
//  - ours: the preview window over the statement opened afresh: its first page and all pages;
//  - the resident memory before the preview opened and after it closed.
// Prints the ratios: complete / (raw + drawing) (goal 1.5 at most), first page (goal under 2 s),
// memory after / before (goal 1.2 at most).
#include "bench/ProgramChild.h"
#include "core/QVpreview.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/report/Report.h"
#include "trade/KBpartijenRepRules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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

std::unique_ptr<TQuery> openLots(TFbConnection &conn)
{
    auto q = std::make_unique<TQuery>(conn);
    TKBpartijenRepRules::DeclareLotFields(*q, kSales);
    TKBpartijenRepRules::ReportQuery({.ListID = 1}).ApplyTo(*q);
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

} // namespace

int main(int argc, char **argv)
{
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
    double first = -1, complete = 0;
    int shown = 0;
    {
        t.start();
        std::unique_ptr<TQuery> lots = openLots(conn);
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
    // Baseline (after ours, so it finds the engine's cache warm): the statement's rows, then the
    // engine's pages over them.
    t.start();
    std::unique_ptr<TQuery> fetched = openLots(conn);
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

    conn.detach();

    std::printf("lot report, %d rows, %d pages (preview %d)\n", rows, pages, shown);
    std::printf("baseline: statement raw %.0f ms + drawing %.0f ms (%.2f ms a page) = %.0f ms\n", raw,
                drawing, pages ? drawing / pages : 0.0, raw + drawing);
    std::printf("ours: first page %.0f ms, complete %.0f ms\n", first, complete);
    std::printf("ratio complete / (raw + drawing): %.2f (goal <= 1.5)\n", complete / (raw + drawing));
    std::printf("first page: %.2f s (goal < 2 s)\n", first / 1000);
    std::printf("RSS before opening %.0f MiB, after closing %.0f MiB: ratio %.2f (goal <= 1.2)\n", before,
                after, before > 0 ? after / before : 0.0);
    return 0;
}
