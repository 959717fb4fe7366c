#pragma once
// A grid of the cultivar windows over a dataset's item model.

class QObject;
class TDataSetModel;
class TGridView;

// The grid follows the dataset's current record and the user's focus moves
// it; a focus the grid restores itself after a reset does not.
void LinkCultivarGrid(TGridView *grid, TDataSetModel *model, QObject *context);
