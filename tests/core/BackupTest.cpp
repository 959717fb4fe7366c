/*
 * Runs backup and restore from end to end, with real Firebird files, real zip archives and the
 * settings store, and judges the outcome by rows, files, settings and the Dutch texts shown. The
 * fixture opens a database for the test and replaces modal windows; a test scripts its answers in
 * the order the questions come. The usual course is to insert a marker row, make an archive,
 * change the state, restore, and see which state is there afterwards. Rows in UBDLANDCODES with a
 * two-letter code are the markers. Helpers build archives that are damaged, oversized or laid out
 * as another program would do it. Limits, folders and environment values belong to the whole
 * process, so tests that change them put them back.
 */
#include "components/PXReg.h"
#include "core/EmailDlgForm.h"
#include "core/InfoMemoForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodBackup.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbServices.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/FileDialog.h"
#include "platform/zip/ZipReader.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/TestZip.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the statement in a transaction of its own and commits it before returning. A backup reads
// through another connection and would not see a row that is still uncommitted.
void exec(TFbConnection &c, const QString &sql)
{
    TFbTransaction tr(c);
    tr.start();
    c.executeImmediate(tr, sql);
    tr.commit();
}

int count(TFbConnection &c, const QString &sql)
{
    TFbTransaction tr(c);
    tr.start();
    TFbStatement st(c);
    st.prepare(tr, sql);
    st.execute();
    // A missing row gives -1, a number no test expects, so it cannot pass for a count of 0.
    const int n = st.fetch() ? st.value(0).toInt() : -1;
    tr.commit();
    return n;
}

// Looks into a database file the data module has not opened, such as a restored safety backup,
// through a connection that lives for this one call.
int countIn(const QString &database, const QString &sql)
{
    TFbConnection c;
    TFbConnectParams p;
    p.database = database;
    c.attach(p);
    return count(c, sql);
}

// Creates the folder as well, so a test can name a path below one that does not exist yet. With
// ageDays the modification time is set back; 0 leaves the time of writing. A failed ASSERT here
// leaves this helper only, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes, int ageDays = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The bytes have to reach the file before its time is set: a buffer written out later, at
    // closing, would make the modification time new again.
    f.flush();
    if (ageDays)
        f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime);
}

// A file that cannot be opened gives the same empty result as an empty file. Tests that compare
// with "" use this to say that the file did not come back.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive as a Windows zip program makes it: names as given, without the
// UTF-8 flag, in the DOS code page.
void makeWindowsArchive(const QString &zipFile, const QList<std::pair<QString, QByteArray>> &entries)
{
    QList<TTestZipItem> items;
    for (const auto &[name, bytes] : entries)
        items.append({name, bytes});
    WriteTestZip(zipFile, items, false);
}

// A copy of the archive with one entry of `size` zeros more, stored or deflated.
void copyWithZeros(const QString &from, const QString &to, const QString &name, qint64 size, bool stored)
{
    TZipReader source(from);
    QList<TTestZipItem> items;
    for (const TZipEntry &e : source.entries())
        items.append({e.name, source.readEntry(e.name), e.modified});
    // The added entry has no bytes of its own but a length, so a test can ask for 96 MB of zeros
    // without building them here. The other entries are read and packed anew with their names and
    // times.
    items.append({name, {}, QDateTime::currentDateTime(), 0, size, false, stored});
    WriteTestZip(to, items);
}

// Reads one number from the process's status. The field is given with its colon: for "VmRSS:" the
// line "VmRSS:   1234 kB" leaves "1234 kB" after trimming, and its first word gives 1234. The
// result is -1 when the file cannot be read or has no such line.
qint64 statusKiB(const char *field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Gives a test an open database in a data module of its own, made for that test and destroyed
// after it. The global QVglobalDmod points to the object that dm owns, so whoever replaces dm has
// to move the pointer with it. The archives go into work, a temporary folder that disappears with
// the fixture.
class BackupTest : public GlobalModulesTest
{
protected:
    BackupTest() : GlobalModulesTest(false, {"LastBUdatetime", "BUincludedbase", "BUconfirm", "BUemail"}) {}

    std::unique_ptr<TQVglobalDmod> dm;
    TModalWindowRunner oldRunner;
    TOpenFileChooser oldChooser;
    QTemporaryDir work;

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        // A fatal failure in the base set-up ends that function but not this one, so it has to be
        // asked for before a database is opened on a half-made environment.
        if (HasFatalFailure()) return;
        oldRunner = ModalWindowRunner();
        oldChooser = OpenFileChooser();
        // A modal window would otherwise wait for a user. Tests that need an answer from a window
        // install a runner of their own, and TearDown puts the old one back.
        ModalWindowRunner() = [](QDialog &) { return int(QDialog::Rejected); };
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        QVglobalDmod = dm.get();
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->DatabaseOpen());
    }
    void TearDown() override
    {
        // The folders are the process's: no layout stays for the next test.
        for (const char *f : {"mijn.fr3", "eigen.fr3", "fastreport.fr3"})
            QFile::remove(ReportsFolder + QLatin1String(f));
        // The global pointer goes first, so nothing that runs while the module is destroyed or
        // afterwards finds a dangling one.
        QVglobalDmod = nullptr;
        dm.reset();
        ModalWindowRunner() = oldRunner;
        OpenFileChooser() = oldChooser;
        GlobalModulesTest::TearDown();
    }

    QString archive(const QString &name) const { return work.filePath(name); }
    // Counts through the data module's present connection. After a restore that is the restored
    // database, so the same call serves for before and after.
    int rows(const QString &code)
    {
        return count(dm->QVdatabase,
                     QStringLiteral("SELECT COUNT(*) FROM UBDLANDCODES WHERE UDBCODE = '%1'").arg(code));
    }
    // Goes by the type of the message, not its text. The list grows until a test clears it, so an
    // error from an earlier step still counts.
    bool anyError()
    {
        for (const auto &m : messages->shown)
            if (m.type == TMsgDlgType::mtError) return true;
        return false;
    }
    // The names come without their folder and sorted, so a list from before and one from after a
    // backup can be compared directly.
    QStringList archivesIn(const QString &folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.qbu")}, QDir::Files);
    }
};

TEST(BackupRules, MessageAgeIsCountedInWholeMonths)
{
    QTemporaryDir dir;
    // One moment serves both for dating the files and for judging them, so the time the test takes
    // cannot push a file over a border.
    const TDateTime now = TDateTime::now();
    struct Case
    {
        const char *name;
        double ageDays;
        bool accepted;
    };
    // A month counts as 30.4375 days. 6 months and half a day is 183.125 days, still 6 whole
    // months, and passes the limit of 6; 213.5625 days is 7 whole months and does not. The .doc
    // file passes at 400 days, about 13 months, so the limit does not hold for that extension. The
    // mixed case in the names shows that extensions are compared without regard to case.
    const Case cases[] = {
        {"a.txt", 6 * 30.4375 + 0.5, true},
        {"b.TXT", 7 * 30.4375 + 0.5, false},
        {"c.edi", 7 * 30.4375 + 1, false},
        {"d.XML", 10, true},
        {"e.doc", 400, true},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(TDateTime(now.value - c.ageDays).toQDateTime(), QFileDevice::FileModificationTime);
        f.close();
        EXPECT_EQ(BackupMessageFileAccepted(QFileInfo(path), 6, now), c.accepted) << c.name;
    }
}

TEST(BackupRules, DueByInterval)
{
    const TDateTime now = TDateTime::now();
    // A TDateTime counts in days, so hours are divided by 24: 12.5 hours is about 0.52.
    const auto ago = [&](double hours) { return TDateTime(now.value - hours / 24.0); };
    struct Case
    {
        int interval;
        double hoursAgo;
        bool due;
    };
    // For intervals 1 to 5 there is a pair of cases on either side of the border, and the border
    // itself counts as due: interval 3 is not due after 23 hours but is after 24, and interval 4
    // turns between 12.5 and 13. Interval 6 is due at once. 0 and the unknown 9 are not due even
    // after 10000 hours, more than a year.
    const Case cases[] = {
        {4, 12.5, false}, {4, 13, true},      {5, 6.5, false},   {5, 7, true},        {3, 23, false},
        {3, 24, true},    {2, 6 * 24, false}, {2, 7 * 24, true}, {1, 30 * 24, false}, {1, 31 * 24, true},
        {6, 0, true},     {0, 10000, false},  {9, 10000, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupIsDue(c.interval, ago(c.hoursAgo), now), c.due) << c.interval << " " << c.hoursAgo;
}

TEST_F(BackupTest, RoundTripBringsBackRowsMessagesLayoutsAndSettings)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Terugland', 'ZZ')");
    writeFile(DatabaseFileFolder + "berichten/order1.xml", "<order/>");
    // 7 * 31 is 217 days, a little over 7 months of 30.4375 days, and so past the six-month limit.
    writeFile(DatabaseFileFolder + "oud.txt", "oud", 7 * 31);
    // This file is new, so its age does not keep it out; that it is missing from the archive comes
    // from another rule than the one for oud.txt.
    writeFile(DatabaseFileFolder + "Backup.txt", "nooit");
    writeFile(ReportsFolder + "mijn.fr3", "<?xml version=\"1.0\"?><Report/>");
    reg().WriteInteger("BUinterval", 3);
    const QString zip = archive("rt.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "Aanmaken database back-up....", true, false, false, true));
    EXPECT_TRUE(dm->DatabaseOpen());
    EXPECT_FALSE(anyError());
    // The count is 1 because order1.xml is the one message taken: oud.txt is too old and
    // Backup.txt is left out as well.
    EXPECT_TRUE(shownContains("Database (fbk), Locale instellingen, 1 EDI berichten (jonger dan 6 mnd), "
                              "Report-layouts back-up succesvol gecopieerd"));
    EXPECT_GT(reg().ReadDateTime("LastBUdatetime", TDateTime(0)).value, 0);
    // The backup moves the global BackupFolder to the folder of the archive. Tests that look in
    // the default folder set it back first.
    EXPECT_EQ(BackupFolder, work.path() + "/");
    QStringList names = TZipReader(zip).entryNames();
    for (const char *n : {"quivane.fbk", "QVDBase.ini", "berichten/order1.xml", "reports/mijn.fr3"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n;
    for (const char *n : {"oud.txt", "Backup.txt"})
        EXPECT_FALSE(names.contains(QLatin1String(n))) << n;
    // The item set names the database and the settings, although this archive also holds a message
    // and a layout.
    EXPECT_EQ(TQVglobalDmod::GetBackupItemSet(zip), TBackUpItemsSet(buiDatabase | buiRegistry));

    // Row, message, layout and setting are now removed or changed, so what is found after the
    // restore can only have come from the archive. The setting goes from 3 to 5 and has to be 3
    // again.
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'ZZ'");
    QFile::remove(DatabaseFileFolder + "berichten/order1.xml");
    QFile::remove(ReportsFolder + "mijn.fr3");
    reg().WriteInteger("BUinterval", 5);
    messages->shown.clear();
    messages->answers = {mrYes}; // the settings too
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_FALSE(anyError());
    EXPECT_TRUE(dm->DatabaseOpen());
    EXPECT_EQ(rows("ZZ"), 1);
    EXPECT_EQ(readFile(DatabaseFileFolder + "berichten/order1.xml"), "<order/>");
    EXPECT_EQ(readFile(ReportsFolder + "mijn.fr3"), "<?xml version=\"1.0\"?><Report/>");
    EXPECT_EQ(reg().ReadInteger("BUinterval", 0), 3);
    // No restore file is left beside the database, no work folder or its claim.
    EXPECT_EQ(QDir(DatabaseFileFolder).entryList({"*.restore-*"}), QStringList());
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"quivane-bu-*"}, QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(BackupTest, RestoreFromTheMenuMakesTheSafetyBackupFirst)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Oud', 'OO')");
    const QString zip = archive("m.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    // This row exists in the live database but not in the archive. After the restore it has to be
    // gone from the database and present in the safety backup, which tells the two states apart.
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Nieuw', 'NN')");
    // The safety backup is looked for in the default folder, so BackupFolder is set to it whatever
    // the backup above left there.
    BackupFolder = DefaultBackupFolder;
    const QStringList before = archivesIn(DefaultBackupFolder);
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return QString(zip);
    };
    messages->answers = {mrOk, mrNo}; // sure; settings not
    ASSERT_TRUE(dm->DoRestoreDBaseBU(nullptr));
    const QStringList after = archivesIn(DefaultBackupFolder);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.last().startsWith("QVLbu_"));
    EXPECT_EQ(rows("OO"), 1);
    EXPECT_EQ(rows("NN"), 0);
    // The safety backup holds the state before the restore.
    QTemporaryDir check;
    // The dump from the safety backup is restored into a file of its own, so it can be counted
    // without touching the database that was just restored.
    TZipReader(DefaultBackupFolder + after.last()).extract(check.path(), {"*.fbk"});
    TFbServiceParams p;
    p.password = TQVglobalDmod::DefaultServerPassword();
    TFbServices::restore(p, check.filePath("quivane.fbk"), check.filePath("safety.fdb"));
    EXPECT_EQ(countIn(check.filePath("safety.fdb"), "SELECT COUNT(*) FROM UBDLANDCODES WHERE UDBCODE = 'NN'"),
              1);
}

// The first 64 KB of a database file overwritten: its header and first pages are gone.
void damageHead(const QString &file)
{
    QFile f(file);
    // ReadWrite keeps what the file already holds. WriteOnly would cut it to nothing first, and
    // the file would then be empty rather than damaged at its start.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(qsizetype(64) * 1024, '\x5a'));
}

// Counts messages, not occurrences, so a part that stands twice in one message counts once. It is
// used where a question may be asked exactly once or not at all.
int countShown(TestEnv::ScriptedMessages &messages, const QString &part)
{
    int n = 0;
    for (const auto &m : messages->shown)
        n += m.text.contains(part) ? 1 : 0;
    return n;
}

// A database that cannot be read has no safety backup: the restore says so in
// one question and goes on without it; No leaves everything as it was.
TEST_F(BackupTest, ADamagedOrMissingDatabaseIsRestoredFromTheMenuWithoutSafetyBackup)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Bewaard', 'BW')");
    const QString zip = archive("goed.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return QString(zip);
    };
    // Each reason is the text the question has to give. Overwriting and deleting are both tried on
    // a closed file and under an open connection, because the program learns of the damage at a
    // different moment in the two situations.
    const struct
    {
        const char *what;
        bool whileOpen; // the file is damaged under the running program
        std::function<void()> damage;
        int answer;
        const char *reason;
    } cases[] = {
        {"first 64 KB overwritten, restore declined", false, [&] { damageHead(dbPath()); }, mrNo,
         "geen Quivane (Firebird) database of de database is beschadigd"},
        {"first 64 KB overwritten while open", true, [&] { damageHead(dbPath()); }, mrYes,
         "geen Quivane (Firebird) database of de database is beschadigd"},
        {"file deleted", false, [&] { ASSERT_TRUE(QFile::remove(dbPath())); }, mrYes,
         "Het databasebestand bestaat niet."},
        {"file deleted while open", true, [&] { ASSERT_TRUE(QFile::remove(dbPath())); }, mrYes,
         "Het databasebestand bestaat niet."},
    };
    // The database is closed before it is copied, so the copy is a complete file with nothing
    // still to be written. It already holds BW, which went in before the backup.
    dm->CloseDataBase(false);
    const QString intact = work.filePath("intact.fdb");
    ASSERT_TRUE(QFile::copy(dbPath(), intact));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Needed after the declined case, which leaves the damaged file behind. A successful
        // restore leaves an open database that the next case can go on with.
        if (!dm->DatabaseOpen()) {
            QFile::remove(dbPath());
            ASSERT_TRUE(QFile::copy(intact, dbPath()));
            dm->OpenTheDataBase();
        }
        ASSERT_TRUE(dm->DatabaseOpen());
        // Inserted after the archive was made, so LA has to be gone after a successful restore
        // while BW is there.
        exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Later', 'LA')");
        if (!c.whileOpen) dm->CloseDataBase(false);
        c.damage();
        if (!c.whileOpen) dm->OpenTheDataBase();
        // Damage under an open connection is not noticed by Connected, which still says yes;
        // opening a damaged or missing file leaves no connection. The restore has to cope with
        // both.
        EXPECT_EQ(dm->Connected(), c.whileOpen);
        BackupFolder = DefaultBackupFolder;
        const QStringList before = archivesIn(DefaultBackupFolder);
        messages->shown.clear();
        messages->answers = {mrOk, c.answer, mrNo}; // sure; without the safety backup; settings not
        EXPECT_EQ(dm->DoRestoreDBaseBU(nullptr), c.answer == mrYes);
        EXPECT_FALSE(anyError());
        EXPECT_FALSE(shownContains("Error BU"));
        EXPECT_EQ(countShown(messages, "kan niet gelezen worden"), 1);
        EXPECT_TRUE(shownContains(QLatin1String(c.reason)));
        // The same list as before means that no safety archive was left, not even an unfinished
        // one.
        EXPECT_EQ(archivesIn(DefaultBackupFolder), before);
        if (c.answer != mrYes) {
            EXPECT_FALSE(dm->Connected());
            continue;
        }
        ASSERT_TRUE(dm->DatabaseOpen());
        EXPECT_EQ(rows("BW"), 1);
        EXPECT_EQ(rows("LA"), 0);
    }
}

// A start on a damaged or missing database file offers the restore; the data
// of the backup are back and the program goes on with its start-up.
TEST_F(BackupTest, AStartWithoutAUsableDatabaseOffersTheRestore)
{
    reg().WriteInteger("clupdinterval", 0);
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Bewaard', 'BW')");
    const QString zip = archive("start.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", false, false, false, false));
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return QString(zip);
    };
    // The order matters. The second case does no damage itself, because the declined offer before
    // it left the file overwritten; the third deletes the database that the second restored.
    const struct
    {
        const char *what;
        std::function<void()> damage;
        int answer;
        const char *offer;
    } cases[] = {
        {"first 64 KB overwritten, offer declined", [&] { damageHead(dbPath()); }, mrNo, "Error DB 6\r\n"},
        {"first 64 KB overwritten", [] {}, mrYes, "Error DB 6\r\n"},
        {"file deleted", [&] { ASSERT_TRUE(QFile::remove(dbPath())); }, mrYes, "Database \r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Destroying the module closes its database, so the damage is done to a file this program
        // no longer uses. The new module below then plays the part of the next program start.
        QVglobalDmod = nullptr;
        dm.reset();
        c.damage();
        messages->shown.clear();
        messages->answers = {c.answer, mrNo}; // the offer; settings not
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        QVglobalDmod = dm.get();
        dm->QVglobalDmodCreate();
        // The lines below read the first message, so an empty list has to end the test here.
        ASSERT_FALSE(messages->shown.isEmpty());
        EXPECT_TRUE(messages->shown[0].text.startsWith(QLatin1String(c.offer)))
            << messages->shown[0].text.toStdString();
        EXPECT_TRUE(messages->shown[0].text.contains("Wilt u nu een database back-up terugzetten?"));
        EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));
        // No question about a safety backup: the start already said there is no database.
        EXPECT_EQ(countShown(messages, "kan niet gelezen worden"), 0);
        // After the offer no error, also not from the upgrade after the restore.
        for (qsizetype i = 1; i < messages->shown.size(); ++i)
            EXPECT_NE(messages->shown[i].type, TMsgDlgType::mtError) << messages->shown[i].text.toStdString();
        EXPECT_FALSE(shownContains("Fout bij updaten"));
        const QString restoredText =
            QStringLiteral("De back-up is teruggezet uit bestand:\r\n") + QDir::toNativeSeparators(zip);
        if (c.answer != mrYes) {
            EXPECT_FALSE(dm->Connected());
            EXPECT_EQ(dm->StatusText(), "Geen verbinding");
            EXPECT_FALSE(shownContains(restoredText));
            continue;
        }
        // The restore says that it succeeded.
        EXPECT_TRUE(shownContains(restoredText));
        ASSERT_TRUE(dm->DatabaseOpen());
        EXPECT_EQ(rows("BW"), 1);
        EXPECT_EQ(dm->StatusText(), "Verbonden");
        EXPECT_EQ(dm->tbSettings->FieldByName("APPLICNAME")->AsString(), "Quivane");
        dm->CloseDataBase(false);
    }
}

TEST_F(BackupTest, FirstStartStoresTheTimeAndMakesNoBackup)
{
    const QStringList before = archivesIn(BackupFolder);
    EXPECT_FALSE(dm->AutoDBaseBackup());
    // The values are in days: 0.01 is a little over 14 minutes, ample for the time between storing
    // and reading.
    EXPECT_NEAR(reg().ReadDateTime("LastBUdatetime", TDateTime(0)).value, TDateTime::now().value, 0.01);
    EXPECT_EQ(archivesIn(BackupFolder), before);
}

TEST_F(BackupTest, PeriodicBackupAsksFirstAndWritesIntoTheBackupFolder)
{
    reg().WriteInteger("BUinterval", 3);
    // Interval 3 falls due after 24 hours, so a last backup of two days ago makes this one due.
    reg().WriteDateTime("LastBUdatetime", TDateTime(TDateTime::now().value - 2));
    QString asked;
    ModalWindowRunner() = [&](QDialog &d) {
        asked = d.windowTitle();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(dm->AutoDBaseBackup());
    EXPECT_EQ(asked, "Database back-up");

    // The runner installed above still rejects windows, so a backup that is made now did not
    // depend on an answer. It also shows that the refused call did not store a new time: with the
    // time of the refusal stored, this backup would not be due.
    reg().WriteBool("BUconfirm", false);
    const QStringList before = archivesIn(BackupFolder);
    EXPECT_TRUE(dm->AutoDBaseBackup());
    EXPECT_EQ(archivesIn(BackupFolder).size(), before.size() + 1);
    EXPECT_TRUE(dm->DatabaseOpen());
    EXPECT_GT(reg().ReadDateTime("LastBUdatetime", TDateTime(0)).value, TDateTime::now().value - 0.01);
}

TEST_F(BackupTest, AFailingDatabaseBackupLeavesNoArchiveAndKeepsTheLastTime)
{
    FirebirdServer server;
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"engine refuses the database",
         [&] {
             dm->CloseDataBase(false);
             reg().WriteString("FBembeddeddbasepath", work.filePath("geen.fdb"));
         }},
        {"gbak ends with an error",
         [&] {
             dm->CloseDataBase(false);
             reg().WriteInteger("FBdbaseType", 1);
             reg().WriteString("ServerName", "127.0.0.1");
             reg().WriteString("ServerDatabase", "/nergens/QUIVANE.FDB");
             dm->BackupTestSeams.gbakProgram = "/bin/false";
         }},
    };
    // A fixed time that ends in half a day is exact in a double, so it can be compared for
    // equality when it is read back.
    const TDateTime last(45000.5);
    for (const Case &c : cases) {
        c.arrange();
        reg().WriteDateTime("LastBUdatetime", last);
        messages->shown.clear();
        EXPECT_FALSE(dm->BackUpDBaseToZipFile(archive("fout.qbu"), "x", false, false, false, true)) << c.what;
        EXPECT_FALSE(QFile::exists(archive("fout.qbu"))) << c.what;
        // The whole work folder is looked at, not just the archive's name, so a file left under
        // another name would show too.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList()) << c.what;
        EXPECT_EQ(QDir(QDir::tempPath()).entryList({"quivane-bu-*"}, QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList())
            << c.what;
        EXPECT_EQ(reg().ReadDateTime("LastBUdatetime", TDateTime(0)).value, last.value) << c.what;
        EXPECT_TRUE(shownContains("Error BU 1")) << c.what;
        EXPECT_FALSE(shownContains("succesvol")) << c.what;
    }
}

// An archive that cannot be written to the end (here: past the file size
// this process may write) leaves neither its part file nor its claim nor the
// work folder; its folder is noted for the clean-up at the next start first.
TEST_F(BackupTest, AnArchiveThatCannotBeWrittenLeavesNoTemporaries)
{
    // Without the database in the archive there is no dump to make, so the failure comes while the
    // zip file itself is written.
    reg().WriteBool("BUincludedbase", false);
    QByteArray noise(3 << 20, Qt::Uninitialized);
    // Random bytes hardly compress, so the 3 MB message stays far above the 1 MB that may be
    // written; zeros or text could shrink below it. The fixed seed gives the same bytes on each
    // run. The buffer is filled as 32-bit numbers, hence the division by 4.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile(DatabaseFileFolder + "berichten/groot.xml", noise);
    const QString folder = work.filePath("elders");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The limit holds for whatever file this process writes, the database included, so the
    // database is closed before the limit is lowered.
    dm->CloseDataBase(false);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    lowered.rlim_cur = 1 << 20;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is what the backup has to deal with.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const bool made = dm->BackUpDBaseToZipFile(folder + "/x.qbu", "x", false, false, false, true);
    // Limit and signal are put back before the first expectation, so a failing check cannot leave
    // them in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QFile::remove(DatabaseFileFolder + "berichten/groot.xml");
    EXPECT_FALSE(made);
    EXPECT_TRUE(shownContains("Fout tijdens ZIPPEN database"));
    EXPECT_FALSE(shownContains("succesvol"));
    // Hidden names are listed as well, so a leftover whose name starts with a dot is found too.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"quivane-bu-*"}, QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(reg().ReadString("LastBUfolder", ""), folder);
}

TEST_F(BackupTest, ASettingsOnlyArchiveIsRestoredAfterTheOneConfirmation)
{
    reg().WriteBool("BUincludedbase", false);
    reg().WriteString("BedrNaam", "Bollen BV");
    const QString zip = archive("inst.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    // The list is compared as a whole: with the database switched off and no messages or layouts
    // present, the settings file is the single entry.
    EXPECT_EQ(TZipReader(zip).entryNames(), QStringList{"QVDBase.ini"});
    reg().WriteString("BedrNaam", "Anders");
    messages->shown.clear();
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_EQ(reg().ReadString("BedrNaam", ""), "Bollen BV");
    EXPECT_TRUE(shownContains("bevat alleen locale instellingen"));
    // With nothing but settings in the archive, the confirmation already covers them. Asking
    // separately about the settings belongs to archives that hold a database too.
    EXPECT_FALSE(shownContains("Wilt u ook alle instellingen"));
    EXPECT_TRUE(dm->DatabaseOpen());
}

TEST_F(BackupTest, AWindowsArchiveComesBackWithoutItsPathsForeignPasswordsAndLayouts)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Windows', 'WW')");
    // The dump is made while WW exists and the row is deleted right after, so WW can only come
    // back by way of the archive.
    const QString fbk = work.filePath("w.fbk");
    {
        TFbServiceParams p;
        p.password = TQVglobalDmod::DefaultServerPassword();
        TFbServices::backup(p, dbPath(), fbk);
    }
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'WW'");
    // These are the local values that have to survive: the archive brings another SMTP password
    // and an export path of another computer. BedrNaam is the setting that may be taken over.
    RegForm->SetEDIPassWordToReg("huidig", "SMTPpassword");
    reg().WriteString("ExportPath", "/home/gebruiker/export");
    // There is no key fingerprint in these settings, and an empty fingerprint matches no key. Both
    // passwords therefore count as foreign, whatever their text is.
    const QByteArray ini = "[SettingsHKCU]\r\n"
                           "BedrNaam [rdString] =Windows BV\r\n"
                           "ExportPath [rdString] =C:\\Users\\Jan\\Documents\\Quivane\\export\r\n"
                           "SMTPpassword [rdString] =0A1B2C3D4E\r\n"
                           "KR_PW [rdString] =99AABB\r\n"
                           "KR_PWEnc [rdInteger] =1\r\n";
    const QString zip = archive("windows.qbu");
    // Upper case names, backslashes as separators and a letter outside ASCII all have to be
    // understood. The two layouts differ in their root element: TfrxReport marks the one that is
    // not restored, Report the one that is.
    makeWindowsArchive(zip,
                       {{"QUIVANE.FBK", readFile(fbk)},
                        {"QVDBase.ini", ini},
                        {"Reports\\fastreport.fr3", "<?xml version=\"1.0\"?><TfrxReport Version=\"6\"/>"},
                        {"Reports\\eigen.fr3", "<?xml version=\"1.0\"?><Report/>"},
                        {QStringLiteral("Berichten\\bericht \u00e9.xml"), "<x/>"}});
    messages->answers = {mrOk, mrYes}; // the layouts not restored; the settings too
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_FALSE(anyError());
    EXPECT_EQ(rows("WW"), 1);
    EXPECT_EQ(reg().ReadString("BedrNaam", ""), "Windows BV");
    EXPECT_EQ(reg().ReadString("ExportPath", ""), "/home/gebruiker/export");
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("SMTPpassword"), "huidig");
    // No KR_PW was stored here before, so nothing may be stored afterwards. Its KR_PWEnc mark has
    // to stay away too, or it would describe a password that is not there.
    EXPECT_FALSE(reg().ValueExists("KR_PW"));
    EXPECT_FALSE(reg().ValueExists("KR_PWEnc"));
    EXPECT_TRUE(shownContains("Voer deze wachtwoorden zo nodig opnieuw in"));
    EXPECT_TRUE(shownContains("ketenregistratie (KRE)"));
    EXPECT_TRUE(QFile::exists(ReportsFolder + "eigen.fr3"));
    EXPECT_FALSE(QFile::exists(ReportsFolder + "fastreport.fr3"));
    EXPECT_TRUE(shownContains("FastReport"));
    // The backslash has become a folder, and the name keeps its case and its accented letter.
    EXPECT_TRUE(QFile::exists(DatabaseFileFolder + QStringLiteral("Berichten/bericht \u00e9.xml")));
}

TEST_F(BackupTest, PasswordsKeptInClearAreEncipheredAtStartAndNeverBackedUpInClear)
{
    reg().WriteBool("BUincludedbase", false);
    // As an older version kept them.
    const auto writeClear = [this] {
        // The leading space is part of the password and has to survive enciphering and reading
        // back; trimming anywhere on the way would show. Deleting the Enc value marks the stored
        // text as not enciphered.
        reg().WriteString("ServerPassWord", " server-geheim");
        reg().DeleteValue("ServerPassWordEnc");
        reg().WriteString("KR_PW", "kr-geheim");
        reg().DeleteValue("KR_PWEnc");
    };
    writeClear();
    {
        // Constructing the form is enough: it finds the passwords without their Enc mark,
        // enciphers them and sets the mark.
        const TRegForm start; // the next start
    }
    EXPECT_TRUE(reg().ReadBool("ServerPassWordEnc", false));
    EXPECT_TRUE(reg().ReadBool("KR_PWEnc", false));
    EXPECT_FALSE(reg().ReadString("ServerPassWord", "").contains("geheim"));
    EXPECT_FALSE(reg().ReadString("KR_PW", "").contains("geheim"));
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), " server-geheim");
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("KR_PW"), "kr-geheim");

    // Put back in clear since (by an older version, or a restore): the backup enciphers them first.
    writeClear();
    const QString zip = archive("a.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    const QByteArray ini = TZipReader(zip).readEntry(QStringLiteral("QVDBase.ini"));
    // Both passwords contain this word, so one search covers the two of them.
    EXPECT_FALSE(ini.contains("geheim")) << ini.constData();
    EXPECT_TRUE(ini.contains("ServerPassWordEnc")) << ini.constData();
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), " server-geheim");
}

TEST(BackupRules, PasswordKeyFingerprints)
{
    const QString key = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QString fp = PasswordKeyFingerprint(key);
    // Changes the last digit into another hexadecimal digit: 0 becomes 1, anything else becomes 0.
    // The form stays right, so only the comparison itself can refuse it.
    QString badMac = fp;
    badMac[badMac.size() - 1] = badMac.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    // "HS256:" has six characters, so leaving out eight also drops the first two digits of the
    // salt. 30 of its 32 digits remain, and the fingerprint has to be refused on its form.
    const QString shortSalt = QStringLiteral("HS256:") + fp.mid(8);
    // What older versions wrote for the key 1A2B3C4D: the start of its SHA-256.
    const QString oldFp = QStringLiteral("aacf7fe6");
    struct Case
    {
        QString key;
        QString fingerprint;
        bool matches;
    };
    // Spaces around a fingerprint are ignored, and the short old form is compared without regard
    // to case, but the key itself has to match to the letter. The last case takes the right first
    // 8 digits of the full key's SHA-256 and is refused all the same: that form is accepted for
    // 8-digit keys only.
    const Case cases[] = {
        {key, fp, true},
        {key, QStringLiteral(" ") + fp + QStringLiteral(" "), true},
        {key.toLower(), fp, false}, // the cipher takes the key text as it is
        {QStringLiteral("00112233445566778899AABBCCDDEEFE"), fp, false},
        {key, badMac, false},
        {key, shortSalt, false},
        {key, QString(), false},
        {key, fp.left(fp.size() - 2), false},
        {QStringLiteral("1A2B3C4D"), oldFp, true},
        {QStringLiteral("1A2B3C4D"), oldFp.toUpper(), true},
        {QStringLiteral("1A2B3C4E"), oldFp, false},
        {QStringLiteral("1A2B3C4D"), QString(), false},
        {QStringLiteral("1A2B3C4D"), fp, false},
        // the old form never stands for a full key
        {key,
         QString::fromLatin1(
             QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(8)),
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasswordKeyMatchesFingerprint(c.key, c.fingerprint), c.matches)
            << c.key.toStdString() << " " << c.fingerprint.toStdString();
}

namespace {

// Gives the fingerprint that stands in an archive's settings, or an empty string when there is
// none. The lines may end in a carriage return; the lazy group together with the optional \r keeps
// it out of the result, where it would spoil a comparison.
QString fingerprintIn(const QString &zip)
{
    const QString ini = QString::fromLatin1(TZipReader(zip).readEntry(QStringLiteral("QVDBase.ini")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(?m)^PasswordKeyFingerprint=(.*?)\r?$")).match(ini);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Writes the key directly into the current user's settings. From then on the program works as on
// an installation with that key, while passwords stored earlier remain under the old one.
void setUsersKey(const QString &key)
{
    TSettingsHive::currentUser().setValue(QStringLiteral("Software/Holmarune/Quivane"),
                                          QStringLiteral("PasswordStoreKey"), TRegValue::string(key));
}

} // namespace

TEST_F(BackupTest, ANewBackupCarriesASaltedFingerprintAndAnotherKeyIsDetected)
{
    reg().WriteBool("BUincludedbase", false);
    RegForm->SetEDIPassWordToReg("smtp-geheim", "SMTPpassword");
    const QString key = TRegForm::PasswordStoreKey();
    ASSERT_EQ(key.size(), 32);
    const QString zip = archive("a.qbu");
    const QString again = archive("b.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    // Two backups of the same state with the same key: what differs between their fingerprints
    // comes from the salt.
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(again, "x", true, false, false, false));
    const QByteArray ini = TZipReader(zip).readEntry(QStringLiteral("QVDBase.ini"));
    EXPECT_FALSE(ini.contains("smtp-geheim"));
    EXPECT_FALSE(ini.toUpper().contains(key.toLatin1()));

    const QString fp = fingerprintIn(zip);
    // A salt and a check value, each of 32 hexadecimal digits, behind the name of the method.
    const QRegularExpression form(QStringLiteral("^HS256:[0-9A-F]{32}:[0-9A-F]{32}$"));
    EXPECT_TRUE(form.match(fp).hasMatch()) << fp.toStdString();
    EXPECT_TRUE(form.match(fingerprintIn(again)).hasMatch());
    EXPECT_NE(fingerprintIn(again), fp); // a salt of its own each time
    // The first 8 digits of this hash are what the old form of fingerprint consisted of. They may
    // not turn up in the new one.
    const QByteArray sha =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper();
    EXPECT_FALSE(fp.contains(QString::fromLatin1(sha.left(8))));

    // The same installation: the password comes back.
    RegForm->SetEDIPassWordToReg("ander", "SMTPpassword");
    messages->shown.clear();
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("SMTPpassword"), "smtp-geheim");
    EXPECT_FALSE(shownContains("Voer deze wachtwoorden zo nodig opnieuw in"));

    // Another key: the backup's cipher text is not taken, the current password stays.
    setUsersKey(QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
    // Set after the key was changed, so this password is enciphered under the new key. Set before,
    // it could not be read back below, and the test would say nothing about the restore.
    RegForm->SetEDIPassWordToReg("ander", "SMTPpassword");
    messages->shown.clear();
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("SMTPpassword"), "ander");
    EXPECT_TRUE(shownContains("Voer deze wachtwoorden zo nodig opnieuw in"));
    EXPECT_TRUE(shownContains("uitgaande e-mail (SMTP)"));
}

TEST_F(BackupTest, ABackupMadeUnderTheOldKeyStillGivesItsPasswords)
{
    // A settings-only backup of an older version: the passwords under its
    // 8-digit key and, as fingerprint, the start of the key's SHA-256.
    const QString oldKey = QStringLiteral("5EED1234");
    // The passwords are enciphered here with the old key itself, so the archive is one that this
    // key can really open. KR_PW has its Enc mark; SMTPpassword has none and still has to be read
    // as enciphered.
    const QByteArray ini = "[SettingsHKCU]\r\n"
                           "BedrNaam [rdString] =Oud BV\r\n"
                           "SMTPpassword [rdString] =" +
                           EncryptStringHex("oud-smtp", oldKey).toLatin1() +
                           "\r\n"
                           "KR_PW [rdString] =" +
                           EncryptStringHex("oud-kre", oldKey).toLatin1() +
                           "\r\n"
                           "KR_PWEnc [rdInteger] =1\r\n"
                           "\r\n"
                           "[QuivaneBackup]\r\n"
                           "PasswordKeyFingerprint=02a38d4b\r\n";
    const QString zip = archive("oud.qbu");
    makeWindowsArchive(zip, {{"QVDBase.ini", ini}});

    // The installation had that key; its next start replaces it.
    setUsersKey(oldKey);
    {
        // The start finds an 8-digit key and replaces it by one of 32 digits. The old key is kept
        // under PasswordStoreOldKey, and that is what lets the restore open older backups.
        TRegForm start;
    }
    const QString key = TRegForm::PasswordStoreKey();
    ASSERT_EQ(key.size(), 32);
    // The current password differs from the one in the archive, so finding "oud-smtp" later proves
    // that the archive's password was taken.
    RegForm->SetEDIPassWordToReg("nieuw", "SMTPpassword");

    reg().WriteBool("BUincludedbase", false);
    messages->shown.clear();
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_EQ(reg().ReadString("BedrNaam", ""), "Oud BV");
    EXPECT_FALSE(shownContains("Voer deze wachtwoorden zo nodig opnieuw in"));
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("SMTPpassword"), "oud-smtp");
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("KR_PW"), "oud-kre");
    // Compares the stored text rather than the password: it was opened with the old key and
    // enciphered again, not copied. The comparison relies on the cipher giving the same text for
    // the same password and key.
    EXPECT_EQ(reg().ReadString("SMTPpassword", ""), EncryptStringHex("oud-smtp", key)); // under the new key

    // On an installation that never had that key it is told as before.
    setUsersKey(QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
    // The remembered old key has to go as well. With only the current key replaced, the
    // fingerprint would still match the old one and the passwords would be taken.
    TSettingsHive::currentUser().deleteValue(QStringLiteral("Software/Holmarune/Quivane"),
                                             QStringLiteral("PasswordStoreOldKey"));
    RegForm->SetEDIPassWordToReg("nieuw", "SMTPpassword");
    messages->shown.clear();
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_EQ(RegForm->GetEDIPassWordFromReg("SMTPpassword"), "nieuw");
    EXPECT_TRUE(shownContains("ketenregistratie (KRE)"));
}

TEST_F(BackupTest, BadArchivesChangeNothing)
{
    // The row and the company name are the state that has to be found unchanged after each
    // archive. Because a refusal changes nothing, the loop needs no reset between the cases.
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Blijft', 'BB')");
    reg().WriteString("BedrNaam", "Blijft BV");
    // Starts with the signature of a zip entry, so it looks like an archive until the rest is
    // read.
    writeFile(archive("kapot.qbu"), "PK\x03\x04 dit is geen zip");
    makeWindowsArchive(archive("oud.qbu"),
                       {{"QUIVANE.FDB", "oude database"}, {"QVDBase.ini", "[SettingsHKCU]\r\n"}});
    makeWindowsArchive(archive("bde.qbu"), {{"UDBlandcodes.DB", "x"}});
    // The name is the right one but the content is no gbak dump, so the refusal has to come from
    // reading the dump, not from looking at the names.
    makeWindowsArchive(archive("fbk.qbu"), {{"quivane.fbk", "geen gbak bestand"}});
    makeWindowsArchive(archive("leeg.qbu"), {{"iets.doc", "x"}});
    // The settings in this archive are valid and would change BedrNaam to "Weg". One entry whose
    // path climbs out of the folder has to stop the whole restore, these settings included.
    makeWindowsArchive(archive("uit.qbu"), {{"QVDBase.ini", "[SettingsHKCU]\r\nBedrNaam [rdString] =Weg\r\n"},
                                            {"../../ontsnapt.xml", "<x/>"}});
    struct Case
    {
        const char *file = nullptr;
        const char *shown = nullptr;
        QList<int> answers;
    };
    const Case cases[] = {
        {"kapot.qbu", "Error ZIP", {}},
        {"oud.qbu", "Error BU 5", {}},
        {"bde.qbu", "Geen geldige Tormelind/Quivane 15 backup", {}},
        {"fbk.qbu", "Error BU 6", {}},
        {"leeg.qbu", "Geen geldig Tormelind backup bestand.", {}},
        {"uit.qbu", "Error ZIP 4", {mrOk}},
    };
    for (const Case &c : cases) {
        messages->shown.clear();
        messages->answers = c.answers;
        EXPECT_FALSE(dm->RestoreDBaseBUfromZipFile(archive(QLatin1String(c.file)))) << c.file;
        EXPECT_TRUE(shownContains(QLatin1String(c.shown))) << c.file;
        EXPECT_TRUE(dm->DatabaseOpen()) << c.file;
        EXPECT_EQ(rows("BB"), 1) << c.file;
        EXPECT_EQ(reg().ReadString("BedrNaam", ""), "Blijft BV") << c.file;
    }
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/ontsnapt.xml"));
    EXPECT_FALSE(QFile::exists(QDir(DatabaseFileFolder).absoluteFilePath("../../ontsnapt.xml")));
}

// A backup with a damaged entry. A damaged database backup or settings file
// refuses the whole backup with nothing changed; damaged messages are named in
// the question, and on OK the database, the settings and the other messages
// come back without them (Annuleer changes nothing).
TEST_F(BackupTest, ADamagedEntryRefusesTheBackupOrIsLeftOutByName)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Oud', 'OO')");
    writeFile(DatabaseFileFolder + "berichten/goed.xml", "<goed/>");
    writeFile(DatabaseFileFolder + "berichten/kapot.xml", "<kapot/>");
    // The backup is made between this line and the later "Blijft BV", so the company name tells
    // whether the settings came from the archive.
    reg().WriteString("BedrNaam", "Uit back-up");
    const QString base = archive("basis.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(base, "x", true, false, false, false));
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'OO'");
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Nieuw', 'NN')");
    reg().WriteString("BedrNaam", "Blijft BV");
    struct Case
    {
        const char *entry = nullptr;
        QList<int> answers;
        bool restored = false;
        const char *shown = nullptr;
    };
    // The refusals first: the last case changes the database.
    const Case cases[] = {
        {"quivane.fbk", {}, false, "Error BU 8"},
        {"QVDBase.ini", {}, false, "Error BU 8"},
        {"berichten/kapot.xml", {mrCancel}, false, "Uitpakken database mislukt."},
        {"berichten/kapot.xml", {mrOk, mrYes}, true, "Uitpakken database mislukt."}, // settings too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // Both messages are removed in each round. If goed.xml is there afterwards, the restore of
        // this round has written it.
        QFile::remove(DatabaseFileFolder + "berichten/goed.xml");
        QFile::remove(DatabaseFileFolder + "berichten/kapot.xml");
        // The position in the table gives the file name, 0.qbu to 3.qbu. The entry's name would
        // not do, as two cases damage the same one.
        const QString zip = archive(QStringLiteral("%1.qbu").arg(&c - cases));
        ASSERT_TRUE(QFile::copy(base, zip));
        BreakTestZipCheckSum(zip, QLatin1String(c.entry));
        messages->shown.clear();
        messages->answers = c.answers;
        EXPECT_EQ(dm->RestoreBackupFile(zip, nullptr, false), c.restored);
        EXPECT_TRUE(shownContains(QLatin1String(c.shown)));
        EXPECT_TRUE(shownContains(QLatin1String(c.entry)));
        EXPECT_FALSE(shownContains("Geen instellingen bestand"));
        EXPECT_TRUE(dm->DatabaseOpen());
        EXPECT_EQ(rows("OO"), c.restored ? 1 : 0);
        EXPECT_EQ(rows("NN"), c.restored ? 0 : 1);
        // Row, setting and message have to agree on one outcome: everything from the archive, or
        // everything as it was. A mixture would mean that a refused restore had already begun to
        // write.
        EXPECT_EQ(reg().ReadString("BedrNaam", ""), c.restored ? "Uit back-up" : "Blijft BV");
        EXPECT_EQ(readFile(DatabaseFileFolder + "berichten/goed.xml"), c.restored ? "<goed/>" : "");
        EXPECT_FALSE(QFile::exists(DatabaseFileFolder + "berichten/kapot.xml"));
        // Neither files of a begun restore nor half-written messages may stay behind, whether the
        // backup was refused or restored.
        EXPECT_EQ(QDir(DatabaseFileFolder).entryList({"*.restore-*", "*.part-*"}), QStringList());
    }
}

// A backup written again by the zip program as a Zip64 archive comes back whole.
TEST_F(BackupTest, AZip64BackupIsRestored)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Oud', 'OO')");
    writeFile(DatabaseFileFolder + "berichten/order.xml", "<order/>");
    const QString base = archive("basis.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(base, "x", true, false, false, false));
    QTemporaryDir unpacked;
    TZipReader(base).extract(unpacked.path(), {"*"});
    const QString zip64 = archive("zip64.qbu");
    QProcess zip;
    // The program packs "." from here, so the entries get the same relative names as in the first
    // archive. Packed from elsewhere they would carry a folder in front, and the dump would not be
    // found.
    zip.setWorkingDirectory(unpacked.path());
    // -fz makes the program use the Zip64 form even for small files, -r takes the subfolders along
    // and -q keeps it quiet. The zip program has to be installed: if it cannot be started, the
    // wait below fails.
    zip.start("zip", {"-q", "-r", "-fz", zip64, "."});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'OO'");
    QFile::remove(DatabaseFileFolder + "berichten/order.xml");

    messages->shown.clear();
    messages->answers = {mrNo}; // not the settings
    EXPECT_TRUE(dm->RestoreBackupFile(zip64, nullptr, false));
    EXPECT_FALSE(anyError());
    EXPECT_EQ(rows("OO"), 1);
    EXPECT_EQ(readFile(DatabaseFileFolder + "berichten/order.xml"), "<order/>");
}

// A backup with an entry beyond the zip limits is refused whole: the database
// keeps its rows, no message or layout comes back, and the entry is never
// held in memory.
TEST_F(BackupTest, AnArchiveBeyondTheZipLimitsChangesNothing)
{
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Oud', 'OO')");
    writeFile(DatabaseFileFolder + "berichten/b1.txt", "bericht");
    const QString base = archive("basis.qbu");
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(base, "x", true, false, false, false));
    // The size of the ordinary entries when unpacked, needed to set a total limit that they fit in
    // and the added entry does not.
    qint64 unpacked = 0;
    const TZipReader reader(base);
    for (const TZipEntry &e : reader.entries())
        unpacked += e.size;
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'OO'");
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Nieuw', 'NN')");
    QFile::remove(DatabaseFileFolder + "berichten/b1.txt");

    const qint64 bomb = qint64(96) << 20;
    struct Case
    {
        const char *what;
        const char *entry;
        qint64 size;
        bool stored;
        qint64 total; // the limit, 0 = as it stands
        const char *code;
    };
    // Zeros deflate to about a thousandth, so the first two cases break the ratio limit. The third
    // is stored, with a ratio of 1, and has to be caught by the total: the limit is 1 MB above the
    // ordinary entries and the added one takes 4 MB, so it is passed by 3 MB.
    const Case cases[] = {
        {"a message packed beyond the ratio", "berichten/bom.txt", bomb, false, 0, "Error ZIP 7"},
        {"a layout packed beyond the ratio", "reports/bom.fr3", bomb, false, 0, "Error ZIP 7"},
        {"a message beyond the total", "berichten/groot.txt", 4 << 20, true, unpacked + (1 << 20),
         "Error ZIP 6"},
    };
    // DefaultZipLimits gives access to the limits the whole process uses, so the old values are
    // kept to be put back.
    const TZipLimits saved = DefaultZipLimits();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = archive(QStringLiteral("%1.qbu").arg(&c - cases));
        copyWithZeros(base, zip, QLatin1String(c.entry), c.size, c.stored);
        if (c.total) DefaultZipLimits().maxTotal = c.total;
        messages->shown.clear();
        messages->answers = {mrYes}; // the messages too
        {
            // On Linux, writing 5 here sets the peak of resident memory, VmHWM, back to the
            // present use. Without it the peak of earlier work would be counted as growth of this
            // restore.
            QFile reset("/proc/self/clear_refs");
            if (reset.open(QIODevice::WriteOnly)) reset.write("5");
        }
        const qint64 before = statusKiB("VmRSS:");
        EXPECT_FALSE(dm->RestoreDBaseBUfromZipFile(zip));
        // Peak minus starting level is what the restore took at its highest moment, even if it was
        // freed again before returning.
        const qint64 grown = statusKiB("VmHWM:") - before;
        DefaultZipLimits() = saved;
        RecordProperty(std::string("peak_kib_") + c.what, std::to_string(grown));
        // 48 MB is half of the 96 MB entry, so unpacking that entry whole in memory cannot stay
        // below it, while ordinary work has room.
        EXPECT_LT(grown, 48 * 1024);
        EXPECT_TRUE(shownContains(QLatin1String(c.code)));
        EXPECT_TRUE(dm->DatabaseOpen());
        EXPECT_EQ(rows("NN"), 1);
        EXPECT_EQ(rows("OO"), 0);
        EXPECT_FALSE(QFile::exists(DatabaseFileFolder + "berichten/b1.txt"));
        EXPECT_FALSE(QFile::exists(DatabaseFileFolder + QLatin1String(c.entry)));
        EXPECT_FALSE(QFile::exists(ReportsFolder + "bom.fr3"));
    }
}

TEST_F(BackupTest, AnArchiveFolderThatCannotBeUsedIsRefused)
{
    // The first folder does not exist. The second one does, but it is the program's own TempFolder
    // and is refused as a place for an archive.
    for (const QString &folder : {work.filePath("bestaat-niet"), TempFolder}) {
        messages->shown.clear();
        EXPECT_FALSE(dm->BackUpDBaseToZipFile(folder + "/x.qbu", "x", true, false, false, true))
            << folder.toStdString();
        EXPECT_TRUE(anyError());
        EXPECT_FALSE(QFile::exists(folder + "/x.qbu"));
        EXPECT_TRUE(dm->DatabaseOpen());
    }
}

TEST_F(BackupTest, AMissingBackupFolderNamesTheFolderTheBackupGoesTo)
{
    // Both folders are global values that the loop changes, so they are kept here and put back
    // after the last case.
    const QString oldDefault = DefaultBackupFolder;
    const QString oldFolder = BackupFolder;
    QStringList startFolders;
    // Takes the place of the window for saving: it notes the folder it is offered and accepts the
    // proposed name there, as a user who just presses OK.
    dm->BackupTestSeams.saveFile = [&](QWidget *, const QString &, const QString &folder, const QString &name,
                                       const QString &) {
        startFolders << folder;
        return QDir(folder).filePath(name);
    };
    // A documents folder that cannot hold a backup folder: a file stands in its place.
    writeFile(work.filePath("documenten"), "geen map");
    const QString home = QDir::homePath() + "/";
    const QString moved = "Uw back-up map (%1) kan niet gevonden worden.\r\nBack-up komt in standaard "
                          "back-up map %2";
    const QString none = "Uw back-up map (%1) kan niet gevonden of aangemaakt worden.\r\nBack-up komt in "
                         "map %2";
    struct Case
    {
        QString defaultFolder, missing, used, note;
    };
    // In the first case the default folder can be made, so the backup moves there with a note. In
    // the second the missing folder is the default itself; it is made without a note. In the last
    // two a file stands where the default's parent should be, so no folder can be made and the
    // backup goes to the home folder.
    const QList<Case> cases{
        {work.filePath("standaard/"), work.filePath("weg/"), work.filePath("standaard/"), moved},
        {work.filePath("standaard2/"), work.filePath("standaard2/"), work.filePath("standaard2/"), {}},
        {work.filePath("documenten/backups/"), work.filePath("weg/"), home, none},
        {work.filePath("documenten/backups/"), work.filePath("documenten/backups/"), home, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing.toStdString());
        DefaultBackupFolder = c.defaultFolder;
        BackupFolder = c.missing;
        startFolders.clear();
        messages->shown.clear();
        const QStringList before = archivesIn(c.used);
        ASSERT_TRUE(dm->MakeDBaseBackup("Maak Database back-up", ".qbu", true, false));
        // Without a note the success message is the only one; with a note it comes second. The
        // checks below read the first and last message, so a wrong number has to end the test
        // here.
        ASSERT_EQ(messages->shown.size(), c.note.isEmpty() ? 1 : 2);
        if (!c.note.isEmpty()) {
            EXPECT_EQ(messages->shown[0].text,
                      c.note.arg(QDir::toNativeSeparators(c.missing), QDir::toNativeSeparators(c.used)));
        }
        // The success message names the file where the archive is.
        EXPECT_TRUE(messages->shown.last().text.contains(QDir::toNativeSeparators(c.used) + "QVLbu_"))
            << messages->shown.last().text.toStdString();
        EXPECT_EQ(startFolders, QStringList{c.used});
        EXPECT_EQ(BackupFolder, c.used);
        const QStringList after = archivesIn(c.used);
        EXPECT_EQ(after.size(), before.size() + 1);
        // Removes just what this case added. The folder can be the user's home, where archives
        // from before have to stay.
        for (const QString &f : after)
            if (!before.contains(f)) QFile::remove(c.used + f);
    }
    DefaultBackupFolder = oldDefault;
    BackupFolder = oldFolder;
}

// Puts a small script named xdg-email at the front of PATH, so the program starts it instead of a
// mail client. The script writes its arguments to a file, one per line, and ends with the exit
// code the test asked for. PATH is changed for as long as the object lives, hence the blocks
// around its use.
class RecordingMailClient
{
public:
    QTemporaryDir dir;
    // Read when the members are initialised, before the constructor puts its own folder in front,
    // so the destructor can restore the real value.
    QByteArray oldPath = qgetenv("PATH");
    explicit RecordingMailClient(int exitCode)
    {
        QDir().mkpath(dir.filePath("bin"));
        QFile f(dir.filePath("bin/xdg-email"));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                dir.filePath("args").toUtf8() + "'\nexit " + QByteArray::number(exitCode) + "\n");
        f.close();
        // A new file is not executable, and the search through PATH would pass it over.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", dir.filePath("bin").toUtf8() + ":" + oldPath);
    }
    ~RecordingMailClient() { qputenv("PATH", oldPath); }
    QStringList args() const
    {
        return QString::fromUtf8(readFile(dir.filePath("args"))).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(BackupTest, BackupGoesToTheMailClientWithTheChosenAddress)
{
    reg().WriteString("BedrNaam", "Bollen BV");
    // 3000 bytes is 2.93 KB, which the window has to show as 3 KB.
    writeFile(archive("QVLbu_1.qbu"), QByteArray(3000, 'x'));
    QString info;
    ModalWindowRunner() = [&](QDialog &d) {
        // A cast to a reference throws when another window is opened, so a wrong dialog cannot go
        // unnoticed.
        auto &form = dynamic_cast<TEmailDlgForm &>(d);
        info = form.InfoLabel1->text();
        // The spaces are meant: both the mail client and the stored setting have to get the
        // address without them.
        form.EmailEdit->setText(" klant@bollen.nl ");
        form.AlwaysSendCheckBox->setChecked(true);
        form.OKButtonClick();
        return d.result();
    };
    {
        RecordingMailClient client(0);
        dm->Email_BUfile(archive("QVLbu_1.qbu"));
        const QStringList args = client.args();
        EXPECT_TRUE(args.contains("--attach"));
        EXPECT_TRUE(args.contains(QFileInfo(archive("QVLbu_1.qbu")).absoluteFilePath()));
        EXPECT_TRUE(args.contains("Bollen BV QVLbu_1.qbu"));
        EXPECT_TRUE(args.contains("klant@bollen.nl"));
    }
    EXPECT_EQ(info, "Bestand:  QVLbu_1.qbu\r\nGrootte:  3 KB");
    EXPECT_EQ(reg().ReadString("BUemailaddress", ""), "klant@bollen.nl");
    EXPECT_FALSE(anyError());
    {
        // The script still notes its arguments but ends with 3, and that exit code has to be
        // reported as an error.
        RecordingMailClient failing(3);
        dm->Email_BUfile(archive("QVLbu_1.qbu"));
        EXPECT_TRUE(shownContains("Error MAIL"));
    }
}

TEST(BackupEmail, AddressCheck)
{
    struct Case
    {
        const char *address;
        const char *problem; // part of the message, or empty
    };
    const Case cases[] = {
        {"  ", "E-mail adres niet ingevuld"},
        {"geen-at.nl", "geen-at.nl is niet een geldig e-mail adres"},
        {"a@.nl", "is niet een geldig"},
        {"a@b", "is niet een geldig"},
        {"a@b.c", ""},
        {"x@y.nl", ""},
    };
    for (const Case &c : cases) {
        const QString p = TEmailDlgForm::AddressProblem(QLatin1String(c.address));
        if (*c.problem)
            EXPECT_TRUE(p.contains(QLatin1String(c.problem))) << c.address;
        else
            EXPECT_TRUE(p.isEmpty()) << c.address;
    }
}

// The private server: "localhost" takes the service route and restores beside
// the server's database; "127.0.0.1" counts as another computer: gbak, and a
// restore into the local file only.
TEST_F(BackupTest, ServerRoundTripsByServiceAndByGbak)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString serverFile = server.dataPath("QUIVANE.FDB");
    ASSERT_TRUE(QFile::copy(dbPath(), serverFile));
    QFile::setPermissions(serverFile,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    for (const char *host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // The connection is closed before the settings change, so that OpenTheDataBase makes a new
        // one to the host of this round.
        dm->CloseDataBase(false);
        reg().WriteInteger("FBdbaseType", 1);
        reg().WriteString("ServerName", QLatin1String(host));
        reg().WriteInteger("ServerPort", server.port());
        reg().WriteString("ServerDatabase", serverFile);
        reg().WriteString("ServerUserName", server.user());
        TQVglobalDmod::WriteServerPassword(server.password());
        reg().WriteInteger("UserRightsLevel", 1);
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->DatabaseOpen());
        const bool remote = QLatin1String(host) == QLatin1String("127.0.0.1");
        // The proposed file name tells where the database was, so an archive from another computer
        // can be recognised by it.
        EXPECT_EQ(dm->DefaultBUfilename().startsWith("QVLbu_fromserver_"), remote);
        EXPECT_EQ(LocalServerAccount(server.port()), ::geteuid());
        exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Server', 'SV')");
        const QString zip = archive(QStringLiteral("server-%1.qbu").arg(QLatin1String(host)));
        ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
        EXPECT_TRUE(TZipReader(zip).entryNames().contains("quivane.fbk"));
        exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'SV'");
        messages->shown.clear();
        messages->answers = {mrNo}; // not the settings
        ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
        EXPECT_FALSE(anyError());
        ASSERT_TRUE(dm->DatabaseOpen());
        if (remote) {
            // The server's database stays as it was; the local file has the backup.
            EXPECT_EQ(rows("SV"), 0);
            // So far the counts went to the server. Its connection is closed before the local
            // file, which received the restore, is opened directly.
            dm->CloseDataBase(false);
            EXPECT_EQ(countIn(dbPath(), "SELECT COUNT(*) FROM UBDLANDCODES WHERE UDBCODE = 'SV'"), 1);
        } else {
            EXPECT_EQ(rows("SV"), 1);
            // The next host uses the same server file. With this row left in, its own SV would
            // come on top of it and the count of 1 in the restored file would not hold.
            exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'SV'");
        }
    }
    dm->CloseDataBase(false);
}

// The system's server runs under an account of its own ("firebird"): it writes the dump into
// the program's private folder and reads it back from there.
TEST_F(BackupTest, AServerUnderItsOwnAccountBacksUpAndRestoresThroughThePrivateFolder)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    const passwd *account = ::getpwnam("firebird");
    // Giving a file to another account and starting the server under it both need root.
    if (::geteuid() != 0 || !account) GTEST_SKIP() << "needs root and the firebird account";
    // The process's own temporary folder is root's alone; the work folder goes where /tmp is.
    QTemporaryDir shared(QStringLiteral("/tmp/quivane-test-shared-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    // 01777 is the mode /tmp usually has: the firebird account can create files in it, and the
    // sticky bit keeps accounts from removing each other's.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // A guard rather than a line at the end, because a failing ASSERT leaves the test early and
    // TMPDIR would then keep pointing to a folder that is removed.
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
    qputenv("TMPDIR", QFile::encodeName(shared.path()));

    FirebirdServer server;
    server.setAccount(QStringLiteral("firebird"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    EXPECT_EQ(LocalServerAccount(server.port()), account->pw_uid);
    const QString serverFile = server.dataPath("QUIVANE.FDB");
    ASSERT_TRUE(QFile::copy(dbPath(), serverFile));
    // The copy was made by root and belongs to root. The server has to write to it under its own
    // account, so it is handed over before the database is opened.
    ASSERT_EQ(::chown(QFile::encodeName(serverFile).constData(), account->pw_uid, account->pw_gid), 0);
    dm->CloseDataBase(false);
    reg().WriteInteger("FBdbaseType", 1);
    reg().WriteString("ServerName", "localhost");
    reg().WriteInteger("ServerPort", server.port());
    reg().WriteString("ServerDatabase", serverFile);
    reg().WriteString("ServerUserName", server.user());
    reg().WriteString("ServerPassWord", server.password());
    reg().WriteInteger("UserRightsLevel", 1);
    dm->OpenTheDataBase();
    ASSERT_TRUE(dm->DatabaseOpen());
    exec(dm->QVdatabase, "INSERT INTO UBDLANDCODES (LAND, UDBCODE) VALUES ('Server', 'SV')");
    const QString zip = archive(QStringLiteral("server-account.qbu"));
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, "x", true, false, false, false));
    EXPECT_FALSE(anyError());
    EXPECT_TRUE(TZipReader(zip).entryNames().contains("quivane.fbk"));
    exec(dm->QVdatabase, "DELETE FROM UBDLANDCODES WHERE UDBCODE = 'SV'");
    messages->shown.clear();
    messages->answers = {mrNo}; // not the settings
    ASSERT_TRUE(dm->RestoreDBaseBUfromZipFile(zip));
    EXPECT_FALSE(anyError());
    ASSERT_TRUE(dm->DatabaseOpen());
    EXPECT_EQ(rows("SV"), 1);
    dm->CloseDataBase(false);
    // The dump was written by the server's account and the work folder by this process. Neither
    // may remain, and hidden names are counted as well.
    EXPECT_TRUE(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

} // namespace
