/*
 * Passes only top-level source rows whose field matches the key; setKey stores both parts before
 * it invalidates, because refiltering reads them.
 */
#include "platform/grid/GridKeyFilterModel.h"

#include "platform/grid/GridColumn.h"

void TGridKeyFilterModel::setKey(const QString &field, const QVariant &value)
{
    m_field = field;
    m_value = value;
    invalidateFilter();
}

bool TGridKeyFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid()) return false;
    const int column = GridFindField(sourceModel(), m_field);
    // A field the source lacks gives an empty result.
    if (column < 0) return false;
    return GridSameValue(GridModelValue(sourceModel(), sourceRow, column), m_value);
}
