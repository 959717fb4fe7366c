#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/types.h>

// A program of the given name first on PATH (a shell script) that records what it was started
// with: its arguments, the descriptors it inherited above standard error, and its process ids.
// The destructor puts PATH back.
//
//   RecordingProgram open("xdg-open");
//   OpenWithDesktop(url);
//   ASSERT_TRUE(open.waitForRun());
//   EXPECT_TRUE(InheritedNothing(open));
class RecordingProgram
{
public:
    explicit RecordingProgram(const QString &name, int exitCode = 0);
    ~RecordingProgram();
    RecordingProgram(const RecordingProgram &) = delete;
    RecordingProgram &operator=(const RecordingProgram &) = delete;

    QString path() const;
    // Waits for a run to be recorded: a program started on its own may run after the call
    // that started it returned.
    bool waitForRun(int timeoutMs = 30000) const;
    bool ran() const;
    // Forgets the last run.
    void reset();

    QStringList arguments() const;
    // "N -> target" for every descriptor above 2 the program had when it started.
    QStringList inheritedDescriptors() const;
    pid_t pid() const;
    pid_t parentPid() const;
    pid_t sessionId() const;

private:
    QString file(const char *name) const;

    QTemporaryDir m_dir;
    QString m_name;
    QByteArray m_oldPath;
};

// Success when the program got no descriptor above 2; else a failure that lists them.
::testing::AssertionResult InheritedNothing(const RecordingProgram &program);

// "N -> target" for every descriptor of this process above 2.
QStringList OpenDescriptorsOfThisProcess();
