/*
 * Runs one Firebird transaction through its attachment: it builds the parameter block from the
 * options, keeps the engine handle and ends the work by commit or rollback. A non-null handle is
 * what marks the transaction as active, and the ending methods refuse to run without it. Before a
 * handle is given up, the connection is told through transactionEnded. Actions queued with
 * runAfterCommit run after a successful commit, plain or retaining, and are discarded on a
 * rollback.
 */
#include "platform/fb/FbTransaction.h"

#include "platform/fb/FbConnection.h"
#include "platform/fb/FbInternal.h"
#include "platform/fb/FbStatement.h"

#include <QtDebug>

using namespace Firebird;
using FbInternal::Status;
using FbInternal::Xpb;

// Only registers with the connection; the engine transaction begins at start or ensureStarted.
TFbTransaction::TFbTransaction(TFbConnection &connection, TFbTransactionOptions options)
    : m_connection(&connection), m_options(options), m_impl(std::make_unique<Impl>())
{
    m_connection->addTransaction(this);
}

TFbTransaction::~TFbTransaction()
{
    if (m_connection) {
        // Must come first, while the connection can still be told that the transaction ends; the
        // second notice, with true, says that the object itself is going away.
        dropHandle(true);
        m_connection->transactionEnded(this, true);
        m_connection->removeTransaction(this);
    } else if (m_impl->transaction) {
        // With no connection left there is nothing to roll back through, so just the reference is
        // dropped.
        m_impl->transaction->release();
    }
}

void TFbTransaction::start()
{
    if (!m_connection || !m_connection->isConnected())
        throw EFbError::clientError(QStringLiteral("Not connected"));
    if (m_impl->transaction) throw EFbError::clientError(QStringLiteral("Transaction is already active"));
    Xpb tpb(IXpbBuilder::TPB);
    tpb.tag(m_options.readOnly ? isc_tpb_read : isc_tpb_write);
    switch (m_options.isolation) {
    case TFbTransactionOptions::Isolation::ReadCommitted:
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(isc_tpb_rec_version);
        break;
    case TFbTransactionOptions::Isolation::Snapshot:
        tpb.tag(isc_tpb_concurrency);
        break;
    case TFbTransactionOptions::Isolation::Consistency:
        tpb.tag(isc_tpb_consistency);
        break;
    }
    if (m_options.wait) {
        tpb.tag(isc_tpb_wait);
        // A timeout counts only in wait mode; zero or less adds no limit to the block.
        if (m_options.lockTimeout > 0) tpb.intItem(isc_tpb_lock_timeout, m_options.lockTimeout);
    } else {
        tpb.tag(isc_tpb_nowait);
    }
    Status st;
    ITransaction *t = m_connection->impl()->attachment->startTransaction(&st, tpb.length(), tpb.buffer());
    st.check(m_connection);
    m_impl->transaction = t;
    m_impl->writes = 0;
}

void TFbTransaction::ensureStarted()
{
    if (!m_impl->transaction) start();
}

bool TFbTransaction::isActive() const
{
    return m_impl->transaction != nullptr;
}

namespace {
void requireActive(const TFbTransaction &t)
{
    if (!t.isActive()) throw EFbError::clientError(QStringLiteral("Transaction is not active"));
}
} // namespace

void TFbTransaction::commit()
{
    requireActive(*this);
    m_connection->transactionEnded(this);
    Status st;
    m_impl->transaction->commit(&st);
    st.check(m_connection);
    // Reached only after a successful commit. On failure check throws first, so the transaction
    // stays active and its queued actions are kept. A successful commit frees the engine's
    // interface itself, hence no release here.
    m_impl->transaction = nullptr;
    runCommitActions();
}

void TFbTransaction::rollback()
{
    requireActive(*this);
    m_connection->transactionEnded(this);
    m_afterCommit.clear();
    Status st;
    m_impl->transaction->rollback(&st);
    // The error is copied before the handle is released, then raised last, so the object is
    // already inactive when the caller sees it.
    if (st.failed()) {
        // A rollback that fails leaves nothing to keep: the handle goes.
        const EFbError error(st.info());
        m_impl->transaction->release();
        m_impl->transaction = nullptr;
        m_connection->raise(error);
    }
    m_impl->transaction = nullptr;
}

// The handle stays valid and the connection gets no transactionEnded notice, unlike in commit. The
// write count is not reset either.
void TFbTransaction::commitRetaining()
{
    requireActive(*this);
    Status st;
    m_impl->transaction->commitRetaining(&st);
    st.check(m_connection);
    runCommitActions();
}

void TFbTransaction::rollbackRetaining()
{
    requireActive(*this);
    m_afterCommit.clear();
    Status st;
    m_impl->transaction->rollbackRetaining(&st);
    st.check(m_connection);
}

qint64 TFbTransaction::writeCount() const
{
    return m_impl->writes;
}

qint64 TFbTransaction::transactionId() const
{
    if (!isActive()) return 0;
    const unsigned char items[] = {isc_info_tra_id, isc_info_end};
    unsigned char buffer[32] = {};
    Status st;
    m_impl->transaction->getInfo(&st, sizeof items, items, sizeof buffer, buffer);
    st.check(m_connection);
    if (buffer[0] != isc_info_tra_id) return 0;
    // The reply is a tag byte, a two-byte little-endian length, then the value: length bytes 04 00
    // give 4, so the id is read from bytes 3 to 6.
    const auto len = static_cast<short>(isc_portable_integer(buffer + 1, 2));
    return isc_portable_integer(buffer + 3, len);
}

void TFbTransaction::runAfterCommit(std::function<void()> action)
{
    if (action) m_afterCommit.push_back(std::move(action));
}

void TFbTransaction::runCommitActions()
{
    // An action may start new work on this transaction: it waits for the next commit.
    std::vector<std::function<void()>> actions;
    // Swapping also keeps the loop valid, since an action that calls runAfterCommit appends to the
    // member and not to the vector being walked.
    actions.swap(m_afterCommit);
    for (const auto &action : actions) {
        try {
            action();
        } catch (const std::exception &e) {
            // A failing action is logged and the rest still run, because the commit is already
            // done and must not look failed.
            qWarning("After commit: %s", e.what());
        }
    }
}

// Never raises an engine error, which lets the destructor use it: a failed rollback falls through
// to a plain release.
void TFbTransaction::dropHandle(bool rollbackFirst)
{
    m_afterCommit.clear();
    if (!m_impl->transaction) return;
    if (m_connection) m_connection->transactionEnded(this);
    Status st;
    if (rollbackFirst) {
        m_impl->transaction->rollback(&st);
        if (!st.failed()) {
            m_impl->transaction = nullptr;
            return;
        }
    }
    m_impl->transaction->release();
    m_impl->transaction = nullptr;
}
