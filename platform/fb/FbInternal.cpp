/*
 * Wraps the client library for the other sources of the folder. A Status holds an EngineCall, so
 * the signal mask, errno and the count of running calls are set up before the library is used and
 * the mask and count are put back when the Status dies; check() turns a failed status into an
 * EFbError. Two shared states stand beside this: the list of live attachments, through which
 * another thread cancels running calls, and the count of attaches on threads of their own, which
 * shutdown waits for.
 */
#include "platform/fb/FbInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ibase.h>
#include <mutex>
#include <pthread.h>
#include <vector>

using namespace Firebird;

namespace FbInternal {

IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util()
{
    static IUtil *u = master()->getUtilInterface();
    return u;
}

IProvider *provider()
{
    // The dispatcher lives as long as the process; the client library tears
    // it down at exit.
    static IProvider *p = master()->getDispatcher();
    return p;
}

namespace {
// Engine calls on this thread, and of them those that block the signals.
thread_local int t_callDepth = 0;
// Counted apart from t_callDepth because a blocking call can be nested in a row call: the call
// depth is then 2 while the mask depth is 1, and the mask must still be saved.
thread_local int t_maskDepth = 0;
thread_local sigset_t t_savedMask;
// Counts threads inside the engine, not calls: a nested guard adds nothing.
std::atomic<int> g_callsRunning{0};
std::mutex g_attachmentsMutex;
std::vector<IAttachment *> g_attachments;
} // namespace

int callsRunning()
{
    return g_callsRunning;
}

void addAttachment(IAttachment *attachment)
{
    const std::lock_guard lock(g_attachmentsMutex);
    g_attachments.push_back(attachment);
}

void removeAttachment(IAttachment *attachment)
{
    const std::lock_guard lock(g_attachmentsMutex);
    g_attachments.erase(std::remove(g_attachments.begin(), g_attachments.end(), attachment),
                        g_attachments.end());
}

EngineCall::EngineCall(bool blockSignals) : m_blocks(blockSignals)
{
    if (t_callDepth++ == 0) ++g_callsRunning;
    // Just the outermost blocking guard saves the mask. A nested one would save the already
    // blocked mask, and the signals would stay blocked afterwards.
    if (m_blocks && t_maskDepth++ == 0) {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &block, &t_savedMask);
    }
    errno = 0;
}

EngineCall::~EngineCall()
{
    // The depths and the saved mask are per thread, so a guard must end on the thread that made
    // it.
    if (m_blocks && --t_maskDepth == 0) ::pthread_sigmask(SIG_SETMASK, &t_savedMask, nullptr);
    if (--t_callDepth == 0) --g_callsRunning;
}

// m_call is declared first, so the guard is in place before getStatus() and is released after
// dispose().
Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}

Status::Status(RowCall) : m_call(false), m_status(master()->getStatus()), m_wrapper(m_status) {}

Status::~Status()
{
    m_status->dispose();
}

bool Status::failed() const
{
    // A status that holds warnings alone does not count as failed.
    return (m_wrapper.getState() & IStatus::STATE_ERRORS) != 0;
}

TFbStatusInfo Status::info()
{
    return statusInfo(m_wrapper.getErrors(), &m_wrapper);
}

void Status::check(const TFbConnection *connection)
{
    if (!failed()) return;
    // The vector is copied out before clearException() drops it. raise() does not return, so the
    // plain throw below serves calls without a connection.
    EFbError error(info());
    m_wrapper.clearException();
    if (connection) connection->raise(error);
    throw error;
}

// Walks the vector's pairs of kind and value. The sequence gds A, string "T", number 5, gds B
// gives gdsCodes {A, B}, codeArgs {{"T"}, {}} and codeNumbers {{5}, {}}: the three lists share one
// index. A null vector gives an empty result.
TFbStatusInfo statusInfo(const ISC_STATUS *v, IStatus *status)
{
    TFbStatusInfo info;
    if (!v) return info;
    auto addString = [&](const QString &s) {
        info.stringArgs << s;
        // A string that comes before the first gds code belongs to none and goes to stringArgs
        // alone.
        if (!info.codeArgs.isEmpty()) info.codeArgs.last() << s;
    };
    const ISC_STATUS *p = v;
    while (*p != isc_arg_end) {
        const ISC_STATUS kind = *p++;
        switch (kind) {
        case isc_arg_gds:
            info.gdsCodes << static_cast<qint64>(*p++);
            info.codeArgs << QStringList();
            info.codeNumbers << QList<qint64>();
            break;
        case isc_arg_string:
        case isc_arg_interpreted:
            addString(QString::fromUtf8(reinterpret_cast<const char *>(*p++)));
            break;
        case isc_arg_sql_state:
            info.sqlState = QString::fromLatin1(reinterpret_cast<const char *>(*p++));
            break;
        case isc_arg_cstring: {
            // This kind takes two values, length and pointer; both must be consumed or the rest of
            // the vector is read out of step.
            const auto len = static_cast<qsizetype>(*p++);
            addString(QString::fromUtf8(reinterpret_cast<const char *>(*p++), len));
            break;
        }
        case isc_arg_number:
            info.numberArgs << static_cast<qint64>(*p);
            if (!info.codeNumbers.isEmpty()) info.codeNumbers.last() << static_cast<qint64>(*p);
            ++p;
            break;
        case isc_arg_unix:
            info.osErrors << static_cast<qint64>(*p++);
            break;
        default:
            // Warnings and OS error codes carry one value.
            ++p;
            break;
        }
    }
    info.sqlCode = static_cast<int>(isc_sqlcode(v));
    if (info.sqlState.isEmpty()) {
        // Five characters and the closing zero.
        char state[6] = {};
        fb_sqlstate(state, v);
        info.sqlState = QString::fromLatin1(state);
    }
    if (status) {
        char buffer[4096];
        const unsigned n = util()->formatStatus(buffer, sizeof buffer, status);
        info.engineText = QString::fromUtf8(buffer, qMin<qsizetype>(n, sizeof buffer)).trimmed();
    }
    return info;
}

// m_st is declared before m_builder because the builder's creation already reports into it. Its
// guard lasts as long as the Xpb, so the signals stay blocked on this thread until the Xpb is
// gone.
Xpb::Xpb(unsigned kind) : m_builder(util()->getXpbBuilder(&m_st, kind, nullptr, 0))
{
    m_st.check();
}

Xpb::~Xpb()
{
    if (m_builder) m_builder->dispose();
}

void Xpb::tag(unsigned char t)
{
    m_builder->insertTag(&m_st, t);
    m_st.check();
}

void Xpb::intItem(unsigned char t, int v)
{
    m_builder->insertInt(&m_st, t, v);
    m_st.check();
}

void Xpb::stringItem(unsigned char t, const QByteArray &v)
{
    m_builder->insertBytes(&m_st, t, v.constData(), static_cast<unsigned>(v.size()));
    m_st.check();
}

const unsigned char *Xpb::buffer()
{
    // The bytes belong to the builder, so the Xpb must outlive their use.
    const unsigned char *b = m_builder->getBuffer(&m_st);
    m_st.check();
    return b;
}

unsigned Xpb::length()
{
    const unsigned n = m_builder->getBufferLength(&m_st);
    m_st.check();
    return n;
}

KeepSignalHandlers::KeepSignalHandlers()
{
    ::sigaction(SIGINT, nullptr, &m_int);
    ::sigaction(SIGTERM, nullptr, &m_term);
}

KeepSignalHandlers::~KeepSignalHandlers()
{
    ::sigaction(SIGINT, &m_int, nullptr);
    ::sigaction(SIGTERM, &m_term, nullptr);
}

} // namespace FbInternal

namespace {
std::atomic<bool> g_engineEnding{false};
}

void FbCancelRunningCalls()
{
    using namespace FbInternal;
    // The count is read before the first Status below, which would itself count as a running call.
    if (g_engineEnding || callsRunning() == 0) return;
    // Held through the whole loop, so that removeAttachment() waits and no attachment in the list
    // is detached during its cancel.
    const std::lock_guard lock(g_attachmentsMutex);
    for (IAttachment *attachment : g_attachments) {
        // Left unchecked, so a failed cancel does not keep the remaining attachments from theirs.
        Status st;
        attachment->cancelOperation(&st, fb_cancel_raise);
    }
}

namespace {
// Never destroyed: an attach thread may still end while the program exits.
struct TInFlight
{
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};
TInFlight &inFlight()
{
    static auto *state = new TInFlight;
    return *state;
}
} // namespace

void FbInternal::attachInFlightBegins()
{
    const std::lock_guard lock(inFlight().mutex);
    ++inFlight().running;
}

void FbInternal::attachInFlightEnds()
{
    const std::lock_guard lock(inFlight().mutex);
    if (--inFlight().running == 0) inFlight().done.notify_all();
}

void FbInternal::waitForAttachesInFlight(std::chrono::milliseconds most)
{
    std::unique_lock lock(inFlight().mutex);
    // Returns at once when none runs, and after the given time even if some still do; the caller
    // is not told which.
    inFlight().done.wait_for(lock, most, [] { return inFlight().running == 0; });
}

bool FbInternal::engineEnding()
{
    return g_engineEnding;
}

void FbShutdownEngine()
{
    // exchange() sets the flag and gives its old value in one step, so of two threads calling
    // together one goes on.
    if (g_engineEnding.exchange(true)) return;
    // A second attach still on its way ends by itself within a second or so.
    FbInternal::waitForAttachesInFlight(std::chrono::seconds(3));
    const FbInternal::EngineCall call;
    fb_shutdown(5000, fb_shutrsn_app_stopped);
}
