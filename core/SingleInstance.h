#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// One running main window per user session: the first process holds a local
// socket named after the main window's class; a later one finds it.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &windowClass, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when another process already holds the name.
    bool otherInstanceRunning() const;
    // Takes the name for this process; false when another holds it.
    bool claim();
    QString serverName() const { return m_name; }

Q_SIGNALS:
    // A later start knocked on the door.
    void knocked();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
