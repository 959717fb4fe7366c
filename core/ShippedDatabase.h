#pragma once
#include <QString>

// Makes the database file target from the schema script the program ships, as
// db/make_database.sh does: a new file with the embedded engine (user SYSDBA,
// page size 16384, character set UTF8) under a temporary name in the target's
// folder, the whole script run on it, then renamed to target. A failure leaves
// no file under either name. Throws EQuivaneError ("Error DB 7") when the
// database cannot be made or target exists.
void MakeShippedDatabase(const QString &scriptFile, const QString &target);
