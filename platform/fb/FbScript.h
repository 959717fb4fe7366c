#pragma once
#include <QString>
#include <QStringList>

class TFbConnection;

// The statements of an isql script, in order, without their terminators and
// without the comments between them. "SET TERM <new> <old>" changes the
// terminator as isql does and is not returned; a terminator inside a quoted
// text, a quoted name or a comment ends nothing. Text after the last
// terminator is returned as a statement of its own.
QStringList SplitFbScript(const QString &script);

// Runs an isql script on the attached database as isql -b does with
// AUTODDL on: each statement in a transaction of its own, committed when it
// ran; the first failing statement throws its EFbError and ends the run.
// "SET SQL DIALECT 3", "SET AUTODDL ON" and "COMMIT" are isql's own and
// change nothing here; any other isql command throws an EQuivaneError.
void RunFbScript(TFbConnection &db, const QString &script);
