/*
 * Keeps a laid-out report as pages of positioned items in millimetres, measures and wraps text for
 * layout, and draws, searches, merges and stores the pages. Items hold text already broken into
 * lines, so drawing and text extraction place those lines by the same font metrics and never wrap
 * again. A text item names its font by an index into the report's own font list, so the index
 * means nothing in another report until Append translates it. Saving and loading use one binary
 * layout, whose fields must be written and read in the same order.
 */
#include "platform/report/PreparedReport.h"

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// --- fonts and measuring -----------------------------------------------------------

QFont TReportFont::toQFont(double pointSize) const
{
    QFont f(Family);
    f.setPointSizeF(pointSize);
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    // Without hinting, glyph widths scale evenly with size, so widths measured at the layout
    // resolution hold at the resolution of the output. The colour is not part of a QFont; Render
    // sets it as the pen.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Layout measures at a fixed resolution, so pages come out the same on every device.
constexpr double kMeasureDpi = 720.0;

// The metrics of one font at the measuring resolution, with line height and ascent already
// converted to millimetres.
struct Measurer
{
    QFontMetricsF metrics;
    TTextMetrics mm;
};

// A single pixel is enough: the image is never drawn on and only lends its resolution to
// QFontMetricsF. The resolution is set in dots per metre, hence the division by 0.0254.
QImage &measureDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        i.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return i;
    }();
    return image;
}

Measurer &measurer(const TReportFont &font)
{
    // A report has a handful of fonts: a short list compared field by field, the last one
    // found first, costs less than a key built for every measure.
    struct Entry
    {
        TReportFont font;
        // Held by pointer so that a Measurer stays where it is when the vector grows; measurer()
        // hands out references to it.
        std::unique_ptr<Measurer> measurer;
    };
    // Each thread has its own list, so lookups need no lock. Entries are not removed, and a
    // returned reference lasts as long as its thread.
    thread_local std::vector<Entry> cache;
    thread_local size_t last = 0;
    const auto same = [&font](const TReportFont &f) {
        // Colour is left out because it does not change any width or height; fonts that differ
        // only in colour share one entry.
        return f.Size == font.Size && f.Bold == font.Bold && f.Italic == font.Italic &&
               f.Underline == font.Underline && f.Family == font.Family;
    };
    // The size check also covers the first call, when the list is still empty and last is 0.
    if (last < cache.size() && same(cache[last].font)) return *cache[last].measurer;
    for (size_t i = 0; i < cache.size(); ++i)
        if (same(cache[i].font)) {
            last = i;
            return *cache[i].measurer;
        }
    QFontMetricsF fm(font.toQFont(font.Size), &measureDevice());
    const double toMm = 25.4 / kMeasureDpi;
    cache.push_back(
        {font, std::make_unique<Measurer>(Measurer{fm, {fm.lineSpacing() * toMm, fm.ascent() * toMm}})});
    last = cache.size() - 1;
    return *cache[last].measurer;
}

// Page markers stand for up to three digits while measuring.
QString measurable(const QString &text)
{
    // Only this copy is changed. WrapText returns lines that still hold the markers, while their
    // widths allow for the digits.
    QString t = text;
    t.replace(QChar(0xFDD0), QStringLiteral("000"));
    t.replace(QChar(0xFDD1), QStringLiteral("000"));
    return t;
}

} // namespace

TTextMetrics MeasureFont(const TReportFont &font)
{
    return measurer(font).mm;
}

double MeasureText(const TReportFont &font, const QString &text)
{
    // The advance is in pixels at the measuring resolution: 1440 pixels at 720 dpi are 2 inches,
    // so 50.8 mm.
    return measurer(font).metrics.horizontalAdvance(measurable(text)) * 25.4 / kMeasureDpi;
}

// Fills each line greedily, word by word, and starts a new one when the next word no longer fits.
// An empty text gives one empty line, and so does an empty paragraph, so blank lines keep their
// height. Blanks inside a line are kept, but those at the start of a line are dropped, because an
// empty line is replaced by the next word.
QStringList WrapText(const TReportFont &font, const QString &text, double width)
{
    QStringList out;
    // The small allowance keeps a text whose width was itself used as the column width from
    // wrapping through rounding.
    auto fits = [&](const QString &t) { return MeasureText(font, t) <= width + 1e-6; };
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString &word : paragraph.split(QLatin1Char(' '))) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fits(candidate)) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) out << line;
            line = word;
            // A word wider than the line is broken where it must.
            while (line.size() > 1 && !fits(line)) {
                // Tries ever shorter beginnings until one fits. With room for four characters,
                // "ABCDEFG" puts out "ABCD" and leaves "EFG", which the next word may still join.
                // At least one character is taken each time, so the loop ends even when the width
                // is smaller than a single character.
                int n = line.size() - 1;
                while (n > 1 && !fits(line.left(n)))
                    --n;
                out << line.left(n);
                line = line.mid(n);
            }
        }
        out << line;
    }
    return out;
}

// --- pages ---------------------------------------------------------------------------

TPreparedPage &TPreparedReport::AddPage(QSizeF size)
{
    m_pages.push_back(TPreparedPage{size, {}});
    return m_pages.back();
}

void TPreparedReport::Clear()
{
    // Swapping with an empty vector frees the page storage itself, where clear() would keep its
    // capacity. Title is left as it was.
    std::vector<TPreparedPage>().swap(m_pages);
    m_fonts.clear();
}

void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    // Trims with no spare room kept at the top of the heap. It can only return memory that has
    // already been freed, so it has its effect after pages are dropped, as by Clear. With other C
    // libraries this function does nothing.
    malloc_trim(0);
#endif
}

void UseOneHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void TPreparedReport::RemovePagesFrom(int index)
{
    // An index outside the pages is ignored. The fonts stay in the list even if no remaining item
    // uses them, so the indexes of the remaining items still hold.
    if (index >= 0 && index < PageCount()) m_pages.erase(m_pages.begin() + index, m_pages.end());
}

int TPreparedReport::FontIndex(const TReportFont &font)
{
    // The comparison includes the colour, unlike the one in measurer(), because Render takes the
    // pen colour from this entry.
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font) return int(i);
    m_fonts.push_back(font);
    return int(m_fonts.size()) - 1;
}

// Turns each non-blank text line into a cell at its own height, sorts the cells from top to
// bottom, gathers nearby heights into rows and then sorts each row from left to right. Both sorts
// are stable, so cells at the same position stay in item order.
std::vector<TTextRow> TPreparedReport::PageRows(int index) const
{
    struct Cell
    {
        double top, left;
        QString text;
    };
    std::vector<Cell> cells;
    for (const TPreparedItem &item : Page(index).Items) {
        if (item.Kind != TPreparedItemKind::pkText) continue;
        const double lh = MeasureFont(m_fonts.at(size_t(item.FontIndex))).lineHeight;
        for (int i = 0; i < item.Lines.size(); ++i)
            if (!item.Lines[i].trimmed().isEmpty())
                cells.push_back({item.Rect.top() + i * lh, item.Rect.left(), item.Lines[i]});
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.top < b.top; });
    std::vector<TTextRow> rows;
    constexpr double kRowTolerance = 1.0; // millimetres
    for (const Cell &c : cells) {
        // The distance is taken from the row's first cell, not from the previous one, so small
        // steps cannot add up into one tall row. Tops of 10.0, 10.8 and 11.2 give a row with the
        // first two and a new row at 11.2.
        if (rows.empty() || c.top - rows.back().Top > kRowTolerance) rows.push_back({c.top, {}});
        rows.back().Cells.push_back({c.left, c.text});
    }
    for (TTextRow &r : rows)
        std::stable_sort(r.Cells.begin(), r.Cells.end(),
                         [](const TTextCell &a, const TTextCell &b) { return a.Left < b.Left; });
    return rows;
}

QString TPreparedReport::PageText(int index) const
{
    QStringList lines;
    for (const TTextRow &r : PageRows(index)) {
        QStringList cells;
        for (const TTextCell &c : r.Cells)
            cells << c.Text;
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<int> TPreparedReport::Find(const QString &text, Qt::CaseSensitivity cs) const
{
    QList<int> pages;
    // Every line contains the empty string, so without this each page with text would count as a
    // hit.
    if (text.isEmpty()) return pages;
    for (int p = 0; p < PageCount(); ++p) {
        const auto &items = Page(p).Items;
        const bool hit = std::any_of(items.begin(), items.end(), [&](const TPreparedItem &item) {
            // Lines are searched one by one, so words that wrapping put on two lines are not found
            // as one phrase.
            return item.Kind == TPreparedItemKind::pkText &&
                   std::any_of(item.Lines.begin(), item.Lines.end(),
                               [&](const QString &line) { return line.contains(text, cs); });
        });
        if (hit) pages << p;
    }
    return pages;
}

void TPreparedReport::Append(const TPreparedReport &other)
{
    // Maps the other report's font indexes to indexes here, adding fonts this report lacks. If its
    // font 0 is already font 3 here, its text items get index 3. Other kinds of item do not use
    // their index and keep it.
    std::vector<int> fontMap;
    for (const TReportFont &f : other.m_fonts)
        fontMap.push_back(FontIndex(f));
    for (const TPreparedPage &page : other.m_pages) {
        m_pages.push_back(page);
        for (TPreparedItem &item : m_pages.back().Items)
            if (item.Kind == TPreparedItemKind::pkText) item.FontIndex = fontMap.at(size_t(item.FontIndex));
    }
    // In a series the first title that is not empty stays.
    if (Title.isEmpty()) Title = other.Title;
}

// --- drawing -------------------------------------------------------------------------

void TPreparedReport::Render(int index, QPainter &painter, const QRectF &target, TRenderTarget kind) const
{
    const TPreparedPage &page = Page(index);
    if (page.Size.width() <= 0 || target.width() <= 0) return;
    // World units of 1/100 mm keep font sizes in a sound range on every device.
    constexpr double U = 100.0;
    // One scale, taken from the width, serves both directions: a 210 mm page in a target 840
    // pixels wide gets 4 pixels per millimetre, and its height follows from that whatever the
    // target's height.
    const double pxPerMm = target.width() / page.Size.width();
    painter.save();
    if (kind == TRenderTarget::rtScreen || kind == TRenderTarget::rtThumbnail ||
        kind == TRenderTarget::rtImage)
        painter.fillRect(QRectF(target.topLeft(), page.Size * pxPerMm), Qt::white);
    painter.translate(target.topLeft());
    painter.scale(pxPerMm / U, pxPerMm / U);
    painter.setRenderHint(QPainter::Antialiasing, kind != TRenderTarget::rtPdf);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    // QFonts are made on first use and kept for this call, one slot per report font.
    std::vector<std::unique_ptr<QFont>> fonts(m_fonts.size());
    int currentFont = -1;
    auto rect = [](const QRectF &mm) {
        return QRectF(mm.x() * U, mm.y() * U, mm.width() * U, mm.height() * U);
    };

    for (const TPreparedItem &item : page.Items) {
        const QRectF r = rect(item.Rect);
        switch (item.Kind) {
        case TPreparedItemKind::pkText: {
            if (item.Fill.isValid()) painter.fillRect(r, item.Fill);
            const TReportFont &rf = m_fonts.at(size_t(item.FontIndex));
            if (currentFont != item.FontIndex) {
                auto &f = fonts[size_t(item.FontIndex)];
                // Qt turns points into units through the device's dpi, which is cancelled here so
                // that the size comes out in hundredths of a millimetre. 10 points at 96 dpi
                // become about 264.6, which Qt makes 352.8 units, or 3.53 mm, the true height of
                // 10 points.
                if (!f) f = std::make_unique<QFont>(rf.toQFont(rf.Size * 25.4 * U / dpi));
                painter.setFont(*f);
                currentFont = item.FontIndex;
            }
            painter.setPen(rf.Color);
            // Line height and ascent come from the layout measurements and not from the painter,
            // so lines fall where the layout counted on them.
            const TTextMetrics m = MeasureFont(rf);
            const double lh = m.lineHeight * U;
            // The lines are aligned vertically as one block: two lines of 4 mm in a 10 mm
            // rectangle start 1 mm below its top when centred.
            const double block = lh * item.Lines.size();
            double y = r.top();
            if (item.Alignment & Qt::AlignBottom)
                y = r.bottom() - block;
            else if (item.Alignment & Qt::AlignVCenter)
                y = r.top() + (r.height() - block) / 2;
            const bool right = item.Alignment & Qt::AlignRight;
            const bool centre = item.Alignment & Qt::AlignHCenter;
            for (const QString &line : item.Lines) {
                if (!line.isEmpty()) {
                    double x = r.left() + TextPadding * U;
                    if (right || centre) {
                        const double w = painter.fontMetrics().horizontalAdvance(line);
                        x = right ? r.right() - TextPadding * U - w : r.left() + (r.width() - w) / 2;
                    }
                    // drawText takes the baseline, so the ascent is added to the top of the line.
                    painter.drawText(QPointF(x, y + m.ascent * U), line);
                }
                y += lh;
            }
            break;
        }
        case TPreparedItemKind::pkLine: {
            QPen pen(item.PenColor, item.PenWidth * U);
            // A flat cap ends the line exactly at its corners instead of half a pen width beyond
            // them.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case TPreparedItemKind::pkRectangle:
            painter.setPen(QPen(item.PenColor, item.PenWidth * U));
            painter.setBrush(item.Fill.isValid() ? QBrush(item.Fill) : QBrush(Qt::NoBrush));
            painter.drawRect(r);
            painter.setBrush(Qt::NoBrush);
            break;
        case TPreparedItemKind::pkImage:
            if (item.Fill.isValid()) painter.fillRect(r, item.Fill);
            if (!item.Image.isNull()) {
                QRectF to = r;
                if (item.KeepAspect) {
                    // The largest size of the same proportions that fits, centred: 200 by 100
                    // pixels in a 40 by 40 mm rectangle become 40 by 20 mm with 10 mm free above
                    // and below.
                    const QSizeF s = QSizeF(item.Image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                    to = QRectF(r.left() + (r.width() - s.width()) / 2,
                                r.top() + (r.height() - s.height()) / 2, s.width(), s.height());
                }
                painter.drawImage(to, item.Image);
            }
            break;
        }
        // Drawn after the item's content, so that a fill or image does not cover the frame. The
        // square caps close the corners where two sides meet.
        if (item.Frame.Sides && item.Kind != TPreparedItemKind::pkLine) {
            QPen pen(item.Frame.Color, item.Frame.Width * U);
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            if (item.Frame.Sides & fsLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
            if (item.Frame.Sides & fsTop) painter.drawLine(r.topLeft(), r.topRight());
            if (item.Frame.Sides & fsRight) painter.drawLine(r.topRight(), r.bottomRight());
            if (item.Frame.Sides & fsBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
        }
    }
    painter.restore();
}

QImage TPreparedReport::RenderImage(int index, double dpi, TRenderTarget kind) const
{
    const QSizeF mm = Page(index).Size;
    // A4 at 96 dpi gives 794 by 1123 pixels. The minimum of 1 keeps a very small page from giving
    // a null image, which cannot be painted on.
    QImage image(qMax(1, qRound(mm.width() / 25.4 * dpi)), qMax(1, qRound(mm.height() / 25.4 * dpi)),
                 QImage::Format_RGB32);
    // Render reads the image's dpi to size its fonts, so the resolution must be set before
    // drawing.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and Render paints no paper for the PDF and printer
    // kinds.
    image.fill(Qt::white);
    QPainter p(&image);
    Render(index, p, QRectF(0, 0, image.width(), image.height()), kind);
    return image;
}

// --- prepared-report file --------------------------------------------------------------

namespace {

const QByteArray kMagic("QUIVANE-QRP\n");
// The highest version LoadFromBytes accepts; it refuses 0 and anything above this.
constexpr quint32 kVersion = 1;
constexpr quint32 kEndMarker = 0x51525045; // "QRPE"
constexpr int kHashSize = 20;              // SHA-1 of what follows the version

QDataStream &operator<<(QDataStream &s, const TReportFrame &f)
{
    return s << quint32(f.Sides) << f.Width << f.Color;
}

QDataStream &operator>>(QDataStream &s, TReportFrame &f)
{
    quint32 sides = 0;
    s >> sides >> f.Width >> f.Color;
    // Bits that stand for no side are dropped.
    f.Sides = sides & fsAll;
    return s;
}

} // namespace

// Writes the magic, the version, the hash of the payload and then the payload. The version lies
// outside the hash, so it can be judged before anything else is read.
QByteArray TPreparedReport::SaveToBytes() const
{
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        // Fixes how Qt types are encoded, so that files do not depend on the Qt release in use.
        // LoadFromBytes must set the same version.
        s.setVersion(QDataStream::Qt_6_4);
        s << Title << quint32(m_fonts.size());
        for (const TReportFont &f : m_fonts)
            s << f.Family << f.Size << f.Bold << f.Italic << f.Underline << f.Color;
        s << quint32(m_pages.size());
        for (const TPreparedPage &p : m_pages) {
            s << p.Size << quint32(p.Items.size());
            for (const TPreparedItem &i : p.Items) {
                // The kind is stored as its number, so reordering TPreparedItemKind would change
                // the meaning of saved files. Whether an image follows is written as a flag, and
                // an item without one stores nothing more.
                s << quint8(i.Kind) << i.Rect << i.Lines << qint32(i.FontIndex)
                  << quint32(i.Alignment.toInt()) << i.Frame << i.Fill << i.PenWidth << i.PenColor
                  << i.KeepAspect << !i.Image.isNull();
                if (!i.Image.isNull()) s << i.Image;
            }
        }
        s << kEndMarker;
    }
    QByteArray out = kMagic;
    QDataStream v(&out, QIODevice::WriteOnly | QIODevice::Append);
    v << kVersion;
    out += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    out += payload;
    return out;
}

// Checks the magic, size, version and hash in that order before reading the payload, so that a
// foreign file, a newer one and a damaged one each get their own message. sourceName is used only
// in those messages.
void TPreparedReport::LoadFromBytes(const QByteArray &bytes, const QString &sourceName)
{
    const QString name = QDir::toNativeSeparators(sourceName);
    if (!bytes.startsWith(kMagic))
        throw EReportError(
            ReportError::ForeignReportFile,
            QStringLiteral("Het bestand \"%1\" is geen opgeslagen rapport van Quivane.").arg(name));
    auto damaged = [&] {
        return EReportError(ReportError::DamagedReportFile,
                            QStringLiteral("Het opgeslagen rapport \"%1\" is onvolledig of beschadigd; er is "
                                           "niets geladen.")
                                .arg(name));
    };
    // The magic is 12 bytes and the version 4, so the hash starts at byte 16 and the payload at
    // byte 36.
    const int head = int(kMagic.size()) + 4;
    if (bytes.size() < head + kHashSize) throw damaged();
    quint32 version = 0;
    {
        QDataStream v(bytes.mid(kMagic.size(), 4));
        v >> version;
    }
    if (version == 0 || version > kVersion)
        throw EReportError(
            ReportError::ForeignReportFile,
            QStringLiteral("Het opgeslagen rapport \"%1\" heeft versie %2, die deze versie van het "
                           "programma niet kent.")
                .arg(name)
                .arg(version));
    const QByteArray hash = bytes.mid(head, kHashSize);
    const QByteArray payload = bytes.mid(head + kHashSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != hash) throw damaged();

    // Everything is read into a separate report that replaces this one only at the very end, so
    // any throw leaves the present pages, fonts and title untouched.
    TPreparedReport r;
    QDataStream s(payload);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 fonts = 0, pages = 0;
    s >> r.Title >> fonts;
    // Every font, page and item takes at least one byte, so a count above the payload size must be
    // wrong. This also bounds the loops and the reserve below.
    const quint32 limit = quint32(payload.size());
    if (s.status() != QDataStream::Ok || fonts > limit) throw damaged();
    for (quint32 i = 0; i < fonts; ++i) {
        TReportFont f;
        s >> f.Family >> f.Size >> f.Bold >> f.Italic >> f.Underline >> f.Color;
        r.m_fonts.push_back(f);
    }
    s >> pages;
    if (s.status() != QDataStream::Ok || pages > limit) throw damaged();
    for (quint32 p = 0; p < pages; ++p) {
        TPreparedPage page;
        quint32 items = 0;
        s >> page.Size >> items;
        if (s.status() != QDataStream::Ok || items > limit) throw damaged();
        page.Items.reserve(items);
        for (quint32 n = 0; n < items; ++n) {
            TPreparedItem i;
            quint8 kind = 0;
            qint32 font = 0;
            quint32 align = 0;
            bool hasImage = false;
            s >> kind >> i.Rect >> i.Lines >> font >> align >> i.Frame >> i.Fill >> i.PenWidth >>
                i.PenColor >> i.KeepAspect >> hasImage;
            if (hasImage) s >> i.Image;
            // The stream keeps its first error, so one check after the whole item covers all its
            // fields. The upper bound relies on pkImage being the last kind in the enum.
            if (s.status() != QDataStream::Ok || kind > quint8(TPreparedItemKind::pkImage)) throw damaged();
            i.Kind = TPreparedItemKind(kind);
            // PageRows, Render and Append look up the font of text items by this index, so it must
            // lie within the fonts just read.
            if (i.Kind == TPreparedItemKind::pkText && (font < 0 || quint32(font) >= fonts)) throw damaged();
            i.FontIndex = font;
            i.Alignment = Qt::Alignment::fromInt(int(align));
            page.Items.push_back(std::move(i));
        }
        r.m_pages.push_back(std::move(page));
    }
    quint32 end = 0;
    s >> end;
    // Bytes left after the end marker count as damage too, not only missing ones.
    if (s.status() != QDataStream::Ok || end != kEndMarker || !s.atEnd()) throw damaged();
    *this = std::move(r);
}

void TPreparedReport::SaveToFile(const QString &fileName) const
{
    // The whole report is built in memory before the file is touched.
    WriteFileAtomically(fileName, SaveToBytes(), ReportError::ExportNotWritten);
}

void TPreparedReport::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    // A file that cannot be opened gets its own error with the system's reason, apart from the
    // errors for foreign or damaged content.
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(ReportError::ReportFileUnreadable,
                           QStringLiteral("Het opgeslagen rapport \"%1\" kan niet gelezen worden: %2")
                               .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    LoadFromBytes(f.readAll(), fileName);
}
