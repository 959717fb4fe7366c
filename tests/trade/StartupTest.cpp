#include "components/PXReg.h"
#include "core/ConnectedParts.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "tests/support/ExecSql.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/TestEnv.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/KbriefUnit.h"
#include "trade/ProgramParts.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeTexts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The modules as the start-up makes them: on the global module's connection,
// following the current list, re-opened with the database.
class TradeStartupTest : public GlobalModulesTest
{
protected:
    TradeStartupTest() : GlobalModulesTest(false, {"IVBselectGLN"}) {}
    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        // No code-list download at these start-ups.
        if (RegForm) RegForm->Reg->WriteInteger("clupdinterval", 0);
    }
};

// The program itself, started with folders and settings of its own.
class ProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir home;

    QProcess *start(const QProcessEnvironment &extra = {})
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        const QString h = home.path();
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
        QFile::setPermissions(h + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(QUIVANE_BINARY_DIR "/quivane"), {});
        started.emplace_back(p);
        return p;
    }
    // Started with core files allowed, so that its limits show its first step
    // (it turns them off); nullptr where they are forbidden.
    QProcess *startWithCoreFiles()
    {
        struct rlimit saved = {};
        if (::getrlimit(RLIMIT_CORE, &saved) != 0 || saved.rlim_max == 0) return nullptr;
        struct rlimit raised = saved;
        raised.rlim_cur = saved.rlim_max;
        if (::setrlimit(RLIMIT_CORE, &raised) != 0) return nullptr;
        QProcess *p = start();
        ::setrlimit(RLIMIT_CORE, &saved);
        return p;
    }
    // Ends on SIGTERM within a few seconds, as a normal exit.
    static void endsOnSigterm(QProcess *p)
    {
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAll().toStdString();
        ASSERT_GT(p->processId(), 0); // 0 would signal our whole process group
        ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(5000)) << "still running after SIGTERM";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

    // Waits (at most timeoutMs) until the process has used no CPU time for a second:
    // it waits on the user.
    static void waitUntilIdle(const QProcess &p, int timeoutMs)
    {
        const QString statFile = QStringLiteral("/proc/%1/stat").arg(p.processId());
        auto cpuTicks = [&statFile]() -> qint64 {
            QFile f(statFile);
            if (!f.open(QIODevice::ReadOnly)) return -1;
            // The fields after the command's name, which is in parentheses.
            const QByteArray line = f.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // utime and stime are the 14th and 15th fields, the 12th and 13th here.
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
        };
        QElapsedTimer t;
        t.start();
        qint64 last = cpuTicks();
        int quiet = 0;
        while (quiet < 4 && t.elapsed() < timeoutMs && p.state() == QProcess::Running) {
            QThread::msleep(250);
            const qint64 now = cpuTicks();
            quiet = now == last && now >= 0 ? quiet + 1 : 0;
            last = now;
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> started;
};

// The program's parts after the lists module.
TProgramParts programParts()
{
    return QuivaneProgramParts();
}

// The program as the start-up makes it, offscreen: main window, global module,
// the parts when the database opened; taken down in reverse.
class Program
{
public:
    Program()
    {
        form = std::make_unique<TQuivaneMainForm>();
        QuivaneMainForm = form.get();
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        QVglobalDmod = dm.get();
        QObject::connect(dm.get(), &TQVglobalDmod::statusChanged, form.get(),
                         &TQuivaneMainForm::SetDBaseStatus);
        QObject::connect(dm.get(), &TQVglobalDmod::databaseOpenChanged, form.get(),
                         &TQuivaneMainForm::SetDatabaseOpen);
        form->ReconnectDatabase = [this] { dm->OpenTheDataBase(); };
        dm->QVglobalDmodCreate();
        form->SetDatabaseOpen(dm->DatabaseOpen());
        parts = std::make_unique<TConnectedParts>(*dm, programParts());
        parts->MakeMissing();
        parts->FollowDatabase();
        form->show();
    }
    ~Program()
    {
        parts.reset();
        dm.reset();
        QVglobalDmod = nullptr;
        form.reset();
        QuivaneMainForm = nullptr;
        AflOptForm = nullptr;
    }

    // What the window says of the database.
    QString status() const { return form->DBaseStatusLabel->text(); }
    bool explains() const { return form->DBaseUnavailableLabel->isVisibleTo(form.get()); }
    int letters() const { return form->KbrievencxGridDBBandedTableView1->rowCount(); }
    void refresh()
    {
        form->findChild<QToolButton *>(QStringLiteral("nbRefresh"))->click();
        // What the module and the start-up queued: a dropped attachment, parts to make.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TQuivaneMainForm> form;
    std::unique_ptr<TQVglobalDmod> dm;
    std::unique_ptr<TConnectedParts> parts;
};

void execute(const QString &database, const QString &user, const QString &password, const QString &sql)
{
    TFbConnectParams p;
    p.database = database;
    p.user = user;
    p.password = password;
    TFbConnection c;
    c.attach(p);
    ExecCommitted(c, sql);
}

const char *const kThreeLetters =
    "INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
    "SELECT MIN(ID), 'KB' || R.N, 0, CURRENT_DATE FROM QUIVANEMASTER, "
    "(SELECT 1 AS N FROM RDB$DATABASE UNION SELECT 2 FROM RDB$DATABASE UNION SELECT 3 FROM RDB$DATABASE) R "
    "GROUP BY R.N";

} // namespace

TEST_F(TradeStartupTest, OpensWithTheOtherModulesAndAgainWithTheDatabase)
{
    TQVglobalDmod dm(nullptr, false);
    dm.QVglobalDmodCreate();
    ASSERT_TRUE(dm.Connected());
    QVglobalDmod = &dm;
    {
        TFbTransaction tr(dm.QVdatabase);
        tr.start();
        dm.QVdatabase.executeImmediate(
            tr, "INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, "
                "ORDERDATETIME) SELECT MIN(ID), 'KB1', 0, CURRENT_DATE FROM QUIVANEMASTER");
        tr.commit();
    }

    // The lists module, then the program's own list of modules, as the start-up makes them.
    auto lists = std::make_unique<TQVDmod>(dm.QVdatabase);
    QVDmod = lists.get();
    std::vector<std::unique_ptr<QObject>> parts;
    for (const auto &make : QuivaneProgramParts().whenConnected)
        if (auto made = make()) parts.push_back(std::move(made));
    ASSERT_TRUE(AflevDMod);
    ASSERT_TRUE(AflOptForm);
    TAflevDMod *trade = AflevDMod;
    ASSERT_EQ(dm.ModuleTables.trade, trade);
    EXPECT_EQ(trade->qryKBrieven->RecordCount(), 1);
    EXPECT_EQ(trade->qryKBrieven->FieldByName("Koopbriefnr")->AsString(), "KB1");
    EXPECT_EQ(trade->qryKBrieven->FieldByName("AGENTNAME")->AsString(), "Directe Levering");

    // The global module closes and opens the database again: the trade module re-opens.
    dm.CloseDataBase(false);
    ASSERT_FALSE(dm.Connected());
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.Connected());
    EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.value(0).text.toStdString();
    ASSERT_TRUE(trade->qryKBrieven->Active());
    EXPECT_EQ(trade->qryKBrieven->RecordCount(), 1);
    EXPECT_TRUE(trade->qryKBpartijen->Active());
    EXPECT_EQ(trade->NextKoopbriefNr(0), "KB2");

    while (!parts.empty())
        parts.pop_back();
    EXPECT_EQ(dm.ModuleTables.trade, nullptr);
    EXPECT_EQ(AflevDMod, nullptr);
    EXPECT_EQ(AflOptForm, nullptr);
    lists.reset();
    QVDmod = nullptr;
    QVglobalDmod = nullptr;
}

TEST_F(TradeStartupTest, EmptyDatabaseFileRunsOnWithoutTheModules)
{
    const QString empty = folder() + "/LEEG.FDB";
    {
        TFbConnection c;
        TFbConnectParams p;
        p.database = empty;
        c.createDatabase(p);
    }
    RegForm->Reg->WriteString("FBembeddeddbasepath", empty);
    messages->answers = {mrNo};
    Program program;
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error DB 1\r\n"));
    EXPECT_EQ(program.status(), "Database niet geopend ");
    EXPECT_TRUE(program.form->DBaseStatusLabel->toolTip().contains("SETTINGS"));
    EXPECT_EQ(QVDmod, nullptr);
    EXPECT_EQ(DMod, nullptr);
    EXPECT_EQ(AflevDMod, nullptr);
    EXPECT_FALSE(program.form->DataConnected());
    EXPECT_TRUE(program.explains());
    EXPECT_FALSE(program.form->KbrievencxGrid->isEnabled());
}

TEST_F(TradeStartupTest, MissingColumnShowsNoEmptyListsUntilTheDatabaseOpens)
{
    execute(dbPath(), "SYSDBA", "", kThreeLetters);
    execute(dbPath(), "SYSDBA", "", "ALTER TABLE KBRIEVEN DROP PDF_FILENAME");
    messages->answers = {mrNo};
    Program program;
    // The trade module could not open its letters: reported once, the window shows no empty lists.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error DB 1\r\n"));
    EXPECT_TRUE(messages->shown[0].text.contains("PDF_FILENAME")) << messages->shown[0].text.toStdString();
    EXPECT_NE(program.status(), "Verbonden ");
    EXPECT_EQ(program.status(), "Database niet geopend ");
    EXPECT_FALSE(program.form->DataConnected());
    EXPECT_EQ(program.letters(), 0);
    EXPECT_FALSE(program.form->KbrievencxGrid->isEnabled());
    EXPECT_TRUE(program.explains());
    EXPECT_TRUE(program.form->DBaseUnavailableLabel->text().contains("PDF_FILENAME"));
    EXPECT_FALSE(program.parts->Complete());

    // Mended meanwhile: the refresh connects again, the rest of the program is made and the letters show.
    execute(dbPath(), "SYSDBA", "", "ALTER TABLE KBRIEVEN ADD PDF_FILENAME VARCHAR(50)");
    program.refresh();
    EXPECT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(program.dm->DatabaseOpen());
    EXPECT_EQ(program.status(), "Verbonden ");
    EXPECT_TRUE(program.parts->Complete());
    ASSERT_TRUE(program.form->DataConnected());
    EXPECT_FALSE(program.explains());
    EXPECT_TRUE(program.form->KbrievencxGrid->isEnabled());
    EXPECT_EQ(program.letters(), 3);
}

// The test database with three letters on the server, and the settings that connect to it.
void serveThreeLetters(const FirebirdServer &server, const QString &source, const QString &folder,
                       const char *more = nullptr)
{
    execute(source, "SYSDBA", "", kThreeLetters);
    if (more) execute(source, "SYSDBA", "", more);
    const QString serverFile = server.dataPath("QUIVANE.FDB");
    ASSERT_TRUE(QFile::copy(source, serverFile));
    QFile::setPermissions(serverFile,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    TPXRegistry &r = *RegForm->Reg;
    r.WriteInteger("FBdbaseType", 1);
    r.WriteString("ServerName", server.host());
    r.WriteInteger("ServerPort", server.port());
    r.WriteString("ServerDatabase", serverFile);
    r.WriteString("ServerUserName", server.user());
    r.WriteInteger("UserRightsLevel", 1);
    r.WriteString("FBembeddeddbasepath", folder + "/geen.fdb");
    TQVglobalDmod::WriteServerPassword(server.password());
}

TEST_F(TradeStartupTest, LostServerConnectionComesBackAfterTheServerRestarts)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    serveThreeLetters(server, dbPath(), folder());
    TPXRegistry &r = *RegForm->Reg;

    Program program;
    ASSERT_TRUE(program.dm->DatabaseOpen()) << program.dm->StatusReason().toStdString();
    ASSERT_TRUE(program.form->DataConnected());
    EXPECT_EQ(program.letters(), 3);

    server.stop();
    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    ASSERT_EQ(server.port(), r.ReadInteger("ServerPort", 0));

    // The first refresh finds the attachment dead: a Dutch message, the attachment goes.
    program.refresh();
    ASSERT_EQ(messages->shown.size(), 1);
    const QString lost = messages->shown[0].text;
    EXPECT_TRUE(lost.startsWith("De verbinding met de database is verbroken")) << lost.toStdString();
    EXPECT_FALSE(lost.contains("connection", Qt::CaseInsensitive)) << lost.toStdString();
    EXPECT_FALSE(program.dm->Connected());
    EXPECT_EQ(program.status(), "Verbinding verbroken ");
    EXPECT_FALSE(program.form->DataConnected());
    EXPECT_EQ(program.letters(), 0);
    EXPECT_TRUE(program.explains());

    // The next one attaches anew and every module opens again.
    program.refresh();
    EXPECT_EQ(messages->shown.size(), 1) << messages->shown.value(1).text.toStdString();
    ASSERT_TRUE(program.dm->DatabaseOpen()) << program.dm->StatusReason().toStdString();
    EXPECT_EQ(program.status(), "Verbonden (geen locale database) ");
    ASSERT_TRUE(program.form->DataConnected());
    EXPECT_TRUE(QVDmod->tbQuivaneMaster->Active());
    EXPECT_TRUE(DMod->tbSizes->Active());
    EXPECT_TRUE(AflevDMod->qryKBrieven->Active());
    EXPECT_EQ(program.letters(), 3);
    // The new attachment reads what another workstation adds.
    execute(server.databaseString("QUIVANE.FDB"), server.user(), server.password(),
            "INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
            "SELECT MIN(ID), 'KB9', 0, CURRENT_DATE FROM QUIVANEMASTER");
    program.refresh();
    EXPECT_EQ(program.letters(), 4);
    EXPECT_EQ(messages->shown.size(), 1);
}

TEST_F(TradeStartupTest, ALetterEditCutOffByTheServerIsKeptAndStoredIntoItsOwnLetterOnly)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // A lot in each letter.
    serveThreeLetters(server, dbPath(), folder(),
                      "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, PRODUCTCODE, SIZECODE) "
                      "SELECT ID, 1, 100, 1001, 10 FROM KBRIEVEN");
    // What another workstation reads of the letters' remarks and their lots' quantities.
    const auto remarks = [&server] {
        TFbConnectParams p;
        p.database = server.databaseString("QUIVANE.FDB");
        p.user = server.user();
        p.password = server.password();
        TFbConnection c;
        c.attach(p);
        TFbTransaction tr(c);
        tr.start();
        return TFbStatement::selectValue(
                   tr, "SELECT LIST(NR || '=' || COALESCE(OPM, '-') || '/' || QTY, ',') FROM "
                       "(SELECT K.KOOPBRIEFNR AS NR, K.OPM, CAST(P.QTYVERKOCHT AS INTEGER) AS QTY FROM "
                       "KBRIEVEN K JOIN KBPARTIJEN P ON P.ID_KOOPBRIEF = K.ID ORDER BY K.KOOPBRIEFNR)")
            .toString()
            .toStdString();
    };

    Program program;
    ASSERT_TRUE(program.form->DataConnected());
    TQuery *letters = AflevDMod->qryKBrieven;
    // A letter the reopened list does not stand on first.
    letters->First();
    const qint64 first = letters->FieldByName("ID")->AsLargeInt();
    letters->Last();
    const qint64 opened = letters->FieldByName("ID")->AsLargeInt();
    const QString nr = letters->FieldByName("Koopbriefnr")->AsString();
    ASSERT_NE(first, opened);
    auto *edit = program.form->findChild<QAbstractButton *>(QStringLiteral("BewAVBtn"));
    ASSERT_TRUE(edit && edit->isEnabled());

    const auto previous = TKbriefForm::TestSeams.ShowModal;
    const auto restore = qScopeGuard([&] { TKbriefForm::TestSeams.ShowModal = previous; });
    int shows = 0;
    TKbriefForm::TestSeams.ShowModal = [&](TKbriefForm &f) {
        ++shows;
        EXPECT_EQ(letters->FieldByName("ID")->AsLargeInt(), opened);
        TQuery *lots = f.findChild<TQuery *>(QStringLiteral("qryEditKBpartijen"));
        if (shows == 1) {
            letters->Edit();
            letters->FieldByName("OPM")->SetAsString("getypt");
            // The lot's change is posted in the window's transaction, the letter's with it.
            lots->Edit();
            lots->FieldByName("QtyVerkocht")->SetAsFloat(250);
            lots->Post();
            server.stop();
            EXPECT_TRUE(server.restart()) << server.error().toStdString();
            // The post finds the attachment dead; the drop that follows closes the window.
            f.OKBtnClick();
            QCoreApplication::processEvents();
            return f.result();
        }
        // Offered again on its own letter.
        EXPECT_EQ(letters->FieldByName("OPM")->AsString(), "getypt");
        EXPECT_EQ(lots->FieldByName("QtyVerkocht")->AsFloat(), 250);
        f.OKBtnClick();
        return f.result();
    };
    messages->defaultAnswer = mrYes;
    edit->click();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(program.dm->Connected());
    EXPECT_TRUE(TKbriefForm::TestSeams.ShowModal && KbriefForm && KbriefForm->HasKeptEdits());
    // The seeded lots have no sell unit: their edit is warned of, apart from the connection's messages.
    const auto shownTexts = [this] {
        QStringList texts;
        for (const TShownMessage &m : messages->shown)
            if (!m.text.contains("heeft geen verkoopeenheid")) texts << m.text;
        return texts;
    };
    QStringList texts = shownTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join("\n|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("De verbinding met de database is verbroken")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith("Error KB 14\r\n")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(nr + " is niet opgeslagen")) << texts[1].toStdString();
    EXPECT_EQ(remarks(), "KB1=-/100,KB2=-/100,KB3=-/100");

    // "Verversen" connects again; the list stands on another letter, the user opens the letter again.
    program.refresh();
    ASSERT_TRUE(program.dm->DatabaseOpen()) << program.dm->StatusReason().toStdString();
    EXPECT_EQ(letters->FieldByName("ID")->AsLargeInt(), first);
    ASSERT_TRUE(letters->Locate("ID", opened));
    edit->click();
    EXPECT_EQ(shows, 2);
    EXPECT_FALSE(KbriefForm->HasKeptEdits());
    texts = shownTexts();
    ASSERT_EQ(texts.size(), 4) << texts.join("\n|").toStdString();
    EXPECT_TRUE(texts[2].contains("koopbrief " + nr + " niet opgeslagen")) << texts[2].toStdString();
    EXPECT_EQ(remarks(), QStringLiteral("KB1=-/100,KB2=-/100,KB3=-/100")
                             .replace(nr + "=-/100", nr + "=getypt/250")
                             .toStdString());
}

// The embedded engine spun for ever in its detach when the signal left errno
// at EINTR, holding the machine-wide lock: the next embedded process blocked.
TEST_F(ProgramTest, ASignalAtTheCodeListQuestionEndsTheProgramAndFreesTheEngine)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) GTEST_SKIP() << "isql-fb not installed";
    const QString dbFolder = home.path() + QStringLiteral("/.local/state/Quivane/dbase");
    QDir().mkpath(dbFolder);
    const QString db = MakeFreshDatabase(dbFolder);
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // The program leaves a signal ignored that it inherits ignored (nohup).
        struct sigaction inherited = {};
        ::sigaction(sig, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN) continue;
        // A lock folder of its own, so a hang here blocks no other process.
        QTemporaryDir lockDir;
        QProcessEnvironment env;
        env.insert(QStringLiteral("FIREBIRD_LOCK"), lockDir.path());
        QProcess *p = start(env);
        ASSERT_TRUE(p->waitForStarted(10000));
        // The question follows the opening of the database (which makes the
        // lock manager's file) and its upgrade; at it the program uses no CPU.
        QElapsedTimer t;
        t.start();
        while (QDir(lockDir.path()).entryList({QStringLiteral("fb_lock_*")}, QDir::Files).isEmpty() &&
               t.elapsed() < 30000 && p->state() == QProcess::Running)
            QThread::msleep(100);
        waitUntilIdle(*p, 60000);
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAll().toStdString();
        ASSERT_GT(p->processId(), 0); // 0 would signal our whole process group
        ::kill(pid_t(p->processId()), sig);
        const bool ended = p->waitForFinished(5000);
        EXPECT_TRUE(ended) << "still running after the signal";
        if (!ended) {
            p->kill();
            p->waitForFinished(5000);
            continue;
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
        // Another embedded process attaches at once and reads what the program committed.
        QProcess next;
        QProcessEnvironment nextEnv = QProcessEnvironment::systemEnvironment();
        nextEnv.insert(env);
        next.setProcessEnvironment(nextEnv);
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db});
        next.write("SELECT 'VERSION=' || APPLICVERSION FROM SETTINGS;\n");
        next.closeWriteChannel();
        const bool attached = next.waitForFinished(10000);
        EXPECT_TRUE(attached) << "the engine's lock is still held";
        if (!attached) next.kill();
        next.waitForFinished(5000);
        const QByteArray out = next.readAll();
        EXPECT_TRUE(out.contains("VERSION=1")) << out.toStdString();
    }
}

TEST_F(ProgramTest, WritesNoCoreFile)
{
    // Started with core files allowed: the program turns them off for itself.
    QProcess *p = startWithCoreFiles();
    if (!p) GTEST_SKIP() << "core files are forbidden here";
    ASSERT_TRUE(p->waitForStarted(10000));
    // Its limits once it runs (the start's first step sets them).
    QByteArray limit;
    QElapsedTimer t;
    t.start();
    while (!limit.startsWith("Max core file size 0 ") && t.elapsed() < 10000 &&
           p->state() == QProcess::Running) {
        QThread::msleep(200);
        QFile f(QStringLiteral("/proc/%1/limits").arg(p->processId()));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("Max core file size")) limit = line.simplified();
    }
    EXPECT_TRUE(limit.startsWith("Max core file size 0 ")) << limit.toStdString();
    endsOnSigterm(p);
}

TEST_F(ProgramTest, ASignalAtTheFirstStepOfTheStartEndsItAsANormalExit)
{
    // The first step is seen in its limits; SIGTERM then comes before the
    // program has its window system, let alone its handler.
    QProcess *p = startWithCoreFiles();
    if (!p) GTEST_SKIP() << "core files are forbidden here";
    ASSERT_TRUE(p->waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    bool firstStep = false;
    while (!firstStep && t.elapsed() < 10000 && p->state() == QProcess::Running) {
        QFile f(QStringLiteral("/proc/%1/limits").arg(p->processId()));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                firstStep = firstStep || line.simplified().startsWith("Max core file size 0 ");
        if (!firstStep) QThread::usleep(500);
    }
    ASSERT_TRUE(firstStep);
    endsOnSigterm(p);
}

TEST_F(ProgramTest, EndsOnSigtermWhileAMessageIsShown)
{
    // Without a database the first start stops at a message about it.
    QProcess *first = start();
    ASSERT_TRUE(first->waitForStarted(10000));
    QThread::msleep(4000);
    // A second start stops at "Quivane is reeds gestart op deze computer.".
    QProcess *second = start();
    ASSERT_TRUE(second->waitForStarted(10000));
    QThread::msleep(2000);
    endsOnSigterm(second);
    endsOnSigterm(first);
}
