/*
 * Keeps a caption label and a unit label attached to a numeric edit. The labels are siblings of
 * the edit, not children, so Qt does not carry them along: moves, resizes, visibility, enabling,
 * layout direction and a change of parent are each passed on here. Every such change ends in one
 * of three steps, PlaceLabels, followVisible or followEnabled, which derive the labels' state
 * afresh from the edit. The labels are held by QPointer because the shared parent may destroy them
 * first.
 */
#include "components/NumInp.h"

#include <QEvent>
#include <QLayout>
#include <QScopeGuard>
#include <QSet>
#include <cmath>

// --- TNumFldBoundLabel ---

TNumFldBoundLabel::TNumFldBoundLabel(TCustomNumInp *edit) : QLabel(edit->parentWidget()), m_edit(edit)
{
    // As a buddy, the edit gets the focus when the label's shortcut key is pressed.
    setBuddy(edit);
}

bool TNumFldBoundLabel::InLayout() const
{
    // Looks among the direct items of the parent's layout. A label found there is positioned by
    // that layout, and placeLabel leaves it alone.
    const QWidget *p = parentWidget();
    return p && p->layout() && p->layout()->indexOf(const_cast<TNumFldBoundLabel *>(this)) >= 0;
}

void TNumFldBoundLabel::SetHeight(int h)
{
    resize(width(), h);
}

void TNumFldBoundLabel::SetWidth(int w)
{
    resize(w, height());
}

void TNumFldBoundLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new size shifts where a label on the left or above must start, so it is placed again.
    // Placing only moves labels and never resizes them, so this does not loop.
    if (m_edit) m_edit->PlaceLabels();
}

// --- TCustomNumInp ---

TCustomNumInp::TCustomNumInp(QWidget *parent) : TCustomNumEdit(parent)
{
    m_oldName = objectName();
    SetupInternalEditUnitLabels();
    // The caption follows the object name as long as it is empty or still equals the previous
    // name, ignoring case. A caption set to other text, such as "Enter value", survives a
    // renaming.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (FEditLabel && (FEditLabel->text().isEmpty() ||
                           FEditLabel->text().compare(m_oldName, Qt::CaseInsensitive) == 0)) {
            FEditLabel->setText(name);
            FEditLabel->adjustSize();
        }
        // Updated even when the caption stays, because the next renaming compares with this name.
        m_oldName = name;
    });
}

TCustomNumInp::~TCustomNumInp()
{
    // The labels belong to the edit's parent, so they would outlive the edit without this. If the
    // parent has already deleted them, the pointers are null and delete does nothing.
    delete FEditLabel.data();
    delete FEditUnitLabel.data();
}

QString TCustomNumInp::nextLabelName() const
{
    QSet<QString> used;
    if (const QWidget *p = parentWidget()) {
        // Searches the whole window, not just the parent, so that the name is unique among all its
        // objects. With SubLabel1 and SubLabel2 taken, the result is SubLabel3.
        const QWidget *root = p->window();
        used.insert(root->objectName());
        for (const QObject *o : root->findChildren<QObject *>())
            used.insert(o->objectName());
    }
    // Without a parent nothing above is collected; this keeps the second label from getting the
    // name of the first.
    if (FEditLabel) used.insert(FEditLabel->objectName());
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("SubLabel%1").arg(n);
        if (!used.contains(name)) return name;
    }
}

void TCustomNumInp::SetupInternalEditUnitLabels()
{
    // Each label is created only if it is missing, so a repeated call replaces what was deleted
    // and leaves the other label's text alone.
    if (!FEditLabel) {
        FEditLabel = new TNumFldBoundLabel(this);
        FEditLabel->setObjectName(nextLabelName());
        FEditLabel->setText(objectName());
        FEditLabel->adjustSize();
    }
    if (!FEditUnitLabel) {
        FEditUnitLabel = new TNumFldBoundLabel(this);
        FEditUnitLabel->setObjectName(nextLabelName());
        FEditUnitLabel->setText(QStringLiteral("Unit"));
        FEditUnitLabel->adjustSize();
    }
    followVisible();
    followEnabled();
    PlaceLabels();
}

void TCustomNumInp::placeLabel(TNumFldBoundLabel *label, TLabelPosition pos, int spacing)
{
    // Nothing to do for a deleted label or one that a layout controls.
    if (!label || label->InLayout()) return;
    // The edit's geometry is in its parent's coordinates, the same ones the label's position uses.
    const QRect g = geometry();
    const int lw = label->width();
    const int lh = label->height();
    int x = g.left();
    int y = g.top();
    switch (pos) {
    case lpAbove:
    case lpBelow: {
        // Above or below, the label's own alignment decides which edges line up: right, centre or,
        // by default, left.
        const Qt::Alignment a = label->alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignRight)
            x = g.left() + g.width() - lw;
        else if (a & Qt::AlignHCenter)
            x = g.left() + int(std::lround((g.width() - lw) / 2.0));
        y = pos == lpAbove ? g.top() - lh - spacing : g.top() + g.height() + spacing;
        break;
    }
    case lpLeft:
        // The label ends spacing pixels before the edit: with the edit at 100, a width of 40 and a
        // spacing of 4 it starts at 56. Vertically it is centred on the edit.
        x = g.left() - lw - spacing;
        y = (g.height() - lh) / 2 + g.top();
        break;
    case lpRight:
        x = g.left() + g.width() + spacing;
        y = (g.height() - lh) / 2 + g.top();
        break;
    }
    if (label->pos() != QPoint(x, y)) label->move(x, y);
}

void TCustomNumInp::PlaceLabels()
{
    placeLabel(FEditLabel, FEditLabelPosition, FEditLabelSpacing);
    placeLabel(FEditUnitLabel, FEditUnitLabelPosition, FEditUnitLabelSpacing);
}

void TCustomNumInp::SetEditLabelPosition(TLabelPosition p)
{
    FEditLabelPosition = p;
    PlaceLabels();
}

void TCustomNumInp::SetEditUnitLabelPosition(TLabelPosition p)
{
    FEditUnitLabelPosition = p;
    PlaceLabels();
}

void TCustomNumInp::SetEditLabelSpacing(int s)
{
    FEditLabelSpacing = s;
    PlaceLabels();
}

void TCustomNumInp::SetEditUnitLabelSpacing(int s)
{
    FEditUnitLabelSpacing = s;
    PlaceLabels();
}

void TCustomNumInp::updateUnitText()
{
    // A custom unit that is empty or only blanks counts as not set, and the unit of the parameter
    // type in the current unit system is shown. A real custom text is used untrimmed.
    if (!FEditUnitLabel) return;
    const QString t =
        Fcustomunitstr.trimmed().isEmpty() ? ParTypeUnit(FParType, UnitSystem()).trimmed() : Fcustomunitstr;
    if (FEditUnitLabel->text() != t) {
        FEditUnitLabel->setText(t);
        FEditUnitLabel->adjustSize();
    }
    PlaceLabels();
}

void TCustomNumInp::SetCustomUnitStr(const QString &s)
{
    Fcustomunitstr = s;
    updateUnitText();
}

void TCustomNumInp::SetUnitVisible(bool v)
{
    FUnitVisible = v;
    followVisible();
}

void TCustomNumInp::SetParType(TParType pt)
{
    if (pt == FParType) return;
    // The base class comes first because updateUnitText reads the parameter type it stores.
    TCustomNumEdit::SetParType(pt);
    updateUnitText();
}

// The unit label follows the unit system too, so that it names the unit of
// the number shown.
void TCustomNumInp::SetUnitSystem(TUnitSystem us)
{
    TCustomNumEdit::SetUnitSystem(us);
    updateUnitText();
}

void TCustomNumInp::SetCopyEnabled(bool b)
{
    TCustomNumEdit::SetCopyEnabled(b);
    followEnabled();
}

void TCustomNumInp::SetCopyVisible(bool b)
{
    TCustomNumEdit::SetCopyVisible(b);
    followVisible();
}

void TCustomNumInp::setVisible(bool visible)
{
    TCustomNumEdit::setVisible(visible);
    // Qt's show and hide both go through setVisible, so this also covers them.
    followVisible();
}

void TCustomNumInp::followVisible()
{
    // Asks whether the edit would show once its parent does. A plain isVisible would be false
    // until the window is open, and the labels would stay hidden.
    const bool editVisible = parentWidget() ? isVisibleTo(parentWidget()) : !isHidden();
    // A label without a parent would open as a window of its own, so it is not shown. With
    // CopyVisible off the caption keeps its state and the unit obeys FUnitVisible alone.
    if (FEditLabel && FEditLabel->parentWidget() && CopyVisible()) FEditLabel->setVisible(editVisible);
    if (FEditUnitLabel && FEditUnitLabel->parentWidget())
        FEditUnitLabel->setVisible(FUnitVisible && (!CopyVisible() || editVisible));
}

void TCustomNumInp::followEnabled()
{
    // With CopyEnabled off the labels keep the state they have.
    if (!CopyEnabled()) return;
    if (FEditLabel) FEditLabel->setEnabled(isEnabled());
    if (FEditUnitLabel) FEditUnitLabel->setEnabled(isEnabled());
}

void TCustomNumInp::followParent()
{
    for (TNumFldBoundLabel *l : {FEditLabel.data(), FEditUnitLabel.data()}) {
        if (l && l->parentWidget() != parentWidget()) {
            // Qt hides a widget that gets a new parent, so the visibility must be applied again
            // after the loop.
            l->setParent(parentWidget());
            l->setLayoutDirection(layoutDirection());
        }
    }
    followVisible();
    followEnabled();
    PlaceLabels();
}

void TCustomNumInp::changeEvent(QEvent *event)
{
    TCustomNumEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        followParent();
        break;
    case QEvent::EnabledChange:
        followEnabled();
        break;
    case QEvent::LayoutDirectionChange:
        // Siblings do not inherit the direction from the edit, so it is copied to them.
        for (TNumFldBoundLabel *l : {FEditLabel.data(), FEditUnitLabel.data()})
            if (l) l->setLayoutDirection(layoutDirection());
        break;
    default:
        break;
    }
}

void TCustomNumInp::moveEvent(QMoveEvent *event)
{
    TCustomNumEdit::moveEvent(event);
    PlaceLabels();
}

void TCustomNumInp::resizeEvent(QResizeEvent *event)
{
    TCustomNumEdit::resizeEvent(event);
    PlaceLabels();
}
