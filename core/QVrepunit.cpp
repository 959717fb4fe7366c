/*
 * Builds the fixed layout of a list report in code and brackets each run so that the dataset gets
 * its row back. The constructor creates the bands and objects and hangs the handlers on the
 * report. Preview, Print and Export let the report run; its before-print handler fills in the
 * picture and name and takes a bookmark. A guard object local to each of the three goes back to
 * that bookmark when the scope ends, also when an exception leaves it. The two steps share the
 * dataset pointer, the bookmark and m_bookmarked, so the dataset has to be set before the run.
 */
#include "core/QVrepunit.h"

#include "core/QVInstAlg.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "core/SplashForm.h"

#include <QBuffer>
#include <QPixmap>

namespace {

// The splash window's product picture as PNG bytes, drawn once.
const QByteArray &productPicture()
{
    // The static is filled by the lambda at the first call; later calls return the same bytes.
    // That first call builds a widget and a pixmap, so the GUI application must exist by then.
    static const QByteArray bytes = [] {
        TSplashForm splash;
        const QPixmap picture = splash.grab();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

const QColor kNavy(0x00, 0x00, 0x80);

} // namespace

// The form owns the report through m_report; QVreport is a plain pointer to the same object and is
// valid as long as the form lives.
TQVrepForm::TQVrepForm(QObject *parent) : QObject(parent), m_report(std::make_unique<TReport>())
{
    setObjectName(QStringLiteral("QVrepForm"));
    QVreport = m_report.get();
    QVreport->Name = QStringLiteral("QVreport");
    QVreport->Page = TPageSetup{};
    QVreport->Options.FirstPageHeader = true;
    QVreport->Options.LastPageFooter = true;
    QVreport->Options.PrintIfEmpty = true;
    QVreport->PreviewOptions.InitialZoom = TReportPreviewOptions::TZoom::Fit;
    QVreport->PreviewOptions.Maximized = false;
    QVreport->PreviewOptions.DefaultSaveExtension = QStringLiteral("QRP");

    TitleBand = QVreport->AddBand(TReportBandType::btTitle, QStringLiteral("TitleBand"));
    TitleBand->Height = 24;
    QRImageQuivane = TitleBand->AddObject(TReportObjectType::otImage, QStringLiteral("QRImageQuivane"));
    QRImageQuivane->Left = 0;
    QRImageQuivane->Top = 1;
    QRImageQuivane->Width = 32;
    QRImageQuivane->Height = 20;
    QRImageQuivane->Visible = false; // enabled when printing
    ScheduleBoxQRShape =
        TitleBand->AddObject(TReportObjectType::otRectangle, QStringLiteral("ScheduleBoxQRShape"));
    ScheduleBoxQRShape->Left = 35;
    ScheduleBoxQRShape->Top = 1;
    ScheduleBoxQRShape->Width = 155;
    ScheduleBoxQRShape->Height = 10;
    ScheduleBoxQRShape->Fill = kNavy;
    ScheduleBoxQRShape->LineColor = kNavy;
    // White text needs the navy box behind it to be readable. It lies within it: 37 to 187 across
    // against the box's 35 to 190, and 2.5 to 9.5 down against 1 to 11. Move or resize the two
    // together.
    QRSysRepTitle = TitleBand->AddObject(TReportObjectType::otSystemText, QStringLiteral("QRSysRepTitle"));
    QRSysRepTitle->SystemText = TSystemText::stTitle;
    QRSysRepTitle->Left = 37;
    QRSysRepTitle->Top = 2.5;
    QRSysRepTitle->Width = 150;
    QRSysRepTitle->Height = 7;
    QRSysRepTitle->Font.Size = 12;
    QRSysRepTitle->Font.Bold = true;
    QRSysRepTitle->Font.Color = Qt::white;
    QRLabelTormelind = TitleBand->AddObject(TReportObjectType::otText, QStringLiteral("QRLabelTormelind"));
    // Stands in only until QVreportBeforePrint puts the application's display name here.
    QRLabelTormelind->Text = QStringLiteral("Quivane");
    QRLabelTormelind->Left = 35;
    QRLabelTormelind->Top = 12;
    QRLabelTormelind->Width = 100;
    QRLabelTormelind->Height = 10;
    QRLabelTormelind->Font.Size = 20;
    QRLabelTormelind->Font.Bold = true;
    QRLabelTormelind->Font.Color = kNavy;
    QRLabel47 = TitleBand->AddObject(TReportObjectType::otText, QStringLiteral("QRLabel47"));
    QRLabel47->Left = 135;
    QRLabel47->Top = 17;
    QRLabel47->Width = 55;
    QRLabel47->Height = 4;
    QRLabel47->Font.Size = 8;
    QRLabel47->Alignment = Qt::AlignRight | Qt::AlignTop;
    // Filled in while printing, so name and version are those of that moment and not of
    // construction. The label ends at 135 + 55 = 190, level with the right edge of the title box.
    QRLabel47->OnPrint = [](TReportObject &, QString &text) {
        text = TQVglobalDmod::ApplicDisplayName() + QLatin1Char(' ') + SettingsVersion;
    };

    PageFooterBand = QVreport->AddBand(TReportBandType::btPageFooter, QStringLiteral("PageFooterBand"));
    PageFooterBand->Height = 6;
    PrintedOnQRLabel =
        PageFooterBand->AddObject(TReportObjectType::otText, QStringLiteral("PrintedOnQRLabel"));
    PrintedOnQRLabel->Text = QStringLiteral("Afgedrukt op:");
    PrintedOnQRLabel->Left = 0;
    PrintedOnQRLabel->Top = 1;
    PrintedOnQRLabel->Width = 24;
    PrintedOnQRLabel->Height = 4;
    PrintedOnQRLabel->Font.Size = 8;
    PrintDateQRSysData =
        PageFooterBand->AddObject(TReportObjectType::otSystemText, QStringLiteral("PrintDateQRSysData"));
    PrintDateQRSysData->SystemText = TSystemText::stDateTime;
    PrintDateQRSysData->Left = 24;
    PrintDateQRSysData->Top = 1;
    PrintDateQRSysData->Width = 50;
    PrintDateQRSysData->Height = 4;
    PrintDateQRSysData->Font.Size = 8;
    PageNumberQRSysData =
        PageFooterBand->AddObject(TReportObjectType::otSystemText, QStringLiteral("PageNumberQRSysData"));
    PageNumberQRSysData->SystemText = TSystemText::stPageNumber;
    PageNumberQRSysData->Text = QStringLiteral("Pagina ");
    PageNumberQRSysData->Left = 140;
    PageNumberQRSysData->Top = 1;
    PageNumberQRSysData->Width = 50;
    PageNumberQRSysData->Height = 4;
    PageNumberQRSysData->Font.Size = 8;
    PageNumberQRSysData->Alignment = Qt::AlignRight | Qt::AlignTop;
    // DoPageFooter() returns the hook and the second pair of parentheses calls it. The answer is
    // asked for when the band is about to print, so a changed setting counts without building the
    // form again.
    PageFooterBand->OnBeforePrint = [](TReportBand &, bool &print) { print = DoPageFooter()(); };

    QVreport->OnBeforePrint = [this](TReport &report) { QVreportBeforePrint(report); };
}

TQVrepForm::~TQVrepForm() = default;

// Returns a reference to one static hook, so an assignment through it counts for every form in the
// process. It must hold a callable: calling an empty std::function throws.
std::function<bool()> &TQVrepForm::DoPageFooter()
{
    static std::function<bool()> hook = [] { return GeneralSettingsDoPageFooter(); };
    return hook;
}

// Each call hands a dataset to the report, but m_dataSet keeps just the last one, so with several
// datasets the last one set gets its row back. The QPointer does not own it and turns null when
// the dataset is deleted.
void TQVrepForm::SetReportDataSet(const QString &name, TDataSet *dataSet)
{
    QVreport->SetDataSet(name, dataSet);
    m_dataSet = dataSet;
}

void TQVrepForm::QVreportBeforePrint(TReport &)
{
    QRImageQuivane->Visible = true;
    // Filled only when empty, so a picture set earlier stays.
    if (QRImageQuivane->Picture.isEmpty()) QRImageQuivane->Picture = productPicture();
    QRLabelTormelind->Text = TQVglobalDmod::ApplicDisplayName();
    // Cleared first, so that a run with no dataset, or a closed or empty one, cannot go back to a
    // bookmark of an earlier run.
    m_bookmarked = false;
    if (m_dataSet && m_dataSet->Active() && !m_dataSet->IsEmpty()) {
        DataBookmark = m_dataSet->GetBookmark();
        m_bookmarked = true;
    }
}

// Goes back only if this run took a bookmark, the dataset still exists and is open, and the
// bookmark still points to a row. The state is reset in any case, so a second call does nothing.
void TQVrepForm::QVreportAfterPrint()
{
    if (m_bookmarked && m_dataSet && m_dataSet->Active() && m_dataSet->BookmarkValid(DataBookmark))
        m_dataSet->GotoBookmark(DataBookmark);
    m_bookmarked = false;
    DataBookmark = 0;
}

void TQVrepForm::Preview()
{
    // The destructor runs after the preview returns or throws, which puts the row back on both
    // paths.
    struct After
    {
        TQVrepForm *f;
        ~After() { f->QVreportAfterPrint(); }
    } after{this};
    QVreport->Preview();
}

void TQVrepForm::Print(QPrinter &printer, const TReportPrintOptions &options)
{
    struct After
    {
        TQVrepForm *f;
        ~After() { f->QVreportAfterPrint(); }
    } after{this};
    // Prepare comes inside the guard's scope, so the row is put back even when preparing fails and
    // printing is not reached.
    QVreport->Prepare();
    QVreport->Print(printer, options);
}

void TQVrepForm::Export(const QString &fileName, TExportFormat format)
{
    struct After
    {
        TQVrepForm *f;
        ~After() { f->QVreportAfterPrint(); }
    } after{this};
    // Same order as in Print: prepare first, then write the file, and the guard puts the row back
    // last.
    QVreport->Prepare();
    QVreport->Export(fileName, format);
}
