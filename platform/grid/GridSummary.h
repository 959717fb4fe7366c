#pragma once
#include "platform/grid/GridTypes.h"

class TGridColumn;

// Running computation of one summary over the rows of a view or a group.
// Count counts rows; sum and average take the numeric values; minimum and
// maximum take every value that is not empty.
class TGridSummaryCalc
{
public:
    explicit TGridSummaryCalc(TGridSummaryKind kind) : m_kind(kind) {}

    void add(const QVariant &value);
    // A number, or NaN for a row without one (it counts as a row only).
    void addNumber(double value);
    // Whether the kind takes only numbers (so addNumber serves).
    static bool numeric(TGridSummaryKind kind)
    {
        return kind == TGridSummaryKind::Sum || kind == TGridSummaryKind::Average;
    }
    // Count: the number of rows; the others: empty when no value counted.
    QVariant result() const;

    // The summary's text: with kind None the format itself; a number through the
    // format pattern ("0 stuks" with 3 gives "3 stuks"); without a format, the
    // column's own text of the value.
    static QString text(const TGridSummaryDef &def, const QVariant &value, const TGridColumn *column);

private:
    TGridSummaryKind m_kind;
    long long m_rows = 0;
    long long m_numbers = 0;
    double m_sum = 0;
    QVariant m_min;
    QVariant m_max;
};

// Short names used in stored layouts and the footer menu.
QString GridSummaryKindName(TGridSummaryKind kind);
bool GridSummaryKindFromName(const QString &name, TGridSummaryKind &kind);
