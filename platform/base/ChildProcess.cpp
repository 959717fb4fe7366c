#include "platform/base/ChildProcess.h"

#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Qt 6.4 runs the child-process modifier in a vfork-like clone on a small stack inside the
// starting thread's frame, where a few hundred bytes too many overwrite the suspended caller.
// The listing goes into a buffer of that thread instead, idle until the exec.
alignas(dirent64) thread_local char t_listing[2048];

} // namespace

namespace ChildDescriptors {

void markByList() noexcept
{
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // No /proc: every number up to the limit.
        rlimit limit{};
        const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                ? limit.rlim_cur
                                : 65536;
        for (rlim_t fd = 3; fd < last; ++fd)
            ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return;
    }
    for (;;) {
        const ssize_t n = ::getdents64(dir, t_listing, sizeof t_listing);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(t_listing + at);
            at += entry->d_reclen;
            int fd = 0;
            bool number = entry->d_name[0] != '\0';
            for (const char *c = entry->d_name; *c && number; ++c) {
                number = *c >= '0' && *c <= '9';
                fd = fd * 10 + (*c - '0');
            }
            if (number && fd > 2 && fd != dir) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::close(dir);
}

void markAll() noexcept
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) markByList();
}

} // namespace ChildDescriptors

void KeepDescriptorsFromChild(QProcess &process)
{
    process.setChildProcessModifier(&ChildDescriptors::markAll);
}

bool StartDetachedChild(const QString &program, const QStringList &args, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setChildProcessModifier([] {
        ChildDescriptors::markAll();
        // A grandchild runs the program and the child ends at once, so the grandchild is
        // nobody's to wait for. It still holds QProcess's exec-report pipe until its exec.
        const pid_t pid = ::_Fork();
        if (pid != 0) ::_exit(pid > 0 ? 0 : 127);
        ::setsid();
    });
    process.start();
    if (!process.waitForStarted()) {
        if (error) *error = process.errorString();
        return false;
    }
    process.waitForFinished();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error) *error = QStringLiteral("no process could be made for %1").arg(program);
        return false;
    }
    return true;
}
