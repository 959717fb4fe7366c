/*
 * Checks how InitQVglobal turns a set of base folders into the global folder strings, and what it
 * creates, copies and deletes on disk while doing so. The folder tests put the base folders under
 * a temporary directory, prepare files there, call InitQVglobal and then read the globals. Those
 * strings are shared by the whole process and hold the values of the latest call, so a test has to
 * call it before reading them. The SingleInstance tests check that a name can be claimed by one
 * instance at a time.
 */
#include "core/QVglobal.h"
#include "core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

// The parent folders are made first, because QFile::open does not create them. A failed ASSERT
// leaves just this helper, so the calling test runs on without the file.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content also proves
// that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class QVglobalTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    TBaseFolders base;

    void SetUp() override
    {
        const QString r = tmp.path();
        // Filled by position, so the values must keep the member order of TBaseFolders. Nothing is
        // created on disk here; what a test finds later was made by the test itself or by
        // InitQVglobal.
        base = {r + "/prog", r + "/roam", r + "/local", r + "/common", r + "/docs", r + "/temp", {}};
    }
};

TEST_F(QVglobalTest, FoldersFollowTheBaseFolders)
{
    InitQVglobal(base);
    const QString r = tmp.path();
    EXPECT_EQ(ProgramFolder, r + "/prog/");
    EXPECT_EQ(RoamingFolder, r + "/roam/Holmarune/Quivane/");
    EXPECT_EQ(GridViewsUsersFolder, r + "/roam/Holmarune/Quivane/gridviews/users/");
    EXPECT_EQ(CodelistFolder, r + "/local/Quivane/codelijsten/");
    EXPECT_EQ(ReportTemplatesFolder, r + "/docs/Quivane/reports/templates/");
    EXPECT_EQ(StdReportsFolder, r + "/prog/stdreports/");
    EXPECT_EQ(ZuurreclameAttachmentsFolder, r + "/docs/Quivane/zuurreclamebijlagen/");
    EXPECT_EQ(DatabaseFolder, r + "/local/Quivane/dbase/");
    EXPECT_EQ(DefaultDatabaseFile, r + "/local/Quivane/dbase/QUIVANE.FDB");
    EXPECT_EQ(DatabaseFileFolder, DatabaseFolder);
    EXPECT_EQ(TempFolder, r + "/temp/");
    for (const QString *f :
         {&GridViewsFolder, &DocumentsFolder, &DefaultBackupFolder, &AnalysisPartijenFolder,
          &OrderAttachmentsFolder, &DatabaseFolder, &LabelsFolder})
        EXPECT_TRUE(QDir(*f).exists()) << f->toStdString();
    // The common folder is made only when the database lives there.
    EXPECT_FALSE(QDir(CommonFolder).exists());
    EXPECT_EQ(ExeFileVersion.count('.'), 3);
}

TEST_F(QVglobalTest, AnInstalledProgramTakesItsShippedFilesFromItsShareFolder)
{
    const QString r = tmp.path();
    // A build tree: no share folder beside the program's folder.
    EXPECT_EQ(InstalledDataFolder(r + "/prog"), QString());
    EXPECT_EQ(ShippedSchemaFile(QString()), QString());
    // Installed: <prefix>/bin and <prefix>/share/quivane with its report templates.
    QDir().mkpath(r + "/usr/bin");
    QDir().mkpath(r + "/usr/share/quivane/stdreports");
    EXPECT_EQ(InstalledDataFolder(r + "/usr/bin"), r + "/usr/share/quivane");
    // The folder alone is not enough: the result stays empty until quivane.sql is really in it.
    EXPECT_EQ(ShippedSchemaFile(r + "/usr/share/quivane"), QString());
    writeFile(r + "/usr/share/quivane/quivane.sql", "COMMIT;");
    EXPECT_EQ(ShippedSchemaFile(r + "/usr/share/quivane"), r + "/usr/share/quivane/quivane.sql");
    base.program = r + "/usr/bin";
    // With a data folder set, the shipped reports and templates come from share, while
    // ProgramFolder stays on bin.
    base.data = InstalledDataFolder(base.program);
    InitQVglobal(base);
    EXPECT_EQ(ProgramFolder, r + "/usr/bin/");
    EXPECT_EQ(ProgramDataFolder, r + "/usr/share/quivane/");
    EXPECT_EQ(StdReportsFolder, r + "/usr/share/quivane/stdreports/");
    EXPECT_EQ(TemplatesSourceFolder, r + "/usr/share/quivane/templates/");
    EXPECT_FALSE(QFileInfo::exists(r + "/usr/bin/stdreports"));
}

TEST_F(QVglobalTest, TemplatesAreCopiedWithoutOverwriting)
{
    writeFile(base.program + "/templates/Nota.fr3", "new");
    writeFile(base.program + "/templates/Kbrief.fr3", "shipped");
    writeFile(base.program + "/templates/readme.txt", "x");
    // Written before the call, so Nota.fr3 exists on both sides and its content tells which one
    // survived.
    writeFile(base.documents + "/Quivane/reports/templates/Nota.fr3", "user's own");
    InitQVglobal(base);
    EXPECT_EQ(readFile(ReportTemplatesFolder + "Nota.fr3"), "user's own");
    EXPECT_EQ(readFile(ReportTemplatesFolder + "Kbrief.fr3"), "shipped");
    EXPECT_FALSE(QFile::exists(ReportTemplatesFolder + "readme.txt"));
}

TEST_F(QVglobalTest, PrivFolderFilesAreDeletedSubfoldersKept)
{
    const QString priv = base.roaming + "/Holmarune/Quivane/PrivDir/";
    writeFile(priv + "left.tmp", "x");
    writeFile(priv + "sub/keep.tmp", "x");
    InitQVglobal(base);
    EXPECT_FALSE(QFile::exists(priv + "left.tmp"));
    EXPECT_TRUE(QFile::exists(priv + "sub/keep.tmp"));
}

TEST_F(QVglobalTest, EmptySpecialFolderGivesRelativeFolders)
{
    // An empty base leaves a relative path, which resolves against the current directory. That is
    // moved to the temporary folder during the call, so folders made there do not land where the
    // tests were started.
    base.documents.clear();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    InitQVglobal(base);
    QDir::setCurrent(cwd);
    EXPECT_EQ(DocumentsFolder, "Quivane/");
    EXPECT_EQ(ExportFolder, "Quivane/export/");
}

TEST(SingleInstance, SecondClaimIsRefused)
{
    TSingleInstance first(QStringLiteral("TQuivaneMainFormTest"));
    ASSERT_TRUE(first.claim());
    TSingleInstance second(QStringLiteral("TQuivaneMainFormTest"));
    EXPECT_TRUE(second.otherInstanceRunning());
    EXPECT_FALSE(second.claim());
}

TEST(SingleInstance, TwoStartsAtOnceGetOneInstance)
{
    for (int round = 0; round < 10; ++round) {
        const QString name = QStringLiteral("TQuivaneMainFormRace%1").arg(round);
        std::atomic<int> ready{0}, claimed{0};
        std::latch done(2);
        // Both threads spin until ready is 2, so the claims start as close together as possible.
        // The latch then keeps the winner's instance alive; were it destroyed early, the slower
        // thread could claim the freed name and claimed would reach 2.
        const auto start = [&] {
            TSingleInstance instance(name);
            ++ready;
            while (ready < 2) {
            }
            if (instance.claim()) ++claimed;
            done.arrive_and_wait(); // both claims made before either instance goes
        };
        std::thread a(start), b(start);
        a.join();
        b.join();
        ASSERT_EQ(claimed, 1) << "round " << round;
    }
}

TEST(SingleInstance, StaleSocketDoesNotBlock)
{
    // A name nobody answers on (a process that died) can be claimed.
    TSingleInstance a(QStringLiteral("TQuivaneMainFormStale"));
    EXPECT_FALSE(a.otherInstanceRunning());
    EXPECT_TRUE(a.claim());
}

} // namespace

#include "platform/registry/SettingsHive.h"

namespace {

void setMachineUsertype(const QString &value)
{
    TSettingsHive hive(TSettingsHive::localMachineFileName(), true);
    hive.setValue(QStringLiteral("Software/Holmarune/Quivane/16.0"), QStringLiteral("Usertype"),
                  TRegValue::string(value));
}

TEST_F(QVglobalTest, OnlyExactAllusersSharesTheDatabaseFolder)
{
    // The match is exact and case-sensitive: AllUsers gives the local folder, just as thisuser and
    // an empty value do.
    const struct
    {
        const char *usertype;
        bool common;
    } cases[] = {{"allusers", true}, {"AllUsers", false}, {"thisuser", false}, {"", false}};
    for (const auto &c : cases) {
        setMachineUsertype(QString::fromLatin1(c.usertype));
        InitQVglobal(base);
        EXPECT_EQ(DatabaseFolder, (c.common ? CommonFolder : LocalFolder) + "dbase/") << c.usertype;
        EXPECT_TRUE(QDir(DatabaseFolder).exists());
    }
    // The last case leaves an empty value stored; it is deleted so that later InitQVglobal calls
    // do not find it.
    TSettingsHive hive(TSettingsHive::localMachineFileName(), true);
    hive.deleteValue(QStringLiteral("Software/Holmarune/Quivane/16.0"), QStringLiteral("Usertype"));
}

} // namespace
