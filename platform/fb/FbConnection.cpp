/*
 * Opens, creates, drops and closes a Firebird attachment, and runs small statements on it. Both
 * attach and createDatabase first detach, then build a parameter block with fillDpb and store the
 * attachment only once it succeeded. A server attach may run as a race between two threads,
 * depending on a process-wide count of attachments per database name. Registered statements and
 * transactions give up their handles before the attachment goes. Failures of connection calls
 * mostly pass through raise, where a hook can replace the message.
 */
#include "platform/fb/FbConnection.h"

#include "platform/fb/FbInternal.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ibase.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace Firebird;
using FbInternal::Status;
using FbInternal::Xpb;

// Splits at the first colon: "srv/3051:/data/a.fdb" gives host "srv", port 3051 and path
// "/data/a.fdb". In "C:/data/a.fdb" the colon is at index 1 after a letter, so the whole text is a
// local path; a host name of one letter is therefore read as a drive.
TFbDatabaseName TFbDatabaseName::parse(const QString &database)
{
    TFbDatabaseName n;
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    // No colon, an absolute path, or a drive letter: a local file.
    if (colon <= 0 || database.startsWith(QLatin1Char('/')) || (colon == 1 && database.at(0).isLetter())) {
        n.path = database;
        return n;
    }
    QString host = database.left(colon);
    n.path = database.mid(colon + 1);
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        bool ok = false;
        const int port = host.mid(slash + 1).toInt(&ok);
        if (ok && port > 0) n.port = port;
        host.truncate(slash);
    }
    n.host = host;
    return n;
}

QString TFbDatabaseName::toString() const
{
    if (host.isEmpty()) return path;
    QString s = host;
    if (port > 0) s += QLatin1Char('/') + QString::number(port);
    return s + QLatin1Char(':') + path;
}

QString TFbDatabaseName::server() const
{
    if (host.isEmpty() || port <= 0) return host;
    return host + QLatin1Char('/') + QString::number(port);
}

// Keeps host and port and swaps the path: "srv/3051:/data/a.fdb" becomes "srv/3051:service_mgr",
// and a local name becomes plain "service_mgr".
QString TFbDatabaseName::serviceManager() const
{
    TFbDatabaseName n = *this;
    n.path = QStringLiteral("service_mgr");
    return n.toString();
}

TFbConnection::TFbConnection() : m_impl(std::make_unique<Impl>()) {}

TFbConnection::~TFbConnection()
{
    // Detaching comes first because it still walks both lists to release handles; only then are
    // the back pointers cleared.
    detach();
    // Transactions and statements that outlive us must not call back.
    for (TFbTransaction *t : m_transactions)
        t->m_connection = nullptr;
    for (TFbStatement *s : m_statements)
        s->m_connection = nullptr;
}

namespace {
void fillDpb(Xpb &dpb, const TFbConnectParams &p)
{
    dpb.intItem(isc_dpb_sql_dialect, 3);
    // Says that the file name is UTF-8, which is how attachTo and createDatabase encode it.
    dpb.tag(isc_dpb_utf8_filename);
    // The embedded engine closes a file at once when its last attachment goes: the program
    // replaces database files (a restore), and a file held open by name would be found again
    // in place of the new one.
    if (!TFbDatabaseName::parse(p.database).isServer()) dpb.tag(isc_dpb_nolinger);
    if (!p.user.isEmpty()) dpb.stringItem(isc_dpb_user_name, p.user.toUtf8());
    if (!p.password.isEmpty()) dpb.stringItem(isc_dpb_password, p.password.toUtf8());
    if (!p.role.isEmpty()) dpb.stringItem(isc_dpb_sql_role_name, p.role.toUtf8());
    if (!p.charset.isEmpty()) dpb.stringItem(isc_dpb_lc_ctype, p.charset.toUtf8());
    // The type of the value picks the form of the item: an invalid QVariant gives a bare tag, text
    // goes as UTF-8, bytes go unchanged, and anything else is converted to int, so true becomes 1.
    for (const TFbDpbItem &item : p.extra) {
        const auto tag = static_cast<unsigned char>(item.tag);
        if (!item.value.isValid())
            dpb.tag(tag);
        else if (item.value.typeId() == QMetaType::QString)
            dpb.stringItem(tag, item.value.toString().toUtf8());
        else if (item.value.typeId() == QMetaType::QByteArray)
            dpb.stringItem(tag, item.value.toByteArray());
        else
            dpb.intItem(tag, item.value.toInt());
    }
}
} // namespace

namespace {
// Attachments of this process per server database.
std::mutex g_heldMutex;
// Keyed by the exact database text, so two spellings of one database are counted apart. Guarded by
// g_heldMutex; an entry is erased when its count drops to zero.
std::map<std::string, int> g_held;

bool holdsServerDatabase(const std::string &name)
{
    const std::lock_guard lock(g_heldMutex);
    const auto it = g_held.find(name);
    return it != g_held.end() && it->second > 0;
}

void countServerAttachment(const std::string &name, int change)
{
    const std::lock_guard lock(g_heldMutex);
    if ((g_held[name] += change) <= 0) g_held.erase(name);
}

// The connection no longer counts under the server database it held.
void releaseHeld(TFbConnection::Impl &impl)
{
    // An empty name means nothing was counted, as with a local file. Clearing it afterwards keeps
    // a second call from subtracting twice.
    if (!impl.heldName.empty()) countServerAttachment(impl.heldName, -1);
    impl.heldName.clear();
}

void detachQuietly(IAttachment *attachment)
{
    Status st;
    attachment->detach(&st);
    // A successful detach frees the interface itself; after a failed one the reference is still
    // ours to drop.
    if (st.failed()) attachment->release();
}

// A server that has a database open without attachments lets the first one that comes work
// alone for a moment; an attach that arrives meanwhile sleeps a whole second on the server.
// When this process holds no attachment to the database, an attach that has not come back
// after a while gets a second one beside it: that one finds the first there and does not
// wait. One that comes back with an attachment is kept; the other is detached when it comes.
// (Another program's second one counts as a user of the database while it lasts.)
constexpr auto kSecondAttachAfter = std::chrono::milliseconds(100);

std::atomic<int> g_secondAttaches{0};

// Shared by the caller and up to two threads through a shared_ptr, so a try that ends after the
// caller has left still finds it alive. The mutex guards the tries and the decision.
struct TAttachRace
{
    struct TTry
    {
        bool started = false;
        bool done = false;
        IAttachment *attachment = nullptr;
        std::optional<EFbError> error;
    };
    std::mutex mutex;
    std::condition_variable changed;
    TTry tries[2];
    bool decided = false; // an attachment that comes after this is not wanted
};

// Reports failure through error instead of throwing, so that a thread can hand it over to the
// waiting caller.
IAttachment *attachOnce(const std::string &database, const std::vector<unsigned char> &dpb,
                        std::optional<EFbError> &error)
{
    Status st;
    IAttachment *att =
        FbInternal::provider()->attachDatabase(&st, database.c_str(), unsigned(dpb.size()), dpb.data());
    if (!st.failed()) return att;
    error.emplace(st.info());
    return nullptr;
}

void runTry(const std::shared_ptr<TAttachRace> &race, int i, const std::string &database,
            const std::vector<unsigned char> &dpb)
{
    // Declared first so that it runs last: the try counts as in flight until a late attachment has
    // been detached too.
    const auto ended = qScopeGuard([] { FbInternal::attachInFlightEnds(); });
    std::optional<EFbError> error;
    IAttachment *att = nullptr;
    try {
        att = attachOnce(database, dpb, error);
    } catch (...) {
        // a try that could not be made is one that failed
    }
    std::unique_lock lock(race->mutex);
    // Nobody reads the result any more, so this thread must dispose of its attachment. The lock is
    // given up first, as a detach may take long.
    if (race->decided) {
        lock.unlock();
        if (att && !FbInternal::engineEnding()) detachQuietly(att);
        return;
    }
    TAttachRace::TTry &t = race->tries[i];
    t.done = true;
    t.attachment = att;
    t.error = std::move(error);
    race->changed.notify_all();
}

// False when no thread was to be had.
bool startTry(const std::shared_ptr<TAttachRace> &race, int i, const std::string &database,
              const std::vector<unsigned char> &dpb)
{
    {
        const std::lock_guard lock(race->mutex);
        // Set before the thread exists, so that a caller waiting for all started tries includes
        // this one.
        race->tries[i].started = true;
    }
    // Counted on the calling thread, which leaves no gap between the launch and the first line of
    // runTry. The catch block takes back both this and the started mark.
    FbInternal::attachInFlightBegins();
    try {
        // The lambda copies the name and the block, because the detached thread can outlive the
        // caller's variables.
        std::thread([race, i, database, dpb] { runTry(race, i, database, dpb); }).detach();
        return true;
    } catch (...) {
        FbInternal::attachInFlightEnds();
        const std::lock_guard lock(race->mutex);
        race->tries[i].started = false;
        return false;
    }
}

// The attachment, or else the first try's error in error.
IAttachment *attachBeside(const std::string &database, const std::vector<unsigned char> &dpb,
                          std::optional<EFbError> &error)
{
    auto race = std::make_shared<TAttachRace>();
    // With no thread available the attach simply runs on the calling thread, without a second try.
    if (!startTry(race, 0, database, dpb)) return attachOnce(database, dpb, error);
    std::vector<IAttachment *> spare;
    IAttachment *kept = nullptr;
    {
        std::unique_lock lock(race->mutex);
        // Whatever happens here, a try that comes later detaches what it brings.
        const auto decide = qScopeGuard([&] { race->decided = true; });
        // Returns true as soon as the first try is done, also when it failed: an error after 40 ms
        // starts no second try.
        if (!race->changed.wait_for(lock, kSecondAttachAfter, [&] { return race->tries[0].done; })) {
            // startTry locks the same mutex, so holding it here would deadlock.
            lock.unlock();
            if (startTry(race, 1, database, dpb)) ++g_secondAttaches;
            lock.lock();
        }
        // Ends at the first attachment, or when no started try is left running. If the first fails
        // at 150 ms while the second is under way, the wait goes on for the second; a try that
        // never started is not waited for.
        race->changed.wait(lock, [&] {
            bool allDone = true;
            for (const TAttachRace::TTry &t : race->tries) {
                if (t.done && t.attachment) return true;
                if (t.started && !t.done) allDone = false;
            }
            return allDone;
        });
        // Both tries may have delivered before this thread got the lock back; then the first is
        // kept and the second is detached below, outside the lock.
        for (TAttachRace::TTry &t : race->tries) {
            if (!t.attachment) continue;
            if (kept)
                spare.push_back(t.attachment);
            else
                kept = t.attachment;
        }
        if (!kept) error = race->tries[0].error ? race->tries[0].error : race->tries[1].error;
    }
    for (IAttachment *a : spare)
        detachQuietly(a);
    return kept;
}
} // namespace

void TFbConnection::attach(const TFbConnectParams &params)
{
    attachTo(params, true);
}

void TFbConnection::attachTo(const TFbConnectParams &params, bool mayTryBeside)
{
    // A connection holds at most one attachment. When the new attach fails, the object stays
    // detached, with the new parameters already stored.
    detach();
    m_params = params;
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, params);
    const FbInternal::KeepSignalHandlers keepHandlers;
    const std::string database = params.database.toUtf8().toStdString();
    const bool server = TFbDatabaseName::parse(params.database).isServer();
    IAttachment *att = nullptr;
    // Another attachment of this process to the same name means the database is already open
    // there, so one plain attach is enough.
    if (server && mayTryBeside && !holdsServerDatabase(database)) {
        std::optional<EFbError> error;
        // A copy with its own storage, as dpb ends with this call while a slower try may still be
        // using the block.
        const std::vector<unsigned char> block(dpb.buffer(), dpb.buffer() + dpb.length());
        att = attachBeside(database, block, error);
        if (!att) raise(error ? *error : EFbError::clientError(QStringLiteral("attach failed")));
    } else {
        Status st;
        att = FbInternal::provider()->attachDatabase(&st, database.c_str(), dpb.length(), dpb.buffer());
        st.check(this);
    }
    m_impl->attachment = att;
    FbInternal::addAttachment(att);
    if (server) {
        countServerAttachment(database, 1);
        // Remembered so that releaseHeld subtracts under the same name, whatever m_params holds by
        // then.
        m_impl->heldName = database;
    }
}

void TFbConnection::createDatabase(const TFbConnectParams &params, int pageSize)
{
    detach();
    m_params = params;
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, params);
    if (pageSize > 0) dpb.intItem(isc_dpb_page_size, pageSize);
    // The charset serves twice: fillDpb sets it for this connection, and here it becomes the
    // default of the new database.
    if (!params.charset.isEmpty()) dpb.stringItem(isc_dpb_set_db_charset, params.charset.toUtf8());
    Status st;
    const FbInternal::KeepSignalHandlers keepHandlers;
    IAttachment *att = FbInternal::provider()->createDatabase(&st, params.database.toUtf8().constData(),
                                                              dpb.length(), dpb.buffer());
    st.check(this);
    m_impl->attachment = att;
    FbInternal::addAttachment(att);
    if (TFbDatabaseName::parse(params.database).isServer()) {
        m_impl->heldName = params.database.toUtf8().toStdString();
        countServerAttachment(m_impl->heldName, 1);
    }
}

void TFbConnection::dropDatabase()
{
    if (!m_impl->attachment) throw EFbError::clientError(QStringLiteral("Not connected"));
    // Statements go before the transactions, and both before the database. They stay released even
    // when the drop is refused.
    for (TFbStatement *s : m_statements)
        s->release();
    for (TFbTransaction *t : m_transactions)
        t->dropHandle(true);
    Status st;
    FbInternal::removeAttachment(m_impl->attachment);
    m_impl->attachment->dropDatabase(&st);
    if (st.failed()) {
        // The attachment is still open after a refused drop, so it is registered again and a later
        // detach can close it.
        FbInternal::addAttachment(m_impl->attachment);
        const EFbError error(st.info());
        raise(error);
    }
    m_impl->attachment = nullptr;
    releaseHeld(*m_impl);
}

// Does nothing when not attached, so it may be called repeatedly. A failed detach is not reported:
// the reference is dropped and the object ends up disconnected either way, which the destructor
// relies on.
void TFbConnection::detach()
{
    if (!m_impl->attachment) return;
    for (TFbStatement *s : m_statements)
        s->release();
    for (TFbTransaction *t : m_transactions)
        t->dropHandle(true);
    Status st;
    FbInternal::removeAttachment(m_impl->attachment);
    m_impl->attachment->detach(&st);
    if (st.failed()) m_impl->attachment->release();
    m_impl->attachment = nullptr;
    releaseHeld(*m_impl);
}

void TFbConnection::cancelRunning()
{
    IAttachment *att = m_impl->attachment;
    if (!att) return;
    // The status is not examined, so a request that finds nothing to cancel passes silently.
    Status st;
    att->cancelOperation(&st, fb_cancel_raise);
}

bool TFbConnection::isConnected() const
{
    return m_impl->attachment != nullptr;
}

// Leaves only by throwing. A non-empty text from the hook replaces the message but keeps the
// status codes; an empty one lets the original error through.
void TFbConnection::raise(const EFbError &error) const
{
    if (m_errorHook) {
        const QString message = m_errorHook(error);
        if (!message.isEmpty()) throw EFbError(error.status(), message);
    }
    throw error;
}

void TFbConnection::executeImmediate(TFbTransaction &tr, const QString &sql)
{
    if (!m_impl->attachment) throw EFbError::clientError(QStringLiteral("Not connected"));
    tr.ensureStarted();
    Status st;
    // Length 0 tells Firebird that the text ends at its null character; 3 is the SQL dialect,
    // matching fillDpb. No parameters or result columns are passed.
    m_impl->attachment->execute(&st, tr.impl()->transaction, 0, sql.toUtf8().constData(), 3, nullptr, nullptr,
                                nullptr, nullptr);
    st.check(this);
}

qint64 TFbConnection::genId(TFbTransaction &tr, const QString &generator, qint64 step)
{
    // A generator name cannot be a query parameter and is put into the SQL text, so only a plain
    // identifier of up to 63 characters or a quoted one with inner quotes doubled gets through:
    // MY_GEN passes, "A;B" without quotes is refused. A step of 0 reads the value without changing
    // it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    static const QRegularExpression quoted(QStringLiteral("^\"([^\"]|\"\"){1,63}\"$"));
    if (!plain.match(generator).hasMatch() && !quoted.match(generator).hasMatch())
        throw EFbError::clientError(QStringLiteral("Invalid generator name: %1").arg(generator));
    const QVariant v = TFbStatement::selectValue(
        tr, QStringLiteral("SELECT GEN_ID(%1, CAST(:STEP AS BIGINT)) FROM RDB$DATABASE").arg(generator),
        {{QStringLiteral("STEP"), step}});
    return v.toLongLong();
}

qint64 TFbConnection::currentConnectionId()
{
    TFbTransaction tr(*this, {TFbTransactionOptions::Isolation::ReadCommitted, true, true, 0});
    const QVariant v =
        TFbStatement::selectValue(tr, QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
    tr.commit();
    return v.toLongLong();
}

std::optional<EFbError> TFbConnection::closeLingering(TFbConnectParams params)
{
    // fillDpb already adds this tag for local files, so only server names need it here.
    if (TFbDatabaseName::parse(params.database).isServer())
        params.extra.push_back({isc_dpb_nolinger, QVariant()});
    try {
        TFbConnection c;
        // No second try here: one arriving late could still hold the database after this method
        // has returned.
        c.attachTo(params, false);
        c.detach();
        return std::nullopt;
    } catch (const EFbError &e) {
        // A file the engine could not open or read is not held open.
        if (e.hasCode(isc_io_error) || e.hasCode(isc_io_open_err) || e.isDatabaseFileDamaged())
            return std::nullopt;
        return e;
    }
}

int FbSecondAttachesStarted()
{
    return g_secondAttaches;
}

void TFbConnection::addTransaction(TFbTransaction *t)
{
    m_transactions.push_back(t);
}

void TFbConnection::removeTransaction(TFbTransaction *t)
{
    m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), t), m_transactions.end());
}

void TFbConnection::addStatement(TFbStatement *s)
{
    m_statements.push_back(s);
}

void TFbConnection::removeStatement(TFbStatement *s)
{
    m_statements.erase(std::remove(m_statements.begin(), m_statements.end(), s), m_statements.end());
}

// Tells every statement, whichever transaction it uses, and passes t along for comparison. The
// loop walks the list itself, so a statement must not be added or removed from within the call.
void TFbConnection::transactionEnded(TFbTransaction *t, bool destroyed)
{
    for (TFbStatement *s : m_statements)
        s->transactionEnded(t, destroyed);
}

QString FbClientVersion()
{
    char text[128] = {};
    isc_get_client_version(text);
    // "LI-V3.0.11.33637 Firebird 3.0": the four numbers.
    static const QRegularExpression re(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(text));
    // Text without four dotted numbers gives an empty string; a lone "3.0" does not match.
    return m.hasMatch() ? m.captured(1) : QString();
}
