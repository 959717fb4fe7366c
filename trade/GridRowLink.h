#pragma once
// A grid over a dataset's item model: the grid's focused row and the dataset's current record
// follow each other, and what the model cannot write is shown over the window.
#include <functional>

class QWidget;
class TDataSetModel;
class TGridView;

void LinkGridToModel(TGridView *grid, TDataSetModel *model, QWidget *window);

// The grid's new-row line on the dataset: `append` makes the new record (the dataset's current
// record afterwards; its errors are shown over the window), and Escape cancels a record that is
// being inserted and not yet posted.
void LinkNewRowLine(TGridView *grid, TDataSetModel *model, QWidget *window, std::function<void()> append);
