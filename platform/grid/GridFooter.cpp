/*
 * Draws a strip under a grid view with the summary texts of each visible column boxed beneath it,
 * and opens a menu there to choose a kind of summary. The data object supplies the texts and
 * definitions, while the header supplies section positions and widths, so a repaint picks up
 * scrolling and resizing. Painting and hit testing both shift by offset(), which keeps clicks and
 * drawn cells in agreement. The menu changes no data itself: a choice leaves as kindChosen.
 */
#include "platform/grid/GridFooter.h"

#include "platform/grid/GridData.h"
#include "platform/grid/GridHeader.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

TGridFooter::TGridFooter(TGridData *gridData, QAbstractItemView *view, QHeaderView *header, QWidget *parent)
    : QWidget(parent), m_data(gridData), m_view(view), m_header(header)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Hidden columns count too, and the minimum of 1 keeps a line of height when no column has a text.
int TGridFooter::lineCount() const
{
    int lines = 1;
    for (int c = 0; c < m_data->columnCount(); ++c)
        lines = std::max(lines, static_cast<int>(m_data->footerTexts(c).size()));
    return lines;
}

QSize TGridFooter::sizeHint() const
{
    // With a font height of 16, two lines give 2 * 20 + 6 = 46 pixels. paintEvent relies on the
    // same line height and leaves 3 pixels above and below.
    return QSize(100, lineCount() * (fontMetrics().height() + 4) + 6);
}

int TGridFooter::offset() const
{
    // The footer lines up with the view's viewport, which sits inside the view's frame.
    return m_view->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
}

int TGridFooter::columnAt(int x) const
{
    const int s = m_header->logicalIndexAt(x - offset());
    // Section 0 is not a grid column and logicalIndexAt gives -1 outside the sections, so both
    // cases end as -1.
    return s > 0 ? TGridHeader::gridColumnOf(s) : -1;
}

void TGridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(palette().mid().color());
    p.drawLine(0, 0, width(), 0);
    const int off = offset();
    const int lineHeight = fontMetrics().height() + 4;
    for (int c = 0; c < m_data->columnCount(); ++c) {
        const int s = TGridHeader::sectionOf(c);
        if (m_header->isSectionHidden(s)) continue;
        const QStringList texts = m_data->footerTexts(c);
        if (texts.isEmpty()) continue;
        const QRect cell(off + m_header->sectionViewportPosition(s), 3, m_header->sectionSize(s),
                         height() - 6);
        if (cell.right() < 0 || cell.left() > width()) continue;
        p.setPen(palette().mid().color());
        p.drawRect(cell.adjusted(1, 0, -2, -1));
        p.setPen(palette().buttonText().color());
        // The alignment is asked for as if the cell held a floating-point number, since a footer
        // text has no cell value of its own.
        const Qt::Alignment align = m_data->column(c).alignment(QVariant(0.0)) & Qt::AlignHorizontal_Mask;
        for (int i = 0; i < texts.size(); ++i) {
            const QRect line(cell.left() + 4, cell.top() + i * lineHeight, cell.width() - 8, lineHeight);
            p.drawText(line, align | Qt::AlignVCenter,
                       fontMetrics().elidedText(texts[i], Qt::ElideRight, line.width()));
        }
    }
}

void TGridFooter::contextMenuEvent(QContextMenuEvent *event)
{
    const int gc = columnAt(event->pos().x());
    if (gc < 0) return;
    TGridSummaryKind current = TGridSummaryKind::None;
    bool found = false;
    // The first footer summary of the column decides the check mark, even when the column has
    // several.
    for (const TGridSummaryDef &s : m_data->summaries())
        if (s.place == TGridSummaryPlace::Footer && m_data->columnIndex(s.column) == gc) {
            current = s.kind;
            found = true;
            break;
        }
    QMenu menu(this);
    static const struct
    {
        TGridSummaryKind kind;
        const char *text;
    } kinds[] = {
        {TGridSummaryKind::Sum, "Som"},
        {TGridSummaryKind::Min, "Minimum"},
        {TGridSummaryKind::Max, "Maximum"},
        {TGridSummaryKind::Count, "Aantal"},
        {TGridSummaryKind::Average, "Gemiddelde"},
        {TGridSummaryKind::None, "Geen"},
    };
    for (const auto &k : kinds) {
        QAction *a = menu.addAction(QString::fromUtf8(k.text));
        a->setCheckable(true);
        a->setChecked(found ? current == k.kind : k.kind == TGridSummaryKind::None);
        const TGridSummaryKind kind = k.kind;
        connect(a, &QAction::triggered, this, [this, gc, kind] { Q_EMIT kindChosen(gc, kind); });
    }
    menu.exec(event->globalPos());
}
