/*
 * Draws one page of a prepared report in a scrolling viewport. Changes of page, zoom or viewport
 * size recompute the scroll ranges and ask for a repaint, and paintEvent derives the page's
 * position from zoom and scroll values. In the fit modes applyMode first works out the zoom from
 * the viewport and the page size. The report is not owned: it must stay alive until SetReport
 * replaces it.
 */
#include "platform/report/ReportPreview.h"

#include "platform/report/PreparedReport.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kMargin = 10; // pixels around the page
}

TReportPreview::TReportPreview(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("QRPreview"));
    horizontalScrollBar()->setSingleStep(52);
    verticalScrollBar()->setSingleStep(43);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    viewport()->setAutoFillBackground(false);
}

void TReportPreview::SetReport(const TPreparedReport *report)
{
    m_report = report;
    m_page = 1;
    // Zero makes PagesChanged see page 1 as new (0 < 1), so the report is drawn even when it has
    // as many pages as the previous one.
    m_pagesSeen = 0;
    PagesChanged();
}

int TReportPreview::PageCount() const
{
    return m_report ? m_report->PageCount() : 0;
}

void TReportPreview::SetPageNumber(int page)
{
    // The inner max keeps the upper bound from falling below 1, which std::clamp does not allow;
    // without pages the number stays 1.
    const int clamped = std::clamp(page, 1, std::max(1, PageCount()));
    if (clamped == m_page) return;
    m_page = clamped;
    updateScrollBars();
    viewport()->update();
    Q_EMIT pageChanged(m_page);
}

void TReportPreview::SetZoom(int percent)
{
    // Set even when the percentage is unchanged, so that a later resize no longer refits the page.
    m_mode = TZoomMode::zmPercent;
    const int z = std::clamp(percent, 10, 800);
    if (z != m_zoom) {
        m_zoom = z;
        Q_EMIT zoomChanged(m_zoom);
    }
    updateScrollBars();
    viewport()->update();
}

void TReportPreview::SetZoomMode(TZoomMode mode)
{
    m_mode = mode;
    applyMode();
}

QSizeF TReportPreview::pageMm() const
{
    // Without pages an A4 size stands in, which keeps the divisions in applyMode valid.
    if (PageCount() == 0) return QSizeF(210, 297);
    return m_report->Page(std::min(m_page, PageCount()) - 1).Size;
}

// At 96 dpi and 100 % this is about 3.78, which makes an A4 page 794 by 1123 pixels.
double TReportPreview::pixelsPerMm() const
{
    return logicalDpiX() / 25.4 * m_zoom / 100.0;
}

QSize TReportPreview::PagePixelSize() const
{
    const QSizeF s = pageMm() * pixelsPerMm();
    return QSize(qRound(s.width()), qRound(s.height()));
}

void TReportPreview::applyMode()
{
    if (m_mode != TZoomMode::zmPercent) {
        const QSizeF mm = pageMm();
        const double base = logicalDpiX() / 25.4; // pixels per mm at 100 %
        const double byWidth = (viewport()->width() - 2 * kMargin) / (mm.width() * base);
        const double byHeight = (viewport()->height() - 2 * kMargin) / (mm.height() * base);
        const double f = m_mode == TZoomMode::zmFitWidth ? byWidth : std::min(byWidth, byHeight);
        // Rounded down so that the page stays within the margins: A4 at 96 dpi in a viewport 820
        // wide gives 800 / 793.7 = 1.008, so 100 %. Rounding up to 101 % would need 822 pixels.
        const int z = std::clamp(int(f * 100), 10, 800);
        if (z != m_zoom) {
            m_zoom = z;
            Q_EMIT zoomChanged(m_zoom);
        }
    }
    updateScrollBars();
    viewport()->update();
}

void TReportPreview::updateScrollBars()
{
    const QSize page = PagePixelSize();
    const QSize view = viewport()->size();
    // The range is what sticks out: a page of 794 pixels plus margins in a viewport of 600 gives 0
    // to 214.
    horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * kMargin - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, page.height() + 2 * kMargin - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
}

bool TReportPreview::ScrollUp()
{
    QScrollBar *v = verticalScrollBar();
    if (v->value() <= v->minimum()) return false;
    // setValue stops at the limit, so the last step may be shorter and still returns true.
    v->setValue(v->value() - v->singleStep());
    return true;
}

bool TReportPreview::ScrollDown()
{
    QScrollBar *v = verticalScrollBar();
    if (v->value() >= v->maximum()) return false;
    v->setValue(v->value() + v->singleStep());
    return true;
}

void TReportPreview::ScrollToTop()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void TReportPreview::ScrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TReportPreview::PagesChanged()
{
    const int count = PageCount();
    // Pages after the one shown leave its drawing as it is.
    const bool shownChanged = m_pagesSeen < m_page || m_page > std::max(1, count) || count < m_pagesSeen;
    if (m_page > std::max(1, count)) m_page = std::max(1, count);
    m_pagesSeen = count;
    if (shownChanged) applyMode();
}

void TReportPreview::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (PageCount() == 0) return;
    const QSize size = PagePixelSize();
    // Centres a narrow page (794 in 1000 leaves 103 on the left); a wide one starts at the margin
    // and shifts with the scroll bar.
    const int x =
        std::max(kMargin, (viewport()->width() - size.width()) / 2) - horizontalScrollBar()->value();
    const int y = kMargin - verticalScrollBar()->value();
    const QRectF target(x, y, size.width(), size.height());
    p.fillRect(target.translated(3, 3), Qt::black);
    m_report->Render(m_page - 1, p, target, TRenderTarget::rtScreen);
}

// A scroll bar that appears or goes also resizes the viewport, so the fit modes adapt to it here.
void TReportPreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    applyMode();
}

void TReportPreview::scrollContentsBy(int, int)
{
    // The whole viewport is redrawn because paintEvent reads the scroll values itself.
    viewport()->update();
}
