// The work folder of a backup or restore with a server on this computer: who gets in, and the
// names of the dump and the settings copy.
#include "core/QVglobalDmodBackup.h"
#include "platform/registry/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The access list of path as "user::rwx,user:102:rwx,...", or empty when it has none beyond
// its mode.
QString accessList(const QString &path, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), type);
    if (!acl) return QStringLiteral("?");
    QString text;
    if (type == ACL_TYPE_DEFAULT ? acl_entries(acl) > 0 : acl_equiv_mode(acl, nullptr) != 0) {
        char *t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        text = QString::fromLatin1(t);
        acl_free(t);
    }
    acl_free(acl);
    return text;
}

std::optional<uid_t> accountId(const char *name)
{
    const passwd *p = ::getpwnam(name);
    return p ? std::optional<uid_t>(p->pw_uid) : std::nullopt;
}

// Runs a shell line as another account (the tests run as root); its exit code.
int runAs(uid_t uid, const QString &line)
{
    QProcess p;
    p.setChildProcessModifier([uid] {
        // Back to root first where the test itself runs under another effective account.
        if (::seteuid(0) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
    });
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    if (!p.waitForFinished()) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

TEST(BackupWorkFolder, ModesAndNamesForEachKindOfServer)
{
    const uid_t me = ::geteuid();
    const uid_t other = accountId("firebird").value_or(me + 4242);
    enum Kind
    {
        Private,
        AccessList,
        DumpFolder
    };
    const struct
    {
        const char *name;
        bool serverUsesIt;
        std::optional<uid_t> account;
        bool lists;
        Kind kind;
    } cases[] = {
        {"no server on this computer", false, std::nullopt, true, Private},
        {"a server under our account", true, me, true, Private},
        {"a server under another account", true, other, true, AccessList},
        {"no access lists on the file system", true, other, false, DumpFolder},
        {"a server of unknown account", true, std::nullopt, true, DumpFolder},
    };
    const QRegularExpression dumpName(QStringLiteral("^[0-9a-f]{32}\\.fbk$"));
    const QRegularExpression settingsName(QStringLiteral("^[0-9a-f]{32}\\.ini$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString folders[2];
        {
            TBackupWorkFolder a(c.serverUsesIt, c.account, c.lists);
            TBackupWorkFolder b(c.serverUsesIt, c.account, c.lists);
            folders[0] = a.path();
            folders[1] = a.dumpFolder();
            EXPECT_EQ(QFileInfo(a.path()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(a.path()).fileName().startsWith(QStringLiteral("quivane-bu-")));
            EXPECT_TRUE(QFileInfo(a.dumpFolder()).fileName().startsWith(QStringLiteral("quivane-bu-")));

            // Unpredictable names, the dump not made yet, the settings copy empty and ours alone.
            EXPECT_TRUE(dumpName.match(QFileInfo(a.dumpFile()).fileName()).hasMatch())
                << a.dumpFile().toStdString();
            EXPECT_EQ(QFileInfo(a.dumpFile()).absolutePath(), a.dumpFolder());
            EXPECT_FALSE(QFileInfo::exists(a.dumpFile()));
            EXPECT_TRUE(settingsName.match(QFileInfo(a.settingsFile()).fileName()).hasMatch());
            EXPECT_EQ(QFileInfo(a.settingsFile()).absolutePath(), a.path());
            EXPECT_EQ(QFileInfo(a.settingsFile()).size(), 0);
            EXPECT_EQ(modeOf(a.settingsFile()) & 0777, 0600u);
            {
                TIniFile ini(a.settingsFile()); // written under a temporary name, then renamed
                ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
            }
            EXPECT_GT(QFileInfo(a.settingsFile()).size(), 0);
            EXPECT_EQ(modeOf(a.settingsFile()) & 0777, 0600u);
            EXPECT_NE(QFileInfo(a.dumpFile()).fileName(), QFileInfo(b.dumpFile()).fileName());
            EXPECT_NE(QFileInfo(a.settingsFile()).fileName(), QFileInfo(b.settingsFile()).fileName());

            switch (c.kind) {
            case Private:
                EXPECT_EQ(modeOf(a.path()), 0700u);
                EXPECT_EQ(accessList(a.path()), QString());
                EXPECT_EQ(accessList(a.path(), ACL_TYPE_DEFAULT), QString());
                EXPECT_EQ(a.dumpFolder(), a.path());
                break;
            case AccessList:
                // The mode's group bits show the list's mask; others have nothing.
                EXPECT_EQ(accessList(a.path()),
                          QStringLiteral("user::rwx,user:%1:rwx,group::---,mask::rwx,other::---").arg(other));
                EXPECT_EQ(accessList(a.path(), ACL_TYPE_DEFAULT),
                          QStringLiteral("user::rwx,user:%1:rwx,group::---,mask::rwx,other::---").arg(me));
                EXPECT_EQ(a.dumpFolder(), a.path());
                break;
            case DumpFolder:
                EXPECT_EQ(modeOf(a.path()), 0700u);
                EXPECT_EQ(accessList(a.path()), QString());
                EXPECT_NE(a.dumpFolder(), a.path());
                EXPECT_EQ(modeOf(a.dumpFolder()), 01733u);
                break;
            }

            // A restore's extracted dump, handed to the server.
            const QString extracted = a.filePath(QStringLiteral("quivane.fbk"));
            QFile f(extracted);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("dump");
            f.close();
            a.takeDump(extracted);
            EXPECT_FALSE(QFileInfo::exists(extracted));
            QFile dump(a.dumpFile());
            ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
            EXPECT_EQ(dump.readAll(), "dump");
            if (c.kind == AccessList) {
                EXPECT_EQ(accessList(a.dumpFile()),
                          QStringLiteral("user::rw-,user:%1:r--,group::---,mask::r--,other::---").arg(other));
            } else if (c.kind == DumpFolder) {
                EXPECT_EQ(modeOf(a.dumpFile()), 0644u);
            }
        }
        EXPECT_FALSE(QFileInfo::exists(folders[0]));
        EXPECT_FALSE(QFileInfo::exists(folders[1]));
    }
}

// The test process under another effective account for a while (the tests run as root).
class EffectiveAccount
{
public:
    explicit EffectiveAccount(uid_t uid) : m_ok(::seteuid(uid) == 0) {}
    ~EffectiveAccount()
    {
        // Never on as another account.
        if (m_ok && ::seteuid(0) != 0) std::abort();
    }
    EffectiveAccount(const EffectiveAccount &) = delete;
    EffectiveAccount &operator=(const EffectiveAccount &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// What the kernel lets each account do, with the program under one account, the server under
// "firebird" and a third local account: the server writes the dump and the program reads it;
// the third account can neither list, read, remove nor move anything there.
TEST(BackupWorkFolder, TheServerAccountGetsInAndNobodyElse)
{
    const std::optional<uid_t> server = accountId("firebird");
    const std::optional<uid_t> program = accountId("nobody");
    if (::geteuid() != 0 || !server || !program)
        GTEST_SKIP() << "needs root and the accounts firebird and nobody";
    const uid_t third = *program + 1000;
    // A shared temporary folder as /tmp is: the test process's own is root's alone.
    QTemporaryDir shared(QStringLiteral("/tmp/quivane-test-shared-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
    qputenv("TMPDIR", QFile::encodeName(shared.path()));

    for (const bool lists : {true, false}) {
        SCOPED_TRACE(lists ? "with access lists" : "without access lists");
        std::unique_ptr<TBackupWorkFolder> work;
        {
            EffectiveAccount as(*program);
            ASSERT_TRUE(as.ok());
            work = std::make_unique<TBackupWorkFolder>(true, *server, lists);
        }
        const auto removeAsProgram = qScopeGuard([&] {
            EffectiveAccount as(*program);
            work.reset();
        });
        const QString dump = quoted(work->dumpFile());

        // The server makes the dump as gbak does (mode 0666 before the umask).
        EXPECT_EQ(runAs(*server, QStringLiteral("umask 077; printf dump > ") + dump), 0);
        QByteArray bytes;
        {
            EffectiveAccount as(*program);
            QFile made(work->dumpFile());
            if (made.open(QIODevice::ReadOnly)) bytes = made.readAll();
        }
        // Without the lists the server's umask decides.
        if (lists) {
            EXPECT_EQ(bytes, "dump");
        }
        QStringList refused{
            QStringLiteral("ls ") + quoted(work->path()), QStringLiteral("ls ") + quoted(work->dumpFolder()),
            QStringLiteral("cat ") + quoted(work->settingsFile()), QStringLiteral("rm -f ") + dump,
            QStringLiteral("mv ") + dump + QLatin1Char(' ') + quoted(shared.filePath(QStringLiteral("x")))};
        if (lists) refused << QStringLiteral("cat ") + dump;
        for (const QString &line : std::as_const(refused)) {
            SCOPED_TRACE(line.toStdString());
            EXPECT_NE(runAs(third, line + QStringLiteral(" 2>/dev/null")), 0);
        }
        EXPECT_TRUE(QFileInfo::exists(work->dumpFile()));

        // A restore: the extracted dump is readable to the server.
        {
            EffectiveAccount as(*program);
            const QString extracted = work->filePath(QStringLiteral("quivane.fbk"));
            QFile f(extracted);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("backup");
            f.close();
            QFile::remove(work->dumpFile());
            work->takeDump(extracted);
        }
        EXPECT_EQ(runAs(*server, QStringLiteral("test \"$(cat ") + dump + QStringLiteral(")\" = backup")), 0);
    }
    EXPECT_TRUE(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

} // namespace
