/*
 * Runs connections, monitoring, backup and restore against a real Firebird server started once for
 * the whole suite. Each test builds its connection parameters with params and creates the
 * databases it works on under the server's data directory, mostly through makeDatabase, and
 * valueIn reads the value of a database back over a fresh attachment. The later tests depend on
 * when a database has no attachment left, so the scopes that end connections matter as much as the
 * calls. Without an installed server every test on the fixture is skipped.
 */
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbMonitor.h"
#include "platform/fb/FbServices.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FirebirdServer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <ibase.h>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {
// One private server for the tests of this file.
class FbServerTest : public ::testing::Test
{
protected:
    // Without an installation nothing is created and started stays false. SetUp reports that case,
    // because it runs before each test.
    static void SetUpTestSuite()
    {
        if (!FirebirdServer::installed()) return;
        server = new FirebirdServer;
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when no server was created.
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // A missing installation skips the test, but an installed server that did not start fails
        // it, with the server's own error as the message.
        if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
        ASSERT_TRUE(started) << server->error().toStdString();
    }
    TFbConnectParams params(const QString &file) const
    {
        TFbConnectParams p;
        p.database = server->databaseString(file);
        p.user = server->user();
        p.password = server->password();
        p.role = QStringLiteral("RDB$ADMIN");
        // Limits how long an attach may wait for the connection, so a server that does not answer
        // cannot hang the test.
        p.extra.push_back({isc_dpb_connect_timeout, 10});
        return p;
    }
    // Static because googletest makes a new fixture object for each test, while the server has to
    // outlive them all.
    static FirebirdServer *server;
    static bool started;
};
FirebirdServer *FbServerTest::server = nullptr;
bool FbServerTest::started = false;
} // namespace

TEST_F(FbServerTest, MonitoringSeesTwoUserAttachments)
{
    TFbConnection first;
    first.createDatabase(params(QStringLiteral("MON.FDB")));
    EXPECT_TRUE(first.isServerMode());
    EXPECT_EQ(first.serverName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(first.databaseName().port, server->port());
    EXPECT_EQ(first.databaseName().server(), server->server());

    {
        TFbTransaction tr(first);
        first.executeImmediate(tr, QStringLiteral("CREATE ROLE QV_TEST"));
        // The role is committed before it is granted. commitRetaining keeps the same transaction
        // going for the GRANT.
        tr.commitRetaining();
        first.executeImmediate(tr, QStringLiteral("GRANT QV_TEST TO SYSDBA"));
        tr.commit();
    }
    TFbConnection second;
    TFbConnectParams withRole = params(QStringLiteral("MON.FDB"));
    withRole.role = QStringLiteral("QV_TEST");
    second.attach(withRole);
    const qint64 firstId = first.currentConnectionId();
    const qint64 secondId = second.currentConnectionId();
    EXPECT_NE(firstId, secondId);

    const QList<TFbAttachmentInfo> rows = FbMonitor::attachments(first);
    ASSERT_EQ(rows.size(), 2);
    QList<qint64> ids;
    for (const TFbAttachmentInfo &a : rows) {
        ids << a.id;
        EXPECT_EQ(a.user, QStringLiteral("SYSDBA"));
        // Only the second connection asked for QV_TEST, so the role is checked on its row alone.
        if (a.id == secondId) {
            EXPECT_EQ(a.role, QStringLiteral("QV_TEST"));
        }
        EXPECT_FALSE(a.system);
        EXPECT_TRUE(a.remoteProtocol.startsWith(QStringLiteral("TCP")));
        EXPECT_TRUE(a.remoteAddress.startsWith(QStringLiteral("127.0.0.1")));
        EXPECT_GT(a.remotePid, 0);
        EXPECT_TRUE(a.timestamp.isValid());
    }
    EXPECT_TRUE(ids.contains(firstId));
    EXPECT_TRUE(ids.contains(secondId));
    // The wider listing may add rows, so only a lower bound holds.
    EXPECT_GE(FbMonitor::attachments(first, true).size(), rows.size());

    // An attachment ended by another is a lost connection to its owner.
    {
        TFbTransaction tr(first);
        TFbStatement kill(first);
        // Deleting a row from MON$ATTACHMENTS is Firebird's way to end another attachment.
        kill.prepare(tr, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID"));
        kill.setParam(QStringLiteral("ID"), secondId);
        kill.execute();
        tr.commit();
    }
    try {
        // Any call that needs the server will do here, since the connection learns of its end only
        // when it next talks to it.
        second.currentConnectionId();
        FAIL() << "the ended attachment still works";
    } catch (const EFbError &e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.engineText().toStdString();
    }
    // Detaching must work on a lost connection too, and leave the object disconnected.
    second.detach();
    EXPECT_FALSE(second.isConnected());
    EXPECT_EQ(FbMonitor::attachments(first).size(), 1);
}

TEST_F(FbServerTest, WrongPasswordAndBackupThroughTheServer)
{
    TFbConnectParams bad = params(QStringLiteral("MON.FDB"));
    bad.password = QStringLiteral("wrong");
    TFbConnection c;
    EXPECT_THROW(c.attach(bad), EFbError);

    {
        // The inner scope ends this connection before the backup starts.
        TFbConnection db;
        db.createDatabase(params(QStringLiteral("BU.FDB")));
        TFbTransaction tr(db);
        db.executeImmediate(tr, QStringLiteral("CREATE TABLE T (ID INTEGER)"));
        // Firebird lets a new table be used only once its creation is committed, so the insert has
        // to follow this step.
        tr.commitRetaining();
        db.executeImmediate(tr, QStringLiteral("INSERT INTO T VALUES (42)"));
        tr.commit();
    }
    TFbServiceParams service;
    service.server = server->server();
    service.user = server->user();
    service.password = server->password();
    // The service runs inside the server, so both the database and the backup file are named by
    // paths on the server's side.
    const QString fbk = server->dataPath(QStringLiteral("bu.fbk"));
    QStringList lines;
    TFbServices::backup(service, server->dataPath(QStringLiteral("BU.FDB")), fbk,
                        [&](const QString &l) { lines << l; });
    EXPECT_FALSE(lines.isEmpty());
    // Restoring under a new name leaves BU.FDB alone and gives the gbak steps below a database
    // that itself came from a backup.
    TFbServices::restore(service, fbk, server->dataPath(QStringLiteral("BU2.FDB")));

    // gbak on this machine writes a local file from the server's database.
    QTemporaryDir local;
    const QString localFbk = local.filePath(QStringLiteral("local.fbk"));
    lines.clear();
    TFbServices::backupWithGbak(TFbServices::defaultGbakProgram(), service,
                                server->databaseString(QStringLiteral("BU2.FDB")), localFbk,
                                [&](const QString &l) { lines << l; });
    EXPECT_GT(QFileInfo(localFbk).size(), 0);
    // The program's output is passed on to the caller, so the password must not appear in it.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(server->password()));
    TFbServiceParams badService = service;
    badService.password = QStringLiteral("wrong");
    EXPECT_THROW(TFbServices::backupWithGbak(TFbServices::defaultGbakProgram(), badService,
                                             server->databaseString(QStringLiteral("BU2.FDB")),
                                             local.filePath(QStringLiteral("x.fbk"))),
                 EQuivaneError);

    TFbConnection restored;
    restored.attach(params(QStringLiteral("BU2.FDB")));
    TFbTransaction tr(restored);
    // The 42 went from BU.FDB into bu.fbk and from there into BU2.FDB, so reading it here proves
    // that backup and restore carried the data.
    EXPECT_EQ(TFbStatement::selectValue(tr, QStringLiteral("SELECT ID FROM T")).toInt(), 42);
}

namespace {
// A database of one table T holding the value, detached again.
void makeDatabase(const TFbConnectParams &p, int value, int linger)
{
    TFbConnection db;
    db.createDatabase(p);
    TFbTransaction tr(db);
    db.executeImmediate(tr, QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    tr.commitRetaining();
    db.executeImmediate(tr, QStringLiteral("INSERT INTO T VALUES (%1)").arg(value));
    tr.commitRetaining();
    // LINGER is a number of seconds the engine keeps the database open after its last attachment.
    // With 0 the setting is left untouched.
    if (linger > 0) db.executeImmediate(tr, QStringLiteral("ALTER DATABASE SET LINGER TO %1").arg(linger));
    tr.commit();
}

// Attaches anew on each call and lets go again on return, so the answer depends on which file the
// engine opens or still holds under that name.
int valueIn(const TFbConnectParams &p)
{
    TFbConnection db;
    db.attach(p);
    TFbTransaction tr(db);
    return TFbStatement::selectValue(tr, QStringLiteral("SELECT ID FROM T")).toInt();
}

bool replace(const QString &from, const QString &to)
{
    // On POSIX systems std::rename puts the file over an existing target in one step, whereas
    // QFile::rename refuses when the target exists. Both names must be on the same file system.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

// A database the engine keeps open after its last attachment (its linger) is found by its
// name: a file put in its place must be read, not the one held open. The embedded engine
// never keeps one; a server does until it is told to close it.
TEST_F(FbServerTest, AFileReplacedAfterTheLastAttachmentIsTheOneReadAgain)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    struct Case
    {
        // params gives the name by which the engine attaches and path the name of the same file on
        // disk, which the swap needs. closeFirst marks the case in which the old file is still
        // held open.
        const char *name;
        std::function<TFbConnectParams(const QString &)> params;
        std::function<QString(const QString &)> path;
        bool closeFirst;
    };
    const std::vector<Case> cases = {
        {"embedded",
         [&](const QString &f) {
             TFbConnectParams p;
             p.database = local.filePath(f);
             return p;
         },
         [&](const QString &f) { return local.filePath(f); }, false},
        {"server", [&](const QString &f) { return params(f); },
         [&](const QString &f) { return server->dataPath(f); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // OLD.FDB holds 1 and lingers for 30 seconds, NEW.FDB holds 2 and does not linger. After
        // the swap, a 1 means that the held file was read and a 2 that the new one was.
        makeDatabase(c.params(QStringLiteral("OLD.FDB")), 1, 30);
        makeDatabase(c.params(QStringLiteral("NEW.FDB")), 2, 0);
        EXPECT_EQ(valueIn(c.params(QStringLiteral("OLD.FDB"))), 1);
        ASSERT_TRUE(replace(c.path(QStringLiteral("NEW.FDB")), c.path(QStringLiteral("OLD.FDB"))));
        if (c.closeFirst) {
            // The server still reads the file it holds open.
            EXPECT_EQ(valueIn(c.params(QStringLiteral("OLD.FDB"))), 1);
            // An empty result means that nothing went wrong. Without this call the server would go
            // on answering 1 until the linger ran out.
            EXPECT_FALSE(TFbConnection::closeLingering(c.params(QStringLiteral("OLD.FDB"))).has_value());
        }
        EXPECT_EQ(valueIn(c.params(QStringLiteral("OLD.FDB"))), 2);
    }
    // A missing file is held by none; a login that fails may leave one held.
    EXPECT_FALSE(TFbConnection::closeLingering(params(QStringLiteral("NONE.FDB"))).has_value());
    TFbConnectParams wrong = params(QStringLiteral("OLD.FDB"));
    wrong.password = QStringLiteral("wrong");
    // Here the result has a value, because with a wrong password it cannot be established that the
    // file was let go.
    EXPECT_TRUE(TFbConnection::closeLingering(wrong).has_value());
}

// Programs that attach together to a database no one has open meet the server's moment of
// work alone (see TFbConnection::attach): a second attach may be made beside a slow one. What
// comes of it is one attachment each, and the spare ones are gone again.
TEST_F(FbServerTest, AttachingTogetherLeavesOneAttachmentEach)
{
    makeDatabase(params(QStringLiteral("TOGETHER.FDB")), 7, 0);
    constexpr int kAttaching = 4;
    // The counter runs on across the process, so only its growth during this test says anything.
    const int secondBefore = FbSecondAttachesStarted();
    // The connections of a round are destroyed at its end, so the next round again starts on a
    // database that no one has open.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<TFbConnection>> connections;
        for (int i = 0; i < kAttaching; ++i)
            connections.push_back(std::make_unique<TFbConnection>());
        // Holds each thread until all four have arrived, so that the attaches begin as close
        // together as possible.
        std::latch start(kAttaching);
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        // The pointer is copied into each thread because the loop variable moves on. What is
        // captured by reference outlives the threads, since they are joined before the round ends.
        for (auto &c : connections)
            threads.emplace_back([&, conn = c.get()] {
                start.arrive_and_wait();
                try {
                    conn->attach(params(QStringLiteral("TOGETHER.FDB")));
                } catch (const EFbError &) {
                    // An exception that left the thread function would end the whole program, so a
                    // failure is counted instead. The counter is atomic because several threads
                    // may raise it at once.
                    ++failed;
                }
            });
        for (std::thread &t : threads)
            t.join();
        ASSERT_EQ(failed, 0);
        for (auto &c : connections) {
            TFbTransaction tr(*c);
            EXPECT_EQ(TFbStatement::selectValue(tr, QStringLiteral("SELECT ID FROM T")).toInt(), 7);
        }
        // The first connection counts itself among the four. A higher number would mean that a
        // spare attachment had been left behind.
        EXPECT_EQ(FbMonitor::attachments(*connections[0]).size(), kAttaching);
    }
    // Four at once on a database no one had open: some met the first one's moment alone.
    EXPECT_GT(FbSecondAttachesStarted(), secondBefore);
}
