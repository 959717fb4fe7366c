#pragma once
// The time and text routines of the EDIbulb messages: format-304 times in the
// local zone, CDATA sections and decimal commas.

#include "platform/format/DateTime.h"

#include <QString>
#include <QTimeZone>

// The local time zone of the time texts; tests set one of their own.
QTimeZone &EDIbulbTimeZone();
// The zone's offset from UTC in whole minutes at a local time; a time before
// 1970 takes the offset of 1 January 1970.
int EDIbulbOffsetMinutes(TDateTime localTime);
TDateTime EDIbulbUtcToLocal(TDateTime utc);
TDateTime EDIbulbLocalToUtc(TDateTime local);

// Format 304: "YYYYMMDDHHMMSS" of the UTC time and the local offset ("+01:00").
QString EDIbulbDateTimeStr(TDateTime localTime);
QString EDIbulbMsgDateTimeStr(TDateTime localTime);
// Reads a time text: the digits plus the offset (local time), or with
// ignoreOffset the digits alone. Throws EConvertError for a bad date or time.
TDateTime EDIbulbStrToDateTime(const QString &text, bool ignoreOffset);

QString StripCDATA(const QString &text);
QString WrapCDATA(const QString &text);
QString CommaToPoint(const QString &text);
