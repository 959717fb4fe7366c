// The season-wide windows at season size, on a season of one list and on one of five lists
// (bench/season/seed.sql and lists.sql, the databases of bench_lists): the "Notapartijen" tab of
// the note overview to its first rows shown and the heap it holds then, the financial overview
// opened (current list, the period around today) and refreshed over all lists and every payment
// date, the action list opened, and the program's exit after all of them (from the quit to the
// end of the process). Each is timed in a child process running the program, beside its raw
// statement in the same run (the first 1,000 rows of the lots, every row of the others). With
// --before PATH a second build of this benchmark (the code before a change) runs by turns with this
// one, so that the machine's changes of speed fall on both.
//
//   bench_season_views [--before PATH] [letters]      (default 50000; SEASON_VIEWS_RUNS runs, default 1)
#include "bench/ProgramChild.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/MemTable.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "trade/AflevDM.h"
#include "trade/AlertListForm.h"
#include "trade/FinRepRangeUnit.h"
#include "trade/NotasUnit.h"

#include <QCheckBox>
#include <QDateTime>
#include <QTabWidget>
#include <QTemporaryDir>
#include <malloc.h>

using bench::median;
using bench::ms;
using bench::out;

namespace {

QElapsedTimer g_clock;

double heapMiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The raw statement: prepared, its parameters that the text names bound, and up to `rows` rows
// fetched (every row with -1); milliseconds.
double timeRaw(TFbConnection &conn, const QString &sql, const std::map<QString, QVariant> &params,
               int rows = -1)
{
    TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    TFbStatement st(conn);
    QElapsedTimer t;
    t.start();
    st.prepare(tr, sql);
    for (const auto &[name, value] : params)
        if (sql.contains(QLatin1Char(':') + name)) st.setParam(name, value);
    st.execute(tr);
    long long cells = 0;
    for (int n = 0; (rows < 0 || n < rows) && st.fetch(); ++n)
        for (int c = 0; c < st.columnCount(); ++c)
            if (!st.isNull(c) && st.value(c).isValid()) ++cells;
    return ms(t);
}

void measureProgram()
{
    TQuivaneMainForm *form = QuivaneMainForm;
    if (!form || !AflevDMod || !QVglobalDmod || !QVDmod || !NotasForm) {
        std::printf("error=the modules did not start\n");
        return;
    }
    TFbConnection &conn = QVglobalDmod->QVdatabase;
    const qint64 list = AflevDMod->qryKBrieven->FieldByName(QStringLiteral("ID_QVMASTER"))->AsLargeInt();

    // The note overview's lots tab.
    {
        TNotasForm *notes = NotasForm;
        notes->show();
        QApplication::processEvents();
        const double heap = heapMiB();
        QElapsedTimer t;
        t.start();
        notes->PageControl1->setCurrentWidget(notes->PartijenTabSheet);
        QApplication::processEvents();
        while (notes->PartijencxGrid->rowCount() == 0 && t.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        out("notelots_first_ms", ms(t));
        out("notelots_rows", notes->PartijencxGrid->rowCount());
        out("notelots_heap_mib", heapMiB() - heap);
        out("notelots_raw_first_ms", timeRaw(conn, notes->AllPartijenFDQuery->SQL(), {}, 1000));
        notes->PageControl1->setCurrentWidget(notes->NotasTabSheet);
        notes->reject();
        QApplication::processEvents();
    }

    // The financial overview: opened, then every payment of every list.
    {
        QElapsedTimer t;
        t.start();
        auto *fin = new TFinRepRangeForm(conn, QVDmod->dsQuivaneMaster, AflevDMod, nullptr, form);
        fin->show();
        QApplication::processEvents();
        out("fin_open_ms", ms(t));
        out("fin_open_rows", fin->FinReportNotasFDmemTable->RecordCount());
        fin->SetPeriod(QDate(1900, 1, 1), QDate(2100, 1, 1));
        t.start();
        fin->findChild<QCheckBox *>(QStringLiteral("AlleenGeselecteerdeLijstCBox"))->setChecked(false);
        QApplication::processEvents();
        out("fin_refresh_all_ms", ms(t));
        out("fin_refresh_all_rows", fin->FinReportNotasFDmemTable->RecordCount());
        const std::map<QString, QVariant> params{{QStringLiteral("TRANSACTIONTYPE"), 0},
                                                 {QStringLiteral("VALUTAVAN"), QDate(1899, 1, 1)},
                                                 {QStringLiteral("RESTVAN"), QDate(1899, 1, 1)},
                                                 {QStringLiteral("VALUTATOT"), QDate(2100, 1, 2)}};
        out("fin_raw_all_ms", timeRaw(conn, fin->qrySchedNotas->SQL(), params));
        fin->reject();
        delete fin;
        QApplication::processEvents();
    }

    // The action list.
    {
        QElapsedTimer t;
        t.start();
        auto *alert = new TAlertListForm(conn, QVDmod->dsQuivaneMaster, AflevDMod, form);
        alert->show();
        QApplication::processEvents();
        out("alert_open_ms", ms(t));
        out("alert_rows", alert->ListedCount());
        const std::map<QString, QVariant> params{
            {QStringLiteral("ID"), list}, {QStringLiteral("ALERTUNTIL"), QDate::currentDate().addDays(15)}};
        out("alert_raw_ms",
            timeRaw(conn, alert->findChild<TQuery *>(QStringLiteral("qryAlertDirLevNotas"))->SQL(), params));
        alert->reject();
        delete alert;
        QApplication::processEvents();
    }
    out("quit_epoch_ms", double(QDateTime::currentMSecsSinceEpoch()));
}

// One child run on a fresh copy of the database; its figures, with the exit's time.
std::map<QString, double> runChild(const QString &program, const QString &database)
{
    std::map<QString, double> r = bench::parseResults(
        bench::runOnCopy(program.toLocal8Bit().constData(), database, {QStringLiteral("--measure")}));
    const double ended = double(QDateTime::currentMSecsSinceEpoch());
    if (r.count(QStringLiteral("quit_epoch_ms")))
        r[QStringLiteral("exit_ms")] = ended - r[QStringLiteral("quit_epoch_ms")];
    return r;
}

void report(const char *title, const std::map<QString, double> &r)
{
    const auto v = [&r](const char *k) {
        const auto it = r.find(QString::fromLatin1(k));
        return it == r.end() ? -1.0 : it->second;
    };
    const auto ratio = [&v](const char *a, const char *b) { return v(b) > 0 ? v(a) / v(b) : 0.0; };
    std::printf("  %s\n", title);
    std::printf("    Notapartijen first rows  %9.0f ms  %6.2fx raw first 1000 rows (%.0f ms); heap %.0f MiB, "
                "%.0f rows\n",
                v("notelots_first_ms"), ratio("notelots_first_ms", "notelots_raw_first_ms"),
                v("notelots_raw_first_ms"), v("notelots_heap_mib"), v("notelots_rows"));
    std::printf("    Financieel open          %9.0f ms  (%.0f lines shown)\n", v("fin_open_ms"),
                v("fin_open_rows"));
    std::printf("    Financieel all lists     %9.0f ms  %6.2fx raw statement (%.0f ms); %.0f lines\n",
                v("fin_refresh_all_ms"), ratio("fin_refresh_all_ms", "fin_raw_all_ms"), v("fin_raw_all_ms"),
                v("fin_refresh_all_rows"));
    std::printf("    Actielijst open          %9.0f ms  %6.2fx raw statement (%.0f ms); %.0f notes\n",
                v("alert_open_ms"), ratio("alert_open_ms", "alert_raw_ms"), v("alert_raw_ms"),
                v("alert_rows"));
    std::printf("    exit                     %9.0f ms\n", v("exit_ms"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--measure") == 0) {
        g_clock.start();
        int n = 1;
        return bench::runProgram(n, argv, g_clock, [](double) { measureProgram(); });
    }
    QString before;
    int letters = 50000;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--before") == 0 && i + 1 < argc)
            before = QString::fromLocal8Bit(argv[++i]);
        else
            letters = QByteArray(argv[i]).toInt();
    }
    const int runs = std::max(1, qEnvironmentVariableIntValue("SEASON_VIEWS_RUNS"));
    const QString self = QString::fromLocal8Bit(argv[0]);
    for (int lists : {1, 5}) {
        const QString db = bench::listsDatabase(letters, lists);
        if (db.isEmpty()) {
            std::printf("could not seed %d x %d letters\n", lists, letters);
            return 1;
        }
        std::map<QString, std::vector<double>> ours, old;
        for (int i = 0; i < runs; ++i) {
            for (const auto &[k, v] : runChild(self, db))
                ours[k].push_back(v);
            if (!before.isEmpty())
                for (const auto &[k, v] : runChild(before, db))
                    old[k].push_back(v);
        }
        const auto medians = [](const std::map<QString, std::vector<double>> &all) {
            std::map<QString, double> r;
            for (const auto &[k, values] : all)
                r[k] = median(values);
            return r;
        };
        std::printf("=== %d list(s) of %d letters, median of %d runs ===\n", lists, letters, runs);
        report("this build", medians(ours));
        if (!before.isEmpty()) report("before (--before)", medians(old));
        std::fflush(stdout);
    }
    return 0;
}
