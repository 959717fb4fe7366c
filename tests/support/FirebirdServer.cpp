/*
 * Sets up a Firebird root folder of its own and runs the system's server program on it. start()
 * makes the folder, picks a port and a password, writes the configuration, has isql create the
 * security database, hands the folder to the account if one is set, and then calls launch(). That
 * order matters: the server needs the finished files when it comes up. stop() ends only the
 * process; folder, port and password stay, which lets restart() go straight to launch(). Failures
 * leave their text in m_error.
 */
#include "tests/support/FirebirdServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where start() copies the message file and the plugin configuration from.
const char *const systemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// Binds to port 0, which makes the kernel choose a free port, reads the number back and closes the
// socket so that the server can bind it. Returns 0 when a call fails.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Tells by a real connection whether something listens on the port; the connection is closed at
// once.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write counts as a failure too.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QString isqlProgram()
{
    for (const char *name : {"isql-fb", "isql"}) {
        QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty()) return p;
    }
    // Neither name is on the path: starting this one then gives the error text for the caller.
    return QStringLiteral("/usr/bin/isql-fb");
}

} // namespace

FirebirdServer::FirebirdServer() = default;

FirebirdServer::~FirebirdServer()
{
    // Ends the server before the members go, as m_root deletes the folder it works in.
    stop();
}

QString FirebirdServer::serverProgram()
{
    return QStringLiteral("/usr/sbin/firebird");
}

bool FirebirdServer::installed()
{
    return QFileInfo(serverProgram()).isExecutable();
}

QString FirebirdServer::notInstalledReason()
{
    return QStringLiteral("Firebird server not installed (%1 missing; package firebird3.0-server)")
        .arg(serverProgram());
}

// Used for isql and the server alike, so both read the same configuration and use the same lock
// folder. Needs m_root to be set.
QProcessEnvironment FirebirdServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), m_root->path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), m_root->path() + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), m_root->path() + QStringLiteral("/tmp"));
    // Login names from the tester's own environment would otherwise become the defaults for isql.
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    return env;
}

QString FirebirdServer::server() const
{
    return host() + QLatin1Char('/') + QString::number(m_port);
}

QString FirebirdServer::dataPath(const QString &fileName) const
{
    // Empty before start() has made the folder.
    return m_root ? m_root->path() + QStringLiteral("/data/") + fileName : QString();
}

QString FirebirdServer::copyDatabase(const QString &source, const QString &fileName) const
{
    QString file = dataPath(fileName);
    // QFile::copy does not overwrite, so an existing file of that name also gives an empty result.
    if (file.isEmpty() || !QFile::copy(source, file)) return {};
    // The server may run under another account than the test, and both need to write the file.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                    QFile::ReadOther | QFile::WriteOther);
    return file;
}

QString FirebirdServer::databaseString(const QString &fileName) const
{
    return server() + QLatin1Char(':') + dataPath(fileName);
}

// Feeds the script through standard input and returns messages and errors together in output.
bool FirebirdServer::runIsql(const QString &input, QString &output)
{
    QProcess isql;
    isql.setProcessEnvironment(environment());
    isql.setProcessChannelMode(QProcess::MergedChannels);
    // With -b isql stops at the first error and returns a nonzero exit code, which the last line
    // relies on.
    isql.start(isqlProgram(), {QStringLiteral("-q"), QStringLiteral("-b")});
    if (!isql.waitForStarted(10000)) {
        output = isql.errorString();
        return false;
    }
    isql.write(input.toUtf8());
    // The end of input is what makes isql quit; without it the wait would run into its 60 seconds.
    isql.closeWriteChannel();
    const bool finished = isql.waitForFinished(60000);
    output = QString::fromLocal8Bit(isql.readAll());
    return finished && isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
}

bool FirebirdServer::start()
{
    if (isRunning()) return true;
    if (!installed()) {
        m_error = notInstalledReason();
        return false;
    }
    // Under an account of its own the server must reach its folder: not below the test's.
    m_root =
        std::make_unique<QTemporaryDir>((m_account.isEmpty() ? QDir::tempPath() : QStringLiteral("/tmp")) +
                                        QStringLiteral("/fbserver-XXXXXX"));
    if (!m_root->isValid()) {
        m_error = QStringLiteral("cannot make the server folder");
        return false;
    }
    const QString root = m_root->path();
    for (const char *sub : {"/lock", "/tmp", "/data"})
        QDir().mkpath(root + QString::fromLatin1(sub));
    m_port = freePort();
    // A letter and up to 13 base-36 digits, so it can stand between SQL quotes without escaping.
    m_password = QStringLiteral("t") + QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString security = root + QStringLiteral("/security3.fdb");

    // Configuration and messages of our own root; engine, plugins and
    // character sets still come from the system folders.
    const QByteArray conf = QStringLiteral("RemoteServicePort = %1\n"
                                           "RemoteBindAddress = 127.0.0.1\n"
                                           "SecurityDatabase = %2\n"
                                           "ServerMode = Super\n"
                                           "UdfAccess = None\n"
                                           "AuthServer = Srp\n"
                                           "UserManager = Srp\n")
                                .arg(m_port)
                                .arg(security)
                                .toUtf8();
    // Makes the alias security.db point to our file as well, in line with SecurityDatabase above.
    const QByteArray databases = QStringLiteral("security.db = %1\n").arg(security).toUtf8();
    if (!writeFile(root + QStringLiteral("/firebird.conf"), conf) ||
        !writeFile(root + QStringLiteral("/databases.conf"), databases) ||
        !QFile::copy(QString::fromLatin1(systemRoot) + QStringLiteral("/firebird.msg"),
                     root + QStringLiteral("/firebird.msg")) ||
        !QFile::copy(QString::fromLatin1(systemRoot) + QStringLiteral("/plugins.conf"),
                     root + QStringLiteral("/plugins.conf"))) {
        m_error = QStringLiteral("cannot write the server configuration in %1").arg(root);
        return false;
    }

    // Security database with the test SYSDBA, made by the embedded engine
    // under this configuration.
    QString output;
    // The path has no host part, so isql opens the file itself and the CREATE DATABASE needs no
    // password.
    const QString sql = QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA';\n"
                                       "CREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\n"
                                       "COMMIT;\n")
                            .arg(security, m_password);
    if (!runIsql(sql, output)) {
        m_error = QStringLiteral("cannot make the security database: ") + output;
        return false;
    }
    // Done after isql has run, so that the security database and the lock files it left change
    // owner too.
    if (!m_account.isEmpty()) {
        const passwd *account = ::getpwnam(m_account.toLocal8Bit().constData());
        if (!account) {
            m_error = QStringLiteral("no account %1").arg(m_account);
            return false;
        }
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
        bool owned = ::chown(QFile::encodeName(root).constData(), m_uid, m_gid) == 0;
        // Hidden and System bring in dot files and special files, which the default filter would
        // skip.
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        // The call stands before "&& owned", so the remaining entries are still tried after one
        // has failed. lchown changes a link itself and not its target.
        while (it.hasNext())
            owned = ::lchown(QFile::encodeName(it.next()).constData(), m_uid, m_gid) == 0 && owned;
        if (!owned) {
            m_error = QStringLiteral("cannot give %1 to %2").arg(root, m_account);
            return false;
        }
    }
    return launch();
}

bool FirebirdServer::restart()
{
    // Without a folder nothing has been set up yet, so this is a first start.
    if (!m_root) return start();
    stop();
    return launch();
}

// Starts the server on the prepared folder and waits for its port; on failure no process is left
// behind.
bool FirebirdServer::launch()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!m_account.isEmpty()) {
        // Plain copies for the lambda, which runs in the child process between fork and exec.
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        m_process->setChildProcessModifier([uid, gid] {
            // The groups go first, because after setresuid the process no longer has the right to
            // change them. If a step fails the child exits, so the server does not run under the
            // wrong account.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
        });
    }
    m_process->start(serverProgram(), {});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(serverProgram(), m_process->errorString());
        m_process.reset();
        return false;
    }
    // At most 200 rounds of 100 ms, about 20 seconds. waitForFinished serves as the pause and
    // returns early when the server dies.
    for (int i = 0; i < 200; ++i) {
        if (accepts(m_port)) return true;
        if (m_process->state() == QProcess::NotRunning) break;
        m_process->waitForFinished(100);
    }
    // Reads the server's output before stop() discards the process object.
    m_error = QStringLiteral("server did not accept connections on port %1: %2")
                  .arg(m_port)
                  .arg(QString::fromLocal8Bit(m_process->readAll()));
    stop();
    return false;
}

bool FirebirdServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// Asks the server to end and gives it 10 seconds to close its databases before killing it. Does
// nothing when there is no process.
void FirebirdServer::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }
}
