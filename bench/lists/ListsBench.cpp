// Several harvest years in one database. Seeds a season (bench/season/seed.sql) of each size once
// as one list and once as the newest of five (bench/season/lists.sql: four older copies in front
// of it), runs the program on each in a child process and times on the current (newest) list:
// start-up to the main window shown and idle, first on a fresh copy with its settings naming the
// list ("fresh") and then again on the same copy and settings ("opened before"), a letter change,
// the letter window ("&Bewerk" to shown, and to closed with Cancel) and the all-lots switch. The
// baseline of each figure is the same figure on the database of that list alone. Usage:
// bench_lists [--no-letter-window] [letters...] (default 10000 50000); LISTS_BENCH_RUNS runs per
// database (at least 3), the two by turns, every figure their median.
#include "bench/ProgramChild.h"
#include "core/QVaflevunit.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridView.h"
#include "trade/AflevDM.h"
#include "trade/KbriefUnit.h"

#include <QTemporaryDir>
#include <QToolButton>

using bench::median;
using bench::ms;
using bench::out;
using bench::run;
using bench::sourcePath;
using bench::waitForLotsFooter;

namespace {

constexpr int kLists = 5;

QElapsedTimer g_clock;

void measureProgram(bool letterWindow)
{
    TQuivaneMainForm *form = QuivaneMainForm;
    if (!form || !AflevDMod) {
        std::printf("error=the modules did not start\n");
        return;
    }
    TQuery *letters = AflevDMod->qryKBrieven;
    out("list_id", letters->FieldByName(QStringLiteral("ID_QVMASTER"))->AsLargeInt());
    bench::measureLetterChanges(*letters);
    // The letter window on the current letter: "&Bewerk" to shown, then closed with Cancel.
    if (letterWindow) {
        QElapsedTimer t;
        double shown = -1;
        const auto previous = TKbriefForm::TestSeams.ShowModal;
        TKbriefForm::TestSeams.ShowModal = [&](TKbriefForm &f) {
            shown = ms(t);
            f.reject();
            return int(mrCancel);
        };
        t.start();
        form->BewAVBtn->click();
        QApplication::processEvents();
        const double closed = ms(t);
        TKbriefForm::TestSeams.ShowModal = previous;
        out("letter_window_ms", shown);
        out("letter_window_cancel_ms", closed);
    }
    // The all-lots switch.
    {
        QElapsedTimer t;
        t.start();
        form->ShowLotsView(true);
        QApplication::processEvents();
        out("lots_switch_ms", ms(t));
        waitForLotsFooter(form->KbrievencxGridDBBandedTableView2);
        out("lots_footer_ms", ms(t));
        form->ShowLotsView(false);
        QApplication::processEvents();
    }
}

std::map<QString, double> runChild(const char *self, const QString &home, const QStringList &args)
{
    QByteArray output;
    run(QString::fromLocal8Bit(self), args, {}, &output, bench::childEnvironment(home));
    return bench::parseResults(output);
}

// One run on a fresh copy: the fresh start, then the measures in a second start.
std::map<QString, double> runOnce(const char *self, const QString &database, int list, bool letterWindow)
{
    QTemporaryDir home;
    const QString dbase = home.path() + QStringLiteral("/state/Quivane/dbase");
    QDir().mkpath(dbase);
    if (!QFile::copy(database, dbase + QStringLiteral("/QUIVANE.FDB"))) return {};
    std::map<QString, double> r;
    const auto fresh = runChild(
        self, home.path(), {QStringLiteral("--startup"), QStringLiteral("--list"), QString::number(list)});
    r[QStringLiteral("startup_fresh_ms")] =
        fresh.count(QStringLiteral("startup_ms")) ? fresh.at(QStringLiteral("startup_ms")) : -1;
    QStringList args{QStringLiteral("--measure")};
    if (!letterWindow) args << QStringLiteral("--no-letter-window");
    for (const auto &[k, v] : runChild(self, home.path(), args))
        r[k == QLatin1String("startup_ms") ? QStringLiteral("startup_again_ms") : k] = v;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (qstrcmp(argv[1], "--measure") == 0 || qstrcmp(argv[1], "--startup") == 0)) {
        g_clock.start();
        const bool measure = qstrcmp(argv[1], "--measure") == 0;
        bool letterWindow = true;
        for (int i = 2; i < argc; ++i) {
            if (qstrcmp(argv[i], "--no-letter-window") == 0) letterWindow = false;
            // The list the program opens on, as its settings keep the last one used.
            if (qstrcmp(argv[i], "--list") == 0 && i + 1 < argc)
                bench::userSettings().WriteInteger(QStringLiteral("LastScheduleID"),
                                                   QByteArray(argv[++i]).toInt());
        }
        int n = 1;
        return bench::runProgram(n, argv, g_clock, [measure, letterWindow](double startup) {
            out("startup_ms", startup);
            if (measure) measureProgram(letterWindow);
        });
    }
    std::vector<int> sizes;
    bool letterWindow = true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--no-letter-window") == 0)
            letterWindow = false;
        else
            sizes.push_back(QByteArray(argv[i]).toInt());
    }
    if (sizes.empty()) sizes = {10000, 50000};
    const int runs = std::max(3, qEnvironmentVariableIntValue("LISTS_BENCH_RUNS"));
    for (int letters : sizes) {
        // The two databases by turns, so that a change in the machine's speed during the runs
        // falls on both.
        QString db[2];
        for (int which = 0; which < 2; ++which) {
            const int lists = which == 0 ? 1 : kLists;
            db[which] = bench::listsDatabase(letters, lists);
            if (db[which].isEmpty()) {
                std::printf("could not seed %d x %d letters\n", lists, letters);
                return 1;
            }
        }
        std::map<QString, std::vector<double>> all[2];
        for (int i = 0; i < runs; ++i)
            for (int which = 0; which < 2; ++which)
                for (const auto &[key, value] :
                     runOnce(argv[0], db[which], which == 0 ? 1 : kLists, letterWindow))
                    all[which][key].push_back(value);
        std::map<QString, double> r[2];
        for (int which = 0; which < 2; ++which)
            for (const auto &[key, values] : all[which])
                r[which][key] = median(values);
        const auto line = [&](const char *label, const char *key) {
            const double one = r[0][QString::fromLatin1(key)], five = r[1][QString::fromLatin1(key)];
            std::printf("%-30s %9.1f ms  %9.1f ms  %6.2fx   (goal <= 1.2x)\n", label, five, one,
                        one > 0 ? five / one : 0.0);
        };
        std::printf(
            "=== %d letters a list: %d lists against the current list alone (median of %d runs) ===\n",
            letters, kLists, runs);
        std::printf("%-30s %12s  %12s\n", "", "five lists", "one list");
        std::printf("%-30s %9.0f     %9.0f\n", "current list id", r[1]["list_id"], r[0]["list_id"]);
        line("start-up, fresh", "startup_fresh_ms");
        line("start-up, opened before", "startup_again_ms");
        line("letter change", "letter_change_ms");
        line("letter change, worst", "letter_change_worst_ms");
        if (letterWindow) {
            line("letter window open", "letter_window_ms");
            line("letter window open + Cancel", "letter_window_cancel_ms");
        }
        line("all-lots switch", "lots_switch_ms");
        line("  its footer totals", "lots_footer_ms");
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
