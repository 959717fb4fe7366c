#pragma once
#include <QString>

// The path inside `folder` that an outside name (a zip entry, a peer's file
// name) denotes; "\" is read as "/". Empty when the name is empty, absolute,
// carries a drive letter, climbs out with "..", or passes through (or ends on)
// a link that leads outside the folder. Never touches the file system beyond
// reading what exists.
QString ConfinedPath(const QString &folder, const QString &name);

// True when `name` matches the wildcard `mask` ("*" any run, "?" one
// character), letter case ignored.
bool MatchesFileMask(const QString &name, const QString &mask);
