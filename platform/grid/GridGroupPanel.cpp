/*
 * Shows the columns a grid is grouped by as a staircase of buttons, and lets the user reorder,
 * toggle or remove them with the mouse. The group keys are read afresh from the data object at
 * each use, and buttonRect derives the geometry from them for painting, hit testing and dropping
 * alike. A press is remembered in m_pressed and then becomes either a drag, once the mouse has
 * moved far enough, or a click on release. The panel does not alter the grouping; its signals
 * carry the requests out.
 */
#include "platform/grid/GridGroupPanel.h"

#include "platform/grid/GridData.h"
#include "platform/grid/GridHeader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionButton>

TGridGroupPanel::TGridGroupPanel(TGridData *gridData, TGridHeader *header, QWidget *parent)
    : QWidget(parent), m_data(gridData), m_header(header)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Qt fills the background with the Mid colour before paintEvent runs, which therefore draws no
    // background.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Mid);
}

QString TGridGroupPanel::hintText()
{
    return QStringLiteral("Sleep kolomkop hiernaartoe om te groeperen. Klik kolomkop voor sorteren. "
                          "Shift-klik voor samengestelde sortering.");
}

QSize TGridGroupPanel::sizeHint() const
{
    const int line = fontMetrics().height() + 8;
    const int groups = static_cast<int>(m_data->groupKeys().size());
    // Each further group adds half a button height, matching the steps in buttonRect. With a font
    // height of 16 a button is 24 high, so three groups need 8 + 24 + 2 * 12 = 56 pixels.
    return QSize(200, std::max(line + 8, 8 + line + std::max(0, groups - 1) * (line / 2)));
}

// Walks the keys from the left, because a button's x depends on the caption widths before it. A
// position outside the keys yields an empty rectangle, which contains no point.
QRect TGridGroupPanel::buttonRect(int position) const
{
    const int line = fontMetrics().height() + 8;
    int x = 6;
    const QList<TGridSortKey> keys = m_data->groupKeys();
    for (int i = 0; i < keys.size(); ++i) {
        const int c = m_data->columnIndex(keys[i].column);
        // A key whose column is not found still gets a button, labelled with the key's own column
        // name.
        const QString caption = c < 0 ? keys[i].column : m_data->column(c).caption();
        // The 34 extra pixels cover the text margins of 8 and 22 that paintEvent applies, the
        // right one holding the sort arrow.
        const int w = fontMetrics().horizontalAdvance(caption) + 34;
        const QRect r(x, 4 + i * (line / 2), w, line);
        if (i == position) return r;
        x += w + 8;
    }
    return {};
}

int TGridGroupPanel::buttonAt(const QPoint &pos) const
{
    for (int i = 0; i < m_data->groupKeys().size(); ++i)
        if (buttonRect(i).contains(pos)) return i;
    return -1;
}

// Gives the index to insert at, judged by x alone: left of a button's centre means before that
// button, and right of the last centre means at the end. An empty panel gives 0.
int TGridGroupPanel::dropPosition(const QPoint &pos) const
{
    const int n = static_cast<int>(m_data->groupKeys().size());
    for (int i = 0; i < n; ++i)
        if (pos.x() < buttonRect(i).center().x()) return i;
    return n;
}

void TGridGroupPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<TGridSortKey> keys = m_data->groupKeys();
    if (keys.isEmpty()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(hintText(), Qt::ElideRight, width() - 16));
        return;
    }
    for (int i = 0; i < keys.size(); ++i) {
        const int c = m_data->columnIndex(keys[i].column);
        const QRect r = buttonRect(i);
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = r;
        button.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &p, this);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r.adjusted(8, 0, -22, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   c < 0 ? keys[i].column : m_data->column(c).caption());
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = QRect(r.right() - 18, r.top() + r.height() / 2 - 5, 10, 10);
        style()->drawPrimitive(keys[i].order == Qt::AscendingOrder ? QStyle::PE_IndicatorArrowUp
                                                                   : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
        // An elbow line joins the button to the previous one: down from its bottom edge, then
        // right to this button's middle.
        if (i > 0) {
            const QRect prev = buttonRect(i - 1);
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(prev.left() + 8, prev.bottom(), prev.left() + 8, r.center().y());
            p.drawLine(prev.left() + 8, r.center().y(), r.left(), r.center().y());
        }
    }
}

void TGridGroupPanel::mousePressEvent(QMouseEvent *event)
{
    // A press with another button, or beside the group buttons, stores -1 and so starts neither a
    // drag nor a click.
    m_pressed = event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint()) : -1;
    m_pressPos = event->position().toPoint();
}

void TGridGroupPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const QList<TGridSortKey> keys = m_data->groupKeys();
    // The keys may have changed since the press, so the remembered index is checked again.
    if (m_pressed >= keys.size()) return;
    const int gc = m_data->columnIndex(keys[m_pressed].column);
    // Cleared before the drag starts, so that a later release is not taken for a click that
    // toggles the order.
    m_pressed = -1;
    if (gc < 0) return;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(GridColumnMime), m_header->dragPayload(gc, "group"));
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TGridGroupPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // The release must land on the button that was pressed. Since buttonAt searches the current
    // keys, a match also proves that the index below is in range.
    if (pressed >= 0 && buttonAt(event->position().toPoint()) == pressed) {
        const int gc = m_data->columnIndex(m_data->groupKeys()[pressed].column);
        if (gc >= 0) Q_EMIT orderToggled(gc);
    }
}

void TGridGroupPanel::contextMenuEvent(QContextMenuEvent *event)
{
    const int b = buttonAt(event->pos());
    if (b < 0) return;
    const int gc = m_data->columnIndex(m_data->groupKeys()[b].column);
    if (gc < 0) return;
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("Groepering opheffen")), &QAction::triggered, this,
            [this, gc] { Q_EMIT ungroupRequested(gc); });
    // The menu lives on the stack; exec blocks until it closes, so the action's signal is emitted
    // while the menu still exists.
    menu.exec(event->globalPos());
}

void TGridGroupPanel::dragEnterEvent(QDragEnterEvent *event)
{
    int gc;
    QByteArray origin;
    if (m_header->readPayload(event->mimeData()->data(QString::fromLatin1(GridColumnMime)), gc, origin))
        event->acceptProposedAction();
}

void TGridGroupPanel::dragMoveEvent(QDragMoveEvent *event)
{
    // The payload needs no second look, as Qt sends move events after dragEnterEvent has accepted
    // the drag.
    event->acceptProposedAction();
}

void TGridGroupPanel::dropEvent(QDropEvent *event)
{
    int gc;
    QByteArray origin;
    // Reading the payload also fills in the grid column that the signal passes on.
    if (!m_header->readPayload(event->mimeData()->data(QString::fromLatin1(GridColumnMime)), gc, origin))
        return;
    event->acceptProposedAction();
    Q_EMIT groupDropped(gc, dropPosition(event->position().toPoint()));
}
