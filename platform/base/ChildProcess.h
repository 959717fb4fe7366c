#pragma once
// Starting other programs. None of them inherits a descriptor of ours above standard error:
// the engine opens the database file and its lock files inheritable, and a viewer that kept
// them after a crash of ours would lock everyone out of the database.
#include <QString>
#include <QStringList>

class QProcess;

// Makes process start its program with every descriptor above 2 closed. They are marked
// close-on-exec in the child, not closed there, so the pipe on which QProcess learns of a
// failed exec keeps working. Replaces any other child-process modifier of process.
void KeepDescriptorsFromChild(QProcess &process);

// Starts program with args on its own, as QProcess::startDetached does (Qt 6.4's runs no
// child-process modifier): in a session of its own, no longer our child once started, running
// on after we end, input from /dev/null, output and errors to ours, none of our descriptors
// above 2. False, with the reason in *error, when it could not be started.
bool StartDetachedChild(const QString &program, const QStringList &args, QString *error = nullptr);

// What the child does before the exec: async-signal-safe, and light on the stack (see the
// source).
namespace ChildDescriptors {
// Marks every descriptor above 2 close-on-exec: close_range(2), else markByList().
void markAll() noexcept;
// The same one by one from the list in /proc/self/fd (kernels before 5.11).
void markByList() noexcept;
} // namespace ChildDescriptors
