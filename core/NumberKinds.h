#pragma once
// The kinds of numbers the trade tables hold, told by their field names, and the display
// format of each kind: a quantity is a whole count with thousands separators, an amount is
// money in the settings' format, a price per unit keeps its decimals.

#include <QString>

class QObject;
class TDataSet;

enum class TNumberKind
{
    nkNone,      // a code, number, percentage, date or text: shown as it is
    nkCount,     // pieces, packages ("12.000")
    nkMoney,     // an amount ("1.440,00")
    nkPrice,     // a price per sell unit, two to four decimals ("12,50", "0,1253")
    nkUnitPrice, // the price per piece, four decimals ("0,0125")
    nkSellQty,   // the quantity in sell units, which may be broken ("2,5", "12.000")
};

// The kind of a field by its name (letter case does not matter).
TNumberKind NumberKindOf(const QString &fieldName);
// The FormatFloat pattern of a kind; empty for nkNone.
QString NumberKindFormat(TNumberKind kind);

// Gives every field of ds without a display format the format of its kind: the declared
// fields now, the fields made from the statement whenever ds opens.
void ApplyNumberKinds(TDataSet &ds);
// The same for every dataset owned by owner (its children at any depth).
void ApplyNumberKinds(QObject *owner);
