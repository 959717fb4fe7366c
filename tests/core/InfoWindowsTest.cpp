/*
 * Tests the routines that clean file names, keep paths inside a folder and read and write whole
 * files, and then the windows that show information to the user. The routines are called directly.
 * The windows are either created by the test itself or caught by a replaced modal window runner,
 * which gets the dialog instead of showing it and waiting. The runner, the process limits and the
 * global data module are shared by the whole test program, so the tests put them back after use.
 */
#include "components/PXUTIL32.h"
#include "core/InfoMemoForm.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVutilUnit.h"
#include "core/SysInfoForm.h"
#include "core/VersionInfoForm.h"
#include "tests/support/GlobalModulesTest.h"

#include "QuivaneVersion.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(FileRoutines, SanitizeFileNameReplacesTheSixteenCharacters)
{
    EXPECT_EQ(SanitizeFileName("a:b/c?.pdf"), "a_b_c_.pdf");
    // Sixteen characters in, sixteen underscores out: each one is replaced by itself, so the
    // length stays the same. Letters outside ASCII are left as they are.
    EXPECT_EQ(SanitizeFileName(QStringLiteral("\"*+,/:;<=>?[\\]^|")), QString(16, QLatin1Char('_')));
    EXPECT_EQ(SanitizeFileName(QStringLiteral("Bloembollen Één – ü 漢.pdf")),
              QStringLiteral("Bloembollen Één – ü 漢.pdf"));
}

TEST(FileRoutines, SafeFilePathStaysInsideItsFolder)
{
    QTemporaryDir dir;
    // The slashes turn into underscores, so what looked like a path upwards becomes one odd file
    // name in the folder.
    EXPECT_EQ(SafeFilePath(dir.path(), "../../etc/passwd"), dir.path() + "/.._.._etc_passwd");
    EXPECT_EQ(SafeFilePath(dir.path(), "nota 12.pdf"), dir.path() + "/nota 12.pdf");
    // These have no character to replace, yet they name no file: the folder itself or the one
    // above it. They are refused instead of cleaned.
    for (const char *bad : {"", ".", ".."})
        EXPECT_THROW(SafeFilePath(dir.path(), QLatin1String(bad)), EQuivaneError) << bad;
}

TEST(FileRoutines, BytesRoundTripAndAFailedWriteKeepsTheOldContent)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("nota.pdf");
    BytesToFile("oud", file);
    // The length is given because of the zero byte: 4 characters, the zero and 6 more make 11,
    // while a plain literal would end after "%PDF".
    BytesToFile(QByteArray("%PDF\0binair", 11), file);
    EXPECT_EQ(FileToBytes(file), QByteArray("%PDF\0binair", 11));
    BytesToFile(QByteArray(), file);
    EXPECT_EQ(FileToBytes(file), QByteArray());

    BytesToFile("oud", file);
    struct rlimit old
    {
    };
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that BytesToFile can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The limit is 65536 bytes and the write below 1048576, so it breaks off partway. The old
    // content must survive that.
    small.rlim_cur = 1 << 16;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(BytesToFile(QByteArray(1 << 20, 'x'), file), EQuivaneError); // as on a full disk
    // Put back before anything else is checked, as the limit holds for every file this process
    // writes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(FileToBytes(file), "oud");

    try {
        FileToBytes(dir.filePath("geen.pdf"));
        FAIL();
    } catch (const EQuivaneError &e) {
        EXPECT_EQ(e.code(), "Error FIL 1");
    }
    // Missing folders are not created on the way; the write fails.
    EXPECT_THROW(BytesToFile("x", dir.filePath("geen/map/x.pdf")), EQuivaneError);
}

class InfoWindowsTest : public GlobalModulesTest
{
protected:
    // Kept when the fixture is constructed, before a test can replace the runner.
    TModalWindowRunner old = ModalWindowRunner();
    void TearDown() override
    {
        ModalWindowRunner() = old;
        GlobalModulesTest::TearDown();
    }
};

TEST_F(InfoWindowsTest, TextFileInfoShowsTheLines)
{
    QTemporaryDir dir;
    BytesToFile("Versie 16\r\n- \xe9\xe9n regel\r\n", dir.filePath("readme.txt")); // Windows-1252
    // Starts with a text, so that the empty label checked below must have come from the window.
    QString text, label = "niet leeg";
    QSize size;
    // Copies out what is needed while the dialog exists. The cast to a reference throws if another
    // kind of window is passed.
    ModalWindowRunner() = [&](QDialog &d) {
        auto &form = dynamic_cast<TInfoMemoForm &>(d);
        text = form.Memo1->toPlainText();
        label = form.InfoLabel->text();
        size = form.size();
        EXPECT_EQ(form.windowTitle(), "Informatie");
        return int(QDialog::Accepted);
    };
    ShowTextFileInfo(dir.filePath("readme.txt"));
    // The byte E9 is é in Windows-1252, and each CR LF pair has become a single line feed.
    EXPECT_EQ(text, QStringLiteral("Versie 16\n- één regel\n"));
    EXPECT_EQ(label, "");
    EXPECT_EQ(size, QSize(700, 800));
    EXPECT_THROW(ShowTextFileInfo(dir.filePath("geen.txt")), EQuivaneError);
}

// A log window shown at its own size (the chain register's) shows its lines whole.
TEST_F(InfoWindowsTest, TheInformationWindowIsSizedToItsText)
{
    TInfoMemoForm form;
    const QStringList lines = {
        QStringLiteral("Keten Registratie partijen van nota nr.:2024-17"),
        QStringLiteral("KR registratie partij 1 (40 Per 1000 Tulipa) succesvol, HPI = HPI-17-1"),
        QStringLiteral("KR registratie partij 2 niet voltooid, geen HPI"),
        QStringLiteral("Certificaat onbekend"),
        QStringLiteral("KR registratie 1 partijen voltooid"),
        QStringLiteral("KR registratie 1 partijen  NIET voltooid"),
    };
    form.Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    form.show();
    // Lets the pending layout and resize events run, so that the sizes read below are the final
    // ones.
    QApplication::processEvents();
    const QFontMetrics fm(form.Memo1->font());
    EXPECT_GE(form.Memo1->viewport()->width(), fm.horizontalAdvance(lines[1]));
    EXPECT_GE(form.Memo1->viewport()->height(), int(lines.size()) * fm.lineSpacing());
    // A maximum of 0 means there is nothing to scroll, so no line is cut off in either direction.
    EXPECT_EQ(form.Memo1->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(form.Memo1->verticalScrollBar()->maximum(), 0);
}

TEST_F(InfoWindowsTest, VersionAndSystemInformation)
{
    TVersionInfoForm version;
    EXPECT_EQ(version.windowTitle(), "Versie Informatie");
    EXPECT_EQ(version.FileVersionLabel->text(), ExeFileVersion);
    EXPECT_EQ(version.CompanyNameLabel->text(), QUIVANE_COMPANY_NAME);
    EXPECT_EQ(version.CommentsLabel->text(), QUIVANE_COMMENTS);
    EXPECT_EQ(version.ProductVersionLabel->text(), QUIVANE_PRODUCT_VERSION);

    TQVglobalDmod dm(nullptr, false);
    QVglobalDmod = &dm;
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.DatabaseOpen());
    const QStringList lines = TSysInfoForm::InfoLines();
    // Cleared before the checks on the lines, because a failing ASSERT_EQ leaves the test and dm
    // is destroyed with it.
    QVglobalDmod = nullptr;
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ") + QUIVANE_FILE_VERSION));
    EXPECT_TRUE(lines[1].startsWith("Database version : "));
    EXPECT_EQ(lines[2], "Database : "); // the local file has no server
    EXPECT_EQ(lines[3], "  locaal : ");
    EXPECT_EQ(lines[4], "");
    EXPECT_TRUE(lines[5].endsWith(" 64 bits") || lines[5].endsWith(" 32 bits"));
    // Not every processor's cpuinfo has a "model name" line, so the processor text is only checked
    // where there is one.
    if (QFile(QStringLiteral("/proc/cpuinfo")).open(QIODevice::ReadOnly) &&
        QFile(QStringLiteral("/proc/cpuinfo")).readAll().contains("model name")) {
        EXPECT_GT(lines[6].size(), 15);
    }
    // The bytes, then the size in GB a user reads.
    EXPECT_GT(lines[7].mid(15).section(' ', 0, 0).toULongLong(), 0u);
    EXPECT_TRUE(lines[7].endsWith(" GB)")) << lines[7].toStdString();
    EXPECT_TRUE(QDir(lines[8].mid(15)).exists());
    EXPECT_EQ(lines[9], "Computername : " + QSysInfo::machineHostName());
}

TEST_F(InfoWindowsTest, HelpAndBackupMenuItemsAreBound)
{
    TQuivaneMainForm form;
    TQVglobalDmod dm(nullptr, false);
    BindBackupCommands(form, dm);
    using C = TQVaflevCommand;
    // Only checks that each command has a handler; none of them is run, so no window opens and no
    // backup is made.
    for (C c :
         {C::VersionInfo, C::SystemInfo, C::ReleaseNotes, C::MakeBackup, C::EmailBackup, C::RestoreBackup})
        EXPECT_TRUE(form.CommandBound(c));
}

} // namespace
