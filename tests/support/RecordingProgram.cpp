/*
 * A shell script in a temporary folder takes the place of a real program, and PATH is changed so
 * that lookups by name find it first. When run, it leaves the files fds, stat and args in that
 * folder, and the accessors parse them afresh on each call. args is put in place last and marks
 * the run as complete, so call waitForRun() before reading anything else. PATH belongs to the
 * whole process, so objects that overlap must be destroyed in reverse order of creation.
 */
#include "tests/support/RecordingProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {

// A missing file reads as empty, so before a run the lists are empty and the process ids are 0.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drops just the one empty piece after the final line break. "a\n\n" gives "a" and "", so an empty
// last argument survives.
QStringList lines(const QByteArray &bytes)
{
    QStringList out = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

} // namespace

RecordingProgram::RecordingProgram(const QString &name, int exitCode)
    : m_name(name), m_oldPath(qgetenv("PATH"))
{
    QDir().mkpath(file("bin"));
    const QByteArray out = m_dir.path().toUtf8();
    QFile script(path());
    script.open(QIODevice::WriteOnly);
    // ls is the first thing the script starts: it has what the script got, plus its own
    // listing of /proc/self/fd. The run counts once its last file is in place.
    script.write("#!/bin/sh\n"
                 "out='" +
                 out +
                 "'\n"
                 "ls -l /proc/self/fd > \"$out/fds.part\" 2>/dev/null\n"
                 "cat /proc/$$/stat > \"$out/stat.part\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.part\"\n"
                 "mv \"$out/fds.part\" \"$out/fds\"\n"
                 "mv \"$out/stat.part\" \"$out/stat\"\n"
                 "mv \"$out/args.part\" \"$out/args\"\n"
                 "exit " +
                 QByteArray::number(exitCode) + "\n");
    // Must be closed before anything starts it: Linux refuses to execute a file that is open for
    // writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The script finds ls, cat and mv through this same PATH, so the recorded program can't have
    // one of those names: it would start itself.
    qputenv("PATH", file("bin").toUtf8() + ':' + m_oldPath);
}

RecordingProgram::~RecordingProgram()
{
    qputenv("PATH", m_oldPath);
}

QString RecordingProgram::file(const char *name) const
{
    return m_dir.filePath(QString::fromLatin1(name));
}

QString RecordingProgram::path() const
{
    return file("bin") + QLatin1Char('/') + m_name;
}

bool RecordingProgram::ran() const
{
    return QFileInfo::exists(file("args"));
}

bool RecordingProgram::waitForRun(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The file is checked before the deadline, so a recorded run counts even with a timeout of 0.
    // Events are processed so that work queued in this thread, such as the start itself, can
    // proceed.
    while (!ran()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

void RecordingProgram::reset()
{
    // Needed between two runs, or waitForRun() returns at once on the files of the first.
    for (const char *name : {"fds", "stat", "args"})
        QFile::remove(file(name));
}

QStringList RecordingProgram::arguments() const
{
    return lines(readAll(file("args")));
}

QStringList RecordingProgram::inheritedDescriptors() const
{
    QStringList out;
    for (const QString &line : lines(readAll(file("fds")))) {
        // In "lrwx------ 1 u g 64 Jan 1 12:00 3 -> /tmp/x" the last word before the arrow is the
        // descriptor, giving "3 -> /tmp/x". The "total 0" line has no arrow and is skipped.
        const qsizetype arrow = line.indexOf(QStringLiteral(" -> "));
        if (arrow < 0) continue;
        const QString fd = line.left(arrow).section(QLatin1Char(' '), -1);
        const QString target = line.mid(arrow + 4);
        if (fd.toInt() <= 2) continue;
        // ls's own listing.
        if (target.startsWith(QStringLiteral("/proc/")) && target.endsWith(QStringLiteral("/fd"))) continue;
        out << fd + QStringLiteral(" -> ") + target;
    }
    return out;
}

pid_t RecordingProgram::pid() const
{
    return pid_t(QString::fromLatin1(readAll(file("stat"))).section(QLatin1Char(' '), 0, 0).toInt());
}

pid_t RecordingProgram::parentPid() const
{
    // "pid (name) state ppid pgrp session ...": the name may hold blanks, so count after ')'.
    const QByteArray stat = readAll(file("stat"));
    // From "4711 (sh) S 4700 4711 4690" the text after ") " is "S 4700 4711 4690", where word 1 is
    // the parent, 4700. The last ')' is used because the name may contain one itself.
    return pid_t(
        QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2)).section(QLatin1Char(' '), 1, 1).toInt());
}

pid_t RecordingProgram::sessionId() const
{
    const QByteArray stat = readAll(file("stat"));
    // Word 3 after the name, 4690 in the example above. A program started in a session of its own
    // has its own pid here.
    return pid_t(
        QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2)).section(QLatin1Char(' '), 3, 3).toInt());
}

::testing::AssertionResult InheritedNothing(const RecordingProgram &program)
{
    // The list is also empty when nothing ran, so assert waitForRun() first.
    const QStringList held = program.inheritedDescriptors();
    if (held.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "inherited " << held.join(QStringLiteral(", ")).toStdString();
}

QStringList OpenDescriptorsOfThisProcess()
{
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed for sockets and pipes, whose links point to no real file. A
    // descriptor closed since the listing makes readlink fail and drops out.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.toInt() <= 2) continue;
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (n > 0) out << fd + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, n);
    }
    return out;
}
