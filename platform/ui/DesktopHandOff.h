#pragma once
#include <QUrl>

// Opens a file in the desktop's program for its type, or a web or mailto address in the
// desktop's browser or mail client, through xdg-open started on its own (StartDetachedChild:
// it holds none of our files). Everything the program hands to the desktop goes through here,
// never QDesktopServices::openUrl, whose child inherits them. False when xdg-open is missing or
// could not be started.
bool OpenWithDesktop(const QUrl &url);
