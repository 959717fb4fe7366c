#pragma once
// Building the delivery message of a delivery note from the note's data: one
// line per delivered lot with its package lines, the references to the
// purchase letters and the parties. The builder reads no window: the note's
// data comes as values and datasets, its log lines go to a log sink.

#include "platform/format/DateTime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AgentPartyType;
class BuyerPartyType;
class CharacteristicType;
class DeliveryLineType;
class DeliveryType2;
class IExchangeLog;
class PackingType2;
class QPlainTextEdit;
class SellerPartyType;
class TDataSet;

// The note as the message names it.
struct TDeliveryNote
{
    QString Notanr;
    QString DocStatus; // NOTADOCSTATUS
    TDateTime LevDate;
    QString AgentGLN, AgentName; // the agent party and its display name
    QString SellerGLN, BuyerGLN;
    QString OwnName;         // BedrNaam: the seller's name, when not blank
    QStringList Koopbrieven; // the purchase letters of the note's lots, in order
};

// A characteristic: the type code (EBC list 208) and the value code (EBC list
// 209); with a log the line prefix + "code: " + value code.
std::unique_ptr<CharacteristicType> NewCharacteristic(const QString &typeCode, const QString &valueCode,
                                                      QPlainTextEdit *log, const QString &logPrefix);

// The parties of a message: the GLN in the EBC list 251.
std::unique_ptr<SellerPartyType> NewSellerPartyOf(const QString &gln);
std::unique_ptr<BuyerPartyType> NewBuyerPartyOf(const QString &gln);
std::unique_ptr<AgentPartyType> NewAgentPartyOf(const QString &gln);

class TDeliveryBuilder
{
public:
    // now: the local time of the message and its lines; null: the clock.
    explicit TDeliveryBuilder(IExchangeLog &log, std::function<TDateTime()> now = {});

    // Every lot needs package lines: raises "Notapartij %d van Nota %s heeft geen partijregels"
    // for the first lot whose quantity is below 0.00001 or no number.
    static void CheckPackageLines(TDataSet &lots, const QString &notanr);

    // The delivery: the note's number, time, status and type, two references per purchase
    // letter, seller and buyer, and a line per lot (lots: the note's lots in order;
    // packageLines: the package lines of the current lot).
    std::unique_ptr<DeliveryType2> Build(const TDeliveryNote &note, TDataSet &lots, TDataSet &packageLines);
    // The line of the current lot.
    std::unique_ptr<DeliveryLineType> BuildLine(const TDeliveryNote &note, TDataSet &lots,
                                                TDataSet &packageLines);
    // The packing of the current package line.
    std::unique_ptr<PackingType2> BuildPacking(TDataSet &packageLines);
    // The note's PDF as the delivery's document "LEVERING".
    void AttachPdf(DeliveryType2 &delivery, const QString &fileName);

private:
    void log(const QString &line);
    TDateTime now() const;

    IExchangeLog &m_log;
    std::function<TDateTime()> m_now;
};
