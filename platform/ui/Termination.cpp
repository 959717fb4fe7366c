#include "platform/ui/Termination.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_requested{false};
int g_exitCode = 0;
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFds[0], &c, 1);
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
    if (g_signalFds[0] >= 0 || !QCoreApplication::instance()) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) {
        g_signalFds[0] = g_signalFds[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalFds[1], &c, 1);
        RequestTermination(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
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
    return g_requested;
}

int TerminationExitCode()
{
    return g_exitCode;
}
