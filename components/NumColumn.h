#pragma once
// One typed column of a numeric grid: a numeric column formatted like a
// numeric edit, a text column, or a check-box column.
#include "components/NumColTitle.h"
#include "components/NumEdit.h"

#include <memory>

class TNumGrid;
class QMenu;

using TGetColNumTextEvent =
    std::function<void(QObject *Sender, int ARow, Extended AValue, Extended AScaledValue, QString &NumText)>;
using TSetColNumValueEvent =
    std::function<void(QObject *Sender, int ARow, const QString &NumText, Extended &AValue)>;

class TNumColumn
{
public:
    TNumColumn(TNumGrid *grid, int index);
    ~TNumColumn();
    TNumGrid *Grid() const { return m_grid; }
    int Index() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);
    QFont Font() const { return m_font; }
    void SetFont(const QFont &f);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool b);
    TNumColTitle *Title() const { return m_title.get(); }
    // -1 while the column is hidden; setting -1 is ignored.
    int Width() const { return m_visible ? m_width : -1; }
    void SetWidth(int w);
    bool Visible() const { return m_visible; }
    void SetVisible(bool b);
    // Under ntParType: the decimal places of the effective format.
    int Decimals() const;
    void SetDecimals(int d);
    int Digits() const { return m_digits; }
    void SetDigits(int d);
    Extended Max() const { return m_max; }
    void SetMax(Extended v);
    Extended Min() const { return m_min; }
    void SetMin(Extended v);
    TDataType DataType() const { return m_dataType; }
    void SetDataType(TDataType dt);
    TNumericType NumericType() const { return m_numericType; }
    void SetNumericType(TNumericType nt);
    TParType ParType() const { return m_parType; }
    void SetParType(TParType pt);
    Extended CustomScale() const { return m_customScale; }
    void SetCustomScale(Extended s);
    Extended ScaleOffset() const { return m_scaleOffset; }
    void SetScaleOffset(Extended o);
    QString CustomFormat() const { return m_customFormat; }
    void SetCustomFormat(const QString &f);
    QString CustomUnitStr() const { return m_customUnitStr; }
    void SetCustomUnitStr(const QString &s);
    bool TrimZeroes() const { return m_trimZeroes; }
    void SetTrimZeroes(bool b);
    bool StringCol() const { return m_stringCol; }
    void SetStringCol(bool b);
    bool CheckBoxCol() const { return m_checkBoxCol; }
    void SetCheckBoxCol(bool b);
    // The text of a new cell; a numeric column keeps it as its formatted number.
    QString DefaultStr() const { return m_defaultStr; }
    void SetDefaultStr(const QString &s);
    bool Validate() const { return m_validate; }
    void SetValidate(bool b);
    TUnitSystem UnitSystem() const { return m_unitSystem; }
    // Converts the cells of a numeric column whose unit system was set before.
    void SetUnitSystem(TUnitSystem us);
    // Sets the system without converting the cells (a stream read).
    void SetUnitSystemDirect(TUnitSystem us);
    // False until the unit system was set once.
    bool UnitSystemSet = false;
    // The title's unit: CustomUnitStr, else the table unit of the kind and system.
    QString UnitText() const;
    // The column's custom format, else the table format of its kind and system.
    QString EffectiveFormat() const;
    // A column with OnExprCheckVariable takes expressions.
    bool ExpressionCol() const { return bool(OnExprCheckVariable) && !m_stringCol; }

    QMenu *PopupMenu = nullptr;
    int Tag = 0;
    bool AutoReformat = true;
    TNotifyEvent OnUnitSystemChange;
    TGetColNumTextEvent OnGetNumtext;
    TSetColNumValueEvent OnSetNumValue;
    TOnCheckVariableEvent OnExprCheckVariable;

    // Everything but the events, DefaultStr, AutoReformat and Tag.
    void Assign(const TNumColumn &source);
    // Re-lays the grid's titles, re-checks it and repaints.
    void Changed();

private:
    void applyTypeRange();
    TNumGrid *m_grid;
    int m_index;
    std::unique_ptr<TNumColTitle> m_title;
    Qt::Alignment m_alignment = Qt::AlignRight;
    QColor m_color;
    QFont m_font;
    bool m_readOnly = false;
    int m_width = 64;
    bool m_visible = true;
    int m_decimals = 2;
    int m_digits = 12;
    Extended m_max = 0;
    Extended m_min = 0;
    TDataType m_dataType = dtExtended;
    TNumericType m_numericType = ntGeneral;
    TParType m_parType = ptNone;
    Extended m_customScale = 1.0;
    Extended m_scaleOffset = 0;
    QString m_customFormat;
    QString m_customUnitStr;
    bool m_trimZeroes = false;
    bool m_stringCol = false;
    bool m_checkBoxCol = false;
    QString m_defaultStr;
    bool m_validate = true;
    TUnitSystem m_unitSystem = usSI;
};
