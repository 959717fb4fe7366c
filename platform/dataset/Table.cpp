/*
 * Builds and binds the SELECT of a dataset over one table, matching names as the program writes
 * them to names as the database holds them. beforeOpen has to run first: it fills m_resolvedTable
 * and m_columns, on which columnName and selectSQL rely. With a master source, selectSQL adds one
 * numbered parameter per link column and bindSelectParams fills them by the same numbers.
 */
#include "platform/dataset/Table.h"

#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"

TTable::TTable(TFbConnection &connection, QObject *parent) : TDataSet(connection, parent) {}

void TTable::beforeOpen()
{
    if (TableName.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("%1: geen tabelnaam").arg(objectName()));
    m_resolvedTable = resolveTableName(TableName);
    if (m_resolvedTable.isEmpty())
        throw EDatabaseObjectMissing(
            QStringLiteral("%1: tabel '%2' bestaat niet").arg(objectName(), TableName));
    TFbTransaction &tr = Transaction();
    TFbStatement st(Connection());
    st.prepare(tr, QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                  "WHERE RDB$RELATION_NAME = :TABLE_NAME ORDER BY RDB$FIELD_POSITION"));
    st.setParam(QStringLiteral("TABLE_NAME"), m_resolvedTable);
    st.execute(tr);
    m_columns.clear();
    while (st.fetch())
        m_columns << st.value(0).toString();
}

// An exact match wins at once; only without one is case ignored, and then two candidates are an
// error. With columns Code and CODE, "CODE" is found but "code" is refused.
QString TTable::columnName(const QString &name) const
{
    if (m_columns.contains(name)) return name;
    QString found;
    for (const QString &c : m_columns) {
        if (c.compare(name, Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty())
                throw EDatabaseError(
                    QStringLiteral("%1: kolom '%2' is niet eenduidig").arg(objectName(), name));
            found = c;
        }
    }
    if (found.isEmpty())
        throw EDatabaseObjectMissing(
            QStringLiteral("%1: kolom '%2' bestaat niet in %3").arg(objectName(), name, m_resolvedTable));
    return found;
}

QString TTable::selectSQL()
{
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(m_resolvedTable);
    if (MasterSource()) {
        // Without detail names of its own, the dataset is linked by columns named like the master
        // fields. The index i ties each column to the value at the same position in
        // masterValues().
        const QStringList cols = detailFieldNames().isEmpty() ? masterFieldNames() : detailFieldNames();
        QStringList where;
        for (int i = 0; i < cols.size(); ++i)
            where << quoteIdentifier(columnName(cols[i])) + QStringLiteral(" = :QV_MASTER_%1").arg(i);
        if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    }
    QStringList order;
    for (const QString &part : SplitFieldNames(IndexFieldNames)) {
        QString name = part;
        QString dir;
        const int colon = part.lastIndexOf(QLatin1Char(':'));
        // A colon at position 0 does not start an option. "A;B:D" gives ORDER BY "A", "B" DESC; an
        // option without a D leaves the column ascending.
        if (colon > 0) {
            name = part.left(colon).trimmed();
            const QString opt = part.mid(colon + 1).trimmed().toUpper();
            if (opt.contains(QLatin1Char('D'))) dir = QStringLiteral(" DESC");
        }
        order << quoteIdentifier(columnName(name)) + dir;
    }
    if (!order.isEmpty()) sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return sql;
}

void TTable::bindSelectParams(TFbStatement &statement)
{
    if (!MasterSource()) return;
    const QVariantList vals = masterValues();
    for (int i = 0; i < vals.size(); ++i)
        statement.setParam(QStringLiteral("QV_MASTER_%1").arg(i), vals[i]);
}
