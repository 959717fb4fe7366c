#include "FbTestDatabase.h"

#include "platform/fb/FbServices.h"
#include "platform/fb/FbStatement.h"
#include "tests/support/RecordingProgram.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ibase.h>
#include <thread>

namespace {
class FbServicesTest : public FbDatabaseTest
{
};
} // namespace

TEST_F(FbServicesTest, BackupAndRestoreRoundTripOnTheEmbeddedEngine)
{
    {
        TFbTransaction tr(conn);
        TFbStatement st(conn);
        st.prepare(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (:ID, :NAME)"));
        for (int i = 1; i <= 50; ++i) {
            st.setParam(QStringLiteral("ID"), i);
            st.setParam(QStringLiteral("NAME"), QStringLiteral("naam ë %1").arg(i));
            st.execute();
        }
        tr.commit();
    }
    conn.detach();

    TFbServiceParams service;
    service.user = QStringLiteral("SYSDBA");
    const QString fbk = dir.filePath(QStringLiteral("test.fbk"));
    QStringList lines;
    TFbServices::backup(service, params.database, fbk, [&](const QString &l) { lines << l; });
    EXPECT_TRUE(QFileInfo(fbk).size() > 0);
    EXPECT_GT(lines.size(), 5);
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("PARENT")));

    // Restore over the existing database (replace), then into a new file.
    lines.clear();
    TFbRestoreOptions replace;
    replace.oneAtATime = true;
    TFbServices::restore(service, fbk, params.database, replace, [&](const QString &l) { lines << l; });
    EXPECT_GT(lines.size(), 5);
    const QString copy = dir.filePath(QStringLiteral("COPY.FDB"));
    TFbRestoreOptions create;
    create.replace = false;
    TFbServices::restore(service, fbk, copy, create);
    // Creating over an existing file is refused.
    EXPECT_THROW(TFbServices::restore(service, fbk, copy, create), EFbError);

    for (const QString &db : {params.database, copy}) {
        TFbConnectParams p = params;
        p.database = db;
        TFbConnection c;
        c.attach(p);
        TFbTransaction tr(c);
        EXPECT_EQ(TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM PARENT")).toInt(), 50);
        EXPECT_EQ(
            TFbStatement::selectValue(tr, QStringLiteral("SELECT NAME FROM PARENT WHERE ID = 7")).toString(),
            QStringLiteral("naam ë 7"));
    }
}

TEST_F(FbServicesTest, BackupOfAMissingDatabaseFails)
{
    TFbServiceParams service;
    try {
        TFbServices::backup(service, dir.filePath(QStringLiteral("MISSING.FDB")),
                            dir.filePath(QStringLiteral("x.fbk")));
        FAIL() << "no error";
    } catch (const EFbError &e) {
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_FALSE(e.engineText().isEmpty());
    }
}

// gbak is started while the database is attached: it must get none of the engine's files.
TEST_F(FbServicesTest, GbakHoldsNoDescriptorOfTheDatabase)
{
    const QStringList ours = OpenDescriptorsOfThisProcess();
    ASSERT_EQ(ours.filter(params.database).size(), 1) << ours.join(", ").toStdString();
    RecordingProgram gbak(QStringLiteral("gbak"));
    TFbServiceParams service;
    service.user = QStringLiteral("SYSDBA");
    service.password = QStringLiteral("geheim");
    TFbServices::backupWithGbak(gbak.path(), service, QStringLiteral("localhost:") + params.database,
                                dir.filePath(QStringLiteral("x.fbk")));
    ASSERT_TRUE(gbak.ran());
    EXPECT_EQ(gbak.arguments().value(2), QStringLiteral("localhost:") + params.database);
    EXPECT_TRUE(InheritedNothing(gbak));
}

namespace {
void programHandler(int) {}
sighandler_t currentHandler(int sig)
{
    struct sigaction sa = {};
    ::sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}
} // namespace

// The client library would take SIGINT/SIGTERM at the first attachment and shut
// the engine down from its own thread while the program still runs statements.
TEST(FbSignals, AttachmentsLeaveTheProgramsHandlersInPlace)
{
    struct sigaction sa = {};
    sa.sa_handler = programHandler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    QTemporaryDir dir;
    TFbConnectParams params;
    params.database = dir.filePath(QStringLiteral("SIG.FDB"));
    params.user = QStringLiteral("SYSDBA");
    TFbConnection conn;
    conn.createDatabase(params);
    conn.detach();
    conn.attach(params);
    TFbServiceParams service;
    service.user = QStringLiteral("SYSDBA");
    TFbServices::backup(service, params.database, dir.filePath(QStringLiteral("sig.fbk")), {});

    EXPECT_EQ(currentHandler(SIGTERM), &programHandler);
    EXPECT_EQ(currentHandler(SIGINT), &programHandler);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

// At the program's end a long engine call on the main thread is cancelled from
// another thread; an idle attachment is left alone and works on.
TEST_F(FbServicesTest, RunningCallsAreCancelledFromAnotherThread)
{
    FbCancelRunningCalls();
    TFbTransaction idle(conn);
    EXPECT_EQ(TFbStatement::selectValue(idle, QStringLiteral("SELECT 7 FROM RDB$DATABASE")).toInt(), 7);
    idle.commit();

    TFbConnection other; // idle while the query runs
    other.attach(params);
    std::atomic<bool> done{false};
    // Until the query runs (a cancel before it does nothing).
    std::thread canceller([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!done) FbCancelRunningCalls();
        }
    });
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(conn);
    try {
        // Far longer than the test waits.
        TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, "
                                                     "RDB$TYPES C, RDB$TYPES D"));
        ADD_FAILURE() << "not cancelled";
    } catch (const EFbError &e) {
        EXPECT_TRUE(e.hasCode(isc_cancelled)) << e.message().toStdString();
    }
    done = true;
    canceller.join();
    EXPECT_LT(t.elapsed(), 5000);
    tr.rollback();
    // The cancel leaves an attachment that was idle meanwhile as it was.
    TFbTransaction after(conn);
    EXPECT_EQ(TFbStatement::selectValue(after, QStringLiteral("SELECT 8 FROM RDB$DATABASE")).toInt(), 8);
    TFbTransaction onOther(other);
    EXPECT_EQ(TFbStatement::selectValue(onOther, QStringLiteral("SELECT 9 FROM RDB$DATABASE")).toInt(), 9);
}
