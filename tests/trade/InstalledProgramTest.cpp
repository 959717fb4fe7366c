/*
 * Installs the program under a temporary prefix, starts it as a user with an empty home folder and
 * checks the database it leaves behind. The steps depend on each other: install, look for the
 * shipped files, start, wait until the process is idle, end it with SIGTERM, and only then open
 * the database file directly. Idleness is judged from the CPU ticks that cpuTicks reads from
 * /proc, so the test needs Linux.
 */
#include "core/QVglobal.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// CPU ticks (user and system) the process has used, or -1 when it is gone.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // The program name stands in brackets and may itself hold spaces or brackets, so the split
    // starts after the last ")" and the space behind it. The first field is then the state, and
    // fields 11 and 12 are the user and system ticks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

// The program as cmake --install puts it under a prefix, started by a new user with no database.
TEST(InstalledProgram, ANewUsersFirstStartMakesAndOpensTheDatabaseWithTheShippedFiles)
{
    QTemporaryDir prefix, home;
    QProcess install;
    // Both output streams go into one, so a failure message holds errors as well as normal output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QUIVANE_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(QUIVANE_BINARY_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    // The program finds its shipped files in the share folder beside its bin folder.
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    // Worked out from the bin folder alone, so it follows the program to whatever prefix it was
    // installed under.
    const QString data = InstalledDataFolder(bin);
    EXPECT_EQ(data, prefix.filePath(QStringLiteral("share/quivane")));
    for (const char *file :
         {"stdreports/Kbrief.fr3", "stdreports/levnota.fr3", "readmeQuivane.txt", "quivane.sql"})
        EXPECT_TRUE(QFile::exists(data + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_TRUE(QFile::exists(prefix.filePath(QStringLiteral("share/applications/quivane.desktop"))));
    EXPECT_TRUE(
        QFile::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/quivane.svg"))));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString h = home.path();
    // Each folder the program might take from the environment is moved into the temporary home and
    // created first. The start then can't find, or change, files of the user running the test.
    for (const auto &[var, sub] :
         std::initializer_list<std::pair<const char *, const char *>>{{"HOME", ""},
                                                                      {"XDG_CONFIG_HOME", "/.config"},
                                                                      {"XDG_DATA_HOME", "/.local/share"},
                                                                      {"XDG_STATE_HOME", "/.local/state"},
                                                                      {"XDG_CACHE_HOME", "/.cache"},
                                                                      {"XDG_RUNTIME_DIR", "/runtime"},
                                                                      {"TMPDIR", "/tmp"}}) {
        QDir().mkpath(h + QLatin1String(sub));
        env.insert(QLatin1String(var), h + QLatin1String(sub));
    }
    // The XDG rules want the runtime folder to be accessible to its owner only; mkpath gives no
    // such guarantee.
    QFile::setPermissions(h + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Lets Qt run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUIVANE_MACHINE_DIR"), h + QStringLiteral("/machine"));
    env.insert(QStringLiteral("QUIVANE_COMMON_DIR"), h + QStringLiteral("/common"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(bin + QStringLiteral("/quivane"), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Idle: no CPU used for a second (it waits on the user).
    QElapsedTimer t;
    t.start();
    qint64 last = cpuTicks(p.processId());
    // Four samples of 250 ms in a row with unchanged ticks make the quiet second; one tick of work
    // sets the count back to 0. The loop also ends after 90 seconds or when the process stops.
    for (int quiet = 0; quiet < 4 && t.elapsed() < 90000 && p.state() == QProcess::Running;) {
        QThread::msleep(250);
        const qint64 now = cpuTicks(p.processId());
        // A reading of -1 means the process is gone. It is not counted as quiet, or two of them in
        // a row would pass for idleness.
        quiet = now == last && now >= 0 ? quiet + 1 : 0;
        last = now;
    }
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
    ASSERT_GT(p.processId(), 0); // 0 would signal our whole process group
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // The signal has to lead to an orderly end with code 0, which comes before the database file
    // is opened below.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    // The database it made, and nothing beside it; the program opened it and recorded itself.
    const QString dbase = h + QStringLiteral("/.local/state/Quivane/dbase");
    // Hidden files are listed too, so a leftover under a dotted name would also fail the
    // comparison.
    EXPECT_EQ(QDir(dbase).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("QUIVANE.FDB")});
    TFbConnectParams params;
    params.database = dbase + QStringLiteral("/QUIVANE.FDB");
    TFbConnection c;
    ASSERT_NO_THROW(c.attach(params));
    TFbTransaction tr(c);
    tr.start();
    TFbStatement st(c);
    st.prepare(tr, QStringLiteral("SELECT APPLICVERSION, DBASEVERSION FROM SETTINGS"), false);
    st.execute();
    ASSERT_TRUE(st.fetch());
    // Trimmed first, so a value of blanks alone counts as empty.
    EXPECT_FALSE(st.value(0).toString().trimmed().isEmpty());
    EXPECT_FALSE(st.value(1).toString().trimmed().isEmpty());
    tr.commit();
    // No folder of shipped files was looked for beside the program file.
    EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/stdreports")));
}
