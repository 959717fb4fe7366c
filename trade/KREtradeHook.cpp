#include "trade/KREtradeHook.h"

#include "trade/AflOptunit.h"

#include <QApplication>

namespace {
IKREtradeRegistrar *registrarInUse = nullptr;
}

IKREtradeRegistrar *KREtradeRegistrar()
{
    return registrarInUse;
}

void SetKREtradeRegistrar(IKREtradeRegistrar *registrar)
{
    registrarInUse = registrar;
}

bool DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                       const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                       TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)
{
    IKREtradeRegistrar *registrar = KREtradeRegistrar();
    if (!registrar) {
        if (!MemoLines.isEmpty()) MemoLines << QString();
        QApplication::beep();
        MemoLines << QStringLiteral("Fout bij KR registratie, melding:")
                  << QStringLiteral("De keten registratie (KRE) is in dit programma niet beschikbaar.");
        return false;
    }
    return registrar->DoKREtradeRequest(aUN, aPW, aKvK_teler, aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum,
                                        NotaPartijenDataSet, MemoLines);
}

bool KRregisterNotaPartijen(const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                            TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)
{
    return DoKREtradeRequest(AflOptText(QStringLiteral("KR_UN")), ReadKRPassword(),
                             AflOptText(QStringLiteral("BedrKvK")), aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum,
                             NotaPartijenDataSet, MemoLines);
}
