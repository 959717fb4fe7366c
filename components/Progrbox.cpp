/*
 * Drives a modeless progress window for work that runs on the window's own thread. A progress call
 * stores the exact position, paints its rounded value and, unless the buttons are hidden, handles
 * waiting events; that is when a click on Cancel or a pause gets through. The call then hands back
 * ExitLoop. Cancelling only sets that flag, so the work ends when its caller heeds the result. The
 * flag stays set until Init or a new showing clears it.
 */
#include "components/Progrbox.h"

#include "platform/format/FormatSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TProgressBox::TProgressBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ProgressBox"));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setMinimumSize(364, 26);
    ProgressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    CancelBtn = new QPushButton(QStringLiteral("Annuleer"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setFocusPolicy(Qt::NoFocus);
    CancelBtn->setAutoDefault(false);
    CancelBtn->setDefault(false);

    PauseBtn = new QToolButton(this);
    PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    PauseBtn->setToolTip(QStringLiteral("Pause"));
    PauseBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    PlayBtn = new QToolButton(this);
    PlayBtn->setObjectName(QStringLiteral("PlayBtn"));
    PlayBtn->setToolTip(QStringLiteral("Continue"));
    PlayBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QToolButton *b : {PauseBtn, PlayBtn}) {
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        group->addButton(b);
    }
    // Play must start checked even while the pair is hidden: waitWhilePaused holds a visible box
    // for as long as Play is unchecked.
    PlayBtn->setChecked(true);
    PauseBtn->hide();
    PlayBtn->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CancelBtn);
    buttons->addStretch(1);
    buttons->addWidget(PauseBtn);
    buttons->addWidget(PlayBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(383, 93);

    connect(CancelBtn, &QPushButton::clicked, this, &TProgressBox::cancelClick);
}

TProgressBox::~TProgressBox() = default;

void TProgressBox::Init()
{
    // Needed when the box is already on screen, where show() brings no new showEvent to clear an
    // earlier cancel.
    ExitLoop = false;
}

bool TProgressBox::AddProgress_or_Exit(double Value)
{
    if (isVisible() && !isActiveWindow()) activateWindow();
    // Fractions add up here and only the bar rounds: four steps of 0.4 show 0, 1, 1 and 2.
    // DoublePosition itself is not clamped and may run past the bar's maximum.
    DoublePosition += Value;
    applyPosition();
    waitWhilePaused();
    return ExitLoop;
}

bool TProgressBox::SetProgress_or_Exit(double Value)
{
    if (isVisible() && !isActiveWindow()) activateWindow();
    DoublePosition = Value;
    applyPosition();
    waitWhilePaused();
    return ExitLoop;
}

void TProgressBox::applyPosition()
{
    // The bar keeps to its range, as a native progress bar does.
    const double pos = std::clamp(DoublePosition, static_cast<double>(ProgressBar->minimum()),
                                  static_cast<double>(ProgressBar->maximum()));
    ProgressBar->setValue(static_cast<int>(RoundHalfEven(pos)));
}

void TProgressBox::waitWhilePaused()
{
    // Own visibility flags: a caller may drive a box it has not shown.
    if (CancelBtn->isHidden() && PlayBtn->isHidden()) return;
    // A progress call made from an event handled below must not start a
    // second waiting loop inside the first.
    if (m_waiting) return;
    QPointer<TProgressBox> self(this);
    m_waiting = true;
    // One pass over the event queue per step keeps the window painting and lets a click on Cancel
    // arrive.
    QCoreApplication::processEvents();
    // While paused: wait for the user. A box that is no longer on screen
    // cannot be continued, so it does not keep the operation waiting.
    while (self && !PlayBtn->isChecked() && isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The events handled above may have deleted the box, so the member is touched only while the
    // guarded pointer still holds it.
    if (self) m_waiting = false;
}

void TProgressBox::cancelClick()
{
    // Checking Play releases a paused loop in waitWhilePaused, so a cancel given during a pause
    // does not leave the operation waiting.
    PlayBtn->setChecked(true);
    ExitLoop = true;
}

void TProgressBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // must not wipe out a cancel.
    if (event->spontaneous()) return;
    ExitLoop = false;
    activateWindow();
    // Later steps count on from the value the caller gave the bar before showing the box.
    DoublePosition = ProgressBar->value();
    if (!ProgressBar->isHidden()) ProgressBar->setFocus();
}

bool TProgressBox::event(QEvent *event)
{
    const bool r = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate) update();
    return r;
}

void TProgressBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!PauseBtn->isHidden() && !PlayBtn->isHidden()) {
            if (PlayBtn->isChecked())
                PauseBtn->setChecked(true);
            else
                PlayBtn->setChecked(true);
        }
        // Enter is accepted even with the pair hidden, so QDialog cannot turn it into a button
        // press.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TProgressBox::reject()
{
    // QDialog::reject is not called, so the window stays open; the click takes the same path as
    // the mouse, through cancelClick.
    if (!CancelBtn->isHidden() && CancelBtn->isEnabled()) CancelBtn->click();
}

void TProgressBox::closeEvent(QCloseEvent *event)
{
    // No close box: the window manager does not close it, the program may.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}
