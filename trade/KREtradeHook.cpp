/*
 * Passes a note's lots on to the chain register with the account taken from the settings, or
 * reports in the caller's lines that no registrar is available.
 */
#include "trade/KREtradeHook.h"

#include "trade/AflOptunit.h"

#include <QApplication>

bool DoKREtradeRequest(IKREtradeRegistrar *registrar, const QString &aUN, const QString &aPW,
                       const QString &aKvK_teler, const QString &aKvKBuyer, const QString &aBKDbuyer,
                       const QString &aNotanr, TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                       QStringList &MemoLines)
{
    if (!registrar) {
        // An empty line sets this message apart from text already in the caller's lines; an empty
        // list starts with the message itself.
        if (!MemoLines.isEmpty()) MemoLines << QString();
        QApplication::beep();
        MemoLines << QStringLiteral("Fout bij KR registratie, melding:")
                  << QStringLiteral("De keten registratie (KRE) is in dit programma niet beschikbaar.");
        return false;
    }
    return registrar->DoKREtradeRequest(aUN, aPW, aKvK_teler, aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum,
                                        NotaPartijenDataSet, MemoLines);
}

bool KRregisterNotaPartijen(IKREtradeRegistrar *registrar, const QString &aKvKBuyer, const QString &aBKDbuyer,
                            const QString &aNotanr, TDateTime LeverDatum, TDataSet &NotaPartijenDataSet,
                            QStringList &MemoLines)
{
    // A null registrar is passed on unchecked, since DoKREtradeRequest deals with it and its
    // message then exists in one place.
    return DoKREtradeRequest(registrar, AflOptText(QStringLiteral("KR_UN")), ReadKRPassword(),
                             AflOptText(QStringLiteral("BedrKvK")), aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum,
                             NotaPartijenDataSet, MemoLines);
}
