#pragma once
// The values a new purchase letter and a new lot start with: one routine for
// the trade module's datasets and for the letters the exchange stores.

#include "platform/format/DateTime.h"

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class TDataSet;

// Column names with their values, in the order they are set.
using TColumnValues = std::vector<std::pair<QString, QVariant>>;

// A new purchase letter: its order date, its role (TRANSACTIONTYPE: 1 purchase, 0 sale), no
// levy and the own-cultivation area in the second unit.
TColumnValues NewKoopbriefDefaults(TDateTime orderDateTime, int transactionType);

// A new lot of a letter: its number, the quantity and price units it takes over (a price
// unit below 1 gives 11, pieces) and the agent party's standard payment condition.
TColumnValues NewKBpartijDefaults(int kbPartijNr, int qtyUnit, int priceUnitCode, int payCondIndex);

// Sets each column's field of the current record of a dataset.
void ApplyDefaults(TDataSet &ds, const TColumnValues &values);
