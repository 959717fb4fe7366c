/*
 * Writes archives with TZipWriter and reads them back with TZipReader to check names, dates and
 * contents. The writer works under a temporary ".part-" name beside the target: commit() gives the
 * archive its real name, and destroying the writer without it leaves the old archive as it was.
 * Tests therefore look for both the final file and leftover ".part-" files, and commit before they
 * open a reader. Mask matching and the Dutch texts for system errors are tested on their own.
 */
#include "platform/base/SystemError.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// file() creates missing parent folders, and its QFile closes on return, so the content is on disk
// before a writer looks at it. namesIn() sorts, so tests do not depend on the order of the
// entries.
class ZipWriteTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &rel) const { return dir.filePath(rel); }
    void file(const QString &rel, const QByteArray &content = "inhoud")
    {
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList namesIn(const QString &zip)
    {
        TZipReader r(zip);
        QStringList names = r.entryNames();
        names.sort();
        return names;
    }
};

TEST(ZipMask, MatchesFileNamesAndFolderMasksIgnoringCase)
{
    struct Case
    {
        const char *mask;
        const char *path;
        bool match;
    };
    // A mask without a slash is held against the file name at any depth. With a slash the folder
    // has to match from the start of the path, and subfolders below it count too: "reports\\*.fr3"
    // takes Reports/sub/a.FR3 but not a.fr3 at the top.
    const Case cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "sub/deep/B.TXT", true},
        {"*.edi*", "x.edifact", true},
        {"*.txt", "a.txt.bak", false},
        {"reports/*.fr3", "reports/a.fr3", true},
        {"reports\\*.fr3", "Reports/sub/a.FR3", true},
        {"reports/*.fr3", "other/a.fr3", false},
        {"reports/*.fr3", "a.fr3", false},
        {"Backup.*", "backup.txt", true},
        {"Backup.*", "mybackup.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZipMaskMatches(QString::fromLatin1(c.mask), QString::fromLatin1(c.path)), c.match)
            << c.mask << " " << c.path;
}

TEST_F(ZipWriteTest, AddsRelativeNamesThroughSubfoldersLeavingOutWhatIsExcluded)
{
    file("base/a.txt");
    file("base/sub/deep/b.XML");
    file("base/sub/Backup.txt");
    file("base/c.doc");
    file("base/reports/r.fr3");
    file("base/reports/templates/t.fr3");
    file("base/other/o.fr3");
    file("single.bin", "eigen");
    // The archive is made inside the folder that is being packed. No mask fits its name, so it
    // does not take itself in.
    const QString zipName = path("base/out.qbu");
    {
        TZipWriter zip(zipName);
        zip.addFile(path("single.bin"), QStringLiteral("dir\\single.bin"));
        // The four are a.txt, sub/deep/b.XML and the two .fr3 files below reports. Backup.txt fits
        // "*.txt" but is excluded, c.doc fits no mask, and other/o.fr3 lies outside reports.
        EXPECT_EQ(zip.addFiles(path("base"), {"*.txt", "*.xml", "reports/*.fr3"}, {"Backup.*"}), 4);
        // A second batch over the same folder adds nothing twice.
        EXPECT_EQ(zip.addFiles(path("base"), {"*.txt"}, {"Backup.*"}), 0);
        EXPECT_FALSE(QFile::exists(zipName)); // only under its temporary name so far
        zip.commit();
    }
    EXPECT_EQ(namesIn(zipName), (QStringList{"a.txt", "dir/single.bin", "reports/r.fr3",
                                             "reports/templates/t.fr3", "sub/deep/b.XML"}));
    TZipReader r(zipName);
    EXPECT_EQ(r.readEntry("dir/single.bin"), "eigen");
    EXPECT_EQ(QDir(path("base")).entryList({"*.part-*"}, QDir::Files), QStringList());
}

TEST_F(ZipWriteTest, WithoutCommitTheOldArchiveStaysAndNoTemporaryFileIsLeft)
{
    file("old.qbu", "vorige");
    file("a.txt");
    {
        TZipWriter zip(path("old.qbu"));
        // The block ends without commit(), so the writer's destructor has to clear up its
        // temporary file.
        zip.addFile(path("a.txt"), "a.txt");
    }
    QFile f(path("old.qbu"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "vorige");
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part-*"}, QDir::Files), QStringList());
}

TEST_F(ZipWriteTest, TheArchiveBeingWrittenIsClaimedSoAStartUpCleanUpLeavesIt)
{
    file("a.txt");
    TZipWriter zip(path("busy.qbu"));
    zip.addFile(path("a.txt"), "a.txt");
    EXPECT_TRUE(zip.temporaryFileName().startsWith(path("busy.part-")));
    // The lock file marks the temporary file as in use. RemoveLeftovers() returns how many it
    // removed, and must pass over this one while the writer lives.
    EXPECT_TRUE(QFile::exists(zip.temporaryFileName() + ".lock"));
    EXPECT_EQ(TZipWriter::RemoveLeftovers(dir.path()), 0);
    EXPECT_TRUE(QFile::exists(zip.temporaryFileName()));
    zip.commit();
    EXPECT_EQ(namesIn(path("busy.qbu")), QStringList{"a.txt"});
    // This pattern fits the ".lock" file as well, so both must be gone after the commit.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part-*"}, QDir::Files), QStringList());
}

TEST_F(ZipWriteTest, AFullDiskRaisesAndLeavesNoArchive)
{
    QByteArray big(4 << 20, Qt::Uninitialized);
    QRandomGenerator gen(7); // does not compress away
    // fillRange() counts 32-bit numbers, not bytes, hence the division: 4 MiB are 1048576 numbers.
    // The file is written before the limit is lowered, since it would not fit below it either.
    gen.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    file("big.bin", big);
    // Files may grow to 1 MB only: the write fails as on a full disk.
    struct rlimit old
    {
    };
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with EFBIG instead, which the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    bool raised = false;
    try {
        TZipWriter zip(path("full.qbu"));
        zip.addFile(path("big.bin"), "big.bin");
        zip.commit();
    } catch (const EZipWriteError &e) {
        raised = true;
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << "in Dutch";
    }
    // The limit and the signal handler hold for the whole process, so they are put back before the
    // checks and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(QFile::exists(path("full.qbu")));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part-*"}, QDir::Files), QStringList());
}

TEST_F(ZipWriteTest, Zip64EntriesAndNonAsciiNamesReadBack)
{
    file("é en ü.txt", "tekst met é");
    file("b.txt", QByteArray(100000, 'x'));
    int last = -1;
    bool monotonic = true;
    {
        TZipWriter zip(path("z.zip"));
        zip.zip64Threshold = 0; // every entry as Zip64
        // Progress may fall back to 0 but may not otherwise go down, and it has to end at 100.
        zip.onProgress = [&](int p) {
            if (p != 0 && p < last) monotonic = false;
            last = p;
        };
        EXPECT_EQ(zip.addFiles(dir.path(), {"*.txt"}), 2);
        zip.commit();
    }
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(last, 100);
    TZipReader r(path("z.zip"));
    EXPECT_EQ(r.readEntry(QStringLiteral("é en ü.txt")), QByteArray("tekst met é"));
    EXPECT_EQ(r.readEntry("b.txt").size(), 100000);
    // A second opinion from another program, which tests the archive without unpacking it to disk.
    // Where unzip is not installed, this part is skipped.
    if (!QStandardPaths::findExecutable("unzip").isEmpty()) {
        QProcess unzip;
        unzip.start("unzip", {"-tq", path("z.zip")});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }
}

TEST_F(ZipWriteTest, EntriesKeepTheFileDatesDosTimesCanHold)
{
    struct Case
    {
        QDateTime file;
        QDateTime stored;
    };
    // Dos times start in 1980 and count in steps of two seconds. The file from 1975 therefore gets
    // the earliest date, and the other cases use even seconds, 30 and 58, which come back
    // unchanged.
    const QDateTime early(QDate(1980, 1, 1), QTime(0, 0));
    const Case cases[] = {
        {QDateTime(QDate(2023, 11, 2), QTime(8, 15, 30)), QDateTime(QDate(2023, 11, 2), QTime(8, 15, 30))},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)),
         QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))},
        {QDateTime(QDate(1975, 6, 1), QTime(12, 0)), early},
    };
    TZipWriter zip(path("d.zip"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        file(name);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Setting the time needs an open file. Nothing is written afterwards, so closing does not
        // move the date again.
        ASSERT_TRUE(f.setFileTime(cases[i].file, QFileDevice::FileModificationTime));
        f.close();
        zip.addFile(path(name), name);
    }
    zip.commit();
    TZipReader r(path("d.zip"));
    ASSERT_EQ(r.entries().size(), qsizetype(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(r.entries()[i].modified, cases[i].stored) << i;
}

TEST_F(ZipWriteTest, AMissingFolderIsRefusedAtOnce)
{
    // The constructor itself must throw, before any file is added; it does not create the missing
    // folder.
    EXPECT_THROW(TZipWriter(path("nope/x.qbu")), EZipWriteError);
}

TEST(SystemErrorText, TheReasonsAUserMeetsAreDutch)
{
    // There are two forms, one taking the error number and one taking a text. The system's own
    // text for a number must lead to the same Dutch sentence as the number does.
    for (int err : {EPERM, EACCES, EROFS, ENOSPC, EFBIG, ENOENT, ENOTDIR}) {
        const QString english = QString::fromLocal8Bit(std::strerror(err));
        EXPECT_NE(SystemErrorText(err), english) << err;
        // A text the system gave (QFile::errorString) is put in Dutch too.
        EXPECT_EQ(SystemErrorText(english), SystemErrorText(err)) << err;
    }
    // A text that is not recognised comes back unchanged, so no information is lost.
    EXPECT_EQ(SystemErrorText(QStringLiteral("iets anders")), QStringLiteral("iets anders"));
}

} // namespace
