#pragma once
#include "platform/ui/Message.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace TestEnv {

// Points HOME, the XDG folders and the machine settings hive into a fresh
// temporary folder for the whole test process. Called once from main().
void prepareProcess();

// The process's temporary root (below it: home/, machine/, common/).
QString root();

// Installs a scripted message service for the lifetime of the object.
class ScriptedMessages
{
public:
    ScriptedMessages();
    ~ScriptedMessages();
    TScriptedMessageService &operator*() { return *m_service; }
    TScriptedMessageService *operator->() { return m_service; }

private:
    TScriptedMessageService *m_service;
    std::unique_ptr<IMessageService> m_prev;
};

} // namespace TestEnv
