#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

// An arithmetic expression of a report text: + - * / (also − × ÷) with parentheses and unary
// minus over numbers (a decimal point), fields (dataset."FIELD" or dataset.FIELD) and
// variables. The operands are resolved once, when it is compiled; evaluating gives no value
// (empty) for an empty operand, a text that is no number, or a division by zero.
class TReportArithmetic
{
public:
    // Whether text has an operator or a number outside quotes, so that it is more than one
    // field or variable.
    static bool IsArithmetic(const QString &text);

    // Compiles text; resolve names an operand as written (without surrounding blanks) and
    // gives its index for Evaluate. Throws what resolve throws, or error(message) for text
    // that does not parse.
    static TReportArithmetic Parse(const QString &text, const std::function<int(const QString &)> &resolve,
                                   const std::function<void(const QString &why)> &error);

    std::optional<double> Evaluate(const std::function<QVariant(int operand)> &value) const;

private:
    struct Node
    {
        enum Kind
        {
            Number,
            Operand,
            Negate,
            Add,
            Subtract,
            Multiply,
            Divide
        } kind = Number;
        double number = 0;
        int operand = -1;
        int left = -1, right = -1;
    };
    std::optional<double> eval(int node, const std::function<QVariant(int)> &value) const;

    std::vector<Node> m_nodes;
    int m_root = -1;
    friend class ArithmeticParser;
};
