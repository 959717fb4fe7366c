/*
 * Converts a grid layout to INI-like text and back. toIni writes a Grid section with the version,
 * then one numbered section per column, band, sort key, group key and summary. fromIni first
 * collects all lines into a map of sections and then builds the layout from it, giving up with
 * nullopt at malformed lines, bad numbers or unknown names, so a caller never gets half a layout.
 * The name functions and the escaping come in pairs that must stay each other's inverse.
 */
#include "platform/grid/GridLayout.h"

#include "platform/grid/GridSummary.h"

#include <QMap>
#include <QStringList>

namespace {

// Keeps each value on one line, since fromIni splits at line feeds and drops a trailing carriage
// return. Backslashes are doubled so that C:\new is written C:\\new and its \n isn't read back as
// a line break.
QString escape(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

bool unescape(const QString &s, QString &out)
{
    out.clear();
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\\')) {
            out += s[i];
            continue;
        }
        // A backslash at the very end or before an unknown letter is an error; out then holds only
        // the part read so far.
        if (++i >= s.size()) return false;
        if (s[i] == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (s[i] == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (s[i] == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            return false;
    }
    return true;
}

struct Writer
{
    QString text;
    void section(const QString &name) { text += QLatin1Char('[') + name + QLatin1String("]\n"); }
    void value(const char *key, const QString &v)
    {
        text += QLatin1String(key) + QLatin1Char('=') + escape(v) + QLatin1Char('\n');
    }
    void value(const char *key, int v) { value(key, QString::number(v)); }
    void value(const char *key, bool v) { value(key, QString::fromLatin1(v ? "1" : "0")); }
};

QString orderName(Qt::SortOrder o)
{
    return QString::fromLatin1(o == Qt::AscendingOrder ? "Ascending" : "Descending");
}

bool orderFromName(const QString &s, Qt::SortOrder &o)
{
    if (s == QLatin1String("Ascending"))
        o = Qt::AscendingOrder;
    else if (s == QLatin1String("Descending"))
        o = Qt::DescendingOrder;
    else
        return false;
    return true;
}

// The only spelling of the places: placeFromName compares against it, so a new place needs a case
// here and an entry in that list.
QString placeName(TGridSummaryPlace p)
{
    switch (p) {
    case TGridSummaryPlace::Footer:
        return QStringLiteral("Footer");
    case TGridSummaryPlace::GroupFooter:
        return QStringLiteral("GroupFooter");
    case TGridSummaryPlace::GroupRow:
        return QStringLiteral("GroupRow");
    }
    return {};
}

bool placeFromName(const QString &s, TGridSummaryPlace &p)
{
    for (TGridSummaryPlace v :
         {TGridSummaryPlace::Footer, TGridSummaryPlace::GroupFooter, TGridSummaryPlace::GroupRow})
        if (s == placeName(v)) {
            p = v;
            return true;
        }
    return false;
}

using Section = QMap<QString, QString>;

bool toInt(const Section &s, const char *key, int &v)
{
    // A missing key reads as an empty string, which doesn't convert, so it fails just like a
    // malformed number.
    bool ok = false;
    v = s.value(QLatin1String(key)).toInt(&ok);
    return ok;
}

bool toBool(const Section &s, const char *key, bool &v)
{
    const QString t = s.value(QLatin1String(key));
    // Only the two forms that Writer produces are accepted; v keeps its value on failure.
    if (t != QLatin1String("0") && t != QLatin1String("1")) return false;
    v = t == QLatin1String("1");
    return true;
}

// Sections "<prefix><n>" in the order of n.
QList<Section> numbered(const QMap<QString, Section> &all, const QString &prefix, bool &ok)
{
    // Keyed by number because the section names sort as text, with Column10 before Column2. Gaps
    // are allowed: Column0 and Column5 give two entries.
    QMap<int, Section> byNumber;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!it.key().startsWith(prefix)) continue;
        bool isNum = false;
        const int n = it.key().mid(prefix.size()).toInt(&isNum);
        if (!isNum || n < 0) {
            // Only ever set to false here, so a caller can pass one flag through several calls and
            // test it once at the end.
            ok = false;
            return {};
        }
        byNumber.insert(n, it.value());
    }
    return byNumber.values();
}

} // namespace

QByteArray TGridLayout::toIni() const
{
    Writer w;
    w.section(QStringLiteral("Grid"));
    w.value("Version", 1);
    w.value("FindText", findText);
    // Tells a layout that stores no summaries from one that stores an empty list; without the
    // flag, the summaries are not written at all.
    w.value("Summaries", hasSummaries);
    for (int i = 0; i < columns.size(); ++i) {
        const TGridColumnLayout &c = columns[i];
        w.section(QStringLiteral("Column") + QString::number(i));
        w.value("Name", c.name);
        w.value("Position", c.position);
        w.value("Width", c.width);
        w.value("Visible", c.visible);
    }
    for (const TGridBandLayout &b : bands) {
        // Bands carry their own index in the section name, while the other sections are numbered
        // by list position, which is how their order survives.
        w.section(QStringLiteral("Band") + QString::number(b.index));
        w.value("Caption", b.caption);
        w.value("Visible", b.visible);
    }
    for (int i = 0; i < sorting.size(); ++i) {
        w.section(QStringLiteral("Sort") + QString::number(i));
        w.value("Column", sorting[i].column);
        w.value("Order", orderName(sorting[i].order));
    }
    for (int i = 0; i < grouping.size(); ++i) {
        w.section(QStringLiteral("Group") + QString::number(i));
        w.value("Column", grouping[i].column);
        w.value("Order", orderName(grouping[i].order));
    }
    if (hasSummaries)
        for (int i = 0; i < summaries.size(); ++i) {
            const TGridSummaryDef &s = summaries[i];
            w.section(QStringLiteral("Summary") + QString::number(i));
            w.value("Column", s.column);
            w.value("Kind", GridSummaryKindName(s.kind));
            w.value("Format", s.format);
            w.value("Place", placeName(s.place));
        }
    return w.text.toUtf8();
}

std::optional<TGridLayout> TGridLayout::fromIni(const QByteArray &bytes)
{
    QMap<QString, Section> all;
    QString current;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            current = trimmed.mid(1, trimmed.size() - 2).trimmed();
            // A repeated section rejects the whole text, whereas a repeated key within a section
            // replaces the earlier value.
            if (current.isEmpty() || all.contains(current)) return std::nullopt;
            all.insert(current, {});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so values may contain more of them. A line without one,
        // with nothing before it, or ahead of the first section is an error.
        if (eq <= 0 || current.isEmpty()) return std::nullopt;
        QString value;
        // The value is taken untrimmed, so leading and trailing spaces survive; only the key is
        // trimmed.
        if (!unescape(line.mid(eq + 1), value)) return std::nullopt;
        all[current].insert(line.left(eq).trimmed(), value);
    }

    const auto grid = all.constFind(QStringLiteral("Grid"));
    if (grid == all.constEnd()) return std::nullopt;
    int version = 0;
    // Just version 1 is read, so a change of the format that raises the number in toIni must be
    // matched here.
    if (!toInt(*grid, "Version", version) || version != 1) return std::nullopt;
    TGridLayout layout;
    layout.findText = grid->value(QStringLiteral("FindText"));
    if (!toBool(*grid, "Summaries", layout.hasSummaries)) return std::nullopt;

    bool ok = true;
    for (const Section &s : numbered(all, QStringLiteral("Column"), ok)) {
        TGridColumnLayout c;
        c.name = s.value(QStringLiteral("Name"));
        if (c.name.isEmpty() || !toInt(s, "Position", c.position) || !toInt(s, "Width", c.width) ||
            !toBool(s, "Visible", c.visible))
            return std::nullopt;
        layout.columns.append(c);
    }
    // Visited in text order, Band10 before Band2; the band is identified by the index read after
    // the four letters of the prefix, not by its place in the list.
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1String("Band"))) continue;
        TGridBandLayout b;
        bool isNum = false;
        b.index = it.key().mid(4).toInt(&isNum);
        if (!isNum || b.index < 0 || !toBool(*it, "Visible", b.visible)) return std::nullopt;
        b.caption = it->value(QStringLiteral("Caption"));
        layout.bands.append(b);
    }
    // Sort and group keys have the same form and differ only in prefix and target list. False
    // means a key without a column or with an unknown order.
    const auto keys = [&](const QString &prefix, QList<TGridSortKey> &out) {
        for (const Section &s : numbered(all, prefix, ok)) {
            TGridSortKey k;
            k.column = s.value(QStringLiteral("Column"));
            if (k.column.isEmpty() || !orderFromName(s.value(QStringLiteral("Order")), k.order)) return false;
            out.append(k);
        }
        return true;
    };
    if (!keys(QStringLiteral("Sort"), layout.sorting) || !keys(QStringLiteral("Group"), layout.grouping))
        return std::nullopt;
    for (const Section &s : numbered(all, QStringLiteral("Summary"), ok)) {
        TGridSummaryDef d;
        d.column = s.value(QStringLiteral("Column"));
        d.format = s.value(QStringLiteral("Format"));
        if (d.column.isEmpty() || !GridSummaryKindFromName(s.value(QStringLiteral("Kind")), d.kind) ||
            !placeFromName(s.value(QStringLiteral("Place")), d.place))
            return std::nullopt;
        layout.summaries.append(d);
    }
    // A badly numbered section only yielded an empty list above, so this test is what turns it
    // into a failure.
    if (!ok) return std::nullopt;
    return layout;
}
