/*
 * Backs up and restores databases in two ways: through the engine's services manager, or by
 * running the gbak program as a child process. For a service, a ServiceHandle attaches, start
 * sends the request block, and readLines polls for output, which is also how the caller waits for
 * the end; the destructor detaches. The gbak way reads the child's output in a loop that keeps
 * events moving, and turns a bad exit into an exception with the last lines.
 */
#include "platform/fb/FbServices.h"

#include "platform/base/ChildProcess.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbInternal.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace Firebird;
using FbInternal::Status;
using FbInternal::Xpb;

namespace {

// Owns one attachment to the services manager from construction to destruction; copying is off
// because two owners would detach the same service.
class ServiceHandle
{
public:
    explicit ServiceHandle(const TFbServiceParams &params)
    {
        Xpb spb(IXpbBuilder::SPB_ATTACH);
        if (!params.user.isEmpty()) spb.stringItem(isc_spb_user_name, params.user.toUtf8());
        if (!params.password.isEmpty()) spb.stringItem(isc_spb_password, params.password.toUtf8());
        if (!params.role.isEmpty()) spb.stringItem(isc_spb_sql_role_name, params.role.toUtf8());
        TFbDatabaseName name;
        name.host = params.server;
        // "db1/3051" gives host "db1" and port 3051; without a slash the whole text is the host
        // and the port keeps its default.
        const qsizetype slash = params.server.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            name.host = params.server.left(slash);
            name.port = params.server.mid(slash + 1).toInt();
        }
        Status st;
        const FbInternal::KeepSignalHandlers keepHandlers;
        m_service = FbInternal::provider()->attachServiceManager(
            &st, name.serviceManager().toUtf8().constData(), spb.length(), spb.buffer());
        st.check();
    }
    ~ServiceHandle()
    {
        if (!m_service) return;
        Status st;
        m_service->detach(&st);
        // A successful detach gives up the interface too; after a failed one the reference must
        // still be dropped. The error ends here, as a destructor should not throw.
        if (st.failed()) m_service->release();
    }
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;

    void start(Xpb &spb)
    {
        Status st;
        m_service->start(&st, spb.length(), spb.buffer());
        st.check();
    }

    // Reads the verbose output line by line until the service is done.
    void readLines(const TFbServices::TLineCallback &onLine)
    {
        const unsigned char items[] = {isc_info_svc_line};
        std::vector<unsigned char> buffer(16384);
        for (;;) {
            Status st;
            m_service->query(&st, 0, nullptr, sizeof items, items, static_cast<unsigned>(buffer.size()),
                             buffer.data());
            st.check();
            const unsigned char *p = buffer.data();
            const unsigned char *end = p + buffer.size();
            bool gotLine = false;
            bool more = false;
            while (p < end && *p != isc_info_end) {
                const unsigned char item = *p++;
                if (item == isc_info_svc_line) {
                    // An entry is the item byte, a two-byte length with the low byte first, then
                    // the text without an end mark.
                    const auto len = static_cast<unsigned short>(isc_portable_integer(p, 2));
                    p += 2;
                    if (len > 0) {
                        gotLine = true;
                        if (onLine) onLine(QString::fromUtf8(reinterpret_cast<const char *>(p), len));
                    }
                    p += len;
                } else if (item == isc_info_truncated || item == isc_info_data_not_ready ||
                           item == isc_info_svc_timeout) {
                    // No line yet, or not the whole one: ask again instead of taking the silence
                    // for the end.
                    more = true;
                } else {
                    break;
                }
            }
            // A reply with neither text nor a wait mark, such as a line of length 0, means the
            // service has finished.
            if (!gotLine && !more) return;
        }
    }

private:
    IService *m_service = nullptr;
};

QByteArray path8(const QString &path)
{
    // File names go in the local encoding, unlike the user name and role, which go as UTF-8.
    return path.toLocal8Bit();
}

} // namespace

void TFbServices::backup(const TFbServiceParams &params, const QString &database, const QString &backupFile,
                         const TLineCallback &onLine)
{
    ServiceHandle service(params);
    Xpb spb(IXpbBuilder::SPB_START);
    spb.tag(isc_action_svc_backup);
    spb.stringItem(isc_spb_dbname, path8(database));
    spb.stringItem(isc_spb_bkp_file, path8(backupFile));
    spb.tag(isc_spb_verbose);
    service.start(spb);
    service.readLines(onLine);
}

void TFbServices::restore(const TFbServiceParams &params, const QString &backupFile, const QString &database,
                          const TFbRestoreOptions &options, const TLineCallback &onLine)
{
    ServiceHandle service(params);
    Xpb spb(IXpbBuilder::SPB_START);
    spb.tag(isc_action_svc_restore);
    spb.stringItem(isc_spb_bkp_file, path8(backupFile));
    spb.stringItem(isc_spb_dbname, path8(database));
    // Replace and create exclude each other; one-at-a-time is added as a further bit.
    int flags = options.replace ? isc_spb_res_replace : isc_spb_res_create;
    if (options.oneAtATime) flags |= isc_spb_res_one_at_a_time;
    spb.intItem(isc_spb_options, flags);
    if (options.pageSize > 0) spb.intItem(isc_spb_res_page_size, options.pageSize);
    spb.tag(isc_spb_verbose);
    service.start(spb);
    service.readLines(onLine);
}

QString TFbServices::defaultGbakProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    // The fallback path is not tested here; if nothing is there, starting it in backupWithGbak
    // throws.
    return onPath.isEmpty() ? QStringLiteral("/usr/bin/gbak") : onPath;
}

void TFbServices::backupWithGbak(const QString &gbakProgram, const TFbServiceParams &params,
                                 const QString &serverDatabase, const QString &backupFile,
                                 const TLineCallback &onLine)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), params.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), params.password);
    if (!params.role.isEmpty()) env.insert(QStringLiteral("ISC_ROLE"), params.role);
    process.setProcessEnvironment(env);
    // gbak's error messages come through the same stream, so they reach onLine and the tail as
    // well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    KeepDescriptorsFromChild(process);
    process.start(gbakProgram, {QStringLiteral("-b"), QStringLiteral("-v"), serverDatabase, backupFile});
    if (!process.waitForStarted(10000))
        throw EQuivaneError(QStringLiteral("Cannot start %1: %2").arg(gbakProgram, process.errorString()));
    QStringList tail;
    auto takeLines = [&] {
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            tail << line;
            // The last 20 lines are enough for the error text, so a long verbose run does not pile
            // up in memory.
            if (tail.size() > 20) tail.removeFirst();
            if (onLine) onLine(line);
        }
    };
    while (process.state() != QProcess::NotRunning) {
        // Returns after 100 ms at the latest, so events are handled even when gbak is silent.
        process.waitForReadyRead(100);
        takeLines();
        // Keeps the windows painted while the tool runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Lines that came in between the last read and the exit are still waiting here; readAll then
    // gets a last line without a line break.
    takeLines();
    const QString rest = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!rest.isEmpty()) {
        tail << rest;
        if (onLine) onLine(rest);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw EQuivaneError(QStringLiteral("gbak failed (exit code %1):\n%2")
                                .arg(process.exitCode())
                                .arg(tail.join(QLatin1Char('\n'))));
}
