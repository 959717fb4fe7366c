#pragma once
// The print job of the lot overview: the template of the list (the user's, else the standard one
// of the sort), the selection and the switches as report variables, preview or designer.

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;
class TAflevDMod;
class TDataSet;
class TPXRegistry;
class TReport;

struct TKBpartijenPrintJob
{
    QString Folder;    // the sort's template folder (ends in "/")
    QString StdFolder; // the standard-reports folder
    QStringList Templates;
    int Selected = -1; // -1: the first
    int Sort = 0;
    bool Purchase = false;
    QString Selection;
    bool PrijsInfo = true, FustInfo = false, AfleveringsDetails = false;
    QString IVBselectie;
    bool Design = false;
};

class TKBpartijenReportPrinter
{
public:
    // trade: the module whose designer options are set (may be null); settings: null the program's.
    explicit TKBpartijenReportPrinter(TAflevDMod *trade, TPXRegistry *settings = nullptr);
    ~TKBpartijenReportPrinter();

    // Prints the lots (the report dataset "KBP") as the job says; false when nothing was shown
    // (no templates: "Geen rapporten gevonden"; a template that does not load: its error).
    bool Run(TDataSet &lots, const TKBpartijenPrintJob &job, QWidget *window);

    TReport &Report() { return *m_report; }
    // What the last job loaded and the printer it chose (tests read these).
    QString TemplateFile, PrinterName;

private:
    TAflevDMod *m_trade;
    TPXRegistry *m_settings;
    std::unique_ptr<TReport> m_report;
};
