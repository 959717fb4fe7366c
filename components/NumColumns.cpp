/*
 * Appends columns numbered by their position and drops them from the end again.
 */
#include "components/NumColumns.h"

TNumColumn *TNumColumns::Add()
{
    m_items.push_back(std::make_unique<TNumColumn>(m_grid, Count()));
    return m_items.back().get();
}

void TNumColumns::Truncate(int count)
{
    while (Count() > std::max(0, count))
        m_items.pop_back();
}
