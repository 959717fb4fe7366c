/*
 * Turns two outside names into one path under a folder. Each name is cleaned and checked by
 * itself, then the two are joined with one slash and confined to the folder. The second function
 * turns an empty result into an exception for callers about to write.
 */
#include "trade/OrderAttachments.h"

#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "platform/base/Errors.h"
#include "platform/zip/ZipPath.h"

namespace {

QString safePart(const QString &name)
{
    const QString safe = SanitizeFileName(name.trimmed());
    // Tested on the cleaned name, since that is what goes into the path.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) return {};
    return safe;
}

} // namespace

QString OrderAttachmentPath(const QString &folder, const QString &agentName, const QString &fileName)
{
    const QString agent = safePart(agentName);
    const QString file = safePart(fileName);
    if (folder.isEmpty() || agent.isEmpty() || file.isEmpty()) return {};
    return ConfinedPath(folder, agent + QLatin1Char('/') + file);
}

QString OrderAttachmentsPath(const QString &agentName, const QString &fileName)
{
    const QString path = OrderAttachmentPath(OrderAttachmentsFolder, agentName, fileName);
    if (path.isEmpty())
        throw EQuivaneError(QStringLiteral("Error FIL 3"),
                            QStringLiteral("Ongeldige bestandsnaam: \"%1/%2\"").arg(agentName, fileName));
    return path;
}
