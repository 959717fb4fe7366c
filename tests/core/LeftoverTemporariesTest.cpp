#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "core/Startup.h"
#include "platform/registry/SettingsHive.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Another process of this user holding claims (quivane_claim_holder).
class THolder
{
public:
    explicit THolder(const QStringList &paths)
    {
        m_process.start(QStringLiteral(QUIVANE_CLAIM_HOLDER), paths);
        EXPECT_TRUE(m_process.waitForReadyRead(10000)) << m_process.readAllStandardError().toStdString();
        EXPECT_EQ(m_process.readLine().trimmed(), QByteArray("ready"));
    }
    ~THolder() { kill(); }
    // As a crash or kill -9: the claims stay behind, their process gone.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

void makeFile(const QString &path, int ageDays = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    f.flush();
    if (ageDays)
        f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime);
}

} // namespace

// Temporaries of every kind a killed run leaves: those whose process is gone go
// at the start, those of a running process stay (until it is gone too).
TEST(LeftoverTemporaries, ClaimedByAProcessThatEndedTheyGoAtStartOfARunningOneTheyStay)
{
    const QString root = TestEnv::root() + QStringLiteral("/leftovers");
    const QString tmp = QDir::tempPath();
    const QString dbFolder = root + QStringLiteral("/data");
    const QString backups = root + QStringLiteral("/backups");
    const QString hive = TSettingsHive::currentUserFileName();
    const QString hiveFolder = QFileInfo(hive).absolutePath();
    makeFile(dbFolder + QStringLiteral("/QUIVANE.FDB"));
    QDir().mkpath(backups);
    QDir().mkpath(root + QStringLiteral("/defaultbackups"));
    DefaultBackupFolder = root + QStringLiteral("/defaultbackups/");
    // The settings are written before the hive's lock is held below.
    AppSettings().WriteString(QStringLiteral("FBembeddeddbasepath"),
                              dbFolder + QStringLiteral("/QUIVANE.FDB"));
    AppSettings().WriteString(QStringLiteral("AutoBUpath"), backups + QLatin1Char('/'));

    // A work folder (dump and settings in it), a restore beside the database,
    // an archive being written, an unfinished settings write: once for a run
    // that was killed, once for one that runs.
    const auto kinds = [&](const QString &tag) {
        return QStringList{tmp + QStringLiteral("/quivane-bu-") + tag,
                           dbFolder + QStringLiteral("/QUIVANE.restore-%1.fdb").arg(tag),
                           backups + QStringLiteral("/QVLbu_%1.part-%1").arg(tag),
                           root + QStringLiteral("/defaultbackups/QVLbu_%1.part-%1").arg(tag)};
    };
    const QStringList killed = kinds(QStringLiteral("0000dead"));
    const QStringList running = kinds(QStringLiteral("0000live"));
    const auto make = [&](const QStringList &paths) {
        makeFile(paths[0] + QStringLiteral("/quivane.fbk"));
        makeFile(paths[0] + QStringLiteral("/QVDBase.ini"));
        for (const QString &p : paths.mid(1))
            makeFile(p);
    };
    {
        THolder gone(killed);
        make(killed);
        gone.kill();
    }
    // A claim left after its temporary was gone; temporaries without a claim
    // (an older run's): one unchanged for two days, one fresh.
    {
        THolder gone({backups + QStringLiteral("/QVLbu_x.part-0000gone")});
        gone.kill();
    }
    makeFile(dbFolder + QStringLiteral("/QUIVANE.restore-000000ld.fdb"), 2);
    makeFile(backups + QStringLiteral("/QVLbu_y.part-0000newr"));
    // Not temporaries: the database, a finished archive, the hive and its damaged copy.
    makeFile(backups + QStringLiteral("/QVLbu_z.qbu"));
    makeFile(hive + QStringLiteral(".damaged-20240101-000000"));
    makeFile(hive + QStringLiteral(".Ab12cD"));

    auto live = std::make_unique<THolder>(running + QStringList{hive});
    make(running);
    RemoveLeftoverTemporaries();

    for (const QString &p : killed) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".lock"))) << p.toStdString();
    }
    for (const QString &p : running) {
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_TRUE(QFileInfo::exists(p + QStringLiteral(".lock"))) << p.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(running[0] + QStringLiteral("/quivane.fbk")));
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/QVLbu_x.part-0000gone.lock")));
    EXPECT_FALSE(QFileInfo::exists(dbFolder + QStringLiteral("/QUIVANE.restore-000000ld.fdb")));
    EXPECT_TRUE(QFileInfo::exists(backups + QStringLiteral("/QVLbu_y.part-0000newr")));
    // The settings are being written (their lock is held): the unfinished write stays.
    EXPECT_TRUE(QFileInfo::exists(hive + QStringLiteral(".Ab12cD")));
    for (const QString &kept :
         QStringList{dbFolder + QStringLiteral("/QUIVANE.FDB"), backups + QStringLiteral("/QVLbu_z.qbu"),
                     hive, hive + QStringLiteral(".damaged-20240101-000000")})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // The running one is killed in turn: the next start removes its temporaries.
    live->kill();
    RemoveLeftoverTemporaries();
    for (const QString &p : running) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".lock"))) << p.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(hive + QStringLiteral(".Ab12cD")));
    EXPECT_FALSE(QFileInfo::exists(hive + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(hive + QStringLiteral(".damaged-20240101-000000")));
    EXPECT_EQ(QDir(hiveFolder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden),
              QStringList());
}

// A backup into a folder of the user's own, not the default or automatic one,
// that was killed: its part file and claim go at the next start, a running
// one's stay, and so do the user's files that only look alike.
TEST(LeftoverTemporaries, AKilledBackupInAnotherFolderIsClearedAtTheNextStart)
{
    const QString root = TestEnv::root() + QStringLiteral("/elsewhere");
    const QString folder = root + QStringLiteral("/eigen map");
    QDir().mkpath(folder);
    DefaultBackupFolder = root + QStringLiteral("/defaultbackups/");
    AppSettings().WriteString(QStringLiteral("AutoBUpath"), root + QStringLiteral("/backups/"));
    // As a backup notes its folder before it writes there.
    AppSettings().WriteString(QStringLiteral("LastBUfolder"), folder);
    const QString killed = folder + QStringLiteral("/QVLbu_1.part-0000dead");
    const QString orphanClaim = folder + QStringLiteral("/QVLbu_2.part-0000d00d");
    const QString running = folder + QStringLiteral("/QVLbu_3.part-0000beef");
    {
        THolder gone({killed, orphanClaim});
        makeFile(killed);
        gone.kill();
    }
    THolder live({running});
    makeFile(running);
    makeFile(folder + QStringLiteral("/QVLbu_4.part-00c0ffee"), 2); // an older run's, without a claim
    const QStringList kept{running, folder + QStringLiteral("/film.part-1.rar"),
                           folder + QStringLiteral("/notes.part-abc"),
                           folder + QStringLiteral("/QVLbu_5.qbu")};
    for (const QString &f : kept.mid(1))
        makeFile(f, 2);

    RemoveLeftoverTemporaries();
    for (const QString &gone :
         QStringList{killed, orphanClaim, folder + QStringLiteral("/QVLbu_4.part-00c0ffee")}) {
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
        EXPECT_FALSE(QFileInfo::exists(gone + QStringLiteral(".lock"))) << gone.toStdString();
    }
    for (const QString &f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral(".lock")));
}

// The code-list folder: what an unfinished download or unpacking of the two archives left goes
// once it has not changed for a day; the lists themselves, fresh temporaries and others' files stay.
TEST(LeftoverTemporaries, UnfinishedCodeListDownloadsGoAtStart)
{
    const QString folder = TestEnv::root() + QStringLiteral("/codelijsten/");
    const QString previous = CodelistFolder;
    CodelistFolder = folder;
    const struct
    {
        const char *name;
        int ageDays;
        bool removed;
    } cases[] = {
        {"EBC010201.part-a1B2c3", 2, true}, // the archive being fetched
        {"EBC020201.part-Zz9yX8", 2, true},
        {"C201_20240101.part-1x2y3z", 2, true}, // a list being unpacked
        {"C251_20240101.part-k0", 2, true},
        {"EBC010201.part-fresh1", 0, false}, // perhaps another run's, still busy
        {"EBC010201.zip", 2, false},         // finished archive and list
        {"C201_20240101.txt", 2, false},
        {"notes.part-abcdef", 2, false}, // not the program's
        {"C301_20240101.part-abcdef", 2, false},
    };
    for (const auto &c : cases)
        makeFile(folder + QLatin1String(c.name), c.ageDays);
    RemoveLeftoverTemporaries();
    for (const auto &c : cases)
        EXPECT_NE(QFileInfo::exists(folder + QLatin1String(c.name)), c.removed) << c.name;
    CodelistFolder = previous;
}
