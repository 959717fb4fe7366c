#pragma once
// The program's preview window for prepared reports: pages, thumbnails,
// search, zoom, print, printer setup, save/export, e-mail and copy. Reports
// reach it through TQRQVPreviewInterface, registered as the report layer's
// previewer at start-up.
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPrinter;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TReportPreview;

// What a preview shows: the pages, how they are made and the report's
// preview settings.
class TPreviewSource
{
public:
    using TProgress = std::function<void(const TReportProgress &, bool &cancel)>;
    virtual ~TPreviewSource() = default;
    virtual TPreparedReport &Pages() = 0;
    virtual QString Title() const { return {}; }
    // Makes the pages anew; false when cancelled through the progress call.
    virtual bool Prepare(const TProgress &progress) = 0;
    // The report's settings for the window; none: maximised, thumbnails and
    // search shown, 100 percent.
    virtual const TReportPreviewOptions *Options() const { return nullptr; }
    virtual bool Landscape() const { return false; }
    // The printer and copies of the print job; none: the window's own.
    virtual const TReportPrintOptions *PrintOptions() const { return nullptr; }
    // Printer setup chose another orientation or paper; true when the pages
    // must be made again.
    virtual bool PageLayoutChanged(bool /*landscape*/, const QString & /*paper*/) { return false; }
    // The window closed: the pages are freed.
    virtual void Release()
    {
        Pages().Clear();
        ReleaseFreedMemory();
    }
};

// A TReport as a preview source.
class TReportPreviewSource : public TPreviewSource
{
public:
    explicit TReportPreviewSource(TReport &report) : m_report(report) {}
    TPreparedReport &Pages() override { return m_report.PreparedPages(); }
    QString Title() const override;
    bool Prepare(const TProgress &progress) override;
    const TReportPreviewOptions *Options() const override { return &m_report.PreviewOptions; }
    bool Landscape() const override { return m_report.Page.Landscape; }
    const TReportPrintOptions *PrintOptions() const override { return &m_report.PrintOptions; }
    void Release() override { m_report.ReleasePreparedPages(); }

private:
    TReport &m_report;
};

class TQVPreviewForm : public QDialog
{
    Q_OBJECT
public:
    // Builds the window for the source (kept by the window).
    TQVPreviewForm(QWidget *owner, std::unique_ptr<TPreviewSource> source);
    ~TQVPreviewForm() override;
    static TQVPreviewForm *CreatePreview(QWidget *owner, std::unique_ptr<TPreviewSource> source);

    TPreviewSource &Source() { return *m_source; }

    // Makes the pages, keeping the window up to date; false when cancelled.
    bool PrepareReport();
    bool Preparing() const { return m_preparing; }
    bool Printing() const { return m_printing; }

    // Navigation (1-based pages).
    int CurrentPage() const;
    int PageCount() const;
    void SelectPage(int page);
    void FirstPageClick();
    void PreviousPageClick();
    void NextPageClick();
    void LastPageClick();
    void GotoPageClick();
    // The key as the window handles it before its controls; true when handled.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void UpdatePageInfo();
    QString StatusText(int panel) const; // panels 1 to 3

    // Zoom.
    int Zoom() const;
    void ZoomListChanged(int index);
    void ZoomInClick();
    void ZoomOutClick();
    void ZoomFitClick();
    void ZoomToWidthClick();
    void Zoom100Click();
    static int ZoomInStep(int zoom);
    static int ZoomOutStep(int zoom);

    void FindClick();
    void SearchResultClicked(QListWidgetItem *item);
    void CopyClick();
    void PrintClick();
    void PrintSetupClick();
    // Save (or save and e-mail); the file written, empty when nothing was.
    QString SaveClick(bool email = false);
    // The report's mail export (the registered one, its hook first): the pages as an attachment
    // to the mail client. False when there is none or it failed (told).
    bool MailExportClick();
    void LoadClick();

    QPrinter &Printer() { return *m_printer; }
    // Thumbnails drawn so far (none while the pages are made).
    int ThumbnailsPainted = 0;
    TReportPrintOptions &PrintOptions() { return m_printOptions; }

    // The dialogs the window asks and its printing; tests put their own in.
    struct TTestSeams
    {
        // Go to page: caption, prompt, in/out text; false when cancelled.
        std::function<bool(QWidget *, const QString &caption, const QString &prompt, QString &text)>
            GotoPageQuery;
        // Search: in/out text and case; false when cancelled.
        std::function<bool(QWidget *, QString &text, bool &matchCase)> SearchQuery;
        // Printer setup of the printer and options; false when cancelled.
        std::function<bool(QWidget *, QPrinter &, TReportPrintOptions &)> PrinterSetupQuery;
        // Save dialog: title, proposed name, filters; the chosen file and filter; empty when cancelled.
        std::function<QString(QWidget *, const QString &title, const QString &proposed,
                              const QStringList &filters, QString &selectedFilter)>
            SaveFileQuery;
        // Prints the pages (the report layer's printing by default).
        std::function<void(const TPreparedReport &, QPrinter &, const TReportPrintOptions &)> PrintPages;
    };
    // Filled with the program's dialogs.
    static TTestSeams &TestSeams();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void applySettings();
    void progress(const TReportProgress &p, bool &cancel);
    void pageAvailable(bool complete);
    void setComplete(bool complete);
    void updateZoomButtons();
    void updateThumbGeometry();
    void setThumbRows(int rows);
    void upKey();
    void downKey();
    void setZoomItem(const QString &text);

    std::unique_ptr<TPreviewSource> m_source;
    std::unique_ptr<QPrinter> m_printer;
    TReportPrintOptions m_printOptions;
    bool m_showThumbs = true, m_showSearch = true;
    TReportPreviewOptions::TZoom m_initialZoom = TReportPreviewOptions::TZoom::Percent;
    int m_zoomPercent = 100;
    bool m_landscape = false;
    int m_lastProgress = 0;
    bool m_preparing = false, m_printing = false, m_cancel = false, m_closeWhenPrepared = false;
    bool m_selectingThumb = false;
    int m_pagesSeen = 0;
    QElapsedTimer m_progressClock;
    // Thumbnail geometry in pixels.
    struct
    {
        int fontHeight = 0, drawWidth = 0, drawHeight = 0, left = 0, top = 0;
    } m_thumb;

public:
    TReportPreview *QRPreview = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[3] = {nullptr, nullptr, nullptr};
    QProgressBar *ProgressBar = nullptr;
    QTabWidget *Tabs = nullptr;
    QWidget *TabThumbs = nullptr;
    QTableWidget *ThumbGrid = nullptr;
    QWidget *TabSearchResult = nullptr;
    QGroupBox *SearchTextGroup = nullptr;
    QLabel *SearchTextLabel = nullptr;
    QListWidget *SearchResultBox = nullptr;
    QToolButton *FirstPage = nullptr, *PreviousPage = nullptr, *nextPage = nullptr, *LastPage = nullptr,
                *GotoPageButton = nullptr, *FindButton = nullptr, *CopyButton = nullptr, *ZoomFit = nullptr,
                *ZoomToWidth = nullptr, *Zoom100 = nullptr, *ZoomInBtn = nullptr, *ZoomOutBtn = nullptr,
                *Print = nullptr, *PrintSetup = nullptr, *SaveReport = nullptr, *EmailBtn = nullptr,
                *MailExportBtn = nullptr, *LoadReport = nullptr, *HelpToolButton = nullptr,
                *CancelButton = nullptr;
    QComboBox *ComboBoxZoom = nullptr;
    QButtonGroup *ZoomGroup = nullptr;
    QPushButton *ExitButton = nullptr;
};

// The report layer's way into the preview window.
class TQRQVPreviewInterface : public IReportPreviewer
{
public:
    // The report layer's previewer: ShowAndWait on the report's pages.
    void Preview(TReport &report) override;
    // Without modality at 900 x 700; the pages are made while it shows. None
    // when another preview is open (the user is told).
    static TQVPreviewForm *Show(std::unique_ptr<TPreviewSource> source);
    // Modal; returns when the window closed.
    static void ShowModal(std::unique_ptr<TPreviewSource> source, QWidget *owner = nullptr);
    // The open preview, if any.
    static TQVPreviewForm *Current();
    // Show, then wait until the window closes (the report layer's previewer).
    static void ShowAndWait(std::unique_ptr<TPreviewSource> source);
    // Makes this window the previewer of every TReport (the start-up calls it).
    static void Register();
};
