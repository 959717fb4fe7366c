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
    std::vector<TFactory> whenConnected;
    // Runs once all is made, before the event loop (e.g. to let the main
    // window follow the modules).
    std::function<void()> ready;
};

// The program main: splash, single-instance test, creation order, event loop.
int RunQuivane(int argc, char **argv, const TProgramParts &parts = {});
