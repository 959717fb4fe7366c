#include "platform/ui/Termination.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <ibase.h>

// Started as a child process by ASignalEndsALongQueryInTheEventLoop: a query
// far longer than the test runs, in a slot of the event loop, as the program
// runs its commands.
TEST(TerminationChild, DISABLED_LongQueryInTheEventLoop)
{
    InstallTerminationSignals();
    SetTerminationInterrupt(FbCancelRunningCalls);
    QTemporaryDir dir;
    TFbConnectParams params;
    params.database = dir.filePath(QStringLiteral("LONG.FDB"));
    params.user = QStringLiteral("SYSDBA");
    TFbConnection conn;
    conn.createDatabase(params);
    bool cancelled = false;
    QTimer::singleShot(0, [&] {
        std::puts("QUERY RUNS");
        std::fflush(stdout);
        TFbTransaction tr(conn);
        try {
            TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, "
                                                         "RDB$TYPES C, RDB$TYPES D"));
        } catch (const EFbError &e) {
            cancelled = e.hasCode(isc_cancelled);
        }
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    SetTerminationInterrupt(nullptr);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(TerminationRequested());
    conn.detach();
    FbShutdownEngine();
}

// The signal cannot wait for the query to end: the query is cancelled, the
// event loop ends and the database is detached within a few seconds.
TEST(Termination, ASignalEndsALongQueryInTheEventLoop)
{
    QTemporaryDir lockDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), lockDir.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TerminationChild.DISABLED_LongQueryInTheEventLoop"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("QUERY RUNS") && t.elapsed() < 30000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("QUERY RUNS")) << out.toStdString();
    QThread::msleep(300);
    // A process id of 0 would signal our whole process group (ctest with it).
    ASSERT_GT(child.processId(), 0) << out.toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    t.restart();
    const bool ended = child.waitForFinished(6000);
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
        return;
    }
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << QByteArray(out + child.readAllStandardOutput()).toStdString();
}
