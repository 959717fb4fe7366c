/*
 * Turns a grid into a prepared report, with sizes in millimetres. The link holds the page settings
 * and starts a pager, which measures the texts, assigns each column a place and a part across, and
 * then walks the row tree downwards, placing text items at a running height. When a row does not
 * fit, a new set of pages is started, one page for each part. Column layout must come before the
 * first page, because it fixes the number of parts, and page footers come last, because they show
 * the total number of pages.
 */
#include "platform/report/GridReportLink.h"

#include "platform/format/DateTime.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridView.h"
#include "platform/report/ReportErrors.h"

#include <algorithm>
#include <vector>

namespace {

// Used for band and column captions, with the lighter shade for group rows, and only when
// GreyShading is on.
const QColor kCaptionShade(0xc8, 0xc8, 0xc8);
const QColor kGroupShade(0xe4, 0xe4, 0xe4);

// The text cut (with "...") to fit width millimetres.
QString fitted(const TReportFont &font, const QString &text, double width)
{
    const double room = width - 2 * TPreparedReport::TextPadding;
    if (MeasureText(font, text) <= room) return text;
    const QString dots = QStringLiteral("...");
    int lo = 0, hi = int(text.size());
    // Searches for the longest beginning that fits with the dots. For 10 characters of which 6
    // fit, it tries 5, 8, 6 and 7 and ends at 6.
    while (lo < hi) {
        // Rounds up, because lo = mid would otherwise repeat for ever once hi is lo + 1.
        const int mid = (lo + hi + 1) / 2;
        if (MeasureText(font, text.left(mid) + dots) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    // When not even one character fits beside the dots, nothing is printed.
    return lo > 0 ? text.left(lo) + dots : QString();
}

// Lays the grid out over pages. The shown columns keep the width they need to show their texts
// (their width on the screen at least, the printable width at most); when they fit the page they
// are widened to fill it, otherwise they are split over pages across, a band kept on one page
// where it fits. Each stretch of rows then prints on one page per part, left to right.
class TGridPager
{
public:
    // Keeps references, so link and report must outlive the pager. Columns are only added to
    // m_cols, so a pager serves a single run.
    TGridPager(const TGridReportLink &link, TPreparedReport &out) : m_link(link), m_out(out) {}

    void run(TGridView &grid)
    {
        const TPageSetup setup = m_link.PageSetup();
        m_size = setup.PageSize();
        m_left = setup.LeftMargin;
        m_right = m_size.width() - setup.RightMargin;
        m_top = setup.TopMargin;
        m_cell.Size = m_link.FontSize;
        m_caption = m_cell;
        m_caption.Bold = true;
        m_title = m_cell;
        m_title.Size = m_link.FontSize + 4;
        m_title.Bold = true;
        m_footer = m_cell;
        // The footer is one size smaller than the cells but not below 6: size 8 gives 7, and size
        // 6 stays 6.
        m_footer.Size = std::max(6.0, m_link.FontSize - 1);
        m_line = MeasureFont(m_cell).lineHeight + 1.0;
        const double footerHeight = MeasureFont(m_footer).lineHeight + 2.0;
        // Rows end above the footer. The 2 mm added to its line height is 1 mm more than
        // pageFooter() uses, which leaves a gap between them.
        m_bottom = m_size.height() - setup.BottomMargin - footerHeight;

        m_grid = &grid;
        m_data = &grid.gridData();
        // Needs the margins and fonts set above, and must set m_parts and m_hasBands before
        // startPage() uses them.
        collectColumns(grid);
        m_out.Clear();
        m_out.Title = m_link.ReportTitle;
        // Fixed once for the run, so the footers of all pages show the same time.
        m_printed = m_link.PrintDateTime.isValid() ? m_link.PrintDateTime : QDateTime::currentDateTime();
        startPage();
        walk(m_data->root());
        if (grid.options().showFooter) footerRow();
        // Done after the last row, when PageCount() is final.
        for (int i = 0; i < m_out.PageCount(); ++i)
            pageFooter(i, setup);
    }

private:
    struct Col
    {
        int index;
        double left, width;
        int band;
        int part; // the page across it prints on
    };

    // Millimetres of a screen pixel (96 per inch).
    static constexpr double kPixel = 25.4 / 96;

    // The counterpart of fitted(), which takes the padding off again. The extra 0.01 keeps
    // rounding from cutting a text that was measured to fit.
    double widthFor(const TReportFont &font, const QString &text) const
    {
        return MeasureText(font, text) + 2 * TPreparedReport::TextPadding + 0.01;
    }

    // The width each text of the column asks for: caption, cells, group and grid footers.
    void measureTexts(const TGridNode *node, std::vector<double> &need) const
    {
        // Adds to need as it goes down through the groups. Group rows themselves are not measured,
        // since they span the page instead of a column.
        for (const auto &child : node->children) {
            for (size_t i = 0; i < m_cols.size(); ++i) {
                const int column = m_cols[i].index;
                switch (child->kind) {
                case TGridNode::Data:
                    need[i] =
                        std::max(need[i], widthFor(m_cell, m_data->displayText(child->sourceRow, column)));
                    break;
                case TGridNode::GroupFooter:
                    // Measured in the bold caption font because summaryRow() prints them in it.
                    for (const QString &t : m_data->groupFooterTexts(child->parent, column))
                        need[i] = std::max(need[i], widthFor(m_caption, t));
                    break;
                default:
                    break;
                }
            }
            if (child->kind == TGridNode::Group) measureTexts(child.get(), need);
        }
    }

    void collectColumns(TGridView &grid)
    {
        for (const QString &n : grid.visibleColumns()) {
            const int index = m_data->columnIndex(n);
            // A visible name that the data does not know is left out of the print.
            if (index < 0) continue;
            m_cols.push_back({index, 0, 0, m_data->column(index).band(), 0});
        }
        for (const Col &c : m_cols)
            if (c.band >= 0 && c.band < grid.bandCount()) m_hasBands = true;
        const double printable = m_right - m_left;
        std::vector<double> need(m_cols.size());
        for (size_t i = 0; i < m_cols.size(); ++i) {
            const QString name = m_data->column(m_cols[i].index).name();
            // Screen widths are converted at 96 pixels to 25.4 mm, so a column of 192 pixels asks
            // for at least 50.8 mm. A width below one pixel counts as one.
            need[i] = std::max(std::max(1, grid.columnWidth(name)) * kPixel,
                               widthFor(m_caption, m_data->column(m_cols[i].index).caption()));
            if (grid.options().showFooter)
                for (const QString &t : m_data->footerTexts(m_cols[i].index))
                    need[i] = std::max(need[i], widthFor(m_caption, t));
        }
        measureTexts(m_data->root(), need);
        for (double &w : need)
            w = std::min(w, printable);
        // A band's caption gets the room it needs over its columns.
        for (size_t i = 0; i < m_cols.size();) {
            const size_t j = bandEnd(i);
            double sum = 0;
            for (size_t k = i; k < j; ++k)
                sum += need[k];
            const double caption = m_hasBands ? widthFor(m_caption, bandCaption(m_cols[i].band)) : 0;
            // Spreads the shortage evenly: a caption of 50 over two columns of together 30 adds 10
            // to each. No column grows beyond the printable width.
            if (caption > sum)
                for (size_t k = i; k < j; ++k)
                    need[k] = std::min(printable, need[k] + (caption - sum) / double(j - i));
            i = j;
        }
        double total = 0;
        for (double w : need)
            total += w;
        // The small tolerance keeps rounding in the sum from splitting columns that exactly fill
        // the page.
        if (total <= printable + 1e-6) {
            // One page wide: the columns share the page's width.
            const double scale = total > 0 ? printable / total : 0;
            double x = m_left;
            for (size_t i = 0; i < m_cols.size(); ++i) {
                m_cols[i].left = x;
                m_cols[i].width = need[i] * scale;
                x += m_cols[i].width;
            }
            return;
        }
        // Parts a page wide: a band goes to the next part when it does not fit the rest of this one
        // but fits a part of its own; a band wider than a page is split by its columns.
        int part = 0;
        double x = m_left;
        const auto place = [&](size_t k) {
            // The first column of a part is placed without this test, so no part stays empty. It
            // fits, because needs were limited to the printable width.
            if (x > m_left && x + need[k] > m_right + 1e-6) {
                ++part;
                x = m_left;
            }
            m_cols[k].left = x;
            m_cols[k].width = need[k];
            m_cols[k].part = part;
            x += need[k];
        };
        for (size_t i = 0; i < m_cols.size();) {
            const size_t j = bandEnd(i);
            double sum = 0;
            for (size_t k = i; k < j; ++k)
                sum += need[k];
            // With 190 mm printable and 150 used, a band of 60 moves to the next part. A band of
            // 250 stays, and place() breaks it between its columns.
            if (x > m_left && x + sum > m_right + 1e-6 && sum <= printable + 1e-6) {
                ++part;
                x = m_left;
            }
            for (size_t k = i; k < j; ++k)
                place(k);
            i = j;
        }
        // part counts from 0.
        m_parts = part + 1;
    }

    // The end of the run of columns of the band that column i starts (one column without bands).
    size_t bandEnd(size_t i) const
    {
        // The result is one past the run and at least i + 1, so loops stepping by it move on. Only
        // neighbours are joined: columns of one band with another between them form two runs.
        size_t j = i + 1;
        while (m_hasBands && j < m_cols.size() && m_cols[j].band == m_cols[i].band)
            ++j;
        return j;
    }

    QString bandCaption(int band) const
    {
        // Columns outside the known bands get an empty caption.
        return band >= 0 && band < m_grid->bandCount() ? m_data->band(band).caption : QString();
    }

    void text(int part, double x, double y, double w, double h, const QStringList &lines,
              const TReportFont &font, Qt::Alignment align, QColor fill = {}, unsigned frame = 0)
    {
        TPreparedItem item;
        item.Kind = TPreparedItemKind::pkText;
        item.Rect = QRectF(x, y, w, h);
        // Each line is cut to this item's own width, so text does not run into the next column.
        for (const QString &l : lines)
            item.Lines << fitted(font, l, w);
        item.FontIndex = m_out.FontIndex(font);
        item.Alignment = align | Qt::AlignVCenter;
        item.Fill = fill;
        item.Frame.Sides = frame;
        item.Frame.Width = 0.1;
        // Parts are counted from m_firstPage, so startPage() must have added the pages before
        // anything is placed.
        m_out.Page(m_firstPage + part).Items.push_back(std::move(item));
    }

    void startPage()
    {
        // Asked before pages are added; the title is printed on the first set only, once on each
        // of its parts.
        const bool first = m_out.PageCount() == 0;
        m_firstPage = m_out.PageCount();
        // The pages of one set follow each other: with 3 parts and first page 6, part 2 is page 8,
        // counted from 0.
        for (int part = 0; part < m_parts; ++part)
            m_out.AddPage(m_size);
        m_y = m_top;
        if (first && !m_link.ReportTitle.isEmpty()) {
            const double h = MeasureFont(m_title).lineHeight + 1.0;
            for (int part = 0; part < m_parts; ++part)
                text(part, m_left, m_y, m_right - m_left, h, {m_link.ReportTitle}, m_title, Qt::AlignLeft);
            m_y += h + 2.0;
        }
        const QColor shade = m_link.GreyShading ? kCaptionShade : QColor();
        if (m_hasBands) {
            size_t i = 0;
            while (i < m_cols.size()) {
                size_t j = i + 1;
                // Unlike bandEnd(), this also stops at a change of part, so a band split over
                // pages gets its caption on both, over the columns printed there.
                while (j < m_cols.size() && m_cols[j].band == m_cols[i].band &&
                       m_cols[j].part == m_cols[i].part)
                    ++j;
                const double w = m_cols[j - 1].left + m_cols[j - 1].width - m_cols[i].left;
                text(m_cols[i].part, m_cols[i].left, m_y, w, m_line, {bandCaption(m_cols[i].band)}, m_caption,
                     Qt::AlignHCenter, shade, fsAll);
                i = j;
            }
            m_y += m_line;
        }
        for (const Col &c : m_cols) {
            const TGridColumn &col = m_data->column(c.index);
            text(c.part, c.left, m_y, c.width, m_line, {col.caption()}, m_caption, Qt::AlignLeft, shade,
                 fsAll);
        }
        m_y += m_line;
    }

    // Must be called before a row is placed, since it may reset m_y. It starts one new set at
    // most, so a row higher than a page is still printed and does not loop.
    void room(double h)
    {
        if (m_y + h > m_bottom && m_y > m_top + 1e-6) startPage();
    }

    void walk(const TGridNode *node)
    {
        for (const auto &child : node->children) {
            switch (child->kind) {
            case TGridNode::Group: {
                room(m_line * 2); // a group row is not left alone at a page's foot
                // Group rows move in 4 mm per level, so level 2 starts 8 mm from the margin. Data
                // cells keep their column positions.
                const double indent = child->level * 4.0;
                for (int part = 0; part < m_parts; ++part)
                    text(part, m_left + indent, m_y, m_right - m_left - indent, m_line,
                         {m_data->groupRowText(child.get())}, m_caption, Qt::AlignLeft,
                         m_link.GreyShading ? kGroupShade : QColor(), fsBottom);
                m_y += m_line;
                walk(child.get());
                break;
            }
            case TGridNode::Data: {
                room(m_line);
                for (const Col &c : m_cols) {
                    const TGridColumn &col = m_data->column(c.index);
                    // The raw value is passed to alignment(), while the printed text comes from
                    // displayText().
                    const QVariant v = m_data->value(child->sourceRow, c.index);
                    text(c.part, c.left, m_y, c.width, m_line,
                         {m_data->displayText(child->sourceRow, c.index)}, m_cell,
                         col.alignment(v) & Qt::AlignHorizontal_Mask);
                }
                m_y += m_line;
                break;
            }
            // The footer is a child of the group it sums up, so its texts are looked up through
            // child->parent.
            case TGridNode::GroupFooter:
                summaryRow([&](int column) { return m_data->groupFooterTexts(child->parent, column); });
                break;
            default:
                break;
            }
        }
    }

    // One row of summaries, as high on every part as its most lines ask.
    template <typename F> void summaryRow(F textsOf)
    {
        // The texts are collected before anything is placed, because the column with the most
        // lines sets the row's height, and room() needs that height.
        std::vector<QStringList> texts;
        int lines = 0;
        for (const Col &c : m_cols) {
            texts.push_back(textsOf(c.index));
            lines = std::max(lines, int(texts.back().size()));
        }
        if (lines == 0) return;
        // m_line includes 1 mm of spacing, which is counted once for the row: with a line height
        // of 3.5, three lines take 3 * 3.5 + 1 = 11.5 mm.
        const double h = lines * (m_line - 1.0) + 1.0;
        room(h);
        for (size_t i = 0; i < m_cols.size(); ++i)
            text(m_cols[i].part, m_cols[i].left, m_y, m_cols[i].width, h, texts[i], m_caption, Qt::AlignRight,
                 {}, fsTop);
        m_y += h;
    }

    // Runs after the walk, so the grid's totals follow the last row and move to a new page when
    // they do not fit.
    void footerRow()
    {
        summaryRow([&](int column) { return m_data->footerTexts(column); });
    }

    // The placeholders must match exactly, including case, and other text is kept. Page indexes
    // count from 0, so index 2 prints as 3.
    QString footerText(QString t, int page) const
    {
        const TDateTime now = TDateTime::fromQDateTime(m_printed);
        t.replace(QStringLiteral("[Date & Time Printed]"),
                  DateToStr(now) + QLatin1Char(' ') + TimeToStr(now));
        t.replace(QStringLiteral("[Page #]"), QString::number(page + 1));
        t.replace(QStringLiteral("[Total Pages]"), QString::number(m_out.PageCount()));
        return t;
    }

    void pageFooter(int page, const TPageSetup &setup)
    {
        const double h = MeasureFont(m_footer).lineHeight + 1.0;
        const double y = m_size.height() - setup.BottomMargin - h;
        // The three texts get a third of the printable width each. They are not passed through
        // fitted(), so long ones are not shortened.
        const double w = (m_right - m_left) / 3;
        const std::pair<const QString *, Qt::Alignment> parts[] = {
            {&m_link.FooterLeft, Qt::AlignLeft},
            {&m_link.FooterCenter, Qt::AlignHCenter},
            {&m_link.FooterRight, Qt::AlignRight},
        };
        for (int i = 0; i < 3; ++i) {
            if (parts[i].first->isEmpty()) continue;
            TPreparedItem item;
            item.Kind = TPreparedItemKind::pkText;
            item.Rect = QRectF(m_left + i * w, y, w, h);
            item.Lines << footerText(*parts[i].first, page);
            item.FontIndex = m_out.FontIndex(m_footer);
            item.Alignment = parts[i].second | Qt::AlignVCenter;
            m_out.Page(page).Items.push_back(std::move(item));
        }
    }

    const TGridReportLink &m_link;
    TPreparedReport &m_out;
    // Set by run(); the helpers that use the grid or its data must not be called before that.
    TGridView *m_grid = nullptr;
    const TGridData *m_data = nullptr;
    std::vector<Col> m_cols;
    bool m_hasBands = false;
    int m_parts = 1;     // pages across
    int m_firstPage = 0; // the first page of the rows being laid out
    TReportFont m_cell, m_caption, m_title, m_footer;
    QSizeF m_size;
    // m_y is the top of the next row. It moves down after each row and returns to m_top with each
    // new set of pages.
    double m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, m_y = 0, m_line = 5;
    QDateTime m_printed;
};

} // namespace

TGridReportLink::TGridReportLink(TGridView *grid, QObject *parent) : QObject(parent), m_grid(grid)
{
    // A new link and a reset one share these settings because both come from here.
    restoreDefaults();
}

// PrintDateTime is not among the settings reset, so a print time set earlier stays in force.
void TGridReportLink::restoreDefaults()
{
    Paper = QStringLiteral("A4");
    Landscape = false;
    LeftMargin = TopMargin = RightMargin = BottomMargin = 10;
    GreyShading = true;
    ReportTitle.clear();
    FooterLeft = QStringLiteral("[Date & Time Printed]");
    FooterCenter.clear();
    // On page 3 of 7 this prints "Pagina 3 van 7"; the bracketed names are the ones footerText()
    // replaces.
    FooterRight = QStringLiteral("Pagina [Page #] van [Total Pages]");
    FontSize = 8;
}

TPageSetup TGridReportLink::PageSetup() const
{
    TPageSetup s;
    // An unrecognised paper name falls back to A4 instead of failing.
    if (!s.SetPaper(Paper)) s.SetPaper(QStringLiteral("A4"));
    s.Landscape = Landscape;
    // Negative margins count as 0, so the printable area does not extend beyond the page.
    s.LeftMargin = std::max(0.0, LeftMargin);
    s.TopMargin = std::max(0.0, TopMargin);
    s.RightMargin = std::max(0.0, RightMargin);
    s.BottomMargin = std::max(0.0, BottomMargin);
    return s;
}

void TGridReportLink::BuildPages(TPreparedReport &out) const
{
    // Checked before the pager is made, so out keeps its old contents when this throws; otherwise
    // run() clears it first.
    if (!m_grid)
        throw EReportError(ReportError::PrintFailed, QStringLiteral("De afdrukopmaak hoort bij geen tabel."));
    TGridPager(*this, out).run(*m_grid);
}
