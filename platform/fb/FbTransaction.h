#pragma once
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class TFbConnection;

struct TFbTransactionOptions
{
    enum class Isolation
    {
        ReadCommitted, // read committed, record versions
        Snapshot,      // concurrency
        Consistency,   // table stability
    };
    Isolation isolation = Isolation::ReadCommitted;
    bool readOnly = false;
    bool wait = true;
    int lockTimeout = 0; // seconds, with wait; 0 = wait without end

    static TFbTransactionOptions readCommitted() { return {}; }
    static TFbTransactionOptions snapshot() { return {Isolation::Snapshot}; }
    static TFbTransactionOptions noWait(Isolation i = Isolation::ReadCommitted)
    {
        return {i, false, false, 0};
    }
};

// A transaction on a connection. Several may be active on one connection.
// Destroying an active transaction rolls it back.
class TFbTransaction
{
public:
    explicit TFbTransaction(TFbConnection &connection, TFbTransactionOptions options = {});
    ~TFbTransaction();
    TFbTransaction(const TFbTransaction &) = delete;
    TFbTransaction &operator=(const TFbTransaction &) = delete;

    TFbConnection &connection() const { return *m_connection; }
    const TFbTransactionOptions &options() const { return m_options; }
    void setOptions(const TFbTransactionOptions &options) { m_options = options; }

    // Starts with the current options; throws when already active.
    void start();
    // start() unless active already.
    void ensureStarted();
    void commit();
    void rollback();
    // Commit/rollback that keep the transaction (and its open cursors) going.
    void commitRetaining();
    void rollbackRetaining();
    bool isActive() const;
    // Rows inserted, updated or deleted and procedures executed by this transaction's statements
    // since it started (retaining commits and rollbacks go on counting); what triggers write is not
    // counted apart.
    qint64 writeCount() const;
    // Engine's transaction number (CURRENT_TRANSACTION), 0 when not active.
    qint64 transactionId() const;
    // Runs `action` once the work done so far is committed (by the next commit
    // or commit retaining); a rollback before that drops it. An action's
    // exception is logged, never raised by the commit.
    void runAfterCommit(std::function<void()> action);

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    friend class TFbConnection;
    void dropHandle(bool rollback); // on detach
    void runCommitActions();

    TFbConnection *m_connection;
    TFbTransactionOptions m_options;
    std::unique_ptr<Impl> m_impl;
    std::vector<std::function<void()>> m_afterCommit;
};
