#pragma once
// The main window's report commands: "In-&Verkoop Overzicht" (the lot report options made at
// start-up) and "&Financieel" (the financial overview, made and freed each time).

#include <QObject>
#include <memory>

class TQuivaneMainForm;

// Binds both commands; destroying the result unbinds them.
std::unique_ptr<QObject> BindTradeReportCommands(TQuivaneMainForm &form);
