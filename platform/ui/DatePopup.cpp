/*
 * Gives a date edit a calendar pop-up and puts an event filter on that calendar, which compares
 * the edit with its minimum at each show and turns the page.
 */
#include "platform/ui/DatePopup.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QPointer>

namespace {

// Turns the calendar to today's page whenever it opens on an empty edit.
class TDatePopupFilter : public QObject
{
public:
    explicit TDatePopupFilter(QDateTimeEdit *edit) : QObject(edit), m_edit(edit) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_edit && m_edit->dateTime() <= m_edit->minimumDateTime())
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched)) {
                // Moves the page only, not the selected date, so the edit stays empty.
                const QDate today = QDate::currentDate();
                calendar->setCurrentPage(today.year(), today.month());
            }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QDateTimeEdit> m_edit;
};

} // namespace

void InstallDatePopup(QDateTimeEdit *edit)
{
    // Must come first: without the pop-up enabled, calendarWidget() returns null.
    edit->setCalendarPopup(true);
    QCalendarWidget *calendar = edit->calendarWidget();
    calendar->setLocale(QLocale());
    calendar->installEventFilter(new TDatePopupFilter(edit));
}
