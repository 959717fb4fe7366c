#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>

// A private Firebird 3 server on 127.0.0.1 for tests that need server mode:
// its own configuration, security database and SYSDBA password in a temporary
// folder, on a free port. Stopped by the destructor.
//
//   FirebirdServer server;
//   if (!FirebirdServer::installed())
//       GTEST_SKIP() << FirebirdServer::notInstalledReason();
//   ASSERT_TRUE(server.start()) << server.error().toStdString();
class FirebirdServer
{
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // The server program of the system (package firebird3.0-server).
    static QString serverProgram();
    static bool installed();
    static QString notInstalledReason();

    // Runs the server under the named account, as the system's service runs under "firebird"
    // (the tests run as root): its folder is then made in /tmp and given to that account.
    // Before start().
    void setAccount(const QString &account) { m_account = account; }

    // Sets up the folder, the security database and starts the server; waits
    // until it accepts connections. False with error() on failure.
    bool start();
    void stop();
    // Starts the stopped server again on the same port, folder and password.
    bool restart();
    bool isRunning() const;
    const QString &error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("SYSDBA"); }
    const QString &password() const { return m_password; }
    // "127.0.0.1/port", as a service manager server.
    QString server() const;
    // A file in the server's data folder, and its database string
    // "127.0.0.1/port:path".
    QString dataPath(const QString &fileName) const;
    QString databaseString(const QString &fileName) const;
    // The server's process id (0 when it does not run), for its CPU time.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    // A copy of the database file source in the data folder as fileName, which every account may
    // read and write; its path, empty when it could not be copied.
    QString copyDatabase(const QString &source,
                         const QString &fileName = QStringLiteral("QUIVANE.FDB")) const;

private:
    bool runIsql(const QString &input, QString &output);
    bool launch();
    QProcessEnvironment environment() const;

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_password;
    QString m_error;
    QString m_account;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
