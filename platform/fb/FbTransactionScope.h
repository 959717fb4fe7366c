#pragma once
#include "platform/fb/FbTransaction.h"

#include <QString>
#include <memory>

class TFbConnection;

// One unit of work that either lasts as a whole or leaves nothing behind:
// commit() makes it last, destroying the scope without commit() rolls it back.
//
// On a transaction that is not yet active the scope is that transaction (it
// starts it, commits or rolls it back); inside a transaction a caller has
// started it is a savepoint, so the caller's earlier work stays.
class TFbTransactionScope
{
public:
    enum class Kind
    {
        // A transaction of its own when the transaction is idle, else a savepoint.
        Transaction,
        // A savepoint always (the transaction is started when idle, and keeps running).
        Savepoint,
        // For a connection's auto-commit transaction: commit and rollback retaining,
        // or a savepoint while another scope is open on it.
        Retaining,
    };

    explicit TFbTransactionScope(TFbTransaction &tr, Kind kind = Kind::Transaction);
    // A transaction of the scope's own on the connection.
    explicit TFbTransactionScope(TFbConnection &connection, TFbTransactionOptions options = {});
    ~TFbTransactionScope();
    TFbTransactionScope(const TFbTransactionScope &) = delete;
    TFbTransactionScope &operator=(const TFbTransactionScope &) = delete;

    // Makes the work last; an error of the commit leaves the scope to roll back.
    void commit();
    // Undoes the work now (the destructor does it too).
    void rollback();

    TFbTransaction &transaction() const { return *m_tr; }
    bool isSavepoint() const { return !m_savepoint.isEmpty(); }
    // Whether a scope is open on the transaction (in this thread).
    static bool isOpenOn(const TFbTransaction &tr);

private:
    void begin(Kind kind);

    std::unique_ptr<TFbTransaction> m_own;
    TFbTransaction *m_tr;
    Kind m_kind;
    QString m_savepoint;
    bool m_done = false;
};
