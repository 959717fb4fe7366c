#pragma once
// The calendar pop-up of the program's date edits. The edit's minimum date
// stands for "no date" (shown as its special-value text): an empty edit opens
// the calendar on today's month with no day chosen and stays empty until a
// day is picked; Escape leaves it as it was. The calendar speaks the
// program's language (the default locale), whatever locale the edit's own
// text follows.
class QDateTimeEdit;

void InstallDatePopup(QDateTimeEdit *edit);
