// Status flags of letters and notes: a text of one character per group
// (1 printed, 2 send state, 3 test, 4 sent kind, 5 received kind), so that SQL
// can select on it.
#include "trade/AflevDM.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "trade/StatusImageList.h"

#include <QPainter>
#include <algorithm>
#include <array>

namespace {

// Groups fill the first five positions; the others are padding.
constexpr int StatusLength = 10;

struct StatusCode
{
    int position; // 1-based
    char digit;
};

// By ordinal of TKBstatusvalue.
constexpr std::array<StatusCode, 16> StatusCodes = {{
    {1, '1'}, // svPrinted
    {2, '1'}, // svEKBoutbox
    {2, '7'}, // svEKBoutbox_ConfirmReply
    {2, '2'}, // svEKBsent
    {2, '3'}, // svEKBfail
    {2, '4'}, // svEKBconfirmed
    {2, '5'}, // svEKBconfirmerror
    {2, '6'}, // svEKBdeleteconfirmed
    {3, '1'}, // svEKBtest
    {4, '1'}, // svEKBsentoriginal
    {4, '2'}, // svEKBsentreplace
    {4, '3'}, // svEKBsentdelete
    {5, '1'}, // svEKBreceivedoriginal
    {5, '2'}, // svEKBreceivedcorrected
    {5, '3'}, // svEKBreceivedreplaced
    {5, '4'}, // svEKBreceiveddeleted
}};

// The value of a group with that digit; none when the digit belongs to no value
// of the group (also for any character that is no digit).
bool valueOf(int position, QChar c, TKBstatusvalue &value)
{
    // The index found here is cast to TKBstatusvalue, so the table must keep the order of that
    // enumeration. A new value inserted in one of them alone would shift the meaning of those
    // after it.
    for (int i = 0; i < int(StatusCodes.size()); ++i) {
        if (StatusCodes[std::size_t(i)].position == position &&
            c == QLatin1Char(StatusCodes[std::size_t(i)].digit)) {
            value = TKBstatusvalue(i);
            return true;
        }
    }
    // The output parameter is left unset here, so a caller may read it after true alone.
    return false;
}

// Image column offsets in a cell.
constexpr int PrintedOffset = 2;
// The columns are 20 pixels apart, so an image wider than that would run into the next one.
constexpr int SendStateOffset = 22;
constexpr int ReceivedOffset = 42;
constexpr int TestOffset = 62;

} // namespace

// Values of one group share a position, so turning one on replaces the other: svEKBconfirmed on a
// text with svEKBsent changes the second character from "2" to "4". Turning a value off blanks the
// position whatever digit it held.
QString TAflevDMod::NewStatusStr(const QString &OldstatusStr, TKBstatusvalue StatusVal, bool TurnOn)
{
    QString s = OldstatusStr;
    // A short or empty text is filled with blanks first, so that the position written below
    // exists. Text beyond ten characters is kept.
    if (s.size() < StatusLength) s += QString(StatusLength - s.size(), QLatin1Char(' '));
    // at() throws for a value outside the table, before the text is changed.
    const StatusCode code = StatusCodes.at(std::size_t(StatusVal));
    s[code.position - 1] = TurnOn ? QLatin1Char(code.digit) : QLatin1Char(' ');
    return s;
}

// The reverse of NewStatusStr. Each position gives at most one value: "12" gives svPrinted and
// svEKBsent, and an empty text gives an empty set.
TKBstatus TAflevDMod::GetKBstatus(const QString &StatusStr)
{
    QString s = StatusStr.left(StatusLength);
    // Padding a short text lets the loop read all five positions. A "0" belongs to no value in the
    // table, so it adds nothing.
    s += QString(StatusLength - s.size(), QLatin1Char('0'));
    TKBstatus result;
    for (int position = 1; position <= 5; ++position) {
        QChar c = s[position - 1];
        if (c == QLatin1Char(' ')) c = QLatin1Char('0');
        TKBstatusvalue v;
        if (valueOf(position, c, v)) result.Include(v);
    }
    return result;
}

// Edits and posts the field's dataset at once; the caller needs no Post of its own.
void TAflevDMod::SetKBstatus(TField *Fld, TKBstatusvalue StatusValue, bool TurnOn)
{
    if (!Fld) throw EDatabaseError(QStringLiteral("Geen statusveld"));
    TDataSet &ds = Fld->DataSet();
    ds.Edit();
    Fld->SetAsString(NewStatusStr(Fld->AsString(), StatusValue, TurnOn));
    ds.Post();
}

// These states share position 2, so at most one holds and the order of the tests does not matter.
// An empty text comes back when nothing was sent, and also for svEKBdeleteconfirmed and
// svEKBoutbox_ConfirmReply.
QString TAflevDMod::GetKBstatusString(const QString &sStatusString)
{
    const TKBstatus st = GetKBstatus(sStatusString);
    if (st.Contains(svEKBfail)) return QStringLiteral("Zenden mislukt");
    if (st.Contains(svEKBoutbox)) return QStringLiteral("In postbus");
    if (st.Contains(svEKBsent)) return QStringLiteral("Verzonden");
    if (st.Contains(svEKBconfirmed)) return QStringLiteral("Ontvangst bevestigd");
    if (st.Contains(svEKBconfirmerror)) return QStringLiteral("Foutmelding in bevestiging");
    return {};
}

// Works out which images go where without painting, so the result can be checked without a
// painter. A null status gives no images.
QList<TStatusImagePlacement> TAflevDMod::StatusImagePlacements(const QRect &ARect, const QVariant &AStatus,
                                                               QSize imageSize)
{
    QList<TStatusImagePlacement> out;
    if (!AStatus.isValid() || AStatus.isNull()) return out;
    const TKBstatus st = GetKBstatus(AStatus.toString());
    // Centred in height: a cell with top 100 and height 20 puts an image of 16 at 102. An image
    // higher than the cell starts at the cell's top instead of above it.
    const int top = std::max(ARect.top(), ARect.top() + (ARect.height() - imageSize.height()) / 2);
    const auto place = [&](int offset, int image) {
        out.append({image, QPoint(ARect.left() + offset, top)});
    };

    if (st.Contains(svPrinted)) place(PrintedOffset, 0);

    static constexpr std::pair<TKBstatusvalue, int> SendStates[] = {
        {svEKBfail, 5},
        {svEKBoutbox, 2},
        {svEKBsent, 3},
        {svEKBconfirmed, 4},
        {svEKBconfirmerror, 6},
        {svEKBdeleteconfirmed, 7},
        {svEKBoutbox_ConfirmReply, 13},
    };
    // The group holds a single digit, so one image at most is placed in this column.
    for (const auto &[value, image] : SendStates) {
        if (st.Contains(value)) {
            place(SendStateOffset, image);
            break;
        }
    }

    static constexpr std::pair<TKBstatusvalue, int> ReceivedKinds[] = {
        {svEKBreceivedoriginal, 8},
        {svEKBreceivedcorrected, 11},
        {svEKBreceivedreplaced, 12},
        {svEKBreceiveddeleted, 15},
    };
    for (const auto &[value, image] : ReceivedKinds) {
        if (st.Contains(value)) {
            place(ReceivedOffset, image);
            break;
        }
    }

    if (st.Contains(svEKBtest)) place(TestOffset, 9);
    return out;
}

// The image list must be set before this is called, since its image size decides the placing.
void TAflevDMod::DrawStatusIncxCanvasRect(QPainter &ACanvas, const QRect &ARect,
                                          const QVariant &AStatus) const
{
    for (const TStatusImagePlacement &p : StatusImagePlacements(ARect, AStatus, m_statusImages->ImageSize()))
        m_statusImages->Draw(ACanvas, p.TopLeft, p.ImageIndex);
}

// The painter returned keeps a pointer to this module, so the module must outlive the grid that
// uses it. For other columns it returns false and paints nothing.
TGridCellPainter TAflevDMod::StatusCellPainter(const QString &columnName, const QString &statusField) const
{
    return [this, columnName, statusField](QPainter &painter, const QRect &rect, const TGridRow &row,
                                           const TGridColumn &column, const TGridCellStyle &style) {
        if (column.name().compare(columnName, Qt::CaseInsensitive) != 0) return false;
        painter.fillRect(rect, style.background.isValid() ? style.background : QColor(Qt::white));
        // The status comes from the row being painted, not from the dataset's current record,
        // which can be another row.
        DrawStatusIncxCanvasRect(painter, rect, row.value(statusField));
        return true;
    };
}
