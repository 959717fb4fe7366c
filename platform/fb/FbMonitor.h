#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

class TFbConnection;

// One row of MON$ATTACHMENTS.
struct TFbAttachmentInfo
{
    qint64 id = 0;          // MON$ATTACHMENT_ID
    qint64 serverPid = 0;   // MON$SERVER_PID
    int state = 0;          // MON$STATE: 1 active, 0 idle
    QString attachmentName; // MON$ATTACHMENT_NAME (database)
    QString user;           // MON$USER (trimmed)
    QString role;           // MON$ROLE (trimmed)
    QString remoteProtocol; // MON$REMOTE_PROTOCOL
    QString remoteAddress;  // MON$REMOTE_ADDRESS
    qint64 remotePid = 0;   // MON$REMOTE_PID
    QString remoteProcess;  // MON$REMOTE_PROCESS
    int charsetId = 0;      // MON$CHARACTER_SET_ID
    QDateTime timestamp;    // MON$TIMESTAMP
    bool system = false;    // MON$SYSTEM_FLAG (engine's own attachments)
};

namespace FbMonitor {
// Rows of MON$ATTACHMENTS, ordered by MON$TIMESTAMP, read in a fresh read-only
// transaction (so the snapshot is current). System attachments are left out
// unless includeSystem is set.
QList<TFbAttachmentInfo> attachments(TFbConnection &connection, bool includeSystem = false);
} // namespace FbMonitor
