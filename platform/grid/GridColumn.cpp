/*
 * Turns the raw values of a model into what a grid column shows: text, icon and alignment, chosen
 * by the column's editor kind. Number patterns, date texts and look-up lists are read at first use
 * and kept in mutable caches, which the setters and the invalidate calls empty. The free functions
 * give the rest of the grid one shared way to compare values, find a field's column, read a cell
 * and fetch the rows a model has not loaded yet.
 */
#include "platform/grid/GridColumn.h"

#include "platform/grid/GridFormat.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QRegularExpression>

// Caption, editor, format, items, hint and visibility are copied out of the definition so that
// they can change at run time, while declared() keeps the values as declared. A column without a
// caption shows its field name.
TGridColumn::TGridColumn(const TGridColumnDef &def, const QString &name, int index)
    : m_def(def), m_name(name), m_index(index), m_caption(def.caption.isEmpty() ? def.field : def.caption),
      m_editor(def.editor), m_readOnly(def.readOnly), m_format(def.displayFormat), m_items(def.items),
      m_hint(def.hint), m_visible(def.visible)
{
}

void TGridColumn::setLookup(QAbstractItemModel *model, const QString &keyField, const QString &listField)
{
    m_lookup = model;
    m_lookupKey = keyField;
    m_lookupList = listField;
    // A new list voids the cached texts as well as those kept from a narrowed list.
    invalidateLookup();
}

bool TGridColumn::acceptsText(const QString &text) const
{
    if (m_def.editMask.isEmpty() || text.isEmpty()) return true;
    // The mask must match the whole text, not a part of it. A mask that is no valid expression
    // lets only the empty text through.
    const QRegularExpression re(QRegularExpression::anchoredPattern(m_def.editMask));
    return re.isValid() && re.match(text).hasMatch();
}

static QString valueKey(const QVariant &v)
{
    if (GridIsNumber(v)) {
        const double d = v.toDouble();
        // Whole numbers get one spelling whatever their type, so an integer 5 in the cell finds a
        // 5.0 in the list. Others use 17 digits, enough to tell two doubles apart.
        if (d == static_cast<double>(static_cast<long long>(d)))
            return QString::number(static_cast<long long>(d));
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

void TGridColumn::loadLookup() const
{
    // A look-up list answers for every key, also those past the rows a windowed query has
    // fetched so far.
    GridFetchAll(m_lookup);
    m_lookupCache.clear();
    // Set before the early returns, so that a list without its model or fields is not searched
    // again for each cell; invalidateLookup makes the next text try anew.
    m_lookupLoaded = true;
    if (!m_lookup) return;
    const int key = GridFindField(m_lookup, m_lookupKey);
    const int list = GridFindField(m_lookup, m_lookupList);
    if (key < 0 || list < 0) return;
    for (int r = 0; r < m_lookup->rowCount(); ++r) {
        const QString k = valueKey(GridModelValue(m_lookup, r, key));
        // Of rows with the same key the first one gives the text.
        if (!m_lookupCache.contains(k)) m_lookupCache.insert(k, GridModelValue(m_lookup, r, list).toString());
    }
    // Kept texts only fill gaps: a key the list holds now shows its present text.
    for (auto it = m_lookupKept.cbegin(); it != m_lookupKept.cend(); ++it)
        if (!m_lookupCache.contains(it.key())) m_lookupCache.insert(it.key(), it.value());
}

const TGridComboItem *TGridColumn::item(const QVariant &value) const
{
    // The result points into m_items, so it must not be held across setItems.
    for (const TGridComboItem &it : m_items)
        if (GridSameValue(it.value, value)) return &it;
    return nullptr;
}

QIcon TGridColumn::icon(const QVariant &value) const
{
    if (m_editor != TGridEditor::ImageCombo) return {};
    const TGridComboItem *it = item(value);
    return it ? it->icon : QIcon();
}

QString TGridColumn::displayText(const QVariant &value) const
{
    switch (m_editor) {
    case TGridEditor::CheckBox:
    case TGridEditor::Button:
        return {};
    case TGridEditor::ImageCombo: {
        // Checked before the search, because GridSameValue calls two empty values equal and an
        // item with an empty value would match.
        if (value.isNull()) return {};
        const TGridComboItem *it = item(value);
        return it ? it->text : QString();
    }
    case TGridEditor::LookupCombo:
        if (value.isNull()) return {};
        // Without a look-up model the key itself is shown, by the general rules below.
        if (m_lookup) {
            if (!m_lookupLoaded) loadLookup();
            return m_lookupCache.value(valueKey(value));
        }
        break;
    case TGridEditor::Date:
        return dateText(value, false);
    case TGridEditor::DateTime:
        return dateText(value, true);
    default:
        break;
    }
    if (!value.isValid() || value.isNull()) return {};
    if (GridIsNumber(value)) {
        // The column's own format goes before the model's. The pattern is parsed once and stays
        // until one of the format setters resets it.
        if (!m_numberFormat) m_numberFormat.emplace(m_format.isEmpty() ? m_sourceNumberFormat : m_format);
        return m_numberFormat->format(value.toDouble());
    }
    if (value.typeId() == QMetaType::QDate) return dateText(value, false);
    if (value.typeId() == QMetaType::QDateTime) return dateText(value, true);
    QString s = value.toString();
    if (m_editor == TGridEditor::Memo) {
        // Pairs go first; otherwise one Windows line end would become two blanks.
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return s;
}

QString TGridColumn::dateText(const QVariant &value, bool withTime) const
{
    // Dates and times repeat over the rows: each is written once per format in use.
    qint64 key;
    if (value.typeId() == QMetaType::QDate) {
        const QDate d = value.toDate();
        // Invalid dates, and below also times that are not local, are written without the cache,
        // as the key holds just a day and a time of day.
        if (!d.isValid()) return GridFormatDate(value, withTime, m_format);
        key = d.toJulianDay() * 86400000;
    } else if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime &dt = *static_cast<const QDateTime *>(value.constData());
        if (!dt.isValid() || dt.timeSpec() != Qt::LocalTime) return GridFormatDate(value, withTime, m_format);
        key = dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
    } else {
        return GridFormatDate(value, withTime, m_format);
    }
    // The lowest bit parts the text with a time from the one without, so both can be cached for
    // the same moment.
    key = key * 2 + (withTime ? 1 : 0);
    const TFormatSettings &fs = FormatSettings();
    const QString &format = m_format.isEmpty() ? fs.ShortDateFormat : m_format;
    const QString &timeFormat = m_format.isEmpty() ? fs.ShortTimeFormat : m_format;
    // The shared format settings can change without the column being told, so the formats are
    // compared at each call. The size limit keeps a long column of distinct times from growing the
    // cache without end.
    if (format != m_dateTextsFormat || timeFormat != m_dateTextsTimeFormat || m_dateTexts.size() > 65536) {
        m_dateTexts.clear();
        m_dateTextsFormat = format;
        m_dateTextsTimeFormat = timeFormat;
    }
    const auto it = m_dateTexts.constFind(key);
    if (it != m_dateTexts.constEnd()) return *it;
    QString text = GridFormatDate(value, withTime, m_format);
    m_dateTexts.insert(key, text);
    return text;
}

Qt::Alignment TGridColumn::alignment(const QVariant &value) const
{
    // A declared alignment wins over what the editor or the value suggests.
    if (m_def.alignment) return m_def.alignment;
    if (m_editor == TGridEditor::CheckBox || m_editor == TGridEditor::Button) return Qt::AlignCenter;
    // Numeric keys of image and look-up combos stay left, since the cell shows their text or image
    // and not the number.
    if (m_editor == TGridEditor::Number ||
        (GridIsNumber(value) && m_editor != TGridEditor::ImageCombo && m_editor != TGridEditor::LookupCombo))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

static bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool GridSameValue(const QVariant &a, const QVariant &b)
{
    // Two empty values are equal, and an empty one differs from 0 or false.
    if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
    if (GridIsNumber(a) && GridIsNumber(b)) return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool) return a.toBool() == b.toBool();
    return a.toString() == b.toString();
}

int GridCompareValues(const QVariant &a, const QVariant &b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    if ((GridIsNumber(a) || a.typeId() == QMetaType::Bool) &&
        (GridIsNumber(b) || b.typeId() == QMetaType::Bool)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const auto isDate = [](const QVariant &v) {
        return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
    };
    if (isDate(a) && isDate(b)) {
        // A plain date counts as midnight, so it can be ordered among values that carry a time.
        const QDateTime x =
            a.typeId() == QMetaType::QDate ? QDateTime(a.toDate(), QTime(0, 0)) : a.toDateTime();
        const QDateTime y =
            b.typeId() == QMetaType::QDate ? QDateTime(b.toDate(), QTime(0, 0)) : b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const int c = QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    if (c != 0) return c < 0 ? -1 : 1;
    // Texts that differ only in case still get a fixed order, so "abc" and "ABC" are neighbours
    // but not equal.
    const int d = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int GridFindField(const QAbstractItemModel *model, const QString &field)
{
    if (!model || field.isEmpty()) return -1;
    const int n = model->columnCount();
    for (int c = 0; c < n; ++c) {
        QVariant name = model->headerData(c, Qt::Horizontal, GridFieldNameRole);
        if (!name.isValid()) name = model->headerData(c, Qt::Horizontal, Qt::DisplayRole);
        if (QString::compare(name.toString(), field, Qt::CaseInsensitive) == 0) return c;
    }
    return -1;
}

QVariant GridModelValue(const QAbstractItemModel *model, int row, int column)
{
    if (!model || column < 0) return {};
    // An index the model refuses, such as a row past its end, gives an empty value.
    const QModelIndex idx = model->index(row, column);
    if (!idx.isValid()) return {};
    // One question when the model answers the edit role (a null value as a valid null).
    QVariant v = idx.data(Qt::EditRole);
    if (!v.isValid()) return idx.data(Qt::DisplayRole);
    // A typed null becomes an invalid variant, so callers meet one form of empty.
    return v.isNull() ? QVariant() : v;
}

TGridBusyCursor::TGridBusyCursor()
    : m_set(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
{
    // Qt stacks override cursors, so these objects may nest; each one that set a cursor takes off
    // one.
    if (m_set) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TGridBusyCursor::~TGridBusyCursor()
{
    if (m_set) QGuiApplication::restoreOverrideCursor();
}

void GridFetchAll(QAbstractItemModel *model)
{
    if (!model || !model->canFetchMore(QModelIndex())) return;
    // A long list can take seconds: the user sees the program is busy.
    const TGridBusyCursor busy;
    // The method is looked up by name along the proxy chain, so the model's class need not be
    // known here. The direct call has finished before the loop below looks at the outer model.
    for (QAbstractItemModel *m = model; m;) {
        if (m->metaObject()->indexOfMethod("fetchAll()") >= 0) {
            QMetaObject::invokeMethod(m, "fetchAll", Qt::DirectConnection);
            break;
        }
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(m);
        m = proxy ? proxy->sourceModel() : nullptr;
    }
    // Fetches what is still open, and does the whole work when no fetchAll() was found. It ends
    // when the model reports nothing more to fetch.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
}
