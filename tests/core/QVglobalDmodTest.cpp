/*
 * Tests how the global data module starts, connects, upgrades, explains errors and closes, against
 * real embedded databases and, where one is installed, a real server. Most tests prepare the
 * database or registry first, then make the module, attach handlers or hooks and only then start
 * it, so that nothing of the start-up is missed. Results are read from the module's state, its
 * status signals and the recorded messages. Direct connections beside the module play the part of
 * an upgrade or of another workstation. They are kept in short scopes where the module needs the
 * file or its tables for itself.
 */
#include "core/QVglobalDmod.h"
#include "tests/support/ExecSql.h"

#include "components/PXReg.h"
#include "core/ConnectedParts.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbServices.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/GlobalModulesTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Only the path is filled in; the other parameters keep their defaults. The tests also use it as a
// start for server connections and then add user and password.
TFbConnectParams embedded(const QString &path)
{
    TFbConnectParams p;
    p.database = path;
    return p;
}

// The base class supplies the database, its folder, the registry form and the recorded messages.
class QVglobalDmodTest : public GlobalModulesTest
{
protected:
    void exec(TFbConnection &c, const QString &sql) { ExecCommitted(c, sql); }
    // Writes the version over a connection of its own and commits, so a module opened afterwards
    // reads it. Statement, transaction and connection are locals and are destroyed in that order,
    // the reverse of their making.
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
    // Connected before QVglobalDmodCreate, or the statuses sent during start-up would be missed.
    QObject::connect(&dm, &TQVglobalDmod::statusChanged, [&](const QString &s, bool) { status = s; });
    dm.QVglobalDmodCreate();
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(status, "Verbonden");
    EXPECT_TRUE(dm.DBaseIsLocalEmbedded());
    EXPECT_TRUE(dm.QVdatabaseLocal());
    EXPECT_TRUE(dm.DBaseMaster);
    // The text ends in a space, which a caller that puts words behind it may count on.
    EXPECT_EQ(dm.ServerDescription(), "locaal ");
    ASSERT_TRUE(dm.tbSettings->Active());
    EXPECT_EQ(dm.tbSettings->FieldByName("APPLICNAME")->AsString(), "Quivane");
    EXPECT_EQ(dm.tbSettings->FieldByName("APPLICVERSION")->AsString(), "16.0");
    // This field joins the two above with a space between them.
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
    // The registry value decides which file the embedded start opens, so it must be written before
    // the module starts.
    RegForm->Reg->WriteString("FBembeddeddbasepath", folder() + "/missing/QUIVANE.FDB");
    TQVglobalDmod dm(nullptr, false);
    dm.QVglobalDmodCreate();
    EXPECT_FALSE(dm.Connected());
    // One message, not one for each step that fails after the connect. Reaching these checks shows
    // that the start returned without throwing.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Database \r\n   " + folder() +
                                                   "/missing/QUIVANE.FDB\r\nkon niet"));
    EXPECT_TRUE(
        messages->shown[0].text.contains("Quivane start nu verder op zonder\r\nde database te openen."));
}

// Started as a child process by StartedInstallerEndsTheProgramWithoutConnecting:
// the event loop ends its process for good.
TEST(QVglobalDmodChild, DISABLED_StartWithStartedInstaller)
{
    TQVglobalDmod dm(nullptr, false);
    // A hook that returns true says that an installer was started. The start-up then has to stop
    // before it connects, so that the files are free for the installer.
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
    // The child runs this same test program with just that one test; disabled tests need the
    // second option. The filter repeats the child test's name, so the two have to be renamed
    // together.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QVglobalDmodChild.DISABLED_StartWithStartedInstaller"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    // Much longer than the five seconds after which the child gives up, so a late end shows as an
    // exit code and not as a timeout here.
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
        {"", false, true},         {"0.9.0.1", false, true},   {"9.1.0.3", true, true},
        {"15.0.8.21", true, true}, {"16.0.0.23", false, true},
    };
    for (const auto &c : cases) {
        // The module of the previous round is already destroyed, so the version is changed while
        // no module has the database open.
        setDbaseVersion(c.stored);
        TQVglobalDmod dm(nullptr, false);
        int periodic = 0, upgrades = 0;
        QString named;
        // The hooks stand in for the real work and only note that they were called; they must be
        // set before the start, which calls them.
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
        // A missing table makes the first open fail after the connection itself has succeeded,
        // which is the case the upgrade is meant for.
        exec(c, "DROP TABLE UBDLANDCODES");
    }
    // The upgrade makes the missing table: the second attempt opens.
    {
        TQVglobalDmod dm(nullptr, false);
        int upgrades = 0;
        dm.StartupHooks.schemaUpgrade = [&] {
            ++upgrades;
            // The hook works over its own connection and commits, so the table exists for the
            // module's second attempt.
            TFbConnection c;
            c.attach(embedded(dbPath()));
            exec(c, "CREATE TABLE UBDLANDCODES (UDBCODE VARCHAR(3) NOT NULL PRIMARY KEY, LAND VARCHAR(60))");
        };
        dm.OpenTheDataBase();
        EXPECT_EQ(upgrades, 1);
        EXPECT_TRUE(dm.tbUDBlandcodes->Active());
        // The first failure is kept quiet as long as the retry succeeds.
        EXPECT_TRUE(messages->shown.isEmpty());
        // Firebird refuses to drop a table that is in use, so the module has to let go of it
        // before the next statement.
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
        // The message asks a question, and the script answers no. Without an answer ready the test
        // would have none to give.
        messages->answers = {mrNo};
        dm.OpenTheDataBase();
        EXPECT_EQ(upgrades, 1);
        ASSERT_EQ(messages->shown.size(), 1);
        EXPECT_TRUE(messages->shown[0].text.startsWith("Error DB 1\r\nDe Quivane database of een tabel"));
        // This registry value outlives the module and tells the next start to run the upgrade,
        // whatever the stored version says.
        EXPECT_EQ(RegForm->Reg->ReadString("UpdateDBase", ""), "UpdateDBase");
    }
}

TEST_F(QVglobalDmodTest, EngineErrorsGetADutchExplanation)
{
    TQVglobalDmod dm(nullptr, false);
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.Connected());
    TFbConnection &c = dm.QVdatabase;
    // Runs one statement and returns the error text, or an empty text when it succeeded. Without a
    // transaction from the caller it uses its own, which is not committed, so the probes leave no
    // rows behind. A transaction passed in is started if needed and stays open afterwards, so that
    // its record locks last beyond the call.
    const auto errorOf = [&](const QString &sql, TFbTransaction *tr = nullptr) -> QString {
        TFbTransaction own(c);
        TFbTransaction &t = tr ? *tr : own;
        if (!t.isActive()) t.start();
        try {
            TFbStatement st(c);
            st.prepare(t, sql);
            st.execute();
        } catch (const EFbError &e) {
            return e.message();
        }
        return {};
    };
    // Committed, so that the next insert with the same code meets an existing key.
    exec(c, "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Nederland')");
    const QString dup = errorOf("INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Holland')");
    EXPECT_TRUE(dup.startsWith("Database fout: sleutelwaarde bestaat reeds")) << dup.toStdString();
    EXPECT_TRUE(dup.contains("\r\nMelding: "));

    const QString noList =
        errorOf("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (900, 987654, 'X1')");
    EXPECT_TRUE(noList.startsWith("Kan record niet toevoegen, verplichte relatie")) << noList.toStdString();

    // Both transactions below have to see this record, so it is committed before they start.
    exec(c, "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) "
            "VALUES (901, (SELECT FIRST 1 ID FROM QUIVANEMASTER), 'X2')");
    TFbTransactionOptions nowait;
    // With waiting, the second update would wait for the first transaction to end. Both run in
    // this one thread, so that would never happen; without waiting the conflict is reported at
    // once.
    nowait.wait = false;
    TFbTransaction a(c, nowait), b(c, nowait);
    a.start();
    b.start();
    // This update succeeds and keeps the record locked, because the transaction stays open until
    // the rollback below.
    EXPECT_TRUE(errorOf("UPDATE KBRIEVEN SET KOOPBRIEFNR = 'X3' WHERE ID = 901", &a).isEmpty());
    const QString locked = errorOf("UPDATE KBRIEVEN SET KOOPBRIEFNR = 'X4' WHERE ID = 901", &b);
    EXPECT_TRUE(locked.startsWith("Gegevens in gebruik door andere applicatie.")) << locked.toStdString();
    a.rollback();
    b.rollback();

    // A text longer than its column, by one character or by more than a parameter carries.
    for (const QString &land : {QString(41, u'x'), QString(1 << 20, QChar(0xE9))}) {
        SCOPED_TRACE(land.size());
        TFbTransaction t(c);
        TFbStatement st(c);
        st.prepare(t, "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('BE', ?)");
        st.setParam(0, land);
        try {
            st.execute();
            ADD_FAILURE() << "no error";
        } catch (const EFbError &e) {
            const QString expected =
                QStringLiteral("Error DB 2\r\nTekst te lang voor het veld: ten hoogste 40 "
                               "tekens, de tekst telt er %1.\r\nMelding: ")
                    .arg(land.size());
            EXPECT_TRUE(e.message().startsWith(expected)) << e.message().toStdString();
        }
    }
}

TEST_F(QVglobalDmodTest, ServerPasswordIsStoredEncipheredAndOldClearTextIsRead)
{
    // Nothing is stored yet, so the default comes back.
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), TQVglobalDmod::DefaultServerPassword());
    RegForm->Reg->WriteString("ServerPassWord", "oud-geheim");
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), "oud-geheim");
    TQVglobalDmod::WriteServerPassword("nieuw-geheim");
    // The registry must not hold the readable text, while reading gives it back. Reading therefore
    // has to tell the two forms apart, since the plain value written above was accepted as well.
    EXPECT_NE(RegForm->Reg->ReadString("ServerPassWord", ""), "nieuw-geheim");
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), "nieuw-geheim");
}

TEST_F(QVglobalDmodTest, LocalHostNames)
{
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName("localhost"));
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName("LocalHost"));
    // The computer's own name counts as local too, not just the fixed word. Letter case is
    // ignored, as the line above shows.
    EXPECT_TRUE(TQVglobalDmod::ServerIsLocalHostName(QSysInfo::machineHostName()));
    EXPECT_FALSE(TQVglobalDmod::ServerIsLocalHostName("dbserver"));
}

TEST_F(QVglobalDmodTest, ServerModeSeesOtherWorkstations)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // The server gets its own copy, because the module opens the file at dbPath() as local
    // database at the same time.
    const QString serverFile = server.copyDatabase(dbPath());
    ASSERT_FALSE(serverFile.isEmpty());

    TQVglobalDmod dm(nullptr, false);
    dm.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                    server.host());
    ASSERT_TRUE(dm.Connected());
    EXPECT_FALSE(dm.DBaseIsLocalEmbedded());
    EXPECT_EQ(dm.ServerDescription(), "127.0.0.1 ");
    // 127.0.0.1 is not counted as this computer: the local database is opened beside it.
    EXPECT_TRUE(dm.LocalQVdatabase.isConnected());
    // The module's own two connections do not count as another user.
    EXPECT_TRUE(dm.SingleDBUser());

    // Plays the second workstation. It attaches to the same server file, which is what the user
    // count looks at; the local database plays no part in it.
    TFbConnection other;
    TFbConnectParams op = embedded(server.databaseString("QUIVANE.FDB"));
    op.user = server.user();
    op.password = server.password();
    other.attach(op);
    EXPECT_FALSE(dm.SingleDBUser());
    // Unlike SingleDBUser, this one also tells the user why, naming the operation it was given.
    EXPECT_FALSE(dm.CheckSingleDBUser("Restore"));
    EXPECT_TRUE(
        shownContains("De operatie Restore kan alleen uitgevoerd worden als er geen andere gebruikers"));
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
    // The missing local file is no failure. The server connection stands and only the status text
    // mentions it.
    EXPECT_EQ(status, "Verbonden (geen locale database)");

    server.stop();
    // The user count asks the server, so a lost connection comes to light here. The error goes on
    // to the caller, and the status has already changed by then.
    EXPECT_THROW(dm.SingleDBUser(), EFbError);
    EXPECT_EQ(status, "Verbinding verbroken");
    // Closing has to work on a connection that no longer exists, without throwing.
    dm.CloseDataBase(false);
}

// The status as the main window shows it.
struct ShownStatus
{
    QString status, reason;
    bool open = false;
    int openChanges = 0;
    QObject receiver; // ends the connections with this object
    // The receiver is the context of both connections. A test declares this object after the
    // module, so it is destroyed first; without the context the lambdas would then write into
    // members that are gone.
    void follow(TQVglobalDmod &dm)
    {
        QObject::connect(&dm, &TQVglobalDmod::statusChanged, &receiver,
                         [this](const QString &s, bool, const QString &, const QString &r) {
                             status = s;
                             reason = r;
                         });
        QObject::connect(&dm, &TQVglobalDmod::databaseOpenChanged, &receiver, [this](bool o) {
            open = o;
            ++openChanges;
        });
    }
};

TEST_F(QVglobalDmodTest, DatabaseWithoutTheSchemaIsReportedAndNoModuleIsMade)
{
    const QString empty = folder() + "/LEEG.FDB";
    {
        TFbConnection c;
        // A valid database without a single table of the program. The connect succeeds and opening
        // the tables fails, so connected and open are two different states here.
        c.createDatabase(embedded(empty));
    }
    RegForm->Reg->WriteString("FBembeddeddbasepath", empty);
    TQVglobalDmod dm(nullptr, false);
    ShownStatus shown;
    shown.follow(dm);
    messages->answers = {mrNo};
    ASSERT_NO_THROW(dm.QVglobalDmodCreate());
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error DB 1\r\n"))
        << messages->shown[0].text.toStdString();
    // The name of the missing table has to reach the user, in the message as well as in the status
    // reason.
    EXPECT_TRUE(messages->shown[0].text.contains("SETTINGS"));
    EXPECT_FALSE(dm.DatabaseOpen());
    EXPECT_EQ(shown.status, "Database niet geopend");
    EXPECT_TRUE(shown.reason.contains("SETTINGS")) << shown.reason.toStdString();

    // Nothing of the program is made on it, not even the lists module.
    int made = 0;
    TProgramParts program;
    // The factory counts its calls. It returns no object, which is enough because it must not be
    // called at all.
    program.whenConnected = {[&] {
        ++made;
        return std::unique_ptr<QObject>();
    }};
    TConnectedParts parts(dm, program);
    parts.MakeMissing();
    EXPECT_EQ(parts.Lists(), nullptr);
    EXPECT_EQ(made, 0);
    // Still the one message from the start: making no modules on a database that is not open
    // happens silently.
    EXPECT_EQ(messages->shown.size(), 1);
}

TEST_F(QVglobalDmodTest, FailedConnectsStaySilentAndTellTheirReasonInTheStatusTooltip)
{
    const QString corrupt = folder() + "/KAPOT.FDB";
    {
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(qsizetype(64) * 1024, 'x'));
    }
    const QString readOnly = folder() + "/ALLEENLEZEN.FDB";
    ASSERT_TRUE(QFile::copy(dbPath(), readOnly));
    // A file without write permission can still be read, so only the failing write access tells it
    // from a good database.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString text = folder() + "/TEKST.FDB";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Dit is een tekstbestand, geen database.\n");
    }
    const QString missing = folder() + "/NERGENS.FDB";

    FirebirdServer server;
    // The server is optional. Without it the embedded cases still run and those marked for the
    // server are passed over.
    const bool withServer = FirebirdServer::installed() && server.start();
    const QString serverFile = server.dataPath("QUIVANE.FDB");
    if (withServer) {
        ASSERT_TRUE(QFile::copy(dbPath(), serverFile));
        // Other accounts get access too, since the server process may run under another one than
        // the test.
        QFile::setPermissions(serverFile,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    }
    // The process number makes this text unlikely to turn up by chance, so finding it in a reason
    // would mean that the password was leaked.
    const QString wrongPassword = QStringLiteral("Geheim-%1").arg(QCoreApplication::applicationPid());

    // The connect call is stored as a function and runs later, against a new module for each case.
    // The lambdas refer to locals of this test, which live until the loop is done.
    struct Case
    {
        const char *name;
        bool server;
        std::function<bool(TQVglobalDmod &)> connect;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"corrupt file", false,
         [&](TQVglobalDmod &dm) { return dm.ConnectToDbase(false, corrupt, 0, "", "", "", ""); },
         "geen Quivane (Firebird) database of de database is beschadigd"},
        {"read-only file", false,
         [&](TQVglobalDmod &dm) { return dm.ConnectToDbase(false, readOnly, 0, "", "", "", ""); },
         "geen lees- en schrijfrechten"},
        {"text file", false,
         [&](TQVglobalDmod &dm) { return dm.ConnectToDbase(false, text, 0, "", "", "", ""); },
         "geen Quivane (Firebird) database of de database is beschadigd"},
        {"missing file", false,
         [&](TQVglobalDmod &dm) { return dm.ConnectToDbase(false, missing, 0, "", "", "", ""); },
         "Het databasebestand bestaat niet."},
        {"file held by the server", true,
         [&](TQVglobalDmod &dm) { return dm.ConnectToDbase(false, serverFile, 0, "", "", "", ""); },
         "al geopend door een ander programma of een andere Firebird server"},
        {"wrong password", true,
         [&](TQVglobalDmod &dm) {
             return dm.ConnectToDbase(true, "", server.port(), wrongPassword, server.user(), serverFile,
                                      server.host());
         },
         "gebruikersnaam of het wachtwoord"},
        {"wrong port", true,
         [&](TQVglobalDmod &dm) {
             return dm.ConnectToDbase(true, "", 1, server.password(), server.user(), serverFile,
                                      server.host());
         },
         "niet bereikbaar: controleer de servernaam en de poort"},
    };
    // Another workstation keeps the server's database open.
    TFbConnection other;
    if (withServer) {
        TFbConnectParams op = embedded(server.databaseString("QUIVANE.FDB"));
        op.user = server.user();
        op.password = server.password();
        other.attach(op);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server && !withServer) continue;
        TQVglobalDmod dm(nullptr, false);
        TQuivaneMainForm window;
        QObject::connect(&dm, &TQVglobalDmod::statusChanged, &window, &TQuivaneMainForm::SetDBaseStatus);
        EXPECT_FALSE(c.connect(dm));
        // ConnectToDbase reports through its result and the status only; showing a message is left
        // to its callers.
        EXPECT_TRUE(messages->shown.isEmpty());
        EXPECT_EQ(dm.StatusText(), "Geen verbinding");
        EXPECT_TRUE(dm.StatusReason().contains(c.reason)) << dm.StatusReason().toStdString();
        EXPECT_FALSE(dm.StatusReason().contains(wrongPassword));
        // The window adds a space behind the status, so the label differs from StatusText by that
        // one character.
        EXPECT_EQ(window.DBaseStatusLabel->text(), "Geen verbinding ");
        EXPECT_TRUE(window.DBaseStatusLabel->toolTip().contains(c.reason))
            << window.DBaseStatusLabel->toolTip().toStdString();
    }

    // Causes known by their codes, as the engine reports them.
    const struct
    {
        QList<qint64> codes;
        QList<qint64> osErrors;
        const char *reason = nullptr;
    } known[] = {
        {{isc_io_error, isc_io_open_err}, {EACCES}, "geen lees- en schrijfrechten"},
        {{isc_io_error, isc_io_open_err}, {EROFS}, "geen lees- en schrijfrechten"},
        {{isc_io_error, isc_io_open_err}, {ENOENT}, "Het databasebestand bestaat niet."},
        {{isc_shutdown}, {}, "afgesloten (shutdown)"},
    };
    for (const auto &k : known) {
        TFbStatusInfo info;
        info.gdsCodes = k.codes;
        info.osErrors = k.osErrors;
        info.engineText = QStringLiteral("I/O error");
        EXPECT_TRUE(TQVglobalDmod::ExplainConnectError(EFbError(info)).contains(k.reason)) << k.reason;
    }
    // An unknown cause keeps the engine's text.
    TFbStatusInfo unknown;
    unknown.gdsCodes = {isc_random};
    unknown.engineText = QStringLiteral("engine says no");
    EXPECT_EQ(TQVglobalDmod::ExplainConnectError(EFbError(unknown)), "engine says no");
}

// Errors about the database file itself, as the engine reports them on an
// attach of the main connection (through its error hook) and from the backup
// service: the Dutch explanation by error code first, then the engine's text.
TEST_F(QVglobalDmodTest, EngineErrorsAboutTheDatabaseFileAreExplainedInDutch)
{
    const QString readOnly = folder() + "/ALLEENLEZEN.FDB";
    ASSERT_TRUE(QFile::copy(dbPath(), readOnly));
    // Read permission remains, so the engine meets the file but cannot open it for writing.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString text = folder() + "/TEKST.FDB";
    const QString damaged = folder() + "/BESCHADIGD.FDB";
    ASSERT_TRUE(QFile::copy(dbPath(), damaged));
    {
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("Dit is een tekstbestand, geen database.\n");
        QFile d(damaged);
        // Opened for reading and writing, because write-only would cut the file to nothing. Only
        // the first 64 KB are replaced; the size and the rest of the copy stay as they were.
        ASSERT_TRUE(d.open(QIODevice::ReadWrite));
        d.write(QByteArray(qsizetype(64) * 1024, '\x5a'));
    }
    enum Kind
    {
        Missing,
        Damaged,
        ReadOnly
    };
    const struct
    {
        const char *what;
        QString file;
        Kind kind;
        const char *explanation;
    } cases[] = {
        {"read-only copy", readOnly, ReadOnly,
         "Het databasebestand kan niet geopend worden: geen lees- en schrijfrechten op het bestand"},
        {"text file", text, Damaged,
         "Het bestand is geen Quivane (Firebird) database of de database is beschadigd."},
        {"first 64 KB overwritten", damaged, Damaged,
         "Het bestand is geen Quivane (Firebird) database of de database is beschadigd."},
        {"missing file", folder() + "/NERGENS.FDB", Missing, "Het databasebestand bestaat niet."},
    };
    TQVglobalDmod dm(nullptr, false);
    // The explanation comes first and the engine's own text closes the message, so nothing of the
    // original error is lost. Comparing the three questions with the one expected kind also proves
    // that they exclude each other.
    const auto check = [](const EFbError &e, const QString &shown, Kind kind, const QString &expl) {
        EXPECT_TRUE(shown.startsWith(expl)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("\r\nMelding: ") + e.engineText())) << shown.toStdString();
        EXPECT_EQ(e.isDatabaseFileMissing(), kind == Missing);
        EXPECT_EQ(e.isDatabaseFileDamaged(), kind == Damaged);
        EXPECT_EQ(e.isDatabaseReadOnly(), kind == ReadOnly);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFbConnectParams p = embedded(c.file);
        p.password = TQVglobalDmod::DefaultServerPassword();
        try {
            dm.QVdatabase.attach(p);
            ADD_FAILURE() << "attached";
        } catch (const EFbError &e) {
            // The main connection has the explanation put into the message by its error hook, so
            // the message is checked as it comes.
            check(e, e.message(), c.kind, QLatin1String(c.explanation));
        }
        TFbServiceParams sp;
        sp.password = TQVglobalDmod::DefaultServerPassword();
        try {
            TFbServices::backup(sp, c.file, folder() + "/uit.fbk");
            ADD_FAILURE() << "backed up";
        } catch (const EFbError &e) {
            // The backup service does not pass through that hook, so the same explanation is asked
            // for separately.
            check(e, TQVglobalDmod::ExplainedEngineError(e), c.kind, QLatin1String(c.explanation));
        }
    }
}

TEST_F(QVglobalDmodTest, ClosingTheDatabaseClosesTheModulesTablesFirst)
{
    TQVglobalDmod dm(nullptr, false);
    ShownStatus shown;
    shown.follow(dm);
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.DatabaseOpen());
    EXPECT_TRUE(shown.open);
    QStringList order;
    // A module that writes down when it is closed, through what it is told.
    struct Module : IModuleTables
    {
        Module(QStringList &order, std::function<QString()> closed)
            : m_order(order), m_closed(std::move(closed))
        {
        }
        void OpenModuleTables() override {}
        void CloseModuleTables() override { m_order << m_closed(); }
        QStringList &m_order;
        std::function<QString()> m_closed;
    };
    Module cultivars(order, [&] { return dm.Connected() ? "cultivars" : "cultivars (detached)"; });
    Module lists(order, [&] { return dm.Connected() ? "lists" : "lists (detached)"; });
    // This module looks at the shown state instead of the connection: the signal that the database
    // is no longer open has to arrive before the modules close.
    Module trade(order, [&] { return shown.open ? "trade (still shown)" : "trade"; });
    dm.ModuleTables = {&cultivars, &lists, &trade};
    dm.CloseDataBase(false);
    // The modules close in reverse of the list, so one that builds on an earlier one goes first.
    // None is marked as detached, which proves that the tables closed while the connection still
    // stood.
    EXPECT_EQ(order, QStringList({"trade", "lists", "cultivars"}));
    EXPECT_FALSE(dm.DatabaseOpen());
    EXPECT_EQ(shown.status, "Geen verbinding");
    // A connect closes them too before it lets go of the old attachment.
    dm.OpenTheDataBase();
    // Drops what the close and the first connect wrote down, so the list shows the second connect
    // alone.
    order.clear();
    dm.OpenTheDataBase();
    EXPECT_EQ(order, QStringList({"trade", "lists", "cultivars"}));
    EXPECT_TRUE(dm.DatabaseOpen());
    // The modules are declared after dm and are destroyed before it. The list holds plain
    // pointers, so it is emptied here, or the module's own closing could call objects that are
    // gone.
    dm.ModuleTables = {};
}

} // namespace
