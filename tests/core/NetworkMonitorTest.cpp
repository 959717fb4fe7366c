#include "core/NetworkMonitor.h"
#include "core/NetworkUsageFrm.h"
#include "core/QVglobalDmod.h"
#include "platform/dataset/Query.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/GlobalModulesTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(NetworkMonitorRules, WorkstationNamesByAddressWithoutThePort)
{
    TNetworkMonitor m;
    EXPECT_EQ(m.RemoteAddressToName("127.0.0.1/45424"), "Server");
    EXPECT_EQ(m.RemoteAddressToName("127.0.0.1/45425"), "Server");
    EXPECT_EQ(m.RemoteAddressToName("192.168.1.20/5000"), "192.168.1.20");
    EXPECT_EQ(m.RemoteAddressToName(""), "");
    // One entry a workstation, whatever its ports.
    EXPECT_EQ(m.AddressArray.size(), 3);
}

// "Database gebruikers" stands at the top of the screen against its right edge at the size its
// layout gives it once its labels show the connection, however wide they make it.
TEST(NetworkUsageWindow, TheFrameLiesInsideTheScreenAgainstItsTopRight)
{
    TNetworkUsageFrm w(nullptr);
    QObject::connect(&w, &TNetworkUsageFrm::showing, &w, [&w] {
        w.SetStatus(QStringLiteral("databaseserver-van-de-kwekerij.voorbeeld.nl"), true);
    });
    w.show();
    const QRect screen = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "+" << frame.width() << " in " << screen.width();
    EXPECT_EQ(frame.right(), screen.right());
    EXPECT_EQ(frame.top(), screen.top());
    // Shown again after the user moved it: it stays where it was put.
    w.hide();
    w.move(10, 20);
    w.show();
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, 20));
}

TEST(NetworkMonitorRules, ArrivalsDeparturesAndWhenTheWindowPopsUp)
{
    const QDateTime t0(QDate(2026, 12, 16), QTime(9, 0));
    TNetworkMonitor m;
    m.Reset(t0);
    const TMonAttachment own{7, "127.0.0.1/4000", t0.addSecs(-2)};
    const TMonAttachment a{8, "10.0.0.5/4001", t0.addSecs(5)};
    const TMonAttachment b{9, "10.0.0.5/4002", t0.addSecs(6)};
    QStringList lines;
    // This workstation alone: logged, no window.
    EXPECT_FALSE(m.Refresh({own}, {own}, t0.addSecs(10), t0.addSecs(10), &lines));
    EXPECT_EQ(lines, QStringList{"08:59  in  Server"});
    // One workstation twice: two lines, two entries, the window.
    lines.clear();
    EXPECT_TRUE(m.Refresh({own, a, b}, {own, a, b}, t0.addSecs(20), t0.addSecs(20), &lines));
    EXPECT_EQ(lines, (QStringList{"09:00  in  10.0.0.5", "09:00  in  10.0.0.5"}));
    EXPECT_EQ(m.AttArray.size(), 3);
    // Nothing changed: no window.
    lines.clear();
    EXPECT_FALSE(m.Refresh({own, a, b}, {}, t0.addSecs(30), t0.addSecs(30), &lines));
    EXPECT_TRUE(lines.isEmpty());
    // Each leaves on its own; the window pops up even with this workstation alone.
    EXPECT_TRUE(m.Refresh({own, b}, {}, t0.addSecs(40), QDateTime(t0.date(), QTime(9, 1)), &lines));
    EXPECT_EQ(lines, QStringList{"09:01  out  10.0.0.5"});
    EXPECT_TRUE(m.Refresh({own}, {}, t0.addSecs(50), t0.addSecs(50), &lines));
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(m.AttArray.size(), 1);
    EXPECT_EQ(m.AddedSince(), t0.addSecs(50).addMSecs(-8640));
}

class NetworkMonitorTest : public GlobalModulesTest
{
};

TEST_F(NetworkMonitorTest, LogsTheWorkstationsOfTheServerDatabase)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString serverFile = server.copyDatabase(dbPath());
    ASSERT_FALSE(serverFile.isEmpty());

    TQVglobalDmod dm(nullptr, false);
    dm.NetworkDbaseUsageTimer->stop();
    dm.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                    server.host());
    ASSERT_TRUE(dm.Connected());
    QPlainTextEdit *memo = dm.NetworkUsageFrm->memo();
    dm.StartNetworkMonitor();
    // This workstation's own attachment, on the server's own address: no window.
    EXPECT_TRUE(memo->toPlainText().endsWith("  in  Server")) << memo->toPlainText().toStdString();
    EXPECT_FALSE(dm.NetworkUsageFrm->isVisible());
    EXPECT_EQ(dm.tbMonAttachmentsFDTable->FieldByName("REMOTENAME")->AsString(), "Server");

    // Two more attachments of one workstation: two lines, the window with three rows.
    TFbConnectParams op;
    op.database = server.databaseString("QUIVANE.FDB");
    op.user = server.user();
    op.password = server.password();
    TFbConnection second, third;
    second.attach(op);
    third.attach(op);
    dm.NetworkDbaseUsageTimerTimer();
    EXPECT_TRUE(dm.NetworkUsageFrm->isVisible());
    EXPECT_EQ(memo->toPlainText().count("  in  Server"), 3);
    EXPECT_EQ(dm.tbMonAttachmentsFDTable->RecordCount(), 3);
    // The idle ones count as well.
    QStringList states;
    TQuery &t = *dm.tbMonAttachmentsFDTable;
    for (t.First(); !t.Eof(); t.Next())
        states << t.FieldByName("MON$STATE")->DisplayText();
    EXPECT_EQ(states, (QStringList{"Actief", "Inactief", "Inactief"}));

    // Each leaves separately, and the window comes up again when closed.
    dm.NetworkUsageFrm->hide();
    third.detach();
    dm.NetworkDbaseUsageTimerTimer();
    EXPECT_EQ(memo->toPlainText().count("  out  Server"), 1);
    EXPECT_TRUE(dm.NetworkUsageFrm->isVisible());
    dm.NetworkUsageFrm->hide();
    second.detach();
    dm.NetworkDbaseUsageTimerTimer();
    EXPECT_EQ(memo->toPlainText().count("  out  Server"), 2);
    EXPECT_TRUE(dm.NetworkUsageFrm->isVisible());
    EXPECT_EQ(dm.tbMonAttachmentsFDTable->RecordCount(), 1);

    // Switched off, or while a backup holds the database, nothing happens.
    dm.NetworkUsageFrm->hide();
    const QString log = memo->toPlainText();
    second.attach(op);
    reg().WriteBool("AutoConnectionInfo", false);
    dm.NetworkDbaseUsageTimerTimer();
    reg().WriteBool("AutoConnectionInfo", true);
    {
        const TNetworkMonitorHold hold(dm);
        dm.NetworkDbaseUsageTimerTimer();
    }
    EXPECT_EQ(memo->toPlainText(), log);
    EXPECT_FALSE(dm.NetworkUsageFrm->isVisible());
    second.detach();

    // Disconnected, "Vernieuw" does nothing.
    dm.CloseDataBase(false);
    dm.NetworkUsageFrm->refreshButton()->click();
    EXPECT_EQ(memo->toPlainText(), log);
}

TEST_F(NetworkMonitorTest, WatchesTheNewAttachmentOnceALostServerIsConnectedAgain)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString serverFile = server.copyDatabase(dbPath());
    ASSERT_FALSE(serverFile.isEmpty());

    TQVglobalDmod dm(nullptr, false);
    dm.NetworkDbaseUsageTimer->stop();
    const auto open = [&] {
        dm.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                        server.host());
    };
    open();
    ASSERT_TRUE(dm.Connected());
    dm.StartNetworkMonitor();
    QPlainTextEdit *memo = dm.NetworkUsageFrm->memo();
    ASSERT_EQ(memo->toPlainText().count("  in  Server"), 1);

    // The server restarts: the next run finds the attachment dead and it is dropped.
    server.stop();
    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    dm.NetworkDbaseUsageTimerTimer();
    QCoreApplication::processEvents();
    ASSERT_FALSE(dm.Connected());

    // Connected again, the monitor starts over on the new attachment: the old one is not
    // reported as gone, and another workstation's arrival is.
    open();
    ASSERT_TRUE(dm.Connected());
    const int logged = memo->toPlainText().size();
    TFbConnectParams op;
    op.database = server.databaseString("QUIVANE.FDB");
    op.user = server.user();
    op.password = server.password();
    TFbConnection second;
    second.attach(op);
    dm.NetworkDbaseUsageTimerTimer();
    const QString after = memo->toPlainText().mid(logged);
    EXPECT_EQ(after.count("  in  Server"), 1) << memo->toPlainText().toStdString();
    EXPECT_EQ(memo->toPlainText().count("  out  "), 0) << memo->toPlainText().toStdString();
    EXPECT_TRUE(dm.NetworkUsageFrm->isVisible());
    EXPECT_EQ(dm.tbMonAttachmentsFDTable->RecordCount(), 2);
}

TEST_F(NetworkMonitorTest, ALocalDatabaseIsNotWatched)
{
    TQVglobalDmod dm(nullptr, false);
    dm.NetworkDbaseUsageTimer->stop();
    dm.QVglobalDmodCreate();
    ASSERT_TRUE(dm.Connected());
    dm.StartNetworkMonitor();
    dm.NetworkDbaseUsageTimerTimer();
    EXPECT_TRUE(dm.NetworkUsageFrm->memo()->toPlainText().isEmpty());
    EXPECT_FALSE(dm.NetworkUsageFrm->isVisible());
    // "Vernieuw" says why the list stays empty.
    dm.NetworkUsageFrm->refreshButton()->click();
    EXPECT_TRUE(dm.NetworkUsageFrm->memo()->toPlainText().contains("alleen met een database op een server"));
}

} // namespace
