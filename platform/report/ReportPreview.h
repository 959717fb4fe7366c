#pragma once
#include <QAbstractScrollArea>

class TPreparedReport;

// Shows one page of a prepared report at a zoom percentage, fitted to the page or to the
// width. Pages may still be arriving: PagesChanged repaints and updates the scroll range.
class TReportPreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class TZoomMode
    {
        zmPercent,
        zmFitPage,
        zmFitWidth,
    };

    explicit TReportPreview(QWidget *parent = nullptr);

    void SetReport(const TPreparedReport *report);
    const TPreparedReport *Report() const { return m_report; }
    int PageCount() const;

    // 1-based; clamped to the pages there are.
    int PageNumber() const { return m_page; }
    void SetPageNumber(int page);

    int Zoom() const { return m_zoom; }
    void SetZoom(int percent); // 10 to 800; mode becomes percent
    TZoomMode ZoomMode() const { return m_mode; }
    void SetZoomMode(TZoomMode mode);

    // Scrolls by one increment; false when already at the top / bottom.
    bool ScrollUp();
    bool ScrollDown();
    void ScrollToTop();
    void ScrollToBottom();

    // The page's size on screen at the current zoom, in pixels.
    QSize PagePixelSize() const;

public Q_SLOTS:
    void PagesChanged();

Q_SIGNALS:
    void pageChanged(int page);
    void zoomChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF pageMm() const;
    double pixelsPerMm() const;
    void applyMode();
    void updateScrollBars();

    const TPreparedReport *m_report = nullptr;
    int m_page = 1;
    int m_pagesSeen = 0; // pages there were at the last PagesChanged
    int m_zoom = 100;
    TZoomMode m_mode = TZoomMode::zmPercent;
};
