#include "trade/KREtradeHook.h"

#include "trade/AflOptunit.h"

#include <QApplication>

TKREtradeRequest &KREtradeRequestHook()
{
    static TKREtradeRequest hook;
    return hook;
}

bool DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                       const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                       TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)
{
    const TKREtradeRequest &hook = KREtradeRequestHook();
    if (!hook) {
        if (!MemoLines.isEmpty()) MemoLines << QString();
        QApplication::beep();
        MemoLines << QStringLiteral("Fout bij KR registratie, melding:")
                  << QStringLiteral("De keten registratie (KRE) is in dit programma niet beschikbaar.");
        return false;
    }
    return hook(aUN, aPW, aKvK_teler, aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum, NotaPartijenDataSet,
                MemoLines);
}

bool KRregisterNotaPartijen(const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                            TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)
{
    return DoKREtradeRequest(AflOptText(QStringLiteral("KR_UN")), ReadKRPassword(),
                             AflOptText(QStringLiteral("BedrKvK")), aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum,
                             NotaPartijenDataSet, MemoLines);
}
