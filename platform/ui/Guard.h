#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

// Shows an exception as the program's error dialog (nothing for EAbort).
void ShowException(const std::exception_ptr &e, QWidget *parent = nullptr);

// Runs a user action; an exception is shown, never passed on. Returns
// false when the action raised.
bool Guarded(const std::function<void()> &action, QWidget *parent = nullptr);

// The application whose event dispatch is the last guard: no exception
// leaves a slot or an event handler.
class TGuardedApplication : public QApplication
{
public:
    TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};
