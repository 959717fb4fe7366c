#pragma once
// The report objects of the trade module that every print job of the trade documents uses:
// the file exports and the designer settings, and the hook that names an export after the
// job's defaults.
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportMailExport.h"

#include <memory>
#include <vector>

class TAflevDMod;

class TAflevReportObjects
{
public:
    explicit TAflevReportObjects(TAflevDMod &module);
    ~TAflevReportObjects();

    TReportExportFilter frxPDFExport1;
    TReportExportFilter frxSimpleTextExport1;
    TReportExportFilter frxJPEGExport1;
    TReportExportFilter frxRTFExport1;
    TReportExportFilter frxXLSExport1;
    TReportExportFilter frxCSVExport1;
    TReportExportFilter frxHTMLExport1;
    TReportDesignerOptions frxDesigner1;
    // The e-mail of a previewed report with its PDF (frxPDFExport1); a print job sets its hook.
    TReportMailExport frxMailExport1;

    // PDF quality and permissions of frxPDFExport1.
    int PdfQuality = 95;
    bool PdfAllowPrint = true, PdfAllowModify = true, PdfAllowCopy = true, PdfAllowAnnotate = true;
    bool PdfOutline = false, PdfA = false;
    // frxCSVExport1.
    QString CsvSeparator = QStringLiteral(",");

    std::vector<TReportExportFilter *> Filters();

    // Before a file export: unless the module's NoBeforeExport is set, the filter's file name
    // becomes ReportExportDefaultFileName + its extension and its folder ReportExportDefaultPath.
    void BeforeFileExport(TReportExportFilter &filter);

private:
    TAflevDMod &m_module;
};
