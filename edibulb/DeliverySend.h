#pragma once
// Sending the delivery notes of the trade module's outbox: the chain-register
// registration, the checks of agent party and buyer, the delivery message with
// the note's PDF, the call and the note's new send state. The send reads no
// window: the settings, the client and the log are handed in, its messages and
// its question go to the user it is given.

#include "platform/format/DateTime.h"

#include <QString>

#include <functional>
#include <memory>

class IExchangeLog;
class IExchangeUser;
class IKREtradeRegistrar;
class TAflevDMod;
class TExchangeFrame;
class TPXRegistry;
class TQuery;
namespace soap {
class THTTPRIO;
}

// How the send of one note ended.
enum class TSendOutcome
{
    Sent,      // the agent party accepted it: sent, out of the outbox
    Refused,   // the agent party did not accept it: failed, in the outbox
    NotSent,   // a check or the call failed: nothing written
    Cancelled, // the user cancelled: nothing more is sent
};

class TDeliverySend
{
public:
    // port: the PutDelivery client; now: the local time of the message and the log; null: the clock.
    TDeliverySend(TAflevDMod &trade, TPXRegistry &settings, soap::THTTPRIO &port, IExchangeLog &log,
                  IExchangeUser &user, std::function<TDateTime()> now = {});
    ~TDeliverySend();
    TDeliverySend(const TDeliverySend &) = delete;
    TDeliverySend &operator=(const TDeliverySend &) = delete;

    // The note's delivery PDF; null: ExportNotaPdfSilently. True with the written file.
    std::function<bool(qint64 notaId, QString &fileName)> ExportNotaPdf;

    // Sends the outbox's current note, or every note of the outbox until the user cancels;
    // noneFor names the agent party when the outbox is empty. The sent notes leave the outbox.
    void SendOutboxNotas(bool OnlySelected, const std::function<QString()> &noneFor);
    // Sends the outbox's current note.
    TSendOutcome SendDeliveryNota();

private:
    // Registers the note's lots with the chain register first; false when the user cancelled.
    bool registerLots(const QString &notanr);
    // A check query of the note's letters opened for the note; false with the message when
    // the note's lots give more than one row.
    bool openCheck(TQuery &query, int notaId, const QString &several);
    void line(const QString &text);

    TAflevDMod &m_trade;
    TPXRegistry &m_settings;
    soap::THTTPRIO &m_port;
    IExchangeLog &m_log;
    IExchangeUser &m_user;
    std::function<TDateTime()> m_now;
    std::unique_ptr<TExchangeFrame> m_frame;
    // The note's agent parties, buyers and sellers, and letters.
    std::unique_ptr<TQuery> m_agentCheck, m_buyerCheck, m_letters;
};
