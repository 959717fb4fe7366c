/*
 * Turns one record into a parameterised INSERT, UPDATE or DELETE, runs it and checks that exactly
 * one row was written. The three builders collect the SQL and its positional parameters side by
 * side, so the order in which parameters are pushed must follow the order of the question marks.
 * They also note where the key part sits, because execute uses it again after a write that matched
 * nothing, to tell a changed row from a deleted one.
 */
#include "platform/dataset/UpdateResolver.h"

#include "platform/dataset/DataSet.h"
#include "platform/fb/FbStatement.h"

#include <QDateTime>
#include <QStringList>
#include <QTime>

namespace {

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Two nulls count as equal, and a null never equals a value, so clearing a field is a change while
// assigning null to an empty one is not.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNull(a) || isNull(b)) return isNull(a) == isNull(b);
    return a == b;
}

// A condition that holds while the column still has the value read. The engine keeps times
// to a tenth of a millisecond and gives them to the millisecond: a time or timestamp matches
// within the millisecond it was read as.
void addMatch(const QString &quoted, const QVariant &stored, QStringList &where,
              std::vector<QVariant> &params)
{
    if (isNull(stored)) {
        where << quoted + QStringLiteral(" IS NULL");
        return;
    }
    // Stays invalid when no upper bound can be given. A time read as 10:15:30.123 has to be at
    // least .123 and below .124, so the finer digits the engine holds do not spoil the match.
    QVariant next;
    if (stored.typeId() == QMetaType::QTime) {
        const QTime t = stored.toTime();
        // QTime wraps at midnight: one millisecond after 23:59:59.999 is 00:00, and "below 00:00"
        // would match nothing. The last millisecond of the day therefore gets only the lower
        // bound.
        if (t < QTime(23, 59, 59, 999)) next = t.addMSecs(1);
    } else if (stored.typeId() == QMetaType::QDateTime) {
        QDateTime dt = stored.toDateTime();
        const QTime t = dt.time();
        if (t < QTime(23, 59, 59, 999)) {
            dt.setTime(t.addMSecs(1));
        } else {
            // A timestamp can go past midnight, so here the bound becomes 00:00 of the next day.
            dt.setDate(dt.date().addDays(1));
            dt.setTime(QTime(0, 0));
        }
        next = dt;
    } else {
        where << quoted + QStringLiteral(" = ?");
        params.push_back(stored);
        return;
    }
    where << quoted + QStringLiteral(" >= ?");
    params.push_back(stored);
    if (next.isValid()) {
        where << quoted + QStringLiteral(" < ?");
        params.push_back(next);
    }
}

const QString ChangedMeanwhile = QStringLiteral(
    "Het record is intussen door een andere gebruiker gewijzigd.\r\n"
    "Uw wijziging is niet opgeslagen: annuleer de wijziging, ververs de gegevens en voer de wijziging "
    "opnieuw in.");
const QString DeletedMeanwhile =
    QStringLiteral("Het record is intussen door een andere gebruiker verwijderd.\r\n"
                   "Ververs de gegevens om de actuele stand te zien.");

} // namespace

TUpdateResolver::TUpdateResolver(QString owner, QString table)
    : m_owner(std::move(owner)), m_table(std::move(table))
{
}

// Quotes inside the name are doubled, so A"B becomes "A""B" and cannot end the identifier early. A
// quoted name is also case-sensitive, so it must be spelled as the database has it.
QString TUpdateResolver::quoteIdentifier(const QString &name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A column that several fields share is asked for once. With nothing but BLOBs the clause is left
// out altogether.
QString TUpdateResolver::returningClause(const std::vector<TResolverColumn> &columns) const
{
    QStringList returning;
    for (const TResolverColumn &c : columns)
        if (!c.blob && !returning.contains(quoteIdentifier(c.column))) returning << quoteIdentifier(c.column);
    return returning.isEmpty() ? QString()
                               : QStringLiteral(" RETURNING ") + returning.join(QStringLiteral(", "));
}

// Appends the key values to params, so the caller must call it at the point where the key stands
// in its statement. It throws rather than build a loose condition: without keys the statement
// would reach every row.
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
        // "= NULL" is never true in SQL, so an empty key could not find its row.
        if (isNull(k.value))
            throw EDatabaseError(QStringLiteral("%1: sleutelveld '%2' is leeg").arg(m_owner, k.fieldName));
        where << quoteIdentifier(k.column) + QStringLiteral(" = ?");
        params.push_back(k.value);
    }
    return where.join(QStringLiteral(" AND "));
}

TResolverStatement TUpdateResolver::insertStatement(const std::vector<TResolverColumn> &columns) const
{
    TResolverStatement out;
    QStringList quoted, marks, seen;
    for (const TResolverColumn &c : columns) {
        if (!c.changed || seen.contains(c.column)) continue;
        // Left out of the column list, so the trigger can supply the number; returningClause still
        // asks for it.
        if (c.autoInc && isNull(c.value)) continue;
        seen << c.column;
        quoted << quoteIdentifier(c.column);
        marks << QStringLiteral("?");
        out.params.push_back(c.value);
    }
    // A record in which nothing was assigned is still inserted, with the defaults of the table.
    out.sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(m_table) +
              (quoted.isEmpty()
                   ? QStringLiteral(" DEFAULT VALUES")
                   : QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                         marks.join(QStringLiteral(", ")) + QLatin1Char(')')) +
              returningClause(columns);
    return out;
}

// Parameters go in three groups: new values, key values, values as read. With A and B changed and
// one key column ID, the WHERE reads "ID" = ? AND "A" = ? AND "B" = ?, the parameters are new A,
// new B, ID, old A, old B, and keyFrom is 2 with keyCount 1.
TResolverStatement TUpdateResolver::updateStatement(const std::vector<TResolverColumn> &columns,
                                                    const std::vector<TResolverKey> &keys) const
{
    TResolverStatement out;
    QStringList sets, seen;
    std::vector<const TResolverColumn *> written;
    for (const TResolverColumn &c : columns) {
        // An assignment that leaves the value as it was is not written, and so cannot cause a
        // conflict either.
        if (!c.changed || seen.contains(c.column) || sameValue(c.value, c.oldValue)) continue;
        seen << c.column;
        written.push_back(&c);
        sets << quoteIdentifier(c.column) + QStringLiteral(" = ?");
        out.params.push_back(c.value);
    }
    if (sets.isEmpty()) return {}; // nothing changed
    // The row must still hold what the edit began from in the columns it overwrites; others
    // may have changed the rest.
    QStringList match;
    out.keyFrom = out.params.size();
    out.keyWhere = whereClause(keys, out.params);
    out.keyCount = out.params.size() - out.keyFrom;
    for (const TResolverColumn *c : written)
        addMatch(quoteIdentifier(c->column), c->storedValue, match, out.params);
    out.sql = QStringLiteral("UPDATE ") + quoteIdentifier(m_table) + QStringLiteral(" SET ") +
              sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + out.keyWhere +
              QStringLiteral(" AND ") + match.join(QStringLiteral(" AND ")) + returningClause(columns);
    return out;
}

TResolverStatement TUpdateResolver::deleteStatement(const std::vector<TResolverColumn> &columns,
                                                    const std::vector<TResolverKey> &keys) const
{
    TResolverStatement out;
    out.keyWhere = whereClause(keys, out.params);
    out.keyCount = out.params.size();
    // A row someone changed since it was read is not deleted unseen. BLOBs are not compared:
    // they would travel back whole.
    QStringList match, seen;
    // The key columns are already in the key part, so they are marked as seen and not compared
    // twice.
    for (const TResolverKey &k : keys)
        seen << k.column;
    for (const TResolverColumn &c : columns) {
        if (c.blob || seen.contains(c.column)) continue;
        seen << c.column;
        addMatch(quoteIdentifier(c.column), c.storedValue, match, out.params);
    }
    out.sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(m_table) + QStringLiteral(" WHERE ") +
              out.keyWhere +
              (match.isEmpty() ? QString() : QStringLiteral(" AND ") + match.join(QStringLiteral(" AND ")));
    return out;
}

// Looks for the row by its key alone, without the comparison of old values. The key parameters are
// taken out of the write, starting at keyFrom, and numbered from 0 again.
bool TUpdateResolver::rowExists(TFbTransaction &transaction, const TResolverStatement &write) const
{
    TFbStatement st(transaction.connection());
    st.prepare(transaction, QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(m_table) +
                                QStringLiteral(" WHERE ") + write.keyWhere);
    for (std::size_t i = 0; i < write.keyCount; ++i)
        st.setParam(int(i), write.params[write.keyFrom + i]);
    st.execute(transaction);
    const bool found = st.fetch();
    st.closeCursor();
    return found;
}

std::vector<std::pair<QString, QVariant>> TUpdateResolver::execute(TFbStatement &statement,
                                                                   TFbTransaction &transaction,
                                                                   const TResolverStatement &write) const
{
    statement.clearParams();
    for (std::size_t i = 0; i < write.params.size(); ++i)
        statement.setParam(int(i), write.params[i]);
    statement.execute(transaction);
    // An INSERT has no keyWhere, so this branch is for UPDATE and DELETE. The key was checked when
    // the statement was built, so no match means that the row changed or is gone.
    if (statement.rowsAffected() == 0 && !write.keyWhere.isEmpty()) {
        if (statement.isCursorOpen()) statement.closeCursor();
        if (rowExists(transaction, write))
            throw EUpdateConflict(QStringLiteral("Error DB 4"), ChangedMeanwhile, false);
        throw EUpdateConflict(QStringLiteral("Error DB 5"), DeletedMeanwhile, true);
    }
    // Reached by an INSERT that wrote nothing, or by a key that is not unique and matched several
    // rows.
    if (statement.rowsAffected() != 1)
        throw EDatabaseError(QStringLiteral("%1: %2 records geschreven in plaats van 1")
                                 .arg(m_owner)
                                 .arg(statement.rowsAffected()));
    std::vector<std::pair<QString, QVariant>> readBack;
    if (statement.hasRow()) {
        for (int j = 0; j < statement.columnCount(); ++j) {
            const TFbColumn &c = statement.columns()[j];
            // The alias goes before the column name, and a null comes back as an invalid QVariant.
            // A DELETE has no RETURNING clause and gives an empty list.
            readBack.emplace_back(c.alias.isEmpty() ? c.name : c.alias,
                                  statement.isNull(j) ? QVariant() : statement.value(j));
        }
    }
    return readBack;
}
