/*
 * Keeps column 0 of a numeric grid rising from row to row. New rows get a time derived from their
 * neighbours, and edits are compared with the rows above and below. The comparisons go through
 * timeOf, which turns cell text into a scaled number, while the kept copy of the first data row
 * holds the plain cell numbers. Checks are silent while the grid is being created, resized or
 * loaded, because its rows are incomplete then.
 */
#include "components/TimeSeriesGrid.h"

#include "components/NumInpDlgForm.h"
#include "components/PXUTIL32.h"
#include "platform/ui/Message.h"

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

TTimeSeriesGrid::TTimeSeriesGrid(QWidget *parent) : TNumGrid(parent), TimeQuery(NumInputQuery)
{
    setObjectName(QStringLiteral("TimeSeriesGrid"));
    // The flag keeps the time checks off while rows and the time column are still being set up.
    // takeTimeRow comes last because it copies what InitCells left in the cells.
    m_creating = true;
    SetRowCount(2);
    Column(0)->SetParType(ptTime);
    Column(0)->Title()->SetCaption(QStringLiteral("Time"));
    InitCells();
    m_creating = false;
    ResetTitles();
    takeTimeRow();
}

double TTimeSeriesGrid::timeOf(int ARow) const
{
    // Zero stands for a row outside the data as well as for unreadable text, so callers cannot
    // tell these from a real time of 0.
    if (ARow < FixedRows() || ARow >= RowCount()) return 0;
    double x = 0;
    if (!LenientTryStrToFloat(Cells(0, ARow).trimmed(), x)) return 0;
    const TNumColumn *col = Column(0);
    long double v = x;
    // With a factor of 60, an offset of 30 and a scale of 2, a cell showing 1.5 becomes 90 and
    // then (90 - 30) * 2 = 120.
    if (col->NumericType() == ntParType) v *= ParTypeFactor(col->ParType(), col->UnitSystem());
    return double((v - col->ScaleOffset()) * col->CustomScale());
}

bool TTimeSeriesGrid::timeChecksOff() const
{
    return m_resizing || m_creating || m_readingStream || m_initCells;
}

void TTimeSeriesGrid::takeTimeRow()
{
    // Both lists get one entry per grid column, so they share an index; text columns and
    // unreadable cells keep 0 in TimeRow.
    TimeRow.assign(std::size_t(ColCount()), 0.0);
    TimeRowStrings.clear();
    const int r = FixedRows();
    for (int c = 0; c < ColCount(); ++c) {
        TimeRowStrings << Cells(c, r);
        double x = 0;
        if (c < Columns()->Count() && !Column(c)->StringCol() &&
            LenientTryStrToFloat(Cells(c, r).trimmed(), x))
            TimeRow[std::size_t(c)] = x;
    }
}

void TTimeSeriesGrid::SizeChanged()
{
    if (Columns()->Count() > 0 && RowCount() > FixedRows()) takeTimeRow();
}

void TTimeSeriesGrid::SetTimeRowtoRow(int ARow)
{
    // Stops at the shorter of the grid and the kept row, so columns added since the copy are left
    // alone.
    for (int c = 0; c < std::min<int>(ColCount(), int(TimeRowStrings.size())); ++c) {
        if (Column(c)->StringCol() || Column(c)->ExpressionCol())
            SetCells(c, ARow, TimeRowStrings[c]);
        else
            SetCells(c, ARow, ValueText(c, ARow, TimeRow[std::size_t(c)], false));
    }
}

void TTimeSeriesGrid::InitRow(int ARow)
{
    if (ARow <= FixedRows() || Columns()->Count() == 0) {
        TNumGrid::InitRow(ARow);
        return;
    }
    const double prev = timeOf(ARow - 1);
    double t = prev + 1;
    // A following row with an empty time cell does not count as a neighbour, since timeOf would
    // read it as 0.
    const bool hasNext = ARow + 1 < RowCount() && !Cells(0, ARow + 1).trimmed().isEmpty();
    if (hasNext)
        t = (prev + timeOf(ARow + 1)) / 2;
    else if (ARow == RowCount() - 1 && RowCount() > 3 && ARow - 2 >= FixedRows())
        t = prev + (prev - timeOf(ARow - 2));
    // Between 10 and 20 the new row gets 15. At the end of a longer series the last step is
    // repeated, so 0 and 10 are followed by 20; otherwise 1 is added to the time above.
    SetDValues(0, ARow, t);
    for (int c = 1; c < ColCount(); ++c)
        SetCells(c, ARow, Cells(c, ARow - 1));
    if (AfterInitRow) AfterInitRow(this, ARow);
}

void TTimeSeriesGrid::InsertRow(int ARow)
{
    if (RowCountFixed) return;
    // A series that starts at 0 keeps its first row: an insert at or above it goes below it
    // instead.
    if (ARow <= FixedRows() && timeOf(FixedRows()) < 1e-14) ARow = FixedRows() + 1;
    TNumGrid::InsertRow(ARow);
    // The row is read back from the grid, because the base insert decides where the new row ends
    // up.
    ARow = Row();
    if (ARow - 1 >= FixedRows()) {
        const double prev = timeOf(ARow - 1);
        if (ARow + 1 >= RowCount()) {
            SetDValues(0, ARow, prev + 1);
        } else {
            const double next = timeOf(ARow + 1);
            // Neighbours that do not ascend have no usable midpoint, so the time is then left as
            // the base insert made it.
            if (next > prev) SetDValues(0, ARow, (prev + next) / 2);
        }
    }
    if (FixedCols() > 0 && AllowDataDialog) TimeEditDialog(ARow);
}

void TTimeSeriesGrid::TimeEditDialog(int ARow)
{
    m_timeDialogCancelled = false;
    const QString caption = Column(0)->Title()->Caption();
    double lo = -1000000;
    double hi = 1e15;
    QString bounds;
    if (ARow > FixedRows()) {
        lo = timeOf(ARow - 1);
        bounds += QStringLiteral("larger than ") + Cells(0, ARow - 1);
    }
    if (ARow + 1 < RowCount()) {
        hi = timeOf(ARow + 1);
        bounds += QStringLiteral("   smaller than ") + Cells(0, ARow + 1);
    }
    if (!(hi >= lo + 1e-14) && !m_initCells) {
        MessageDlg(caption + QStringLiteral(" column not ascending in ") + OwnerName() + kCrLf +
                       QStringLiteral("please update grid"),
                   TMsgDlgType::mtError, mbOK, mbOK, this);
        return;
    }
    QString prompt = QStringLiteral("Enter ") + caption + QStringLiteral(" value");
    if (!bounds.isEmpty()) prompt += kCrLf + bounds;
    const QString old = Cells(0, ARow);
    const TNumericType nt = Column(0)->ParType() == ptCount ? ntFixed : ntGeneral;
    // Asks again until CheckCell accepts the value, each round starting from the time now in the
    // cell. Cancelling, or having no TimeQuery, puts the old text back.
    for (;;) {
        double v = timeOf(ARow);
        if (!TimeQuery ||
            !TimeQuery(caption + QStringLiteral(" series table"), prompt, 0, nt, 0, lo, hi, v)) {
            SetCells(0, ARow, old);
            m_timeDialogCancelled = true;
            return;
        }
        SetDValues(0, ARow, v);
        if (CheckCell(0, ARow)) return;
    }
}

bool TTimeSeriesGrid::CheckRow(int ARow)
{
    if (!TNumGrid::CheckRow(ARow)) return false;
    if (timeChecksOff() || ARow <= FixedRows()) return true;
    // Only the row above is compared; checking the rows one after another covers the series. Times
    // 5 and 5 fail, as 5 is more than 5 - 1e-14.
    if (timeOf(ARow - 1) > timeOf(ARow) - 1e-14) {
        MessageDlg(Column(0)->Title()->Caption() + QStringLiteral(" column not ascending in ") + OwnerName() +
                       kCrLf + QStringLiteral("please update grid !"),
                   TMsgDlgType::mtWarning, mbOK, mbOK, this);
        return false;
    }
    return true;
}

bool TTimeSeriesGrid::CheckCell(int ACol, int ARow)
{
    if (!TNumGrid::CheckCell(ACol, ARow)) return false;
    if (ACol != 0 || timeChecksOff() || Loading || ARow < FixedRows() || ARow >= RowCount()) return true;
    const double t = timeOf(ARow);
    const QString caption = Column(0)->Title()->Caption();
    const QString head = Cells(0, ARow) + QStringLiteral(" is no valid numeric input.") + kCrLf + caption;
    // One edit can break the order on either side, so both neighbours are tested: with 10 above
    // and 20 below, 25 passes here and fails the next test.
    if (ARow > FixedRows() && timeOf(ARow - 1) > t - 1e-14) {
        showError(head + QStringLiteral(" value less than prior row time !") + kCrLf + QStringLiteral("in ") +
                      OwnerName(),
                  ACol, ARow);
        return false;
    }
    if (ARow + 1 < RowCount() && timeOf(ARow + 1) < t + 1e-14) {
        showError(head + QStringLiteral(" value exceeds next row time") + kCrLf + QStringLiteral("in ") +
                      OwnerName(),
                  ACol, ARow);
        return false;
    }
    return true;
}
