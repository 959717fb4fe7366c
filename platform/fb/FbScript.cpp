/*
 * Cuts an isql script into single statements and runs them one after another. SplitFbScript scans
 * the text once, stepping over quoted texts and comments, and cuts where the current terminator
 * stands. RunFbScript then skips a statement, refuses it or sends it to the engine. The
 * comment-free copy serves for that decision alone, while the engine gets the statement with its
 * inner comments.
 */
#include "platform/fb/FbScript.h"

#include "platform/base/Errors.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"

#include <QRegularExpression>

namespace {

// Skips a quoted text or name starting at i (the quote); returns the index after it.
qsizetype skipQuoted(const QString &s, qsizetype i)
{
    const QChar quote = s.at(i);
    for (++i; i < s.size(); ++i)
        if (s.at(i) == quote) {
            if (i + 1 < s.size() && s.at(i + 1) == quote)
                ++i; // a doubled quote stays inside
            else
                return i + 1;
        }
    // An unclosed quote runs to the end of the text, so the loops that call this still stop.
    return s.size();
}

// Removes the comments and trims; quoted texts stay as they are.
QString withoutComments(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype e = skipQuoted(s, i);
            out += s.mid(i, e - i);
            i = e;
        } else if (s.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? s.size() : e + 2;
            out += QLatin1Char(' ');
        } else if (s.mid(i, 2) == QLatin1String("--")) {
            const qsizetype e = s.indexOf(QLatin1Char('\n'), i);
            // The line break is not skipped, so it still separates the words around the comment.
            i = e < 0 ? s.size() : e;
        } else {
            out += c;
            ++i;
        }
    }
    return out.trimmed();
}

} // namespace

QStringList SplitFbScript(const QString &script)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString term = QStringLiteral(";");
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString text = script.mid(start, end - start);
        const QString plain = withoutComments(text);
        // A piece with nothing but comments and blanks, such as the one after the last terminator,
        // is no statement.
        if (plain.isEmpty()) return;
        // SET TERM ends with the old terminator: the text before it names the new one.
        const QRegularExpressionMatch m = setTerm.match(plain);
        // With ";" in force, "SET TERM ^ ;" arrives here as "SET TERM ^": term becomes "^", and a
        // later ";" in a procedure body no longer cuts.
        if (m.hasMatch())
            term = m.captured(1);
        else
            out << text.trimmed();
    };
    for (qsizetype i = 0; i < script.size();) {
        const QChar c = script.at(i);
        // Quotes and comments are tested before the terminator, otherwise a ";" inside them would
        // cut the statement.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = skipQuoted(script, i);
        } else if (script.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype e = script.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? script.size() : e + 2;
        } else if (script.mid(i, 2) == QLatin1String("--")) {
            const qsizetype e = script.indexOf(QLatin1Char('\n'), i);
            i = e < 0 ? script.size() : e;
        } else if (script.mid(i, term.size()) == term) {
            // A SET TERM changes the terminator: step over the one that ended it.
            const qsizetype ended = term.size();
            take(i);
            i += ended;
            start = i;
        } else {
            ++i;
        }
    }
    take(script.size());
    // The statements without the comments before them (a statement's own stay).
    for (QString &s : out) {
        for (;;) {
            if (s.startsWith(QLatin1String("/*"))) {
                const qsizetype e = s.indexOf(QLatin1String("*/"));
                s = s.mid(e + 2).trimmed();
            } else if (s.startsWith(QLatin1String("--"))) {
                const qsizetype e = s.indexOf(QLatin1Char('\n'));
                s = e < 0 ? QString() : s.mid(e + 1).trimmed();
            } else {
                break;
            }
        }
    }
    return out;
}

void RunFbScript(TFbConnection &db, const QString &script)
{
    static const QRegularExpression isqlOwn(
        QStringLiteral("^(SET\\s+SQL\\s+DIALECT\\s+3|SET\\s+AUTODDL\\s+ON|COMMIT"
                       "(\\s+WORK)?)$"),
        QRegularExpression::CaseInsensitiveOption);
    // SET GENERATOR and SET STATISTICS are SQL statements for the engine, so the lookahead lets
    // them through.
    static const QRegularExpression isqlOther(
        QStringLiteral(
            "^(SET\\s+(?!GENERATOR\\b|STATISTICS\\b)|(INPUT|OUTPUT|CONNECT|CREATE\\s+DATABASE|SHOW|QUIT|EXIT|"
            "ROLLBACK)\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &statement : SplitFbScript(script)) {
        const QString plain = withoutComments(statement).simplified();
        // This test has to come first, because isqlOther matches SET AUTODDL ON as well.
        if (isqlOwn.match(plain).hasMatch()) continue;
        if (isqlOther.match(plain).hasMatch())
            throw EQuivaneError(
                QStringLiteral("Unsupported isql command in the script: %1").arg(plain.left(60)));
        // If the statement throws, its commit is not reached, while those before it stay
        // committed.
        TFbTransaction tr(db);
        tr.start();
        db.executeImmediate(tr, statement);
        tr.commit();
    }
}
