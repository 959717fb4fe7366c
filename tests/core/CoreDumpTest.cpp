/*
 * Checks which core dump settings a process ends up with after the start's first step. The parent
 * test raises its own soft limit, launches this same test program with a filter on the disabled
 * child test, and looks for the expected line in what the child prints. A child inherits its
 * parent's limits, so the raise has to come before the launch.
 */
#include "core/Startup.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

// Started as a child process by CoreDumps.AreOffUnlessAskedFor: the start's
// first step, then what the process allows.
TEST(CoreDumpChild, DISABLED_AfterTheStartsFirstStep)
{
    LimitCoreDumps();
    struct rlimit core = {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    std::printf("dumpable=%d core=%llu\n", ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                static_cast<unsigned long long>(core.rlim_cur));
}

TEST(CoreDumps, AreOffUnlessAskedFor)
{
    // The child starts with core files allowed, as a shell with "ulimit -c" raised gives them.
    struct rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
    // A soft limit cannot go above the hard one; at 0 the child would print core=0 whatever the
    // first step did, and the test would prove nothing.
    if (saved.rlim_max == 0) GTEST_SKIP() << "core files are forbidden here";
    struct rlimit raised = saved;
    raised.rlim_cur = saved.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
    // Must read exactly as the child's %llu does; an unlimited value comes out as the same large
    // number in both.
    const QString limit = QString::number(raised.rlim_cur);
    const struct
    {
        const char *env;
        QString expected;
    } cases[] = {{"", QStringLiteral("dumpable=0 core=0")},
                 {"0", QStringLiteral("dumpable=0 core=0")},
                 {"1", QStringLiteral("dumpable=1 core=") + limit}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed first, so that the empty case really runs without the variable even when the
        // test's own environment has it.
        env.remove(QStringLiteral("QUIVANE_CORE_DUMPS"));
        if (*c.env) env.insert(QStringLiteral("QUIVANE_CORE_DUMPS"), QLatin1String(c.env));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CoreDumpChild.DISABLED_AfterTheStartsFirstStep"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(c.expected)) << out.toStdString();
    }
    ::setrlimit(RLIMIT_CORE, &saved);
}
