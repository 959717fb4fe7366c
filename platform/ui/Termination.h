#pragma once

// Ending the program from outside (SIGTERM, SIGINT) at any moment: open
// dialogs and message boxes are closed, every running event loop is left, and
// dialogs shown after that close at once, so the program reaches the end of
// main() and closes its database as at a normal exit.

// SIGTERM and SIGINT request the end (the handler only wakes the event loop).
void InstallTerminationSignals();
// Asks the program to end with exitCode; does the closing described above.
void RequestTermination(int exitCode = 0);
bool TerminationRequested();
int TerminationExitCode();
