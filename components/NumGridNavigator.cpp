/*
 * Builds a strip of eleven tool buttons, shares the width out among the visible ones and turns
 * each click into an action on the attached grid. A mouse press first makes its button the focused
 * one; the click then runs through clicked into BtnClick, which changes the grid and fires the
 * grid's events, and last to AfterClick. The arrow keys move the same focus mark and Space clicks
 * the marked button, so mouse and keyboard share one path. The visibility mask, with one bit per
 * enum value, steers layout and key movement alike. The enum value also indexes the button array
 * and both text tables, so their orders must agree.
 */
#include "components/NumGridNavigator.h"

#include "components/NumGrid.h"
#include "platform/ui/Message.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <exception>

namespace {
// Indexed by TNumGridBtn, so the order must match the enum. The entry for ngbCancel reads "Clear
// Table" because that button empties the grid.
const char *const kHints[NumGridBtnCount] = {"First Row",  "Prior Row",   "Next Row",   "Last Row",
                                             "Append Row", "Insert Row",  "Delete Row", "Edit Row",
                                             "Post Row",   "Clear Table", "Refresh Row"};
// Suffixes for the object names, in enum order as well: ngbFirst gives NPX_FIRST.
const char *const kNames[NumGridBtnCount] = {"FIRST",  "PRIOR", "NEXT", "LAST",   "ADD",    "INSERT",
                                             "DELETE", "EDIT",  "POST", "CANCEL", "REFRESH"};
constexpr int kMinWidth = 20;
constexpr int kMinHeight = 18;

// All coordinates are pixels in the 16 by 16 pixmap that NumGridButtonGlyph supplies; another size
// would need new numbers here.
void drawGlyph(QPainter &p, TNumGridBtn b, const QColor &c)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 1.6));
    p.setBrush(c);
    // Draws a filled triangle 4 wide and 10 high whose left edge is at x. With left set the tip
    // lies at x, otherwise at x + 4: tri(6, false) has its tip at (10, 8).
    const auto tri = [&](qreal x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 4, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 4, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 4, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (b) {
    case ngbFirst:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        tri(6, true);
        break;
    case ngbPrior:
        tri(6, true);
        break;
    case ngbNext:
        tri(6, false);
        break;
    case ngbLast:
        tri(6, false);
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case ngbAdd:
        p.drawLine(QPointF(8, 2), QPointF(8, 12));
        p.drawLine(QPointF(3, 7), QPointF(13, 7));
        p.drawLine(QPointF(3, 14), QPointF(13, 14));
        break;
    case ngbInsert:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case ngbDelete:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case ngbEdit:
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.drawLine(QPointF(3, 13), QPointF(6, 13));
        break;
    case ngbPost:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    case ngbCancel:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case ngbRefresh: {
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 30 to 330 degrees and leaves a 60 degree gap on the right, near the
        // arrow head.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 300 * 16);
        p.setBrush(c);
        QPainterPath head;
        head.moveTo(12, 2);
        head.lineTo(13.5, 6.5);
        head.lineTo(9, 6);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    }
}
} // namespace

// The icon holds a black pixmap for the normal state and a grey one for the disabled state, so a
// button changes its look without building a new icon.
QIcon NumGridButtonGlyph(TNumGridBtn b)
{
    QIcon icon;
    for (const auto &[mode, color] :
         {std::pair{QIcon::Normal, QColor(0, 0, 0)}, std::pair{QIcon::Disabled, QColor(160, 160, 160)}}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        drawGlyph(p, b, color);
        // Painting ends before the pixmap goes to the icon, so that the icon does not receive a
        // pixmap with an active painter.
        p.end();
        icon.addPixmap(pm, mode);
    }
    return icon;
}

// --- TNumgButton

TNumgButton::TNumgButton(TNumGridNavigator *navigator, TNumGridBtn index)
    : QToolButton(navigator), m_navigator(navigator), m_index(index)
{
    setObjectName(QStringLiteral("NPX_") + QLatin1String(kNames[index]));
    // The buttons never take the keyboard focus themselves. The navigator holds it and remembers
    // in m_focused which button the keys act on.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setIcon(NumGridButtonGlyph(index));
    setIconSize(QSize(16, 16));
    setAutoRepeatDelay(400);
    setAutoRepeatInterval(100);
}

void TNumgButton::SetMayRepeat(bool b)
{
    m_mayRepeat = b;
    setAutoRepeat(b);
}

void TNumgButton::mousePressEvent(QMouseEvent *event)
{
    // The mark moves before the navigator takes the focus, so that focusInEvent repaints the
    // button just pressed. The base class comes last and starts the press and any auto-repeat.
    m_navigator->SetFocusedButton(m_index);
    if (m_navigator->TabStop() && m_navigator->focusPolicy() != Qt::NoFocus) m_navigator->setFocus();
    QToolButton::mousePressEvent(event);
}

void TNumgButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    // The mark needs both conditions: the navigator has the focus and this is its chosen button.
    // It is drawn over the finished button.
    if (!m_navigator->hasFocus() || m_navigator->FocusedButton() != m_index) return;
    QPainter p(this);
    QStyleOptionFocusRect fr;
    fr.initFrom(this);
    fr.rect = rect().adjusted(3, 3, -3, -3);
    // Shifts the mark by one pixel while the button is held down.
    if (isDown()) fr.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
}

// --- TNumGridNavigator

TNumGridNavigator::TNumGridNavigator(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("NumGridNavigator"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < NumGridBtnCount; ++i) {
        const auto b = TNumGridBtn(i);
        // The navigator is the parent and so owns the buttons; m_buttons only refers to them.
        auto *btn = new TNumgButton(this, b);
        btn->setGeometry(i * kMinWidth, 0, kMinWidth, kMinHeight);
        // Only the two single-step buttons repeat while held; holding delete or insert acts once.
        btn->SetMayRepeat(b == ngbPrior || b == ngbNext);
        connect(btn, &QToolButton::clicked, this, [this, b] { clicked(b); });
        m_buttons[std::size_t(i)] = btn;
    }
    // Hints and layout index the whole button array, so they must wait until the loop has filled
    // it.
    refreshHints();
    resize(265, 25);
    // Qt holds back the resize event of a widget that is not shown yet, so the layout is called
    // directly. With 11 buttons the width of 265 becomes 264, or 24 each.
    LayoutButtons();
}

TNumGridNavigator::~TNumGridNavigator() = default;

QString TNumGridNavigator::DefaultHint(TNumGridBtn b)
{
    return QString::fromLatin1(kHints[b]);
}

void TNumGridNavigator::SetNumGrid(TNumGrid *grid)
{
    // The pointer is a QPointer and turns null when the grid is destroyed; BtnClick then skips the
    // grid actions. The buttons take the navigator's enabled state whether or not a grid is given.
    m_grid = grid;
    for (TNumgButton *b : m_buttons)
        b->setEnabled(isEnabled());
}

void TNumGridNavigator::SetVisibleButtons(TButtonSet set)
{
    // Bits beyond the last button are dropped, so the stored mask describes existing buttons only.
    m_visible = set & AllNumGridButtons;
    for (int i = 0; i < NumGridBtnCount; ++i)
        m_buttons[std::size_t(i)]->setVisible(m_visible & (1u << i));
    LayoutButtons();
}

void TNumGridNavigator::SetHints(const QStringList &hints)
{
    m_hints = hints;
    refreshHints();
}

void TNumGridNavigator::refreshHints()
{
    for (int i = 0; i < NumGridBtnCount; ++i) {
        // A list that is too short or has an empty entry falls back to the default for that index.
        const QString h =
            i < m_hints.size() && !m_hints[i].isEmpty() ? m_hints[i] : DefaultHint(TNumGridBtn(i));
        m_buttons[std::size_t(i)]->setToolTip(h);
    }
}

void TNumGridNavigator::SetTabStop(bool b)
{
    m_tabStop = b;
    setFocusPolicy(b ? Qt::StrongFocus : Qt::NoFocus);
}

void TNumGridNavigator::SetAlign(TNavAlign a)
{
    m_align = a;
    LayoutButtons();
}

void TNumGridNavigator::LayoutButtons()
{
    // The resize below can come straight back here through resizeEvent. The flag ends that inner
    // call, and the outer one finishes with the w and h it has already worked out.
    if (m_laying) return;
    m_laying = true;
    int n = 0;
    for (int i = 0; i < NumGridBtnCount; ++i)
        if (m_visible & (1u << i)) ++n;
    // With no visible button n would be 0 and the divisions below would fail.
    n = std::max(n, 1);
    setMinimumSize(n * kMinWidth, kMinHeight);
    int w = std::max(width(), n * kMinWidth);
    const int h = std::max(height(), kMinHeight);
    // A free-standing strip shrinks to a multiple of n so that its buttons are equally wide. An
    // aligned one keeps its width and spreads the spare pixels.
    if (m_align == alNone && w % n != 0) w = w / n * n;
    if (w != width() || h != height()) resize(w, h);
    const int each = w / n;
    const int spare = w % n;
    // Spreads the spare pixels evenly instead of giving them all to the first buttons. For w = 90
    // and n = 4, each is 22, spare is 2 and term starts at 2; the widths become 22, 23, 22, 23,
    // which add up to 90.
    int term = n / 2;
    int x = 0;
    for (int i = 0; i < NumGridBtnCount; ++i) {
        TNumgButton *b = m_buttons[std::size_t(i)];
        if (!(m_visible & (1u << i))) {
            // Hidden buttons are parked just beyond the right edge and take no share of the width.
            b->setGeometry(w + 1, 0, each, h);
            continue;
        }
        int bw = each;
        term -= spare;
        if (term < 0) {
            ++bw;
            term += n;
        }
        b->setGeometry(x, 0, bw, h);
        x += bw;
    }
    m_laying = false;
}

void TNumGridNavigator::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    LayoutButtons();
}

void TNumGridNavigator::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The buttons are disabled explicitly here, and Qt does not re-enable such children along with
    // their parent, so this handler must also switch them back on.
    if (event->type() == QEvent::EnabledChange)
        for (TNumgButton *b : m_buttons)
            b->setEnabled(isEnabled());
}

void TNumGridNavigator::SetFocusedButton(TNumGridBtn b)
{
    const TNumGridBtn old = m_focused;
    m_focused = b;
    // Both the old and the new button need a repaint, one to lose the mark and one to gain it.
    // Without the focus no mark is drawn, so nothing is repainted.
    if (hasFocus()) {
        Button(old)->update();
        Button(b)->update();
    }
}

void TNumGridNavigator::keyPressEvent(QKeyEvent *event)
{
    // Skips hidden buttons and stops at the ends without wrapping. With only First and Last
    // visible, Right goes from index 0 past 1 and 2 to 3; a further Right changes nothing.
    const auto step = [&](int dir) {
        for (int i = int(m_focused) + dir; i >= 0 && i < NumGridBtnCount; i += dir)
            if (m_visible & (1u << i)) return SetFocusedButton(TNumGridBtn(i));
    };
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(1);
        return;
    case Qt::Key_Space:
        // Clicking through the button emits its signal, so Space gets the same error handling and
        // AfterClick as the mouse.
        if (Button(m_focused)->isEnabled()) Button(m_focused)->click();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void TNumGridNavigator::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    Button(m_focused)->update();
}

void TNumGridNavigator::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    Button(m_focused)->update();
}

void TNumGridNavigator::clicked(TNumGridBtn b)
{
    // Exceptions must not travel through Qt's signal delivery, so they end here as a message.
    // AfterClick is skipped when the action fails. A direct call to BtnClick has no such catch and
    // passes the exception to its caller.
    try {
        BtnClick(b);
        if (AfterClick) AfterClick(this);
    } catch (const std::exception &e) {
        // A repeated click stops repeating with the error.
        Button(b)->setDown(false);
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

void TNumGridNavigator::BtnClick(TNumGridBtn Index)
{
    if (TNumGrid *g = m_grid) {
        // Kept to detect at the end whether the action moved the current row.
        const int oldRow = g->Row();
        // Delete and the OnCancel event come before CheckGrid, so they happen even when it returns
        // false. OnCancel also fires before the question below, whatever the answer.
        if (Index == ngbDelete) g->DeleteARow(g->Row());
        if (Index == ngbCancel && g->OnCancel) g->OnCancel(this, g->Row());
        // This return leaves the whole method, so OnClick does not fire either.
        if (!g->CheckGrid()) return;
        // Taken after a possible delete, so the limits fit the new row count. With 1 fixed row and
        // 5 rows in all, the rows run from 1 to 4.
        const int first = g->FixedRows();
        const int last = g->RowCount() - 1;
        switch (Index) {
        case ngbFirst:
            g->SetRow(first);
            break;
        case ngbPrior:
            if (g->Row() > first) g->SetRow(g->Row() - 1);
            break;
        case ngbNext:
            if (g->Row() < last) g->SetRow(g->Row() + 1);
            break;
        case ngbLast:
            g->SetRow(last);
            break;
        case ngbAdd:
            // The row count is one past the last index, so the new row goes at the end.
            g->InsertRow(g->RowCount());
            break;
        case ngbInsert:
            g->InsertRow(g->Row());
            break;
        case ngbDelete:
            break;
        case ngbEdit:
            if (g->OnRowEdit) g->OnRowEdit(this, g->Row());
            break;
        case ngbPost:
            if (g->OnPost) g->OnPost(this, g->Row());
            break;
        case ngbRefresh:
            if (g->OnRefresh) g->OnRefresh(this, g->Row());
            break;
        case ngbCancel:
            if (MessageDlg(QStringLiteral("Clear entire table?"), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                           mbNo, this) == mrYes) {
                // Clearing keeps one row below the fixed ones and initialises it, so the grid is
                // never left without a data row.
                g->SetRowCount(g->FixedRows() + 1);
                g->InitRow(g->FixedRows());
                if (g->AfterClear) g->AfterClear(this);
            }
            break;
        }
        // Reports the row that was left, not the new one.
        if (g->Row() != oldRow) g->CellChanged(g->Col(), oldRow);
    }
    // Fires after the grid has changed, and also when no grid is attached.
    if (OnClick) OnClick(this, Index);
}
