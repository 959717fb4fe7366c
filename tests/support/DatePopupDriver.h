#pragma once
// Drives a date edit's calendar pop-up as a user does: a click on the arrow,
// a click on a day of the shown month, Escape.
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>

namespace DatePopupDriver {

// Clicks the edit's arrow; true once the calendar shows.
inline bool Open(QDateTimeEdit *edit)
{
    QStyleOptionComboBox opt;
    opt.initFrom(edit);
    opt.editable = true;
    opt.subControls = QStyle::SC_All;
    const QPoint arrow =
        edit->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, edit).center();
    QTest::mouseClick(edit, Qt::LeftButton, {}, arrow);
    QCalendarWidget *calendar = edit->calendarWidget();
    return QTest::qWaitFor([calendar] { return calendar->isVisible(); }, 2000);
}

// Escape in the open calendar; true once it closed.
inline bool Escape(QDateTimeEdit *edit)
{
    QCalendarWidget *calendar = edit->calendarWidget();
    QWidget *target = calendar->focusWidget() ? calendar->focusWidget() : calendar;
    QTest::keyClick(target, Qt::Key_Escape);
    return QTest::qWaitFor([calendar] { return !calendar->isVisible(); }, 2000);
}

// Clicks a day of the month the open calendar shows; true once it closed.
inline bool ClickDay(QDateTimeEdit *edit, int day)
{
    QCalendarWidget *calendar = edit->calendarWidget();
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    if (!view) return false;
    QAbstractItemModel *m = view->model();
    // The first rows may end the previous month: the day counts from the month's first.
    QModelIndex cell;
    bool inMonth = false;
    for (int r = 1; r < m->rowCount() && !cell.isValid(); ++r)
        for (int c = 0; c < m->columnCount() && !cell.isValid(); ++c) {
            bool number = false;
            const int shown = m->index(r, c).data().toInt(&number);
            // The week-number column holds numbers too: only the day columns count.
            if (!number || (calendar->verticalHeaderFormat() != QCalendarWidget::NoVerticalHeader && c == 0))
                continue;
            if (shown == 1) inMonth = true;
            if (inMonth && shown == day) cell = m->index(r, c);
        }
    if (!cell.isValid()) return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    return QTest::qWaitFor([calendar] { return !calendar->isVisible(); }, 2000);
}

} // namespace DatePopupDriver
