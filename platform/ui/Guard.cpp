/*
 * Turns exceptions into error dialogs: Guarded and the application's notify catch everything and
 * hand it to ShowException, which rethrows it to choose the text by type.
 */
#include "platform/ui/Guard.h"

#include "platform/base/Errors.h"
#include "platform/ui/Message.h"

void ShowException(const std::exception_ptr &e, QWidget *parent)
{
    try {
        // Handlers are tried in order, so the specific types must stay above std::exception.
        std::rethrow_exception(e);
    } catch (const EAbort &) {
        // silent
    } catch (const EQuivaneError &err) {
        ShowError(err.message(), parent);
    } catch (const std::exception &err) {
        ShowError(QString::fromUtf8(err.what()), parent);
    } catch (...) {
        ShowError(QStringLiteral("Onbekende fout"), parent);
    }
}

bool Guarded(const std::function<void()> &action, QWidget *parent)
{
    try {
        action();
        return true;
    } catch (...) {
        ShowException(std::current_exception(), parent);
        return false;
    }
}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        // The receiver's handling was cut short, so the event counts as not handled.
        return false;
    }
}
