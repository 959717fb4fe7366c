/*
 * Checks that programs started from this process do not inherit its open descriptors, and that
 * starting them still reports errors. InheritableFiles opens descriptors that a child would
 * normally receive, and a RecordingProgram stands in for the started program and notes its
 * arguments, process ids and descriptors. The tests start it through QProcess, as a detached
 * program and through the desktop hand-off, then compare those notes. A plain QProcess serves as
 * the counterexample that shows the descriptors really are inheritable.
 */
#include "platform/base/ChildProcess.h"
#include "platform/ui/DesktopHandOff.h"
#include "tests/support/RecordingProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Descriptors opened as the database engine opens its files: inheritable.
class InheritableFiles
{
public:
    InheritableFiles()
    {
        const QByteArray file = QFile::encodeName(m_dir.filePath(QStringLiteral("QUIVANE.FDB")));
        m_fds.push_back(::open(file.constData(), O_RDWR | O_CREAT, 0600));
        int pipe[2];
        if (::pipe(pipe) == 0) m_fds.insert(m_fds.end(), {pipe[0], pipe[1]});
        m_fds.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    }
    // Runs before m_dir is destroyed, so the file is closed by the time its directory is removed.
    ~InheritableFiles()
    {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    QString database() const { return m_dir.filePath(QStringLiteral("QUIVANE.FDB")); }
    bool allOpen() const
    {
        // A descriptor closed in the meantime is caught too: fcntl then returns -1, which has the
        // FD_CLOEXEC bit set.
        for (int fd : m_fds)
            if (fd < 0 || (::fcntl(fd, F_GETFD) & FD_CLOEXEC)) return false;
        // If pipe() failed only two descriptors were stored, and the count shows it.
        return m_fds.size() == 4;
    }

private:
    QTemporaryDir m_dir;
    std::vector<int> m_fds;
};

TEST(ChildProcess, StartedProgramsGetNoDescriptorAboveStandardError)
{
    InheritableFiles files;
    ASSERT_TRUE(files.allOpen());
    RecordingProgram viewer(QStringLiteral("viewer"));
    enum class How
    {
        PlainQProcess,
        Modifier,
        ModifierByList,
        Detached
    };
    const struct
    {
        const char *name;
        How how;
    } cases[] = {
        {"a plain QProcess: the fault", How::PlainQProcess},
        {"KeepDescriptorsFromChild", How::Modifier},
        {"one by one from /proc/self/fd", How::ModifierByList},
        {"StartDetachedChild", How::Detached},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One recording program serves all cases, so the notes of the previous run must go first.
        viewer.reset();
        if (c.how == How::Detached) {
            QString error;
            ASSERT_TRUE(StartDetachedChild(viewer.path(), {QStringLiteral("a b")}, &error))
                << error.toStdString();
        } else {
            QProcess p;
            // The modifier runs in the child between fork and exec, so it has to be in place
            // before start().
            if (c.how == How::Modifier) KeepDescriptorsFromChild(p);
            if (c.how == How::ModifierByList) p.setChildProcessModifier(&ChildDescriptors::markByList);
            // The blank in the argument shows that it arrives as one argument and is not split.
            p.start(viewer.path(), {QStringLiteral("a b")});
            ASSERT_TRUE(p.waitForFinished());
        }
        // A detached program cannot be waited for through QProcess, so the test waits for the
        // recording itself.
        ASSERT_TRUE(viewer.waitForRun());
        EXPECT_EQ(viewer.arguments(), QStringList{QStringLiteral("a b")});
        if (c.how == How::PlainQProcess) {
            const QStringList inherited = viewer.inheritedDescriptors();
            EXPECT_EQ(inherited.filter(files.database()).size(), 1) << inherited.join(", ").toStdString();
            // At least one, because the test process may have other sockets open.
            EXPECT_GE(inherited.filter(QStringLiteral("socket:")).size(), 1);
        } else {
            EXPECT_TRUE(InheritedNothing(viewer));
        }
    }
    EXPECT_TRUE(files.allOpen()); // only the child's copies were marked
}

TEST(ChildProcess, AFailedStartIsStillReported)
{
    QTemporaryDir dir;
    // Written without execute permission, so the file exists but cannot be started. The other case
    // is a path that does not exist.
    QFile notExecutable(dir.filePath(QStringLiteral("plain.sh")));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.write("#!/bin/sh\n");
    notExecutable.close();
    for (const QString &program : {dir.filePath(QStringLiteral("missing")), notExecutable.fileName()}) {
        SCOPED_TRACE(program.toStdString());
        QProcess p;
        // QProcess hears of a failed exec through a pipe from the child. Keeping descriptors from
        // the new program must not cut off that report.
        KeepDescriptorsFromChild(p);
        p.start(program, {});
        EXPECT_FALSE(p.waitForStarted());
        EXPECT_EQ(p.error(), QProcess::FailedToStart);

        QString error;
        // The detached start must notice the failure as well, return false and fill in the error
        // text.
        EXPECT_FALSE(StartDetachedChild(program, {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ChildProcess, ADetachedProgramIsNotOurChildAndLeadsASessionOfItsOwn)
{
    RecordingProgram viewer(QStringLiteral("viewer"));
    ASSERT_TRUE(StartDetachedChild(viewer.path(), {}));
    ASSERT_TRUE(viewer.waitForRun());
    EXPECT_GT(viewer.pid(), 0);
    // The program has some other process as its parent, so this one need not collect its exit
    // status.
    EXPECT_NE(viewer.parentPid(), ::getpid());
    // A session id equal to the process id means that the program leads its session. It therefore
    // does not belong to the session of this process, which the next check confirms.
    EXPECT_EQ(viewer.sessionId(), viewer.pid());
    EXPECT_NE(viewer.sessionId(), ::getsid(0));
}

TEST(DesktopHandOff, FilesAndAddressesGoToXdgOpenWithoutOurDescriptors)
{
    InheritableFiles files;
    RecordingProgram open(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    // A leading hyphen, a blank and a non-ASCII letter in one name. The full path starts with a
    // slash, so the hyphen cannot make it look like an option.
    const QString pdf = dir.filePath(QStringLiteral("-koopbrief 1 é.pdf"));
    const struct
    {
        QUrl url;
        QString argument;
    } cases[] = {
        {QUrl::fromLocalFile(pdf), pdf},
        {QUrl(QStringLiteral("https://www.example.nl/a b")), QStringLiteral("https://www.example.nl/a%20b")},
        {QUrl(QStringLiteral("mailto:support@example.nl?subject=Fout%201")),
         QStringLiteral("mailto:support@example.nl?subject=Fout%201")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        open.reset();
        ASSERT_TRUE(OpenWithDesktop(c.url));
        ASSERT_TRUE(open.waitForRun());
        EXPECT_EQ(open.arguments(), QStringList{c.argument});
        EXPECT_TRUE(InheritedNothing(open));
    }
    open.reset();
    // This would reach xdg-open as an option instead of an address, so it is refused.
    EXPECT_FALSE(OpenWithDesktop(QUrl(QStringLiteral("-x"))));
    const QByteArray path = qgetenv("PATH");
    // The directory does not exist, so xdg-open cannot be found. PATH belongs to the whole process
    // and is put back right after the call.
    qputenv("PATH", dir.filePath(QStringLiteral("empty")).toUtf8());
    EXPECT_FALSE(OpenWithDesktop(QUrl::fromLocalFile(pdf)));
    qputenv("PATH", path);
    // Covers both refused calls, since the recording was reset before the first.
    EXPECT_FALSE(open.ran());
}

} // namespace
