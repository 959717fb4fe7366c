#pragma once
// Code tables: making every code of a table active or inactive at once.

#include <QString>

class TDataSet;

// Sets ACTIVE of every row of a code table (tableName a plain identifier) to
// active (1) or not (0) in the dataset's transaction, after asking when a
// name is given; false when the user said no. Pending edits are posted first
// and the dataset is refreshed afterwards.
bool SetAllCodesActive(TDataSet &ADataSet, const QString &TableName, int Active, const QString &CodeListName);
