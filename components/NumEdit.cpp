/*
 * Shows, filters, parses and checks numbers in a line edit. The held value is in base units:
 * FormatNumValue takes scale, offset and unit factor out for display, and reading the text puts
 * them back. Typed characters pass NumEditKeyFilter, and leaving the field runs UpdateValue, which
 * parses a plain number or, where expressions are allowed, calls the replaceable evaluator, and
 * stores the result after the range check. Changing is set while change handlers run; it holds
 * back redisplay and conversion messages, so a handler can read the value without disturbing the
 * typing.
 */
#include "components/NumEdit.h"

#include "components/PXUTIL32.h"
#include "components/Parser10PX.h"
#include "platform/base/Errors.h"
#include "platform/ui/Message.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <cmath>
#include <limits>

// --- Value types and parameter kinds ---

bool IsFloatType(TDataType dt)
{
    return dt == dtDouble || dt == dtExtended || dt == dtSingle;
}

Extended DataTypeLow(TDataType dt)
{
    switch (dt) {
    case dtByte:
        return 0;
    case dtDouble:
        return -1.7e308L;
    case dtExtended:
        return -1.1e4932L;
    case dtInteger:
        // One above the smallest 32-bit integer, which makes the range symmetric around zero.
        return -2147483647.0L;
    case dtShortint:
        return -128;
    case dtSingle:
        return -3.4e38L;
    case dtSmallInt:
        return -32768;
    case dtWord:
        return 0;
    }
    return 0;
}

Extended DataTypeHigh(TDataType dt)
{
    switch (dt) {
    case dtByte:
        return 255;
    case dtDouble:
        return 1.7e308L;
    case dtExtended:
        return 1.1e4932L;
    case dtInteger:
        return 2147483647.0L;
    case dtShortint:
        return 127;
    case dtSingle:
        return 3.4e38L;
    case dtSmallInt:
        return 32767;
    case dtWord:
        return 65535;
    }
    return 0;
}

// The rows are looked up by the number of the kind, so they must stay in the order of the
// enumeration. Each holds pattern, unit and factor for SI and then the same for the other system.
// A factor is the size of one displayed unit in base units: 1 bar counts 100000 and 1 ft counts
// 0.3048. The texts are read as UTF-8.
const std::array<TParTypeEntry, ParTypeCount> ParTypeTable = {{
    {ptNone, "0.0000E+00", "", 1, "0.0000E+00", "", 1},
    {ptAngle, "0.######", "[°]", 1, "0.######", "[°]", 1},
    {ptArea, "0.0000##", "[m²]", 1, "0.0000##", "[ft²]", 0.092903},
    {ptConcM, "0.0000E+00", "[m%]", 1, "0.0000E+00", "[m%]", 1},
    {ptConcV, "0.0000E+00", "[v%]", 1, "0.0000E+00", "[v%]", 1},
    {ptCount, "0.#####", "", 1, "0.#####", "", 1},
    {ptCpS, "0.00", "[J/(kg K)]", 1, "0.00", "[Btu/(lb R)]", 4186.8},
    {ptdB, "0.0", "[dB]", 1, "0.0", "[dB]", 1},
    {ptEnergy, "0.00", "[kJ]", 1000, "0.00", "[Btu]", 1055.055598655},
    {ptForce, "0.000", "[kN]", 1000, "0.000", "[lbf]", 4.4482208939},
    {ptFraction, "0.0000", "[-]", 1, "0.0000", "[-]", 1},
    {ptH, "0.000", "[kJ/kg]", 1000, "0.000", "[Btu/lb]", 2325.99752906},
    {ptMomInertia, "0.####", "[kg m²]", 1, "0.###", "[lb ft²]", 0.04214004},
    {ptLength, "0.####", "[m]", 1, "0.####", "[in]", 0.0254},
    {ptMass, "0.000#", "[kg]", 1, "0.000#", "[lb]", 0.45359237},
    {ptMassflow, "0.000#", "[kg/s]", 1, "0.000#", "[lb/s]", 0.45359237},
    {ptMu, "0.0000E+00", "[N s/m²]", 1, "0.0000E+00", "[lb/(s ft)]", 47.88},
    {ptNrpm, "0", "[rpm]", 1, "0", "[rpm]", 1},
    {ptPercent, "0.00", "[%]", 1, "0.00", "[%]", 1},
    {ptPress, "0.000##", "[bar]", 100000, "0.0###", "[psi]", 6894.76},
    {ptPR, "0.000#", "[-]", 1, "0.000#", "[-]", 1},
    {ptPower, "0.00", "[kW]", 1000, "0.00", "[hp]", 745.7},
    {ptQ, "0.00", "[kW]", 1000, "0.00", "[Btu/s]", 1055.055598655},
    {ptRatio, "0.000###", "[-]", 1, "0.000###", "[-]", 1},
    {ptRho, "0.0000", "[kg/m³]", 1, "0.0000", "[lb/ft³]", 16.0185},
    {ptSFCshaft, "0.00000", "[kg/(kW h)]", 1.0 / 3600000, "0.00000", "[lb/(hp h)]", 0.00060828 / 3600},
    {ptTemp, "0.00", "[K]", 1, "0.00", "[R]", 5.0 / 9},
    {ptTime, "0.000##", "[s]", 1, "0.000##", "[s]", 1},
    {ptTorque, "0.###", "[N m]", 1, "0.###", "[lbf ft]", 1.35582},
    {ptTSFC, "0.00000", "[kg/(N h)]", 1.0 / 3600, "0.00000", "[lb/(lbf h)]", 2.8325e-05},
    {ptVelocity, "0.0", "[m/s]", 1, "0.0", "[ft/s]", 0.3048},
    {ptVolume, "0.00####", "[m³]", 1, "0.00####", "[ft³]", 0.028316846592},
    {ptZp, "0", "[m]", 1, "0", "[ft]", 0.3048},
    {pthtcoef, "0.00", "[W/(m² K)]", 1, "0.00", "[Btu/(s ft² R)]", 20430.2},
}};

static const TParTypeEntry &entry(TParType pt)
{
    const int i = int(pt);
    // A number outside the table falls back to the first row, ptNone.
    return ParTypeTable[std::size_t(i >= 0 && i < ParTypeCount ? i : 0)];
}

QString ParTypeFormat(TParType pt, TUnitSystem us)
{
    const TParTypeEntry &e = entry(pt);
    return QString::fromUtf8(us == usSI ? e.siFormat : e.impFormat);
}

QString ParTypeUnit(TParType pt, TUnitSystem us)
{
    const TParTypeEntry &e = entry(pt);
    return QString::fromUtf8(us == usSI ? e.siUnit : e.impUnit);
}

double ParTypeFactor(TParType pt, TUnitSystem us)
{
    const TParTypeEntry &e = entry(pt);
    return us == usSI ? e.siFactor : e.impFactor;
}

// Patterns write their decimal point as "." whatever the number settings are.
int FormatDecimalCount(const QString &format)
{
    // Counts the run of 0 and # behind the point: "0.0000##" gives 6, "0.0000E+00" gives 4, and
    // "0" gives 0.
    const qsizetype p = format.indexOf(QLatin1Char('.'));
    if (p < 0) return 0;
    int n = 0;
    for (qsizetype i = p + 1;
         i < format.size() && (format[i] == QLatin1Char('0') || format[i] == QLatin1Char('#')); ++i)
        ++n;
    return n;
}

int FormatExponentLength(const QString &format)
{
    // Counts from the E to the end, so "0.0000E+00" gives 4.
    const qsizetype e = format.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive);
    return e < 0 ? 0 : int(format.size() - e);
}

// The pattern with its decimals moved for an unscaled number: one more
// decimal per power of ten of a factor below 1, one less above 1.
static QString shiftFormat(QString fmt, double factor)
{
    // A factor of 0.0254 turns "0.####" into "0.00####", as two multiplications by ten bring it to
    // 2.54. A factor of 100000 uses up the five decimals of "0.000##" and leaves "0".
    double f = std::fabs(factor);
    if (f == 0 || !std::isfinite(f)) return fmt;
    // The direction is fixed before the loops, because the first one usually ends above 1 and
    // would otherwise start the second. The small tolerance keeps a factor that rounding leaves
    // just beside 1 from moving one decimal too many.
    const bool below = f < 0.99999999999999;
    for (int guard = 0; below && f < 0.99999999999999 && guard < 40; ++guard) {
        qsizetype p = fmt.indexOf(QLatin1Char('.'));
        // A pattern without a point gets one in front of its exponent, or at its end if it has
        // none.
        if (p < 0) {
            const qsizetype e = fmt.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive);
            p = e < 0 ? fmt.size() : e;
            fmt.insert(p, QLatin1Char('.'));
        }
        fmt.insert(p + 1, QLatin1Char('0'));
        f *= 10;
    }
    for (int guard = 0; !below && f > 1.00000000000001 && guard < 40; ++guard) {
        const qsizetype p = fmt.indexOf(QLatin1Char('.'));
        if (p < 0) break;
        if (p + 1 < fmt.size() && (fmt[p + 1] == QLatin1Char('0') || fmt[p + 1] == QLatin1Char('#')))
            fmt.remove(p + 1, 1);
        // Once the last decimal is gone the point goes too, and no further digits can be taken
        // away.
        if (p + 1 >= fmt.size() || !(fmt[p + 1] == QLatin1Char('0') || fmt[p + 1] == QLatin1Char('#'))) {
            fmt.remove(p, 1);
            break;
        }
        f /= 10;
    }
    return fmt;
}

static long long roundHalfEvenL(Extended v)
{
    const Extended r = std::nearbyint(v); // the default rounding mode is half to even
    // The ends are tested before the cast, because converting a floating value that does not fit
    // is undefined. NaN passes both tests, so the callers sort it out beforehand.
    if (r >= Extended(std::numeric_limits<long long>::max())) return std::numeric_limits<long long>::max();
    if (r <= Extended(std::numeric_limits<long long>::min())) return std::numeric_limits<long long>::min();
    return static_cast<long long>(r);
}

QString FormatNumValue(TDataType dataType, TNumericType numericType, int digits, Extended value, int decimals,
                       TParType parType, TUnitSystem unitSystem, const QString &customFormat,
                       Extended customScale, Extended scaleOffset, bool scaled, bool trimZeroes)
{
    // ConvertNumber does the reverse. With scale 10 and offset 2, a held 50 shows as 7, and 7
    // reads back as (7 - 2) * 10 = 50.
    const Extended number = scaled ? value / customScale + scaleOffset : value;
    // Integer types ignore the numeric type, pattern, digits and decimals. NaN has no integer text
    // and gives an empty one.
    if (!IsFloatType(dataType)) {
        if (std::isnan(number)) return QString();
        return QString::number(roundHalfEvenL(number));
    }
    QString s;
    if (numericType != ntParType) {
        // The cast needs the members of TNumericType other than ntParType to have the same numbers
        // as their TFloatFormat counterparts.
        s = FloatToStrF(number, TFloatFormat(numericType), digits, decimals);
    } else {
        const QString fmt = customFormat.isEmpty() ? ParTypeFormat(parType, unitSystem) : customFormat;
        const double factor = ParTypeFactor(parType, unitSystem);
        // A scaled number is divided down to the displayed unit. An unscaled one stays in base
        // units and has its pattern shifted to keep a like resolution: for ptPress in SI, 101325
        // gives "1.01325" scaled and "101325" unscaled.
        s = scaled ? FormatFloat(fmt, number / factor) : FormatFloat(shiftFormat(fmt, factor), number);
    }
    if (trimZeroes) s = TrimTrailingZeros(s);
    return s;
}

// --- Expression seam and Cancel detection ---

// The expression parser, unless replaced.
static TNumExprEvaluator &evaluatorSlot()
{
    // Being local to the function, the slot is made on first use, so code running during start-up
    // can already use it.
    static TNumExprEvaluator e = EvaluateNumExpression;
    return e;
}

void SetNumExprEvaluator(TNumExprEvaluator evaluator)
{
    // An empty evaluator brings the built-in parser back instead of leaving the slot empty.
    evaluatorSlot() = evaluator ? std::move(evaluator) : TNumExprEvaluator(EvaluateNumExpression);
}

const TNumExprEvaluator &NumExprEvaluator()
{
    return evaluatorSlot();
}

bool CancelButtonFocused(const QWidget *window)
{
    if (!window || !window->isVisible()) return false;
    QWidget *f = QApplication::focusWidget();
    // When the application's focus is in another window, or nowhere, the window's own remembered
    // focus widget decides.
    if (!f || f->window() != window) f = window->focusWidget();
    const auto *b = qobject_cast<const QAbstractButton *>(f);
    if (!b) return false;
    const QVariant mr = b->property("ModalResult");
    // A ModalResult property settles the question alone, even if it says no; the role in a button
    // box counts just for buttons without one.
    if (mr.isValid()) return mr.toInt() == mrCancel;
    if (const auto *box = qobject_cast<const QDialogButtonBox *>(b->parentWidget()))
        return box->buttonRole(const_cast<QAbstractButton *>(b)) == QDialogButtonBox::RejectRole;
    return false;
}

// The number settings the key filter and the text clean-up go by: the user's
// default set as it was when the edits were first used.
static const TFormatSettings &numEditSettings()
{
    // Read once and then kept, so a later change of the user's settings does not reach the edits.
    static const TFormatSettings fs = UserDefaultFormatSettings();
    return fs;
}

// --- Key filter ---

static bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

static bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Judges one character from text, cursor and selection without touching a widget. Drop ignores the
// key silently, Refuse makes the caller beep, Insert has the caller apply the returned key to the
// returned state, and Done means that the returned state is already the result.
TNumKeyResult NumEditKeyFilter(const TNumKeyContext &ctx, const TNumKeyState &st, QChar key)
{
    TNumKeyResult res;
    res.state = st;
    res.key = key;
    const QChar bs(8);
    const QChar sep = ctx.decimalSeparator;
    const bool isE = key == QLatin1Char('E') || key == QLatin1Char('e');
    if (!(key == bs || isSign(key) || isDigit(key) || isE || key == sep)) return res; // Drop
    // Integer fields take no exponent and no separator; such keys vanish without a beep.
    if (ctx.integerType && (isE || key == sep)) return res;

    const auto refuse = [&res]() {
        res.verdict = TNumKeyVerdict::Refuse;
        return res;
    };

    if (ctx.numericType == ntGeneral || ctx.numericType == ntExponent || ctx.numericType == ntParType) {
        if (key == QLatin1Char('e')) key = QLatin1Char('E');
        res.key = key;
        const QString &t = st.text;
        // With a selection the key takes effect at its start, not at the cursor.
        const int p = st.selLength > 0 ? st.selStart : st.cursor;
        const int posE = int(t.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive));
        const bool hasE = posE >= 0;
        if (key == bs) {
            // In "1E-5" a backspace behind the E would leave "1-5", a sign in the middle of a
            // number.
            if (p > 0 && p < t.size() && (t[p - 1] == QLatin1Char('E') || t[p - 1] == QLatin1Char('e')) &&
                isSign(t[p]))
                return refuse();
            res.verdict = TNumKeyVerdict::Insert;
            return res;
        }
        if (key == sep && t.contains(sep)) return refuse();
        // The E needs a digit directly in front of it and may occur once.
        if (key == QLatin1Char('E') && (hasE || p == 0 || !isDigit(t[p - 1]))) return refuse();
        // A minus fits at the very start or directly behind the E. In "12E3" these are positions 0
        // and 3, and the plus below is limited to position 3.
        if (key == QLatin1Char('-') && p != 0 && (!hasE || p != posE + 1)) return refuse();
        if (key == QLatin1Char('+') && (!hasE || p != posE + 1)) return refuse();
        // Nothing may be put in front of a sign once there is an exponent: a 2 typed behind the E
        // of "1E-5" would give "1E2-5".
        if (hasE && p < t.size() && isSign(t[p])) return refuse();
        // The new length counts the text without its selection, plus the one typed character.
        if (t.size() - st.selLength + 1 > ctx.maxLength) return refuse();
        res.verdict = TNumKeyVerdict::Insert;
        return res;
    }

    // Fixed-point kinds: the text is kept free of anything but sign, digits and separator.
    QString t = st.text;
    int p = st.cursor;
    bool selectionDeleted = false;
    if (st.selLength > 0) {
        int n = st.selLength;
        // A selection that holds the separator takes the rest of the text with it, or the decimals
        // left over would join the integer part. With ".3" selected in "12.34" the result is "12",
        // not "124".
        if (t.mid(st.selStart, n).contains(sep)) n = int(t.size()) - st.selStart;
        t.remove(st.selStart, n);
        p = st.selStart;
        selectionDeleted = true;
    }
    QString clean;
    int q = p;
    // Grouping marks and currency signs go, and the cursor moves back by one for each character
    // lost before it. With a point as separator, "1,234.50" and cursor 5 become "1234.50" and
    // cursor 4.
    for (int i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('-') || isDigit(t[i]) || t[i] == sep)
            clean += t[i];
        else if (i < p)
            --q;
    }
    t = clean;
    p = q;
    res.state = TNumKeyState{t, p, p, 0};
    // Removing the selection was the whole work of this backspace; inserting it as well would
    // delete one more character.
    if (key == bs && selectionDeleted) {
        res.verdict = TNumKeyVerdict::Done;
        return res;
    }
    const int L = ctx.maxLength;
    const int D = ctx.decimals;
    const int posSep = int(t.indexOf(sep));
    if (key == bs) {
        // Deleting the separator turns the decimals into integer digits. With L = 6 and D = 2 it
        // is refused in "123.45", whose 6 characters exceed L - D = 4.
        if (p > 0 && t[p - 1] == sep && p < t.size() && t.size() > L - D) return refuse();
        res.verdict = TNumKeyVerdict::Insert;
        return res;
    }
    if (key == QLatin1Char('+') || isE) return refuse();
    // A separator may not leave more than D characters behind it: with D = 2 it is refused in
    // "12345" at cursor 2, where three would follow.
    if (key == sep && (ctx.effectiveDecimals == 0 || posSep >= 0 || t.size() - p > D)) return refuse();
    if (key == QLatin1Char('-') && p != 0) return refuse();
    if (isDigit(key)) {
        if (posSep >= 0) {
            // The integer part is full when it and the separator fill L - D places. With L = 6 and
            // D = 2, "123.45" takes no further digit up to its point.
            if (posSep + 1 >= L - D && p <= posSep) return refuse();
            if (p > posSep) {
                const int behind = int(t.size()) - posSep - 1;
                if (behind >= D && behind - ctx.exponentLength >= ctx.effectiveDecimals) return refuse();
            }
        } else if (D != 0 && p <= L - D && t.size() >= L - D - 1) {
            // Here the integer part is full and has no separator yet. At its end the typed digit
            // is turned into the separator: with L = 6 and D = 2, a 4 typed after "123" gives
            // "123.", and the next digit starts the decimals. At other positions the digit is
            // refused.
            if (p != L - D - 1) return refuse();
            res.key = sep;
        }
    }
    if (t.size() + 1 > L) return refuse();
    res.verdict = TNumKeyVerdict::Insert;
    return res;
}

// --- TCustomNumEdit ---

TCustomNumEdit::TCustomNumEdit(QWidget *parent) : QLineEdit(parent)
{
    // These are the normal colours that applyColors returns to when a value is neither negative
    // nor shown as read-only.
    OldColor = palette().color(QPalette::Text);
    OldTNIColor = palette().color(QPalette::Base);
    resize(85, height());
    QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, [this]() { Change(); });
    setText(QStringLiteral("0"));
    ShowValue();
}

TCustomNumEdit::~TCustomNumEdit() = default;

// UpdateValue, the key filter and both ways of pasting depend on this one test, so a field
// switches between plain numbers and expressions as a whole.
bool TCustomNumEdit::ExpressionCapable() const
{
    return OnExprCheckVariable && !FInhibitExprCheckVar;
}

void TCustomNumEdit::Change()
{
    // The former state is put back instead of false, because a handler that sets the text gets
    // here again and must not end the outer change early. The guard does this on an exception too.
    const bool was = Changing;
    Changing = true;
    const auto restore = qScopeGuard([&]() { Changing = was; });
    if (OnChange) OnChange(this);
}

QString TCustomNumEdit::EffectiveFormat() const
{
    return Fcustomformat.isEmpty() ? ParTypeFormat(FParType, FUnitSystem) : Fcustomformat;
}

Extended TCustomNumEdit::ConvertNumber(Extended number) const
{
    // The steps must run in this order, the reverse of the display: unit factor, offset, scale.
    // With offset 0 and scale 1, a ptPress text of 1.5 in SI becomes 150000.
    if (FNumericType == ntParType) number *= ParTypeFactor(FParType, FUnitSystem);
    return (number - FScaleOffset) * FCustomScale;
}

bool TCustomNumEdit::PlainNumber(const QString &text, Extended &number) const
{
    const QString t = text.trimmed();
    return !t.isEmpty() && LenientTryStrToFloat(t, number);
}

QString TCustomNumEdit::GetValueString(Extended AValue)
{
    QString s = FormatNumValue(FDataType, FNumericType, FDigits, AValue, FDecimals, FParType, FUnitSystem,
                               Fcustomformat, FCustomScale, FScaleOffset, true, FTrimZeroes);
    // The handler gets the formatted text last and may replace it. The scaled value passed along
    // has scale and offset applied, but not the unit factor.
    if (OnGetNumText) OnGetNumText(this, AValue, AValue / FCustomScale + FScaleOffset, s);
    return s;
}

Extended TCustomNumEdit::GetFValue()
{
    // The handler works on a copy, so what it substitutes is returned but not stored in FValue.
    Extended v = FValue;
    if (OnGetNumValue) OnGetNumValue(this, v);
    return v;
}

void TCustomNumEdit::applyColors(bool negative)
{
    const QColor c = isReadOnly() && isEnabled() ? FReadOnlyFontColor : (negative ? FNegColor : OldColor);
    QPalette p = palette();
    if (p.color(QPalette::Text) == c) return;
    // setPalette comes back through changeEvent. Without this flag the negative or read-only
    // colour could be taken over as OldColor, and the normal colour would be lost.
    m_applyingColors = true;
    p.setColor(QPalette::Text, c);
    setPalette(p);
    m_applyingColors = false;
}

void TCustomNumEdit::setTextKeepingValue(const QString &text)
{
    // FValue is left alone, but textChanged still fires, so Change and OnChange run when the text
    // differs.
    setText(text);
}

void TCustomNumEdit::ShowValue()
{
    // Redisplaying from within a change handler would overwrite what is being typed.
    if (Changing) return;
    // The length limit is worked out here, as the setters that affect it end in a redisplay.
    // General and exponent texts get extra room: 12 digits and 4 decimals allow 12 + 4 + 3 = 19
    // characters. The key filter and PasteValue apply the limit.
    if (!IsFloatType(FDataType) || FDataType == dtSingle)
        FMaxLength = FDigits;
    else if (FNumericType == ntGeneral || FNumericType == ntExponent ||
             (FNumericType == ntParType && EffectiveFormat().contains(QLatin1Char('E'), Qt::CaseInsensitive)))
        FMaxLength = FDigits + Decimals() + 3;
    else
        FMaxLength = FDigits;
    // NaN stands for an empty field and is shown as no text.
    if (std::isnan(FValue)) {
        if (!text().isEmpty()) setTextKeepingValue(QString());
        applyColors(false);
        return;
    }
    const QString s = GetValueString(FValue);
    // Setting the same text again would still move the cursor and clear the undo history.
    if (s != text()) setTextKeepingValue(s);
    applyColors(FValue < 0);
}

void TCustomNumEdit::ApplyTypeRange()
{
    const Extended lo = DataTypeLow(FDataType);
    const Extended hi = DataTypeHigh(FDataType);
    // A limit outside the type becomes the type's own end, while a value outside it, or NaN,
    // becomes 0. The order of the two limits is not looked at here; SetMin and SetMax do that
    // themselves afterwards.
    if (std::isnan(FMin) || FMin < lo || FMin > hi) FMin = lo;
    if (std::isnan(FMax) || FMax < lo || FMax > hi) FMax = hi;
    if (std::isnan(FValue) || FValue < lo || FValue > hi) FValue = 0;
}

void TCustomNumEdit::takeFocusAfterError()
{
    if (isVisible() && isEnabled()) {
        selectAll();
        setFocus();
    }
}

bool TCustomNumEdit::reportConversionError(const QString &text)
{
    IsValid = false;
    // The input counts as invalid in either case, but no message appears while the text is still
    // being typed or when the focus went to Cancel. An edit that is its own window has no
    // surrounding form to ask.
    if (Changing || CancelButtonFocused(window() != this ? window() : nullptr)) return false;
    MessageDlg(QStringLiteral("'") + text + QStringLiteral("' is no valid numeric input."),
               TMsgDlgType::mtError, mbOK, mbOK, this);
    takeFocusAfterError();
    return false;
}

bool TCustomNumEdit::Valid(Extended AValue)
{
    QWidget *owner = window() != this ? window() : nullptr;
    // With the focus on Cancel the form is being abandoned, so a range message must not hold the
    // user in the field.
    if (CancelButtonFocused(owner)) return true;
    if (!FValidate) return true;
    QString err;
    // A text left by the handler replaces the standard message and refuses the value. With no text
    // the limits decide, and both limits are themselves allowed.
    if (OnRangeValidate) OnRangeValidate(this, AValue, FMin, FMax, err);
    if (err.isEmpty() && (AValue < FMin || AValue > FMax)) {
        const QString ownerName =
            owner && !owner->objectName().isEmpty() ? owner->objectName() : QStringLiteral("(no name)");
        // The single call with several arguments fills the places in one pass, so a percent sign
        // within a name or value is not taken for a place.
        err = QStringLiteral("Value of %1 (=%2), form %3 must be between %4 and %5")
                  .arg(objectName(), GetValueString(AValue), ownerName, GetValueString(FMin),
                       GetValueString(FMax));
    }
    if (err.isEmpty()) return true;
    MessageDlg(err, TMsgDlgType::mtError, mbOK, mbOK, this);
    selectAll();
    if (owner && owner->isVisible()) owner->activateWindow();
    return false;
}

bool TCustomNumEdit::updatePlain(bool exiting)
{
    const QChar sep = numEditSettings().DecimalSeparator;
    const QString raw = text();
    const bool currency = FNumericType == ntCurrency;
    bool negative = false;
    QString f;
    for (const QChar ch : raw) {
        // Currency texts may show a negative amount in brackets or with a minus. Both are noted
        // and left out, so "(12.50)" is parsed as 12.50 and negated below.
        if (currency && (ch == QLatin1Char('(') || ch == QLatin1Char('-'))) {
            negative = true;
            continue;
        }
        // Other characters are skipped, which lets "12 kg" read as 12 and removes grouping marks.
        if (isDigit(ch) || ch == sep || isSign(ch) ||
            (!currency && (ch == QLatin1Char('E') || ch == QLatin1Char('e'))))
            f += ch;
    }
    f = f.trimmed();
    if (!Changing && f != raw) setTextKeepingValue(f);
    Extended v = 0;
    if (!f.isEmpty()) {
        Extended n = 0;
        if (!LenientTryStrToFloat(f, n)) return reportConversionError(f);
        if (FNumericType == ntParType) n *= ParTypeFactor(FParType, FUnitSystem);
        v = (n - FScaleOffset) * (negative ? -1 : 1) * FCustomScale;
    } else {
        const QString t = raw.trimmed();
        // Letters or digits without a usable number are an error, as in "abc". Blanks and mere
        // punctuation count as empty.
        if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            return reportConversionError(t);
        // Empty input gives NaN if the field may be empty and clearing means NaN, otherwise 0. A
        // field that may not be empty also shows that 0.
        if (FAllowEmpty && FClearIsNaN) {
            v = std::numeric_limits<Extended>::quiet_NaN();
        } else if (!FAllowEmpty && !Changing) {
            setTextKeepingValue(QStringLiteral("0"));
        }
    }
    // The handler runs before the range check here, so it also sees values that are then refused.
    if (OnSetNumValue) OnSetNumValue(this, f, v);
    if (!std::isnan(v) && !Valid(v)) {
        IsValid = false;
        takeFocusAfterError();
        return false;
    }
    // FValue is written after the last check, so a refused input leaves the former value in place.
    IsValid = true;
    FValue = v;
    if (!Changing) {
        // A permitted empty text stays empty, even though the value behind it may be 0.
        if (!text().isEmpty()) ShowValue();
        setCursorPosition(int(text().size()));
        if (exiting) FFocused = false;
        update();
    }
    return true;
}

bool TCustomNumEdit::updateExpression(bool exiting)
{
    Q_UNUSED(exiting);
    IsValid = true;
    const QString t = text().trimmed();
    Extended v = 0;
    Extended n = 0;
    const bool plain = PlainNumber(t, n);
    if (plain) {
        v = ConvertNumber(n);
    } else if (!t.isEmpty()) {
        // While the text is being typed an expression is not evaluated; the
        // held value stays.
        if (Changing) return false;
        const TNumExprEvaluator &evaluate = NumExprEvaluator();
        if (!evaluate) return reportConversionError(t);
        Extended r = evaluate(this, GetExprIDstring(), OnExprCheckVariable, t);
        // The evaluator's result counts as a number in the displayed unit and is converted like a
        // typed one.
        if (FNumericType == ntParType) r *= ParTypeFactor(FParType, FUnitSystem);
        v = (r - FScaleOffset) * FCustomScale;
    } else if (FAllowEmpty && FClearIsNaN) {
        v = std::numeric_limits<Extended>::quiet_NaN();
    }
    // An empty text skips the range check, so its 0 is taken even where 0 lies outside the limits.
    if (!t.isEmpty() && !std::isnan(v) && !Valid(v)) {
        IsValid = false;
        takeFocusAfterError();
        return false;
    }
    // In contrast to updatePlain, the handler runs after the range check and does not see refused
    // values.
    if (OnSetNumValue) OnSetNumValue(this, t, v);
    FValue = v;
    // An expression stays visible as typed, with its result held in FValue. A plain number is
    // reformatted, and so is the 0 of a field that may not be empty.
    if (!Changing && (plain || (t.isEmpty() && !FAllowEmpty))) ShowValue();
    return true;
}

bool TCustomNumEdit::UpdateValue(bool Exiting)
{
    return ExpressionCapable() ? updateExpression(Exiting) : updatePlain(Exiting);
}

Extended TCustomNumEdit::Value()
{
    if (ExpressionCapable()) {
        Extended n = 0;
        if (PlainNumber(text(), n)) {
            if (hasFocus()) {
                // The number being typed, not yet checked: given, not stored.
                Extended v = ConvertNumber(n);
                if (OnGetNumValue) OnGetNumValue(this, v);
                return v;
            }
        } else {
            // An expression is evaluated anew on each read, since its variables may have changed.
            // If that fails, the value held before is returned.
            UpdateValue(false);
        }
    }
    return GetFValue();
}

void TCustomNumEdit::SetValue(Extended v)
{
    // NaN on either side skips the range check, as a cleared field has nothing to compare. A value
    // that is equal or refused is not stored and just leads to the redisplay below.
    if (std::isnan(v) || std::isnan(FValue) || (v != FValue && Valid(v))) {
        FValue = v;
        ShowValue();
        return;
    }
    Extended n = 0;
    // An expression in the field is left standing instead of being replaced by its number.
    if (!ExpressionCapable() || PlainNumber(text(), n)) ShowValue();
}

void TCustomNumEdit::SetMin(Extended v)
{
    if (v == FMin) return;
    FMin = v;
    // The limit is first fitted to the type and then to FMax, so a minimum above the maximum
    // becomes the maximum. A NaN value turns into 0 on the way and is then raised to the new
    // minimum if needed.
    ApplyTypeRange();
    if (FMin > FMax) FMin = FMax;
    if (FValue < FMin) FValue = FMin;
    ShowValue();
}

void TCustomNumEdit::SetMax(Extended v)
{
    if (v == FMax) return;
    FMax = v;
    ApplyTypeRange();
    if (FMax < FMin) FMax = FMin;
    if (FValue > FMax) FValue = FMax;
    ShowValue();
}

void TCustomNumEdit::SetDataType(TDataType dt)
{
    if (dt == FDataType) return;
    FDataType = dt;
    // Parameter kinds go with dtExtended. Clearing through SetParType lets OnParTypeChange hear of
    // it, and ptNone does not force the type back to dtExtended.
    if (dt != dtExtended && FParType != ptNone) SetParType(ptNone);
    if (!IsFloatType(dt)) {
        FNumericType = ntGeneral;
        FDecimals = 0;
    }
    ApplyTypeRange();
    ShowValue();
}

void TCustomNumEdit::SetNumericType(TNumericType nt)
{
    if (nt == FNumericType) return;
    FNumericType = IsFloatType(FDataType) ? nt : ntGeneral;
    // The new type is stored first; SetParType with ptNone leaves it untouched.
    if (FNumericType != ntParType && FParType != ptNone) SetParType(ptNone);
    ShowValue();
}

void TCustomNumEdit::SetParType(TParType pt)
{
    if (pt == FParType) return;
    FParType = pt;
    if (pt != ptNone) {
        FNumericType = ntParType;
        if (FDataType != dtExtended) {
            FDataType = dtExtended;
            ApplyTypeRange();
        }
    }
    ShowValue();
    if (OnParTypeChange) OnParTypeChange(this);
}

void TCustomNumEdit::SetUnitSystem(TUnitSystem us)
{
    // The value is in base units, so just its display changes: a ptPress value of 150000 goes from
    // "1.500" to "21.7557".
    FUnitSystem = us;
    Extended n = 0;
    if (!ExpressionCapable() || PlainNumber(text(), n)) ShowValue();
    if (OnUnitSystemChange) OnUnitSystemChange(this);
}

int TCustomNumEdit::Decimals() const
{
    return FNumericType == ntParType ? FormatDecimalCount(EffectiveFormat()) : FDecimals;
}

void TCustomNumEdit::SetDecimals(int d)
{
    // Cutting to 65535 before the cast matters, since 65536 would wrap around to 0 in 16 bits.
    const quint16 nd = IsFloatType(FDataType) ? quint16(qBound(0, d, 65535)) : 0;
    if (nd == FDecimals) return;
    FDecimals = nd;
    ShowValue();
}

void TCustomNumEdit::SetDigits(int d)
{
    const quint16 nd = quint16(qBound(0, d, 65535));
    if (nd == FDigits) return;
    FDigits = nd;
    FMaxLength = nd;
    ShowValue();
}

void TCustomNumEdit::SetCustomScale(Extended s)
{
    // FormatNumValue divides by the scale, so a factor next to zero is ignored.
    if (std::fabs(s) <= 1e-14L || s == FCustomScale) return;
    FCustomScale = s;
    ShowValue();
}

void TCustomNumEdit::SetScaleOffset(Extended o)
{
    if (o == FScaleOffset) return;
    FScaleOffset = o;
    ShowValue();
}

void TCustomNumEdit::SetCustomFormat(const QString &f)
{
    if (f == Fcustomformat) return;
    Fcustomformat = f;
    ShowValue();
}

void TCustomNumEdit::SetTrimZeroes(bool b)
{
    if (b == FTrimZeroes) return;
    FTrimZeroes = b;
    ShowValue();
}

void TCustomNumEdit::SetAllowEmpty(bool b)
{
    if (b == FAllowEmpty) return;
    FAllowEmpty = b;
    ShowValue();
}

void TCustomNumEdit::SetValidate(bool b)
{
    if (b == FValidate) return;
    FValidate = b;
    // Switching the check on pulls a NaN or out-of-range value to the minimum without a message.
    if (b && (std::isnan(FValue) || FValue < FMin || FValue > FMax)) {
        FValue = FMin;
        ShowValue();
    }
}

void TCustomNumEdit::SetAlignment(Qt::Alignment a)
{
    FAlignment = a & Qt::AlignHorizontal_Mask;
    // A focused field is shown left-aligned; focusOutEvent applies the stored alignment later.
    if (!FFocused) QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
}

void TCustomNumEdit::SetNegativeColor(const QColor &c)
{
    if (c == FNegColor) return;
    FNegColor = c;
    ShowValue();
}

void TCustomNumEdit::SetReadOnlyFontColor(const QColor &c)
{
    FReadOnlyFontColor = c;
    applyColors(!std::isnan(FValue) && FValue < 0);
    update();
}

void TCustomNumEdit::SetFontColor(const QColor &c)
{
    OldColor = c;
    applyColors(!std::isnan(FValue) && FValue < 0);
}

void TCustomNumEdit::Clear()
{
    // The value is set without a range check, so 0 or NaN is held even if the limits exclude it.
    FValue = FClearIsNaN ? std::numeric_limits<Extended>::quiet_NaN() : 0;
    if (FAllowEmpty)
        setTextKeepingValue(QString());
    else
        ShowValue();
}

template <typename T> static T fromValue(bool ok, Extended v, TDataType range, bool round)
{
    // A failed update, NaN or a value outside the type gives 0. The range is tested before
    // rounding, so 255.4 as a byte gives 0, while 2.5 rounds to the even 2.
    if (!ok || std::isnan(v) || v < DataTypeLow(range) || v > DataTypeHigh(range)) return 0;
    return round ? static_cast<T>(roundHalfEvenL(v)) : static_cast<T>(v);
}

int TCustomNumEdit::AsByte()
{
    // The text is taken over first, which may reformat it or show an error message. The other As
    // methods work the same way with their own range.
    const bool ok = UpdateValue(false);
    return fromValue<int>(ok, GetFValue(), dtByte, true);
}

double TCustomNumEdit::AsDouble()
{
    const bool ok = UpdateValue(false);
    return fromValue<double>(ok, GetFValue(), dtDouble, false);
}

int TCustomNumEdit::AsInteger()
{
    const bool ok = UpdateValue(false);
    return fromValue<int>(ok, GetFValue(), dtInteger, true);
}

int TCustomNumEdit::AsLongint()
{
    const bool ok = UpdateValue(false);
    return fromValue<int>(ok, GetFValue(), dtInteger, true);
}

int TCustomNumEdit::AsShortInt()
{
    const bool ok = UpdateValue(false);
    return fromValue<int>(ok, GetFValue(), dtShortint, true);
}

float TCustomNumEdit::AsSingle()
{
    const bool ok = UpdateValue(false);
    return fromValue<float>(ok, GetFValue(), dtSingle, false);
}

int TCustomNumEdit::AsWord()
{
    const bool ok = UpdateValue(false);
    return fromValue<int>(ok, GetFValue(), dtWord, true);
}

TNumKeyContext TCustomNumEdit::keyContext() const
{
    TNumKeyContext c;
    c.numericType = FNumericType;
    c.integerType = !IsFloatType(FDataType);
    c.expressionCapable = ExpressionCapable();
    c.decimals = FDecimals;
    c.effectiveDecimals = Decimals();
    c.maxLength = FMaxLength;
    c.exponentLength = FormatExponentLength(EffectiveFormat());
    c.decimalSeparator = numEditSettings().DecimalSeparator;
    return c;
}

void TCustomNumEdit::PasteValue()
{
    if (isReadOnly()) return;
    const QString oldText = text();
    const Extended oldValue = FValue;
    // The paste goes into the field first and is judged as a whole, so text and value must both be
    // put back if it fails.
    const auto undoPaste = [&]() {
        setTextKeepingValue(oldText);
        FValue = oldValue;
        Beep();
    };
    try {
        paste();
        Extended n = 0;
        if (!PlainNumber(text(), n)) {
            undoPaste();
            return;
        }
        const Extended v = ConvertNumber(n);
        // Valid has already shown its message, so this way out does not beep.
        if (!Valid(v)) {
            // Refused like a typed number out of range: the text and value stay as they were.
            setTextKeepingValue(oldText);
            return;
        }
        FValue = v;
        ShowValue();
        // The length is measured after reformatting, so a long pasted text passes if its formatted
        // form is short enough.
        if (text().size() > FMaxLength) undoPaste();
    } catch (const EQuivaneError &) {
        // A number the evaluator refuses: the paste is undone like any other bad text.
        undoPaste();
    } catch (const std::exception &e) {
        qWarning("Paste into %s failed: %s", qPrintable(objectName()), e.what());
        undoPaste();
    }
}

void TCustomNumEdit::keyPressEvent(QKeyEvent *event)
{
    const int k = event->key();
    if (k == Qt::Key_Up || k == Qt::Key_Down) {
        focusNextPrevChild(k == Qt::Key_Down);
        event->accept();
        return;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        if (FTabOnEnterKey) {
            focusNextPrevChild(true);
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (k == Qt::Key_Escape) {
        // Escape takes the typing back and is then left unaccepted, so the event goes on to the
        // parent, where a dialog can close on it.
        undo();
        selectAll();
        event->ignore();
        return;
    }
    // Expressions need letters and operators that the key filter would drop, so such fields use
    // the ordinary line edit handling.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) || ExpressionCapable()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteValue();
        event->accept();
        return;
    }
    QChar ch;
    const QString t = event->text();
    if (k == Qt::Key_Backspace)
        ch = QChar(8);
    else if (t.size() == 1 && t[0].isPrint())
        ch = t[0];
    if (ch.isNull() || isReadOnly()) {
        QLineEdit::keyPressEvent(event); // navigation, Delete, select all, undo
        return;
    }
    event->accept();
    TNumKeyState st;
    st.text = text();
    st.cursor = cursorPosition();
    // selectionStart gives -1 without a selection, so the cursor stands in for it.
    st.selStart = hasSelectedText() ? selectionStart() : st.cursor;
    st.selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    const TNumKeyResult r = NumEditKeyFilter(keyContext(), st, ch);
    switch (r.verdict) {
    case TNumKeyVerdict::Drop:
        return;
    case TNumKeyVerdict::Refuse:
        Beep();
        return;
    case TNumKeyVerdict::Done:
        setText(r.state.text);
        setCursorPosition(r.state.cursor);
        return;
    case TNumKeyVerdict::Insert:
        // For the fixed-point kinds the cleaned text must be in place before the key is applied.
        // For the others the text is unchanged and the selection still stands, so backspace and
        // insert act on it themselves.
        if (r.state.text != st.text) {
            setText(r.state.text);
            setCursorPosition(r.state.cursor);
        }
        if (r.key == QChar(8))
            backspace();
        else
            insert(QString(r.key));
        return;
    }
}

void TCustomNumEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    FFocused = true;
    QLineEdit::setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!FAutoSelect) {
        deselect();
        setCursorPosition(0);
    } else if (event->reason() != Qt::MouseFocusReason) {
        // Not done for a mouse click, which places the cursor itself.
        selectAll();
    }
}

void TCustomNumEdit::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason r = event->reason();
    // Opening a menu or switching windows does not end the input. m_updating keeps a further loss
    // of focus during the update, such as one caused by an error message, from starting it again.
    if (r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason && !m_updating) {
        m_updating = true;
        const auto done = qScopeGuard([this]() { m_updating = false; });
        UpdateValue(true);
    }
    // After an error the field may have taken the focus back, and then it keeps its editing
    // alignment.
    if (!hasFocus()) {
        FFocused = false;
        QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    }
    QLineEdit::focusOutEvent(event);
}

void TCustomNumEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::ReadOnlyChange:
    case QEvent::EnabledChange:
        applyColors(!std::isnan(FValue) && FValue < 0);
        break;
    case QEvent::PaletteChange:
        // A text colour set from outside becomes the new normal colour. A read-only field is left
        // out, since its text may be showing the read-only colour.
        if (!m_applyingColors && !isReadOnly()) OldColor = palette().color(QPalette::Text);
        break;
    default:
        break;
    }
}

void TCustomNumEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    if (!ExpressionCapable()) {
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String("edit-paste")) {
                // The standard action would insert the clipboard unchecked; it is rerouted so that
                // the menu follows the same rules as the paste key.
                disconnect(a, &QAction::triggered, nullptr, nullptr);
                connect(a, &QAction::triggered, this, &TCustomNumEdit::PasteValue);
            }
        }
    }
    menu->exec(event->globalPos());
    // createStandardContextMenu hands ownership to the caller.
    delete menu;
}
