#pragma once

// Ending the program from outside (SIGTERM, SIGINT, SIGHUP) at any moment: open
// dialogs and message boxes are closed, every running event loop is left, and
// dialogs shown after that close at once, so the program reaches the end of
// main() and closes its database as at a normal exit.

// SIGTERM, SIGINT and SIGHUP request the end. The handler only wakes a watcher
// thread of its own, which wakes the event loop; the end itself runs on the
// main thread.
void InstallTerminationSignals();
// Holds those signals back on the calling thread (and the threads it starts)
// until InstallTerminationSignals: one sent during the start is not lost, nor
// does it kill the program before the handler is there.
void HoldTerminationSignals();
// Run on the watcher thread when the program has not ended 1.5 s after a
// signal (or at once on a second signal): stops long work on the main thread
// (e.g. cancels engine calls). Must be safe to call from another thread;
// nullptr for none.
void SetTerminationInterrupt(void (*interrupt)());
// Asks the program to end with exitCode; does the closing described above.
void RequestTermination(int exitCode = 0);
bool TerminationRequested();
int TerminationExitCode();
