#pragma once
#include <QString>
#include <stdexcept>

// A text that does not convert to the asked type.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &msg) : std::runtime_error(msg.toStdString()), m_msg(msg) {}
    QString message() const { return m_msg; }

private:
    QString m_msg;
};
