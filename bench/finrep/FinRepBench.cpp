// The financial overview's refresh on 20,000 notes with "Alle lijsten": every note with its totals
// copied into the memory table as its payment lines, filtered and shown in the grouped grid.
// Baseline: isql-fb fetching the rows of the same notes statement from the same database in the
// same run. Prints each median and the ratio. The notes are those of bench_notas, with payment dates.
//
//   bench_finrep [notes]      (default 20000)

#include "bench/BenchDatabase.h"
#include "core/QVglobal.h"
#include "platform/dataset/MemTable.h"
#include "platform/fb/FbConnection.h"
#include "trade/FinRepRangeRules.h"
#include "trade/FinRepRangeUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using bench::isqlFetch;
using bench::median;
using bench::ms;

namespace {

// The notes of notesSeedSql, with payment dates: a quarter of the notes on 15 September (down
// payment and rest by their payment condition), the others 30 days after delivery.
QString seededDatabase(int notes)
{
    const QString paymentDates = QStringLiteral(
        "UPDATE LEVNOTAS SET VALUTADATE = IIF(MOD(ID, 4) = 0, DATE '2024-09-15', DATEADD(30 DAY TO "
        "LEVDATE))^\n");
    return bench::benchDatabase(QStringLiteral("finrep-%1.fdb").arg(notes),
                                QStringLiteral("seeding %1 notes...").arg(notes), [&](const QString &file) {
                                    return bench::isqlScript(file, bench::notesSeedSql(notes, paymentDates));
                                });
}

} // namespace

int main(int argc, char **argv)
{
    const int notes = argc >= 2 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    InitQVglobal(SystemBaseFolders());

    const QString db = seededDatabase(notes);
    TFbConnection conn;
    const QString isqlDb = bench::attachWithIsqlCopy(conn, home, db);
    if (isqlDb.isEmpty()) return 1;

    const int reps = 5;
    std::vector<double> ours, base;
    {
        TFinRepRangeForm form(conn, nullptr);
        form.findChild<QCheckBox *>(QStringLiteral("AlleenGeselecteerdeLijstCBox"))->setChecked(false);
        form.show();
        QApplication::processEvents();
        // Every payment date of the seeded notes (showing set the period around today).
        form.SetPeriod(QDate(1900, 1, 1), QDate(2100, 1, 1));
        // The type and period of the refresh, every payment date.
        const QString statement =
            TFinRepRangeRules::SchedNotasSQL(false)
                .replace(QStringLiteral(":TRANSACTIONTYPE"), QStringLiteral("0"))
                .replace(QStringLiteral(":VALUTAVAN"), QStringLiteral("DATE '1899-01-01'"))
                .replace(QStringLiteral(":RESTVAN"), QStringLiteral("DATE '1899-01-01'"))
                .replace(QStringLiteral(":VALUTATOT"), QStringLiteral("DATE '2100-01-02'"));
        const auto refresh = [&form, notes] {
            QElapsedTimer t;
            t.start();
            form.Refresh();
            QApplication::processEvents();
            const double elapsed = ms(t);
            const int lines = form.FinReportNotasFDmemTable->RecordCount();
            if (lines < notes / 2) std::fprintf(stderr, "%d lines shown\n", lines);
            return lines >= notes / 2 ? elapsed : -1;
        };
        refresh();
        isqlFetch(isqlDb, {statement}, notes);
        for (int i = 0; i < reps; ++i) {
            const double o = refresh();
            const double b = isqlFetch(isqlDb, {statement}, notes);
            if (o < 0 || b < 0) {
                std::fprintf(stderr, "run %d went wrong (ours %.1f, isql %.1f)\n", i, o, b);
                return 1;
            }
            ours.push_back(o);
            base.push_back(b);
        }
        form.reject();
    }
    const double o = median(ours), b = median(base);
    std::printf("financial overview, %d notes, all lists, median of %d runs\n", notes, reps);
    std::printf("  refresh %8.1f ms | isql-fb the notes statement %8.1f ms | ratio %.2fx (goal <= 2x)\n", o,
                b, o / b);
    conn.detach();
    return 0;
}
