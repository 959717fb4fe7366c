#pragma once
// A grid's rows as text, as the windows copy them to the clipboard.
#include <QString>

class TGridView;

// A line of the visible columns' captions, then a line a shown row with the cells as shown; the
// cells separated by tabs (a tab in a cell becomes a space), every line ended by "\r\n".
QString GridAsText(TGridView &grid);
