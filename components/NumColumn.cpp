/*
 * Keeps the settings of one grid column and holds its data type, numeric type and parameter kind
 * consistent with each other. Most setters store the value and end in Changed, which hands the
 * column to its grid; several return early when nothing changes. Switching between number, text
 * and check box also has the grid set the column up again before that report.
 */
#include "components/NumColumn.h"

#include "components/NumGrid.h"
#include "components/PXUTIL32.h"

#include <QHeaderView>
#include <cmath>

TNumColumn::TNumColumn(TNumGrid *grid, int index)
    : m_grid(nullptr), m_index(index), m_title(std::make_unique<TNumColTitle>(this))
{
    // No change reports while the column is made.
    if (grid) {
        m_font = grid->font();
        m_color = grid->palette().color(QPalette::Base);
        m_width = grid->horizontalHeader()->defaultSectionSize();
        m_title->SetFont(grid->TitleFont());
        m_title->SetColor(grid->palette().color(QPalette::Button));
    }
    QStringList lines;
    // Without a grid two title lines are made, and a grid that counts none still gets one. Column
    // 3 with two lines reads "Title 3,1" and "Title 3,2".
    const int n = grid ? std::max(1, grid->TitleLineCount()) : 2;
    for (int l = 1; l <= n; ++l)
        lines << QStringLiteral("Title %1,%2").arg(index).arg(l);
    m_title->SetCaption(lines.join(QStringLiteral("\r\n")));
    m_grid = grid;
}

TNumColumn::~TNumColumn() = default;

void TNumColumn::Changed()
{
    if (m_grid) m_grid->ColumnChanged(this);
}

void TNumColumn::SetAlignment(Qt::Alignment a)
{
    m_alignment = a;
    Changed();
}

void TNumColumn::SetColor(const QColor &c)
{
    m_color = c;
    Changed();
}

void TNumColumn::SetFont(const QFont &f)
{
    m_font = f;
    Changed();
}

void TNumColumn::SetReadOnly(bool b)
{
    m_readOnly = b;
    Changed();
}

void TNumColumn::SetWidth(int w)
{
    // Width() gives -1 for a hidden column, so writing that back must not overwrite the kept
    // width.
    if (w == -1) return;
    m_width = w;
    Changed();
}

void TNumColumn::SetVisible(bool b)
{
    m_visible = b;
    Changed();
}

int TNumColumn::Decimals() const
{
    return m_numericType == ntParType ? FormatDecimalCount(EffectiveFormat()) : m_decimals;
}

void TNumColumn::SetDecimals(int d)
{
    const int nd = IsFloatType(m_dataType) ? std::max(0, d) : 0;
    if (nd == m_decimals) return;
    m_decimals = nd;
    Changed();
}

void TNumColumn::SetDigits(int d)
{
    m_digits = std::max(0, d);
    Changed();
}

void TNumColumn::applyTypeRange()
{
    // A limit that fits the new type stays, and another becomes the type's own end: a maximum of
    // 70000 becomes 255 for dtByte.
    if (std::isnan(m_min) || m_min < DataTypeLow(m_dataType) || m_min > DataTypeHigh(m_dataType))
        m_min = DataTypeLow(m_dataType);
    if (std::isnan(m_max) || m_max < DataTypeLow(m_dataType) || m_max > DataTypeHigh(m_dataType))
        m_max = DataTypeHigh(m_dataType);
}

void TNumColumn::SetMax(Extended v)
{
    // Each limit is cut at the other, so order matters: from 0 and 0, SetMin(10) gives 0 unless
    // SetMax(100) came first.
    m_max = v < m_min ? m_min : v;
    Changed();
}

void TNumColumn::SetMin(Extended v)
{
    m_min = v > m_max ? m_max : v;
    Changed();
}

void TNumColumn::SetDataType(TDataType dt)
{
    if (dt == m_dataType) return;
    m_dataType = dt;
    if (dt != dtExtended) m_parType = ptNone;
    if (!IsFloatType(dt)) {
        m_numericType = ntGeneral;
        m_decimals = 0;
    }
    applyTypeRange();
    Changed();
}

void TNumColumn::SetNumericType(TNumericType nt)
{
    if (nt == m_numericType) return;
    m_numericType = IsFloatType(m_dataType) ? nt : ntGeneral;
    if (m_numericType != ntParType) m_parType = ptNone;
    Changed();
}

void TNumColumn::SetParType(TParType pt)
{
    if (pt == m_parType) return;
    m_parType = pt;
    // A kind forces ntParType and dtExtended; going back to ptNone leaves both as they are.
    if (pt != ptNone) {
        m_numericType = ntParType;
        if (m_dataType != dtExtended) {
            m_dataType = dtExtended;
            applyTypeRange();
        }
    }
    Changed();
}

void TNumColumn::SetCustomScale(Extended s)
{
    // Formatting a scaled number divides by this factor, so values next to zero are ignored.
    if (std::fabs(s) <= 1e-14L) return;
    m_customScale = s;
    Changed();
}

void TNumColumn::SetScaleOffset(Extended o)
{
    m_scaleOffset = o;
    Changed();
}

void TNumColumn::SetCustomFormat(const QString &f)
{
    m_customFormat = f;
    Changed();
}

void TNumColumn::SetCustomUnitStr(const QString &s)
{
    m_customUnitStr = s;
    Changed();
}

void TNumColumn::SetTrimZeroes(bool b)
{
    m_trimZeroes = b;
    Changed();
}

void TNumColumn::SetStringCol(bool b)
{
    if (b == m_stringCol) return;
    m_stringCol = b;
    // A check-box column is also a text column, so turning text off ends the check boxes too.
    if (!b) m_checkBoxCol = false;
    if (m_grid) m_grid->InitCol(m_index);
    Changed();
}

void TNumColumn::SetCheckBoxCol(bool b)
{
    if (b == m_checkBoxCol) return;
    m_checkBoxCol = b;
    if (b) m_stringCol = true;
    if (m_grid) m_grid->InitCol(m_index);
    Changed();
}

void TNumColumn::SetDefaultStr(const QString &s)
{
    // Text and expressions are kept as given. A number is read as an unscaled value and formatted
    // once, with the settings of this moment.
    if (m_stringCol || ExpressionCol())
        m_defaultStr = s;
    else
        m_defaultStr = FormatNumValue(m_dataType, m_numericType, m_digits, LenientStrToFloatDef(s, 0),
                                      m_decimals, m_parType, m_unitSystem, m_customFormat, m_customScale,
                                      m_scaleOffset, false, m_trimZeroes);
}

void TNumColumn::SetValidate(bool b)
{
    m_validate = b;
}

void TNumColumn::SetUnitSystem(TUnitSystem us)
{
    // The first call just states which system the cells are in. Later calls on a numeric column
    // leave both the cells and the change of system to the grid.
    if (m_grid && UnitSystemSet && !m_stringCol && !ExpressionCol()) {
        m_grid->convertUnitSystem(this, us);
    } else {
        m_unitSystem = us;
        if (OnUnitSystemChange && m_grid) OnUnitSystemChange(m_grid);
        Changed();
    }
    UnitSystemSet = true;
}

void TNumColumn::SetUnitSystemDirect(TUnitSystem us)
{
    // UnitSystemSet stays as it was, so a first SetUnitSystem after this still converts nothing.
    m_unitSystem = us;
}

QString TNumColumn::UnitText() const
{
    if (!m_customUnitStr.isEmpty()) return m_customUnitStr;
    return ParTypeUnit(m_parType, m_unitSystem).trimmed();
}

QString TNumColumn::EffectiveFormat() const
{
    return m_customFormat.isEmpty() ? ParTypeFormat(m_parType, m_unitSystem) : m_customFormat;
}

void TNumColumn::Assign(const TNumColumn &s)
{
    // The fields are copied past the setters, whose coupling and cutting would otherwise act on
    // half-copied values.
    m_color = s.m_color;
    m_width = s.m_width;
    m_font = s.m_font;
    m_alignment = s.m_alignment;
    m_readOnly = s.m_readOnly;
    m_title->Assign(*s.m_title);
    PopupMenu = s.PopupMenu;
    m_visible = s.m_visible;
    m_decimals = s.m_decimals;
    m_digits = s.m_digits;
    m_max = s.m_max;
    m_min = s.m_min;
    m_dataType = s.m_dataType;
    m_numericType = s.m_numericType;
    m_parType = s.m_parType;
    m_unitSystem = s.m_unitSystem;
    m_customScale = s.m_customScale;
    m_scaleOffset = s.m_scaleOffset;
    m_customFormat = s.m_customFormat;
    m_customUnitStr = s.m_customUnitStr;
    m_stringCol = s.m_stringCol;
    m_checkBoxCol = s.m_checkBoxCol;
    m_validate = s.m_validate;
    m_trimZeroes = s.m_trimZeroes;
    Changed();
}
