#pragma once
#include "platform/base/Errors.h"
#include "platform/format/ConvertError.h"

#include <QString>

namespace soap {

// A text of a message that does not convert to its member's type (a code
// that is no code of its list, a Boolean that is neither true nor false ...).
class ESOAPConvertError : public EConvertError
{
public:
    explicit ESOAPConvertError(const QString &text)
        : EConvertError(QStringLiteral("Invalid property element: %1").arg(text)), m_text(text)
    {
    }
    // The offending text.
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A message that cannot be read at all: no well-formed XML, a document type
// declaration, elements nested beyond the limit, the expected element missing.
class ESOAPReadError : public EQuivaneError
{
public:
    explicit ESOAPReadError(const QString &message) : EQuivaneError(message) {}
};

} // namespace soap
