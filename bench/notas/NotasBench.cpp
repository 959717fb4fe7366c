// The note overview on 20,000 notes with 3 delivered lots each (60,000) and 2 or 3 package
// lines per lot (150,000): the window opened, the last note focused and expanded with its last
// lot's lines. Baseline: isql-fb fetching what the overview reads (every note, the expanded note's
// delivered lots and its lot's package lines) from the same database in the same run. Prints each
// median and the ratio.
//
//   bench_notas [notes]      (default 20000)

#include "bench/BenchDatabase.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/grid/GridView.h"
#include "trade/NotasUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::isqlFetch;
using bench::median;
using bench::ms;

namespace {

// The notes of notesSeedSql.
QString seededDatabase(int notes)
{
    return bench::benchDatabase(
        QStringLiteral("notas-%1.fdb").arg(notes), QStringLiteral("seeding %1 notes...").arg(notes),
        [notes](const QString &file) { return bench::isqlScript(file, bench::notesSeedSql(notes)); });
}

// Shows the overview, expands the last note and its last lot; milliseconds, -1 when it went wrong.
double openAndExpand(TNotasForm &form, int notes)
{
    QElapsedTimer t;
    t.start();
    form.show();
    QApplication::processEvents();
    TGridView *grid = form.NotascxGrid;
    const QList<int> rows = grid->rows();
    bool ok = rows.size() == notes;
    const int last = ok ? rows.last() : -1;
    ok = ok && grid->setFocusedRow(last) && grid->expandDetail(last);
    TGridView *lots = ok ? grid->detailView(last) : nullptr;
    ok = lots && lots->rowCount() == 3 && lots->expandDetail(lots->rows().last());
    TGridView *lines = ok ? lots->detailView(lots->rows().last()) : nullptr;
    ok = lines && lines->rowCount() >= 2;
    QApplication::processEvents();
    const double elapsed = ms(t);
    form.reject();
    QApplication::processEvents();
    return ok ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int notes = argc >= 2 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);

    const QString db = seededDatabase(notes);
    TFbConnection conn;
    const QString isqlDb = bench::attachWithIsqlCopy(conn, home, db);
    if (isqlDb.isEmpty()) return 1;

    const int reps = 5;
    std::vector<double> ours, base;
    double made = 0;
    {
        QElapsedTimer t;
        t.start();
        TNotasForm form(conn);
        made = ms(t);
        // What the window reads: every note, then the lots of the note expanded and the lines of
        // its lot (the statements' :ID as the note's and the lot's own).
        const QString note = QStringLiteral("(SELECT MAX(ID) FROM LEVNOTAS)");
        const QString lot =
            QStringLiteral("(SELECT MAX(ID) FROM LEVPARTIJEN WHERE ID_LEVNOTAS = %1)").arg(note);
        const QStringList statements = {
            form.LevNotasFDQuery->SQL(),
            QString(form.LevPartijenFDQuery->SQL()).replace(QStringLiteral(":ID"), note),
            QString(form.LevPartijRegelsFDQuery->SQL()).replace(QStringLiteral(":ID"), lot)};
        const int lines = notes + 3 + 2;
        // One round to warm the caches of both.
        openAndExpand(form, notes);
        isqlFetch(isqlDb, statements, lines);
        for (int i = 0; i < reps; ++i) {
            const double o = openAndExpand(form, notes);
            const double b = isqlFetch(isqlDb, statements, lines);
            if (o < 0 || b < 0) {
                std::fprintf(stderr, "run %d went wrong (ours %.1f, isql %.1f)\n", i, o, b);
                return 1;
            }
            ours.push_back(o);
            base.push_back(b);
        }
    }
    const double o = median(ours), b = median(base);
    std::printf("note overview, %d notes, %d delivered lots, %d package lines, median of %d runs\n", notes,
                notes * 3, notes * 15 / 2, reps);
    std::printf("  window made once %8.1f ms\n", made);
    std::printf(
        "  open + expand last note and lot %8.1f ms | isql-fb three statements %8.1f ms | ratio %.2fx "
        "(goal <= 2x)\n",
        o, b, o / b);
    conn.detach();
    return 0;
}
