#pragma once
#include <QString>

// Where the attachment of a received letter lives: folder/<agent name>/<file name>.
// Both names come from outside (the agent party's name, the peer's file name): each
// becomes a safe file name of its own (separators replaced), and the result must stay
// inside folder. Empty when a name is empty, "." or "..", or the path leaves folder.
QString OrderAttachmentPath(const QString &folder, const QString &agentName, const QString &fileName);

// The same inside the order-attachments folder, for writing: raises EQuivaneError
// ("Error FIL 3") where the path above is empty.
QString OrderAttachmentsPath(const QString &agentName, const QString &fileName);
