/*
 * Runs a Python FTP server as a child process on a loopback port, either the pyftpdlib module or
 * the script in the tests folder. The constructor clears the proxy variables, starts the process
 * and tries connections until one succeeds; m_running holds the outcome, since it does not throw.
 * The destructor ends the process.
 */
#include "FtpServer.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both spellings are listed because programs differ in which one they read.
const char *const kProxyVariables[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                                       "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

// Port 0 lets the kernel choose; the number is read back and the socket closed for the server to
// bind. Returns 0 when that fails.
int TTestFtpServer::FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

TTestFtpServer::TTestFtpServer(const QString &folder, const QString &user, const QString &password,
                               bool hostile)
{
    // Cleared in the test process too, so that a client in it connects straight to the loopback
    // address. They are not restored afterwards.
    for (const char *v : kProxyVariables)
        qunsetenv(v);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : kProxyVariables)
        env.remove(QString::fromLatin1(v));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server ends with the test process, also when that is killed.
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process ended before prctl took effect, no signal would come; the changed
        // parent id shows that case.
        if (::getppid() != parent) ::_exit(1);
    });
    // Each attempt takes a new port, as another process may have grabbed the previous one before
    // the server bound it.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = FreePort();
        // Debian's own interpreter, where the package lives.
        const QStringList account{QStringLiteral("-p"), QString::number(m_port),
                                  QStringLiteral("-u"), user,
                                  QStringLiteral("-P"), password,
                                  QStringLiteral("-d"), folder};
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            hostile ? QStringList{QStringLiteral(QUIVANE_SOURCE_DIR "/tests/support/HostileFtpServer.py")} +
                          account
                    : QStringList{QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                                  QStringLiteral("127.0.0.1")} +
                          account);
        if (!m_process.waitForStarted(5000)) continue;
        QElapsedTimer t;
        t.start();
        // Ends on a connection, on the server's exit or after 10 seconds, so the line after it
        // checks again which it was.
        while (t.elapsed() < 10000 && m_process.state() == QProcess::Running && !accepts(m_port))
            QThread::msleep(50);
        m_running = m_process.state() == QProcess::Running && accepts(m_port);
        if (!m_running) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

TTestFtpServer::~TTestFtpServer()
{
    // Allows 3 seconds for an orderly end, then kills the process.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString TTestFtpServer::Output() const
{
    // Reading empties the buffer, so a call returns only what arrived since the one before; that
    // change is why the const is cast away.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}
