#pragma once
// The one place where the grid turns values into text: numbers through the
// program's number patterns, dates through its date format.

#include <QString>
#include <QVariant>

// A number by a FormatFloat pattern ("0 stuks", ",0.00", "###,###,###");
// an empty pattern gives the shortest text of the number.
QString GridFormatNumber(const QString &pattern, double value);

// A date (QDate, QDateTime, or days since 1899-12-30 as a number) by a
// QDate/QDateTime pattern; an empty pattern gives the program's short date
// format, with the short time format when withTime is set.
QString GridFormatDate(const QVariant &value, bool withTime, const QString &pattern = {});

// Whether a number written by the pattern, or a date by the pattern as GridFormatDate writes it,
// may hold the case-folded text: false when the text has a character no such number or date is
// written with.
bool GridNumberTextMayHold(const QString &pattern, const QString &folded);
bool GridDateTextMayHold(const QString &pattern, bool withTime, const QString &folded);

// Whether the value is a number (integers, floating point, Booleans excluded).
bool GridIsNumber(const QVariant &value);
// Whether the value is an integer number (Booleans excluded).
bool GridIsIntegral(const QVariant &value);
