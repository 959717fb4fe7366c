// Several workstations on one server. Starts a private Firebird server on 127.0.0.1 with a seeded
// season (bench/season/seed.sql) and runs the program in child processes, each with settings of
// its own that name that server: start-up to the main window shown and idle of one program alone
// (three times, the median), then of four started together (three times: the worst of the four
// against the single start's median, with their CPU time), then four together opening and closing
// letters for a while ("&Bewerk", the letter window shown, Cancel; then the next letter): the
// longest of these and the messages the programs showed; each phase with the CPU time of the
// programs and of the server, apart from the wall time. Usage: bench_workstations [letters]
// [seconds] (default 10000 letters, 60 s).
#include "bench/ProgramChild.h"
#include "core/QVaflevunit.h"
#include "platform/dataset/Query.h"
#include "platform/format/DateTime.h"
#include "tests/support/FirebirdServer.h"
#include "trade/AflevDM.h"
#include "trade/KbriefUnit.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QToolButton>
#include <ctime>
#include <memory>
#include <unistd.h>

using bench::median;
using bench::ms;
using bench::out;
using bench::run;

namespace {

constexpr int kWorkstations = 4;

QElapsedTimer g_clock;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The CPU time (user and system) of another process so far, from /proc; -1 when unknown.
double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (f[11].toDouble() + f[12].toDouble()) * 1000.0 / ticks;
}

// Opens and closes letters for that many seconds, from the letter at offset on.
void work(int seconds, int offset)
{
    TQuivaneMainForm *form = QuivaneMainForm;
    if (!form || !AflevDMod) {
        std::printf("error=the modules did not start\n");
        return;
    }
    TQuery *letters = AflevDMod->qryKBrieven;
    letters->First();
    for (int i = 0; i < offset; ++i)
        letters->Next();
    QApplication::processEvents();
    const auto previous = TKbriefForm::TestSeams.ShowModal;
    double shown = 0;
    QElapsedTimer t;
    TKbriefForm::TestSeams.ShowModal = [&](TKbriefForm &f) {
        shown = ms(t);
        f.reject();
        return int(mrCancel);
    };
    QElapsedTimer total;
    total.start();
    const double cpuAtStart = cpuMs();
    double worstOpen = 0, worstCycle = 0, sum = 0;
    int n = 0;
    while (total.elapsed() < seconds * 1000LL) {
        t.start();
        shown = -1;
        form->BewAVBtn->click();
        QApplication::processEvents();
        // The next letter; back to the first after twenty.
        if (++n % 20 == 0)
            letters->First();
        else
            letters->Next();
        QApplication::processEvents();
        const double cycle = ms(t);
        worstOpen = std::max(worstOpen, shown);
        worstCycle = std::max(worstCycle, cycle);
        sum += cycle;
    }
    TKbriefForm::TestSeams.ShowModal = previous;
    out("work_letters", n);
    out("work_worst_open_ms", worstOpen);
    out("work_worst_cycle_ms", worstCycle);
    out("work_mean_cycle_ms", n ? sum / n : 0);
    out("work_wall_ms", ms(total));
    out("work_cpu_ms", cpuMs() - cpuAtStart);
}

// A workstation: its own home and settings naming the server's database.
struct TWorkstation
{
    QTemporaryDir home;
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

QStringList workstationArgs(const FirebirdServer &server, const QString &database, const QString &home)
{
    return {QStringLiteral("--server"),
            server.host(),
            QString::number(server.port()),
            database,
            server.user(),
            server.password(),
            home + QStringLiteral("/geen.fdb")};
}

// Starts the programs at once; their key=value lines once all have ended.
// mode: the arguments after the settings; with offsets, each program's offset is added to them.
std::vector<std::map<QString, double>>
runTogether(const char *self, const std::vector<TWorkstation *> &stations, const FirebirdServer &server,
            const QString &database, const QStringList &mode, int *messages = nullptr, int offsetStep = -1)
{
    for (TWorkstation *w : stations) {
        w->process = std::make_unique<QProcess>();
        w->process->setProcessEnvironment(bench::childEnvironment(w->home.path()));
        w->process->setProcessChannelMode(QProcess::SeparateChannels);
        w->output.clear();
    }
    for (size_t i = 0; i < stations.size(); ++i) {
        QStringList args = workstationArgs(server, database, stations[i]->home.path()) + mode;
        if (offsetStep >= 0) args << QString::number(offsetStep * int(i));
        stations[i]->process->start(QString::fromLocal8Bit(self), args);
    }
    // A program that has not ended by the deadline is ended: the run is bounded in time.
    const int limitMs = (mode.size() > 1 ? mode[1].toInt() : 0) * 1000 + 180000;
    QElapsedTimer started;
    started.start();
    std::vector<std::map<QString, double>> results;
    for (TWorkstation *wp : stations) {
        TWorkstation &w = *wp;
        while (w.process->state() != QProcess::NotRunning) {
            if (started.elapsed() > limitMs) {
                std::printf("  | a program did not end within %d s: ended\n", limitMs / 1000);
                w.process->kill();
                w.process->waitForFinished(10000);
                if (messages) ++*messages;
                break;
            }
            w.process->waitForReadyRead(100);
            w.output.append(w.process->readAllStandardOutput());
        }
        w.output.append(w.process->readAllStandardOutput());
        if (messages) *messages += int(w.output.count("message: "));
        results.push_back(bench::parseResults(w.output));
    }
    return results;
}

double value(const std::map<QString, double> &r, const char *key)
{
    const auto it = r.find(QString::fromLatin1(key));
    return it == r.end() ? -1 : it->second;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 8 && qstrcmp(argv[1], "--server") == 0) {
        g_clock.start();
        // The settings of this workstation: the server's database, the account, no database of its own.
        TPXRegistry &r = bench::userSettings();
        r.WriteInteger(QStringLiteral("FBdbaseType"), 1);
        r.WriteString(QStringLiteral("ServerName"), QString::fromLocal8Bit(argv[2]));
        r.WriteInteger(QStringLiteral("ServerPort"), QByteArray(argv[3]).toInt());
        r.WriteString(QStringLiteral("ServerDatabase"), QString::fromLocal8Bit(argv[4]));
        r.WriteString(QStringLiteral("ServerUserName"), QString::fromLocal8Bit(argv[5]));
        // The private server's password of this run, in the run's own temporary folder.
        r.WriteString(QStringLiteral("ServerPassWord"), QString::fromLocal8Bit(argv[6]));
        r.WriteInteger(QStringLiteral("UserRightsLevel"), 1);
        r.WriteString(QStringLiteral("FBembeddeddbasepath"), QString::fromLocal8Bit(argv[7]));
        // Its code lists were updated just now: no question of that at start-up.
        r.WriteFloat(QStringLiteral("LastClupddatetime"), TDateTime::now().value);
        const bool working = argc >= 11 && qstrcmp(argv[8], "--work") == 0;
        const int seconds = working ? QByteArray(argv[9]).toInt() : 0;
        const int offset = working ? QByteArray(argv[10]).toInt() : 0;
        int n = 1;
        return bench::runProgram(n, argv, g_clock, [=](double startup) {
            out("startup_ms", startup);
            out("startup_cpu_ms", cpuMs());
            if (working) work(seconds, offset);
        });
    }
    // A child's arguments that did not match must never start the driver (and more children) again.
    if (argc > 1 && argv[1][0] == '-') {
        std::printf("usage: bench_workstations [letters] [seconds]\n");
        return 1;
    }
    const int letters = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    if (!FirebirdServer::installed()) {
        std::printf("%s\n", qPrintable(FirebirdServer::notInstalledReason()));
        return 1;
    }
    const QString seeded = bench::seasonDatabase(letters);
    if (seeded.isEmpty()) {
        std::printf("could not seed %d letters\n", letters);
        return 1;
    }
    FirebirdServer server;
    if (!server.start()) {
        std::printf("the server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString database = server.dataPath(QStringLiteral("QUIVANE.FDB"));
    if (!QFile::copy(seeded, database)) return 1;
    QFile::setPermissions(database,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);

    // Every workstation starts once before anything is timed: its settings are made then.
    std::vector<TWorkstation> stations(kWorkstations);
    std::vector<TWorkstation *> all;
    for (TWorkstation &w : stations) {
        all.push_back(&w);
        runTogether(argv[0], {&w}, server, database, {});
    }
    // The server's CPU time over a run of the programs.
    const qint64 serverPid = server.processId();
    const auto serverCpu = [serverPid](const std::function<void()> &runIt) {
        const double before = processCpuMs(serverPid);
        runIt();
        const double after = processCpuMs(serverPid);
        return before < 0 || after < 0 ? -1.0 : after - before;
    };
    std::vector<double> single, singleCpu, singleServer;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::map<QString, double>> r;
        singleServer.push_back(serverCpu([&] { r = runTogether(argv[0], {all[0]}, server, database, {}); }));
        single.push_back(value(r[0], "startup_ms"));
        singleCpu.push_back(value(r[0], "startup_cpu_ms"));
    }
    std::vector<double> worst, worstCpu, togetherServer;
    for (int i = 0; i < 3; ++i) {
        double w = 0, c = 0;
        std::vector<std::map<QString, double>> rs;
        togetherServer.push_back(serverCpu([&] { rs = runTogether(argv[0], all, server, database, {}); }));
        for (const auto &r : rs) {
            w = std::max(w, value(r, "startup_ms"));
            c = std::max(c, value(r, "startup_cpu_ms"));
        }
        worst.push_back(w);
        worstCpu.push_back(c);
    }
    std::printf("=== %d workstations on one server, %d letters (medians of 3 runs) ===\n", kWorkstations,
                letters);
    // CPU: of the program (the worst of four) and of the server over the whole run (the program's
    // start and end included).
    std::printf("start-up alone                %9.0f ms   cpu %6.0f ms   server cpu %6.0f ms\n",
                median(single), median(singleCpu), median(singleServer));
    std::printf("start-up, worst of four       %9.0f ms   cpu %6.0f ms   server cpu %6.0f ms   %5.2fx alone "
                "(goal <= 2x)\n",
                median(worst), median(worstCpu), median(togetherServer), median(worst) / median(single));
    std::fflush(stdout);

    // One program alone opening and closing letters, for a third of the time: the cycle without
    // the others.
    {
        int alone = 0;
        std::vector<std::map<QString, double>> r;
        const double server1 = serverCpu([&] {
            r = runTogether(argv[0], {all[0]}, server, database,
                            {QStringLiteral("--work"), QString::number(std::max(10, seconds / 3))}, &alone,
                            0);
        });
        std::printf("one opening letters alone     %9.0f letters, %d messages; mean cycle %.0f ms, longest "
                    "open %.0f ms, longest cycle %.0f ms\n",
                    value(r[0], "work_letters"), alone, value(r[0], "work_mean_cycle_ms"),
                    value(r[0], "work_worst_open_ms"), value(r[0], "work_worst_cycle_ms"));
        std::printf("  wall %.0f ms, program cpu %.0f ms, server cpu %.0f ms\n", value(r[0], "work_wall_ms"),
                    value(r[0], "work_cpu_ms"), server1);
        std::fflush(stdout);
    }

    // All four opening and closing letters at once, each from a letter of its own among the same
    // twenty: they meet on the same letters.
    int messages = 0;
    double worstOpen = 0, worstCycle = 0, count = 0, meanCycle = 0, programsCpu = 0, wall = 0;
    std::vector<std::map<QString, double>> four;
    const double server4 = serverCpu([&] {
        four = runTogether(argv[0], all, server, database,
                           {QStringLiteral("--work"), QString::number(seconds)}, &messages, 5);
    });
    for (const auto &x : four) {
        programsCpu += std::max(0.0, value(x, "work_cpu_ms"));
        wall = std::max(wall, value(x, "work_wall_ms"));
        worstOpen = std::max(worstOpen, value(x, "work_worst_open_ms"));
        worstCycle = std::max(worstCycle, value(x, "work_worst_cycle_ms"));
        count += std::max(0.0, value(x, "work_letters"));
        meanCycle = std::max(meanCycle, value(x, "work_mean_cycle_ms"));
    }
    std::printf("four opening letters %d s     %9.0f letters opened and closed, %d messages\n", seconds,
                count, messages);
    std::printf("  mean cycle                  %9.0f ms\n", meanCycle);
    std::printf("  longest open                %9.0f ms\n", worstOpen);
    std::printf("  longest open + close + next %9.0f ms   (goal <= 1000 ms, no message)\n", worstCycle);
    // What the four did not spend on their own CPU or the server's was waiting (for a lock, or for
    // a CPU on a loaded machine).
    std::printf("  wall %.0f ms; cpu of the four %.0f ms, of the server %.0f ms\n", wall, programsCpu,
                server4);
    return 0;
}
