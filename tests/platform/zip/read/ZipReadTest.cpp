/*
 * Builds zip archives in temporary folders, some sound and some damaged or hostile, and checks
 * what TZipReader lists, extracts and refuses. A test writes its archive, may patch bytes of it on
 * disk, and then opens a reader, so that the reader meets the changed bytes. After a refusal,
 * filesUnder() shows whether files were left behind, and the "Error ZIP n" prefix of the message
 * tells which kind of refusal it was. Two things are shared by the whole process: the default zip
 * limits, which LoweredLimits changes for one scope, and the kernel's memory peak, which is reset
 * just before a measured call.
 */
#include "platform/base/Errors.h"
#include "platform/zip/ZipPath.h"
#include "platform/zip/ZipReader.h"
#include "tests/support/TestZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Item = TTestZipItem;

void writeZip(const QString &path, const QList<Item> &items)
{
    WriteTestZip(path, items);
}

// Overwrites the sizes an entry's local and central headers claim.
void claimSizes(const QString &path, const QString &name, quint32 compressed, quint32 uncompressed)
{
    // The ASSERTs in here leave only this helper, not the test that called it. The file keeps its
    // length, because values are overwritten in place and no offset in the archive moves.
    QFile z(path);
    ASSERT_TRUE(z.open(QIODevice::ReadWrite));
    QByteArray bytes = z.readAll();
    const QByteArray n = name.toUtf8();
    // Zip numbers are little-endian: 5000 is 0x1388 and goes in as 88 13 00 00.
    const auto put = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&](qsizetype at) { return int(quint8(bytes[at])) | int(quint8(bytes[at + 1])) << 8; };
    int patched = 0;
    // A local header has its name length at 26 and its name at 30. The search goes on one byte
    // further each time, so it also stops at signatures that happen to occur in packed data;
    // comparing the name passes over those.
    for (qsizetype at = bytes.indexOf("PK\3\4"); at >= 0; at = bytes.indexOf("PK\3\4", at + 1))
        if (bytes.mid(at + 30, u16(at + 26)) == n) {
            put(at + 18, compressed);
            put(at + 22, uncompressed);
            ++patched;
        }
    // The central header has the same fields at other places: sizes at 20 and 24, name length at
    // 28, name at 46.
    for (qsizetype at = bytes.indexOf("PK\1\2"); at >= 0; at = bytes.indexOf("PK\1\2", at + 1))
        if (bytes.mid(at + 46, u16(at + 28)) == n) {
            put(at + 20, compressed);
            put(at + 24, uncompressed);
            ++patched;
        }
    // One local and one central header must have been changed. A name that is missing, or that
    // occurs twice, fails here instead of leaving a half-patched archive to be tested.
    ASSERT_EQ(patched, 2) << name.toStdString();
    z.seek(0);
    z.write(bytes);
}

// A memory figure of this process from /proc, in KiB ("VmRSS:" now,
// "VmHWM:" the peak since resetPeakMemory()).
qint64 memoryKiB(const char *field)
{
    // A line looks like "VmRSS:    12345 kB". Cutting off the field name, trimming and taking the
    // part before the space leaves 12345. The result is -1 if the file or the field is not there.
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeakMemory()
{
    // Writing 5 here makes the kernel set the peak back to the present resident size. Without it
    // VmHWM would still hold the highest point of earlier tests in the same process.
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Walks the folder recursively and gives sorted paths relative to it, with '/' between the parts,
// so a result can be compared with a literal list. Hidden files count too. Only files are listed:
// a folder without files adds nothing, and a folder that does not exist gives an empty list.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QFileInfo &fi :
         d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (fi.isDir())
            for (const QString &sub : filesUnder(fi.filePath()))
                out << fi.fileName() + u'/' + sub;
        else
            out << fi.fileName();
    }
    out.sort();
    return out;
}

// GoogleTest makes a new fixture object for each test, so each one starts with an empty temporary
// folder that is removed afterwards. target() creates its folder when asked; before that call
// "out" does not exist.
class ZipRead : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString zipPath() const { return tmp.filePath("a.zip"); }
    QString target() const
    {
        QDir().mkpath(tmp.filePath("out"));
        return tmp.filePath("out");
    }
};

} // namespace

TEST(ConfinedPath, RefusesNamesLeavingTheFolder)
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).absolutePath();
    struct Case
    {
        const char *name;
        const char *expected; // relative to root; nullptr = refused
    };
    // Backslashes count as separators and drive letters are refused on this platform too, since an
    // archive may come from Windows. "a/../../x.txt" enters a, returns to the root and then climbs
    // above it, so looking only at how a name starts is not enough. An empty name and "." would
    // mean the root itself, not a file in it.
    const Case cases[] = {
        {"C201.txt", "C201.txt"},
        {"sub\\C201.txt", "sub/C201.txt"},
        {"./a//b.txt", "a/b.txt"},
        {"../x.txt", nullptr},
        {"a/../../x.txt", nullptr},
        {"a\\..\\x.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\server\\share\\x", nullptr},
        {"C:x.txt", nullptr},
        {"c:\\x.txt", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const Case &c : cases) {
        const QString got = ConfinedPath(root, QString::fromUtf8(c.name));
        if (c.expected)
            EXPECT_EQ(got, root + u'/' + QString::fromUtf8(c.expected)) << c.name;
        else
            EXPECT_TRUE(got.isEmpty()) << c.name << " -> " << got.toStdString();
    }
}

// A name can look harmless and still lead outside through a link on disk, so ConfinedPath has to
// look at the file system as well as at the text. "near" shows that a link as such is no reason
// for refusal: its target lies within the root.
TEST(ConfinedPath, LinksLeadingOutsideAreRefused)
{
    QTemporaryDir tmp, outside;
    const QString root = tmp.path();
    QDir().mkpath(root + "/in");
    ASSERT_TRUE(QFile::link(outside.path(), root + "/away"));
    ASSERT_TRUE(QFile::link(root + "/in", root + "/near"));
    // The target file is never created. Writing through such a link would create it outside the
    // root, so a link must not pass merely because its target does not exist.
    ASSERT_TRUE(QFile::link(outside.path() + "/f.txt", root + "/dangling"));
    EXPECT_TRUE(ConfinedPath(root, "away/x.txt").isEmpty());
    EXPECT_TRUE(ConfinedPath(root, "away").isEmpty());
    EXPECT_TRUE(ConfinedPath(root, "dangling").isEmpty());
    EXPECT_FALSE(ConfinedPath(root, "near/x.txt").isEmpty());
}

// A mask has to cover the whole name and ignores case. "C2011.txt.bak" fails because ".bak" is
// left over after the mask's end, and "XC201.txt" because of the X before its start. A star in the
// name itself is an ordinary character.
TEST(FileMask, Wildcards)
{
    EXPECT_TRUE(MatchesFileMask("C201_20240305.txt", "C201*.txt"));
    EXPECT_TRUE(MatchesFileMask("c201.TXT", "C201*.txt"));
    EXPECT_FALSE(MatchesFileMask("C2011.txt.bak", "C201*.txt"));
    EXPECT_FALSE(MatchesFileMask("XC201.txt", "C201*.txt"));
    EXPECT_TRUE(MatchesFileMask("C209a.txt", "C20?a.txt"));
    EXPECT_TRUE(MatchesFileMask("a*b*c", "*b*"));
}

TEST_F(ZipRead, ExtractsMatchingEntriesWithTheirDatesAndFolders)
{
    // Dos times in a zip count in steps of two seconds, so the date has to have an even number of
    // seconds to come back exactly.
    const QDateTime d1(QDate(2023, 11, 2), QTime(8, 15, 0));
    writeZip(zipPath(), {{"C201_x.txt", "201;a\n", d1},
                         {"sub/C209.txt", "209;E08;1;x\n"},
                         {"readme.txt", "no"},
                         {"C204.txt", "204;1;Tulipa\n"}});
    TZipReader zip(zipPath());
    EXPECT_EQ(zip.entryNames().size(), 4);
    // The older file is longer than the 6 bytes of the entry. If extraction wrote over it without
    // shortening it, the tail of the old text would show up in the comparison below.
    QFile old(target() + "/C201_x.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer");
    old.close();

    // The masks look at the last part of the name: "C209*.txt" also takes sub/C209.txt, and that
    // folder is made within the target.
    const QStringList written = zip.extract(target(), {"C201*.txt", "C209*.txt"});
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(filesUnder(target()), (QStringList{"C201_x.txt", "sub/C209.txt"}));
    QFile f(target() + "/C201_x.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "201;a\n");
    EXPECT_EQ(QFileInfo(f).lastModified(), d1);
    // Reading by name does not depend on the masks given to extract(): this entry was not among
    // the written ones.
    EXPECT_EQ(zip.readEntry("C204.txt"), "204;1;Tulipa\n");
}

TEST_F(ZipRead, AnUnsafeEntryRefusesTheArchiveBeforeWriting)
{
    struct Case
    {
        const char *name;
        quint32 mode;
    };
    // The last case has a harmless name, but its mode 0120777 marks a symbolic link, whose data is
    // the path it points to.
    const Case cases[] = {{"../C201.txt", 0},
                          {"x/../../C201.txt", 0},
                          {"/tmp/C201.txt", 0},
                          {"C:\\C201.txt", 0},
                          {"C201link.txt", 0120777}};
    for (const Case &c : cases) {
        QTemporaryDir box;
        const QString out = box.filePath("out");
        QDir().mkpath(out);
        // The good entry comes first. A reader that checked names only while extracting would
        // already have written C201ok.txt when it reached the bad one.
        writeZip(box.filePath("z.zip"), {{"C201ok.txt", "201\n"}, {c.name, "../../evil", {}, c.mode}});
        TZipReader zip(box.filePath("z.zip"));
        try {
            zip.extract(out, {"C201*.txt"});
            // Reached only when nothing was thrown. An exception of an unrelated type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << c.name;
        } catch (const EQuivaneError &e) {
            EXPECT_TRUE(e.message().startsWith("Error ZIP 4")) << e.message().toStdString();
        }
        // The whole box is listed, not just "out": "../C201.txt" and "x/../../C201.txt", taken
        // from "out", would both land beside z.zip.
        EXPECT_EQ(filesUnder(box.path()), QStringList{"z.zip"}) << c.name;
    }
}

TEST_F(ZipRead, DamagedArchivesFailAndLeaveNoPartialFile)
{
    // Not a zip at all.
    QFile junk(zipPath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The text starts with a real local header signature, so recognising the first four bytes is
    // not enough to accept a file.
    junk.write("PK\x03\x04 this is not really a zip file");
    junk.close();
    // The braces matter: as a statement, TZipReader(zipPath()) would declare a function named
    // zipPath, and no reader would be made.
    EXPECT_THROW(TZipReader{zipPath()}, EQuivaneError);
    EXPECT_THROW(TZipReader{tmp.filePath("missing.zip")}, EQuivaneError);

    // A corrupted data area: the directory reads, the entry's check fails.
    QByteArray big;
    // Varied numbers keep the packed data long, so that bytes 200 to 259, changed below, fall
    // within it. They lie well behind the local header and well before the central directory at
    // the end.
    for (int i = 0; i < 20000; ++i)
        big += QByteArray::number(i * 7919) + ';';
    writeZip(zipPath(), {{"C251.txt", big}});
    QFile z(zipPath());
    ASSERT_TRUE(z.open(QIODevice::ReadWrite));
    QByteArray bytes = z.readAll();
    for (int i = 200; i < 260; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    z.seek(0);
    z.write(bytes);
    z.close();
    TZipReader zip(zipPath());
    EXPECT_THROW(zip.extract(target(), {"C251*.txt"}), EQuivaneError);
    EXPECT_TRUE(filesUnder(target()).isEmpty()) << filesUnder(target()).join(',').toStdString();
}

TEST_F(ZipRead, AnEntryShorterThanItsStatedSizeIsDamaged)
{
    const QByteArray data = QByteArray("209;E08;1;Kist\n").repeated(500);
    writeZip(zipPath(), {{"C209.txt", data}});
    QFile z(zipPath());
    ASSERT_TRUE(z.open(QIODevice::ReadWrite));
    QByteArray bytes = z.readAll();
    // The stated size, in the local and the central header, a little larger than the data.
    const quint32 stated = quint32(data.size() + 100);
    const char size[4] = {char(stated), char(stated >> 8), char(stated >> 16), char(stated >> 24)};
    ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
    bytes.replace(22, 4, size, 4);
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    bytes.replace(central + 24, 4, size, 4);
    z.seek(0);
    z.write(bytes);
    z.close();

    TZipReader zip(zipPath());
    // Opening takes the stated size as it is, which also proves that the patch arrived. The
    // shortage can only be found by unpacking.
    ASSERT_EQ(zip.entries().value(0).size, qint64(stated));
    // Both ways of getting data out must notice it: round 0 reads into memory, round 1 writes to a
    // file. The same reader serves both, so a failed read must not spoil the next call.
    for (int round = 0; round < 2; ++round)
        try {
            if (round == 0)
                zip.readEntry("C209.txt");
            else
                zip.extract(target(), {"C209*.txt"});
            ADD_FAILURE() << round;
        } catch (const EQuivaneError &e) {
            EXPECT_TRUE(e.message().startsWith("Error ZIP 2")) << e.message().toStdString();
        }
    EXPECT_TRUE(filesUnder(target()).isEmpty());
}

TEST_F(ZipRead, CancelLeavesNoPartialFile)
{
    writeZip(zipPath(), {{"C251.txt", QByteArray(300000, 'x')}});
    TZipReader zip(zipPath());
    // Returning false from the progress function asks for the stop. The bound of 100000 lies below
    // the entry's 300000 bytes, so the stop can come before the entry is complete.
    EXPECT_THROW(zip.extract(target(), {"*.txt"}, [](qint64 done, qint64) { return done < 100000; }), EAbort);
    EXPECT_TRUE(filesUnder(target()).isEmpty());
}

namespace {

// Limits lowered for one test.
class LoweredLimits
{
public:
    // DefaultZipLimits() gives a reference to shared limits, so the change holds for the whole
    // process until the destructor puts the saved copy back, also when an ASSERT or an exception
    // leaves the test early. The tests make this object before the reader. Only the total changes;
    // the other limits stay in force.
    explicit LoweredLimits(qint64 total) : m_saved(DefaultZipLimits())
    {
        DefaultZipLimits().maxTotal = total;
    }
    ~LoweredLimits() { DefaultZipLimits() = m_saved; }

private:
    TZipLimits m_saved;
};

} // namespace

// Each archive holds a good code list first and then a bomb: the whole
// archive is refused, the good file does not appear, an older file of the
// same name keeps its content and no folder is left.
TEST_F(ZipRead, ArchivesBeyondTheLimitsAreRefusedWithNothingKept)
{
    const qint64 bomb = qint64(96) << 20; // packs to about 94 KiB
    struct Case
    {
        const char *what;
        QList<Item> items;
        std::function<void(const QString &)> tamper;
        const char *code;
        // Taken when the case is built, before any limit is lowered, so a case that names no total
        // runs with the normal one.
        qint64 total = DefaultZipLimits().maxTotal;
    };
    // The first bomb is about 1000 times its packed size and breaks the ratio limit. In the second
    // case each entry of 700000 bytes fits below 1048576, but the two together make 1400000.
    const Case cases[] = {
        {"one entry packed beyond the ratio",
         {{"C201.txt", "201;nieuw\n"}, {"C204.txt", {}, {}, 0, bomb}},
         {},
         "Error ZIP 7"},
        {"entries together beyond the total",
         {{"C201.txt", "201;nieuw\n"},
          {"C204.txt", {}, {}, 0, 700000, true},
          {"C209.txt", {}, {}, 0, 700000, true}},
         {},
         "Error ZIP 6",
         1 << 20},
        {"a bomb whose headers claim a small entry",
         {{"C201.txt", "201;nieuw\n"}, {"sub/C204.txt", {}, {}, 0, bomb}},
         [](const QString &zip) {
             // The true packed size is read first and written back unchanged; only the unpacked
             // size becomes false. With 5000 stated for about 94 KiB of packed data the ratio
             // looks harmless, so the headers alone do not give the bomb away.
             const TZipReader reader(zip);
             claimSizes(zip, "sub/C204.txt", quint32(reader.entries().last().compressedSize), 5000);
         },
         "Error ZIP 2"},
        {"a compressed size past the archive's end",
         {{"C201.txt", "201;nieuw\n"}, {"C204.txt", "204;1;Tulipa\n"}},
         [](const QString &zip) { claimSizes(zip, "C204.txt", 1u << 30, 13); },
         "Error ZIP 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir box;
        const QString zip = box.filePath("z.zip"), out = box.filePath("out");
        writeZip(zip, c.items);
        // Calling an empty std::function throws, and the first two cases have none.
        if (c.tamper) c.tamper(zip);
        QDir().mkpath(out);
        QFile old(out + "/C201.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("201;oud\n");
        old.close();
        LoweredLimits lowered(c.total);
        // The peak is reset after the archive is built and before the reader opens, so the growth
        // covers opening and extracting but not the making of the bomb.
        resetPeakMemory();
        const qint64 before = memoryKiB("VmRSS:");
        try {
            TZipReader(zip).extract(out, {"C20*.txt"});
            ADD_FAILURE() << "extracted";
        } catch (const EQuivaneError &e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String(c.code))) << e.message().toStdString();
        }
        const qint64 grown = memoryKiB("VmHWM:") - before;
        RecordProperty(std::string("peak_kib_") + c.what, std::to_string(grown));
        // The figures are in KiB, so this is 8 MiB. A 96 MiB bomb unpacked into memory before
        // being refused would go far past it.
        EXPECT_LT(grown, 8 * 1024);
        EXPECT_EQ(filesUnder(box.path()), (QStringList{"out/C201.txt", "z.zip"}));
        QFile kept(out + "/C201.txt");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "201;oud\n");
    }
}

// The limit is counted over what one reader gives out, whole entries read included.
TEST_F(ZipRead, TheTotalCountsEverythingOneReaderGivesOut)
{
    writeZip(zipPath(), {{"sub/C201.txt", QByteArray(600000, 'a')}, {"C204.txt", QByteArray(600000, 'b')}});
    LoweredLimits lowered(1 << 20);
    TZipReader zip(zipPath());
    // The limit is 1048576 bytes. The first read brings the count to 600000; the second would make
    // it 1200000 and is refused, although it is the same entry.
    EXPECT_EQ(zip.readEntry("C204.txt").size(), 600000);
    EXPECT_THROW(zip.readEntry("C204.txt"), EZipLimitError);
    EXPECT_THROW(zip.extract(target(), {"*.txt"}), EZipLimitError);
    EXPECT_TRUE(filesUnder(target()).isEmpty());
    // A new reader starts counting at zero, and the mask picks only the one entry of 600000 bytes.
    TZipReader fresh(zipPath());
    EXPECT_EQ(fresh.extract(target(), {"C201.txt"}).size(), 1);
}

// A large legal entry goes to its file in blocks: memory stays flat.
TEST_F(ZipRead, ALargeEntryIsStreamedToItsFile)
{
    const qint64 size = qint64(48) << 20;
    writeZip(zipPath(), {{"C251.txt", {}, {}, 0, size, true}});
    TZipReader zip(zipPath());
    resetPeakMemory();
    const qint64 before = memoryKiB("VmRSS:");
    ASSERT_EQ(zip.extract(target(), {"C251*.txt"}).size(), 1);
    const qint64 grown = memoryKiB("VmHWM:") - before;
    RecordProperty("peak_kib", std::to_string(grown));
    EXPECT_LT(grown, 16 * 1024);
    QFile f(target() + "/C251.txt");
    EXPECT_EQ(f.size(), size);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the last MiB is read back and compared with the block generated for the same offset, 47
    // MiB into the data. Together with the size this shows that the end arrived in its place.
    ASSERT_TRUE(f.seek(size - (1 << 20)));
    EXPECT_EQ(f.read(1 << 20), TestZipBlock(size - (1 << 20), 1 << 20, true));
}

namespace {

// The command-line zip program on `files` below `folder`, into `archive`.
void runZip(const QString &folder, const QString &archive, const QStringList &options,
            const QStringList &files)
{
    // Running in `folder` keeps the entry names relative. A failing ASSERT leaves only this
    // function, so callers look at HasFatalFailure() afterwards. waitForFinished() is also false
    // when the program could not be started.
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start("zip", QStringList{"-q"} + options + QStringList{archive} + files);
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
}

} // namespace

// Zip64 archives as zip programs write them: the sizes (and past 4 GiB the
// offset) in the entry's Zip64 field, the headers' own fields all ones.
TEST_F(ZipRead, Zip64ArchivesAreRead)
{
    const QByteArray list = TestZipBlock(0, 300000, true);
    const QByteArray note = "209;E08;1;Kist\n";
    const QString files = tmp.filePath("files");
    QDir().mkpath(files + "/sub");
    // std::pair{} turns both names into const char *, so the two pairs have one type in spite of
    // names of different lengths.
    for (const auto &[name, data] : {std::pair{"C201.txt", list}, std::pair{"sub/C209.txt", note}}) {
        QFile f(files + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    const struct
    {
        const char *what;
        std::function<void(const QString &)> make;
    } cases[] = {
        {"zip -fz, deflated",
         [&](const QString &z) {
             runZip(files, z, {"-fz"}, {"C201.txt", "sub/C209.txt"});
         }},
        {"zip -fz, stored",
         [&](const QString &z) {
             runZip(files, z, {"-fz", "-0"}, {"C201.txt", "sub/C209.txt"});
         }},
        {"sizes and offsets in the field",
         [&](const QString &z) {
             writeZip(z, {{"C201.txt", list}, {.name = "sub/C209.txt", .data = note, .stored = true}});
             MarkTestZipAsZip64(z);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir box;
        const QString z = box.filePath("z.zip");
        c.make(z);
        // If making the archive failed, there is nothing sensible to open; this ends the whole
        // test, not just the case.
        if (HasFatalFailure()) return;
        TZipReader zip(z);
        ASSERT_EQ(zip.entries().size(), 2);
        EXPECT_EQ(zip.entries().at(0).size, list.size());
        EXPECT_EQ(zip.entries().at(1).size, note.size());
        const QString out = box.filePath("out");
        EXPECT_EQ(zip.extract(out, {"*.txt"}).size(), 2);
        QFile a(out + "/C201.txt"), b(out + "/sub/C209.txt");
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), list);
        EXPECT_EQ(b.readAll(), note);
        EXPECT_EQ(zip.readEntry("C201.txt"), list);
    }
}

// The values of a Zip64 field are held to the same checks as the headers' own.
TEST_F(ZipRead, HostileZip64FieldsAreRefusedWithNothingWritten)
{
    const QByteArray list = TestZipBlock(0, 3 << 20, true);
    const struct
    {
        const char *what;
        TZip64Field field;
        const char *code;
    } cases[] = {
        {"no offset in the field",
         [](quint64 u, quint64 c, quint64) { return TestZip64Field(u, c, 0).left(16); }, "Error ZIP 2"},
        {"a size past 2^63", [](quint64, quint64 c, quint64 o) { return TestZip64Field(~0ull, c, o); },
         "Error ZIP 2"},
        {"a terabyte from a few kilobytes",
         [](quint64, quint64 c, quint64 o) { return TestZip64Field(1ull << 40, c, o); }, "Error ZIP 7"},
        {"one byte more than the data",
         [](quint64 u, quint64 c, quint64 o) { return TestZip64Field(u + 1, c, o); }, "Error ZIP 2"},
        {"compressed bytes cut short",
         [](quint64 u, quint64 c, quint64 o) { return TestZip64Field(u, c - 100, o); }, "Error ZIP 2"},
        {"compressed bytes past the archive",
         [](quint64 u, quint64, quint64 o) { return TestZip64Field(u, 1ull << 33, o); }, "Error ZIP 2"},
        {"offset past the archive",
         [](quint64 u, quint64 c, quint64) { return TestZip64Field(u, c, 1ull << 33); }, "Error ZIP 2"},
        {"offset beside the header",
         [](quint64 u, quint64 c, quint64 o) { return TestZip64Field(u, c, o + 1); }, "Error ZIP 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeZip(zipPath(), {{"C201.txt", list}});
        MarkTestZipAsZip64(zipPath(), c.field);
        if (HasFatalFailure()) return;
        try {
            // Opening stands inside the try as well: a bad field may be refused there or only
            // during extraction.
            TZipReader zip(zipPath());
            zip.extract(target(), {"*.txt"});
            ADD_FAILURE() << "extracted";
        } catch (const EQuivaneError &e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String(c.code))) << e.message().toStdString();
        }
        EXPECT_TRUE(filesUnder(target()).isEmpty());
    }
}

// Asked to, the reader leaves a damaged entry out, names it and gives the
// others; otherwise the damaged entry refuses the archive.
TEST_F(ZipRead, ADamagedEntryIsLeftOutAndNamedWhenAsked)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        QTemporaryDir box;
        const QString z = box.filePath("z.zip");
        writeZip(z, {{"a.txt", "eerste"}, {"sub/b.txt", QByteArray(5000, 'b')}, {"c.txt", "derde"}});
        BreakTestZipCheckSum(z, "sub/b.txt");
        if (zip64) MarkTestZipAsZip64(z);
        if (HasFatalFailure()) return;
        TZipReader zip(z);
        const QString out = box.filePath("out");
        // Without the list the call is strict: a.txt is sound and comes before the damaged entry,
        // yet it must not stay behind.
        EXPECT_THROW(zip.extract(out, {"*.txt"}), EQuivaneError);
        EXPECT_TRUE(filesUnder(out).isEmpty());
        QStringList damaged;
        // The same reader is used again after its refusal. The empty third argument means no
        // progress function.
        EXPECT_EQ(zip.extract(out, {"*.txt"}, {}, &damaged).size(), 2);
        EXPECT_EQ(damaged, QStringList{"sub/b.txt"});
        // No file and no folder of the damaged entry.
        EXPECT_EQ(filesUnder(out), (QStringList{"a.txt", "c.txt"}));
    }
}
