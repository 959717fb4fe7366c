#pragma once
// The network-user monitor's bookkeeping: which attachments of the server
// database arrived and left since the last run, the log lines that says, and
// whether the network-user window should pop up.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// An attachment seen arriving and not yet seen leaving.
struct TAttRecord
{
    qint32 ID = 0;
    QString Name; // the workstation name at arrival, at most 255 characters
};
using TAttArray = QList<TAttRecord>;

// A workstation name by remote address.
struct TAddressRecord
{
    QString IP;
    QString PCname;
};
using TAddressArray = QList<TAddressRecord>;

// One user attachment as the monitor reads it from MON$ATTACHMENTS.
struct TMonAttachment
{
    qint64 ID = 0;
    QString RemoteAddress;
    QDateTime Timestamp;
};

class TNetworkMonitor
{
public:
    TAttArray AttArray;
    TAddressArray AddressArray;
    int PrevNetworkDbaseUsageRowcount = 0;
    // The server's clock at the previous run.
    QDateTime PrevNetworkDbaseUsageTimerTime;

    // Attachments this long before the previous run count as new when not known yet.
    static constexpr qint64 kOverlapMs = 8640;

    // The name of a host address; the address itself unless a resolver is set.
    std::function<QString(const QString &address)> HostName;

    // Forgets every attachment and name; the next run counts from serverNow.
    void Reset(const QDateTime &serverNow);
    // The lower bound of the attachments asked for as added since the previous run.
    QDateTime AddedSince() const { return PrevNetworkDbaseUsageTimerTime.addMSecs(-kOverlapMs); }

    // "Server" for this computer's own address, else the host name; cached by
    // address. Firebird adds the client's port ("127.0.0.1/45424"): it is left out.
    QString RemoteAddressToName(const QString &address);
    bool AttachmentKnown(qint32 id) const;
    static void DeleteAttRecord(TAttArray &array, int index);

    // One run: current holds the user attachments now, added those since
    // AddedSince() (oldest first). Appends the "in" and "out" lines to lines
    // when given; true when the window should pop up.
    bool Refresh(const QList<TMonAttachment> &current, const QList<TMonAttachment> &added,
                 const QDateTime &serverNow, const QDateTime &localNow, QStringList *lines);
};
