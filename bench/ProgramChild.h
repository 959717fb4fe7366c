// Running the program itself in a child process, as app/main.cpp starts it (the exchange and KRE
// parts too), each run in folders of its own: what the benchmarks of whole-program figures share.
#pragma once

#include "bench/BenchDatabase.h"
#include "bench/BenchSupport.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/Startup.h"
#include "edibulb/EDIbulbCommands.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Message.h"
#include "trade/ProgramParts.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace bench {

inline void out(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

// A question of the program (a code list update that is due, say) must not stop the run: it is
// printed and answered with Cancel (or No) where it offers that. "Annuleren?" after Cancel, and a
// question that contains yesTo, are answered Yes unprinted (the user means it).
class TChildMessages : public IMessageService
{
public:
    explicit TChildMessages(QString yesTo = {}) : m_yesTo(std::move(yesTo)) {}
    int show(TMsgDlgType, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn, QWidget *) override
    {
        if ((buttons & mbYes) && ((!m_yesTo.isEmpty() && text.contains(m_yesTo)) ||
                                  text.contains(QStringLiteral("wilt Annuleren"))))
            return mrYes;
        std::printf("message: %s\n", qPrintable(QString(text)
                                                    .replace(QLatin1Char('\r'), QString())
                                                    .replace(QLatin1Char('\n'), QLatin1Char(' '))));
        std::fflush(stdout);
        if (buttons & mbCancel) return mrCancel;
        if (buttons & mbNo) return mrNo;
        return mrOk;
    }

private:
    QString m_yesTo;
};

// Waits (up to two minutes) for the all-lots view's footer totals, which are read apart and come
// after the view.
inline void waitForLotsFooter(TGridView *view)
{
    QElapsedTimer t;
    t.start();
    while (view->footerText(QStringLiteral("KBpartijnr")).isEmpty() && t.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A letter change, twenty times from the first letter: the letter's lots, conditions and notes are
// read again and shown. Prints the mean and the worst milliseconds.
inline void measureLetterChanges(TQuery &letters)
{
    letters.First();
    QApplication::processEvents();
    double total = 0, worst = 0;
    const int steps = 20;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        letters.Next();
        QApplication::processEvents();
        const double e = ms(t);
        total += e;
        worst = std::max(worst, e);
    }
    out("letter_change_ms", total / steps);
    out("letter_change_worst_ms", worst);
}

// The user's settings of the program, as its own settings window keeps them.
inline TPXRegistry &userSettings()
{
    static TPXRegistry reg;
    static const bool made = [] {
        reg.setAppRootKey(TRegistryHive::rhCurrentUser);
        reg.Company = MakerName;
        reg.Version = SettingsVersion;
        // The name the program gives itself at start-up (InitQVglobal).
        reg.ApplicName = QStringLiteral("Quivane");
        return true;
    }();
    (void)made;
    return reg;
}

// Runs the program; once its window is shown and idle, ready runs with the time since clock
// started and the program ends. Its questions go to messages (TChildMessages when null).
inline int runProgram(int argc, char **argv, const QElapsedTimer &clock,
                      const std::function<void(double startupMs)> &ready,
                      std::unique_ptr<IMessageService> messages = nullptr)
{
    SetMessageService(messages ? std::move(messages) : std::make_unique<TChildMessages>());
    RegisterEDIbulbBindings();
    RegisterKREBindings();
    TProgramParts parts = QuivaneProgramParts();
    AddKRdmodPart(parts);
    AddEDIbulbParts(parts);
    // Shown and idle: the first turn of the event loop after the window appeared.
    parts.ready = [&clock, ready] {
        QTimer::singleShot(0, [&clock, ready] {
            ready(ms(clock));
            QApplication::quit();
        });
    };
    const int result = RunQuivane(argc, argv, parts);
    FinalizeKREBindings();
    FinalizeEDIbulbBindings();
    return result;
}

// A private home for one program: settings, state, temporary files and the embedded engine's lock
// files in it. The database, when given, is copied to where the program looks for it.
inline QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // The single-instance socket and lock: a run of its own, apart from any other copy.
    env.insert(QStringLiteral("TMPDIR"), home);
    QDir().mkpath(home + QStringLiteral("/firebird"));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), home + QStringLiteral("/firebird"));
    env.insert(QStringLiteral("QUIVANE_COMMON_DIR"), home + QStringLiteral("/common"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The key=value lines of a child's output, each key with every value it printed; other lines are
// shown indented.
inline std::map<QString, std::vector<double>> parseResultLists(const QByteArray &output)
{
    std::map<QString, std::vector<double>> results;
    for (const QByteArray &line : output.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith("message"))
            results[QString::fromUtf8(line.left(eq))].push_back(line.mid(eq + 1).toDouble());
        else if (!line.trimmed().isEmpty())
            std::printf("  | %s\n", line.constData());
    }
    return results;
}

// The same with the last value of each key.
inline std::map<QString, double> parseResults(const QByteArray &output)
{
    std::map<QString, double> results;
    for (const auto &[key, values] : parseResultLists(output))
        results[key] = values.back();
    return results;
}

// Runs the program (self) with args on a copy of the database in a private home of its own; its
// output, empty when the copy could not be made.
inline QByteArray runOnCopy(const char *self, const QString &database, const QStringList &args)
{
    QTemporaryDir home;
    const QString dbase = home.path() + QStringLiteral("/state/Quivane/dbase");
    QDir().mkpath(dbase);
    if (!QFile::copy(database, dbase + QStringLiteral("/QUIVANE.FDB"))) return {};
    QByteArray output;
    run(QString::fromLocal8Bit(self), args, {}, &output, childEnvironment(home.path()));
    return output;
}

#if defined(QUIVANE_SOURCE_DIR) && defined(QUIVANE_BINARY_DIR)
inline QString sourcePath(const char *rel)
{
    return QStringLiteral(QUIVANE_SOURCE_DIR "/") + QLatin1String(rel);
}

// The seed scripts of bench/season: the season (seed.sql), the older lists in front of it
// (lists.sql) and the index statistics that go last (statistics.sql). Empty texts when unread.
struct TSeasonScripts
{
    QByteArray seed, lists, statistics, schema;
    bool read = false;
};
inline TSeasonScripts seasonScripts()
{
    TSeasonScripts s;
    QFile seed(sourcePath("bench/season/seed.sql")), lists(sourcePath("bench/season/lists.sql")),
        statistics(sourcePath("bench/season/statistics.sql")), schema(sourcePath("db/quivane.sql"));
    s.read = seed.open(QIODevice::ReadOnly) && lists.open(QIODevice::ReadOnly) &&
             statistics.open(QIODevice::ReadOnly) && schema.open(QIODevice::ReadOnly);
    if (!s.read) return s;
    s.seed = seed.readAll();
    s.lists = lists.readAll();
    s.statistics = statistics.readAll();
    s.schema = schema.readAll();
    return s;
}

// A seed script with its sizes: that many letters on each of that many lists.
inline QString withSeasonSizes(const QByteArray &script, int letters, int lists)
{
    QString sql = QString::fromUtf8(script);
    sql.replace(QStringLiteral("@LETTERS@"), QString::number(letters));
    sql.replace(QStringLiteral("@LOTS@"), QString::number(letters * 5));
    sql.replace(QStringLiteral("@LISTS@"), QString::number(lists));
    sql.replace(QStringLiteral("@ALLLETTERS@"), QString::number(letters * lists));
    sql.replace(QStringLiteral("@ALLLOTS@"), QString::number(letters * 5 * lists));
    return sql;
}

// The database of bench/season/seed.sql with that many letters (none: the empty schema), made once
// per seed and schema in the build's bench-data folder, where the benchmarks share it.
inline QString seasonDatabase(int letters)
{
    const TSeasonScripts scripts = seasonScripts();
    if (!scripts.read) return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(scripts.seed);
    h.addData(scripts.statistics);
    h.addData(scripts.schema);
    const QString name =
        QStringLiteral("season-%1-%2.fdb").arg(letters).arg(QString::fromLatin1(h.result().toHex().left(8)));
    return benchDatabase(
        name, QStringLiteral("seeding %1 letters...").arg(letters),
        [&](const QString &file) {
            if (letters <= 0) return true;
            return isqlScript(file, withSeasonSizes(scripts.seed + scripts.statistics, letters, 1));
        },
        true);
}

// The database of that many letters on each of that many lists (bench/season/lists.sql), made once per
// seed and schema in the build's bench-data folder.
inline QString listsDatabase(int letters, int lists)
{
    const TSeasonScripts scripts = seasonScripts();
    if (!scripts.read) return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(scripts.seed);
    h.addData(scripts.lists);
    h.addData(scripts.statistics);
    h.addData(scripts.schema);
    const QString name = QStringLiteral("lists-%1x%2-%3.fdb")
                             .arg(lists)
                             .arg(letters)
                             .arg(QString::fromLatin1(h.result().toHex().left(8)));
    return benchDatabase(
        name, QStringLiteral("seeding %1 x %2 letters...").arg(lists).arg(letters),
        [&](const QString &file) {
            QString sql = withSeasonSizes(scripts.seed, letters, 1);
            if (lists > 1) sql += QLatin1Char('\n') + withSeasonSizes(scripts.lists, letters, lists);
            // The older lists' rows were moved back a year: their old versions are swept away, as
            // in a database in use, so that the first view to read them in a run does not collect
            // them.
            return isqlScript(file, sql + QLatin1Char('\n') + QString::fromUtf8(scripts.statistics)) &&
                   (lists <= 1 ||
                    run(QStringLiteral("gfix"),
                        {QStringLiteral("-sweep"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), file}));
        },
        true);
}
#endif

} // namespace bench
