/*
 * Runs a unit of work as a whole transaction or as a savepoint inside one. begin() chooses, and
 * commit(), rollback() and the destructor then go by m_savepoint and m_kind. t_open counts the
 * open scopes of each transaction per thread, so a scope has to be destroyed in the thread that
 * made it.
 */
#include "platform/fb/FbTransactionScope.h"

#include "platform/fb/FbConnection.h"

#include <QtDebug>
#include <exception>
#include <map>

namespace {

// Open scopes per transaction, and a counter that makes savepoint names unique.
thread_local std::map<const TFbTransaction *, int> t_open;
thread_local quint64 t_savepoints = 0;

} // namespace

TFbTransactionScope::TFbTransactionScope(TFbTransaction &tr, Kind kind) : m_tr(&tr), m_kind(kind)
{
    begin(kind);
}

TFbTransactionScope::TFbTransactionScope(TFbConnection &connection, TFbTransactionOptions options)
    : m_own(std::make_unique<TFbTransaction>(connection, options)), m_tr(m_own.get()),
      m_kind(Kind::Transaction)
{
    begin(Kind::Transaction);
}

void TFbTransactionScope::begin(Kind kind)
{
    // An active transaction alone does not make a Retaining scope nested; it needs another open
    // scope, else the scope would never commit retaining.
    const bool nested = m_tr->isActive() && (kind != Kind::Retaining || isOpenOn(*m_tr));
    if (kind == Kind::Savepoint || nested) {
        m_tr->ensureStarted();
        const QString name = QStringLiteral("QV_SCOPE_") + QString::number(++t_savepoints);
        m_tr->connection().executeImmediate(*m_tr, QStringLiteral("SAVEPOINT ") + name);
        m_savepoint = name;
    } else if (kind == Kind::Retaining) {
        m_tr->ensureStarted();
    } else {
        m_tr->start();
    }
    // Counted last: when a statement above throws, the constructor fails and no destructor runs to
    // take the count back.
    ++t_open[m_tr];
}

TFbTransactionScope::~TFbTransactionScope()
{
    if (!m_done) {
        try {
            rollback();
        } catch (const std::exception &e) {
            // A destructor does not throw; the first error is the one the caller reports.
            qWarning("Rollback failed: %s", e.what());
        }
    }
    // The entry goes at zero, since a later transaction may get the same address.
    if (--t_open[m_tr] <= 0) t_open.erase(m_tr);
}

void TFbTransactionScope::commit()
{
    if (m_done) return;
    if (isSavepoint()) {
        if (m_tr->isActive())
            m_tr->connection().executeImmediate(*m_tr, QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint +
                                                           QStringLiteral(" ONLY"));
    } else if (m_kind == Kind::Retaining) {
        m_tr->commitRetaining();
    } else {
        m_tr->commit();
    }
    m_done = true;
}

void TFbTransactionScope::rollback()
{
    if (m_done) return;
    // Set before the statements, so the destructor does not repeat a rollback that threw.
    m_done = true;
    if (!m_tr->isActive()) return; // the attachment was lost; nothing is left to undo
    if (isSavepoint()) {
        TFbConnection &c = m_tr->connection();
        c.executeImmediate(*m_tr, QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        // ROLLBACK TO undoes the work but keeps the savepoint itself; ONLY limits the release to
        // this name.
        c.executeImmediate(*m_tr,
                           QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint + QStringLiteral(" ONLY"));
    } else if (m_kind == Kind::Retaining)
        m_tr->rollbackRetaining();
    else
        m_tr->rollback();
}

bool TFbTransactionScope::isOpenOn(const TFbTransaction &tr)
{
    const auto it = t_open.find(&tr);
    return it != t_open.end() && it->second > 0;
}
