#pragma once
// The chain-register registration of a note's lots as the trade layer reaches
// it: the KRE module fills the hook when the start-up makes it.

#include "platform/format/DateTime.h"

#include <QString>
#include <QStringList>

#include <functional>

class TDataSet;

using TKREtradeRequest =
    std::function<bool(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                       const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                       TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)>;

TKREtradeRequest &KREtradeRequestHook();

// Registers the delivered lots (one row each, HPI editable) of a note through
// the hook and writes the progress into MemoLines; true when every lot was
// accepted. Without the KRE module the lines say so and the result is false.
bool DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                       const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                       TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines);

// The same with the account both callers pass: KR_UN, KR_PW (through
// ReadKRPassword) and the own KvK number BedrKvK from the settings.
bool KRregisterNotaPartijen(const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                            TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines);
