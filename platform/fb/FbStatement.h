#pragma once
#include "platform/fb/FbError.h"
#include "platform/format/DateTime.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <memory>
#include <vector>

class TFbConnection;
class TFbTransaction;

enum class TFbType
{
    Unknown,
    Smallint,
    Integer,
    Bigint,
    Float,
    Double,
    Numeric, // SMALLINT/INTEGER/BIGINT storage with a scale (NUMERIC/DECIMAL)
    Char,
    Varchar,
    Date,
    Time,
    Timestamp,
    Boolean,
    BlobText,
    BlobBinary,
    Array,
};

// Metadata of one result column or one parameter.
struct TFbColumn
{
    QString name;     // field name (empty for an expression)
    QString alias;    // name in the select list
    QString relation; // table or view (empty for an expression)
    TFbType type = TFbType::Unknown;
    int sqlType = 0; // SQL_* code of the engine, without the null flag
    int subType = 0;
    int scale = 0;      // digits after the decimal point (0 for non-numeric)
    int length = 0;     // bytes of the value in the message
    int charLength = 0; // characters for CHAR/VARCHAR
    int charSet = 0;
    bool nullable = true;
};

// A prepared statement on a connection. The SQL may carry ":NAME" parameters
// (converted to "?", a name used more than once takes the same value) or "?"
// parameters. Values are bound as QVariant:
//   invalid/null QVariant         -> NULL
//   int, qint64, double, bool     -> the column's type (numeric scale rounded)
//   QString                       -> text, text blob, or parsed into a number/date
//   QByteArray                    -> binary blob or raw text
//   QDate, QTime, QDateTime       -> date/time/timestamp
//   TDateTime (setParam overload) -> timestamp or date
// Results come back as QVariant: integers as int/qlonglong, NUMERIC with scale
// as double, texts as QString (CHAR without its trailing blanks; OCTETS texts
// as QByteArray), text blobs as
// QString, binary blobs as QByteArray, DATE as QDate, TIME as QTime, TIMESTAMP
// as QDateTime (local time), BOOLEAN as bool, NULL as an invalid QVariant (the
// column's type is in columns()).
class TFbStatement
{
public:
    explicit TFbStatement(TFbConnection &connection);
    ~TFbStatement();
    TFbStatement(const TFbStatement &) = delete;
    TFbStatement &operator=(const TFbStatement &) = delete;

    // Prepares within tr (used for the metadata only). With namedParams off the
    // text goes to the engine as it stands (PSQL blocks whose ":var" are locals).
    void prepare(TFbTransaction &tr, const QString &sql, bool namedParams = true);
    bool isPrepared() const;
    const QString &sql() const { return m_sql; }
    // Kind of statement as the engine says (isc_info_sql_stmt_*).
    int statementType() const;
    bool hasCursor() const; // a SELECT (or SELECT-like EXECUTE BLOCK)

    // Parameters.
    int paramCount() const;
    const QStringList &paramNames() const { return m_paramNames; } // per marker
    QStringList uniqueParamNames() const;
    bool hasParam(const QString &name) const;
    const TFbColumn &paramInfo(int index) const;
    void setParam(int index, const QVariant &value);
    // Sets every marker of that name; throws EFbError::clientError for an unknown name.
    void setParam(const QString &name, const QVariant &value);
    void setParam(const QString &name, TDateTime value);
    void setParam(int index, TDateTime value);
    void setNull(const QString &name) { setParam(name, QVariant()); }
    void clearParams();
    QVariant param(int index) const;

    // Executes with the current parameters in tr (by default the transaction
    // of prepare). A SELECT opens its cursor; other statements run at once and
    // their RETURNING values (or procedure outputs) are available as the row.
    void execute();
    void execute(TFbTransaction &tr);
    // Next row of the open cursor; false at the end (the cursor is then closed).
    bool fetch();
    void closeCursor();
    bool isCursorOpen() const;
    // Rows inserted, updated or deleted by the last execute.
    qint64 rowsAffected() const;

    // Columns of the result (the select list, RETURNING or procedure outputs).
    int columnCount() const;
    const std::vector<TFbColumn> &columns() const { return m_columns; }
    // Index by alias (case-insensitive), -1 when absent.
    int columnIndex(const QString &alias) const;
    // Values of the current row.
    QVariant value(int index) const;
    QVariant value(const QString &alias) const;
    bool isNull(int index) const;
    // Every value of the current row, NULL as an invalid QVariant.
    QVariantList rowValues() const;
    // Row has data: after a successful fetch, or after execute of a statement
    // with outputs (RETURNING, EXECUTE PROCEDURE).
    bool hasRow() const { return m_hasRow; }

    // Prepare + bind + execute + first row, for one-row queries.
    // Returns the first column of the first row (null QVariant when no row).
    static QVariant selectValue(TFbTransaction &tr, const QString &sql,
                                const std::vector<std::pair<QString, QVariant>> &params = {});

    struct Impl;

private:
    friend class TFbConnection;
    void release(); // frees handles (on detach)
    void transactionEnded(TFbTransaction *tr, bool destroyed);
    void checkColumn(int index) const;
    void fetchValues(TFbTransaction &tr);

    TFbConnection *m_connection;
    std::unique_ptr<Impl> m_impl;
    QString m_sql;
    QStringList m_paramNames;
    std::vector<TFbColumn> m_params;
    std::vector<TFbColumn> m_columns;
    std::vector<QVariant> m_values;
    bool m_hasRow = false;
};
