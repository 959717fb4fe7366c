/*
 * Runs a list of statements in a worker thread on its own attachment and hands the rows over once,
 * through the event loop of a context object or through wait(). The worker, the queued call and
 * the owner share one State by shared pointer, so a queued call can still look at the flags after
 * the owner is gone. Errors while attaching or reading end as std::nullopt instead of leaving the
 * thread.
 */
#include "platform/dataset/BackgroundRead.h"

#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <utility>

struct TBackgroundRead::State
{
    std::atomic<bool> cancelled{false};
    bool finished = false; // in the context's thread only
    std::mutex mutex;      // guards connection
    // Points at a local of the worker, so it is set only between attach and detach.
    TFbConnection *connection = nullptr;
    TDone done;
    std::optional<std::vector<TBackgroundRead::TRows>> rows; // of a read without a context
};

namespace {

// Gives one row list per statement, in the order given, or std::nullopt once cancelled; errors
// pass to the caller.
std::optional<std::vector<TBackgroundRead::TRows>> readAll(TFbConnection &connection,
                                                           const std::vector<TReadStatement> &statements,
                                                           const std::atomic<bool> &cancelled)
{
    TFbTransactionOptions options;
    options.readOnly = true;
    TFbTransaction tr(connection, options);
    tr.start();
    std::vector<TBackgroundRead::TRows> out;
    out.reserve(statements.size());
    for (const TReadStatement &s : statements) {
        if (cancelled) return std::nullopt;
        TFbStatement st(connection);
        st.prepare(tr, s.sql);
        for (const auto &[name, value] : s.params)
            if (st.hasParam(name)) st.setParam(name, value);
        st.execute(tr);
        TBackgroundRead::TRows rows;
        while (!cancelled && st.fetch())
            rows << st.rowValues();
        if (st.isCursorOpen()) st.closeCursor();
        out.push_back(std::move(rows));
    }
    tr.rollback();
    // A cancel during the last fetch loop leaves a list cut short, which must not pass for a full
    // result.
    if (cancelled) return std::nullopt;
    return out;
}

} // namespace

TBackgroundRead::TBackgroundRead(TFbConnectParams params, std::vector<TReadStatement> statements,
                                 QObject *context, TDone done)
    : m_state(std::make_shared<State>())
{
    m_state->done = std::move(done);
    const QPointer<QObject> receiver(context);
    const bool waited = context == nullptr;
    m_thread = std::thread(
        [state = m_state, params = std::move(params), statements = std::move(statements), receiver, waited] {
            std::optional<std::vector<TRows>> rows;
            try {
                TFbConnection connection;
                connection.attach(params);
                {
                    const std::lock_guard lock(state->mutex);
                    state->connection = &connection;
                }
                try {
                    rows = readAll(connection, statements, state->cancelled);
                } catch (...) {
                    rows.reset();
                }
                {
                    // Withdrawn before detach, so the destructor cannot call cancelRunning on a
                    // connection that is going away.
                    const std::lock_guard lock(state->mutex);
                    state->connection = nullptr;
                }
                connection.detach();
            } catch (...) {
                rows.reset(); // no attachment: the caller reads another way
            }
            if (waited) {
                state->rows = std::move(rows); // read by wait() after the join
                return;
            }
            if (state->cancelled || receiver.isNull()) return;
            QMetaObject::invokeMethod(
                receiver.data(),
                [state, rows = std::move(rows)]() mutable {
                    // Runs in the context's thread, where the read may have been destroyed since
                    // the call was queued; cancelled tells.
                    if (state->cancelled || state->finished) return;
                    state->finished = true;
                    // done may drop the read (and so this state's owner): keep what it needs.
                    const TDone handOver = state->done;
                    handOver(std::move(rows));
                },
                Qt::QueuedConnection);
        });
}

TBackgroundRead::~TBackgroundRead()
{
    // The flag goes first: a worker that has not published its connection yet stops at the check
    // in readAll, and one inside a statement is stopped by cancelRunning. The join comes last,
    // outside the lock the worker still needs.
    m_state->cancelled = true;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->connection) m_state->connection->cancelRunning();
    }
    if (m_thread.joinable()) m_thread.join();
}

bool TBackgroundRead::finished() const
{
    return m_state->finished;
}

std::optional<std::vector<TBackgroundRead::TRows>> TBackgroundRead::wait()
{
    if (m_thread.joinable()) m_thread.join();
    m_state->finished = true;
    // The exchange empties the store, so a second call gives std::nullopt.
    return std::exchange(m_state->rows, std::nullopt);
}
