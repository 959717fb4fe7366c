#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// What the layers above the core add to the start-up: the modules and
// windows made, in this order, only when the database is connected (after
// the lists module). Each factory returns the object it made (or nothing);
// the objects are destroyed in reverse order when the program ends.
struct TProgramParts
{
    using TFactory = std::function<std::unique_ptr<QObject>()>;
    // Made once, in this order, right after the database connection dialog,
    // whether or not the database connected; destroyed in reverse after the
    // parts below.
    std::vector<TFactory> always;
    std::vector<TFactory> whenConnected;
    // Runs once all is made, before the event loop (e.g. to let the main
    // window follow the modules).
    std::function<void()> ready;
};

// Makes the parts of parts.always in order; a part that fails is reported
// (as a user action's error is) and left out.
std::vector<std::unique_ptr<QObject>> MakeAlwaysParts(const TProgramParts &parts);

// Removes the temporary files and folders that killed runs left behind and
// that no running process uses: unfinished writes of the user's settings and
// what a backup or restore leaves (RemoveBackupLeftovers) and the unfinished
// code-list downloads (TQVglobalDmod::RemoveCodeListLeftovers). Called at the start
// by the instance that runs, once its folders are set up.
void RemoveLeftoverTemporaries();

// Keeps the passwords the program deciphers out of core dumps: no core file
// and no dumping (nor attaching a debugger) of the process, unless the
// environment variable QUIVANE_CORE_DUMPS is "1" (for debugging). The first
// thing the program main does.
void LimitCoreDumps();

// The program main: splash, single-instance test, creation order, event loop.
int RunQuivane(int argc, char **argv, const TProgramParts &parts = {});
