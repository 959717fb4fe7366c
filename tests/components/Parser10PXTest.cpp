/*
 * Tests the expression parser from source text to number. Setting an expression compiles it into a
 * linked list of operations, and Value() runs that list, reading the variables through pointers,
 * so one compilation serves many evaluations. The fixture offers two ways through this path: one
 * returns the number and lets exceptions pass, the other turns a parser exception into its
 * message. The last test drives the parser through a numeric input field, where the field supplies
 * the name used in errors.
 */
#include "components/Parser10PX.h"
#include "components/NumFld.h"
#include "tests/support/TestEnv.h"

#include <QFocusEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// googletest prints a std::string as readable text in a failure message.
std::string s(const QString &q)
{
    return q.toStdString();
}

// A parser whose variables are the names held in its list.
class ParserTest : public ::testing::Test
{
protected:
    TPXParser parser;
    ParserTest()
    {
        parser.SetIDstring(QStringLiteral("Test field"));
        // Approves each name and leaves the null flag alone, so whether a name is a variable
        // depends on the parser's list.
        parser.OnCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = true; };
    }
    long double eval(const QString &e)
    {
        parser.SetExpression(e);
        return parser.Value();
    }
    // Covers compiling and evaluating in one try block, so the message may come from either stage.
    // Exceptions of another type pass through and fail the test.
    std::string error(const QString &e)
    {
        try {
            parser.SetExpression(e);
            parser.Value();
        } catch (const EMathParserError &x) {
            return s(x.message());
        }
        return "no error";
    }
};

// n operations nested inside each other: 1-(2-(3-(...))).
QString chain(int n)
{
    // For n = 2 the loop builds "1-(2-(3" and the end adds "))". Each round opens one bracket, so
    // n closing ones balance it.
    QString t = QStringLiteral("1");
    for (int k = 2; k <= n + 1; ++k)
        t += QStringLiteral("-(%1").arg(k);
    return t + QString(n, QLatin1Char(')'));
}

TEST_F(ParserTest, ValuesOfTheEdgeCases)
{
    // "-2^2" is -4 because the power binds tighter than the sign. DIV cuts towards zero, so -7DIV2
    // is -3, and 7.9DIV2 is 3 where rounding 7.9 up first would give 4. The comma is both decimal
    // mark and argument separator: "MAX(1,5,2)" splits at the first comma into 1 and 5,2 and gives
    // 5.2, while the single argument of "ABS(-2,5)" is read as -2.5.
    const struct
    {
        const char *expr;
        double value;
    } cases[] = {
        {"2+3*4", 14},
        {"2*3+4", 10},
        {"(2+3)*4", 20},
        {"((5))", 5},
        {"-2^2", -4},
        {"2^-1", 0.5},
        {"2^0.5", std::sqrt(2.0)},
        {"7DIV2", 3},
        {"-7DIV2", -3},
        {"7MOD2", 1},
        {"7.9DIV2", 3},
        {"-7mod2", -1},
        {"max(2,3)", 3},
        {"SIN(PI/2)", 1},
        {"HEAV(0)", 1},
        {"SIGN(-3)", -1},
        {"ZERO(0)", 0},
        {" 2+3 ", 5},
        {"MAX(1,5,2)", 5.2},
        {"10-4-3", 3},
        {"8/4/2", 1},
        {"2*3*4", 24},
        {"1+2+3", 6},
        {"2^10", 1024},
        {"(2)^3", 8},
        {"-(2+3)", -5},
        {"SQRT(2)/2", std::sqrt(2.0) / 2},
        {"MIN(4,-PI)", -M_PI},
        {"ABS(-2,5)", 2.5},
        {"EXP(0)+LN(1)", 1},
        {"COSH(0)+SINH(0)", 1},
        {"2^63", 9223372036854775808.0},
        {"2^-1074", std::ldexp(1.0, -1074)},
        {"PH(0)", 0},
        {"RND(0)", 0},
        {"3,5", 3.5},
        {"2*3,5+1", 8},
    };
    // The tolerance is relative for results above 1 in size and a fixed 1e-12 below that.
    for (const auto &c : cases)
        EXPECT_NEAR(double(eval(QString::fromUtf8(c.expr))), c.value,
                    1e-12 * std::max(1.0, std::fabs(c.value)))
            << c.expr;
}

TEST_F(ParserTest, PowerTokensAndLinkOrder)
{
    // Literal exponents 2, 3 and 4 have operations of their own, and other whole literals use
    // integerpower. "3^(1+1)" gets realpower although the exponent comes to 2, because it is
    // computed and not a literal.
    const struct
    {
        const char *expr;
        TToken token;
    } powers[] = {{"3^2", square},        {"3^3", third},       {"3^4", fourth},       {"3^5", integerpower},
                  {"3^-2", integerpower}, {"3^0.5", realpower}, {"3^(1+1)", realpower}};
    for (const auto &p : powers) {
        parser.SetExpression(QString::fromLatin1(p.expr));
        PMathOperation last = parser.LinkedOperationList();
        ASSERT_NE(last, nullptr);
        // The power is the root and stands last in the list; in "3^(1+1)" the sum comes before it.
        while (last->NextOperation)
            last = last->NextOperation;
        EXPECT_EQ(last->Token, p.token) << p.expr;
    }
    // Deepest level first; the root runs last.
    parser.SetExpression(QStringLiteral("(1+2)*(3-4)"));
    std::vector<TToken> tokens;
    for (PMathOperation op = parser.LinkedOperationList(); op; op = op->NextOperation)
        tokens.push_back(op->Token);
    // The sum and the difference lie one level below the product, so both operands are ready when
    // prod runs.
    EXPECT_EQ(tokens, (std::vector<TToken>{sum, diff, prod}));
    // A single number is one operation that does nothing.
    parser.SetExpression(QStringLiteral("4,5"));
    ASSERT_NE(parser.LinkedOperationList(), nullptr);
    EXPECT_EQ(parser.LinkedOperationList()->Token, constant);
    EXPECT_EQ(parser.Value(), 4.5L);
}

TEST_F(ParserTest, CompilationErrors)
{
    // Only blanks inside the expression are refused; " 2+3 " with blanks around it evaluates to 5.
    EXPECT_EQ(error(QStringLiteral("2 + 3")), "Expression has blanks");
    EXPECT_EQ(error(QStringLiteral("(2+3")), "Missing brackets in expression");
    EXPECT_EQ(error(QStringLiteral("2+")), "Error parsing expression:\r2+\rin Test field");
    EXPECT_EQ(error(QStringLiteral("FOO(1)")), "Error parsing expression:\rFOO(1)\rin Test field");
    // rfind with start 0 tests for a prefix, which leaves the listed problem elements open.
    EXPECT_EQ(error(QStringLiteral("2^3^2"))
                  .rfind("Error parsing expression:\r2^3^2\rin Test field\r\rProblem elements:", 0),
              0u);
    // Pins the nesting limit from both sides: 20 nested operations compile, 21 do not.
    EXPECT_EQ(error(chain(20)), "no error");
    EXPECT_EQ(error(chain(21)), "Expression contains too many nestings");
    EXPECT_EQ(error(chain(60)), "Expression contains too many nestings");
    // Brackets alone are no level.
    EXPECT_EQ(error(QString(30, QLatin1Char('(')) + QStringLiteral("1") + QString(30, QLatin1Char(')'))),
              "no error");
    // Balanced sums: 32 operations on level 5 pass, 64 on level 6 do not.
    QString wide = QStringLiteral("1");
    // Each round doubles the number of ones, so six rounds give 64 of them and the value 64. The
    // deepest level then holds 32 sums, and one more doubling gives the 64 that are refused.
    for (int k = 0; k < 6; ++k)
        wide = QStringLiteral("(%1)+(%1)").arg(wide);
    EXPECT_EQ(error(wide), "no error");
    EXPECT_EQ(parser.Value(), 64.0L);
    EXPECT_EQ(error(QStringLiteral("(%1)+(%1)").arg(wide)), "Expression is too complex");
    // After an error nothing stays compiled.
    EXPECT_TRUE(parser.ParserError);
    EXPECT_EQ(parser.LinkedOperationList(), nullptr);
    EXPECT_EQ(parser.Value(), 0.0L);
    // The object name stands in for an empty IDstring.
    parser.SetIDstring(QString());
    parser.setObjectName(QStringLiteral("ParserObj"));
    EXPECT_EQ(error(QStringLiteral("2+")), "Error parsing expression:\r2+\rin ParserObj");
}

TEST_F(ParserTest, EmptyExpressionAndErrorHandler)
{
    // An empty expression returns false without being an error, so the result alone does not tell
    // a failure; ParserError does.
    EXPECT_FALSE(parser.ParseExpression(QString()));
    EXPECT_FALSE(parser.ParserError);
    EXPECT_EQ(parser.Value(), 0.0L);
    QString seen;
    // With a handler set, the error goes there and ParseExpression returns false instead of
    // throwing.
    parser.OnParserError = [&](QObject *, const std::exception &e) { seen = QString::fromUtf8(e.what()); };
    EXPECT_FALSE(parser.ParseExpression(QStringLiteral("2 + 3")));
    EXPECT_TRUE(parser.ParserError);
    EXPECT_EQ(s(seen), "Expression has blanks");
    EXPECT_TRUE(parser.ParseExpression(QStringLiteral("2+3")));
    EXPECT_FALSE(parser.ParserError);
}

TEST_F(ParserTest, EvaluationErrorsNameTheField)
{
    // DIV and MOD work on whole numbers: 0.5 is cut to 0 and so divides by zero, and 1E300 does
    // not fit a 64-bit integer. The last case would give 9223372036854775808, one above the
    // largest signed 64-bit value.
    const char *cases[][2] = {
        {"1/0", "Division by zero"},
        {"1/(2-2)", "Division by zero"},
        {"7DIV0", "Division by zero"},
        {"7MOD0.5", "Division by zero"},
        {"1E300DIV2", "Invalid floating point operation"},
        {"LN(-1)", "Invalid floating point operation"},
        {"SQRT(-1)", "Invalid floating point operation"},
        {"LN(0)", "Division by zero"},
        {"1E200*1E200", "Floating point overflow"},
        {"EXP(1000)", "Floating point overflow"},
        {"0^-1", "Division by zero"},
        {"(-8)^0.5", "Invalid floating point operation"},
        {"-9223372036854775808DIV-1", "Integer overflow"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error(QString::fromLatin1(c[0])),
                  std::string("Error evaluating expression:\r") + c[0] + "\rin Test field\r\r" + c[1])
            << c[0];
    // A variable holding no number makes no error of its own.
    PParserFloat a = parser.AddVariable(QStringLiteral("A"));
    *a = std::numeric_limits<double>::quiet_NaN();
    // A quiet NaN passes through the addition as the result, but DIV needs a whole number and
    // raises an error for it.
    EXPECT_TRUE(std::isnan(double(eval(QStringLiteral("A+1")))));
    EXPECT_EQ(error(QStringLiteral("ADIV2")).find("Invalid floating point operation") != std::string::npos,
              true);
}

TEST_F(ParserTest, VariablesAreReadAtEachEvaluation)
{
    double x = 2;
    // Passing an address binds the caller's own variable; the form without one returns a cell to
    // write to. Names are stored in upper case, so "rate" in the expression finds RATE.
    parser.AddVariable(QStringLiteral("x"), &x);
    PParserFloat rate = parser.AddVariable(QStringLiteral("RATE"));
    *rate = 10;
    parser.SetExpression(QStringLiteral("2*x+rate"));
    EXPECT_EQ(parser.Value(), 14.0L);
    x = 5;
    *rate = 1;
    // No new compilation took place: 2*2+10 was 14, and the changed cells now give 2*5+1 = 11.
    EXPECT_EQ(parser.Value(), 11.0L);
    EXPECT_EQ(parser.Variables(), (QStringList{QStringLiteral("RATE"), QStringLiteral("X")}));

    // A name the check refuses, or one not in the list, is no variable.
    parser.OnCheckVariable = [](QObject *, const QString &name, bool &ok, bool &isNull) {
        // The name arrives here in upper case although it was added as "x".
        ok = name != QLatin1String("X");
        isNull = name == QLatin1String("RATE");
    };
    EXPECT_EQ(error(QStringLiteral("X+1")),
              "Error parsing expression:\rX+1\rin Test field\r\rProblem elements:\rX\r1");
    EXPECT_EQ(error(QStringLiteral("RATE+1")), "no error");
    // A null variable does not stop the compilation; it only sets this flag, which the caller has
    // to look at.
    EXPECT_TRUE(parser.NullsInExpression);
    parser.OnCheckVariable = nullptr;
    // Without a check handler even a listed variable is refused.
    EXPECT_NE(error(QStringLiteral("RATE")), "no error");

    // The caller's cell stays the caller's; the list empties.
    parser.ClearVariables();
    EXPECT_TRUE(parser.Variables().isEmpty());
    // The compiled operations go together with the variables, so an expression must be set again
    // before the next evaluation.
    EXPECT_EQ(parser.LinkedOperationList(), nullptr);
    EXPECT_EQ(x, 5);
}

TEST_F(ParserTest, PascalNumberFormat)
{
    parser.PascalNumberformat = true;
    EXPECT_EQ(eval(QStringLiteral("2.5*2")), 5.0L);
    // In this mode the comma is no decimal mark, whereas with the mode off both comma and point
    // are accepted.
    EXPECT_NE(error(QStringLiteral("2,5*2")), "no error");
    parser.PascalNumberformat = false;
    EXPECT_EQ(eval(QStringLiteral("2,5*2")), 5.0L);
    EXPECT_EQ(eval(QStringLiteral("2.5*2")), 5.0L);
}

TEST(ParserInNumFld, ExpressionCapableFieldEvaluates)
{
    TestEnv::ScriptedMessages msgs;
    TNumFld fld;
    fld.SetMax(1000);
    fld.SetMin(-1000);
    // Refuses each name, so the field takes expressions made of numbers and functions only.
    fld.OnExprCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = false; };
    fld.setText(QStringLiteral("2*3,5+1"));
    EXPECT_TRUE(fld.UpdateValue(true));
    EXPECT_EQ(fld.Value(), 8.0L);
    // The field keeps the typed expression and does not replace it with the result 8.
    EXPECT_EQ(s(fld.text()), "2*3,5+1");
    // A parser error reaches the caller, named by the field.
    fld.CustomIDstring = QStringLiteral("Aantal");
    fld.setText(QStringLiteral("2+"));
    try {
        fld.UpdateValue(true);
        // Reached only if nothing was thrown; without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const EMathParserError &e) {
        EXPECT_EQ(s(e.message()), "Error parsing expression:\r2+\rin Aantal");
    }
}

} // namespace
