#pragma once
// Commits that replace the rows of a table as a whole (a code-list import):
// the datasets that show such a table read it again once the work is
// committed, so that open look-up lists offer the new rows at once.
//
//   RefreshOnTableCommit(*tbSizes, {"SIZES"});
//   ...
//   AnnounceTableCommit(transaction, "SIZES", committed);

#include <QString>
#include <QStringList>

class TDataSet;
class TFbTransaction;

// Tells the datasets of `table` that it changed: at once when `committed`,
// else after the next commit of `transaction` (a rollback first drops it).
void AnnounceTableCommit(TFbTransaction &transaction, const QString &table, bool committed);

// The dataset reads itself again (keeping its current record) after every
// announced commit of one of `tables` (case-insensitive) while it is open; a
// dataset being edited does so when it is back in browse mode.
void RefreshOnTableCommit(TDataSet &dataSet, const QStringList &tables);
