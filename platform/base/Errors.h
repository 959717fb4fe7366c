#pragma once
#include <QString>
#include <stdexcept>

// Base of the program's own errors. The message's first line is the code
// ("Error DB 1"), the rest is the Dutch explanation.
class EQuivaneError : public std::runtime_error
{
public:
    explicit EQuivaneError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    EQuivaneError(const QString &code, const QString &text)
        : EQuivaneError(code.isEmpty() ? text : code + QStringLiteral("\r\n") + text)
    {
        m_code = code;
    }
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }

private:
    QString m_message;
    QString m_code;
};

// The user stopped the operation; shown as nothing.
class EAbort : public EQuivaneError
{
public:
    EAbort() : EQuivaneError(QStringLiteral("Operation aborted")) {}
};
