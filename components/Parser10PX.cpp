/*
 * Turns an arithmetic text into a linked list of operations on number cells and evaluates that
 * list. ParseExpression hands the text to a TCompiler, which classifies it by recursive splitting,
 * builds a tree of operations and lays it out deepest level first; GetValue then walks the list
 * and returns the last destination. Names are resolved while compiling, so functions, variables
 * and the OnCheckVariable handler must be in place before the expression is parsed. Variable
 * values are read from their cells at evaluation, so they may change between two GetValue calls
 * without a new parse.
 */
#include "components/Parser10PX.h"

#include "components/PXUTIL32.h"
#include "platform/format/FormatSettings.h"

#include <QRandomGenerator>
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace {

constexpr int kMaxLevel = 20;
constexpr int kMaxOperationsPerLevel = 50;
// Two to the power 63, which a double holds exactly. The largest qint64 would round up to this
// value, so range tests must use ">=" against it.
constexpr double kTwo63 = 9223372036854775808.0;

// An evaluation error inside an operation; the parser adds the expression and IDstring.
struct TEvalFault
{
    // Points at one of the constant texts below, so it stays valid after the throwing operation is
    // left.
    const char *reason;
};

const char *const kDivisionByZero = "Division by zero";
const char *const kInvalidOperation = "Invalid floating point operation";
const char *const kOverflow = "Floating point overflow";
const char *const kIntegerOverflow = "Integer overflow";

// Cuts towards zero, so 7.9 gives 7 and -7.9 gives -7. The range is tested first because
// converting a NaN, an infinity or a too large value is undefined in C++.
qint64 truncTo64(double x)
{
    if (!std::isfinite(x) || x >= kTwo63 || x < -kTwo63) throw TEvalFault{kInvalidOperation};
    return qint64(x);
}

void opNothing(TMathOperation *) {}
void opMinus(TMathOperation *o)
{
    *o->Dest = -*o->Arg1;
}
void opSum(TMathOperation *o)
{
    *o->Dest = *o->Arg1 + *o->Arg2;
}
void opDiff(TMathOperation *o)
{
    *o->Dest = *o->Arg1 - *o->Arg2;
}
void opProd(TMathOperation *o)
{
    *o->Dest = *o->Arg1 * *o->Arg2;
}
void opDivis(TMathOperation *o)
{
    if (*o->Arg2 == 0) throw TEvalFault{kDivisionByZero};
    *o->Dest = *o->Arg1 / *o->Arg2;
}
// Both operands are cut to whole numbers first: 7.9 MOD 3.2 is 7 % 3 = 1. The sign follows the
// dividend, so -7 MOD 3 is -1.
void opModulo(TMathOperation *o)
{
    const qint64 a = truncTo64(*o->Arg1);
    const qint64 b = truncTo64(*o->Arg2);
    // A divisor such as 0.5 is cut to 0 and ends here too. The divisor -1 is answered with 0
    // directly, since the lowest qint64 % -1 is undefined.
    if (b == 0) throw TEvalFault{kDivisionByZero};
    *o->Dest = b == -1 ? 0.0 : double(a % b);
}
void opIntDiv(TMathOperation *o)
{
    const qint64 a = truncTo64(*o->Arg1);
    const qint64 b = truncTo64(*o->Arg2);
    if (b == 0) throw TEvalFault{kDivisionByZero};
    // The quotient would be 2 to the power 63, one more than a qint64 can hold.
    if (a == LLONG_MIN && b == -1) throw TEvalFault{kIntegerOverflow};
    *o->Dest = double(a / b);
}
// Raises to a whole power by repeated squaring. It relies on build, which picks this operation
// only when the exponent is a finite whole literal; an exponent of 0 gives 1 for whatever base.
void opIntegerPower(TMathOperation *o)
{
    const double x = *o->Arg1;
    const double y = *o->Arg2;
    // Such an exponent does not fit a qint64, so the conversion below must not be reached.
    if (std::fabs(y) >= kTwo63) {
        *o->Dest = std::pow(x, y);
        return;
    }
    const qint64 n = qint64(y);
    // Adding 1 before the negation keeps the lowest qint64 from overflowing. For n = -3 this is
    // -(-2) + 1 = 3.
    quint64 e = n < 0 ? quint64(-(n + 1)) + 1 : quint64(n);
    // Extended precision in between, so a negative power does not overflow on the way.
    long double base = x;
    long double r = 1;
    // Each set bit of e multiplies in the matching power of x. For e = 5 (binary 101), r takes x,
    // then skips x^2, then takes x^4, giving x^5.
    while (e) {
        if (e & 1) r *= base;
        e >>= 1;
        // No squaring after the last bit: the value would go unused and might overflow.
        if (e) base *= base;
    }
    if (n < 0) {
        // A zero here means either a zero base, or a power too small to represent, whose
        // reciprocal would be too large.
        if (r == 0) throw TEvalFault{x == 0 ? kDivisionByZero : kOverflow};
        r = 1 / r;
    }
    *o->Dest = double(r);
}
// A negative base with a fractional exponent gives NaN, which GetValue turns into an error
// afterwards.
void opRealPower(TMathOperation *o)
{
    *o->Dest = std::pow(*o->Arg1, *o->Arg2);
}
void opSquare(TMathOperation *o)
{
    *o->Dest = *o->Arg1 * *o->Arg1;
}
void opThird(TMathOperation *o)
{
    const double x = *o->Arg1;
    *o->Dest = x * (x * x);
}
void opFourth(TMathOperation *o)
{
    const double x = *o->Arg1;
    *o->Dest = (x * x) * (x * x);
}

void fnTan(TMathOperation *o)
{
    *o->Dest = std::tan(*o->Arg1);
}
void fnSin(TMathOperation *o)
{
    *o->Dest = std::sin(*o->Arg1);
}
void fnCos(TMathOperation *o)
{
    *o->Dest = std::cos(*o->Arg1);
}
void fnSinh(TMathOperation *o)
{
    *o->Dest = (std::exp(*o->Arg1) - std::exp(-*o->Arg1)) * 0.5;
}
void fnCosh(TMathOperation *o)
{
    *o->Dest = (std::exp(*o->Arg1) + std::exp(-*o->Arg1)) * 0.5;
}
void fnArctan(TMathOperation *o)
{
    *o->Dest = std::atan(*o->Arg1);
}
void fnExp(TMathOperation *o)
{
    *o->Dest = std::exp(*o->Arg1);
}
void fnLn(TMathOperation *o)
{
    const double x = *o->Arg1;
    if (x < 0) throw TEvalFault{kInvalidOperation};
    if (x == 0) throw TEvalFault{kDivisionByZero};
    *o->Dest = std::log(x);
}
void fnSqrt(TMathOperation *o)
{
    if (*o->Arg1 < 0) throw TEvalFault{kInvalidOperation};
    *o->Dest = std::sqrt(*o->Arg1);
}
void fnAbs(TMathOperation *o)
{
    *o->Dest = std::fabs(*o->Arg1);
}
// A step function that already gives 1 at zero.
void fnHeav(TMathOperation *o)
{
    *o->Dest = *o->Arg1 >= 0 ? 1 : 0;
}
void fnSign(TMathOperation *o)
{
    const double x = *o->Arg1;
    *o->Dest = x < 0 ? -1 : (x > 0 ? 1 : 0);
}
// Gives 0 for an argument of zero and 1 for everything else.
void fnZero(TMathOperation *o)
{
    *o->Dest = *o->Arg1 == 0 ? 0 : 1;
}
// The distance to the nearest whole number lies between -0.5 and 0.5, so the result stays between
// about -3.14159 and 3.14159.
void fnPh(TMathOperation *o)
{
    const double a = *o->Arg1 / 0.6366197723675813431;
    *o->Dest = (a - std::nearbyint(a)) * 6.283185307179586477;
}
// Scales a random fraction from 0 up to but excluding 1 by the argument's whole part: RND(6.9)
// lies from 0 to below 6. A new number is drawn at each evaluation, so the same compiled
// expression gives changing values.
void fnRnd(TMathOperation *o)
{
    *o->Dest = std::trunc(*o->Arg1) * QRandomGenerator::global()->generateDouble();
}
void fnMax(TMathOperation *o)
{
    *o->Dest = std::max(*o->Arg1, *o->Arg2);
}
void fnMin(TMathOperation *o)
{
    *o->Dest = std::min(*o->Arg1, *o->Arg2);
}

// Serves the built-in operators only. Function calls carry their own procedure in the node, and
// their tokens end in the exception here.
TMathProcedure procedureOf(TToken t)
{
    switch (t) {
    case variab:
    case constant:
        return opNothing;
    case minus:
        return opMinus;
    case sum:
        return opSum;
    case diff:
        return opDiff;
    case prod:
        return opProd;
    case divis:
        return opDivis;
    case modulo:
        return opModulo;
    case IntDiv:
        return opIntDiv;
    case integerpower:
        return opIntegerPower;
    case realpower:
        return opRealPower;
    case square:
        return opSquare;
    case third:
        return opThird;
    case fourth:
        return opFourth;
    default:
        throw EParserInternalError();
    }
}

} // namespace

// --- compilation

class TCustomParser::TCompiler
{
public:
    // The text must already be trimmed and in upper case. opens[k] and closes[k] count the
    // brackets before position k, so the count in a range is one subtraction; for "(A)" opens is
    // 0,1,1,1 and closes is 0,0,0,1.
    TCompiler(TCustomParser &parser, const QString &text) : p(parser), s(text), n(int(text.size()))
    {
        opens.assign(std::size_t(n) + 1, 0);
        closes.assign(std::size_t(n) + 1, 0);
        for (int k = 0; k < n; ++k) {
            opens[k + 1] = opens[k] + (s[k] == QLatin1Char('(') ? 1 : 0);
            closes[k + 1] = closes[k] + (s[k] == QLatin1Char(')') ? 1 : 0);
        }
    }

    void run();

private:
    // What a piece of text is when read as an expression; fNone marks text that is no valid
    // expression.
    enum TForm : quint8
    {
        fNone,
        fVar,
        fNum,
        fNeg,
        fSum,
        fDiff,
        fProd,
        fIntDiv,
        fMod,
        fDivis,
        fPow,
        fFunc1,
        fFunc2
    };
    // The form of a text (its outer brackets removed) and where it splits.
    struct TClass
    {
        TForm form = fNone;
        // Set when outer brackets were removed. Such an operand may stand on either side of
        // whichever operator, whatever its form.
        bool bracketed = false;
        int i = 0, j = 0;   // the text without its outer brackets
        int a1 = 0, b1 = 0; // first operand
        int a2 = 0, b2 = 0; // second operand
        double number = 0;
        PParserFloat var = nullptr;
        TMathProcedure proc = nullptr;
    };
    // An operand of an operation: another operation, a number or a variable's cell.
    struct TArg
    {
        // Index into nodes. When it is -1 the operand is the variable's cell if var is set, else
        // the number.
        int node = -1;
        double number = 0;
        PParserFloat var = nullptr;
    };
    // One operation of the tree. Its level is the distance from the root, which later decides the
    // order of evaluation.
    struct TNode
    {
        TToken token;
        TMathProcedure proc;
        int level;
        TArg arg1, arg2;
    };

    // Compares totals only, so ")(" passes; classifying the pieces rejects such text. Its use is
    // to skip operators that lie inside brackets.
    bool balanced(int i, int j) const { return opens[j] - opens[i] == closes[j] - closes[i]; }
    const TClass &classify(int i, int j, int level);
    TClass classifyBare(int i, int j, int level);
    bool valid(int i, int j, int level) { return classify(i, j, level).form != fNone; }
    // The inside must be valid by itself. "(A)+(B)" begins and ends with brackets, but its inside
    // "A)+(B" is not valid, so it is not taken for one bracketed term. Brackets add no level.
    bool bracketedTerm(int i, int j, int level)
    {
        return j - i >= 2 && s[i] == QLatin1Char('(') && s[j - 1] == QLatin1Char(')') &&
               valid(i + 1, j - 1, level);
    }
    bool isNumber(int i, int j, double &v) const;
    bool isVariable(int i, int j, PParserFloat &cell);
    bool splitAt(const QString &op, TForm form, int i, int j, int level, TClass &c);
    TArg build(int i, int j, int level);

    TCustomParser &p;
    // Positions i and j throughout the class are half-open ranges in this text.
    const QString s;
    const int n;
    std::vector<int> opens, closes;
    // Results by text range. Without it the trial splits would classify the same pieces over and
    // over, and call the variable handler again each time.
    std::unordered_map<quint64, TClass> memo;
    std::vector<TNode> nodes;
    // Operations built so far on each level, checked against kMaxOperationsPerLevel.
    int perLevel[kMaxLevel + 1] = {};
    // The split tried last, kept only so that run can name the problem elements in a syntax error.
    int lastSplitLeftI = -1, lastSplitLeftJ = -1, lastSplitRightI = -1, lastSplitRightJ = -1;
};

// Signs belong to the number, so "-3", "-PI" and "1E+5" are recognised whole before a split at the
// sign is tried. Only a capital E is accepted, as the text is already in upper case.
bool TCustomParser::TCompiler::isNumber(int i, int j, double &v) const
{
    const QString t = s.mid(i, j - i);
    if (t == QLatin1String("PI")) {
        v = 3.141592653589793;
        return true;
    }
    if (t == QLatin1String("-PI")) {
        v = -3.141592653589793;
        return true;
    }
    // Only these characters can make a number; anything else is no number.
    for (const QChar c : t) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char(',') || c == QLatin1Char('E') || c == QLatin1Char('+') ||
                        c == QLatin1Char('-');
        if (!ok) return false;
    }
    // With PascalNumberformat the full stop is the one decimal separator, whatever the current
    // settings; otherwise the lenient reading also takes the other separator.
    if (p.PascalNumberformat) {
        TFormatSettings fs = FormatSettings();
        fs.DecimalSeparator = QLatin1Char('.');
        return TryStrToFloat(t, v, fs);
    }
    return LenientTryStrToFloat(t, v);
}

// Asks the handler about a piece of text, which may be a whole sub-expression and not just a name.
// Without a handler no variable is recognised, even a registered one.
bool TCustomParser::TCompiler::isVariable(int i, int j, PParserFloat &cell)
{
    if (!p.OnCheckVariable) return false;
    const QString name = s.mid(i, j - i);
    bool checkOK = false;
    bool varIsNull = false;
    p.OnCheckVariable(&p, name, checkOK, varIsNull);
    // Noted even when the handler refuses the name; compile resets the flag for each expression.
    if (varIsNull) p.NullsInExpression = true;
    if (!checkOK) return false;
    // Looked up after the handler has run, so the handler may register the variable during the
    // call. A name it accepts without a cell behind it still does not count as a variable.
    cell = p.VariableCell(name);
    return cell != nullptr;
}

const TCustomParser::TCompiler::TClass &TCustomParser::TCompiler::classify(int i, int j, int level)
{
    // Start in the upper 32 bits, end in the lower. The level is not part of the key, so a
    // remembered range skips the depth test in classifyBare; build tests the depth again.
    const quint64 key = (quint64(quint32(i)) << 32) | quint32(j);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    TClass c;
    if (bracketedTerm(i, j, level)) {
        c = classify(i + 1, j - 1, level);
        c.bracketed = true;
    } else {
        c = classifyBare(i, j, level);
    }
    // References into an unordered_map survive later insertions, so callers may hold the result
    // while further ranges are classified.
    return memo.emplace(key, c).first->second;
}

// Tries each place of the operator outside brackets from left to right and takes the first whose
// two sides fit. The rules for the sides give the grouping: 8-3-2 cannot split at the first minus,
// as the right side would be a difference, so it becomes (8-3)-2 = 3.
bool TCustomParser::TCompiler::splitAt(const QString &op, TForm form, int i, int j, int level, TClass &c)
{
    // Forms each side may have besides a variable, a number or a bracketed term.
    const auto allowed = [](TForm kind, bool left, TForm part) {
        const bool quotient = part == fIntDiv || part == fMod || part == fDivis;
        const bool call = part == fFunc1 || part == fFunc2;
        const bool higher = quotient || part == fPow || call; // binds tighter than "*"
        switch (kind) {
        case fSum:
            // A sum may stand on the right but not on the left, so A+B+C is grouped as A+(B+C). A
            // negated variable on the right needs brackets, while a negative number such as in
            // A+-3 does not.
            return left ? part != fSum : part != fNeg;
        case fDiff:
            return left ? part != fSum : (part == fProd || higher);
        case fProd:
            // Quotients may be factors, so 7*5DIV2 is 7*(5DIV2) = 14 and not 35DIV2 = 17.
            return left ? (part == fNeg || higher) : (part == fProd || higher);
        case fIntDiv:
        case fMod:
        case fDivis:
            // No quotient on the right, so 24/4/2 is grouped as (24/4)/2 = 3.
            return left ? (part == fNeg || higher) : (part == fPow || call);
        case fPow:
            // Neither side may be a power: 2^3^2 is refused as a syntax error and needs brackets.
            return call;
        default:
            return false;
        }
    };
    const auto fits = [&](int a, int b, bool left) {
        const TClass &pc = classify(a, b, level + 1);
        if (pc.form == fNone) return false;
        if (pc.bracketed || pc.form == fVar || pc.form == fNum) return true;
        return allowed(form, left, pc.form);
    };
    const int len = int(op.size());
    // Starting at i + 1 and stopping before j keeps both sides non-empty; a leading minus is thus
    // never taken as a difference.
    for (int k = int(s.indexOf(op, i + 1)); k >= 0 && k + len < j; k = int(s.indexOf(op, k + 1))) {
        if (!balanced(i, k) || !balanced(k + len, j)) continue;
        lastSplitLeftI = i;
        lastSplitLeftJ = k;
        lastSplitRightI = k + len;
        lastSplitRightJ = j;
        if (fits(i, k, true) && fits(k + len, j, false)) {
            c.form = form;
            c.a1 = i;
            c.b1 = k;
            c.a2 = k + len;
            c.b2 = j;
            return true;
        }
    }
    return false;
}

// Tries the readings in a fixed order: variable, number, negation, binary operators, function
// call. The order matters: a variable whose name contains DIV or MOD is kept whole because it is
// checked before the splits.
TCustomParser::TCompiler::TClass TCustomParser::TCompiler::classifyBare(int i, int j, int level)
{
    TClass c;
    c.i = i;
    c.j = j;
    if (j <= i) return c;
    if (isVariable(i, j, c.var)) {
        c.form = fVar;
        return c;
    }
    if (isNumber(i, j, c.number)) {
        c.form = fNum;
        return c;
    }
    // Below here the text is an operation: one deeper than the limit is refused at once.
    if (level > kMaxLevel) throw ETooManyNestings();

    // Comes before the binary operators, so -2^2 is -(2^2) = -4. A product or sum after the minus
    // is left to the splits below, where -A*B becomes (-A)*B.
    if (s[i] == QLatin1Char('-') && j - i > 1) {
        bool neg = bracketedTerm(i + 1, j, level + 1);
        if (!neg) {
            const TForm f = classify(i + 1, j, level + 1).form;
            neg = f == fVar || f == fPow || f == fFunc1 || f == fFunc2;
        }
        if (neg) {
            c.form = fNeg;
            c.a1 = i + 1;
            c.b1 = j;
            return c;
        }
    }
    // From the loosest to the tightest operator, since the operator found first becomes the root
    // and is evaluated last. Changing the order changes the precedence.
    static const struct
    {
        QString op;
        TForm form;
    } binary[] = {{QStringLiteral("+"), fSum},   {QStringLiteral("-"), fDiff},
                  {QStringLiteral("*"), fProd},  {QStringLiteral("DIV"), fIntDiv},
                  {QStringLiteral("MOD"), fMod}, {QStringLiteral("/"), fDivis},
                  {QStringLiteral("^"), fPow}};
    for (const auto &b : binary)
        if (splitAt(b.op, b.form, i, j, level, c)) return c;

    const int paren = int(s.indexOf(QLatin1Char('('), i));
    if (paren > i && paren < j) {
        const QString name = s.mid(i, paren - i);
        const auto f1 = p.FunctionOne.constFind(name);
        if (f1 != p.FunctionOne.constEnd() && bracketedTerm(paren, j, level + 1)) {
            c.form = fFunc1;
            c.proc = f1.value();
            c.a1 = paren + 1;
            c.b1 = j - 1;
            return c;
        }
        const auto f2 = p.FunctionTwo.constFind(name);
        if (f2 != p.FunctionTwo.constEnd() && s[j - 1] == QLatin1Char(')')) {
            const int a = paren + 1;
            const int b = j - 1;
            // Takes the first comma with a valid text on both sides. In MAX(MIN(1,2),3) the first
            // comma leaves "MIN(1", which is invalid, so the second one divides the arguments.
            for (int k = int(s.indexOf(QLatin1Char(','), a + 1)); k >= 0 && k + 1 < b;
                 k = int(s.indexOf(QLatin1Char(','), k + 1))) {
                if (valid(a, k, level + 1) && valid(k + 1, b, level + 1)) {
                    c.form = fFunc2;
                    c.proc = f2.value();
                    c.a1 = a;
                    c.b1 = k;
                    c.a2 = k + 1;
                    c.b2 = b;
                    return c;
                }
            }
        }
    }
    return c;
}

// Adds the operation and, after it, its operands to nodes, and returns where the value will come
// from. Variables and numbers need no node.
TCustomParser::TCompiler::TArg TCustomParser::TCompiler::build(int i, int j, int level)
{
    // Operands count as well, so an operation on level 20 fails through its operands on level 21.
    // As sums nest to the right, 21 variables joined by 20 plus signs still pass and one more is
    // refused.
    if (level > kMaxLevel) throw ETooManyNestings();
    const TClass c = classify(i, j, level);
    TArg arg;
    switch (c.form) {
    case fNone:
        throw EParserInternalError();
    case fVar:
        arg.var = c.var;
        return arg;
    case fNum:
        arg.number = c.number;
        return arg;
    default:
        break;
    }
    if (++perLevel[level] > kMaxOperationsPerLevel) throw EExpressionTooComplex();
    TNode node{};
    node.level = level;
    switch (c.form) {
    case fNeg:
        node.token = minus;
        break;
    case fSum:
        node.token = sum;
        break;
    case fDiff:
        node.token = diff;
        break;
    case fProd:
        node.token = prod;
        break;
    case fIntDiv:
        node.token = IntDiv;
        break;
    case fMod:
        node.token = modulo;
        break;
    case fDivis:
        node.token = divis;
        break;
    case fPow: {
        node.token = realpower;
        const TClass &r = classify(c.a2, c.b2, level + 1);
        // Only a literal whole exponent gets the special operations; 2^0.5 or a variable exponent
        // stays a realpower.
        if (r.form == fNum && std::isfinite(r.number) && r.number == std::trunc(r.number)) {
            if (r.number == 2)
                node.token = square;
            else if (r.number == 3)
                node.token = third;
            else if (r.number == 4)
                node.token = fourth;
            else
                node.token = integerpower;
        }
        break;
    }
    case fFunc1:
        node.token = FuncOneVar;
        node.proc = c.proc;
        break;
    case fFunc2:
        node.token = FuncTwoVar;
        node.proc = c.proc;
        break;
    default:
        throw EParserInternalError();
    }
    // Kept as an index, because the recursive calls append to nodes and may move its elements. The
    // root gets index 0.
    const int index = int(nodes.size());
    nodes.push_back(node);
    const TArg a1 = build(c.a1, c.b1, level + 1);
    nodes[std::size_t(index)].arg1 = a1;
    if (c.form != fNeg && c.form != fFunc1) {
        const TArg a2 = build(c.a2, c.b2, level + 1);
        nodes[std::size_t(index)].arg2 = a2;
    }
    arg.node = index;
    return arg;
}

// Checks the whole text, builds the tree, gives each value a cell and links the operations. The
// parser's own list is replaced only at the end, so an exception on the way leaves no half-built
// list in it.
void TCustomParser::TCompiler::run()
{
    if (!valid(0, n, 0)) {
        const QString expr = p.FExpression;
        const QString left =
            lastSplitLeftI >= 0 ? s.mid(lastSplitLeftI, lastSplitLeftJ - lastSplitLeftI) : QString();
        const QString right =
            lastSplitRightI >= 0 ? s.mid(lastSplitRightI, lastSplitRightJ - lastSplitRightI) : QString();
        if (!left.trimmed().isEmpty() || !right.trimmed().isEmpty())
            throw ESyntaxError(
                QStringLiteral("Error parsing expression:\r%1\rin %2\r\rProblem elements:\r%3\r%4")
                    .arg(expr, p.IDstring(), left, right));
        throw ESyntaxError(QStringLiteral("Error parsing expression:\r%1\rin %2").arg(expr, p.IDstring()));
    }
    const TArg root = build(0, n, 0);

    // Cells: one destination per operation, one per number.
    std::size_t cellCount = nodes.empty() ? 1 : nodes.size();
    // The unused second operand of a negation or one-argument function is counted too, so the
    // block may be larger than needed but never too small. It must not grow later, as the
    // operations hold pointers into it.
    for (const TNode &nd : nodes)
        for (const TArg *a : {&nd.arg1, &nd.arg2})
            if (a->node < 0 && !a->var) ++cellCount;
    auto cells = std::make_unique<ParserFloat[]>(cellCount);
    std::size_t nextCell = 0;
    std::vector<TMathOperation> ops;
    if (nodes.empty()) {
        // A single number or variable: one operation that does nothing.
        TMathOperation op;
        op.Token = root.var ? variab : constant;
        if (root.var) {
            // The destination is the variable's own cell, so GetValue reads the current value
            // without copying.
            op.Dest = root.var;
        } else {
            cells[nextCell] = root.number;
            op.Dest = &cells[nextCell++];
        }
        op.Arg1 = op.Dest;
        op.MathProc = opNothing;
        ops.push_back(op);
    } else {
        // All destinations are assigned before an argument is resolved, since a node refers to
        // operands that come later in nodes.
        ops.resize(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            cells[nextCell] = 0;
            ops[k].Dest = &cells[nextCell++];
        }
        const auto cellOf = [&](const TArg &a) -> PParserFloat {
            if (a.node >= 0) return ops[std::size_t(a.node)].Dest;
            if (a.var) return a.var;
            cells[nextCell] = a.number;
            return &cells[nextCell++];
        };
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const TNode &nd = nodes[k];
            ops[k].Token = nd.token;
            ops[k].Arg1 = cellOf(nd.arg1);
            if (nd.token != minus && nd.token != FuncOneVar) ops[k].Arg2 = cellOf(nd.arg2);
            // Relies on the token order: the built-in operators must come before FuncOneVar.
            ops[k].MathProc = nd.token < FuncOneVar ? procedureOf(nd.token) : nd.proc;
        }
    }
    // Deepest level first, within a level in the order made.
    std::vector<std::size_t> order(ops.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Operands lie one level deeper than their operation, so they are computed first. For 2*A+3*B
    // the nodes are sum, product, product and the order becomes 1, 2, 0; the root is alone on
    // level 0 and ends up last.
    if (!nodes.empty())
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return nodes[a].level > nodes[b].level; });
    std::vector<TMathOperation> linked;
    linked.reserve(ops.size());
    for (std::size_t k : order)
        linked.push_back(ops[k]);
    // Destinations stay in their cells, so the arguments need no rewiring.
    for (std::size_t k = 0; k + 1 < linked.size(); ++k)
        linked[k].NextOperation = &linked[k + 1];

    // Moving the vector keeps its elements in place, so the NextOperation pointers set above stay
    // valid.
    p.FOperations = std::move(linked);
    p.FCells = std::move(cells);
    p.FFirstOperation = &p.FOperations.front();
    p.FLastOperation = &p.FOperations.back();
}

// --- parser

TCustomParser::TCustomParser(QObject *AOwner) : QObject(AOwner) {}

TCustomParser::~TCustomParser()
{
    FreeExpression();
    FVariables.clear();
}

QString TCustomParser::IDstring() const
{
    return FIDstring.isEmpty() ? objectName() : FIDstring;
}

// Drops the compiled list but keeps the expression text and the variables. Until the next
// successful parse GetValue returns 0.
void TCustomParser::FreeExpression()
{
    FFirstOperation = nullptr;
    FLastOperation = nullptr;
    FOperations.clear();
    FCells.reset();
}

void TCustomParser::compile(const QString &text)
{
    NullsInExpression = false;
    // Upper case makes names independent of case: the handler and the function tables are given
    // upper-case names.
    const QString t = text.toUpper().trimmed();
    // Outer blanks are trimmed away, but "A + B" is refused.
    if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); })) throw EExpressionHasBlanks();
    if (t.count(QLatin1Char('(')) != t.count(QLatin1Char(')'))) throw EMissMatchingBracket();
    TCompiler c(*this, t);
    c.run();
}

// Returns true only when a list was compiled. Blank text returns false without setting
// ParserError; a parser error sets it and goes to OnParserError, or is thrown on when there is no
// handler.
bool TCustomParser::ParseExpression(const QString &AnExpression)
{
    FreeExpression();
    FExpression = AnExpression;
    ParserError = false;
    if (AnExpression.trimmed().isEmpty()) return false;
    try {
        compile(AnExpression);
    } catch (const EMathParserError &e) {
        FreeExpression();
        ParserError = true;
        if (!OnParserError) throw;
        OnParserError(this, e);
        return false;
    }
    return true;
}

// Always throws. An infinite result is reported as a division by zero or an overflow, depending on
// the operands; a NaN as an invalid operation.
void TCustomParser::evaluationFault(const TMathOperation &op) const
{
    const double x = op.Arg1 ? *op.Arg1 : 0;
    const double y = op.Arg2 ? *op.Arg2 : 0;
    const char *reason = kInvalidOperation;
    if (std::isinf(*op.Dest)) {
        const bool pole =
            (op.Token == divis && y == 0) || ((op.Token == integerpower || op.Token == realpower) && x == 0);
        reason = pole ? kDivisionByZero : kOverflow;
    }
    throw EMathParserError(QStringLiteral("Error evaluating expression:\r%1\rin %2\r\r%3")
                               .arg(FExpression, IDstring(), QString::fromLatin1(reason)));
}

// Runs the list once, writing each result into its cell for the operations after it.
long double TCustomParser::GetValue()
{
    if (!FFirstOperation) return 0;
    bool notFinite = false;
    try {
        // The common operations inline; the others through their procedure.
        for (PMathOperation op = FFirstOperation; op; op = op->NextOperation) {
            double r;
            switch (op->Token) {
            case variab:
            case constant:
                continue;
            case minus:
                r = -*op->Arg1;
                break;
            case sum:
                r = *op->Arg1 + *op->Arg2;
                break;
            case diff:
                r = *op->Arg1 - *op->Arg2;
                break;
            case prod:
                r = *op->Arg1 * *op->Arg2;
                break;
            case divis:
                if (*op->Arg2 == 0) throw TEvalFault{kDivisionByZero};
                r = *op->Arg1 / *op->Arg2;
                break;
            case square:
                r = *op->Arg1 * *op->Arg1;
                break;
            default:
                op->MathProc(op);
                r = *op->Dest;
                break;
            }
            *op->Dest = r;
            // Only noted here, so the usual case costs one flag; the search for the culprit runs
            // afterwards.
            notFinite |= !std::isfinite(r);
        }
    } catch (const TEvalFault &f) {
        throw EMathParserError(QStringLiteral("Error evaluating expression:\r%1\rin %2\r\r%3")
                                   .arg(FExpression, IDstring(), QString::fromLatin1(f.reason)));
    }
    if (notFinite) {
        // The first result that is no finite number from finite arguments is an error.
        for (PMathOperation op = FFirstOperation; op; op = op->NextOperation) {
            if (op->Token == variab || op->Token == constant || std::isfinite(*op->Dest)) continue;
            // An infinity or NaN that came in through a variable is passed on without an error;
            // only an operation that made one from finite operands is reported.
            const bool finiteArgs =
                (!op->Arg1 || std::isfinite(*op->Arg1)) && (!op->Arg2 || std::isfinite(*op->Arg2));
            if (finiteArgs) evaluationFault(*op);
        }
    }
    return *FLastOperation->Dest;
}

// Returns the existing cell when the name is known, otherwise a new one holding 0. The cell is
// allocated separately, so its address stays the same when the table changes.
PParserFloat TCustomParser::AddVariable(const QString &name)
{
    const QString key = name.toUpper();
    auto it = FVariables.find(key);
    if (it != FVariables.end()) return it->second.cell;
    TVariable v;
    v.owned = std::make_unique<ParserFloat>(0);
    v.cell = v.owned.get();
    return FVariables.emplace(key, std::move(v)).first->second.cell;
}

// The caller keeps ownership and must keep the cell alive while the parser can use it. A name
// already present keeps its old cell and the new one is ignored.
void TCustomParser::AddVariable(const QString &name, PParserFloat cell)
{
    const QString key = name.toUpper();
    if (FVariables.count(key)) return;
    TVariable v;
    v.cell = cell;
    FVariables.emplace(key, std::move(v));
}

PParserFloat TCustomParser::VariableCell(const QString &name) const
{
    const auto it = FVariables.find(name.toUpper());
    return it == FVariables.end() ? nullptr : it->second.cell;
}

QStringList TCustomParser::Variables() const
{
    QStringList l;
    for (const auto &[name, v] : FVariables)
        l << name;
    return l;
}

void TCustomParser::ClearVariables()
{
    // The compiled list may point at the cells; it goes first.
    FreeExpression();
    FVariables.clear();
    // Parsing an empty text also resets the stored expression and ParserError.
    ParseExpression(QString());
}

// The name is stored as given, so it must be in upper case to match the compiled text. A second
// registration under the same name throws.
void TCustomParser::AddFunctionOneParameter(const QString &name, TMathProcedure proc)
{
    if (FunctionOne.contains(name)) throw EParserInternalError();
    FunctionOne.insert(name, proc);
}

void TCustomParser::AddFunctionTwoParameters(const QString &name, TMathProcedure proc)
{
    if (FunctionTwo.contains(name)) throw EParserInternalError();
    FunctionTwo.insert(name, proc);
}

TPXParser::TPXParser(QObject *AOwner) : TCustomParser(AOwner)
{
    AddFunctionOneParameter(QStringLiteral("TAN"), fnTan);
    AddFunctionOneParameter(QStringLiteral("SIN"), fnSin);
    AddFunctionOneParameter(QStringLiteral("COS"), fnCos);
    AddFunctionOneParameter(QStringLiteral("SINH"), fnSinh);
    AddFunctionOneParameter(QStringLiteral("COSH"), fnCosh);
    AddFunctionOneParameter(QStringLiteral("ARCTAN"), fnArctan);
    AddFunctionOneParameter(QStringLiteral("EXP"), fnExp);
    AddFunctionOneParameter(QStringLiteral("LN"), fnLn);
    AddFunctionOneParameter(QStringLiteral("SQRT"), fnSqrt);
    AddFunctionOneParameter(QStringLiteral("ABS"), fnAbs);
    AddFunctionOneParameter(QStringLiteral("HEAV"), fnHeav);
    AddFunctionOneParameter(QStringLiteral("SIGN"), fnSign);
    AddFunctionOneParameter(QStringLiteral("ZERO"), fnZero);
    AddFunctionOneParameter(QStringLiteral("PH"), fnPh);
    AddFunctionOneParameter(QStringLiteral("RND"), fnRnd);
    AddFunctionTwoParameters(QStringLiteral("MAX"), fnMax);
    AddFunctionTwoParameters(QStringLiteral("MIN"), fnMin);
}

// Evaluates once with a temporary parser that starts without variables, so the handler has to add
// each cell to the parser it receives before it accepts the name.
long double EvaluateNumExpression(QObject *owner, const QString &idString,
                                  const TOnCheckVariableEvent &onCheckVariable, const QString &expression)
{
    TPXParser parser(owner);
    parser.SetIDstring(idString);
    // Set before the expression, because names are resolved during compilation.
    parser.OnCheckVariable = onCheckVariable;
    parser.SetExpression(expression.trimmed());
    return parser.Value();
}
