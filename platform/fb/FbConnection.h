#pragma once
#include "platform/fb/FbError.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFbTransaction;
class TFbStatement;

// The parts of a database string: "path" (embedded engine, no server),
// "host:path" or "host/port:path" (a server).
struct TFbDatabaseName
{
    QString host; // empty for a local file opened by the embedded engine
    int port = 0; // 0 = the default port
    QString path; // the file (or alias) as the engine that opens it knows it

    static TFbDatabaseName parse(const QString &database);
    QString toString() const;
    bool isServer() const { return !host.isEmpty(); }
    // "host" or "host/port" (empty for a local file), as TFbServiceParams::server.
    QString server() const;
    // "service_mgr" for the embedded engine, "host[/port]:service_mgr" for a server.
    QString serviceManager() const;
};

// One extra item of the attachment's parameter block (isc_dpb_* tag): an
// integer value, a string value, or a bare tag when value is invalid.
struct TFbDpbItem
{
    int tag = 0;
    QVariant value;
};

struct TFbConnectParams
{
    QString database; // see TFbDatabaseName
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role; // e.g. "RDB$ADMIN"; empty = none
    QString charset = QStringLiteral("UTF8");
    std::vector<TFbDpbItem> extra;
};

// One attachment to a database. Any number of transactions run on it at once.
class TFbConnection
{
public:
    TFbConnection();
    ~TFbConnection();
    TFbConnection(const TFbConnection &) = delete;
    TFbConnection &operator=(const TFbConnection &) = delete;

    // Attaches; throws EFbError. An existing attachment is detached first.
    void attach(const TFbConnectParams &params);
    // Rolls back the transactions still active, frees the statements' handles
    // and detaches. Never throws; a lost attachment is just dropped.
    void detach();
    bool isConnected() const;

    const TFbConnectParams &params() const { return m_params; }
    TFbDatabaseName databaseName() const { return TFbDatabaseName::parse(m_params.database); }
    bool isServerMode() const { return databaseName().isServer(); }
    QString serverName() const { return databaseName().host; }

    // Runs DDL or other SQL without parameters or result, as it stands
    // (no ":NAME" conversion).
    void executeImmediate(TFbTransaction &tr, const QString &sql);
    // GEN_ID(generator, step). The name must be a plain or quoted identifier.
    qint64 genId(TFbTransaction &tr, const QString &generator, qint64 step = 1);
    // CURRENT_CONNECTION of this attachment.
    qint64 currentConnectionId();
    // A database can be set to stay open for a while after its last attachment has gone
    // (ALTER DATABASE SET LINGER), and the engine finds it again by its name. This attaches,
    // with the engine told to close it once this one is the last to go, and detaches: a
    // database still held open so is closed now. Gives the attach's error, unless it says the
    // file could not be opened or read (missing, damaged): then none is held open.
    static std::optional<EFbError> closeLingering(TFbConnectParams params);
    // From another thread: the engine call running now on this attachment fails with
    // isc_cancelled. Does nothing while none runs; the caller keeps the attachment from being
    // detached meanwhile.
    void cancelRunning();

    // Every engine error raised on this attachment (its transactions and
    // statements) passes the hook before it is thrown: the hook returns the
    // message the EFbError is to carry, or an empty text to keep the engine's.
    using TErrorHook = std::function<QString(const EFbError &)>;
    void setErrorHook(TErrorHook hook) { m_errorHook = std::move(hook); }

    // Makes a new database file and leaves it attached. Tests and set-up
    // tools use it, and an installed program's first start with no database.
    void createDatabase(const TFbConnectParams &params, int pageSize = 8192);
    // Drops the attached database (tests).
    void dropDatabase();

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

    [[noreturn]] void raise(const EFbError &error) const;

private:
    // mayTryBeside: see attach in the source.
    void attachTo(const TFbConnectParams &params, bool mayTryBeside);
    friend class TFbTransaction;
    friend class TFbStatement;
    void addTransaction(TFbTransaction *t);
    void removeTransaction(TFbTransaction *t);
    void addStatement(TFbStatement *s);
    void removeStatement(TFbStatement *s);
    void transactionEnded(TFbTransaction *t, bool destroyed = false);

    std::unique_ptr<Impl> m_impl;
    TFbConnectParams m_params;
    TErrorHook m_errorHook;
    std::vector<TFbTransaction *> m_transactions;
    std::vector<TFbStatement *> m_statements;
};

// How many second attaches this process has made beside a slow first one (see
// TFbConnection::attach).
int FbSecondAttachesStarted();

// The client library's version ("3.0.11.33637"), or empty when it gives none.
QString FbClientVersion();

// From any thread: cancels the engine calls running now on every attachment
// (they fail with isc_cancelled). Does nothing while no call runs.
void FbCancelRunningCalls();
// Ends the embedded engine once all is detached (at the end of the program);
// what is still attached is rolled back. Only the first call acts.
void FbShutdownEngine();
