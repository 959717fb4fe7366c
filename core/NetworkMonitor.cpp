/*
 * Remembers the known database attachments between calls and reports who came and went. Refresh
 * takes in the unknown ones from added, then drops the known ones missing from current, with a
 * line for each when lines is given. RemoteAddressToName supplies the names and keeps them in
 * AddressArray until Reset clears both lists and the count.
 */
#include "core/NetworkMonitor.h"

#include <QSet>

void TNetworkMonitor::Reset(const QDateTime &serverNow)
{
    AttArray.clear();
    AddressArray.clear();
    PrevNetworkDbaseUsageRowcount = 0;
    PrevNetworkDbaseUsageTimerTime = serverNow;
}

QString TNetworkMonitor::RemoteAddressToName(const QString &address)
{
    // "host/port": the host alone, so one workstation has one entry.
    QString host = address;
    // "pc7/3050" becomes "pc7"; an address without a slash stays whole.
    const qsizetype slash = host.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) host.truncate(slash);
    for (const TAddressRecord &r : std::as_const(AddressArray))
        if (r.IP == host) return r.PCname;
    QString name;
    if (host == QLatin1String("127.0.0.1"))
        name = QStringLiteral("Server");
    else
        name = HostName ? HostName(host) : host;
    // Kept also when the name is just the host, so HostName is asked once per host until Reset.
    AddressArray.append({host, name});
    return name;
}

bool TNetworkMonitor::AttachmentKnown(qint32 id) const
{
    for (const TAttRecord &r : AttArray)
        if (r.ID == id) return true;
    return false;
}

void TNetworkMonitor::DeleteAttRecord(TAttArray &array, int index)
{
    if (index >= 0 && index < array.size()) array.removeAt(index);
}

bool TNetworkMonitor::Refresh(const QList<TMonAttachment> &current, const QList<TMonAttachment> &added,
                              const QDateTime &serverNow, const QDateTime &localNow, QStringList *lines)
{
    const int n = int(current.size());
    // Arrivals, oldest first.
    for (const TMonAttachment &a : added) {
        // Narrowed to 32 bits here and in present alike, so the two compare equal.
        const auto id = qint32(a.ID);
        if (AttachmentKnown(id)) continue;
        const QString name = RemoteAddressToName(a.RemoteAddress).left(255);
        if (lines)
            lines->append(a.Timestamp.toString(QStringLiteral("hh:mm")) + QStringLiteral("  in  ") + name);
        AttArray.append({id, name});
    }
    // Departures: known attachments no longer there.
    QSet<qint32> present;
    for (const TMonAttachment &a : current)
        present.insert(qint32(a.ID));
    // The index stays put after a removal, because the next record moves into its place.
    for (int i = 0; i < AttArray.size();) {
        if (present.contains(AttArray.at(i).ID)) {
            ++i;
            continue;
        }
        if (lines)
            lines->append(localNow.toString(QStringLiteral("hh:mm")) + QStringLiteral("  out  ") +
                          AttArray.at(i).Name);
        DeleteAttRecord(AttArray, i);
    }
    // Compares counts, not names: going from 1 to 2 or from 2 to 1 gives true, from 0 to 1 false,
    // and one leaving while another arrives gives false. The old count must be read before it is
    // overwritten below.
    const bool popUp = (n > PrevNetworkDbaseUsageRowcount && n > 1) || n < PrevNetworkDbaseUsageRowcount;
    PrevNetworkDbaseUsageRowcount = n;
    PrevNetworkDbaseUsageTimerTime = serverNow;
    return popUp;
}
