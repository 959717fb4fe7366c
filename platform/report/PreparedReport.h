#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

class QPainter;

// A font of a report: family, size in points, style and colour.
struct TReportFont
{
    QString Family = QStringLiteral("DejaVu Sans");
    double Size = 10.0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor Color = Qt::black;

    friend bool operator==(const TReportFont &, const TReportFont &) = default;
    // A QFont of the family and style at the given point size.
    QFont toQFont(double pointSize) const;
};

enum TFrameSide : unsigned
{
    fsLeft = 1u << 0,
    fsTop = 1u << 1,
    fsRight = 1u << 2,
    fsBottom = 1u << 3,
    fsAll = fsLeft | fsTop | fsRight | fsBottom,
};

// Lines drawn around an object; width in millimetres.
struct TReportFrame
{
    unsigned Sides = 0;
    double Width = 0.2;
    QColor Color = Qt::black;

    friend bool operator==(const TReportFrame &, const TReportFrame &) = default;
};

enum class TPreparedItemKind
{
    pkText,
    pkLine,
    pkRectangle,
    pkImage,
};

// One positioned thing on a prepared page. Geometry in millimetres from the
// page's top left corner.
struct TPreparedItem
{
    TPreparedItemKind Kind = TPreparedItemKind::pkText;
    QRectF Rect; // for a line: from the top left to the bottom right corner of Rect
    // Text: its lines as laid out, the font (index into the report's fonts), alignment.
    QStringList Lines;
    int FontIndex = 0;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignTop;
    TReportFrame Frame;
    QColor Fill; // invalid: no fill
    // Line and rectangle pen width in millimetres; line and rectangle colour.
    double PenWidth = 0.2;
    QColor PenColor = Qt::black;
    QImage Image; // null: nothing drawn
    bool KeepAspect = true;

    QString text() const { return Lines.join(QLatin1Char('\n')); }
};

struct TPreparedPage
{
    QSizeF Size{210.0, 297.0}; // millimetres, as printed (orientation applied)
    std::vector<TPreparedItem> Items;
};

// One row of a page's text in reading order: the cells from left to right.
struct TTextCell
{
    double Left = 0; // millimetres
    QString Text;
};
struct TTextRow
{
    double Top = 0; // millimetres
    std::vector<TTextCell> Cells;
};

// Where a page is rendered to; the drawing is the same for all, only screens and images get a
// white paper first.
enum class TRenderTarget
{
    rtScreen,
    rtThumbnail,
    rtImage,
    rtPdf,
    rtPrinter,
};

// The prepared pages of one or more report runs.
class TPreparedReport
{
public:
    // Left and right inner margin of a text in millimetres.
    static constexpr double TextPadding = 0.5;

    int PageCount() const { return int(m_pages.size()); }
    const TPreparedPage &Page(int index) const { return m_pages.at(size_t(index)); }
    TPreparedPage &Page(int index) { return m_pages.at(size_t(index)); }
    TPreparedPage &AddPage(QSizeF size);
    void Clear();
    // Drops the pages from index on.
    void RemovePagesFrom(int index);
    bool IsEmpty() const { return m_pages.empty(); }

    // Fonts are kept once; items refer to them by index.
    int FontIndex(const TReportFont &font);
    const std::vector<TReportFont> &Fonts() const { return m_fonts; }

    // The page's text rows in reading order (top to bottom, left to right), each line of a
    // text a row of its own position.
    std::vector<TTextRow> PageRows(int index) const;
    // The page's text: its rows, cells separated by a tab.
    QString PageText(int index) const;
    // Pages (0-based) of which a text contains the given text.
    QList<int> Find(const QString &text, Qt::CaseSensitivity cs) const;

    // Draws page index into target (device coordinates of the painter) scaled to fit its width.
    void Render(int index, QPainter &painter, const QRectF &target,
                TRenderTarget kind = TRenderTarget::rtScreen) const;
    // The page as an image at the given resolution.
    QImage RenderImage(int index, double dpi, TRenderTarget kind = TRenderTarget::rtImage) const;

    // Adds the pages of another run after these (series printing).
    void Append(const TPreparedReport &other);

    // Prepared-report file of our own (".QRP"): written through a temporary file, read whole
    // or not at all.
    void SaveToFile(const QString &fileName) const;
    void LoadFromFile(const QString &fileName);
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray &bytes, const QString &sourceName);

    // The title given to printers and preview windows.
    QString Title;

private:
    std::vector<TPreparedPage> m_pages;
    std::vector<TReportFont> m_fonts;
};

// Gives the heap that freed pages leave back to the system (glibc keeps it otherwise).
void ReleaseFreedMemory();
// Before any thread starts: every thread allocates from the one heap that ReleaseFreedMemory gives
// back whole (glibc keeps the top of a thread's own heap, where a report's rows read away end up).
void UseOneHeap();

// Millimetres of a text line (line spacing) and ascent in the font.
struct TTextMetrics
{
    double lineHeight = 0;
    double ascent = 0;
};
TTextMetrics MeasureFont(const TReportFont &font);
// Width in millimetres of a text in the font.
double MeasureText(const TReportFont &font, const QString &text);
// The text broken into lines that fit width millimetres (at blanks; a word longer than the
// width is broken where it must); line breaks of the text are kept.
QStringList WrapText(const TReportFont &font, const QString &text, double width);
