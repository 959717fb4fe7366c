/*
 * Gives each caller a database by copying a template file, which is much cheaper than running the
 * schema script each time. The template comes from the environment or is built once per process by
 * the script. The fixture puts its copy in its own temporary folder, so tests can change it
 * without affecting one another.
 */
#include "tests/support/FreshDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// The template database: the one the test run made (QUIVANE_TEST_TEMPLATE_DB),
// else one this process makes on first use.
QString templateDatabase()
{
    const QString shared = qEnvironmentVariable("QUIVANE_TEST_TEMPLATE_DB");
    // A variable naming a file that does not exist falls through to building one here.
    if (!shared.isEmpty() && QFile::exists(shared)) return shared;

    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    static QString error;
    // Runs once even with several threads. A failure is remembered as well: path stays empty and
    // later calls throw the same error without running the script again.
    std::call_once(once, [] {
        dir =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quivane-dbtemplate-XXXXXX"));
        if (!dir->isValid()) {
            error = QStringLiteral("cannot make a temporary folder for the template database");
            return;
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"),
                {QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"), dir->path()});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error = QStringLiteral("db/make_database.sh failed: ") + QString::fromUtf8(p.readAll());
            return;
        }
        path = dir->path() + QStringLiteral("/QUIVANE.FDB");
    });
    if (path.isEmpty()) throw std::runtime_error(error.toStdString());
    return path;
}

} // namespace

QString MakeFreshDatabase(const QString &folder, const QString &fileName)
{
    const QString source = templateDatabase();
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make folder " + folder.toStdString());
    const QString target = QDir(folder).filePath(fileName);
    if (QFile::exists(target)) throw std::runtime_error("database exists already: " + target.toStdString());
    if (!QFile::copy(source, target))
        throw std::runtime_error("cannot copy the template database to " + target.toStdString());
    // The copy takes over the template's permissions, so a read-only template would give a
    // read-only database.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

void FreshDatabaseTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_NO_THROW(m_dbPath = MakeFreshDatabase(m_dir.path()));
}
