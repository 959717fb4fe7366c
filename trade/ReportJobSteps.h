#pragma once
// What the print jobs of the trade windows share: their template folders, loading a template and
// acting on the print frame's button.
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class TAflevDMod;
class TReport;

// The folder with '/' separators and one '/' at its end; empty stays empty.
QString ReportFolderPath(QString folder);

// The trade module's designer (none: nothing) opens and saves in folder.
void SetDesignerFolder(TAflevDMod *module, const QString &folder, bool landscape = false);

// A new report with file loaded; false, told in a dialog on window, when the file is not there or
// does not load (the report is then empty, so that no earlier template prints instead).
bool LoadReportTemplate(std::unique_ptr<TReport> &report, const QString &file, QWidget *window);

// By the button's tag: 2 the designer, 3 the printer (configure, when set, sets it up first; an
// error is told on window and gives false), any other the preview (true when it has pages).
bool ActOnReport(TReport &report, int tag, const std::function<void(QPrinter &printer)> &configure,
                 QWidget *window);
