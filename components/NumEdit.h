#pragma once
// Single-line edit that holds one number: display kinds, parameter kinds with
// units, value types with their ranges, key filter, range check and typed
// expressions.
#include "platform/format/FormatSettings.h"

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <array>
#include <functional>

enum TDataType
{
    dtByte,
    dtDouble,
    dtExtended,
    dtInteger,
    dtShortint,
    dtSingle,
    dtSmallInt,
    dtWord
};
enum TNumericType
{
    ntGeneral,
    ntExponent,
    ntFixed,
    ntNumber,
    ntCurrency,
    ntParType
};
enum TUnitSystem
{
    usSI,
    usImperial
};
enum TParType
{
    ptNone,
    ptAngle,
    ptArea,
    ptConcM,
    ptConcV,
    ptCount,
    ptCpS,
    ptdB,
    ptEnergy,
    ptForce,
    ptFraction,
    ptH,
    ptMomInertia,
    ptLength,
    ptMass,
    ptMassflow,
    ptMu,
    ptNrpm,
    ptPercent,
    ptPress,
    ptPR,
    ptPower,
    ptQ,
    ptRatio,
    ptRho,
    ptSFCshaft,
    ptTemp,
    ptTime,
    ptTorque,
    ptTSFC,
    ptVelocity,
    ptVolume,
    ptZp,
    pthtcoef
};
constexpr int ParTypeCount = pthtcoef + 1;

bool IsFloatType(TDataType dt);
// Lowest and highest value of a value type.
Extended DataTypeLow(TDataType dt);
Extended DataTypeHigh(TDataType dt);

// One parameter kind: display format (a FormatFloat pattern), unit text and
// factor (SI base unit per shown unit), for SI and imperial.
struct TParTypeEntry
{
    TParType kind;
    const char *siFormat;
    const char *siUnit;
    double siFactor;
    const char *impFormat;
    const char *impUnit;
    double impFactor;
};
extern const std::array<TParTypeEntry, ParTypeCount> ParTypeTable;

QString ParTypeFormat(TParType pt, TUnitSystem us);
QString ParTypeUnit(TParType pt, TUnitSystem us);
double ParTypeFactor(TParType pt, TUnitSystem us);
// Number of "0"/"#" places right after the decimal point of a pattern.
int FormatDecimalCount(const QString &format);
// Characters from the pattern's "E" (either case) to its end; 0 without one.
int FormatExponentLength(const QString &format);

// The display text of a value. `scaled`: the number is value / customScale +
// scaleOffset (and, for a parameter kind, divided by the table factor);
// otherwise the value itself, with the pattern's decimals moved by the factor.
QString FormatNumValue(TDataType dataType, TNumericType numericType, int digits, Extended value, int decimals,
                       TParType parType, TUnitSystem unitSystem, const QString &customFormat,
                       Extended customScale, Extended scaleOffset, bool scaled, bool trimZeroes);

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TGetNumTextEvent =
    std::function<void(QObject *Sender, Extended AValue, Extended AScaledValue, QString &NumText)>;
using TSetNumValueEvent = std::function<void(QObject *Sender, const QString &NumText, Extended &AValue)>;
using TGetNumValueEvent = std::function<void(QObject *Sender, Extended &AValue)>;
using TRangeValidateEvent = std::function<void(QObject *Sender, Extended AValue, Extended AMin, Extended AMax,
                                               QString &ErrorMessage)>;
// Asked by the expression parser for each variable name of an expression.
using TOnCheckVariableEvent =
    std::function<void(QObject *Sender, const QString &Sname, bool &CheckOK, bool &VarIsNull)>;

// Evaluates a typed expression: the parser is created with `owner`, gets the
// identification text and the variable check, and returns the expression's
// value. Errors are thrown. The expression parser unless replaced; an empty
// evaluator puts the parser back.
using TNumExprEvaluator =
    std::function<Extended(QObject *owner, const QString &idString,
                           const TOnCheckVariableEvent &onCheckVariable, const QString &expression)>;
void SetNumExprEvaluator(TNumExprEvaluator evaluator);
const TNumExprEvaluator &NumExprEvaluator();

// True when the window is visible and its focused control is a Cancel button: a
// button whose dynamic property "ModalResult" is mrCancel, or the reject button
// of a QDialogButtonBox.
bool CancelButtonFocused(const QWidget *window);

// --- Key filter, without a screen ---

struct TNumKeyContext
{
    TNumericType numericType = ntGeneral;
    bool integerType = false;
    bool expressionCapable = false;
    int decimals = 2;          // stored Decimals
    int effectiveDecimals = 2; // Decimals as the property reads it
    int maxLength = 12;
    int exponentLength = 4; // of the effective display format
    QChar decimalSeparator = QLatin1Char(',');
};

struct TNumKeyState
{
    QString text;
    int cursor = 0;
    int selStart = 0;
    int selLength = 0;
};

enum class TNumKeyVerdict
{
    Insert, // insert `key` at the cursor of `state` (replacing its selection)
    Refuse, // beep, drop
    Drop,   // drop silently
    Done    // `state` is the new text; nothing to insert
};

struct TNumKeyResult
{
    TNumKeyVerdict verdict = TNumKeyVerdict::Drop;
    QChar key;
    TNumKeyState state;
};

// The rules for one typed character (backspace is QChar(8)).
TNumKeyResult NumEditKeyFilter(const TNumKeyContext &ctx, const TNumKeyState &state, QChar key);

// --- The edit ---

class TCustomNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomNumEdit(QWidget *parent = nullptr);
    ~TCustomNumEdit() override;

    // The value, read through OnGetNumValue; an expression-capable edit reads
    // its typed text first.
    Extended Value();
    void SetValue(Extended v);
    Extended Min() const { return FMin; }
    void SetMin(Extended v);
    Extended Max() const { return FMax; }
    void SetMax(Extended v);

    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType dt);
    TNumericType NumericType() const { return FNumericType; }
    void SetNumericType(TNumericType nt);
    TParType ParType() const { return FParType; }
    virtual void SetParType(TParType pt);
    TUnitSystem UnitSystem() const { return FUnitSystem; }
    virtual void SetUnitSystem(TUnitSystem us);
    // Under ntParType: the decimal places of the effective format.
    int Decimals() const;
    void SetDecimals(int d);
    int Digits() const { return FDigits; }
    void SetDigits(int d);
    Extended CustomScale() const { return FCustomScale; }
    void SetCustomScale(Extended s);
    Extended ScaleOffset() const { return FScaleOffset; }
    void SetScaleOffset(Extended o);
    QString CustomFormat() const { return Fcustomformat; }
    void SetCustomFormat(const QString &f);
    // The custom format, else the table format of the kind and unit system.
    QString EffectiveFormat() const;
    bool TrimZeroes() const { return FTrimZeroes; }
    void SetTrimZeroes(bool b);
    bool AllowEmpty() const { return FAllowEmpty; }
    void SetAllowEmpty(bool b);
    bool ClearIsNaN() const { return FClearIsNaN; }
    void SetClearIsNaN(bool b) { FClearIsNaN = b; }
    bool InhibitExprCheckVar() const { return FInhibitExprCheckVar; }
    void SetInhibitExprCheckVar(bool b) { FInhibitExprCheckVar = b; }
    bool Validate() const { return FValidate; }
    void SetValidate(bool b);
    bool TabOnEnterKey() const { return FTabOnEnterKey; }
    void SetTabOnEnterKey(bool b) { FTabOnEnterKey = b; }
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool b) { FAutoSelect = b; }
    bool CopyEnabled() const { return FCopyEnabled; }
    virtual void SetCopyEnabled(bool b) { FCopyEnabled = b; }
    bool CopyVisible() const { return FCopyVisible; }
    virtual void SetCopyVisible(bool b) { FCopyVisible = b; }
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment a);
    QColor NegativeColor() const { return FNegColor; }
    void SetNegativeColor(const QColor &c);
    QColor ReadOnlyFontColor() const { return FReadOnlyFontColor; }
    void SetReadOnlyFontColor(const QColor &c);
    // Font colour of values of 0 and more.
    QColor FontColor() const { return OldColor; }
    void SetFontColor(const QColor &c);
    // Longest text the user may type.
    int MaxTextLength() const { return FMaxLength; }

    // Reads the typed text into the value; true when a value was taken.
    bool UpdateValue(bool Exiting);
    QString GetValueString(Extended AValue);
    Extended GetFValue();
    // Range check; shows its message on failure.
    bool Valid(Extended AValue);
    virtual void ShowValue();
    void ApplyTypeRange();
    void Clear();
    // Pastes the clipboard as a number (refused when unreadable, out of range or too long).
    void PasteValue();

    int AsByte();
    double AsDouble();
    int AsInteger();
    int AsLongint();
    int AsShortInt();
    float AsSingle();
    int AsWord();

    // An edit with OnExprCheckVariable (and InhibitExprCheckVar off) takes expressions.
    bool ExpressionCapable() const;
    // True while the change notification runs.
    bool Changing = false;
    // False after a typed number failed its check.
    bool IsValid = true;

    TGetNumTextEvent OnGetNumText;
    TSetNumValueEvent OnSetNumValue;
    TGetNumValueEvent OnGetNumValue;
    TRangeValidateEvent OnRangeValidate;
    TOnCheckVariableEvent OnExprCheckVariable;
    TNotifyEvent OnParTypeChange;
    TNotifyEvent OnUnitSystemChange;
    TNotifyEvent OnChange;

protected:
    virtual QString GetExprIDstring() { return QString(); }
    virtual void Change();
    // The number of a plain text, converted by factor, offset and scale.
    Extended ConvertNumber(Extended number) const;
    bool PlainNumber(const QString &text, Extended &number) const;

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    TParType FParType = ptNone;

private:
    void applyColors(bool negative);
    void takeFocusAfterError();
    bool reportConversionError(const QString &text);
    bool updatePlain(bool exiting);
    bool updateExpression(bool exiting);
    void setTextKeepingValue(const QString &text);
    TNumKeyContext keyContext() const;

    TUnitSystem FUnitSystem = usSI;
    bool FCopyEnabled = true;
    bool FCopyVisible = true;
    Extended FCustomScale = 1.0;
    Extended FScaleOffset = 0;
    QString Fcustomformat;
    bool FTrimZeroes = false;
    bool FAllowEmpty = false;
    QColor FReadOnlyFontColor = Qt::blue;
    Qt::Alignment FAlignment = Qt::AlignRight;
    quint16 FDecimals = 2;
    quint16 FDigits = 12;
    bool FFocused = false;
    Extended FMax = 0;
    Extended FMin = 0;
    QColor FNegColor = Qt::black;
    TNumericType FNumericType = ntGeneral;
    QColor OldColor;
    QColor OldTNIColor;
    TDataType FDataType = dtExtended;
    bool FTabOnEnterKey = false;
    Extended FValue = 0;
    bool FValidate = true;
    bool FInhibitExprCheckVar = false;
    bool FClearIsNaN = false;
    bool FAutoSelect = true;
    int FMaxLength = 12;
    bool m_updating = false;
    bool m_applyingColors = false;
};

class TNumEdit : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TNumEdit(QWidget *parent = nullptr) : TCustomNumEdit(parent) {}
};
