#pragma once
// The grids' long reads of their rows, shown in the program's progress box with "Stop".

#include "platform/grid/GridView.h"

class TGridLongReads : public IGridLongReads
{
public:
    std::unique_ptr<IGridLongRead> start(QWidget *view) override;
};
