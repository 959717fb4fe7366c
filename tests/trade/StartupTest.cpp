#include "components/PXReg.h"
#include "core/QVDmodUnit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/GlobalModulesTest.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/ProgramParts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The modules as the start-up makes them: on the global module's connection,
// following the current list, re-opened with the database.
class TradeStartupTest : public GlobalModulesTest
{
protected:
    TradeStartupTest() : GlobalModulesTest(false, {"IVBselectGLN"}) {}
};

// The program itself, started with folders and settings of its own.
class ProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir home;

    QProcess *start()
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    // Ends on SIGTERM within a few seconds, as a normal exit.
    static void endsOnSigterm(QProcess *p)
    {
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAll().toStdString();
        ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(5000)) << "still running after SIGTERM";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

private:
    std::vector<std::unique_ptr<QProcess>> started;
};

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
    ASSERT_TRUE(static_cast<bool>(dm.OpenTablesHooks.trade));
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
    EXPECT_FALSE(static_cast<bool>(dm.OpenTablesHooks.trade));
    EXPECT_EQ(AflevDMod, nullptr);
    EXPECT_EQ(AflOptForm, nullptr);
    lists.reset();
    QVDmod = nullptr;
    QVglobalDmod = nullptr;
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
