#pragma once
#include "platform/dataset/BackgroundRead.h"
#include "platform/dataset/DataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// A parameter of a query; a null value is an invalid QVariant.
class TParam
{
public:
    explicit TParam(const QString &name) : m_name(name) {}
    const QString &Name() const { return m_name; }
    QVariant Value;
    bool IsNull() const { return !Value.isValid() || Value.isNull(); }
    void Clear() { Value = QVariant(); }
    void SetAsString(const QString &v) { Value = v; }
    void SetAsInteger(int v) { Value = v; }
    void SetAsLargeInt(qint64 v) { Value = QVariant::fromValue<qlonglong>(v); }
    void SetAsFloat(double v) { Value = v; }
    void SetAsBoolean(bool v) { Value = v; }
    void SetAsDateTime(TDateTime v) { Value = v.toQDateTime(); }
    void SetAsDate(TDateTime v) { Value = v.toQDate(); }
    QString AsString() const { return IsNull() ? QString() : Value.toString(); }
    int AsInteger() const { return IsNull() ? 0 : Value.toInt(); }
    qint64 AsLargeInt() const { return IsNull() ? 0 : Value.toLongLong(); }

private:
    QString m_name;
};

// A dataset over SQL text with ":NAME" parameters.
class TQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TQuery(TFbConnection &connection, QObject *parent = nullptr);
    ~TQuery() override;

    const QString &SQL() const { return m_sql; }
    // Closes the query when open; parameters keep the values of the same names.
    void SetSQL(const QString &sql);
    void SetSQL(const QStringList &lines) { SetSQL(lines.join(QLatin1Char('\n'))); }
    void AddSQL(const QString &line);

    const std::vector<std::unique_ptr<TParam>> &Params() const { return m_params; }
    TParam *FindParam(const QString &name) const;   // case-insensitive
    TParam &ParamByName(const QString &name) const; // throws EDatabaseError when absent

    // Runs a statement without result set in the dataset's transaction (committed at once
    // in auto-commit mode); returns the rows it changed.
    qint64 ExecSQL();

    // Runs "SELECT <expressions> FROM (<the query's SQL without its closing ORDER BY>) X" with the
    // parameters bound as the query binds them, in its transaction; the one row's values. Totals
    // over every row of the query without fetching them. With from given ("FROM ... WHERE ..." over
    // the same rows, with the query's parameters) it stands in for the derived table.
    QVariantList AggregateRow(const QStringList &expressions, const QString &from = {});
    // The same with every row the statement gives (a GROUP BY in the source).
    QList<QVariantList> AggregateRows(const QStringList &expressions, const QString &from = {});
    // The statement of AggregateRows with the values its parameters would be bound to now, to be
    // read elsewhere (TBackgroundRead).
    TReadStatement AggregateStatement(const QStringList &expressions, const QString &from = {}) const;

protected:
    QString selectSQL() override { return m_sql; }
    void bindSelectParams(TFbStatement &statement) override;

private:
    void bindParams(TFbStatement &statement);
    // The value a parameter of that name is bound to: the master's field, the parameter, or NULL.
    QVariant paramValue(const QString &name) const;
    QString aggregateSQL(const QStringList &expressions, const QString &source) const;

    QString m_sql;
    std::vector<std::unique_ptr<TParam>> m_params;
};
