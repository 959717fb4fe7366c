#include "platform/dataset/UpdateResolver.h"

#include "platform/dataset/DataSet.h"
#include "platform/fb/FbStatement.h"

#include <QStringList>

namespace {

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNull(a) || isNull(b)) return isNull(a) == isNull(b);
    return a == b;
}

} // namespace

TUpdateResolver::TUpdateResolver(QString owner, QString table)
    : m_owner(std::move(owner)), m_table(std::move(table))
{
}

QString TUpdateResolver::quoteIdentifier(const QString &name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString TUpdateResolver::returningClause(const std::vector<TResolverColumn> &columns) const
{
    QStringList returning;
    for (const TResolverColumn &c : columns)
        if (!c.blob && !returning.contains(quoteIdentifier(c.column))) returning << quoteIdentifier(c.column);
    return returning.isEmpty() ? QString()
                               : QStringLiteral(" RETURNING ") + returning.join(QStringLiteral(", "));
}

QString TUpdateResolver::whereClause(const std::vector<TResolverKey> &keys,
                                     std::vector<QVariant> &params) const
{
    if (keys.empty())
        throw EDatabaseError(QStringLiteral("%1: geen sleutelvelden om het record te vinden").arg(m_owner));
    QStringList where;
    for (const TResolverKey &k : keys) {
        if (k.column.isEmpty())
            throw EDatabaseError(QStringLiteral("%1: sleutelveld '%2' hoort niet bij tabel %3")
                                     .arg(m_owner, k.fieldName, m_table));
        if (isNull(k.value))
            throw EDatabaseError(QStringLiteral("%1: sleutelveld '%2' is leeg").arg(m_owner, k.fieldName));
        where << quoteIdentifier(k.column) + QStringLiteral(" = ?");
        params.push_back(k.value);
    }
    return QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

TResolverStatement TUpdateResolver::insertStatement(const std::vector<TResolverColumn> &columns) const
{
    TResolverStatement out;
    QStringList quoted, marks, seen;
    for (const TResolverColumn &c : columns) {
        if (!c.changed || seen.contains(c.column)) continue;
        if (c.autoInc && isNull(c.value)) continue;
        seen << c.column;
        quoted << quoteIdentifier(c.column);
        marks << QStringLiteral("?");
        out.params.push_back(c.value);
    }
    out.sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(m_table) +
              (quoted.isEmpty()
                   ? QStringLiteral(" DEFAULT VALUES")
                   : QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                         marks.join(QStringLiteral(", ")) + QLatin1Char(')')) +
              returningClause(columns);
    return out;
}

TResolverStatement TUpdateResolver::updateStatement(const std::vector<TResolverColumn> &columns,
                                                    const std::vector<TResolverKey> &keys) const
{
    TResolverStatement out;
    QStringList sets, seen;
    for (const TResolverColumn &c : columns) {
        if (!c.changed || seen.contains(c.column) || sameValue(c.value, c.oldValue)) continue;
        seen << c.column;
        sets << quoteIdentifier(c.column) + QStringLiteral(" = ?");
        out.params.push_back(c.value);
    }
    if (sets.isEmpty()) return {}; // nothing changed
    const QString where = whereClause(keys, out.params);
    out.sql = QStringLiteral("UPDATE ") + quoteIdentifier(m_table) + QStringLiteral(" SET ") +
              sets.join(QStringLiteral(", ")) + where + returningClause(columns);
    return out;
}

TResolverStatement TUpdateResolver::deleteStatement(const std::vector<TResolverKey> &keys) const
{
    TResolverStatement out;
    const QString where = whereClause(keys, out.params);
    out.sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(m_table) + where;
    return out;
}

std::vector<std::pair<QString, QVariant>> TUpdateResolver::execute(TFbStatement &statement,
                                                                   TFbTransaction &transaction,
                                                                   const TResolverStatement &write) const
{
    statement.clearParams();
    for (std::size_t i = 0; i < write.params.size(); ++i)
        statement.setParam(int(i), write.params[i]);
    statement.execute(transaction);
    if (statement.rowsAffected() != 1)
        throw EDatabaseError(
            QStringLiteral("%1: het record is niet gevonden of door een andere gebruiker gewijzigd")
                .arg(m_owner));
    std::vector<std::pair<QString, QVariant>> readBack;
    if (statement.hasRow()) {
        for (int j = 0; j < statement.columnCount(); ++j) {
            const TFbColumn &c = statement.columns()[j];
            readBack.emplace_back(c.alias.isEmpty() ? c.name : c.alias,
                                  statement.isNull(j) ? QVariant() : statement.value(j));
        }
    }
    return readBack;
}
