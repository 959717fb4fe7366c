#pragma once
// Header only: the fixture needs the core library, which the tests that use it
// link and tests/support itself does not.
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/SettingsFiles.h"
#include "tests/support/TestEnv.h"

#include <initializer_list>
#include <memory>
#include <vector>

// The program's settings holder and folders as the start-up makes them, with
// the embedded database of a fresh copy as the database to open and scripted
// message dialogs. The global data module itself is made by each test.
class GlobalModulesTest : public FreshDatabaseTest
{
protected:
    // freshSettings: start without settings files at all; otherwise only the
    // connection settings are cleared (and the given ones).
    explicit GlobalModulesTest(bool freshSettings = false, std::initializer_list<const char *> cleared = {})
        : m_freshSettings(freshSettings), m_cleared(cleared)
    {
    }

    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        if (m_freshSettings) TestSettings::removeFiles();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        for (const char *k :
             {"FBdbaseType", "UpdateDBase", "ServerPassWord", "ServerPassWordEnc", "ServerName"})
            RegForm->Reg->DeleteValue(QLatin1String(k));
        for (const char *k : m_cleared)
            RegForm->Reg->DeleteValue(QLatin1String(k));
        RegForm->Reg->WriteString(QStringLiteral("FBembeddeddbasepath"), dbPath());
    }
    void TearDown() override
    {
        RegForm = nullptr;
        regForm.reset();
    }

    TPXRegistry &reg() { return *RegForm->Reg; }

    bool shownContains(const QString &part)
    {
        for (const auto &m : messages->shown)
            if (m.text.contains(part)) return true;
        return false;
    }

private:
    bool m_freshSettings;
    std::vector<const char *> m_cleared;
};
