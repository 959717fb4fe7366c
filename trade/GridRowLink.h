#pragma once
// A grid over a dataset's item model: the grid's focused row and the dataset's current record
// follow each other, and what the model cannot write is shown over the window.
class QWidget;
class TDataSetModel;
class TGridView;

void LinkGridToModel(TGridView *grid, TDataSetModel *model, QWidget *window);
