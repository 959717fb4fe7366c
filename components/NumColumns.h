#pragma once
// The columns of a numeric grid, one per grid column.
#include "components/NumColumn.h"

#include <memory>
#include <vector>

class TNumColumns
{
public:
    explicit TNumColumns(TNumGrid *grid) : m_grid(grid) {}
    TNumColumn *Add();
    // Drops the last columns down to the count.
    void Truncate(int count);
    TNumColumn *Items(int index) const { return m_items[std::size_t(index)].get(); }
    TNumColumn *operator[](int index) const { return Items(index); }
    int Count() const { return int(m_items.size()); }
    TNumGrid *Grid() const { return m_grid; }

private:
    TNumGrid *m_grid;
    std::vector<std::unique_ptr<TNumColumn>> m_items;
};
