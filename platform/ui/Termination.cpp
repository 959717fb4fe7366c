#include "platform/ui/Termination.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> g_requested{false};
// Set by the watcher thread as soon as a signal came in.
std::atomic<bool> g_signalled{false};
int g_exitCode = 0;
// Watcher thread -> event loop.
int g_notifyFds[2] = {-1, -1};
// Signal handler -> watcher thread.
int g_wakeFds[2] = {-1, -1};
// A plain pointer: the watcher may still run while statics are torn down at exit.
std::atomic<void (*)()> g_interrupt{nullptr};
// Held while the interrupt runs, so clearing it waits for a running one.
std::mutex g_interruptMutex;

constexpr int g_signals[] = {SIGTERM, SIGINT, SIGHUP};

const sigset_t &terminationSignals()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : g_signals)
            sigaddset(&s, sig);
        return s;
    }();
    return set;
}

void onSignal(int sig)
{
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const auto n = ::write(g_wakeFds[1], &c, 1);
    errno = saved;
}

bool writeByte(int fd)
{
    const char c = 1;
    for (;;) {
        if (::write(fd, &c, 1) == 1) return true;
        if (errno != EINTR) return false;
    }
}

// Waits for a byte on fd for at most ms milliseconds.
bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// A thread that never blocks the signals (the main thread blocks them during
// engine calls), so one is always there to take them. It wakes the event loop
// and, when the program is still busy a moment later (a long engine call on
// the main thread), runs the interrupt.
void watch()
{
    ::pthread_sigmask(SIG_UNBLOCK, &terminationSignals(), nullptr);
    for (;;) {
        char c = 0;
        const auto n = ::read(g_wakeFds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        g_signalled = true;
        writeByte(g_notifyFds[0]);
        // Still running after a while, or a second signal came in.
        waitReadable(g_wakeFds[0], 1500);
        const std::lock_guard lock(g_interruptMutex);
        if (void (*interrupt)() = g_interrupt) interrupt();
    }
}

void closeDialog(QDialog *d)
{
    if (d->isVisible()) d->reject();
}

// Closes every dialog that is shown once the end was asked for.
class TDialogCloser : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && g_requested) {
            if (auto *d = qobject_cast<QDialog *>(watched)) {
                QPointer<QDialog> p(d);
                QTimer::singleShot(0, d, [p] {
                    if (p) closeDialog(p);
                });
            }
        }
        return false;
    }
};

} // namespace

void InstallTerminationSignals()
{
    // Last, also where no handler could be set: a signal held since the start
    // then meets the handler, or else the default action.
    const auto release = qScopeGuard([] { ::pthread_sigmask(SIG_UNBLOCK, &terminationSignals(), nullptr); });
    if (g_notifyFds[0] >= 0 || !QCoreApplication::instance()) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_notifyFds) != 0) {
        g_notifyFds[0] = g_notifyFds[1] = -1;
        return;
    }
    if (::pipe2(g_wakeFds, O_CLOEXEC) != 0) {
        ::close(g_notifyFds[0]);
        ::close(g_notifyFds[1]);
        g_notifyFds[0] = g_notifyFds[1] = g_wakeFds[0] = g_wakeFds[1] = -1;
        return;
    }
    // The handler never blocks, however many signals come in.
    ::fcntl(g_wakeFds[1], F_SETFL, ::fcntl(g_wakeFds[1], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_notifyFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_notifyFds[1], &c, 1);
        RequestTermination(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : g_signals) {
        // A signal ignored from the start (nohup, a background job) stays ignored.
        struct sigaction old = {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    // The handler first: the watcher takes a held signal as soon as it runs.
    std::thread(watch).detach();
}

void HoldTerminationSignals()
{
    ::pthread_sigmask(SIG_BLOCK, &terminationSignals(), nullptr);
}

void SetTerminationInterrupt(void (*interrupt)())
{
    const std::lock_guard lock(g_interruptMutex);
    g_interrupt = interrupt;
}

void RequestTermination(int exitCode)
{
    const bool first = !g_requested.exchange(true);
    if (first) g_exitCode = exitCode;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return;
    if (first) app->installEventFilter(new TDialogCloser(app));
    // Innermost first, so each dialog's loop ends before the one below it.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (auto *d = qobject_cast<QDialog *>(*it)) closeDialog(d);
    // Leaves every event loop running now (nested ones included).
    QCoreApplication::exit(g_exitCode);
}

bool TerminationRequested()
{
    return g_requested || g_signalled;
}

int TerminationExitCode()
{
    return g_exitCode;
}
