#pragma once
#include <QString>

// The path of an attached file of a purchase letter: the order-attachments
// folder, the agent party's folder and the file, both names sanitised, so the
// path stays inside the order-attachments folder. Raises EQuivaneError
// ("Error FIL 3") for a name that is empty, "." or "..".
QString OrderAttachmentsPath(const QString &agentName, const QString &fileName);
