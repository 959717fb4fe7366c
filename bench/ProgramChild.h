// Running the program itself in a child process, as app/main.cpp starts it (the exchange and KRE
// parts too), each run in folders of its own: what the benchmarks of whole-program figures share.
#pragma once

#include "bench/BenchSupport.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/Startup.h"
#include "edibulb/EDIbulbCommands.h"
#include "edibulb/KRdmod.h"
#include "platform/ui/Message.h"
#include "trade/ProgramParts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>

namespace bench {

inline void out(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

// A question of the program (a code list update that is due, say) must not stop the run: it is
// printed and answered with Cancel (or No) where it offers that. "Annuleren?" after Cancel is
// answered Yes unprinted: the user means it.
class TChildMessages : public IMessageService
{
public:
    int show(TMsgDlgType, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn, QWidget *) override
    {
        if ((buttons & mbYes) && text.contains(QStringLiteral("wilt Annuleren"))) return mrYes;
        std::printf("message: %s\n", qPrintable(QString(text)
                                                    .replace(QLatin1Char('\r'), QString())
                                                    .replace(QLatin1Char('\n'), QLatin1Char(' '))));
        std::fflush(stdout);
        if (buttons & mbCancel) return mrCancel;
        if (buttons & mbNo) return mrNo;
        return mrOk;
    }
};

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
// started and the program ends.
inline int runProgram(int argc, char **argv, const QElapsedTimer &clock,
                      const std::function<void(double startupMs)> &ready)
{
    SetMessageService(std::make_unique<TChildMessages>());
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

// The key=value lines of a child's output; other lines are shown indented.
inline std::map<QString, double> parseResults(const QByteArray &output)
{
    std::map<QString, double> results;
    for (const QByteArray &line : output.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith("message"))
            results[QString::fromUtf8(line.left(eq))] = line.mid(eq + 1).toDouble();
        else if (!line.trimmed().isEmpty())
            std::printf("  | %s\n", line.constData());
    }
    return results;
}

} // namespace bench
