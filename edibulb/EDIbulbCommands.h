#pragma once
// The main window's EDIbulb button and menu item: the exchange window for the
// agent party chosen in the main window, with the letters of all lists shown
// while it is open.

#include "core/Startup.h"

#include <QObject>
#include <memory>

class TEDIbulbForm;
class TQuivaneMainForm;
class TAflevDMod;

// Shows the window modally and brings the main window up to date after it.
void EDIbulbBtnClick(TQuivaneMainForm &main, TAflevDMod &trade, TEDIbulbForm &form);

// Binds the button and the menu item of the main window to EDIbulbBtnClick for
// the program's window; the returned object unbinds them when it goes.
std::unique_ptr<QObject> BindEDIbulbCommand(TQuivaneMainForm &main, TAflevDMod &trade, TEDIbulbForm &form);

// The note window's outbox (IOutboxPage): a note put in the outbox makes the
// window show its outbox page while the returned part lives (it hands itself to
// the trade module's ExchangeLinks).
std::unique_ptr<QObject> MakeOutboxPage(TAflevDMod &trade, TEDIbulbForm &form);

// The program's parts of the exchange, made after the trade parts: the window,
// its outbox page for the note window and the binding of the main window's commands.
void AddEDIbulbParts(TProgramParts &parts);
