#include "platform/fb/FbMonitor.h"

#include "platform/fb/FbConnection.h"
#include "platform/fb/FbInternal.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

QList<TFbAttachmentInfo> FbMonitor::attachments(TFbConnection &connection, bool includeSystem)
{
    // A second attach of this process still on its way (see TFbConnection::attach) would
    // count as another user for the moment it lives.
    FbInternal::waitForAttachesInFlight(std::chrono::seconds(3));
    // A monitoring snapshot lasts as long as its transaction: a fresh one each time.
    TFbTransaction tr(connection, {TFbTransactionOptions::Isolation::Snapshot, true, true, 0});
    TFbStatement st(connection);
    QString sql = QStringLiteral(
        "SELECT MON$ATTACHMENT_ID, MON$SERVER_PID, MON$STATE, MON$ATTACHMENT_NAME, MON$USER, MON$ROLE, "
        "MON$REMOTE_PROTOCOL, MON$REMOTE_ADDRESS, MON$REMOTE_PID, MON$REMOTE_PROCESS, "
        "MON$CHARACTER_SET_ID, MON$TIMESTAMP, MON$SYSTEM_FLAG FROM MON$ATTACHMENTS");
    if (!includeSystem) sql += QStringLiteral(" WHERE MON$SYSTEM_FLAG = 0");
    sql += QStringLiteral(" ORDER BY MON$TIMESTAMP");
    st.prepare(tr, sql);
    st.execute();
    QList<TFbAttachmentInfo> rows;
    while (st.fetch()) {
        TFbAttachmentInfo a;
        a.id = st.value(0).toLongLong();
        a.serverPid = st.value(1).toLongLong();
        a.state = st.value(2).toInt();
        a.attachmentName = st.value(3).toString();
        a.user = st.value(4).toString().trimmed();
        a.role = st.value(5).toString().trimmed();
        a.remoteProtocol = st.value(6).toString().trimmed();
        a.remoteAddress = st.value(7).toString().trimmed();
        a.remotePid = st.value(8).toLongLong();
        a.remoteProcess = st.value(9).toString();
        a.charsetId = st.value(10).toInt();
        a.timestamp = st.value(11).toDateTime();
        a.system = st.value(12).toInt() != 0;
        rows << a;
    }
    tr.commit();
    return rows;
}
