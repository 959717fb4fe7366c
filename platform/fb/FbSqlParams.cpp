/*
 * Rewrites named parameters as the "?" markers the engine knows, in one pass from left to right.
 * At each position the text is a quoted part, a comment, a marker, a parameter, a word or a single
 * character. Parts other than a named parameter are copied unchanged, and names gets one entry per
 * marker, so its index is the parameter's index.
 */
#include "platform/fb/FbSqlParams.h"

namespace {
bool isNameStart(QChar c)
{
    // ASCII letters or an underscore, and no digit: the colon in 12:30 does not begin a parameter.
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
}

// Closing character of a q'x...x' literal.
QChar closingQuote(QChar open)
{
    switch (open.unicode()) {
    case '(':
        return QLatin1Char(')');
    case '[':
        return QLatin1Char(']');
    case '{':
        return QLatin1Char('}');
    case '<':
        return QLatin1Char('>');
    default:
        return open;
    }
}
} // namespace

TFbSqlParams TFbSqlParams::convert(const QString &in)
{
    TFbSqlParams r;
    r.sql.reserve(in.size());
    const qsizetype n = in.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        r.sql += in.mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = in.at(i);
        const QChar next = i + 1 < n ? in.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // '...' literal or "..." identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (in.at(j) == c) {
                    if (j + 1 < n && in.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed literal is copied up to the end of the text.
            copyUntil(qMin(j + 1, n));
        } else if ((c == QLatin1Char('q') || c == QLatin1Char('Q')) && next == QLatin1Char('\'') &&
                   i + 2 < n && (i == 0 || !isNameChar(in.at(i - 1)))) {
            // In q'{it's}' the quote after "it" does not close, since "}" must come right before
            // the closing one. The test stands above the word branch, which would otherwise take
            // the q alone.
            const QChar close = closingQuote(in.at(i + 2));
            qsizetype j = i + 3;
            while (j < n && !(in.at(j) == close && j + 1 < n && in.at(j + 1) == QLatin1Char('\'')))
                ++j;
            copyUntil(qMin(j + 2, n));
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            qsizetype j = in.indexOf(QLatin1Char('\n'), i);
            copyUntil(j < 0 ? n : j);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype j = in.indexOf(QLatin1String("*/"), i + 2);
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == QLatin1Char('?')) {
            r.sql += c;
            // The empty name keeps the later names at their marker's index.
            r.names << QString();
            ++i;
        } else if (c == QLatin1Char(':') && isNameStart(next)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(in.at(j)))
                ++j;
            // "A = :id OR B = :Id" becomes "A = ? OR B = ?" with the names ID and ID: a repeated
            // name gets a marker each time.
            r.names << in.mid(i + 1, j - i - 1).toUpper();
            r.sql += QLatin1Char('?');
            i = j;
        } else if (isNameChar(c)) {
            // A whole word, so "a:b" inside a name is never taken apart.
            qsizetype j = i;
            while (j < n && isNameChar(in.at(j)))
                ++j;
            copyUntil(j);
        } else {
            r.sql += c;
            ++i;
        }
    }
    return r;
}
