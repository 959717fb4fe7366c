/*
 * Sets up the file exports, the e-mail export and the designer settings shared by the print jobs.
 * The constructor gives each file filter a hook and registers it. When an export begins, the hook
 * reads the default name and folder from the trade module at that moment, so a job can set them
 * after this object is made.
 */
#include "trade/AflevDMreports.h"

#include "trade/AflevDM.h"

TAflevReportObjects::TAflevReportObjects(TAflevDMod &module)
    : frxPDFExport1(TExportFormat::efPDF, QStringLiteral(".pdf"), QStringLiteral("Adobe PDF bestand")),
      frxSimpleTextExport1(TExportFormat::efText, QStringLiteral(".txt"), QStringLiteral("Tekstbestand")),
      frxJPEGExport1(TExportFormat::efJPEG, QStringLiteral(".jpg"), QStringLiteral("JPEG afbeelding")),
      frxRTFExport1(TExportFormat::efRTF, QStringLiteral(".rtf"), QStringLiteral("RTF bestand")),
      frxXLSExport1(TExportFormat::efXLSX, QStringLiteral(".xlsx"), QStringLiteral("Excel werkmap")),
      frxCSVExport1(TExportFormat::efCSV, QStringLiteral(".csv"), QStringLiteral("CSV bestand")),
      frxHTMLExport1(TExportFormat::efHTML, QStringLiteral(".html"), QStringLiteral("HTML bestand")),
      m_module(module)
{
    frxDesigner1.DontEditVariables = true;
    frxDesigner1.DontEditReportData = true;
    for (TReportExportFilter *f : Filters()) {
        // The hook holds this object's address, so the object must stay in place while its filters
        // can run.
        f->OnBeginExport = [this](TReportExportFilter &filter) { BeforeFileExport(filter); };
        f->Register();
    }
    frxMailExport1.ExportFilter = &frxPDFExport1;
    frxMailExport1.Register();
}

TAflevReportObjects::~TAflevReportObjects() = default;

std::vector<TReportExportFilter *> TAflevReportObjects::Filters()
{
    // Pointers to members: they are valid as long as this object lives.
    return {&frxPDFExport1, &frxSimpleTextExport1, &frxJPEGExport1, &frxRTFExport1,
            &frxXLSExport1, &frxCSVExport1,        &frxHTMLExport1};
}

void TAflevReportObjects::BeforeFileExport(TReportExportFilter &filter)
{
    if (m_module.NoBeforeExport) return;
    filter.FileName = m_module.ReportExportDefaultFileName + filter.DefaultExt;
    filter.DefaultPath = m_module.ReportExportDefaultPath;
}
