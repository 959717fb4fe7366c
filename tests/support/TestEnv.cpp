/*
 * Environment variables steer the process into one temporary tree, and a scoped object swaps the
 * message service. prepareProcess() has to run before code that reads these variables, so main()
 * calls it ahead of QApplication. g_root is the shared state: it makes a second call do nothing
 * and is cleared at exit.
 */
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>

namespace TestEnv {

static QTemporaryDir *g_root = nullptr;

void prepareProcess()
{
    if (g_root) return;
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quivane-test-XXXXXX"));
    const QString r = g_root->path();
    const auto setDir = [&](const char *var, const QString &sub) {
        const QString p = r + QLatin1Char('/') + sub;
        QDir().mkpath(p);
        qputenv(var, p.toUtf8());
    };
    setDir("HOME", QStringLiteral("home"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    setDir("XDG_DOCUMENTS_DIR", QStringLiteral("home/Documents"));
    setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // The XDG rules want the runtime folder open to its owner alone, and Qt checks this.
    QFile::setPermissions(r + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setDir("QUIVANE_MACHINE_DIR", QStringLiteral("machine"));
    setDir("QUIVANE_COMMON_DIR", QStringLiteral("common"));
    setDir("TMPDIR", QStringLiteral("tmp"));
    // Files a test writes by a relative name stay in this process's own folder: test
    // processes run in parallel from one build folder.
    QDir().mkpath(r + QStringLiteral("/work"));
    QDir::setCurrent(r + QStringLiteral("/work"));
    // Deleting the QTemporaryDir removes the tree. A crash skips this and leaves the folder
    // behind.
    std::atexit([] {
        delete g_root;
        g_root = nullptr;
    });
}

QString root()
{
    return g_root ? g_root->path() : QString();
}

ScriptedMessages::ScriptedMessages()
{
    auto s = std::make_unique<TScriptedMessageService>();
    // Ownership moves to SetMessageService, so this plain pointer is good only while the service
    // stays installed.
    m_service = s.get();
    m_prev = SetMessageService(std::move(s));
}

ScriptedMessages::~ScriptedMessages()
{
    SetMessageService(std::move(m_prev));
}

} // namespace TestEnv
