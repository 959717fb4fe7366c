#pragma once
// Expression parser: compiles an arithmetic expression once into a linked list
// of operations on value cells and evaluates that list on demand.
#include "components/NumEdit.h"
#include "platform/base/Errors.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using ParserFloat = double;
using PParserFloat = ParserFloat *;

enum TToken
{
    variab,
    constant,
    minus,
    sum,
    diff,
    prod,
    divis,
    modulo,
    IntDiv,
    integerpower,
    realpower,
    square,
    third,
    fourth,
    FuncOneVar,
    FuncTwoVar
};

struct TMathOperation;
using PMathOperation = TMathOperation *;
// Writes the destination from the arguments.
using TMathProcedure = void (*)(TMathOperation *);

struct TMathOperation
{
    PParserFloat Arg1 = nullptr;
    PParserFloat Arg2 = nullptr;
    PParserFloat Dest = nullptr;
    PMathOperation NextOperation = nullptr;
    TMathProcedure MathProc = nullptr;
    TToken Token = variab;
};

class EMathParserError : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};
class ESyntaxError : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EExpressionHasBlanks : public EMathParserError
{
public:
    EExpressionHasBlanks() : EMathParserError(QStringLiteral("Expression has blanks")) {}
};
class EExpressionTooComplex : public EMathParserError
{
public:
    EExpressionTooComplex() : EMathParserError(QStringLiteral("Expression is too complex")) {}
};
class ETooManyNestings : public EMathParserError
{
public:
    ETooManyNestings() : EMathParserError(QStringLiteral("Expression contains too many nestings")) {}
};
class EMissMatchingBracket : public EMathParserError
{
public:
    EMissMatchingBracket() : EMathParserError(QStringLiteral("Missing brackets in expression")) {}
};
class EParserInternalError : public EMathParserError
{
public:
    EParserInternalError() : EMathParserError(QStringLiteral("TPXParser internal error")) {}
};

using TParserExceptionEvent = std::function<void(QObject *Sender, const std::exception &E)>;

class TCustomParser : public QObject
{
    Q_OBJECT
public:
    explicit TCustomParser(QObject *AOwner = nullptr);
    ~TCustomParser() override;

    QString Expression() const { return FExpression; }
    void SetExpression(const QString &AnExpression) { ParseExpression(AnExpression); }
    // Frees the compiled list and compiles the text; false for an empty text
    // and (with an OnParserError handler) after an error.
    bool ParseExpression(const QString &AnExpression);
    // The destination of the last operation after running them all; 0 when
    // nothing is compiled. Evaluation errors are EMathParserError.
    long double Value() { return GetValue(); }
    long double GetValue();

    // Reading an empty IDstring gives the object name.
    QString IDstring() const;
    void SetIDstring(const QString &s) { FIDstring = s; }

    bool PascalNumberformat = false;
    bool ParserError = false;
    bool NullsInExpression = false;
    TParserExceptionEvent OnParserError;
    TOnCheckVariableEvent OnCheckVariable;

    // A variable whose cell the parser makes and frees.
    PParserFloat AddVariable(const QString &name);
    // A variable whose cell stays the caller's.
    void AddVariable(const QString &name, PParserFloat cell);
    // The variable's cell, or null.
    PParserFloat VariableCell(const QString &name) const;
    QStringList Variables() const;
    // Frees the cells of the variables the parser made, empties the list and
    // assigns an empty expression.
    void ClearVariables();

    PMathOperation LinkedOperationList() const { return FFirstOperation; }
    void FreeExpression();

protected:
    // A duplicate name is an EParserInternalError.
    void AddFunctionOneParameter(const QString &name, TMathProcedure proc);
    void AddFunctionTwoParameters(const QString &name, TMathProcedure proc);
    QMap<QString, TMathProcedure> FunctionOne;
    QMap<QString, TMathProcedure> FunctionTwo;

private:
    struct TVariable
    {
        PParserFloat cell = nullptr;
        std::unique_ptr<ParserFloat> owned;
    };
    class TCompiler;
    friend class TCompiler;
    void compile(const QString &text);
    [[noreturn]] void evaluationFault(const TMathOperation &op) const;

    QString FExpression;
    QString FIDstring;
    std::map<QString, TVariable> FVariables;
    std::vector<TMathOperation> FOperations;
    std::unique_ptr<ParserFloat[]> FCells;
    PMathOperation FFirstOperation = nullptr;
    PMathOperation FLastOperation = nullptr;
};

class TPXParser : public TCustomParser
{
    Q_OBJECT
public:
    explicit TPXParser(QObject *AOwner = nullptr);
};

// Evaluates one expression as the numeric edits do: a parser owned by `owner`
// with the identification text and variable check, freed afterwards.
long double EvaluateNumExpression(QObject *owner, const QString &idString,
                                  const TOnCheckVariableEvent &onCheckVariable, const QString &expression);
