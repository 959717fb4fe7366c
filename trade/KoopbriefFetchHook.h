#pragma once
// Fetching one purchase letter with its PDF from its agent party, as the main
// window's PDF command reaches it: the exchange module fills the hook when the
// start-up makes it; empty without that module.

#include <QString>

#include <functional>

// Agent party GLN, current list id, letter number, purchase letter (buyer role), row id.
using TKoopbriefFetch = std::function<void(qint64 agentParty, int currentList, const QString &number,
                                           bool buyer, qint64 letterID)>;

TKoopbriefFetch &KoopbriefFetchHook();
