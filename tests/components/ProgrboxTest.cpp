/*
 * Drives the progress box the way a long operation does: step calls move the bar, and their result
 * tells the caller whether to stop. The tests work on the box's public buttons, ExitLoop and
 * DoublePosition, and so fix how these depend on the event loop. Which buttons are shown decides
 * whether a step processes queued events and whether a pause can wait inside it. Work that has to
 * happen during a step is therefore queued or put on a timer before the step is called.
 */
#include "components/Progrbox.h"

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// True once the event loop has run a call queued before it.
struct QueuedFlag
{
    bool ran = false;
    // The queued lambda keeps a pointer to this flag, so the flag has to stay alive until the call
    // is delivered.
    explicit QueuedFlag(QObject *context)
    {
        QMetaObject::invokeMethod(
            context, [this] { ran = true; }, Qt::QueuedConnection);
    }
};

} // namespace

TEST(ProgressBox, ControlsAndStartState)
{
    TProgressBox box;
    EXPECT_EQ(box.windowTitle(), "Progress");
    EXPECT_EQ(box.findChild<QProgressBar *>("ProgressBar"), box.ProgressBar);
    EXPECT_EQ(box.findChild<QPushButton *>("CancelBtn"), box.CancelBtn);
    EXPECT_EQ(box.findChild<QToolButton *>("PauseBtn"), box.PauseBtn);
    EXPECT_EQ(box.findChild<QToolButton *>("PlayBtn"), box.PlayBtn);
    EXPECT_EQ(box.CancelBtn->text(), "Annuleer");
    EXPECT_TRUE(box.PlayBtn->isChecked());
    EXPECT_TRUE(box.PauseBtn->isHidden());
    EXPECT_TRUE(box.PlayBtn->isHidden());
    EXPECT_EQ(box.ProgressBar->value(), 0);
}

TEST(ProgressBox, BarShowsPositionRoundedHalfToEven)
{
    TProgressBox box;
    box.CancelBtn->hide();
    EXPECT_FALSE(box.AddProgress_or_Exit(0.5));
    EXPECT_EQ(box.ProgressBar->value(), 0);
    // DoublePosition keeps the fraction that the bar drops: 0.5 shows as 0, and the second half
    // makes 1.0 and shows as 1.
    EXPECT_FALSE(box.AddProgress_or_Exit(0.5));
    EXPECT_EQ(box.ProgressBar->value(), 1);
    EXPECT_DOUBLE_EQ(box.DoublePosition, 1.0);

    // 1.5 and 2.5 both give 2, which rounding half up would not do. 250 and -3 show that only the
    // bar is held within 0 to 100; the position keeps the value as given.
    const struct
    {
        double pos;
        int bar;
    } cases[] = {{1.5, 2}, {2.5, 2}, {2.51, 3}, {3.5, 4}, {250, 100}, {-3, 0}};
    for (const auto &c : cases) {
        box.SetProgress_or_Exit(c.pos);
        EXPECT_EQ(box.ProgressBar->value(), c.bar) << c.pos;
        EXPECT_DOUBLE_EQ(box.DoublePosition, c.pos);
    }
}

TEST(ProgressBox, EventsOnlyProcessedWhileCancelOrContinueIsVisible)
{
    TProgressBox box;
    box.CancelBtn->hide();
    {
        QueuedFlag flag(&box);
        EXPECT_FALSE(box.AddProgress_or_Exit(1));
        EXPECT_FALSE(box.SetProgress_or_Exit(2));
        EXPECT_FALSE(flag.ran);
        // Delivers the call while the flag still exists. Left in the queue, it would run in the
        // next block and write to a flag that is gone.
        QCoreApplication::processEvents();
    }
    box.PlayBtn->show(); // continue button alone is enough
    {
        QueuedFlag flag(&box);
        EXPECT_FALSE(box.AddProgress_or_Exit(1));
        EXPECT_TRUE(flag.ran);
    }
    box.PlayBtn->hide();
    box.CancelBtn->show();
    {
        // The user presses cancel between two steps.
        QMetaObject::invokeMethod(box.CancelBtn, &QPushButton::click, Qt::QueuedConnection);
        // The queued click is handled by the events this step processes, so the same call already
        // reports the cancel.
        EXPECT_TRUE(box.AddProgress_or_Exit(1));
        EXPECT_TRUE(box.ExitLoop);
        EXPECT_TRUE(box.SetProgress_or_Exit(5));
    }
    // A cancel lasts over later steps, as the call above shows, until Init clears it.
    box.Init();
    EXPECT_FALSE(box.AddProgress_or_Exit(1));
}

TEST(ProgressBox, CancelEndsPauseAndNestedCallDoesNotWaitAgain)
{
    TProgressBox box;
    box.PauseBtn->show();
    box.PlayBtn->show();
    box.show();
    box.PauseBtn->setChecked(true);
    ASSERT_FALSE(box.PlayBtn->isChecked());

    bool nestedDone = false, nestedResult = true, pausedAfterNested = false;
    QTimer::singleShot(20, &box, [&] {
        // A step started from an event while the first one waits.
        nestedResult = box.AddProgress_or_Exit(1);
        nestedDone = true;
        pausedAfterNested = !box.PlayBtn->isChecked();
    });
    // Fires after the nested step at 20 ms, so that step meets a box that is still paused.
    QTimer::singleShot(60, &box, [&] { box.CancelBtn->click(); });

    EXPECT_TRUE(box.AddProgress_or_Exit(1));
    EXPECT_TRUE(nestedDone);
    EXPECT_FALSE(nestedResult);
    EXPECT_TRUE(pausedAfterNested);
    EXPECT_TRUE(box.PlayBtn->isChecked());
    EXPECT_FALSE(box.PauseBtn->isChecked());
    // The waiting step and the nested one each add 1.
    EXPECT_EQ(box.ProgressBar->value(), 2);
}

TEST(ProgressBox, HiddenBoxDoesNotKeepAPauseWaiting)
{
    TProgressBox box;
    box.PauseBtn->show();
    box.PlayBtn->show();
    box.PauseBtn->setChecked(true);
    // Not on screen: nobody could press continue.
    EXPECT_FALSE(box.AddProgress_or_Exit(1));
}

TEST(ProgressBox, EnterSwitchesPauseOnlyWithBothButtonsAndEscapeCancels)
{
    TProgressBox box;
    box.show();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(box.PlayBtn->isChecked()) << "no pause buttons shown";

    box.PauseBtn->show();
    box.PlayBtn->show();
    QTest::keyClick(box.ProgressBar, Qt::Key_Return);
    EXPECT_TRUE(box.PauseBtn->isChecked());
    QTest::keyClick(box.ProgressBar, Qt::Key_Enter);
    EXPECT_TRUE(box.PlayBtn->isChecked());

    QTest::keyClick(box.ProgressBar, Qt::Key_Escape);
    EXPECT_TRUE(box.ExitLoop);
    EXPECT_TRUE(box.isVisible()) << "Escape cancels the operation, it does not close the box";

    box.ExitLoop = false;
    box.CancelBtn->hide();
    QTest::keyClick(box.ProgressBar, Qt::Key_Escape);
    EXPECT_FALSE(box.ExitLoop);
}

TEST(ProgressBox, ShowingAgainStartsUncancelledAtTheBarPosition)
{
    TProgressBox box;
    box.show();
    box.SetProgress_or_Exit(10.4);
    box.CancelBtn->click();
    EXPECT_TRUE(box.AddProgress_or_Exit(0));
    box.hide();

    box.ProgressBar->setValue(42);
    box.show();
    EXPECT_FALSE(box.ExitLoop);
    EXPECT_DOUBLE_EQ(box.DoublePosition, 42.0);
    // 42.5 rounds to the even 42. Counting on from the old 10.4 would have shown 11.
    EXPECT_FALSE(box.AddProgress_or_Exit(0.5));
    EXPECT_EQ(box.ProgressBar->value(), 42);
}
