#include "platform/registry/SettingsHive.h"
#include "platform/registry/IniFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/SettingsFiles.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("Software/Holmarune/Quivane/16.0");

using TestSettings::readFile;
using TestSettings::writeFile;

class SettingsHiveTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("hive.json")); }
};

} // namespace

TEST_F(SettingsHiveTest, ValuesKeepTheirKindInTheFile)
{
    QByteArray eight(8, '\x01');
    {
        TSettingsHive hive(file(), true);
        hive.createKey(kKey);
        hive.setValue(kKey, QStringLiteral("Naam"), TRegValue::string(QStringLiteral("Bollen BV")));
        hive.setValue(kKey, QStringLiteral("Pad"), TRegValue::expandString(QStringLiteral("%HOME%/x")));
        hive.setValue(kKey, QStringLiteral("Aantal"), TRegValue::dword(-7));
        hive.setValue(kKey, QStringLiteral("Prijs"), TRegValue::binary(eight));
        hive.setValue(kKey, QStringLiteral("Vreemd"), TRegValue::unknown(QByteArray("\x00\x02", 2)));
    }
    TSettingsHive again(file(), false);
    EXPECT_TRUE(again.keyExists(QStringLiteral("software/holmarune"))); // every level made, any letter case
    EXPECT_EQ(again.valueNames(kKey),
              (QStringList{QStringLiteral("Naam"), QStringLiteral("Pad"), QStringLiteral("Aantal"),
                           QStringLiteral("Prijs"), QStringLiteral("Vreemd")}));
    EXPECT_EQ(again.value(kKey, QStringLiteral("NAAM")), TRegValue::string(QStringLiteral("Bollen BV")));
    EXPECT_EQ(again.value(kKey, QStringLiteral("Pad")), TRegValue::expandString(QStringLiteral("%HOME%/x")));
    EXPECT_EQ(again.value(kKey, QStringLiteral("Aantal")), TRegValue::dword(-7));
    EXPECT_EQ(again.value(kKey, QStringLiteral("Prijs")), TRegValue::binary(eight));
    EXPECT_EQ(again.value(kKey, QStringLiteral("Vreemd")), TRegValue::unknown(QByteArray("\x00\x02", 2)));

    // Changing a value keeps its place and the case of its name.
    TSettingsHive writer(file(), true);
    writer.setValue(kKey, QStringLiteral("aantal"), TRegValue::dword(3));
    EXPECT_EQ(again.valueNames(kKey).at(2), QStringLiteral("Aantal"));
    EXPECT_EQ(again.value(kKey, QStringLiteral("Aantal")), TRegValue::dword(3));
    EXPECT_TRUE(writer.deleteKey(QStringLiteral("Software/Holmarune")));
    EXPECT_FALSE(again.keyExists(kKey));
    EXPECT_TRUE(again.keyExists(QStringLiteral("Software")));
}

TEST_F(SettingsHiveTest, TwoObjectsOnOneFileLoseNothing)
{
    TSettingsHive a(file(), true);
    TSettingsHive b(file(), true);
    a.createKey(kKey);
    (void)b.valueNames(kKey); // b has read the file once
    for (int i = 0; i < 20; ++i) {
        a.setValue(kKey, QStringLiteral("A%1").arg(i), TRegValue::dword(i));
        b.setValue(kKey, QStringLiteral("B%1").arg(i), TRegValue::dword(i));
    }
    TSettingsHive check(file(), false);
    EXPECT_EQ(check.valueNames(kKey).size(), 40);
    EXPECT_EQ(a.value(kKey, QStringLiteral("B19")), TRegValue::dword(19));
}

// Started as a child process by ConcurrentProcessesLoseNothing.
TEST(SettingsHiveChild, DISABLED_Writer)
{
    const QStringList args = qEnvironmentVariable("QV_HIVE_WRITER").split(QLatin1Char('|'));
    ASSERT_EQ(args.size(), 3);
    TSettingsHive hive(args[0], true);
    hive.createKey(kKey);
    for (int i = 0; i < args[2].toInt(); ++i)
        hive.setValue(kKey, args[1] + QString::number(i), TRegValue::dword(i));
}

TEST_F(SettingsHiveTest, ConcurrentProcessesLoseNothing)
{
    const int count = 60;
    QList<QProcess *> children;
    for (const char *prefix : {"P", "Q"}) {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_HIVE_WRITER"), file() + QLatin1Char('|') + QLatin1String(prefix) +
                                                         QLatin1Char('|') + QString::number(count));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SettingsHiveChild.DISABLED_Writer"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
        children.append(p);
    }
    TSettingsHive own(file(), true);
    own.createKey(kKey);
    for (int i = 0; i < count; ++i)
        own.setValue(kKey, QStringLiteral("R%1").arg(i), TRegValue::dword(i));
    for (QProcess *p : children) {
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
        delete p;
    }
    TSettingsHive check(file(), false);
    const QStringList names = check.valueNames(kKey);
    EXPECT_EQ(names.size(), 3 * count);
    for (const char *prefix : {"P", "Q", "R"})
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(names.contains(QLatin1String(prefix) + QString::number(i))) << prefix << i;
}

// Started as a child process by UpdatesOfConcurrentProcessesLoseNothing: its values in one
// update, written when the go file appears.
TEST(SettingsHiveChild, DISABLED_UpdateWriter)
{
    const QStringList args = qEnvironmentVariable("QV_HIVE_WRITER").split(QLatin1Char('|'));
    ASSERT_EQ(args.size(), 4);
    TSettingsHive hive(args[0], true);
    TSettingsUpdate update(hive);
    for (int i = 0; i < args[2].toInt(); ++i)
        hive.setValue(kKey, args[1] + QString::number(i), TRegValue::dword(i));
    while (!QFile::exists(args[3]))
        QThread::msleep(1);
    update.commit();
}

TEST_F(SettingsHiveTest, UpdatesOfConcurrentProcessesLoseNothing)
{
    const int count = 300;
    const QStringList prefixes = {QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R"),
                                  QStringLiteral("S")};
    const QString go = dir.filePath(QStringLiteral("go"));
    {
        // A value that is there before stays.
        TSettingsHive before(file(), true);
        before.setValue(kKey, QStringLiteral("Eerder"), TRegValue::dword(1));
    }
    QList<QProcess *> children;
    for (const QString &prefix : prefixes) {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_HIVE_WRITER"),
                   QStringList{file(), prefix, QString::number(count), go}.join(QLatin1Char('|')));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SettingsHiveChild.DISABLED_UpdateWriter"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
        children.append(p);
    }
    for (QProcess *p : children)
        ASSERT_TRUE(p->waitForStarted(10000));
    QThread::msleep(300); // the children collect their values
    ASSERT_TRUE(writeFile(go, "go"));
    for (QProcess *p : children) {
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
        delete p;
    }
    TSettingsHive check(file(), false);
    const QStringList names = check.valueNames(kKey);
    EXPECT_EQ(names.size(), 1 + prefixes.size() * count);
    EXPECT_TRUE(names.contains(QStringLiteral("Eerder")));
    for (const QString &prefix : prefixes)
        for (int i = 0; i < count; i += 37)
            EXPECT_TRUE(names.contains(prefix + QString::number(i))) << prefix.toStdString() << i;
}

TEST_F(SettingsHiveTest, UpdateWritesAtItsEndAndDropsWhatWasNotCommitted)
{
    TSettingsHive hive(file(), true);
    TSettingsHive other(file(), false);
    {
        TSettingsUpdate update(hive);
        hive.setValue(kKey, QStringLiteral("A"), TRegValue::dword(1));
        EXPECT_EQ(hive.value(kKey, QStringLiteral("A")), TRegValue::dword(1)); // seen at once
        EXPECT_FALSE(QFile::exists(file()));                                   // written at the end
        {
            TSettingsUpdate inner(hive);
            hive.setValue(kKey, QStringLiteral("B"), TRegValue::dword(2));
            hive.deleteValue(kKey, QStringLiteral("A"));
        } // not committed
        EXPECT_EQ(hive.value(kKey, QStringLiteral("A")), TRegValue::dword(1));
        EXPECT_FALSE(hive.value(kKey, QStringLiteral("B")));
        {
            TSettingsUpdate inner(hive);
            hive.setValue(kKey, QStringLiteral("C"), TRegValue::dword(3));
            inner.commit();
        }
        EXPECT_FALSE(QFile::exists(file())); // the outer update writes
        update.commit();
    }
    EXPECT_EQ(other.value(kKey, QStringLiteral("A")), TRegValue::dword(1));
    EXPECT_EQ(other.value(kKey, QStringLiteral("C")), TRegValue::dword(3));
    EXPECT_FALSE(other.value(kKey, QStringLiteral("B")));
    EXPECT_FALSE(hive.hasUnsavedChanges());

    {
        TSettingsUpdate update(hive);
        hive.setValue(kKey, QStringLiteral("D"), TRegValue::dword(4));
    } // an error before the commit: nothing written, nothing kept
    EXPECT_FALSE(hive.value(kKey, QStringLiteral("D")));
    EXPECT_FALSE(other.value(kKey, QStringLiteral("D")));
}

TEST_F(SettingsHiveTest, AFailedWriteNamesItsCauseAndKeepsTheChangesInMemory)
{
    TSettingsHive hive(file(), true);
    hive.setValue(kKey, QStringLiteral("Klein"), TRegValue::dword(1));
    const QByteArray before = readFile(file());

    // Files may not grow beyond 4 KB: the lock file can be made, the settings cannot be written.
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        hive.setValue(kKey, QStringLiteral("Groot"), TRegValue::string(QString(10000, QLatin1Char('x'))));
    } catch (const ERegistryException &e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(message.startsWith(QStringLiteral("Error REG 2"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("te groot"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("in gebruik"))) << message.toStdString();
    EXPECT_EQ(readFile(file()), before); // the file is whole, as it was
    // No half-written file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("hive.json*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("hive.json")});
    // Kept in memory, and written with the next change that can be.
    EXPECT_TRUE(hive.hasUnsavedChanges());
    EXPECT_EQ(hive.value(kKey, QStringLiteral("Groot"))->text.size(), 10000);
    hive.setValue(kKey, QStringLiteral("Later"), TRegValue::dword(2));
    EXPECT_FALSE(hive.hasUnsavedChanges());
    TSettingsHive check(file(), false);
    EXPECT_EQ(check.value(kKey, QStringLiteral("Groot"))->text.size(), 10000);
    EXPECT_EQ(check.value(kKey, QStringLiteral("Later")), TRegValue::dword(2));
}

// Started as a child process by ALockWithoutALiveOwnerIsTakenOverAtOnce: killed holding the lock.
TEST(SettingsHiveChild, DISABLED_DiesHoldingTheLock)
{
    QLockFile lock(qEnvironmentVariable("QV_HIVE_LOCK"));
    ASSERT_TRUE(lock.tryLock(0));
    ::kill(::getpid(), SIGKILL);
}

TEST_F(SettingsHiveTest, ALockWithoutALiveOwnerIsTakenOverAtOnce)
{
    const QString lockName = file() + QStringLiteral(".lock");
    const struct
    {
        const char *what;
        const char *contents; // nullptr: left by a process killed holding it
    } cases[] = {{"empty", ""}, {"unreadable", "\x01\x02 geen eigenaar"}, {"dead owner", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.contents) {
            ASSERT_TRUE(writeFile(lockName, c.contents));
            // Left by an earlier run, some seconds ago.
            const struct timeval past[2] = {{::time(nullptr) - 5, 0}, {::time(nullptr) - 5, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(lockName).constData(), past), 0);
        } else {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QV_HIVE_LOCK"), lockName);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SettingsHiveChild.DISABLED_DiesHoldingTheLock"),
                         QStringLiteral("--gtest_also_run_disabled_tests")});
            ASSERT_TRUE(child.waitForFinished(30000));
            ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
            ASSERT_TRUE(QFile::exists(lockName));
        }
        TSettingsHive hive(file(), true);
        QElapsedTimer t;
        t.start();
        EXPECT_NO_THROW(hive.setValue(kKey, QStringLiteral("Na"), TRegValue::dword(1)));
        EXPECT_LT(t.elapsed(), 5000); // far below the wait for a live owner
        EXPECT_EQ(TSettingsHive(file(), false).value(kKey, QStringLiteral("Na")), TRegValue::dword(1));
        EXPECT_FALSE(QFile::exists(lockName));
        QFile::remove(file());
    }
}

TEST_F(SettingsHiveTest, ALockALiveProcessHoldsIsWaitedFor)
{
    const QString lockName = file() + QStringLiteral(".lock");
    const QByteArray name = QFile::encodeName(lockName);
    const struct
    {
        const char *what;
        bool writing; // made but not yet filled, as QLockFile does between the two
    } cases[] = {{"held", false}, {"being written", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QLockFile held(lockName);
        int fd = -1;
        if (c.writing) {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        } else {
            ASSERT_TRUE(held.tryLock(0));
        }
        // Let go after 1.5 s: the write waits for it and then succeeds.
        std::thread release([&] {
            QThread::msleep(1500);
            if (fd >= 0) {
                ::unlink(name.constData());
                ::close(fd);
            } else {
                held.unlock();
            }
        });
        TSettingsHive hive(file(), true);
        QElapsedTimer t;
        t.start();
        EXPECT_NO_THROW(hive.setValue(kKey, QStringLiteral("Later"), TRegValue::dword(2)));
        EXPECT_GE(t.elapsed(), 1400);
        release.join();
        EXPECT_EQ(TSettingsHive(file(), false).value(kKey, QStringLiteral("Later")), TRegValue::dword(2));
        QFile::remove(file());
    }
}

TEST_F(SettingsHiveTest, ReadOnlyHiveRefusesWrites)
{
    TSettingsHive hive(file(), false);
    EXPECT_THROW(hive.createKey(kKey), ERegistryException);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsHiveTest, DamagedFileIsKeptAside)
{
    ASSERT_TRUE(writeFile(file(), "{ not json"));
    TSettingsHive hive(file(), true);
    EXPECT_FALSE(hive.keyExists(kKey));
    hive.createKey(kKey);
    hive.setValue(kKey, QStringLiteral("X"), TRegValue::dword(1));
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("hive.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside[0])), QByteArray("{ not json"));
    EXPECT_EQ(TSettingsHive(file(), false).value(kKey, QStringLiteral("X")), TRegValue::dword(1));
}

TEST(RegistryTest, TypedReadsCheckTheKind)
{
    TRegistry reg(TRegRoot::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software/Holmarune"), true));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Test"), true)); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software/Holmarune/Test"));
    reg.WriteString(QStringLiteral("S"), QStringLiteral("tekst"));
    reg.WriteFloat(QStringLiteral("F"), 2.5);
    reg.WriteBinaryData(QStringLiteral("B4"), QByteArray(4, '\0'));
    reg.WriteBool(QStringLiteral("Aan"), true);
    EXPECT_EQ(reg.ReadString(QStringLiteral("S")), QStringLiteral("tekst"));
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("F")), 2.5);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Aan")));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("S")), ERegistryException);
    EXPECT_THROW(reg.ReadFloat(QStringLiteral("B4")), ERegistryException);
    EXPECT_THROW(reg.ReadString(QStringLiteral("Ontbreekt")), ERegistryException);

    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("Software/Holmarune/Test")));
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("X"), 1), ERegistryException);
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("/Software/Holmarune/Test")));
    EXPECT_FALSE(reg.HasCurrentKey());

    reg.SetRootKey(TRegRoot::LocalMachine);
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software/Holmarune"), true));
}

TEST(IniFileTest, KeysAndValuesAreWrittenRaw)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("x.ini"));
    ASSERT_TRUE(writeFile(name, "; eigen commentaar\n[Ander]\nA=1\n\n[SettingsHKCU]\nOud=x\n"));
    TIniFile ini(name);
    ini.WriteString(QStringLiteral("SettingsHKCU"), QStringLiteral("BUinterval [rdInteger] "),
                    QStringLiteral("2"));
    ini.WriteString(QStringLiteral("settingshkcu"), QStringLiteral("oud"), QStringLiteral(" y \\n"));
    ini.WriteString(QStringLiteral("Ander"), QStringLiteral("B"), QStringLiteral("3"));
    ini.WriteString(QStringLiteral("Nieuw"), QStringLiteral("C"), QString());
    EXPECT_EQ(readFile(name),
              QByteArray("; eigen commentaar\r\n[Ander]\r\nA=1\r\nB=3\r\n\r\n[SettingsHKCU]\r\n"
                         "oud= y \\n\r\nBUinterval [rdInteger] =2\r\n[Nieuw]\r\nC=\r\n"));

    TIniFile reader(name);
    QStringList lines;
    reader.ReadSectionValues(QStringLiteral("SettingsHKCU"), lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("oud=y \\n"), QStringLiteral("BUinterval [rdInteger]=2")}));
    EXPECT_EQ(reader.ReadString(QStringLiteral("SETTINGSHKCU"), QStringLiteral("BUinterval [rdInteger]"), {}),
              QStringLiteral("2"));
    EXPECT_TRUE(reader.SectionExists(QStringLiteral("nieuw")));
    EXPECT_FALSE(reader.SectionExists(QStringLiteral("Geen")));

    // A line break would make lines of its own: refused, file untouched.
    const QByteArray before = readFile(name);
    EXPECT_THROW(ini.WriteString(QStringLiteral("Ander"), QStringLiteral("D"), QStringLiteral("a\r\n[X]")),
                 EIniFileException);
    EXPECT_THROW(ini.WriteString(QStringLiteral("Ander"), QStringLiteral("D=E"), QStringLiteral("a")),
                 EIniFileException);
    EXPECT_EQ(readFile(name), before);

    ini.EraseSection(QStringLiteral("Ander"));
    EXPECT_FALSE(TIniFile(name).SectionExists(QStringLiteral("Ander")));
}

TEST(IniFileTest, BatchedWritesReachTheFileAtTheEnd)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("y.ini"));
    TIniFile ini(name);
    ini.BeginUpdate();
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("N"), 5);
    EXPECT_FALSE(QFile::exists(name));
    ini.EndUpdate();
    EXPECT_EQ(TIniFile(name).ReadInteger(QStringLiteral("S"), QStringLiteral("N"), 0), 5);
}
