#pragma once
// The chain-register registration of a note's lots as the trade layer reaches
// it. The KRE module lives above the trade layer and implements the
// interface; its start-up part hands it to the trade module
// (TAflevDMod::ExchangeLinks.KREtrade).

#include "platform/format/DateTime.h"

#include <QString>
#include <QStringList>

class TDataSet;

class IKREtradeRegistrar
{
public:
    virtual ~IKREtradeRegistrar() = default;
    // Registers the lots of NotaPartijenDataSet (one row per delivered lot, HPI
    // editable) and writes the progress into MemoLines; true when every lot was accepted.
    virtual bool DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                                   const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                                   TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                                   QStringList &MemoLines) = 0;
};

// Registers the delivered lots (one row each, HPI editable) of a note through
// the registrar and writes the progress into MemoLines; true when every lot was
// accepted. Without the KRE module (null) the lines say so and the result is false.
bool DoKREtradeRequest(IKREtradeRegistrar *registrar, const QString &aUN, const QString &aPW,
                       const QString &aKvK_teler, const QString &aKvKBuyer, const QString &aBKDbuyer,
                       const QString &aNotanr, TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                       QStringList &MemoLines);

// The same with the account both callers pass: KR_UN, KR_PW (through
// ReadKRPassword) and the own KvK number BedrKvK from the settings.
bool KRregisterNotaPartijen(IKREtradeRegistrar *registrar, const QString &aKvKBuyer, const QString &aBKDbuyer,
                            const QString &aNotanr, TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                            QStringList &MemoLines);
