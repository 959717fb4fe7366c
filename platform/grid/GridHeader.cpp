/*
 * Paints a grid's column header and turns mouse input on it into signals; captions, bands and sort
 * keys are read from TGridData, and acting on a click or drop is left to whoever listens. Painting
 * and hit testing share one geometry: once the view is scrolled, sections of fixed bands are
 * painted again at their unscrolled place, and sectionAt looks there first. A press is remembered
 * in m_pressSection and ends either as a drag or as a click, whichever clears it first. A drag
 * carries a text payload that names its grid, and m_dropX holds the insertion mark while it
 * hovers.
 */
#include "platform/grid/GridHeader.h"

#include "platform/grid/GridData.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>
#include <vector>

TGridHeader::TGridHeader(TGridData *gridData, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_data(gridData)
{
    // Qt's own clicking and moving of sections stay off because the mouse handlers below tell
    // clicks from drags themselves and report a move as a signal.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAcceptDrops(true);
}

int TGridHeader::bandOf(int logicalIndex) const
{
    // Section 0 gives grid column -1 and so has no band; a band number outside the band list also
    // counts as none.
    const int gc = gridColumnOf(logicalIndex);
    if (gc < 0 || gc >= m_data->columnCount()) return -1;
    const int b = m_data->column(gc).band();
    return (b >= 0 && b < m_data->bandCount()) ? b : -1;
}

bool TGridHeader::isFixedSection(int logicalIndex) const
{
    // The indicator column is fixed as soon as one shown column is. The loop starts at 1, so the
    // recursion ends after one step.
    if (logicalIndex == 0) {
        for (int s = 1; s < count(); ++s)
            if (!isSectionHidden(s) && isFixedSection(s)) return true;
        return false;
    }
    const int b = bandOf(logicalIndex);
    return b >= 0 && m_data->band(b).fixed && m_data->bandVisible(b);
}

int TGridHeader::fixedWidth() const
{
    // The right edge of the furthest fixed section in unscrolled coordinates, not a sum of widths;
    // 0 when nothing is fixed.
    int width = 0;
    for (int s = 0; s < count(); ++s)
        if (!isSectionHidden(s) && isFixedSection(s))
            width = std::max(width, sectionPosition(s) + sectionSize(s));
    return width;
}

int TGridHeader::sectionAt(const QPoint &pos) const
{
    // Fixed sections lie on top once scrolled, so they are tested first. With offset 100 and a
    // fixed section at 20 to 150, a point at x 60 belongs to it, although logicalIndexAt would
    // look at content position 160.
    if (offset() > 0 && pos.x() < fixedWidth())
        for (int s = 0; s < count(); ++s)
            if (!isSectionHidden(s) && isFixedSection(s) && pos.x() >= sectionPosition(s) &&
                pos.x() < sectionPosition(s) + sectionSize(s))
                return s;
    return logicalIndexAt(pos);
}

int TGridHeader::shownPosition(int logicalIndex) const
{
    return isFixedSection(logicalIndex) ? sectionPosition(logicalIndex)
                                        : sectionViewportPosition(logicalIndex);
}

bool TGridHeader::hasBands() const
{
    for (int b = 0; b < m_data->bandCount(); ++b)
        if (m_data->bandVisible(b)) return true;
    return false;
}

int TGridHeader::bandRowHeight() const
{
    return hasBands() ? fontMetrics().height() + 8 : 0;
}

QSize TGridHeader::sizeHint() const
{
    // With a font height of 16 a row is 24: if the base hint is 22, the header is 24 high without
    // bands and 48 with them.
    QSize s = QHeaderView::sizeHint();
    const int row = fontMetrics().height() + 8;
    s.setHeight(std::max(s.height(), row) + bandRowHeight());
    return s;
}

void TGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    // A column in a band leaves the top row to the band caption; a column without one keeps the
    // full height.
    if (bandOf(logicalIndex) >= 0) opt.rect.setTop(rect.top() + bandRowHeight());
    opt.section = logicalIndex;
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.position = QStyleOptionHeader::Middle;
    const int gc = gridColumnOf(logicalIndex);
    if (gc >= 0 && gc < m_data->columnCount()) {
        opt.text = m_data->column(gc).caption();
        const QString name = m_data->column(gc).name();
        const auto find = [&](const QList<TGridSortKey> &keys) {
            for (const TGridSortKey &k : keys)
                if (k.column == name) {
                    // Qt's header shows ascending order as the "down" indicator.
                    opt.sortIndicator = k.order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                      : QStyleOptionHeader::SortUp;
                    return true;
                }
            return false;
        };
        // Grouping wins over sorting: the sort keys are searched only when the column is not
        // grouped.
        if (!find(m_data->groupKeys())) find(m_data->sortKeys());
    }
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
}

void TGridHeader::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    QPainter p(viewport());
    // Scrolled sideways: the fixed sections drawn again over the others at their place.
    const int fixed = offset() > 0 ? fixedWidth() : 0;
    if (fixed > 0) {
        // Clears the strip first, so that captions scrolled beneath the fixed sections don't show
        // through.
        p.fillRect(QRect(0, 0, fixed, height()), palette().button());
        for (int s = 0; s < count(); ++s)
            if (!isSectionHidden(s) && isFixedSection(s))
                paintSection(&p, QRect(sectionPosition(s), 0, sectionSize(s), height()), s);
    }
    const int h = bandRowHeight();
    if (h > 0) {
        // The fixed bands last, over what scrolled under them.
        std::vector<int> order;
        for (int b = 0; b < m_data->bandCount(); ++b)
            if (!m_data->band(b).fixed) order.push_back(b);
        for (int b = 0; b < m_data->bandCount(); ++b)
            if (m_data->band(b).fixed) order.push_back(b);
        for (const int b : order) {
            if (!m_data->bandVisible(b)) continue;
            // The band's rectangle runs from its leftmost to its rightmost shown column. With no
            // column shown, left stays above right and the band is skipped below.
            int left = INT_MAX, right = INT_MIN;
            for (int s = 1; s < count(); ++s) {
                if (isSectionHidden(s) || bandOf(s) != b) continue;
                const int x = shownPosition(s);
                left = std::min(left, x);
                right = std::max(right, x + sectionSize(s));
            }
            // Keeps a scrolling band out of the fixed strip and centres its caption in what
            // remains: with fixed 150, a band from 90 to 300 is drawn from 150. One that ends at
            // or before 150 is skipped.
            if (!m_data->band(b).fixed) left = std::max(left, fixed);
            if (left >= right) continue;
            const TGridBandDef &band = m_data->band(b);
            const QRect r(left, 0, right - left, h);
            QStyleOptionHeader opt;
            initStyleOption(&opt);
            opt.rect = r;
            opt.text = band.caption;
            opt.textAlignment = Qt::AlignCenter;
            opt.position = QStyleOptionHeader::Middle;
            if (band.background.isValid() || band.textColor.isValid()) {
                p.fillRect(r, band.background.isValid() ? band.background : palette().button().color());
                p.setPen(palette().mid().color());
                p.drawRect(r.adjusted(0, 0, -1, -1));
                p.setPen(band.textColor.isValid() ? band.textColor : palette().buttonText().color());
                p.drawText(r, Qt::AlignCenter, band.caption);
            } else {
                style()->drawControl(QStyle::CE_Header, &opt, &p, this);
            }
        }
    }
    if (m_dropX >= 0) {
        p.setPen(QPen(palette().highlight().color(), 2));
        p.drawLine(m_dropX, 0, m_dropX, height());
    }
}

// True within the grip margin of either border, where a press is left to QHeaderView for resizing.
// With a margin of 4, a section from 100 to 180 has its edges at 100 to 103 and from 176 on.
bool TGridHeader::atSectionEdge(const QPoint &pos) const
{
    const int s = logicalIndexAt(pos);
    if (s < 0) return false;
    const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int left = sectionViewportPosition(s);
    const int right = left + sectionSize(s);
    return pos.x() - left < margin || right - pos.x() <= margin;
}

void TGridHeader::mousePressEvent(QMouseEvent *event)
{
    m_pressSection = -1;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !atSectionEdge(pos)) {
        const int s = sectionAt(pos);
        const bool inBandRow = bandOf(s) >= 0 && pos.y() < bandRowHeight();
        // Neither the indicator column, empty space nor a band caption can start a click or drag.
        if (s > 0 && !inBandRow) {
            m_pressSection = s;
            m_pressPos = pos;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void TGridHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressSection > 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int gc = gridColumnOf(m_pressSection);
        // Cleared before exec, which runs its own event loop until the drop, so that a release
        // afterwards is not taken for a click too.
        m_pressSection = -1;
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(GridColumnMime), dragPayload(gc, "header"));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(sectionOf(gc)), 0, sectionSize(sectionOf(gc)), height());
        drag->setPixmap(viewport()->grab(r));
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void TGridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and cleared before the signal goes out, so slots find no press pending. Releasing over
    // another section is no click.
    const int pressed = m_pressSection;
    m_pressSection = -1;
    QHeaderView::mouseReleaseEvent(event);
    if (pressed > 0 && sectionAt(event->position().toPoint()) == pressed)
        Q_EMIT columnClicked(gridColumnOf(pressed), event->modifiers());
}

void TGridHeader::contextMenuEvent(QContextMenuEvent *event)
{
    // Listeners get a negative column when no grid column was hit: -1 for the indicator column, -2
    // for empty space.
    Q_EMIT menuRequested(gridColumnOf(sectionAt(event->pos())), event->globalPos());
}

QByteArray TGridHeader::dragPayload(int gridColumn, const char *origin) const
{
    // Three lines: the address of the grid data, the column and the origin, for instance "2" and
    // "header" as the last two. The address serves only as an identity to compare as text.
    return QByteArray::number(reinterpret_cast<quintptr>(m_data)) + '\n' + QByteArray::number(gridColumn) +
           '\n' + origin;
}

bool TGridHeader::readPayload(const QByteArray &payload, int &gridColumn, QByteArray &origin) const
{
    // The outputs are left untouched when the grid doesn't match, and may hold a rejected column
    // on a later failure, so use them only after true.
    const QList<QByteArray> parts = payload.split('\n');
    if (parts.size() != 3 || parts[0] != QByteArray::number(reinterpret_cast<quintptr>(m_data))) return false;
    bool ok = false;
    gridColumn = parts[1].toInt(&ok);
    origin = parts[2];
    return ok && gridColumn >= 0 && gridColumn < m_data->columnCount();
}

int TGridHeader::dropVisualIndex(const QPoint &pos) const
{
    // Past a section's middle means after it: for one at 100 with width 80, x 150 gives the next
    // place and x 130 its own. Beyond the last section the result is count(), and it is never
    // below 1, which keeps the indicator column first.
    int v = visualIndexAt(pos.x());
    if (v < 0) return count();
    const int s = logicalIndex(v);
    if (pos.x() > sectionViewportPosition(s) + sectionSize(s) / 2) ++v;
    return std::max(1, v);
}

void TGridHeader::dragEnterEvent(QDragEnterEvent *event)
{
    int gc;
    QByteArray origin;
    if (event->mimeData()->hasFormat(QString::fromLatin1(GridColumnMime)) &&
        readPayload(event->mimeData()->data(QString::fromLatin1(GridColumnMime)), gc, origin))
        event->acceptProposedAction();
}

void TGridHeader::dragMoveEvent(QDragMoveEvent *event)
{
    const int v = dropVisualIndex(event->position().toPoint());
    int x;
    if (v >= count()) {
        // A drop at the end is marked at the right edge of the last section that shows, so hidden
        // ones are stepped over.
        int last = count() - 1;
        while (last > 0 && isSectionHidden(logicalIndex(last)))
            --last;
        x = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));
    } else {
        x = sectionViewportPosition(logicalIndex(v));
    }
    m_dropX = x;
    viewport()->update();
    event->acceptProposedAction();
}

void TGridHeader::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropX = -1;
    viewport()->update();
}

void TGridHeader::dropEvent(QDropEvent *event)
{
    // A drop brings no leave event, so the mark has to be removed here as well.
    m_dropX = -1;
    viewport()->update();
    int gc;
    QByteArray origin;
    if (!readPayload(event->mimeData()->data(QString::fromLatin1(GridColumnMime)), gc, origin)) return;
    event->acceptProposedAction();
    if (origin == "group")
        Q_EMIT groupDroppedBack(gc);
    else
        Q_EMIT columnDropped(gc, dropVisualIndex(event->position().toPoint()));
}
