/*
 * Turns the text of a calculation into a flat list of nodes linked by index, and computes it later
 * as often as asked. Parse() runs a recursive-descent parser in which expression() calls term()
 * and term() calls factor(), so tighter binding sits deeper in the tree. Children are added before
 * their parent, which makes the root the last node. Evaluate() walks down from the root and asks
 * the caller for the value of an operand when it meets one; a missing value anywhere leaves the
 * whole result empty.
 */
#include "platform/report/ReportArithmetic.h"

#include "platform/format/FormatSettings.h"

#include <cmath>
#include <stdexcept>

namespace {

// expression() and term() test for these same signs themselves, so a sign added here also needs a
// branch there; without one the parser stops at it and reports an error.
bool isOperator(QChar ch)
{
    switch (ch.unicode()) {
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'\u2212': // −
    case u'\u00D7': // ×
    case u'\u00F7': // ÷
        return true;
    default:
        return false;
    }
}

// Ends an operand name outside quotes. A dot does not, so dataset.FIELD stays one operand, while
// A-B is read as a subtraction.
bool isSeparator(QChar ch)
{
    return ch.isSpace() || isOperator(ch) || ch == QLatin1Char('(') || ch == QLatin1Char(')');
}

} // namespace

bool TReportArithmetic::IsArithmetic(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // A lone number such as 12 or .5 counts too, so that it is parsed as a number and not looked
    // up as a name.
    if (t[0].isDigit() || t[0] == QLatin1Char('.')) return true;
    // Null means outside quotes. Inside, only the quote character that opened closes again, so the
    // hyphen in ds."A-B" is not an operator.
    QChar quote;
    for (const QChar ch : t) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (isOperator(ch) || ch == QLatin1Char('(') || ch == QLatin1Char(')')) {
            return true;
        }
    }
    return false;
}

// Each parsing method starts at m_pos, leaves it just past what it read and returns the index of
// the node it made. The constructor arguments are held by reference and must outlive the parser.
class ArithmeticParser
{
public:
    ArithmeticParser(TReportArithmetic &out, const QString &text,
                     const std::function<int(const QString &)> &resolve,
                     const std::function<void(const QString &)> &error)
        : m_out(out), m_text(text), m_resolve(resolve), m_error(error)
    {
    }

    void run()
    {
        m_out.m_root = expression();
        skipBlanks();
        // For "2 3" the expression ends after 2, and the 3 left over is reported.
        if (m_pos < m_text.size()) fail(QStringLiteral("onverwacht \"%1\"").arg(m_text.mid(m_pos)));
    }

private:
    using Node = TReportArithmetic::Node;

    // The callback has to throw. The logic_error keeps the noreturn promise when it does not, so
    // parsing cannot go on from a bad position.
    [[noreturn]] void fail(const QString &why)
    {
        m_error(why);
        throw std::logic_error("report arithmetic: the error callback returned");
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // Gives the next non-blank character without consuming it; a null QChar at the end matches no
    // operator and so ends the loops of expression() and term().
    QChar peek()
    {
        skipBlanks();
        return m_pos < m_text.size() ? m_text[m_pos] : QChar();
    }
    int add(const Node &n)
    {
        // Evaluation recurses along the tree: a very long calculation is refused like a deep one.
        if (m_out.m_nodes.size() >= 2000) fail(QStringLiteral("te lang"));
        m_out.m_nodes.push_back(n);
        return int(m_out.m_nodes.size()) - 1;
    }
    int binary(Node::Kind kind, int left, int right)
    {
        Node n;
        n.kind = kind;
        n.left = left;
        n.right = right;
        return add(n);
    }

    // The loop makes equal operators group to the left: 10 - 4 - 3 becomes (10 - 4) - 3 = 3, not
    // 10 - (4 - 3) = 9.
    int expression()
    {
        int left = term();
        for (;;) {
            const QChar ch = peek();
            if (ch == QLatin1Char('+')) {
                ++m_pos;
                left = binary(Node::Add, left, term());
            } else if (ch == QLatin1Char('-') || ch == QChar(0x2212)) {
                ++m_pos;
                left = binary(Node::Subtract, left, term());
            } else {
                return left;
            }
        }
    }

    int term()
    {
        int left = factor();
        for (;;) {
            const QChar ch = peek();
            if (ch == QLatin1Char('*') || ch == QChar(0x00D7)) {
                ++m_pos;
                left = binary(Node::Multiply, left, factor());
            } else if (ch == QLatin1Char('/') || ch == QChar(0x00F7)) {
                ++m_pos;
                left = binary(Node::Divide, left, factor());
            } else {
                return left;
            }
        }
    }

    int factor()
    {
        // Counts the factors open at the same time, one more for each sign or parenthesis, to
        // bound the recursion; the 201st level is refused.
        if (++m_depth > 200) fail(QStringLiteral("te diep genest"));
        const QChar ch = peek();
        int node = -1;
        if (ch.isNull()) {
            fail(QStringLiteral("een getal, veld of variabele ontbreekt"));
        } else if (ch == QLatin1Char('-') || ch == QChar(0x2212)) {
            ++m_pos;
            Node n;
            n.kind = Node::Negate;
            // The minus takes one factor, so -2 * 3 is (-2) * 3, and 2 * -3 parses as well.
            n.left = factor();
            node = add(n);
        } else if (ch == QLatin1Char('+')) {
            ++m_pos;
            node = factor();
        } else if (ch == QLatin1Char('(')) {
            ++m_pos;
            node = expression();
            if (peek() != QLatin1Char(')')) fail(QStringLiteral("een \")\" ontbreekt"));
            ++m_pos;
        } else if (ch.isDigit() || ch == QLatin1Char('.')) {
            const int start = m_pos;
            // Digits and dots are taken greedily and checked as a whole, so 1.2.3 is refused
            // instead of being cut into two numbers.
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.')))
                ++m_pos;
            bool ok = false;
            Node n;
            n.number = m_text.mid(start, m_pos - start).toDouble(&ok);
            if (!ok) fail(QStringLiteral("\"%1\" is geen getal").arg(m_text.mid(start, m_pos - start)));
            node = add(n);
        } else if (isOperator(ch) || ch == QLatin1Char(')')) {
            fail(QStringLiteral("onverwacht \"%1\"").arg(ch));
        } else {
            // A field or variable: up to a blank, operator or parenthesis outside quotes.
            const int start = m_pos;
            QChar quote;
            for (; m_pos < m_text.size(); ++m_pos) {
                const QChar c = m_text[m_pos];
                if (!quote.isNull()) {
                    if (c == quote) quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (isSeparator(c)) {
                    break;
                }
            }
            Node n;
            n.kind = Node::Operand;
            n.operand = m_resolve(m_text.mid(start, m_pos - start));
            node = add(n);
        }
        --m_depth;
        return node;
    }

    TReportArithmetic &m_out;
    const QString &m_text;
    const std::function<int(const QString &)> &m_resolve;
    const std::function<void(const QString &)> &m_error;
    int m_pos = 0;
    int m_depth = 0;
};

TReportArithmetic TReportArithmetic::Parse(const QString &text,
                                           const std::function<int(const QString &)> &resolve,
                                           const std::function<void(const QString &)> &error)
{
    TReportArithmetic out;
    ArithmeticParser(out, text, resolve, error).run();
    return out;
}

std::optional<double> TReportArithmetic::Evaluate(const std::function<QVariant(int)> &value) const
{
    if (m_root < 0) return std::nullopt;
    const std::optional<double> v = eval(m_root, value);
    // Overflow to infinity is also reported as no value.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<double> TReportArithmetic::eval(int index, const std::function<QVariant(int)> &value) const
{
    const Node &n = m_nodes[size_t(index)];
    switch (n.kind) {
    case Node::Number:
        return n.number;
    case Node::Operand: {
        const QVariant v = value(n.operand);
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            return std::nullopt;
        case QMetaType::Bool:
            return v.toBool() ? 1.0 : 0.0;
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
            return v.toDouble();
        default: {
            const QString t = v.toString().trimmed();
            double d = 0;
            // The default format settings come first and the US ones second, so the first reading
            // wins where both accept the text.
            if (TryStrToFloat(t, d) || TryStrToFloat(t, d, USFormatSettings())) return d;
            return std::nullopt;
        }
        }
    }
    case Node::Negate: {
        const auto a = eval(n.left, value);
        if (!a) return std::nullopt;
        return -*a;
    }
    default:
        break;
    }
    const auto a = eval(n.left, value);
    const auto b = eval(n.right, value);
    if (!a || !b) return std::nullopt;
    switch (n.kind) {
    case Node::Add:
        return *a + *b;
    case Node::Subtract:
        return *a - *b;
    case Node::Multiply:
        return *a * *b;
    default:
        // Checked here and not just on the final result: 1 / (1 / 0) would otherwise pass through
        // infinity and end as a plausible 0.
        if (*b == 0) return std::nullopt;
        return *a / *b;
    }
}
