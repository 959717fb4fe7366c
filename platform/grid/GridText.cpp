/*
 * Builds the text from one list of visible columns, fetched once, so that captions and cells share
 * the same order.
 */
#include "platform/grid/GridText.h"

#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"

#include <QStringList>

QString GridAsText(TGridView &grid)
{
    const QStringList columns = grid.visibleColumns();
    QStringList header;
    for (const QString &c : columns)
        header << grid.column(c)->caption();
    QStringList lines{header.join(QLatin1Char('\t'))};
    for (int row : grid.rows()) {
        QStringList cells;
        for (const QString &c : columns)
            cells << grid.cellText(row, c).replace(QLatin1Char('\t'), QLatin1Char(' '));
        lines << cells.join(QLatin1Char('\t'));
    }
    // The join puts breaks only between lines, so the last gets its own.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
