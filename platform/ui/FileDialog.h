#pragma once
#include <QString>
#include <functional>

class QWidget;

// Asks for a file to open: title, start folder (or a file in it), Qt name
// filters ("Text (*.txt);;..."). Empty when the user cancelled.
using TOpenFileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                                               const QString &filter)>;

// The chooser every window asks; tests put their own in its place. The
// default is the platform's dialog for an existing file; when the first
// filter is one "*.ext" pattern, a name typed without extension gets ".ext".
TOpenFileChooser &OpenFileChooser();

// Asks for a folder: title and start folder. Empty when the user cancelled.
using TFolderChooser = std::function<QString(QWidget *parent, const QString &title, const QString &folder)>;
// The folder chooser every window asks; tests put their own in its place.
TFolderChooser &FolderChooser();
