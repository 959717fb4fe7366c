// The general settings dialog offscreen: loading with its fallbacks, OK and Cancel, the printers,
// the reports folder of a server database, the code-list server's password, the UDB country
// list, and the network-rights dialog.
#include "core/QVInstAlg.h"

#include "components/PXReg.h"
#include "core/InfoMemoForm.h"
#include "core/NetAccessOptDlg.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "platform/net/FtpDownload.h"
#include "tests/support/GlobalModulesTest.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Converts to UTF-8, so that results compare directly with the literals of this file, accented
// letters included, and a failed check prints readable text.
std::string s(const QString &q)
{
    return q.toStdString();
}

// Each test gets a dialog of its own, with two invented printers and a replaced modal runner.
// Through show() a test can therefore open the dialog, act on it and close it without a user.
class QVInstAlgTest : public GlobalModulesTest
{
protected:
    // FBdbaseType is not among these names, so the test that changes it writes it back to 0
    // itself.
    QVInstAlgTest()
        : GlobalModulesTest(false, {"AutoBUpath", "UserReportsPath", "ReportPrinter", "LabelPrinter",
                                    "BUexcludeeabmsgagemonths", "DoPageFooter", "ExportFormat",
                                    "ShowOldSizes", "clupdinterval", "CodelistFtpHost", "CodelistFtpPort",
                                    "CodelistFtpUser", "CodelistFtpPassword", "UserRightsLevel",
                                    "InhibitAdminTasksWhenNoAdmin", "TouchScrollUIMode"})
    {
    }

    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function. Without the check on
        // the next line the dialog would be built on modules that are not there.
        GlobalModulesTest::SetUp();
        if (HasFatalFailure()) return;
        // Fixed names keep the combo boxes independent of the printers of the machine. In the
        // report printer's box they come after "Standaard printer", the item at index 0.
        TQVInstAlgForm::TestSeams.printers = [] { return QStringList{"Laser", "Etiket"}; };
        // ModalWindowRunner() hands out a reference to shared state, so the runner found here is
        // kept for TearDown to put back.
        previousRunner = ModalWindowRunner();
        form = std::make_unique<TQVInstAlgForm>(nullptr, &reg());
    }

    void TearDown() override
    {
        // The dialog was given a pointer to reg(), so it goes before the base class takes its own
        // things down.
        form.reset();
        // The runner installed by show() refers to that call's parameters, which are gone once
        // show() returns, so it must not stay behind for a later test.
        ModalWindowRunner() = previousRunner;
        TQVInstAlgForm::TestSeams = {};
        GlobalModulesTest::TearDown();
    }

    // Shows the dialog as the user does: act on it, then OK (true) or Cancel.
    int show(const std::function<void(TQVInstAlgForm &)> &act, bool ok)
    {
        // The cast is unchecked: this runner may be called with the settings dialog and no other
        // window.
        ModalWindowRunner() = [&](QDialog &d) {
            auto &f = static_cast<TQVInstAlgForm &>(d);
            f.show();
            act(f);
            // OK goes straight to its handler and Cancel through its button. The result is read
            // after hide(), as the value ShowModalOnPage gets back from the runner.
            ok ? f.OKBtnClick() : f.CancelBtn->click();
            f.hide();
            return f.result();
        };
        return form->ShowModalOnPage();
    }

    TModalWindowRunner previousRunner;
    std::unique_ptr<TQVInstAlgForm> form;
};

// The same dialog object is cancelled first and then confirmed, so the test also shows that a
// cancelled round does not spoil the next one.
TEST_F(QVInstAlgTest, CancelLeavesTheSettingsAndTheControlsAsStored)
{
    reg().WriteBool("DoPageFooter", true);
    reg().WriteInteger("clupdinterval", 2);
    form->GetInstFromRegistry();
    show(
        [](TQVInstAlgForm &f) {
            f.DoPageFooter->setChecked(false);
            f.ExportFormatButtons->button(1)->setChecked(true);
            f.CodelistupdateintervalcxImageComboBox->setCurrentIndex(3);
            f.ReportPrinterComboBox->setCurrentIndex(1);
        },
        false);
    EXPECT_TRUE(reg().ReadBool("DoPageFooter", false));
    // The default of -1 differs from the stored 2, so a setting that had vanished would fail here
    // too.
    EXPECT_EQ(reg().ReadInteger("clupdinterval", -1), 2);
    // This setting was never written. Cancel must not create it, not even with the value the
    // dialog had loaded.
    EXPECT_FALSE(reg().ValueExists("ReportPrinter"));
    // What other windows read is the stored state, not the cancelled choice.
    EXPECT_TRUE(form->DoPageFooterChecked());
    EXPECT_EQ(form->ExportFormatIndex(), 0);
    EXPECT_EQ(form->ReportPrinterName(), QString());

    show([](TQVInstAlgForm &f) { f.DoPageFooter->setChecked(false); }, true);
    // The default is the opposite of the expected value: a setting that OK failed to store would
    // read as true and fail.
    EXPECT_FALSE(reg().ReadBool("DoPageFooter", true));
    EXPECT_FALSE(form->DoPageFooterChecked());
}

// "Touch Scroll UIMode": the grids scroll by drag from the database opening on (grids_tests show
// what the mode does to a grid), and follow OK of the dialog, not Cancel.
TEST_F(QVInstAlgTest, TouchScrollFollowsTheSettingAtTheOpeningAndOnOK)
{
    // The mode is a static of TGridView and would otherwise stay on for the tests that follow.
    const auto off = qScopeGuard([] { TGridView::setTouchScrolling(false); });
    reg().WriteBool("TouchScrollUIMode", true);
    // Writing the setting alone changes nothing; it is applied when the database is opened or when
    // OK is pressed.
    EXPECT_FALSE(TGridView::touchScrolling());
    {
        // The module lives only in this block. The mode it switches on is kept by TGridView and so
        // remains after the module is gone.
        TQVglobalDmod dm(nullptr, false);
        dm.QVglobalDmodCreate();
        ASSERT_TRUE(dm.Connected());
    }
    EXPECT_TRUE(TGridView::touchScrolling());

    form->GetInstFromRegistry();
    EXPECT_TRUE(form->TouchScrollUIModeCheckBox->isChecked());
    show([](TQVInstAlgForm &f) { f.TouchScrollUIModeCheckBox->setChecked(false); }, false);
    EXPECT_TRUE(TGridView::touchScrolling());
    show([](TQVInstAlgForm &f) { f.TouchScrollUIModeCheckBox->setChecked(false); }, true);
    // OK has to do two things, checked one by one: store the setting and switch the grids that are
    // already in use.
    EXPECT_FALSE(reg().ReadBool("TouchScrollUIMode", true));
    EXPECT_FALSE(TGridView::touchScrolling());
    show([](TQVInstAlgForm &f) { f.TouchScrollUIModeCheckBox->setChecked(true); }, true);
    EXPECT_TRUE(TGridView::touchScrolling());
}

TEST_F(QVInstAlgTest, PrintersMonthsAndBackupFolderFallBack)
{
    // An unknown printer falls back to the first item, which OK stores by its text.
    reg().WriteString("ReportPrinter", "Weg");
    reg().WriteString("LabelPrinter", "Etiket");
    // The folder does not exist, so loading replaces it with DefaultBackupFolder, both in the edit
    // field and in the store, before OK is ever pressed.
    reg().WriteString("AutoBUpath", QDir::tempPath() + "/bestaat-niet-44");
    form->GetInstFromRegistry();
    EXPECT_EQ(form->ReportPrinterComboBox->currentIndex(), 0);
    EXPECT_EQ(s(form->LabelPrinterName()), "Etiket");
    EXPECT_EQ(s(reg().ReadString("AutoBUpath", "")), s(DefaultBackupFolder)) << "rewritten in the store";
    EXPECT_EQ(s(form->AutoBUpath->text()), s(DefaultBackupFolder));
    EXPECT_TRUE(BackupFolder.endsWith('/'));

    // Text typed into the months box is trimmed and read as a number: " 24 " gives 24, while "abc"
    // and the empty text give 6.
    const struct
    {
        const char *months;
        int stored;
    } cases[] = {{"abc", 6}, {"", 6}, {" 24 ", 24}, {"120", 120}};
    for (const auto &c : cases) {
        show([&](TQVInstAlgForm &f) { f.BUexcludeeabmsgagemonthscxComboBox->setEditText(c.months); }, true);
        EXPECT_EQ(reg().ReadInteger("BUexcludeeabmsgagemonths", -1), c.stored) << c.months;
    }
    // "Weg" is not in the list, so index 0 was selected, and the OKs of the loop above have stored
    // the text of that item in its place.
    EXPECT_EQ(s(reg().ReadString("ReportPrinter", "")), "Standaard printer");
    EXPECT_EQ(s(reg().ReadString("LabelPrinter", "")), "Etiket");
}

TEST_F(QVInstAlgTest, TheUserReportsFolderBelongsToAServerDatabaseOnly)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    // ReportsFolder is a global that loading and OK both change, so the guard puts the old value
    // back however the test ends.
    const QString before = ReportsFolder;
    const auto restore = qScopeGuard([&] { ReportsFolder = before; });

    // Local database: neither read nor written, the group hidden.
    reg().WriteInteger("FBdbaseType", 0);
    reg().WriteString("UserReportsPath", reports.path());
    form->GetInstFromRegistry();
    EXPECT_EQ(s(ReportsFolder), s(before));
    show(
        [&](TQVInstAlgForm &f) {
            EXPECT_TRUE(f.UserReportsGroupBox->isHidden());
            // Text can be set in a hidden field from code. OK must still leave the stored path
            // alone, because the database is local.
            f.UserReportsPathEdit->setText("/elders");
        },
        true);
    EXPECT_EQ(s(reg().ReadString("UserReportsPath", "")), s(reports.path()));

    // Server database: read (an existing folder becomes ReportsFolder) and written.
    reg().WriteInteger("FBdbaseType", 1);
    form->GetInstFromRegistry();
    // The stored path has no slash at its end; loading adds one.
    EXPECT_EQ(s(ReportsFolder), s(reports.path() + "/"));
    show(
        [&](TQVInstAlgForm &f) {
            EXPECT_FALSE(f.UserReportsGroupBox->isHidden());
            // OK stores the path as typed although the folder is missing. Only ReportsFolder falls
            // back, so the stored path and the folder in use differ afterwards.
            f.UserReportsPathEdit->setText(reports.path() + "/bestaat-niet");
        },
        true);
    EXPECT_EQ(s(reg().ReadString("UserReportsPath", "")), s(reports.path() + "/bestaat-niet"));
    EXPECT_EQ(s(ReportsFolder), s(DocumentsFolder + "reports/"))
        << "a missing folder: the documents' reports";
    reg().WriteInteger("FBdbaseType", 0);
}

TEST_F(QVInstAlgTest, TheCodeListServerIsSetOnItsPageAndThePasswordNeverShows)
{
    show(
        [](TQVInstAlgForm &f) {
            EXPECT_EQ(f.CodelistFtpPasswordEdit->echoMode(), QLineEdit::Password);
            // The spaces around the host name are there to be trimmed; the server settings below
            // must return it without them.
            f.CodelistFtpHostEdit->setText(" ftp.example.test ");
            f.CodelistFtpPortEdit->setValue(2121);
            f.CodelistFtpUserEdit->setText("quivane");
            f.CodelistFtpPasswordEdit->setText("geheim");
        },
        true);
    // CodelistServer() is static and takes no dialog, so these checks cover the whole way through
    // the store, including deciphering the password.
    const TFtpSettings server = TQVglobalDmod::CodelistServer();
    EXPECT_EQ(s(server.host), "ftp.example.test");
    EXPECT_EQ(server.port, 2121);
    EXPECT_EQ(s(server.user), "quivane");
    EXPECT_EQ(s(server.password), "geheim");
    EXPECT_FALSE(reg().ReadString("CodelistFtpPassword", "").contains("geheim")) << "enciphered";
    EXPECT_TRUE(form->CodelistFtpPasswordEdit->text().isEmpty()) << "never read back";
    // An untouched password field keeps the stored one.
    show([](TQVInstAlgForm &f) { f.CodelistFtpUserEdit->setText("ander"); }, true);
    EXPECT_EQ(s(TQVglobalDmod::CodelistServer().password), "geheim");
}

// --- the UDB country list

class UDBlandcodesTest : public QVInstAlgTest
{
protected:
    // Adds a second connection to the test database and leaves one known row, XX=Oud, in the
    // table. When rows() still shows just that row, an import has changed nothing.
    void SetUp() override
    {
        QVInstAlgTest::SetUp();
        if (HasFatalFailure()) return;
        TFbConnectParams p;
        p.database = dbPath();
        conn.attach(p);
        TFbTransaction tr(conn);
        tr.start();
        TFbStatement del(conn);
        del.prepare(tr, "DELETE FROM UBDLANDCODES");
        del.execute(tr);
        TFbStatement ins(conn);
        ins.prepare(tr, "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('XX', 'Oud')");
        ins.execute(tr);
        // Committed, so that the row is visible to the transactions started later and survives an
        // import that is rolled back.
        tr.commit();
    }
    void TearDown() override
    {
        // The connection is closed before the base class takes down the database it is attached
        // to.
        conn.detach();
        QVInstAlgTest::TearDown();
    }

    // Writes the bytes to the same file name each time, replacing the previous case. The QFile
    // closes on return, so the content is complete when the import opens it. The open is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    QString file(const QByteArray &bytes)
    {
        QString path = folder.filePath("ec_land.udb");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Builds one record: the country in bytes 0 to 39, the code in bytes 40 to 42, then text the
    // import ignores. "Nederland" has 9 bytes and gets 31 spaces. leftJustified does not shorten,
    // so a country of more than 40 bytes would shift the code.
    static QByteArray line(const QByteArray &land, const QByteArray &code)
    {
        return land.leftJustified(40, ' ') + code.leftJustified(3, ' ') + "rest\r\n";
    }
    // Reads the table in a new transaction, so it shows what was committed. Sorting by code gives
    // one fixed text to compare, whatever the order of the lines in the file.
    QString rows()
    {
        TFbTransaction tr(conn);
        tr.start();
        QString v = TFbStatement::selectValue(tr, "SELECT LIST(UDBCODE || '=' || LAND, ';') FROM "
                                                  "(SELECT UDBCODE, LAND FROM UBDLANDCODES ORDER BY UDBCODE)")
                        .toString();
        tr.commit();
        return v;
    }

    TFbConnection conn;
    QTemporaryDir folder;
};

// The literal is cut after \xE7 because a hex escape takes in all hex digits that follow, and the
// "a" of "ao" is one. The code " NL" has its space in front to show that codes are trimmed.
TEST_F(UDBlandcodesTest, AWindows1252FileReplacesTheTable)
{
    // "Curaçao" in Windows-1252: ç is 0xE7.
    const QString path = file(line("Cura\xE7"
                                   "ao",
                                   "CW") +
                              line("Nederland", " NL") + line("Duitsland", "DE"));
    // The result is the number of countries imported. The planted XX row must be gone, as the
    // import replaces the table and does not add to it.
    EXPECT_EQ(ImportUDBlandcodes(conn, path), 3);
    EXPECT_EQ(s(rows()), "CW=Curaçao;DE=Duitsland;NL=Nederland");
}

TEST_F(UDBlandcodesTest, LinesEndAtCrLfLfOrCrAndBlankLinesAtTheEndAreIgnored)
{
    // These lines stop right after the code column, at 40 + 3 = 43 bytes, so nothing needs to
    // follow the code.
    const QByteArray nl = QByteArray("Nederland").leftJustified(40, ' ') + "NL ";
    const QByteArray de = QByteArray("Duitsland").leftJustified(40, ' ') + "DE ";
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"CR LF", nl + "\r\n" + de + "\r\n"},
        {"LF, none after the last", nl + "\n" + de},
        {"CR", nl + "\r" + de + "\r"},
        {"blank lines at the end", nl + "\r\n" + de + "\r\n\r\n   \r\n\r"},
    };
    // Every round must end with the same two rows: the import clears what the previous round left,
    // so NL and DE do not clash with themselves.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImportUDBlandcodes(conn, file(c.bytes)), 2);
        EXPECT_EQ(s(rows()), "DE=Duitsland;NL=Nederland");
    }
}

TEST_F(UDBlandcodesTest, ABadLineOrAnEmptyFileLeavesTheOldRows)
{
    const struct
    {
        QByteArray bytes;
        const char *why;
        // The default applies to the cases that give no code of their own: those with a bad line.
        // A file without any country has its own code.
        const char *code = "Error UDB 1";
    } cases[] = {
        {line("Nederland", "NL") + line("Lang", "ABC"), "regel 2"},
        {line("Nederland", "NL") + line("Nogmaals", "NL"), "regel 2"},
        {line("Nederland", "NL") + line("Duitsland", "DE") + "kort\r\n", "regel 3"},
        {line("Nederland", "NL") + "\r\n" + line("Duitsland", "DE"), "regel 2"}, // blank, not at the end
        {"", "geen landcodes", "Error UDB 2"},
        {"\r\n  \n", "geen landcodes", "Error UDB 2"},
    };
    for (const auto &c : cases) {
        try {
            ImportUDBlandcodes(conn, file(c.bytes));
            // Reached only when the import did not throw, which is itself the failure.
            ADD_FAILURE() << c.why;
        } catch (const EQuivaneError &e) {
            EXPECT_EQ(s(e.code()), c.code);
            EXPECT_TRUE(e.message().contains(c.why)) << s(e.message());
        }
        // The cases with a bad line begin with a valid one, so this also shows that the import
        // takes all or nothing: no NL row is left and the old row is back.
        EXPECT_EQ(s(rows()), "XX=Oud");
    }
}

// --- network rights

TEST_F(QVInstAlgTest, TheNetworkMemoTakesThePathAsItIsAndOnlyAnAdministratorChangesTheRights)
{
    // The path contains %s and %0:s on purpose. They must come out unchanged, which fails if the
    // path is ever used as part of a format string.
    const QString text = TNetAccessForm::MemoText("Quivane", "/data/%s/%0:s/quivane.fdb", false);
    EXPECT_TRUE(text.startsWith(
        "De Quivane database staat momenteel op:\r\n\r\n    /data/%s/%0:s/quivane.fdb\r\n\r\n"))
        << s(text);
    EXPECT_TRUE(text.contains("Uw PC is dus CLIENT"));
    EXPECT_TRUE(text.contains("Aanbevolen is Quivane CLIENTS geen server beheer-rechten,"));
    EXPECT_TRUE(TNetAccessForm::MemoText("Q", "p", true).contains("Uw PC is dus SERVER"));

    // The local name hides the method reg(), hence the this-> in front of the call.
    TPXRegistry &reg = this->reg();
    {
        TNetAccessForm user(nullptr, &reg, false);
        EXPECT_FALSE(user.ServerControlCBox->isEnabled());
        // A disabled box can still be checked from code, so this shows that OK itself looks at the
        // administrator flag and does not rely on the box being disabled.
        user.ServerControlCBox->setChecked(true);
        user.OkButtonClick();
        EXPECT_FALSE(reg.ValueExists("UserRightsLevel"));
    }
    TNetAccessForm admin(nullptr, &reg, true);
    EXPECT_TRUE(admin.ServerControlCBox->isEnabled());
    admin.ServerControlCBox->setChecked(false);
    admin.OkButtonClick();
    // An unchecked box is stored as 0. The default of -1 tells that apart from nothing having been
    // written.
    EXPECT_EQ(reg.ReadInteger("UserRightsLevel", -1), 0);
}

} // namespace
