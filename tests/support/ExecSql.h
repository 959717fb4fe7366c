#pragma once
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"

#include <QString>

// Runs one statement in a transaction of its own and commits it.
inline void ExecCommitted(TFbConnection &connection, const QString &sql)
{
    TFbTransaction tr(connection);
    tr.start();
    connection.executeImmediate(tr, sql);
    tr.commit();
}
