/*
 * Turns report template XML into a TReportTemplate and writes a TReport back out as the same XML.
 * Reading runs through one Reader object whose stream cursor is shared by all its helpers: read()
 * checks the root and walks its children, handing Page to readPage() and unknown names to
 * readBand(), which calls readObject() for each child. Problems found on the way leave as
 * EReportError, so a caller gets a whole template or none. Three name tables serve both
 * directions, and the writer mostly leaves out attributes whose value the reader would assume
 * anyway.
 */
#include "platform/report/ReportTemplate.h"

#include "platform/report/ReportErrors.h"

#include <QDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

namespace {

const QString kRoot = QStringLiteral("QuivaneReport");
// The reader accepts versions 1 up to this number and the writer stamps this number on its output,
// so raising it changes both directions at once.
constexpr int kTemplateVersion = 1;

struct BandName
{
    TReportBandType type;
    const char *element;
};
// Looked up by element name when reading and by type when writing. A new band type needs a row
// here: the writer opens an element only for a type it finds, but closes one for every band, so
// nesting depends on the table being complete.
constexpr BandName kBands[] = {
    {TReportBandType::btTitle, "TitleBand"},
    {TReportBandType::btPageHeader, "PageHeaderBand"},
    {TReportBandType::btColumnHeader, "ColumnHeaderBand"},
    {TReportBandType::btMasterData, "MasterDataBand"},
    {TReportBandType::btChild, "ChildBand"},
    {TReportBandType::btDetailHeader, "DetailHeaderBand"},
    {TReportBandType::btDetailData, "DetailDataBand"},
    {TReportBandType::btDetailFooter, "DetailFooterBand"},
    {TReportBandType::btSummary, "SummaryBand"},
    {TReportBandType::btPageFooter, "PageFooterBand"},
    {TReportBandType::btGroupHeader, "GroupHeaderBand"},
    {TReportBandType::btGroupFooter, "GroupFooterBand"},
};

struct ObjectName
{
    TReportObjectType type;
    const char *element;
};
// Same double use as kBands, with the same need for one row per type, since the writer closes an
// element after each object.
constexpr ObjectName kObjects[] = {
    {TReportObjectType::otText, "Text"},
    {TReportObjectType::otFieldText, "FieldText"},
    {TReportObjectType::otExprText, "ExpressionText"},
    {TReportObjectType::otSystemText, "SystemText"},
    {TReportObjectType::otLine, "Line"},
    {TReportObjectType::otRectangle, "Rectangle"},
    {TReportObjectType::otImage, "Image"},
};

struct SystemName
{
    TSystemText kind;
    const char *name;
};
// The names are the values of the kind attribute. Reading ignores their case, writing uses the
// spelling given here.
constexpr SystemName kSystemTexts[] = {
    {TSystemText::stPageNumber, "page"},
    {TSystemText::stPageCount, "pages"},
    {TSystemText::stPageOfPages, "pageOfPages"},
    {TSystemText::stDate, "date"},
    {TSystemText::stTime, "time"},
    {TSystemText::stDateTime, "dateTime"},
    {TSystemText::stTitle, "title"},
};

// QString::number ignores the user's locale, so the decimal sign is a point, as number() expects
// when reading back. Ten significant digits without trailing zeros: 210 gives "210", 12.5 gives
// "12.5".
QString num(double v)
{
    return QString::number(v, 'g', 10);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Made for one document and one call of read(). The helpers look at whatever element m_r stands
// on, so each must be called before the cursor moves on, and each element reader must leave the
// cursor at the end of its own element.
class Reader
{
public:
    Reader(const QByteArray &xml, const QString &source)
        : m_xml(xml), m_source(QDir::toNativeSeparators(source))
    {
    }

    TReportTemplate read()
    {
        // A FastReport template (always XML with this root) is told apart from other foreign files.
        if (m_xml.left(4096).contains("<TfrxReport"))
            throw EReportError(
                ReportError::FastReportTemplate,
                QStringLiteral("Het bestand \"%1\" is een FastReport-sjabloon (.fr3) van een "
                               "Windows-installatie. Dit soort sjabloon wordt niet ondersteund; "
                               "gebruik een rapportsjabloon van Quivane.")
                    .arg(m_source));
        // The whole document is handed over at once, so running out of data in the middle counts
        // as a parse error and not as a wait for more.
        m_r.addData(m_xml);
        // Skips the XML declaration, comments and processing instructions up to the root element.
        // A DTD is refused here, before any content that could refer to its entities is read.
        while (!m_r.atEnd()) {
            m_r.readNext();
            if (m_r.tokenType() == QXmlStreamReader::DTD)
                notTemplate(QStringLiteral("een DTD wordt niet gelezen"));
            if (m_r.isStartElement()) break;
        }
        // The loop also stops on a parse error, so the token has to be checked again. A message
        // from the parser goes before the general text.
        if (m_r.hasError() || !m_r.isStartElement())
            notTemplate(m_r.hasError() ? m_r.errorString() : QStringLiteral("het bestand is leeg"));
        if (m_r.name() != kRoot)
            notTemplate(
                QStringLiteral("het hoofdelement is \"%1\" in plaats van \"%2\"").arg(m_r.name(), kRoot));
        TReportTemplate t;
        // A missing version counts as 1. number() has already limited the value to a million
        // either way, so the cast to int cannot overflow.
        const int version = int(number(QStringLiteral("version"), 1));
        if (version < 1 || version > kTemplateVersion)
            notTemplate(QStringLiteral("versie %1 is onbekend").arg(version));
        // Root attributes have to be fetched before the loop below moves the cursor to the first
        // child.
        t.name = attr(QStringLiteral("name"));
        t.options.Title = attr(QStringLiteral("title"));
        // Returns false both at the end of the root and on a parse error, which is why hasError()
        // is asked after the loop.
        while (m_r.readNextStartElement()) {
            // This is a view into the reader's own data, so it is compared only before a branch
            // advances the cursor.
            const auto name = m_r.name();
            if (name == QLatin1String("Page")) {
                readPage(t.page);
            } else if (name == QLatin1String("Options")) {
                t.options.FirstPageHeader = boolean(QStringLiteral("firstPageHeader"), true);
                t.options.LastPageFooter = boolean(QStringLiteral("lastPageFooter"), true);
                t.options.PrintIfEmpty = boolean(QStringLiteral("printIfEmpty"), true);
                // The attributes are all that counts here. Without the skip, the next
                // readNextStartElement() would meet the end of Options and end the outer loop
                // early.
                m_r.skipCurrentElement();
            } else if (name == QLatin1String("Variables")) {
                while (m_r.readNextStartElement()) {
                    if (m_r.name() != QLatin1String("Variable")) unknownObject(QStringLiteral("Variables"));
                    const QString vname = attr(QStringLiteral("name"));
                    const QString value = attr(QStringLiteral("value"));
                    if (vname.isEmpty()) badValue(QStringLiteral("Variable"), QStringLiteral("name"), vname);
                    // A parse failure is thrown again with the same number but a new text: all up
                    // to the first line break is dropped and the template and line are added.
                    // "A\r\nB" becomes "B (rapportsjabloon ..., regel 7)".
                    try {
                        // Keys are upper case, so names differing only in case share one entry and
                        // the last one wins: after "Kop" and "KOP" the hash has one value, while
                        // the list of variables keeps both.
                        t.values.insert(vname.toUpper(), ParseReportValue(value, vname));
                    } catch (const EReportError &e) {
                        throw EReportError(e.number(),
                                           e.message().section(QStringLiteral("\r\n"), 1) +
                                               QStringLiteral(" (rapportsjabloon \"%1\", regel %2)")
                                                   .arg(m_source)
                                                   .arg(m_r.lineNumber()));
                    }
                    // Keeps the document order, the original spelling and the unparsed expression,
                    // in the form WriteReportTemplate takes its variables.
                    t.variables.emplace_back(vname, value);
                    m_r.skipCurrentElement();
                }
            } else {
                // Every other element is taken for a band, so a misspelt "Option" is reported by
                // readBand() as an unknown band. Bands keep their document order.
                t.bands.push_back(readBand());
            }
        }
        // A document that breaks off or is malformed after some good bands ends the loop quietly,
        // and is turned into an error here.
        if (m_r.hasError()) notTemplate(m_r.errorString());
        return t;
    }

private:
    // Being noreturn, it lets callers go on without a fallback value. The reason is filled in
    // last, so a percent sign in a parser message is not taken for a place marker.
    [[noreturn]] void notTemplate(const QString &why)
    {
        throw EReportError(
            ReportError::NotATemplate,
            QStringLiteral("Het bestand \"%1\" is geen rapportsjabloon van Quivane (regel %2): %3")
                .arg(m_source)
                .arg(m_r.lineNumber())
                .arg(why));
    }
    // The object name and line come from the cursor, so call this while it still stands on the
    // offending element.
    [[noreturn]] void unknownObject(const QString &band)
    {
        throw EReportError(
            ReportError::UnknownObject,
            QStringLiteral("Het rapportsjabloon \"%1\" noemt in \"%2\" het onbekende object \"%3\" "
                           "(regel %4).")
                .arg(m_source, band, m_r.name().toString())
                .arg(m_r.lineNumber()));
    }
    // Takes the element label as an argument because callers may already have moved past the start
    // tag, as readObject() has when it handles its text.
    [[noreturn]] void badValue(const QString &element, const QString &attribute, const QString &value)
    {
        throw EReportError(
            ReportError::BadValue,
            QStringLiteral("Het rapportsjabloon \"%1\" geeft \"%2\" de ongeldige waarde \"%3\" "
                           "voor \"%4\" (regel %5).")
                .arg(m_source, element, value, attribute)
                .arg(m_r.lineNumber()));
    }

    // Gives an empty string for a missing attribute as well as for an empty one; has() is needed
    // where the two differ.
    QString attr(const QString &name) const { return m_r.attributes().value(name).toString(); }
    bool has(const QString &name) const { return m_r.attributes().hasAttribute(name); }
    // Label for error messages: the name attribute, or the tag if there is none. A band named
    // "Data" is reported as "Data", an unnamed one as "MasterDataBand".
    QString element() const
    {
        const QString n = attr(QStringLiteral("name"));
        return n.isEmpty() ? m_r.name().toString() : n;
    }

    double number(const QString &name, double def)
    {
        if (!has(name)) return def;
        bool ok = false;
        const double v = attr(name).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || std::abs(v) > 1e6) badValue(element(), name, attr(name));
        return v;
    }
    // Case and surrounding spaces don't matter: " TRUE " and "1" are true. Other text, including
    // an empty value, ends in badValue(), which does not return.
    bool boolean(const QString &name, bool def)
    {
        if (!has(name)) return def;
        const QString v = attr(name).trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("1")) return true;
        if (v == QLatin1String("false") || v == QLatin1String("0")) return false;
        badValue(element(), name, attr(name));
    }
    // An invalid QColor is a real answer here, meaning no colour, and comes from an empty value or
    // "none". Callers that must have a colour replace it afterwards. Text that QColor cannot parse
    // is an error.
    QColor color(const QString &name, const QColor &def)
    {
        if (!has(name)) return def;
        const QString v = attr(name).trimmed();
        if (v.isEmpty() || v == QLatin1String("none")) return QColor();
        const QColor c = QColor::fromString(v);
        if (!c.isValid()) badValue(element(), name, v);
        return c;
    }

    void readPage(TPageSetup &page)
    {
        // The paper comes first, because width and height below fall back on what the page holds
        // after SetPaper(). Explicit measures therefore override the paper's.
        if (has(QStringLiteral("paper")) && !page.SetPaper(attr(QStringLiteral("paper"))))
            badValue(QStringLiteral("Page"), QStringLiteral("paper"), attr(QStringLiteral("paper")));
        page.PaperWidth = number(QStringLiteral("width"), page.PaperWidth);
        page.PaperHeight = number(QStringLiteral("height"), page.PaperHeight);
        // number() lets zero and negative values through, but a page needs a positive size.
        if (page.PaperWidth <= 0 || page.PaperHeight <= 0)
            badValue(QStringLiteral("Page"), QStringLiteral("width"), num(page.PaperWidth));
        // No orientation means portrait, and Landscape is then set to false explicitly, whatever
        // the page started with.
        const QString o = attr(QStringLiteral("orientation")).toLower();
        if (o == QLatin1String("landscape"))
            page.Landscape = true;
        else if (o.isEmpty() || o == QLatin1String("portrait"))
            page.Landscape = false;
        else
            badValue(QStringLiteral("Page"), QStringLiteral("orientation"), o);
        // A margin that is not given keeps the value the page already has.
        page.LeftMargin = number(QStringLiteral("leftMargin"), page.LeftMargin);
        page.TopMargin = number(QStringLiteral("topMargin"), page.TopMargin);
        page.RightMargin = number(QStringLiteral("rightMargin"), page.RightMargin);
        page.BottomMargin = number(QStringLiteral("bottomMargin"), page.BottomMargin);
        m_r.skipCurrentElement();
    }

    // Expects the cursor on the band's start element and leaves it on the matching end, so that
    // the loop in read() finds the next sibling.
    std::unique_ptr<TReportBand> readBand()
    {
        std::optional<TReportBandType> type;
        for (const BandName &b : kBands)
            if (m_r.name() == QLatin1String(b.element)) type = b.type;
        // This is also where unknown children of the root end up, since read() sends everything it
        // doesn't recognise here.
        if (!type)
            throw EReportError(
                ReportError::UnknownBand,
                QStringLiteral("Het rapportsjabloon \"%1\" noemt de onbekende band \"%2\" (regel %3).")
                    .arg(m_source, m_r.name().toString())
                    .arg(m_r.lineNumber()));
        auto band = std::make_unique<TReportBand>(*type, attr(QStringLiteral("name")));
        band->Height = number(QStringLiteral("height"), band->Height);
        band->Visible = boolean(QStringLiteral("visible"), true);
        // DataSet, Child and Master are kept as plain text; nothing here checks that the names
        // they mention exist, so a band may refer to one that comes later.
        band->DataSet = attr(QStringLiteral("dataSet"));
        band->Child = attr(QStringLiteral("child"));
        band->Master = attr(QStringLiteral("master"));
        band->PrintWithoutDetails = boolean(QStringLiteral("printWithoutDetails"), false);
        band->PrintIf = attr(QStringLiteral("printIf"));
        band->Copies = attr(QStringLiteral("copies"));
        band->Condition = attr(QStringLiteral("condition"));
        // A group header without a condition, or a data band without a data set, is refused while
        // the line number still points at it. An empty attribute counts as missing.
        if (*type == TReportBandType::btGroupHeader && band->Condition.isEmpty())
            badValue(element(), QStringLiteral("condition"), QString());
        if ((*type == TReportBandType::btMasterData || *type == TReportBandType::btDetailData) &&
            band->DataSet.isEmpty())
            badValue(element(), QStringLiteral("dataSet"), QString());
        // Taken before the loop, because element() answers for the child object once the cursor
        // has moved to it.
        const QString bandName = element();
        while (m_r.readNextStartElement())
            readObject(*band, bandName);
        return band;
    }

    // Fills one object from its attributes and then its text. Reading the text takes the cursor to
    // the object's end element, so no skipCurrentElement() is needed.
    void readObject(TReportBand &band, const QString &bandName)
    {
        std::optional<TReportObjectType> type;
        for (const ObjectName &o : kObjects)
            if (m_r.name() == QLatin1String(o.element)) type = o.type;
        if (!type) unknownObject(bandName);
        // The object joins the band first and is filled in place. If a value proves bad, the
        // exception also discards the band, so no half-filled object reaches the caller.
        TReportObject &o = *band.AddObject(*type, attr(QStringLiteral("name")));
        // Measures that are left out keep what AddObject() gave the object.
        o.Left = number(QStringLiteral("left"), o.Left);
        o.Top = number(QStringLiteral("top"), o.Top);
        o.Width = number(QStringLiteral("width"), o.Width);
        o.Height = number(QStringLiteral("height"), o.Height);
        o.Visible = boolean(QStringLiteral("visible"), true);
        o.DataSet = attr(QStringLiteral("dataSet"));
        o.DataField = attr(QStringLiteral("field"));
        o.PrintIf = attr(QStringLiteral("printIf"));
        if (has(QStringLiteral("font"))) o.Font.Family = attr(QStringLiteral("font"));
        o.Font.Size = number(QStringLiteral("fontSize"), o.Font.Size);
        // A missing size keeps the font's own; a given size of zero or less is refused.
        if (o.Font.Size <= 0)
            badValue(element(), QStringLiteral("fontSize"), attr(QStringLiteral("fontSize")));
        o.Font.Bold = boolean(QStringLiteral("bold"), false);
        o.Font.Italic = boolean(QStringLiteral("italic"), false);
        o.Font.Underline = boolean(QStringLiteral("underline"), false);
        o.Font.Color = color(QStringLiteral("color"), Qt::black);
        // color() turns "none" into an invalid colour, but text needs one, so it falls back on
        // black. The line colour below gets the same treatment, while Fill keeps the invalid
        // colour to mean no fill.
        if (!o.Font.Color.isValid()) o.Font.Color = Qt::black;
        // Left and top apply when align or valign is missing. Each direction is settled separately
        // and the two flags are joined below, so "right" with "bottom" gives AlignRight |
        // AlignBottom.
        Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignTop;
        const QString align = attr(QStringLiteral("align")).toLower();
        if (align == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (align == QLatin1String("center"))
            h = Qt::AlignHCenter;
        else if (!align.isEmpty() && align != QLatin1String("left"))
            badValue(element(), QStringLiteral("align"), align);
        const QString valign = attr(QStringLiteral("valign")).toLower();
        if (valign == QLatin1String("bottom"))
            v = Qt::AlignBottom;
        else if (valign == QLatin1String("center"))
            v = Qt::AlignVCenter;
        else if (!valign.isEmpty() && valign != QLatin1String("top"))
            badValue(element(), QStringLiteral("valign"), valign);
        o.Alignment = h | v;
        o.WordWrap = boolean(QStringLiteral("wordWrap"), false);
        o.AutoHeight = boolean(QStringLiteral("autoHeight"), false);
        const QString frame = attr(QStringLiteral("frame")).toLower();
        // The sides add up: "left  bottom" sets fsLeft and fsBottom, the double space being
        // skipped. "none" adds nothing and does not clear sides named beside it.
        for (const QString &side : frame.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (side == QLatin1String("left"))
                o.Frame.Sides |= fsLeft;
            else if (side == QLatin1String("top"))
                o.Frame.Sides |= fsTop;
            else if (side == QLatin1String("right"))
                o.Frame.Sides |= fsRight;
            else if (side == QLatin1String("bottom"))
                o.Frame.Sides |= fsBottom;
            else if (side == QLatin1String("all"))
                o.Frame.Sides |= fsAll;
            else if (side != QLatin1String("none"))
                badValue(element(), QStringLiteral("frame"), frame);
        }
        o.Frame.Width = number(QStringLiteral("frameWidth"), o.Frame.Width);
        o.Frame.Color = color(QStringLiteral("frameColor"), Qt::black);
        o.Fill = color(QStringLiteral("fill"), QColor());
        o.LineWidth = number(QStringLiteral("lineWidth"), o.LineWidth);
        o.LineColor = color(QStringLiteral("lineColor"), Qt::black);
        if (!o.LineColor.isValid()) o.LineColor = Qt::black;
        o.KeepAspect = boolean(QStringLiteral("keepAspect"), true);
        o.FileLink = attr(QStringLiteral("fileLink"));
        o.DisplayFormat = attr(QStringLiteral("format"));
        // A system text cannot do without a kind: a missing one is an empty string, matches no row
        // and is refused. "PAGES" matches "pages".
        if (*type == TReportObjectType::otSystemText) {
            const QString kind = attr(QStringLiteral("kind"));
            bool found = false;
            for (const SystemName &s : kSystemTexts)
                if (kind.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
                    o.SystemText = s.kind;
                    found = true;
                }
            if (!found) badValue(element(), QStringLiteral("kind"), kind);
        }
        if (*type == TReportObjectType::otFieldText && o.DataField.isEmpty())
            badValue(element(), QStringLiteral("field"), QString());
        // The label must be saved now, since readElementText() moves to the end element, which has
        // no attributes to take a name from.
        const QString name = element();
        // Objects hold text only. A nested element makes the parser report an error, which the
        // next line turns into notTemplate().
        const QString text = m_r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_r.hasError()) notTemplate(m_r.errorString());
        // For an image the element text is the picture in base64; an empty element leaves the
        // picture empty.
        if (*type == TReportObjectType::otImage) {
            const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1());
            if (!decoded) badValue(name, QStringLiteral("afbeelding"), QStringLiteral("base64"));
            o.Picture = *decoded;
        } else {
            // Not trimmed, so spaces at either end remain part of the text.
            o.Text = text;
        }
    }

    QByteArray m_xml;
    // Used in messages only, with the separators of the platform.
    QString m_source;
    // The cursor all helpers share; moving it changes what attr(), has() and element() answer.
    QXmlStreamReader m_r;
};

} // namespace

// Each call gets its own Reader, so calls share no parse state. The source name is not opened, it
// only appears in error messages.
TReportTemplate ReadReportTemplate(const QByteArray &xml, const QString &sourceName)
{
    return Reader(xml, sourceName).read();
}

// Mirrors the Reader, so a change to an element, attribute or default must be made on both sides.
// Attributes have to follow their start element before any text or child is written. The variables
// come as a separate argument, in the order they should appear.
QByteArray WriteReportTemplate(const TReport &report,
                               const std::vector<std::pair<QString, QString>> &variables)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The line breaks and indents go between elements, where the reader skips them, and do not
    // become part of an object's text.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(kRoot);
    w.writeAttribute(QStringLiteral("version"), QString::number(kTemplateVersion));
    if (!report.Name.isEmpty()) w.writeAttribute(QStringLiteral("name"), report.Name);
    if (!report.Options.Title.isEmpty()) w.writeAttribute(QStringLiteral("title"), report.Options.Title);

    const TPageSetup &p = report.Page;
    // An empty element still takes the attributes written right after it; the next element closes
    // it.
    w.writeEmptyElement(QStringLiteral("Page"));
    w.writeAttribute(QStringLiteral("paper"), p.Paper);
    // Only custom paper needs its measures; for other names the reader takes those the page has
    // after SetPaper().
    if (p.Paper == QLatin1String("Custom")) {
        w.writeAttribute(QStringLiteral("width"), num(p.PaperWidth));
        w.writeAttribute(QStringLiteral("height"), num(p.PaperHeight));
    }
    w.writeAttribute(QStringLiteral("orientation"),
                     p.Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    w.writeAttribute(QStringLiteral("leftMargin"), num(p.LeftMargin));
    w.writeAttribute(QStringLiteral("topMargin"), num(p.TopMargin));
    w.writeAttribute(QStringLiteral("rightMargin"), num(p.RightMargin));
    w.writeAttribute(QStringLiteral("bottomMargin"), num(p.BottomMargin));

    w.writeEmptyElement(QStringLiteral("Options"));
    w.writeAttribute(QStringLiteral("firstPageHeader"), boolText(report.Options.FirstPageHeader));
    w.writeAttribute(QStringLiteral("lastPageFooter"), boolText(report.Options.LastPageFooter));
    w.writeAttribute(QStringLiteral("printIfEmpty"), boolText(report.Options.PrintIfEmpty));

    if (!variables.empty()) {
        w.writeStartElement(QStringLiteral("Variables"));
        // Expressions go out as they were given. They are parsed when the template is read, not
        // here.
        for (const auto &[name, expression] : variables) {
            w.writeEmptyElement(QStringLiteral("Variable"));
            w.writeAttribute(QStringLiteral("name"), name);
            w.writeAttribute(QStringLiteral("value"), expression);
        }
        w.writeEndElement();
    }

    for (const auto &b : report.Bands()) {
        // Finds the tag for the type. Each type has one row in kBands, so at most one element is
        // opened.
        for (const BandName &bn : kBands)
            if (bn.type == b->Type) w.writeStartElement(QLatin1String(bn.element));
        w.writeAttribute(QStringLiteral("name"), b->Name);
        w.writeAttribute(QStringLiteral("height"), num(b->Height));
        // Visible is written only when false and PrintWithoutDetails only when true, because the
        // reader assumes the opposite. Empty texts are left out, as a missing attribute reads as
        // empty.
        if (!b->Visible) w.writeAttribute(QStringLiteral("visible"), boolText(false));
        if (!b->DataSet.isEmpty()) w.writeAttribute(QStringLiteral("dataSet"), b->DataSet);
        if (!b->Child.isEmpty()) w.writeAttribute(QStringLiteral("child"), b->Child);
        if (!b->Master.isEmpty()) w.writeAttribute(QStringLiteral("master"), b->Master);
        if (b->PrintWithoutDetails) w.writeAttribute(QStringLiteral("printWithoutDetails"), boolText(true));
        if (!b->PrintIf.isEmpty()) w.writeAttribute(QStringLiteral("printIf"), b->PrintIf);
        if (!b->Copies.isEmpty()) w.writeAttribute(QStringLiteral("copies"), b->Copies);
        if (!b->Condition.isEmpty()) w.writeAttribute(QStringLiteral("condition"), b->Condition);
        for (const auto &o : b->Objects()) {
            for (const ObjectName &on : kObjects)
                if (on.type == o->Type) w.writeStartElement(QLatin1String(on.element));
            w.writeAttribute(QStringLiteral("name"), o->Name);
            w.writeAttribute(QStringLiteral("left"), num(o->Left));
            w.writeAttribute(QStringLiteral("top"), num(o->Top));
            w.writeAttribute(QStringLiteral("width"), num(o->Width));
            w.writeAttribute(QStringLiteral("height"), num(o->Height));
            if (!o->Visible) w.writeAttribute(QStringLiteral("visible"), boolText(false));
            if (!o->DataSet.isEmpty()) w.writeAttribute(QStringLiteral("dataSet"), o->DataSet);
            if (!o->DataField.isEmpty()) w.writeAttribute(QStringLiteral("field"), o->DataField);
            if (!o->PrintIf.isEmpty()) w.writeAttribute(QStringLiteral("printIf"), o->PrintIf);
            // Font, alignment, wrapping and display format are written for these four types only;
            // on other objects such settings are not stored.
            const bool isText =
                o->Type == TReportObjectType::otText || o->Type == TReportObjectType::otFieldText ||
                o->Type == TReportObjectType::otExprText || o->Type == TReportObjectType::otSystemText;
            if (isText) {
                // Serves as the yardstick for family, size and colour: only differences from a
                // default font are written.
                const TReportFont def;
                if (o->Font.Family != def.Family) w.writeAttribute(QStringLiteral("font"), o->Font.Family);
                if (o->Font.Size != def.Size) w.writeAttribute(QStringLiteral("fontSize"), num(o->Font.Size));
                if (o->Font.Bold) w.writeAttribute(QStringLiteral("bold"), boolText(true));
                if (o->Font.Italic) w.writeAttribute(QStringLiteral("italic"), boolText(true));
                if (o->Font.Underline) w.writeAttribute(QStringLiteral("underline"), boolText(true));
                if (o->Font.Color != def.Color)
                    w.writeAttribute(QStringLiteral("color"), o->Font.Color.name(QColor::HexRgb));
                // Left and top are the reader's defaults and are not written. Qt::AlignCenter
                // holds both centre flags, so it gives align="center" and valign="center".
                if (o->Alignment & Qt::AlignRight)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
                else if (o->Alignment & Qt::AlignHCenter)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
                if (o->Alignment & Qt::AlignBottom)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("bottom"));
                else if (o->Alignment & Qt::AlignVCenter)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("center"));
                if (o->WordWrap) w.writeAttribute(QStringLiteral("wordWrap"), boolText(true));
                if (o->AutoHeight) w.writeAttribute(QStringLiteral("autoHeight"), boolText(true));
                if (!o->DisplayFormat.isEmpty()) w.writeAttribute(QStringLiteral("format"), o->DisplayFormat);
            }
            // The reader refuses a system text without a kind, so this has to be written even for
            // the first value.
            if (o->Type == TReportObjectType::otSystemText)
                for (const SystemName &s : kSystemTexts)
                    if (s.kind == o->SystemText)
                        w.writeAttribute(QStringLiteral("kind"), QLatin1String(s.name));
            // Frame width and colour are stored only along with at least one side. All four sides
            // shorten to "all"; left and bottom give "left bottom", which the reader splits at the
            // space.
            if (o->Frame.Sides) {
                QStringList sides;
                if (o->Frame.Sides == fsAll) {
                    sides << QStringLiteral("all");
                } else {
                    if (o->Frame.Sides & fsLeft) sides << QStringLiteral("left");
                    if (o->Frame.Sides & fsTop) sides << QStringLiteral("top");
                    if (o->Frame.Sides & fsRight) sides << QStringLiteral("right");
                    if (o->Frame.Sides & fsBottom) sides << QStringLiteral("bottom");
                }
                w.writeAttribute(QStringLiteral("frame"), sides.join(QLatin1Char(' ')));
                w.writeAttribute(QStringLiteral("frameWidth"), num(o->Frame.Width));
                if (o->Frame.Color != QColor(Qt::black))
                    w.writeAttribute(QStringLiteral("frameColor"), o->Frame.Color.name(QColor::HexRgb));
            }
            // An invalid colour means no fill and is left out, which the reader turns back into an
            // invalid colour. HexRgb gives "#rrggbb", without an alpha part.
            if (o->Fill.isValid()) w.writeAttribute(QStringLiteral("fill"), o->Fill.name(QColor::HexRgb));
            if (o->Type == TReportObjectType::otLine || o->Type == TReportObjectType::otRectangle) {
                w.writeAttribute(QStringLiteral("lineWidth"), num(o->LineWidth));
                if (o->LineColor != QColor(Qt::black))
                    w.writeAttribute(QStringLiteral("lineColor"), o->LineColor.name(QColor::HexRgb));
            }
            if (o->Type == TReportObjectType::otImage) {
                if (!o->KeepAspect) w.writeAttribute(QStringLiteral("keepAspect"), boolText(false));
                if (!o->FileLink.isEmpty()) w.writeAttribute(QStringLiteral("fileLink"), o->FileLink);
                // Base64 keeps arbitrary picture bytes within characters that XML allows. The
                // reader decodes them from the element text.
                if (!o->Picture.isEmpty()) w.writeCharacters(QString::fromLatin1(o->Picture.toBase64()));
            } else if (!o->Text.isEmpty()) {
                // The writer escapes characters such as < and &, so text with markup signs comes
                // back unchanged.
                w.writeCharacters(o->Text);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
