// What the benchmarks share: timing, medians, running a program, a private home.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a program to its end with input on its standard input; true when it ended well. With
// out, its standard output is collected as it comes (a full pipe would stop it), else both
// channels go to ours.
inline bool run(const QString &program, const QStringList &args, const QString &input = {},
                QByteArray *out = nullptr,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return false;
    if (!input.isEmpty()) p.write(input.toUtf8());
    p.closeWriteChannel();
    if (out) {
        while (p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(100);
            out->append(p.readAllStandardOutput());
        }
        out->append(p.readAllStandardOutput());
    } else {
        p.waitForFinished(-1);
    }
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && out)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ok;
}

// Settings and state of this run in home, and the offscreen platform unless one is asked for.
inline void usePrivateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
