#include "core/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

TSingleInstance::TSingleInstance(const QString &windowClass, QObject *parent)
    : QObject(parent), m_name(QStringLiteral("quivane-%1-%2").arg(windowClass).arg(::getuid()))
{
}

TSingleInstance::~TSingleInstance()
{
    if (m_server) m_server->close();
}

bool TSingleInstance::otherInstanceRunning() const
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    const bool up = probe.waitForConnected(500);
    if (up) probe.disconnectFromServer();
    return up;
}

bool TSingleInstance::claim()
{
    if (m_server) return true;
    // Two starts at the same moment: one at a time looks for the other and
    // takes the name, so the second one always finds the first.
    QLockFile lock(QDir::tempPath() + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    lock.tryLock(5000); // without the lock (folder not writable) the check still runs
    if (otherInstanceRunning()) return false;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // A socket file left by a process that died: nobody answered above.
        QLocalServer::removeServer(m_name);
        if (!server->listen(m_name)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            s->disconnectFromServer();
            s->deleteLater();
        }
        Q_EMIT knocked();
    });
    m_server = server;
    return true;
}
