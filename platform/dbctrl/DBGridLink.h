#pragma once
// A grid over a dataset's item model (or an identity proxy of it): the grid's focused row and the
// dataset's current record follow each other. A row focused in the grid (a click, a key, a find)
// becomes the current record; a record made current otherwise (the navigator, a locate, a query
// read again) is focused and highlighted in the grid, also when the grid takes its rows anew and
// when the link is made.
#include <functional>

class TDataSetModel;
class TGridView;

// While `paused` says so, a focus moved in the grid leaves the dataset where it is. The links go
// with the grid or the model, whichever goes first.
void LinkGridToDataSet(TGridView *grid, TDataSetModel *model, std::function<bool()> paused = {});
