#pragma once
// What the combo boxes of the cultivar windows and their grids share.
#include "platform/dbctrl/DBControls.h"
#include "platform/grid/GridTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// The main groups as the cultivar windows offer them (index = value).
inline const QStringList MainGroupTexts = {
    QStringLiteral("(algemeen)"),   QStringLiteral("Tulpen TU"),     QStringLiteral("Irissen IR"),
    QStringLiteral("Gladiolen GL"), QStringLiteral("Dahlia DA"),     QStringLiteral("Vaste Planten VP"),
    QStringLiteral("Narcissen NA"), QStringLiteral("Hyacinthen HY"), QStringLiteral("Lelies LE"),
    QStringLiteral("Krokussen KR"), QStringLiteral("Bijgoed BIJ")};

// The texts as combo items, each valued by its index.
inline QList<TDBComboItem> IndexedComboItems(const QStringList &texts)
{
    QList<TDBComboItem> items;
    for (int i = 0; i < texts.size(); ++i)
        items.append({i, texts[i]});
    return items;
}

// The texts as a grid column's combo items, each valued by its index.
inline QList<TGridComboItem> IndexedGridItems(const QStringList &texts)
{
    QList<TGridComboItem> items;
    for (int i = 0; i < texts.size(); ++i)
        items.append({i, texts[i]});
    return items;
}
