#pragma once
#include <QProcess>
#include <QString>

// An FTP server on 127.0.0.1 (Debian's python3-pyftpdlib) serving `folder`
// to one account, for the lifetime of the object. Proxy variables are cleared
// for the server and for this process.
class TTestFtpServer
{
public:
    // Hostile: the folder also holds the files of HostileFtpServer.py beside
    // this file (endless.zip, huge.zip, slow.zip).
    TTestFtpServer(const QString &folder, const QString &user, const QString &password, bool hostile = false);
    ~TTestFtpServer();
    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    QString Output() const;
    // A port on 127.0.0.1 nobody listens on (at the time of the call).
    static int FreePort();

private:
    QProcess m_process;
    int m_port = 0;
    bool m_running = false;
};
