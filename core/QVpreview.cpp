/*
 * Shows a prepared report in a window with thumbnails and search results, and lets the user page,
 * zoom, search, copy, print, save and mail it. The window holds a preview source, whose pages feed
 * the viewer, the thumbnails and the output commands. PrepareReport runs that source on the GUI
 * thread, and progress() lets events through in between. Clicks and close requests can therefore
 * arrive while pages are still being made, which is what m_preparing, m_printing and m_cancel are
 * there to handle. The interface class at the end refuses a second preview, shows the window first
 * and then prepares the report.
 */
#include "core/QVpreview.h"

#include "components/FieldForm.h"
#include "platform/base/Errors.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportMailExport.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MailHandOff.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {

// The first window constructed puts itself here. A QPointer turns null when its object is
// destroyed, so the destructor needs no reset and the next preview can open.
QPointer<TQVPreviewForm> s_current;

// The order counts: the two constants below and the 3 in Zoom100Click are positions in this list.
// ZoomListChanged reads the percentage from the text itself, so those items must be a number
// followed by one character.
const char *const kZoomItems[] = {"25%",  "50%",  "75%",         "100%",
                                  "150%", "200%", "Hele pagina", "Pagina breedte"};
constexpr int kZoomFitItem = 6, kZoomWidthItem = 7;

// The save filters: extension and description; the first is the report's default.
struct TSaveFilter
{
    QString ext;
    QString description;
    // PDF with its description gives "Adobe Acrobat PDF (*.PDF)", the form QFileDialog expects for
    // one filter.
    QString filter() const { return description + QStringLiteral(" (*.") + ext + QLatin1Char(')'); }
};
// QRP must stay first, because LoadClick takes its filter from index 0. SaveClick compares these
// extensions with an upper-case one, so they must be upper case.
const TSaveFilter kRegistered[] = {
    {QStringLiteral("QRP"), QStringLiteral("QuickReport-bestand")},
    {QStringLiteral("PDF"), QStringLiteral("Adobe Acrobat PDF")},
    {QStringLiteral("TXT"), QStringLiteral("Tekstbestand")},
    {QStringLiteral("HTM"), QStringLiteral("HTML-document")},
    {QStringLiteral("RTF"), QStringLiteral("RTF-document")},
    {QStringLiteral("CSV"), QStringLiteral("CSV-bestand (gescheiden door komma's)")},
    {QStringLiteral("JPG"), QStringLiteral("JPEG-afbeelding")},
    {QStringLiteral("XLSX"), QStringLiteral("Excel-werkmap")},
};

// Gives the name that PrintSetupClick hands to the source. A size that is not listed, a custom one
// included, counts as A4.
QString paperName(const QPageSize &size)
{
    switch (size.id()) {
    case QPageSize::A3:
        return QStringLiteral("A3");
    case QPageSize::A5:
        return QStringLiteral("A5");
    case QPageSize::Letter:
        return QStringLiteral("Letter");
    case QPageSize::Legal:
        return QStringLiteral("Legal");
    default:
        return QStringLiteral("A4");
    }
}

// Draws a page of the report in a thumbnail cell with its number at the top left.
class TThumbDelegate : public QStyledItemDelegate
{
public:
    // The grid passed as parent owns the delegate; the form is only borrowed.
    TThumbDelegate(TQVPreviewForm *form, QObject *parent) : QStyledItemDelegate(parent), m_form(form) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows and prepared pages both count from 0; the number drawn in the cell counts from 1.
        const int page = index.row();
        TPreparedReport &pages = m_form->Source().Pages();
        p->save();
        // The selection is filled in first, so that the page and its number come on top of it.
        if (option.state & QStyle::State_Selected) p->fillRect(option.rect, option.palette.highlight());
        // While the pages are made the thumbnails wait: they are drawn when it is done.
        if (page < pages.PageCount() && !m_form->Preparing()) {
            ++m_form->ThumbnailsPainted;
            const QRect r = option.rect;
            const int left = r.left() + ThumbLeft;
            // Leaves 10 pixels free above and below the page and 30 at the right. The lower bound
            // of 1 keeps a very small cell from giving a zero or negative size.
            const QRectF area(left, r.top() + 10, std::max(1, r.width() - ThumbLeft - 30),
                              std::max(1, r.height() - 20));
            const QSizeF mm = pages.Page(page).Size;
            // Fits the page to the width first and falls back to the height when it gets too tall.
            // An A4 page in an area of 150 by 180 would be 212 high, so it becomes 180 high and
            // 127 wide.
            double w = area.width(), h = w * mm.height() / mm.width();
            if (h > area.height()) {
                h = area.height();
                w = h * mm.width() / mm.height();
            }
            // The page is centred across the area but stays at its top: 127 wide in 150 leaves
            // about 11 pixels on each side.
            pages.Render(page, *p, QRectF(area.left() + (area.width() - w) / 2, area.top(), w, h),
                         TRenderTarget::rtThumbnail);
            // Set after Render, which draws with the same painter, so the page number does not
            // depend on the pen or background the page left behind.
            p->setBackgroundMode(Qt::TransparentMode);
            p->setPen(option.palette.color(QPalette::Text));
            p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(page + 1));
        }
        p->restore();
    }
    // Left margin in pixels, set by updateThumbGeometry whenever the column is measured.
    int ThumbLeft = 0;

private:
    TQVPreviewForm *m_form;
};

} // namespace

// --- report source

QString TReportPreviewSource::Title() const
{
    // A report without a title of its own goes by its name, also in the window caption and the
    // mail subject.
    return m_report.Options.Title.isEmpty() ? m_report.Name : m_report.Options.Title;
}

// Runs the report with the window's progress callback hooked in behind the handlers the report
// already had, and puts those handlers back afterwards.
bool TReportPreviewSource::Prepare(const TProgress &progress)
{
    const auto previous = m_report.OnProgress;
    const auto previousReading = m_report.OnReading;
    // The earlier handler goes first. Once it asks to cancel, the window's callback is skipped and
    // so cannot overwrite the request.
    m_report.OnProgress = [&](const TReportProgress &p, bool &cancel) {
        if (previous) previous(p, cancel);
        if (!cancel && progress) progress(p, cancel);
    };
    // A long read of rows keeps the window going too, and Stop ends it.
    m_report.OnReading = [&](const TReportProgress &p, bool &cancel) {
        if (previousReading) previousReading(p, cancel);
        if (!cancel && progress) progress(p, cancel);
    };
    // The two handlers above refer to locals of this method, so they must not stay in the report
    // after it ends. A destructor puts the old ones back, also when Prepare throws.
    struct Restore
    {
        TReport &r;
        std::function<void(const TReportProgress &, bool &)> f, reading;
        ~Restore()
        {
            r.OnProgress = f;
            r.OnReading = reading;
        }
    } restore{m_report, previous, previousReading};
    const bool ok = m_report.Prepare();
    // Set after the run and before the result is returned, so a report that was stopped has its
    // title too. An exception skips it.
    m_report.PreparedPages().Title = Title();
    return ok;
}

// --- window

TQVPreviewForm::TQVPreviewForm(QWidget *owner, std::unique_ptr<TPreviewSource> source)
    : QDialog(owner), m_source(std::move(source)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("QVPreviewForm"));
    // A second window made directly through CreatePreview leaves the first one registered.
    if (!s_current) s_current = this;
    // The controls must exist before applySettings, which sets tabs, zoom and buttons on them.
    buildControls();
    applySettings();
    // The printer and copies the print job chose.
    if (const TReportPrintOptions *o = m_source->PrintOptions()) {
        // The form works on a copy, so what the user picks in the printer setup does not change
        // the source's options.
        m_printOptions = *o;
        if (!o->PrinterName.isEmpty()) m_printer->setPrinterName(o->PrinterName);
    }
    QRPreview->SetReport(&m_source->Pages());
    setThumbRows(m_source->Pages().PageCount());
    // With pages already there the commands are enabled at once; without them they wait until
    // PrepareReport is done.
    setComplete(!m_source->Pages().IsEmpty());
    // Installed on the application so that the preview's keys work whichever of its controls has
    // the focus; eventFilter picks out the events of this window.
    qApp->installEventFilter(this);
}

TQVPreviewForm::~TQVPreviewForm()
{
    // The viewer is a child widget, and Qt deletes children after the members of this class are
    // gone. It therefore has to let go of the pages before the source is released and destroyed.
    qApp->removeEventFilter(this);
    QRPreview->SetReport(nullptr);
    m_source->Release();
}

TQVPreviewForm *TQVPreviewForm::CreatePreview(QWidget *owner, std::unique_ptr<TPreviewSource> source)
{
    return new TQVPreviewForm(owner, std::move(source));
}

void TQVPreviewForm::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setIconSize(QSize(16, 16));
    root->addWidget(bar);
    // Makes a button, hands it back through b and adds it to the bar. Buttons whose action takes
    // an argument or returns a value pass nullptr and are connected separately.
    const auto button = [&](QToolButton *&b, const char *name, const QString &text, const QString &hint,
                            void (TQVPreviewForm::*slot)()) {
        b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
        if (slot)
            connect(b, &QToolButton::clicked, this,
                    [this, slot] { Guarded([&] { (this->*slot)(); }, this); });
    };
    button(FirstPage, "FirstPage", QStringLiteral("|<"), QStringLiteral("First page"),
           &TQVPreviewForm::FirstPageClick);
    button(PreviousPage, "PreviousPage", QStringLiteral("<"), QStringLiteral("Previous page"),
           &TQVPreviewForm::PreviousPageClick);
    button(nextPage, "nextPage", QStringLiteral(">"), QStringLiteral("Next page"),
           &TQVPreviewForm::NextPageClick);
    button(LastPage, "LastPage", QStringLiteral(">|"), QStringLiteral("Last page"),
           &TQVPreviewForm::LastPageClick);
    button(GotoPageButton, "GotoPageButton", QStringLiteral("#"), QStringLiteral("Select a Page"),
           &TQVPreviewForm::GotoPageClick);
    button(FindButton, "FindButton", QStringLiteral("Zoek"), QStringLiteral("Search for Text"),
           &TQVPreviewForm::FindClick);
    button(CopyButton, "CopyButton", QStringLiteral("Kopie"), QStringLiteral("Copy page to clipboard"),
           &TQVPreviewForm::CopyClick);
    bar->addSeparator();
    button(ZoomFit, "ZoomFit", QStringLiteral("[ ]"), QStringLiteral("Zoom to fit"),
           &TQVPreviewForm::ZoomFitClick);
    button(ZoomToWidth, "ZoomToWidth", QStringLiteral("<->"), QStringLiteral("Zoom to width"),
           &TQVPreviewForm::ZoomToWidthClick);
    button(Zoom100, "Zoom100", QStringLiteral("1:1"), QStringLiteral("100% Size"),
           &TQVPreviewForm::Zoom100Click);
    // Within this group one button is checked at a time. Clearing all of them takes a detour
    // through setExclusive, see ZoomListChanged.
    ZoomGroup = new QButtonGroup(this);
    for (QToolButton *b : {ZoomFit, ZoomToWidth, Zoom100}) {
        b->setCheckable(true);
        ZoomGroup->addButton(b);
    }
    ComboBoxZoom = new QComboBox(bar);
    ComboBoxZoom->setObjectName(QStringLiteral("ComboBoxZoom"));
    ComboBoxZoom->setToolTip(QStringLiteral("Vergroting"));
    for (const char *item : kZoomItems)
        ComboBoxZoom->addItem(QString::fromUtf8(item));
    bar->addWidget(ComboBoxZoom);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // updating the list from code does not set the zoom again.
    connect(ComboBoxZoom, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { ZoomListChanged(index); }, this); });
    button(ZoomInBtn, "ZoomInBtn", QStringLiteral("+"), QStringLiteral("Zoom in"),
           &TQVPreviewForm::ZoomInClick);
    button(ZoomOutBtn, "ZoomOutBtn", QStringLiteral("-"), QStringLiteral("Zoom uit"),
           &TQVPreviewForm::ZoomOutClick);
    bar->addSeparator();
    button(Print, "Print", QStringLiteral("Afdrukken"), QStringLiteral("Print"), &TQVPreviewForm::PrintClick);
    button(PrintSetup, "PrintSetup", QStringLiteral("Printer"), QStringLiteral("Printer setup"),
           &TQVPreviewForm::PrintSetupClick);
    button(SaveReport, "SaveReport", QStringLiteral("Opslaan"), QStringLiteral("Save report"), nullptr);
    connect(SaveReport, &QToolButton::clicked, this, [this] { SaveClick(false); });
    button(EmailBtn, "EmailBtn", QStringLiteral("E-mail"), QStringLiteral("Save en e-mail rapport"), nullptr);
    connect(EmailBtn, &QToolButton::clicked, this, [this] { SaveClick(true); });
    button(MailExportBtn, "MailExportBtn", QStringLiteral("PDF e-mailen"),
           QStringLiteral("E-mail het rapport als PDF-bijlage"), nullptr);
    connect(MailExportBtn, &QToolButton::clicked, this, [this] { MailExportClick(); });
    // Only where a mail export is there to run.
    bar->actions().last()->setVisible(TReportMailExport::Registered() != nullptr);
    button(LoadReport, "LoadReport", QStringLiteral("Openen"), QStringLiteral("Load report"),
           &TQVPreviewForm::LoadClick);
    LoadReport->setVisible(false);
    // In a toolbar the action decides whether a button shows, so hiding the button alone does not
    // last. actions().last() is the button just added, which means this line has to stay right
    // behind it.
    bar->actions().last()->setVisible(false);
    button(HelpToolButton, "HelpToolButton", QStringLiteral("?"), QStringLiteral("Vraag om help"), nullptr);
    connect(HelpToolButton, &QToolButton::clicked, this, [] { ShowHelpContext(0); });
    button(CancelButton, "CancelButton", QStringLiteral("Stop"), QStringLiteral("Cancel the report"),
           nullptr);
    // Stop just leaves a note. The next call of progress() passes it on to the report, which ends
    // the run.
    connect(CancelButton, &QToolButton::clicked, this, [this] { m_cancel = true; });
    ExitButton = new QPushButton(QStringLiteral("&Close"), bar);
    ExitButton->setObjectName(QStringLiteral("ExitButton"));
    ExitButton->setToolTip(QStringLiteral("Close Preview"));
    // Push buttons in a dialog are auto-default from the start; without this, Enter could close
    // the preview.
    ExitButton->setAutoDefault(false);
    bar->addWidget(ExitButton);
    // Goes through close(), so closeEvent can still refuse while printing or preparing.
    connect(ExitButton, &QPushButton::clicked, this, &QWidget::close);
    // Standard pictures where the style has one, so the bar fits the window.
    const std::pair<QToolButton *, QStyle::StandardPixmap> pictures[] = {
        {FirstPage, QStyle::SP_MediaSkipBackward},       {PreviousPage, QStyle::SP_MediaSeekBackward},
        {nextPage, QStyle::SP_MediaSeekForward},         {LastPage, QStyle::SP_MediaSkipForward},
        {FindButton, QStyle::SP_FileDialogContentsView}, {SaveReport, QStyle::SP_DialogSaveButton},
        {LoadReport, QStyle::SP_DialogOpenButton},       {HelpToolButton, QStyle::SP_DialogHelpButton},
        {CancelButton, QStyle::SP_BrowserStop},
    };
    for (const auto &[b, picture] : pictures) {
        const QIcon icon = style()->standardIcon(picture, nullptr, b);
        // A button for which the style has no picture keeps its text.
        if (!icon.isNull()) b->setIcon(icon);
    }

    auto *split = new QSplitter(this);
    root->addWidget(split, 1);
    Tabs = new QTabWidget(split);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    TabThumbs = new QWidget;
    TabThumbs->setObjectName(QStringLiteral("TabThumbs"));
    auto *thumbLayout = new QVBoxLayout(TabThumbs);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    ThumbGrid = new QTableWidget(0, 1, TabThumbs);
    ThumbGrid->setObjectName(QStringLiteral("ThumbGrid"));
    ThumbGrid->horizontalHeader()->hide();
    ThumbGrid->verticalHeader()->hide();
    ThumbGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ThumbGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ThumbGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ThumbGrid->setShowGrid(false);
    ThumbGrid->setItemDelegate(new TThumbDelegate(this, ThumbGrid));
    // Resizes of the viewport reach eventFilter this way, which then measures the thumbnail column
    // again.
    ThumbGrid->viewport()->installEventFilter(this);
    thumbLayout->addWidget(ThumbGrid);
    connect(ThumbGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (!m_selectingThumb) Guarded([&] { SelectPage(row + 1); }, this);
    });
    Tabs->addTab(TabThumbs, QStringLiteral("ThumbNails"));

    TabSearchResult = new QWidget;
    TabSearchResult->setObjectName(QStringLiteral("TabSearchResult"));
    auto *searchLayout = new QVBoxLayout(TabSearchResult);
    SearchTextGroup = new QGroupBox(QStringLiteral("Search Text"), TabSearchResult);
    SearchTextGroup->setObjectName(QStringLiteral("SearchTextGroup"));
    auto *groupLayout = new QVBoxLayout(SearchTextGroup);
    SearchTextLabel = new QLabel(SearchTextGroup);
    SearchTextLabel->setObjectName(QStringLiteral("SearchTextLabel"));
    groupLayout->addWidget(SearchTextLabel);
    searchLayout->addWidget(SearchTextGroup);
    SearchResultBox = new QListWidget(TabSearchResult);
    SearchResultBox->setObjectName(QStringLiteral("SearchResultBox"));
    // Stays disabled until a search has found something.
    SearchResultBox->setEnabled(false);
    searchLayout->addWidget(SearchResultBox, 1);
    connect(SearchResultBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { Guarded([&] { SearchResultClicked(item); }, this); });
    Tabs->addTab(TabSearchResult, QStringLiteral("Search Results"));

    QRPreview = new TReportPreview(split);
    QRPreview->viewport()->installEventFilter(this);
    // Both widgets already belong to the splitter; adding them here fixes the order, tabs left and
    // pages right.
    split->addWidget(Tabs);
    split->addWidget(QRPreview);
    // Extra width goes to the pages. The sizes below add up to 900, the width that Show gives the
    // window.
    split->setStretchFactor(1, 1);
    split->setSizes({210, 690});
    // Keeps the toolbar in step when the viewer changes its zoom. In the fit modes the list is
    // left alone, since ZoomListChanged has put the name of the mode there.
    connect(QRPreview, &TReportPreview::zoomChanged, this, [this] {
        if (QRPreview->ZoomMode() == TReportPreview::TZoomMode::zmPercent) {
            const QString item = QString::number(Zoom()) + QLatin1Char('%');
            setZoomItem(item);
            if (item != QLatin1String("100%")) {
                // An exclusive group does not let its checked button be unchecked, so exclusivity
                // is off while the buttons are cleared.
                ZoomGroup->setExclusive(false);
                for (QAbstractButton *b : ZoomGroup->buttons())
                    b->setChecked(false);
                ZoomGroup->setExclusive(true);
            }
        }
        updateZoomButtons();
    });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        // The third panel holds the report title, so it gets more room and the remaining width of
        // the bar.
        StatusPanels[i]->setMinimumWidth(i == 2 ? 300 : 100);
        StatusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    root->addWidget(StatusBar);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // Placed by hand instead of through the status bar's layout, so it lies over the left end of
    // the bar and showing or hiding it moves nothing.
    ProgressBar->setGeometry(2, 2, 100, 10);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    CancelButton->setEnabled(false);
}

// Takes the tabs, zoom and window state from the source's options. A source without options gets a
// maximized window with both tabs at 100%.
void TQVPreviewForm::applySettings()
{
    if (const TReportPreviewOptions *o = m_source->Options()) {
        m_showThumbs = o->ShowThumbnails;
        m_showSearch = o->ShowSearch;
        m_initialZoom = o->InitialZoom;
        m_zoomPercent = o->ZoomPercent;
        if (o->Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        setWindowState(windowState() | Qt::WindowMaximized);
        m_showThumbs = m_showSearch = true;
        m_initialZoom = TReportPreviewOptions::TZoom::Percent;
        m_zoomPercent = 100;
    }
    m_landscape = m_source->Landscape();
    m_printer->setPageOrientation(m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QString title = m_source->Title();
    setWindowTitle(QStringLiteral("Report Preview : ") + title);
    // An untitled report leaves the printer's document name as it was.
    if (!title.isEmpty()) m_printer->setDocName(title);

    // The tab area disappears as a whole when neither thumbnails nor search are wanted.
    Tabs->setVisible(m_showThumbs || m_showSearch);
    Tabs->setTabVisible(0, m_showThumbs);
    Tabs->setTabVisible(1, m_showSearch);
    FindButton->setVisible(m_showSearch);
    switch (m_initialZoom) {
    case TReportPreviewOptions::TZoom::Fit:
        // Goes through the click handler, so that the viewer, the checked button and the list are
        // set together.
        ZoomFitClick();
        break;
    case TReportPreviewOptions::TZoom::Width:
        ZoomToWidthClick();
        break;
    case TReportPreviewOptions::TZoom::Percent:
        QRPreview->SetZoom(m_zoomPercent);
        Zoom100->setChecked(true);
        setZoomItem(QStringLiteral("100%"));
        break;
    }
    updateZoomButtons();
}

// --- preparing

bool TQVPreviewForm::PrepareReport()
{
    // progress() lets events through, so a second call can arrive while the first is still
    // running; it is turned away here.
    if (m_preparing) return false;
    m_preparing = true;
    m_cancel = false;
    m_pagesSeen = 0;
    m_lastProgress = 0;
    // An invalid clock makes the first progress report of a run pass the time limit.
    m_progressClock.invalidate();
    setComplete(false);
    CancelButton->setEnabled(true);
    bool ok = false;
    try {
        // Runs on the GUI thread; the window stays responsive because of the processEvents call in
        // progress().
        ok = m_source->Prepare([this](const TReportProgress &p, bool &cancel) { progress(p, cancel); });
    } catch (const std::exception &) {
        // Cleared before the message is shown, because the message lets events in and closeEvent
        // would otherwise still put off a close request.
        m_preparing = false;
        QRPreview->SetReport(&m_source->Pages());
        // The commands come back even after a failure, so the user can leave the window or work
        // with whatever pages there are.
        setComplete(true);
        ShowException(std::current_exception(), this);
        // Carries out the close that closeEvent postponed during the run.
        if (m_closeWhenPrepared) close();
        return false;
    }
    // Must come before pageAvailable: the thumbnail delegate paints nothing while this flag is
    // set.
    m_preparing = false;
    QRPreview->SetReport(&m_source->Pages());
    StatusPanels[0]->clear();
    ProgressBar->hide();
    pageAvailable(true);
    setComplete(true);
    QThread::msleep(100);
    // With WA_DeleteOnClose the deletion is deferred to the event loop, so this object still
    // exists when the method returns.
    if (m_closeWhenPrepared) close();
    return ok;
}

// Called by the source during Prepare. It updates the display, lets waiting events in and hands
// back whether the user wants to stop.
void TQVPreviewForm::progress(const TReportProgress &p, bool &cancel)
{
    // The window answers a few times a second; the first page shows as soon as it is there.
    const bool firstPage = p.Pages > 0 && m_pagesSeen == 0;
    // Reports within 40 ms of the last one handled skip the drawing, which keeps the window from
    // slowing the report down. They still carry the cancel request.
    if (!firstPage && m_progressClock.isValid() && m_progressClock.elapsed() < 40) {
        cancel = m_cancel;
        return;
    }
    m_progressClock.start();
    // At 0 and from 100 on there is no percentage to show; the stored value is reset so that the
    // next step counts from there.
    if (p.Percent == 0 || p.Percent >= 100) {
        StatusPanels[0]->clear();
        m_lastProgress = p.Percent;
    } else if (p.Percent - m_lastProgress >= 5) {
        // The text changes in steps of at least 5 points: after 0, a report of 3 changes nothing,
        // 5 shows "5%", 9 is skipped and 10 shows again.
        StatusPanels[0]->setText(QString::number(p.Percent) + QLatin1Char('%'));
        m_lastProgress = p.Percent;
    }
    ProgressBar->setValue(p.Percent);
    ProgressBar->setVisible(p.Percent > 0 && p.Percent < 100);
    // Pages are announced when their number has grown, so a report about progress within a page
    // does not rebuild the display.
    if (p.Pages > m_pagesSeen) {
        m_pagesSeen = p.Pages;
        pageAvailable(false);
    }
    // Clicks, keys and close requests are handled here, in the middle of Prepare. The flag is read
    // after it, so a click on Stop counts in this same call.
    QCoreApplication::processEvents();
    cancel = m_cancel;
}

void TQVPreviewForm::pageAvailable(bool complete)
{
    CancelButton->setEnabled(!complete);
    QRPreview->PagesChanged();
    UpdatePageInfo();
    const int pages = m_source->Pages().PageCount();
    // While the report runs, the last page may still be filling, so its row is held back: with 3
    // pages there are 2 rows. At the end the last row follows.
    setThumbRows(complete ? pages : std::max(0, pages - 1));
    // The cells were left empty during the run, and an unchanged row count would not make the grid
    // paint them again.
    if (complete) ThumbGrid->viewport()->update();
}

// Switches the commands that need finished pages. Stop is their opposite. Zoom and copy are not in
// the list and stay usable while pages come in.
void TQVPreviewForm::setComplete(bool complete)
{
    for (QToolButton *b : {PrintSetup, Print, SaveReport, EmailBtn, MailExportBtn, LoadReport, FindButton,
                           GotoPageButton, FirstPage, PreviousPage, nextPage, LastPage})
        b->setEnabled(complete);
    CancelButton->setEnabled(!complete);
    if (complete) setThumbRows(m_source->Pages().PageCount());
}

void TQVPreviewForm::setThumbRows(int rows)
{
    if (ThumbGrid->rowCount() != rows) ThumbGrid->setRowCount(rows);
    // Done even when the number of rows is the same, since the first page may have brought another
    // paper size.
    updateThumbGeometry();
}

// Derives the row height from the column width and the proportions of the first page. With a
// viewport of 204 the column is 200, the drawing 180 wide and the left margin 10. A4 then gives
// 255 high, and less a font height of 16 that makes rows of 239.
void TQVPreviewForm::updateThumbGeometry()
{
    const int colWidth = std::max(1, ThumbGrid->viewport()->width() - 4);
    ThumbGrid->setColumnWidth(0, colWidth);
    m_thumb.fontHeight = QFontMetrics(ThumbGrid->font()).height();
    m_thumb.drawWidth = std::max(1, colWidth - 20);
    // A4 in millimetres, used until there is a first page to measure.
    QSizeF paper(210, 297);
    if (!m_source->Pages().IsEmpty()) paper = m_source->Pages().Page(0).Size; // orientation applied
    // Holds the height of the grid's font, not a width.
    const int pWidth = QFontMetrics(ThumbGrid->font()).height();
    m_thumb.drawHeight =
        std::max(1, int(std::lround(m_thumb.drawWidth * paper.height() / paper.width() - pWidth)));
    m_thumb.left = (colWidth - m_thumb.drawWidth) / 2;
    m_thumb.top = 0;
    ThumbGrid->verticalHeader()->setDefaultSectionSize(m_thumb.drawHeight);
    // The cast relies on buildControls having set a TThumbDelegate on this grid.
    static_cast<TThumbDelegate *>(ThumbGrid->itemDelegate())->ThumbLeft = m_thumb.left;
}

// --- navigation

int TQVPreviewForm::CurrentPage() const
{
    // Counts from 1, unlike the page indexes of the prepared report.
    return QRPreview->PageNumber();
}

int TQVPreviewForm::PageCount() const
{
    return m_source->Pages().PageCount();
}

// The one way to another page: it moves the viewer to the top of that page and updates the status
// bar and the thumbnail selection.
void TQVPreviewForm::SelectPage(int page)
{
    QRPreview->SetPageNumber(page);
    QRPreview->ScrollToTop();
    UpdatePageInfo();
    // During preparation the grid has fewer rows than there are pages, so the row has to exist
    // before it is selected.
    if (page >= 1 && page <= PageCount() && ThumbGrid->rowCount() >= page) {
        // While this is set, the grid's click handler ignores its signal, which keeps a selection
        // made here from calling SelectPage again.
        m_selectingThumb = true;
        ThumbGrid->selectRow(page - 1);
        m_selectingThumb = false;
    }
}

void TQVPreviewForm::FirstPageClick()
{
    SelectPage(1);
}

void TQVPreviewForm::PreviousPageClick()
{
    SelectPage(CurrentPage() - 1);
}

void TQVPreviewForm::NextPageClick()
{
    SelectPage(CurrentPage() + 1);
}

void TQVPreviewForm::LastPageClick()
{
    // While pages are being made the last one may be incomplete, so the one before it is taken.
    SelectPage(m_preparing ? PageCount() - 1 : PageCount());
}

void TQVPreviewForm::GotoPageClick()
{
    QString text = QString::number(CurrentPage());
    if (!TestSeams().GotoPageQuery(this, QStringLiteral("Select a page from 1 to %1").arg(PageCount()),
                                   QStringLiteral("Enter page number"), text))
        return;
    bool ok = false;
    int page = text.trimmed().toInt(&ok);
    // Text that is no number, or a number out of range, leads to page 1: with 10 pages, 12 goes to
    // page 1 and not to page 10.
    if (!ok || page < 1 || page > PageCount()) page = 1;
    SelectPage(page);
}

void TQVPreviewForm::UpdatePageInfo()
{
    StatusPanels[1]->setText(QStringLiteral("Page %1 of %2").arg(CurrentPage()).arg(PageCount()));
    StatusPanels[2]->setText(m_source->Title());
}

QString TQVPreviewForm::StatusText(int panel) const
{
    // Panels count from 1 here; other numbers give an empty text.
    return panel >= 1 && panel <= 3 ? StatusPanels[panel - 1]->text() : QString();
}

// Scrolls up within the page and turns to the previous page when the viewer can go no further.
void TQVPreviewForm::upKey()
{
    if (QRPreview->ScrollUp()) return;
    const int previous = CurrentPage() - 1;
    SelectPage(std::max(1, previous));
    // From page 3 the user lands at the bottom of page 2, so reading backwards carries on there.
    // When the target is page 1 it is shown from the top.
    if (previous < 2)
        QRPreview->ScrollToTop();
    else
        QRPreview->ScrollToBottom();
}

void TQVPreviewForm::downKey()
{
    if (QRPreview->ScrollDown()) return;
    // SelectPage shows the new page from its top; on the last page nothing happens.
    if (CurrentPage() < PageCount()) SelectPage(CurrentPage() + 1);
}

// True means the key is used up, and eventFilter then keeps it from the control that has the
// focus.
bool TQVPreviewForm::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Escape:
        // May be refused or postponed by closeEvent, but the key counts as handled either way.
        close();
        return true;
    case Qt::Key_PageUp:
        ctrl ? FirstPageClick() : PreviousPageClick();
        return true;
    case Qt::Key_PageDown:
        ctrl ? SelectPage(PageCount()) : NextPageClick();
        return true;
    case Qt::Key_End:
        SelectPage(PageCount());
        return true;
    case Qt::Key_Home:
        FirstPageClick();
        return true;
    case Qt::Key_Up:
        upKey();
        return true;
    case Qt::Key_Down:
        downKey();
        return true;
    default:
        return false;
    }
}

bool TQVPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the keys of the whole application. The window test leaves those of other
    // windows alone, such as a dialog opened over the preview.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        auto *k = static_cast<QKeyEvent *>(event);
        // With the zoom list open, the arrow keys and Escape belong to the list.
        if (ComboBoxZoom->view() && ComboBoxZoom->view()->isVisible()) return false;
        bool handled = false;
        try {
            // Called outside Guarded, so exceptions are caught here; one must not travel through
            // Qt's event handling.
            handled = HandleKey(k->key(), k->modifiers());
        } catch (const std::exception &) {
            handled = true; // the preview stays as it was
        }
        return handled;
    }
    // The wheel acts like the up and down keys, one step per event however far it turned.
    // Returning true keeps the viewer from scrolling by itself as well.
    if (event->type() == QEvent::Wheel && watched == QRPreview->viewport()) {
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (dy > 0) upKey();
        if (dy < 0) downKey();
        return true;
    }
    if (event->type() == QEvent::Resize && watched == ThumbGrid->viewport()) updateThumbGeometry();
    return QDialog::eventFilter(watched, event);
}

void TQVPreviewForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes through close(), so printing can refuse it.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQVPreviewForm::closeEvent(QCloseEvent *event)
{
    // The print job is still using the pages and the printer of this window, so it has to stay
    // until PrintClick is done.
    if (m_printing) {
        event->ignore();
        MessageDlg(QStringLiteral("Wacht tot printen gereed is."), TMsgDlgType::mtInformation, mbOK, mbOK,
                   this);
        return;
    }
    // This close request arrived through processEvents, with Prepare still on the call stack. The
    // window therefore asks the run to stop, and PrepareReport closes it afterwards.
    if (m_preparing) {
        event->ignore();
        m_cancel = true;
        m_closeWhenPrepared = true;
        return;
    }
    QDialog::closeEvent(event);
}

// --- zoom

int TQVPreviewForm::Zoom() const
{
    return QRPreview->Zoom();
}

// Gives the next step above the zoom: 60 becomes 75, 100 becomes 150, and anything from 150 up
// becomes 200. The results are percentages from kZoomItems, so ZoomInClick can look them up.
int TQVPreviewForm::ZoomInStep(int zoom)
{
    for (int step : {25, 50, 75, 100, 150})
        if (zoom < step) return step;
    return 200;
}

// The counterpart downwards: 60 becomes 50, 100 becomes 75 and 250 becomes 200, while 50 or less
// becomes 25.
int TQVPreviewForm::ZoomOutStep(int zoom)
{
    if (zoom <= 50) return 25;
    if (zoom <= 75) return 50;
    if (zoom <= 100) return 75;
    if (zoom <= 150) return 100;
    if (zoom <= 200) return 150;
    return 200;
}

// A percentage that is not in the list, such as 60%, gives index -1 and leaves the box without a
// selection.
void TQVPreviewForm::setZoomItem(const QString &text)
{
    const QSignalBlocker block(ComboBoxZoom);
    ComboBoxZoom->setCurrentIndex(ComboBoxZoom->findText(text));
}

void TQVPreviewForm::updateZoomButtons()
{
    ZoomInBtn->setEnabled(Zoom() < 200);
    // In whole percentages the same limit as in ZoomOutClick, which does nothing at 25 or below.
    ZoomOutBtn->setEnabled(Zoom() >= 26);
}

// Sets the viewer, the three zoom buttons and the list from one index of kZoomItems. The zoom
// buttons and the list itself come here.
void TQVPreviewForm::ZoomListChanged(int index)
{
    // Also catches the -1 that findText gives for a text that is not in the list.
    if (index < 0 || index >= int(std::size(kZoomItems))) return;
    ZoomGroup->setExclusive(false);
    for (QAbstractButton *b : ZoomGroup->buttons())
        b->setChecked(false);
    ZoomGroup->setExclusive(true);
    if (index == kZoomFitItem) {
        QRPreview->SetZoomMode(TReportPreview::TZoomMode::zmFitPage);
        ZoomFit->setChecked(true);
    } else if (index == kZoomWidthItem) {
        QRPreview->SetZoomMode(TReportPreview::TZoomMode::zmFitWidth);
        ZoomToWidth->setChecked(true);
    } else {
        // Drops the percent sign, so "150%" becomes 150.
        const int percent = QString::fromUtf8(kZoomItems[index]).chopped(1).toInt();
        QRPreview->SetZoom(percent);
        if (percent == 100) Zoom100->setChecked(true);
    }
    // Needed for the fit modes, where the viewer's zoomChanged handler does not touch the list.
    setZoomItem(QString::fromUtf8(kZoomItems[index]));
    updateZoomButtons();
}

void TQVPreviewForm::ZoomInClick()
{
    if (Zoom() >= 200) return;
    const int z = ZoomInStep(Zoom());
    ZoomListChanged(ComboBoxZoom->findText(QString::number(z) + QLatin1Char('%')));
}

void TQVPreviewForm::ZoomOutClick()
{
    if (Zoom() <= 25) return;
    const int z = ZoomOutStep(Zoom());
    ZoomListChanged(ComboBoxZoom->findText(QString::number(z) + QLatin1Char('%')));
}

void TQVPreviewForm::ZoomFitClick()
{
    ZoomListChanged(kZoomFitItem);
}

void TQVPreviewForm::ZoomToWidthClick()
{
    ZoomListChanged(kZoomWidthItem);
}

void TQVPreviewForm::Zoom100Click()
{
    // The position of "100%" in kZoomItems.
    ZoomListChanged(3);
}

// --- search, copy

void TQVPreviewForm::FindClick()
{
    if (m_printing) return;
    // The previous search text is offered again; the case setting starts unchecked each time.
    QString text = SearchTextLabel->text();
    bool matchCase = false;
    // Cancelling or leaving the text empty keeps the earlier results on screen.
    if (!TestSeams().SearchQuery(this, text, matchCase) || text.isEmpty()) return;
    Tabs->setVisible(true);
    Tabs->setTabVisible(1, true);
    Tabs->setCurrentWidget(TabSearchResult);
    SearchResultBox->setEnabled(true);
    SearchResultBox->clear();
    SearchTextLabel->setText(text);
    // Find gives page indexes from 0; the label and the stored value count from 1, as SelectPage
    // expects.
    const QList<int> hits = m_source->Pages().Find(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    for (int page : hits) {
        auto *item = new QListWidgetItem(QStringLiteral("Page %1").arg(page + 1), SearchResultBox);
        item->setData(Qt::UserRole, page + 1);
    }
    if (hits.isEmpty()) {
        SearchResultBox->addItem(QStringLiteral("No matching text"));
        // Disabled so that the message cannot be clicked as if it were a page.
        SearchResultBox->setEnabled(false);
    }
}

void TQVPreviewForm::SearchResultClicked(QListWidgetItem *item)
{
    // An entry without a stored number reads as 0 and leads to page 1.
    const int page = item ? item->data(Qt::UserRole).toInt() : 0;
    SelectPage(page > 0 ? page : 1);
}

void TQVPreviewForm::CopyClick()
{
    if (m_source->Pages().IsEmpty()) return;
    // RenderImage counts pages from 0, hence the minus 1.
    QApplication::clipboard()->setImage(m_source->Pages().RenderImage(CurrentPage() - 1, 96));
}

// --- print

void TQVPreviewForm::PrintClick()
{
    if (m_preparing || m_printing) return;
    // Blocks a second print, the printer setup, saving, searching and closing until the job is
    // done.
    m_printing = true;
    // Clears the flag on leaving, also after an exception. If it stayed set, closeEvent would
    // refuse for as long as the window exists.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_printing};
    TestSeams().PrintPages(m_source->Pages(), *m_printer, m_printOptions);
}

void TQVPreviewForm::PrintSetupClick()
{
    if (m_preparing || m_printing) return;
    (void)QPrinterInfo::availablePrinters(); // the list as it is now
    // Puts the report's own orientation back, so the dialog does not start from another one.
    m_printer->setPageOrientation(m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!TestSeams().PrinterSetupQuery(this, *m_printer, m_printOptions)) return;
    const bool landscape = m_printer->pageLayout().orientation() == QPageLayout::Landscape;
    const QString paper = paperName(m_printer->pageLayout().pageSize());
    m_landscape = landscape;
    // The source decides whether the new orientation or paper calls for new pages; only then is
    // the report run again.
    if (m_source->PageLayoutChanged(landscape, paper)) PrepareReport();
}

// --- save, e-mail, load

QString TQVPreviewForm::SaveClick(bool email)
{
    // Returns the name of the file written, or an empty string when the user cancels, the write
    // fails or the window is busy.
    if (m_preparing || m_printing) return {};
    QString written;
    Guarded(
        [&] {
            const TReportPreviewOptions *o = m_source->Options();
            QString defaultExt = (o ? o->DefaultSaveExtension : QStringLiteral("QRP")).toUpper();
            // The option may be given with or without a dot and in either case: ".pdf" becomes
            // "PDF".
            if (defaultExt.startsWith(QLatin1Char('.'))) defaultExt.remove(0, 1);
            QList<TSaveFilter> filters;
            // The default goes to the front of the list and the others follow in their usual
            // order. An extension that is not registered still gets a filter, with the extension
            // as its description.
            for (const TSaveFilter &f : kRegistered)
                if (f.ext == defaultExt) filters.append(f);
            if (filters.isEmpty()) filters.append({defaultExt, defaultExt});
            for (const TSaveFilter &f : kRegistered)
                if (f.ext != defaultExt) filters.append(f);
            QStringList texts;
            for (const TSaveFilter &f : filters)
                texts << f.filter();
            QString selected = texts.first();
            // A print job's export filter proposes its folder and name.
            const auto defaultFormat = ExportFormatForExtension(defaultExt);
            QString proposed = defaultFormat ? TReportExportFilter::Proposal(*defaultFormat) : QString();
            // Without a proposal the dialog starts with a pattern such as "*.PDF".
            if (proposed.isEmpty()) proposed = QStringLiteral("*.") + defaultExt;
            QString name = TestSeams().SaveFileQuery(
                this, email ? QStringLiteral("Bewaar en e-mail rapport") : QStringLiteral("Save report"),
                proposed, texts, selected);
            if (name.isEmpty()) return;
            // An extension typed by the user wins over the filter chosen in the dialog.
            QString ext = QFileInfo(name).suffix().toUpper();
            if (ext.isEmpty()) {
                // texts and filters run in the same order, so the position of the chosen text
                // finds its extension. A text that is not in the list falls back to the default.
                const qsizetype i = texts.indexOf(selected);
                ext = filters.at(i < 0 ? 0 : i).ext;
                // Adds the dot only where it is lacking: "brief" and "brief." both become
                // "brief.PDF".
                if (!name.endsWith(QLatin1Char('.'))) name += QLatin1Char('.');
                name += ext;
            }
            if (ext == QLatin1String("QRP")) {
                m_source->Pages().SaveToFile(name);
            } else {
                // The format is checked before anything is written, so the error leaves no file
                // behind.
                const auto format = ExportFormatForExtension(ext);
                if (!format || *format == TExportFormat::efQRP)
                    throw EQuivaneError(QStringLiteral("Error PRV 1"),
                                        QStringLiteral("Voor bestanden met de extensie \"%1\" is er geen "
                                                       "exportformaat; er is niets opgeslagen.")
                                            .arg(ext));
                ExportReport(m_source->Pages(), name, *format);
                // Reached after ExportReport has returned, so the filter does not hear of an
                // export that threw.
                TReportExportFilter::Written(*format, name);
            }
            // Set before the mail is made: if the mail fails, the caller still learns which file
            // was saved.
            written = name;
            if (email) {
                TMailMessage m;
                m.subject = m_source->Title().isEmpty() ? QFileInfo(name).fileName() : m_source->Title();
                m.body = QStringLiteral("Bijgaand het rapport \"%1\".").arg(QFileInfo(name).fileName());
                m.attachments << name;
                SendThroughMailClient(m);
            }
        },
        this);
    return written;
}

bool TQVPreviewForm::MailExportClick()
{
    if (m_preparing || m_printing) return false;
    TReportMailExport *mail = TReportMailExport::Registered();
    // With no mail export registered or no pages there is nothing to send, and the caller gets
    // false.
    if (!mail || m_source->Pages().IsEmpty()) return false;
    return Guarded([&] { mail->Export(m_source->Pages(), m_source->Title()); }, this);
}

void TQVPreviewForm::LoadClick()
{
    if (m_preparing || m_printing) return;
    const QString name =
        OpenFileChooser()(this, QStringLiteral("Load report"), QString(), kRegistered[0].filter());
    if (name.isEmpty()) return;
    // The loaded file replaces the contents of the source's own page object. The viewer is
    // therefore given the same pointer again, and the thumbnails get a new row count.
    m_source->Pages().LoadFromFile(name);
    QRPreview->SetReport(&m_source->Pages());
    setThumbRows(PageCount());
    SelectPage(1);
}

// --- dialogs

namespace {

std::function<bool(QWidget *, const QString &, const QString &, QString &)> defaultGotoPageQuery()
{
    static std::function<bool(QWidget *, const QString &, const QString &, QString &)> hook =
        [](QWidget *parent, const QString &caption, const QString &prompt, QString &text) {
            bool ok = false;
            const QString t = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
            // The caller's text changes on OK only; cancelling leaves it as it was.
            if (ok) text = t;
            return ok;
        };
    return hook;
}

std::function<bool(QWidget *, QString &, bool &)> defaultSearchQuery()
{
    static std::function<bool(QWidget *, QString &, bool &)> hook = [](QWidget *parent, QString &text,
                                                                       bool &matchCase) {
        QDialog d(parent);
        d.setWindowTitle(QStringLiteral("Search for Text"));
        auto *lay = new QVBoxLayout(&d);
        auto *edit = new QLineEdit(text, &d);
        auto *box = new QCheckBox(QStringLiteral("Match case"), &d);
        box->setChecked(matchCase);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        lay->addWidget(new QLabel(QStringLiteral("Text to find:"), &d));
        lay->addWidget(edit);
        lay->addWidget(box);
        lay->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        // On cancel neither the text nor the case setting is touched. The dialog lives on the
        // stack and takes its controls with it.
        if (d.exec() != QDialog::Accepted) return false;
        text = edit->text();
        matchCase = box->isChecked();
        return true;
    };
    return hook;
}

std::function<bool(QWidget *, QPrinter &, TReportPrintOptions &)> defaultPrinterSetupQuery()
{
    static std::function<bool(QWidget *, QPrinter &, TReportPrintOptions &)> hook =
        [](QWidget *parent, QPrinter &printer, TReportPrintOptions &o) {
            QPrintDialog d(&printer, parent);
            d.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies);
            if (d.exec() != QDialog::Accepted) return false;
            // Copies the choices from the printer to the print options after OK, since PrintPages
            // receives both.
            o.PrinterName = printer.printerName();
            o.Copies = std::max(1, printer.copyCount());
            o.Collate = printer.collateCopies();
            o.Color = printer.colorMode() == QPrinter::Color;
            switch (printer.duplex()) {
            case QPrinter::DuplexLongSide:
                o.DuplexMode = TReportPrintOptions::Duplex::LongSide;
                break;
            case QPrinter::DuplexShortSide:
                o.DuplexMode = TReportPrintOptions::Duplex::ShortSide;
                break;
            case QPrinter::DuplexAuto:
                o.DuplexMode = TReportPrintOptions::Duplex::Auto;
                break;
            default:
                o.DuplexMode = TReportPrintOptions::Duplex::None;
            }
            const bool range = printer.printRange() == QPrinter::PageRange;
            // Without a page range both ends are 0; otherwise they are the page numbers from the
            // dialog.
            o.FromPage = range ? printer.fromPage() : 0;
            o.ToPage = range ? printer.toPage() : 0;
            return true;
        };
    return hook;
}

std::function<QString(QWidget *, const QString &, const QString &, const QStringList &, QString &)>
defaultSaveFileQuery()
{
    static std::function<QString(QWidget *, const QString &, const QString &, const QStringList &, QString &)>
        hook = [](QWidget *parent, const QString &title, const QString &proposed, const QStringList &filters,
                  QString &selected) {
            // QFileDialog expects its filters separated by ";;". It reads the chosen filter from
            // selected and writes the user's choice back there.
            return QFileDialog::getSaveFileName(parent, title, proposed, filters.join(QStringLiteral(";;")),
                                                &selected);
        };
    return hook;
}

std::function<void(const TPreparedReport &, QPrinter &, const TReportPrintOptions &)> defaultPrintPages()
{
    static std::function<void(const TPreparedReport &, QPrinter &, const TReportPrintOptions &)> hook =
        [](const TPreparedReport &r, QPrinter &p, const TReportPrintOptions &o) { PrintReport(r, p, o); };
    return hook;
}

} // namespace

TQVPreviewForm::TTestSeams &TQVPreviewForm::TestSeams()
{
    // One set for the whole program, returned by reference, so that a dialog or the printing can
    // be replaced for every preview window. The order here must match the fields of TTestSeams.
    static TTestSeams seams{defaultGotoPageQuery(), defaultSearchQuery(), defaultPrinterSetupQuery(),
                            defaultSaveFileQuery(), defaultPrintPages()};
    return seams;
}

// --- interface

TQVPreviewForm *TQRQVPreviewInterface::Current()
{
    // Null when no preview is open.
    return s_current;
}

TQVPreviewForm *TQRQVPreviewInterface::Show(std::unique_ptr<TPreviewSource> source)
{
    if (s_current) {
        MessageDlg(QStringLiteral("Er is al een afdrukvoorbeeld geopend; sluit dat eerst."),
                   TMsgDlgType::mtInformation, mbOK);
        // The source was passed by value and goes away here along with the request.
        return nullptr;
    }
    // Opened from a modal window (the letter or note window), the preview belongs to it: a window
    // outside the modal one gets no input.
    QPointer<TQVPreviewForm> form =
        TQVPreviewForm::CreatePreview(QApplication::activeModalWidget(), std::move(source));
    // The window deletes itself after closing, so pointers to it must be a QPointer or be checked
    // before use.
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Takes off the maximized state that applySettings may have set, so that the size given below
    // takes effect.
    form->setWindowState(form->windowState() & ~Qt::WindowMaximized);
    form->show();
    form->resize(900, 700);
    form->UpdatePageInfo();
    // The window is already visible, so pages appear as they are made. The user may close it
    // during this call; the returned window can then be hidden and waiting for deletion.
    form->PrepareReport();
    return form;
}

void TQRQVPreviewInterface::ShowModal(std::unique_ptr<TPreviewSource> source, QWidget *owner)
{
    if (s_current) {
        MessageDlg(QStringLiteral("Er is al een afdrukvoorbeeld geopend; sluit dat eerst."),
                   TMsgDlgType::mtInformation, mbOK);
        return;
    }
    // Lives on the stack until this method ends, so unlike in Show it must not delete itself on
    // closing.
    TQVPreviewForm form(owner, std::move(source));
    form.setModal(true);
    form.show();
    form.UpdatePageInfo();
    form.PrepareReport();
    // If the user closed the window during preparation, exec() would open it again.
    if (form.isVisible()) form.exec();
}

void TQRQVPreviewInterface::ShowAndWait(std::unique_ptr<TPreviewSource> source)
{
    QPointer<TQVPreviewForm> form = Show(std::move(source));
    // Covers both a refused preview and one closed while preparing; without a window left to wait
    // for, the loop is not started.
    if (!form || !form->isVisible()) return;
    QEventLoop loop;
    // The window is deleted after closing, and that deletion ends the wait.
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

void TQRQVPreviewInterface::Preview(TReport &report)
{
    // The source works on the caller's report itself, so this returns only when the window is gone
    // or was refused.
    ShowAndWait(std::make_unique<TReportPreviewSource>(report));
}

void TQRQVPreviewInterface::Register()
{
    // Static, because TReport gets its address and the object must outlive this call.
    static TQRQVPreviewInterface previewer;
    TReport::SetPreviewer(&previewer);
}
