#pragma once
// The exchange window's outbox as the note window reaches it: the exchange
// module lives above the trade layer and implements the interface; its
// start-up part hands it to the trade module (TAflevDMod::ExchangeLinks.OutboxPage).

class IOutboxPage
{
public:
    virtual ~IOutboxPage() = default;
    // Makes the outbox page the exchange window's active page.
    virtual void ShowOutboxPage() = 0;
};
