/*
 * Accumulates one summary row by row, gives its value at any moment without altering the state,
 * and turns such a value into text; a table links the kinds to their stored names. Rows and
 * numeric values are counted apart, so an empty value adds to Count but not to the divisor of
 * Average: 10, empty and 20 give 3 and 15.
 */
#include "platform/grid/GridSummary.h"

#include "platform/grid/GridColumn.h"
#include "platform/grid/GridFormat.h"

void TGridSummaryCalc::add(const QVariant &value)
{
    ++m_rows;
    if (!value.isValid() || value.isNull()) return;
    switch (m_kind) {
    case TGridSummaryKind::Sum:
    case TGridSummaryKind::Average:
        if (GridIsNumber(value)) {
            m_sum += value.toDouble();
            ++m_numbers;
        }
        break;
    case TGridSummaryKind::Min:
        // The first value is taken as it is; of equal values the earliest stays.
        if (!m_min.isValid() || GridCompareValues(value, m_min) < 0) m_min = value;
        break;
    case TGridSummaryKind::Max:
        if (!m_max.isValid() || GridCompareValues(value, m_max) > 0) m_max = value;
        break;
    default:
        break;
    }
}

// For kinds where numeric() holds; with Min or Max only the row would be counted and the result
// stay empty.
void TGridSummaryCalc::addNumber(double value)
{
    ++m_rows;
    if (value != value) return; // NaN: no number
    if (m_kind == TGridSummaryKind::Sum || m_kind == TGridSummaryKind::Average) {
        m_sum += value;
        ++m_numbers;
    }
}

QVariant TGridSummaryCalc::result() const
{
    switch (m_kind) {
    case TGridSummaryKind::None:
        return {};
    case TGridSummaryKind::Count:
        return QVariant(m_rows);
    case TGridSummaryKind::Sum:
        // Without a single number the result is empty, not 0.
        return m_numbers ? QVariant(m_sum) : QVariant();
    case TGridSummaryKind::Average:
        return m_numbers ? QVariant(m_sum / static_cast<double>(m_numbers)) : QVariant();
    case TGridSummaryKind::Min:
        return m_min;
    case TGridSummaryKind::Max:
        return m_max;
    }
    return {};
}

QString TGridSummaryCalc::text(const TGridSummaryDef &def, const QVariant &value, const TGridColumn *column)
{
    if (def.kind == TGridSummaryKind::None) return def.format;
    if (!value.isValid() || value.isNull()) return {};
    if (GridIsNumber(value)) {
        // A count is a number of rows, not a value of the column, so it never takes the column's
        // display text.
        if (!def.format.isEmpty() || def.kind == TGridSummaryKind::Count || !column)
            return GridFormatNumber(def.format, value.toDouble());
        // Sums and averages of a look-up or image column are plain numbers.
        if (column->editor() == TGridEditor::LookupCombo || column->editor() == TGridEditor::ImageCombo)
            return GridFormatNumber({}, value.toDouble());
    }
    // Values that are no numbers, such as a text found by Min, arrive here and leave the format
    // unused.
    if (column) return column->displayText(value);
    return value.toString();
}

static const struct
{
    TGridSummaryKind kind;
    const char *name;
} kKindNames[] = {
    {TGridSummaryKind::None, "None"}, {TGridSummaryKind::Count, "Count"},
    {TGridSummaryKind::Sum, "Sum"},   {TGridSummaryKind::Average, "Average"},
    {TGridSummaryKind::Min, "Min"},   {TGridSummaryKind::Max, "Max"},
};

QString GridSummaryKindName(TGridSummaryKind kind)
{
    for (const auto &k : kKindNames)
        if (k.kind == kind) return QString::fromLatin1(k.name);
    return {};
}

// Names must match exactly, case included; on failure kind keeps its value.
bool GridSummaryKindFromName(const QString &name, TGridSummaryKind &kind)
{
    for (const auto &k : kKindNames)
        if (name == QLatin1String(k.name)) {
            kind = k.kind;
            return true;
        }
    return false;
}
