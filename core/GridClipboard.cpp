/*
 * Turns the rows of a grid view into tab-separated text and puts it on the clipboard.
 * CopyGridViewToClipboard reads the two export settings and passes them to GridViewClipboardText,
 * which fetches the remaining rows before it builds the lines. Captions and cell values both go
 * through cell(), so the column count stays the same on each line.
 */
#include "core/GridClipboard.h"

#include "core/QVInstAlg.h"
#include "platform/grid/GridView.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStringList>

namespace {

QString cell(QString text)
{
    // A tab or line break inside a cell would split it.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The pair goes before the single characters: "a\r\nb" becomes "a b", where replacing \n and
    // \r first would leave two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

QString GridViewClipboardText(TGridView &view, bool internalValues, bool columnHeaders)
{
    if (QAbstractItemModel *model = view.model())
        while (model->canFetchMore({}))
            model->fetchMore({});
    const QStringList columns = view.visibleColumns();
    QStringList lines;
    if (columnHeaders) {
        QStringList head;
        for (const QString &c : columns)
            head << cell(view.column(c) ? view.column(c)->caption() : c);
        lines << head.join(QLatin1Char('\t'));
    }
    const TGridData &data = view.gridData();
    for (int row : view.rows()) {
        QStringList cells;
        for (const QString &c : columns) {
            if (!internalValues) {
                cells << cell(view.cellText(row, c));
                continue;
            }
            const QVariant v = data.value(row, data.columnIndex(c));
            cells << cell(v.isNull() ? QString() : v.toString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // The last line ends in CR LF too: two rows give "a\r\nb\r\n". Without rows and captions the
    // text is empty, not a lone line end.
    return lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void CopyGridViewToClipboard(TGridView &view)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Puts the cursor back on leaving the function, also when reading the rows throws.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    const bool internalValues = GeneralSettingsExportFormat() == 1;
    QGuiApplication::clipboard()->setText(
        GridViewClipboardText(view, internalValues, GeneralSettingsExportColumnHeader()));
}
