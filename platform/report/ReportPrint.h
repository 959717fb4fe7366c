#pragma once
#include "platform/report/Report.h"

class QPrinter;

// Prints the prepared pages through the printer with the options (printer, copies,
// collation, colour, duplex, page range). Copies the printer cannot make itself are
// printed page by page. Throws "Error RPT 16" when the printer cannot be started.
void PrintReport(const TPreparedReport &report, QPrinter &printer, const TReportPrintOptions &options = {});

// The 0-based pages a run prints, in order, copies and collation included.
QList<int> PrintSequence(int pageCount, const TReportPrintOptions &options, bool printerMakesCopies);

// The printer a setting names: empty or "Standaard printer" is the system's default printer
// (empty when none is installed); any other name stands.
QString ResolvePrinterName(const QString &setting);
// Whether the system has any printer.
bool PrinterInstalled();
