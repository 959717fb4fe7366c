/*
 * Runs SQL text with named parameters as a dataset, as a direct statement or as the source of
 * totals. SetSQL rebuilds the parameter list from the text, so a new name can be given its value
 * only afterwards. Whichever way the SQL runs, paramValue picks the values at that moment, from
 * the master first and then from the list. Totals wrap the same text in an outer SELECT, which is
 * run here or handed out with its values.
 */
#include "platform/dataset/Query.h"

#include "platform/fb/FbSqlParams.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

TQuery::TQuery(TFbConnection &connection, QObject *parent) : TDataSet(connection, parent) {}

TQuery::~TQuery() = default;

void TQuery::SetSQL(const QString &sql)
{
    Close();
    m_sql = sql;
    // A name used twice in the text yields one TParam, compared without case: ':ID' and ':id'
    // share a value. The list is built aside because FindParam still needs the old one for the
    // values carried over.
    std::vector<std::unique_ptr<TParam>> params;
    for (const QString &name : TFbSqlParams::convert(sql).names) {
        if (name.isEmpty()) continue;
        bool known = false;
        for (const auto &p : params)
            known = known || p->Name().compare(name, Qt::CaseInsensitive) == 0;
        if (known) continue;
        auto p = std::make_unique<TParam>(name);
        if (TParam *old = FindParam(name)) p->Value = old->Value;
        params.push_back(std::move(p));
    }
    m_params = std::move(params);
}

void TQuery::AddSQL(const QString &line)
{
    SetSQL(m_sql.isEmpty() ? line : m_sql + QLatin1Char('\n') + line);
}

TParam *TQuery::FindParam(const QString &name) const
{
    for (const auto &p : m_params)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

TParam &TQuery::ParamByName(const QString &name) const
{
    TParam *p = FindParam(name);
    if (!p) throw EDatabaseError(QStringLiteral("%1: parameter '%2' niet gevonden").arg(objectName(), name));
    return *p;
}

QVariant TQuery::paramValue(const QString &name) const
{
    if (MasterSource()) {
        // The detail names, when given, replace the master names in the match. The position found
        // picks the master value, so both lists must run in the same order.
        const QStringList master = detailFieldNames().isEmpty() ? masterFieldNames() : detailFieldNames();
        for (int i = 0; i < master.size(); ++i)
            if (master[i].compare(name, Qt::CaseInsensitive) == 0) return masterValues().value(i);
    }
    if (TParam *p = FindParam(name)) return p->Value;
    return {};
}

void TQuery::bindParams(TFbStatement &statement)
{
    for (const QString &name : statement.uniqueParamNames())
        statement.setParam(name, paramValue(name));
}

void TQuery::bindSelectParams(TFbStatement &statement)
{
    bindParams(statement);
}

QVariantList TQuery::AggregateRow(const QStringList &expressions, const QString &source)
{
    QList<QVariantList> rows = AggregateRows(expressions, source);
    return rows.isEmpty() ? QVariantList() : rows.takeFirst();
}

QString TQuery::aggregateSQL(const QStringList &expressions, const QString &source) const
{
    QString from = m_sql;
    // A closing ORDER BY (not one inside a subquery) would only sort what is summed.
    const int order = from.lastIndexOf(QLatin1String("ORDER BY"), -1, Qt::CaseInsensitive);
    // Depth counts the brackets after the last ORDER BY. In '(SELECT A FROM T ORDER BY A) Q' the
    // ')' takes it to -1, so the clause belongs to a subquery and stays; at 0 the text is cut
    // there.
    if (order > 0) {
        int depth = 0;
        for (int i = order; i < from.size() && depth >= 0; ++i)
            depth += from[i] == QLatin1Char('(') ? 1 : from[i] == QLatin1Char(')') ? -1 : 0;
        if (depth == 0) from.truncate(order);
    }
    // The line break before the closing bracket keeps a '--' comment at the end of the SQL from
    // swallowing it.
    return QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", ")) +
           (source.isEmpty() ? QString(QStringLiteral(" FROM (") + from + QStringLiteral("\n) X"))
                             : QString(QStringLiteral("\n") + source));
}

QList<QVariantList> TQuery::AggregateRows(const QStringList &expressions, const QString &source)
{
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    TFbStatement st(Connection());
    st.prepare(tr, aggregateSQL(expressions, source));
    bindParams(st);
    st.execute(tr);
    QList<QVariantList> rows;
    while (st.fetch())
        rows << st.rowValues();
    return rows;
}

TReadStatement TQuery::AggregateStatement(const QStringList &expressions, const QString &source) const
{
    TReadStatement bound{aggregateSQL(expressions, source), {}};
    for (const QString &name : TFbSqlParams::convert(bound.sql).names) {
        if (name.isEmpty()) continue;
        bool known = false;
        for (const auto &p : bound.params)
            known = known || p.first.compare(name, Qt::CaseInsensitive) == 0;
        // The value is taken now, so later changes to the parameters or the master do not reach
        // the returned statement.
        if (!known) bound.params.append({name, paramValue(name)});
    }
    return bound;
}

qint64 TQuery::ExecSQL()
{
    if (m_sql.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("%1: geen SQL-tekst").arg(objectName()));
    qint64 rows = 0;
    runWrite([&] {
        TFbStatement &st = writeStatement(m_sql);
        st.clearParams();
        bindParams(st);
        st.execute(Transaction());
        rows = st.rowsAffected();
        if (st.isCursorOpen()) st.closeCursor();
    });
    return rows;
}
