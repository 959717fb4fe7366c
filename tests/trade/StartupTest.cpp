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
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"
#include "trade/AflevDM.h"

#include <gtest/gtest.h>

namespace {

// The trade module as the start-up makes it: on the global module's connection,
// following the current list, re-opened with the database.
class TradeStartupTest : public FreshDatabaseTest
{
protected:
    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        for (const char *k : {"FBdbaseType", "UpdateDBase", "ServerPassWord", "ServerPassWordEnc",
                              "ServerName", "IVBselectGLN"})
            RegForm->Reg->DeleteValue(QLatin1String(k));
        RegForm->Reg->WriteString("FBembeddeddbasepath", dbPath());
    }
    void TearDown() override
    {
        RegForm = nullptr;
        regForm.reset();
    }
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

    // The lists module, then the trade module, as the start-up makes them.
    auto lists = std::make_unique<TQVDmod>(dm.QVdatabase);
    QVDmod = lists.get();
    std::unique_ptr<TAflevDMod> trade = CreateAflevDMod();
    ASSERT_TRUE(trade);
    EXPECT_EQ(AflevDMod, trade.get());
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

    trade.reset();
    EXPECT_FALSE(static_cast<bool>(dm.OpenTablesHooks.trade));
    EXPECT_EQ(AflevDMod, nullptr);
    lists.reset();
    QVDmod = nullptr;
    QVglobalDmod = nullptr;
}
