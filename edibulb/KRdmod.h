#pragma once
// The KRE data module: registers the delivered lots of a delivery note with
// the chain register through the KRE web service.

#include "core/Startup.h"
#include "platform/format/DateTime.h"
#include "platform/soap/HTTPRIO.h"
#include "trade/KREtradeHook.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TAflevDMod;
class TDataSet;

class TKRdmod : public QObject, public IKREtradeRegistrar
{
    Q_OBJECT
public:
    explicit TKRdmod(QObject *parent = nullptr);
    ~TKRdmod() override;

    // The module's client of the KRE port: document/literal, UTF-8; the URL
    // is set before every call.
    soap::THTTPRIO HTTPRIO_TradeRequest;

    // Registers the lots of NotaPartijenDataSet (one row per delivered lot,
    // HPI editable) and writes the progress into MemoLines. True when the
    // call returned and every lot was accepted. HPI is written only for an
    // accepted lot, by posting the row in the dataset's own transaction.
    bool DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                           const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                           TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                           QStringList &MemoLines) override;

    void DataModuleCreate() {}
    // The request and the reply pass unchanged.
    void HTTPRIO_TradeRequestBeforeExecute(const QString &methodName, QByteArray &request);
    void HTTPRIO_TradeRequestAfterExecute(const QString &methodName, QByteArray &reply);
};

extern TKRdmod *KRdmod;

// Hands the module to the trade module as its chain registrar
// (TAflevDMod::ExchangeLinks.KREtrade) while the returned part lives.
std::unique_ptr<QObject> LinkKREtradeRegistrar(TAflevDMod &trade, TKRdmod &module);

// Adds the KRE module to the parts the start-up makes always (it exists with
// and without a database) and, with the database, its link to each trade module.
void AddKRdmodPart(TProgramParts &parts);
