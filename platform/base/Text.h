#pragma once
#include <QString>

// The first `count` characters of the text, a character being a code point:
// a cut never falls between the two halves of a surrogate pair.
inline QString LeftCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count) return text;
    qsizetype end = 0;
    for (qsizetype n = 0; n < count && end < text.size(); ++n)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    return text.left(end);
}
