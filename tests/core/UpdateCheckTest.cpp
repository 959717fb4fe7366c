/*
 * Tests the update check at two levels: the parsing and address rules as plain functions, and the
 * whole path through TQVglobalDmod against a local https server. The fixture fixes the program's
 * version, points the settings to that server and its certificate, and replaces the modal window
 * runner so that no window waits for a user. AutoUpdate(false) behaves as at start and keeps quiet
 * about failures, while AutoUpdate(true) reports them. StartupUpdateCheck asks from another
 * thread, so its answer needs the main thread's event loop.
 */
#include "core/UpdateCheck.h"
#include "core/InfoMemoForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/UpdateForm.h"
#include "tests/support/FakeSoapServer.h"
#include "tests/support/GlobalModulesTest.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using testsupport::TFakeSoapServer;

// A version counts only when it stands in the [Quivane] section and consists of exactly four
// numbers. Section and key ignore case, and a byte order mark, a comment line and blanks around
// "=" are accepted. Anything else gives an empty string: "16.0" is too short, and text after the
// fourth number rejects the whole value instead of being cut off.
TEST(UpdateCheckRules, FileVersionOfTheUpdateInformation)
{
    const struct
    {
        const char *ini;
        const char *version;
    } cases[] = {
        {"[Quivane]\r\nFileVersion=16.0.0.24\r\n", "16.0.0.24"},
        {"\xEF\xBB\xBF; info\n[quivane]\nfileversion = 17.0.0.0\n", "17.0.0.0"},
        {"[Other]\nFileVersion=16.0.0.24\n[Quivane]\nName=x\n", ""},
        {"[Quivane]\nFileVersion=16.0\n", ""},
        {"[Quivane]\nFileVersion=16.0.0.x\n", ""},
        {"[Quivane]\nFileVersion=16.0.0.24; rm -rf\n", ""},
        {"<html><body>Not here</body></html>", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUpdateCheck::FileVersionOfIni(c.ini), QString::fromLatin1(c.version)) << c.ini;
    EXPECT_EQ(TUpdateCheck::InfoUrl("https://h.example/"), "https://h.example/dl/UpdateInfo_16.ini");
    // A base address of blanks alone gives no address, not a relative path.
    EXPECT_EQ(TUpdateCheck::InfoUrl("  "), "");
    // Surrounding blanks, a scheme in capitals, a port and a path are accepted.
    for (const char *url : {"https://h.example", " HTTPS://h.example:8443/pad/ "})
        EXPECT_TRUE(TUpdateCheck::IsHttpsUrl(url)) << url;
    for (const char *url :
         {"http://h.example/", "ftp://h.example/", "h.example", "https://", "https:///pad", ""})
        EXPECT_FALSE(TUpdateCheck::IsHttpsUrl(url)) << url;
}

class UpdateCheckTest : public GlobalModulesTest
{
protected:
    TFakeSoapServer server{TFakeSoapServer::TTls::ForLoopbackAddress};
    QString savedVersion;
    TModalWindowRunner savedRunner;
    // What the update window showed, when it was shown.
    QString shownText;
    int windowsShown = 0;
    // The state the replaced runner gives the check box before it closes the window.
    bool disableAutoUpdate = false;

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        savedVersion = ExeFileVersion;
        ExeFileVersion = QStringLiteral("16.0.0.23");
        reg().WriteString("UpdateBaseUrl", server.UrlOfPath(""));
        // The server's certificate is accepted because of this setting; a later test empties it to
        // see the connection refused.
        reg().WriteString("UpdateCAFile", server.CertificateFile());
        reg().WriteBool("ProgramAutoUpdate", true);
        savedRunner = ModalWindowRunner();
        // Runs in place of a real modal loop and answers as if the user put the update off. The
        // cast to a reference throws if another kind of window is run.
        ModalWindowRunner() = [this](QDialog &window) {
            auto &form = dynamic_cast<TUpdateForm &>(window);
            ++windowsShown;
            shownText = form.memo()->toPlainText();
            form.disableBox()->setChecked(disableAutoUpdate);
            return int(QDialog::Rejected);
        };
    }
    void TearDown() override
    {
        // The replacement holds a pointer to this fixture, so it must be gone before the fixture
        // is.
        ModalWindowRunner() = savedRunner;
        ExeFileVersion = savedVersion;
        GlobalModulesTest::TearDown();
    }
    void offer(const QByteArray &body, int status = 200)
    {
        // The path is the one InfoUrl builds from the base address. A second call replaces the
        // earlier answer.
        server.OnGet("/dl/UpdateInfo_16.ini", {status, body, "text/plain"});
    }
};

TEST_F(UpdateCheckTest, NewerVersionsAreOfferedAndTheSameOneOnlyToldWhenAsked)
{
    TQVglobalDmod dm(nullptr, false);
    offer("[Quivane]\r\nFileVersion=16.0.0.24\r\n");
    // The result is false although an update was offered, as the window was rejected.
    EXPECT_FALSE(dm.AutoUpdate(false));
    ASSERT_EQ(windowsShown, 1);
    EXPECT_TRUE(shownText.startsWith("Gratis update 16.0.0.24 is beschikbaar op "))
        << shownText.toStdString();
    EXPECT_TRUE(shownText.contains("Uw huidige versie is 16.0.0.23."));

    offer("[Quivane]\r\nFileVersion=17.0.0.0\r\n");
    EXPECT_FALSE(dm.AutoUpdate(true));
    EXPECT_EQ(windowsShown, 2);
    EXPECT_TRUE(shownText.startsWith("Upgrade naar versie 17.0.0.0")) << shownText.toStdString();

    offer("[Quivane]\r\nFileVersion=16.0.0.23\r\n");
    // The same version opens no window; the silent call says nothing, so the single message
    // counted below comes from the call on demand.
    EXPECT_FALSE(dm.AutoUpdate(false));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_FALSE(dm.AutoUpdate(true));
    EXPECT_EQ(windowsShown, 2);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Er is geen update beschikbaar voor"));
    EXPECT_TRUE(messages->shown[0].text.contains("Uw huidige versie is 16.0.0.23 en deze is up-to-date."));
}

TEST_F(UpdateCheckTest, NoUsableInformationIsSilentAtStartAndAFailureOnDemand)
{
    TQVglobalDmod dm(nullptr, false);
    const struct
    {
        QByteArray body;
        int status;
        bool trusted;
    } cases[] = {
        {"[Quivane]\r\nFileVersion=junk\r\n", 200, true},
        {"<html>Niet gevonden</html>", 404, true},
        {"<html><body>Welkom</body></html>", 200, true},
        {"[Quivane]\r\nFileVersion=99.0.0.0\r\n", 200, false},
    };
    for (const auto &c : cases) {
        offer(c.body, c.status);
        reg().WriteString("UpdateCAFile", c.trusted ? server.CertificateFile() : QString());
        // Cleared for each case, so that exactly one message is due to the call on demand.
        messages->shown.clear();
        EXPECT_FALSE(dm.AutoUpdate(false));
        EXPECT_TRUE(messages->shown.isEmpty()) << c.body.constData();
        EXPECT_FALSE(dm.AutoUpdate(true));
        ASSERT_EQ(messages->shown.size(), 1) << c.body.constData();
        EXPECT_EQ(messages->shown[0].text, "Zoeken naar update mislukt");
    }
    EXPECT_EQ(windowsShown, 0);

    // No update server: no request at all.
    reg().WriteString("UpdateBaseUrl", "");
    // The cases above already made requests, so the count is compared with this value and not with
    // zero.
    const auto before = server.Requests().size();
    messages->shown.clear();
    EXPECT_FALSE(dm.AutoUpdate(false));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_FALSE(dm.AutoUpdate(true));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error UPD 2"));
    EXPECT_TRUE(messages->shown[0].text.contains("geen update-server ingesteld"));
    EXPECT_FALSE(messages->shown[0].text.contains("UpdateBaseUrl")) << "no internal setting named";
    EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(UpdateCheckTest, AnUpdateServerWithoutHttpsIsRefused)
{
    TQVglobalDmod dm(nullptr, false);
    offer("[Quivane]\r\nFileVersion=16.0.0.24\r\n");
    QString plain = server.UrlOfPath("");
    // Only the scheme changes; host, port and offered version stay good, so the refusal can only
    // come from the missing https.
    plain.replace("https://", "http://");
    reg().WriteString("UpdateBaseUrl", plain);
    const auto before = server.Requests().size();
    EXPECT_FALSE(dm.AutoUpdate(false));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_FALSE(dm.AutoUpdate(true));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error UPD 3\r\n"))
        << messages->shown[0].text.toStdString();
    EXPECT_TRUE(messages->shown[0].text.contains("moet https gebruiken"));
    dm.StartupUpdateCheck();
    EXPECT_EQ(server.Requests().size(), before);
    EXPECT_EQ(windowsShown, 0);
}

TEST_F(UpdateCheckTest, TheStartUpCheckRunsInTheBackgroundAndAnswersOnTheMainThread)
{
    offer("[Quivane]\r\nFileVersion=16.0.0.24\r\n");
    bool onMainThread = false;
    // Replaces the fixture's runner to record the thread it is called on; TearDown puts the saved
    // one back.
    ModalWindowRunner() = [&](QDialog &) {
        ++windowsShown;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return int(QDialog::Rejected);
    };
    // The server answers only when released: a check made on this thread could not return before.
    server.HoldGets(true);
    TQVglobalDmod dm(nullptr, false);
    dm.StartupUpdateCheck();
    QElapsedTimer t;
    t.start();
    // Sleeps without handling events, so the request can only have come from another thread.
    while (server.Requests().empty() && t.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The request is out but its answer is held, so handling events now must not open a window.
    QCoreApplication::processEvents();
    EXPECT_EQ(windowsShown, 0);
    server.HoldGets(false);
    // The answer reaches the main thread through its event loop, so this wait has to handle
    // events. The timer was not restarted: both waits share the 20 seconds.
    while (windowsShown == 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(windowsShown, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(messages->shown.isEmpty());

    // Turned off, there is no check at start.
    reg().WriteBool("ProgramAutoUpdate", false);
    // A fresh module, so that the changed setting is seen by a start of its own.
    TQVglobalDmod off(nullptr, false);
    off.StartupUpdateCheck();
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UpdateCheckTest, TheModulesEndStopsAStartUpCheckStillWaiting)
{
    offer("[Quivane]\r\nFileVersion=16.0.0.24\r\n");
    server.HoldGets(true);
    {
        TQVglobalDmod dm(nullptr, false);
        dm.StartupUpdateCheck();
        QElapsedTimer t;
        t.start();
        while (server.Requests().empty() && t.elapsed() < 20000)
            QThread::msleep(10);
        // Makes sure the check is really waiting for the server when the module is destroyed at
        // the end of the block.
        ASSERT_EQ(server.Requests().size(), 1u);
    } // returns although the server does not answer
    // Gives a late answer, had one been queued, the chance to open a window before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(windowsShown, 0);
    EXPECT_TRUE(messages->shown.isEmpty());
    server.HoldGets(false);
}

TEST_F(UpdateCheckTest, LaterWithTheBoxCheckedTurnsTheStartUpCheckOff)
{
    TQVglobalDmod dm(nullptr, false);
    offer("[Quivane]\r\nFileVersion=16.0.0.24\r\n");
    disableAutoUpdate = true;
    EXPECT_FALSE(dm.AutoUpdate(true));
    // The default is the opposite of the expected value, so a setting that was not written fails
    // here; the last check of this test works the same way.
    EXPECT_FALSE(reg().ReadBool("ProgramAutoUpdate", true));
    // Shown again, the box starts checked; cleared, the check is on again.
    ModalWindowRunner() = [](QDialog &window) {
        auto &form = dynamic_cast<TUpdateForm &>(window);
        EXPECT_TRUE(form.disableBox()->isChecked());
        form.disableBox()->setChecked(false);
        return int(QDialog::Rejected);
    };
    // Asked on demand, the window still appears although the start-up check is off.
    EXPECT_FALSE(dm.AutoUpdate(true));
    EXPECT_TRUE(reg().ReadBool("ProgramAutoUpdate", false));
}

} // namespace
