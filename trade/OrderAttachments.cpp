#include "trade/OrderAttachments.h"

#include "core/QVglobal.h"
#include "core/QVutilUnit.h"

QString OrderAttachmentsPath(const QString &agentName, const QString &fileName)
{
    return SafeFilePath(SafeFilePath(OrderAttachmentsFolder, agentName), fileName);
}
