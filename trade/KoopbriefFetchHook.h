#pragma once
// Fetching one purchase letter with its PDF from its agent party, as the main
// window's PDF command reaches it. The exchange module lives above the trade
// layer and implements the interface; its start-up part hands it in
// to the trade module (TAflevDMod::ExchangeLinks.KoopbriefFetcher). Without that
// module nothing is fetched.

#include <QString>

class IKoopbriefFetcher
{
public:
    virtual ~IKoopbriefFetcher() = default;
    // Agent party GLN, current list id, letter number, purchase letter (buyer role), row id.
    virtual void FetchKoopbrief(qint64 agentParty, int currentList, const QString &number, bool buyer,
                                qint64 letterID) = 0;
};
