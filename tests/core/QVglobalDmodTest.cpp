#include "core/QVglobalDmod.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/GlobalModulesTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TFbConnectParams embedded(const QString &path)
{
    TFbConnectParams p;
    p.database = path;
    return p;
}

class QVglobalDmodTest : public GlobalModulesTest
{
protected:
    void exec(TFbConnection &c, const QString &sql)
    {
        TFbTransaction tr(c);
        tr.start();
        c.executeImmediate(tr, sql);
        tr.commit();
    }
    void setDbaseVersion(const QString &v)
    {
        TFbConnection c;
        c.attach(embedded(dbPath()));
        TFbTransaction tr(c);
        tr.start();
        TFbStatement st(c);
        st.prepare(tr, "UPDATE SETTINGS SET DBASEVERSION = :V");
        st.setParam("V", v);
        st.execute();
        tr.commit();
    }
};

TEST_F(QVglobalDmodTest, StartsConnectedToTheEmbeddedDatabase)
{
    TQVglobalDmod dm(nullptr, false);
    QString status;
    QObject::connect(&dm, &TQVglobalDmod::statusChanged, [&](const QString &s, bool) { status = s; });
    dm.QVglobalDmodCreate();
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(status, "Verbonden");
    EXPECT_TRUE(dm.DBaseIsLocalEmbedded());
    EXPECT_TRUE(dm.QVdatabaseLocal());
    EXPECT_TRUE(dm.DBaseMaster);
    EXPECT_EQ(dm.ServerDescription(), "locaal ");
    ASSERT_TRUE(dm.tbSettings->Active());
    EXPECT_EQ(dm.tbSettings->FieldByName("APPLICNAME")->AsString(), "Quivane");
    EXPECT_EQ(dm.tbSettings->FieldByName("APPLICVERSION")->AsString(), "16.0");
    EXPECT_EQ(dm.tbSettings->FieldByName("ApplicNameVersion")->AsString(), "Quivane 16.0");
    EXPECT_TRUE(dm.tbUDBlandcodes->Active());
    EXPECT_TRUE(dm.SingleDBUser());
    EXPECT_EQ(DatabaseFileFolder, folder() + "/");
    dm.CloseDataBase(true);
    EXPECT_FALSE(dm.Connected());
    EXPECT_EQ(status, "Geen verbinding");
}

TEST_F(QVglobalDmodTest, MissingDatabaseFileIsReportedAndTheProgramRunsOn)
{
    RegForm->Reg->WriteString("FBembeddeddbasepath", folder() + "/missing/QUIVANE.FDB");
    TQVglobalDmod dm(nullptr, false);
    dm.QVglobalDmodCreate();
    EXPECT_FALSE(dm.Connected());
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Database \r\n   " + folder() + "/missing/QUIVANE.FDB\r\nkon niet"));
    EXPECT_TRUE(messages->shown[0].text.contains("Quivane start nu verder op zonder\r\nde database te openen."));
}

// Started as a child process by StartedInstallerEndsTheProgramWithoutConnecting:
// the event loop ends its process for good.
TEST(QVglobalDmodChild, DISABLED_StartWithStartedInstaller)
{
    TQVglobalDmod dm(nullptr, false);
    dm.StartupHooks.programUpdate = [] { return true; };
    dm.QVglobalDmodCreate();
    EXPECT_FALSE(dm.Connected());
    // The start-up goes on to the event loop, which must then end at once.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(QVglobalDmodStart, StartedInstallerEndsTheProgramWithoutConnecting)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QVglobalDmodChild.DISABLED_StartWithStartedInstaller"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST_F(QVglobalDmodTest, VersionCheckChoosesBackupAndUpgrade)
{
    // The named safety backup is made when the major version differs.
    const struct
    {
        const char *stored;
        bool named;
        bool upgrade;
    } cases[] = {
        {"", false, true},
        {"0.9.0.1", false, true},
        {"9.1.0.3", true, true},
        {"15.0.8.21", true, true},
        {"16.0.0.23", false, true},
    };
    for (const auto &c : cases) {
        setDbaseVersion(c.stored);
        TQVglobalDmod dm(nullptr, false);
        int periodic = 0, upgrades = 0;
        QString named;
        dm.StartupHooks.periodicBackup = [&] { ++periodic; };
        dm.StartupHooks.namedBackup = [&](const QString &f) { named = f; };
        dm.StartupHooks.schemaUpgrade = [&] { ++upgrades; };
        dm.QVglobalDmodCreate();
        ASSERT_TRUE(dm.Connected()) << c.stored;
        EXPECT_EQ(!named.isEmpty(), c.named) << c.stored;
        EXPECT_EQ(periodic, c.named ? 0 : 1) << c.stored;
        EXPECT_EQ(upgrades, c.upgrade ? 1 : 0) << c.stored;
        if (c.named) {
            QString plain = QString::fromLatin1(c.stored).remove('.');
            EXPECT_EQ(named, BackupFolder + "Quivane" + plain + ".qbu");
        }
    }
    EXPECT_TRUE(TQVglobalDmod::NeedsNamedBackup("9.1.0.3", "16.0.0.23"));
    EXPECT_FALSE(TQVglobalDmod::NeedsNamedBackup("16.0.0.1", "16.0.0.23"));
}

TEST_F(QVglobalDmodTest, OpenRetriesOnceAfterTheUpgrade)
{
    {
        TFbConnection c;
        c.attach(embedded(dbPath()));
        exec(c, "DROP TABLE UBDLANDCODES");
    }
    // The upgrade makes the missing table: the second attempt opens.
    {
        TQVglobalDmod dm(nullptr, false);
        int upgrades = 0;
        dm.StartupHooks.schemaUpgrade = [&] {
            ++upgrades;
            TFbConnection c;
            c.attach(embedded(dbPath()));
            exec(c, "CREATE TABLE UBDLANDCODES (UDBCODE VARCHAR(3) NOT NULL PRIMARY KEY, LAND VARCHAR(60))");
        };
        dm.OpenTheDataBase();
        EXPECT_EQ(upgrades, 1);
        EXPECT_TRUE(dm.tbUDBlandcodes->Active());
        EXPECT_TRUE(messages->shown.isEmpty());
        dm.CloseDataBase(false);
        TFbConnection c;
        c.attach(embedded(dbPath()));
        exec(c, "DROP TABLE UBDLANDCODES");
    }
    // An upgrade that does not help: one retry, then "Error DB 1" and the next start upgrades.
    {
        TQVglobalDmod dm(nullptr, false);
        int upgrades = 0;
        dm.StartupHooks.schemaUpgrade = [&] { ++upgrades; };
        messages->answers = {mrNo};
        dm.OpenTheDataBase();
        EXPECT_EQ(upgrades, 1);
        ASSERT_EQ(messages->shown.size(), 1);
        EXPECT_TRUE(messages->shown[0].text.startsWith("Error DB 1\r\nDe Quivane database of een tabel"));
        EXPECT_EQ(RegForm->Reg->ReadString("UpdateDBase", ""), "UpdateDBase");
    }
}

TEST_F(QVglobalDmodTest, EngineErrorsGetADutchExplanation)
{
    TQVglobalDmod dm(nullptr, false);
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.Connected());
    TFbConnection &c = dm.QVdatabase;
    const auto errorOf = [&](const QString &sql, TFbTransaction *tr = nullptr) -> QString {
        TFbTransaction own(c);
        TFbTransaction &t = tr ? *tr : own;
        if (!t.isActive())
            t.start();
        try {
            TFbStatement st(c);
            st.prepare(t, sql);
            st.execute();
        } catch (const EFbError &e) {
            return e.message();
        }
        return {};
    };
    exec(c, "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Nederland')");
    const QString dup = errorOf("INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Holland')");
    EXPECT_TRUE(dup.startsWith("Database fout: sleutelwaarde bestaat reeds")) << dup.toStdString();
    EXPECT_TRUE(dup.contains("\r\nMelding: "));

    const QString noList = errorOf("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (900, 987654, 'X1')");
    EXPECT_TRUE(noList.startsWith("Kan record niet toevoegen, verplichte relatie")) << noList.toStdString();

    exec(c, "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) "
            "VALUES (901, (SELECT FIRST 1 ID FROM QUIVANEMASTER), 'X2')");
    TFbTransactionOptions nowait;
    nowait.wait = false;
    TFbTransaction a(c, nowait), b(c, nowait);
    a.start();
    b.start();
    EXPECT_TRUE(errorOf("UPDATE KBRIEVEN SET KOOPBRIEFNR = 'X3' WHERE ID = 901", &a).isEmpty());
    const QString locked = errorOf("UPDATE KBRIEVEN SET KOOPBRIEFNR = 'X4' WHERE ID = 901", &b);
    EXPECT_TRUE(locked.startsWith("Gegevens in gebruik door andere applicatie.")) << locked.toStdString();
    a.rollback();
    b.rollback();
}

TEST_F(QVglobalDmodTest, ServerPasswordIsStoredEncipheredAndOldClearTextIsRead)
{
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), TQVglobalDmod::DefaultServerPassword());
    RegForm->Reg->WriteString("ServerPassWord", "oud-geheim");
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), "oud-geheim");
    TQVglobalDmod::WriteServerPassword("nieuw-geheim");
    EXPECT_NE(RegForm->Reg->ReadString("ServerPassWord", ""), "nieuw-geheim");
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), "nieuw-geheim");
}

TEST_F(QVglobalDmodTest, LocalHostNames)
{
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName("localhost"));
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName("LocalHost"));
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName(QSysInfo::machineHostName()));
    EXPECT_FALSE(TQVglobalDmod::ServerIsLocalHostName("dbserver"));
}

TEST_F(QVglobalDmodTest, ServerModeSeesOtherWorkstations)
{
    if (!FirebirdServer::installed())
        GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString serverFile = server.dataPath("QUIVANE.FDB");
    ASSERT_TRUE(QFile::copy(dbPath(), serverFile));
    QFile::setPermissions(serverFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                          QFile::ReadOther | QFile::WriteOther);

    TQVglobalDmod dm(nullptr, false);
    dm.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                    server.host());
    ASSERT_TRUE(dm.Connected());
    EXPECT_FALSE(dm.DBaseIsLocalEmbedded());
    EXPECT_EQ(dm.ServerDescription(), "127.0.0.1 ");
    // 127.0.0.1 is not counted as this computer: the local database is opened beside it.
    EXPECT_TRUE(dm.LocalQVdatabase.isConnected());
    EXPECT_TRUE(dm.SingleDBUser());

    TFbConnection other;
    TFbConnectParams op = embedded(server.databaseString("QUIVANE.FDB"));
    op.user = server.user();
    op.password = server.password();
    other.attach(op);
    EXPECT_FALSE(dm.SingleDBUser());
    EXPECT_FALSE(dm.CheckSingleDBUser("Restore"));
    EXPECT_TRUE(shownContains("De operatie Restore kan alleen uitgevoerd worden als er geen andere gebruikers"));
    other.detach();
    EXPECT_TRUE(dm.SingleDBUser());

    QString status;
    QObject::connect(&dm, &TQVglobalDmod::statusChanged, [&](const QString &s, bool) { status = s; });
    // The server on this computer by name: no second, local connection.
    dm.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                    "LocalHost");
    ASSERT_TRUE(dm.Connected());
    EXPECT_FALSE(dm.LocalQVdatabase.isConnected());
    EXPECT_EQ(status, "Verbonden");
    // Another computer without a local database file.
    dm.OpenDataBase(true, folder() + "/geen.fdb", false, server.port(), server.password(), server.user(),
                    serverFile, server.host());
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(status, "Verbonden (geen locale database)");

    server.stop();
    EXPECT_THROW(dm.SingleDBUser(), EFbError);
    EXPECT_EQ(status, "Verbinding verbroken");
    dm.CloseDataBase(false);
}

} // namespace
