/*
 * Logs in to an FTP server and downloads files through libcurl. Connect creates the easy handle
 * and the runner and performs a first request; Get needs that login and uses the same pair,
 * streaming the file to a temporary name before it renames it. Limits, cancels and write failures
 * end a transfer by leaving a flag in the shared Impl, and perform reads those flags afterwards to
 * choose the exception.
 */
#include "platform/net/FtpDownload.h"

#include "platform/base/Errors.h"
#include "platform/net/CurlGlobal.h"
#include "platform/net/CurlRunner.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

// The state of the connection and of the transfer under way. `out` and `progress` are borrowed:
// they point at objects of the running Get or Connect and are cleared when the transfer is over.
struct TFtpClient::Impl
{
    TFtpSettings settings;
    CURL *curl = nullptr;
    std::unique_ptr<net::TCurlRunner> runner; // keeps the logged-in connection between transfers
    char errorText[CURL_ERROR_SIZE] = {};
    QFile *out = nullptr;
    const Progress *progress = nullptr;
    QElapsedTimer started;
    qint64 received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    bool deadlinePassed = false;
    bool cancelled = false;
    std::exception_ptr failure;

    // After every block of data and every wake of the transfer: false ends it.
    bool step()
    {
        if (settings.deadlineMs > 0 && started.elapsed() > settings.deadlineMs) {
            deadlinePassed = true;
            return false;
        }
        // The deadline is checked before this, so it also holds for a caller without a progress
        // function.
        if (!progress || !*progress) return true;
        curl_off_t total = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        // An unknown size (-1) is reported as 0.
        cancelled = !(*progress)(received, total > 0 ? qint64(total) : 0);
        return !cancelled;
    }

    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const qint64 n = qint64(size * count);
        // Checked before the block is written, so the file never grows past the limit; a file of
        // exactly maxBytes still passes.
        if (self->received + n > self->settings.maxBytes) {
            self->tooLarge = true;
            return 0;
        }
        // A return value other than the block's size makes curl end the transfer with a write
        // error; the flag tells perform the real reason.
        if (!self->out || self->out->write(data, n) != n) {
            self->writeFailed = true;
            return 0;
        }
        self->received += n;
        // An exception must not unwind through curl's C code, so it is parked in `failure`.
        try {
            return self->step() ? size_t(n) : 0;
        } catch (...) {
            // Thrown again once the transfer has ended.
            self->failure = std::current_exception();
            return 0;
        }
    }

    QByteArray url(const QString &remoteName) const
    {
        QByteArray path;
        if (!remoteName.isEmpty()) {
            // Escaping keeps characters of the name from being read as URL syntax: "a b#1.txt"
            // becomes "a%20b%231.txt". The result is curl's memory and goes back through
            // curl_free.
            char *esc = curl_easy_escape(curl, remoteName.toUtf8().constData(), 0);
            path = esc;
            curl_free(esc);
        }
        return "ftp://" + settings.host.toUtf8() + ':' + QByteArray::number(settings.port) + '/' + path;
    }

    // Sets what stays the same for all transfers of this handle; perform adds the URL and the body
    // choice each time. `this` is handed to curl as the write target, so the Impl must not move
    // while the handle lives.
    void setup()
    {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
        // Without EPSV curl asks for the data connection with PASV.
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         long(qMax(1, settings.transferTimeoutMs / 1000)));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // In whole seconds and at least 1, because 0 would switch this check off: 10000 ms gives
        // 10, 500 ms gives 0 and so 1.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(qMax(1, settings.transferTimeoutMs / 1000)));
        // A file whose announced size passes the limit is refused before its first byte.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxBytes));
        const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData()); // curl copies the strings
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    }

    // Performs one request on the logged-in handle and throws unless it succeeds. The flags of the
    // previous transfer are cleared first, or an old cancel or limit would be taken for the cause
    // of a new failure.
    void perform(const QByteArray &target, bool body, const Progress &p)
    {
        errorText[0] = 0;
        writeFailed = tooLarge = deadlinePassed = cancelled = false;
        failure = nullptr;
        received = 0;
        progress = &p;
        curl_easy_setopt(curl, CURLOPT_URL, target.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, body ? 0L : 1L);
        started.start();
        const auto done = qScopeGuard([this] { progress = nullptr; });
        const CURLcode rc = runner->Perform(curl, [this] { return step(); });
        // The specific causes go before the curl code: when the callback refuses a block, curl
        // itself reports no more than a write error.
        if (failure) std::rethrow_exception(failure);
        if (rc == CURLE_OK) return;
        // The URL for messages: the server and the file, never the account.
        const QString where = QString::fromUtf8(target);
        if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw EQuivaneError(net::TooLargeCode(), net::TooLargeText(where, settings.maxBytes));
        if (deadlinePassed)
            throw EQuivaneError(net::DeadlineCode(), net::DeadlineText(where, settings.deadlineMs));
        if (cancelled) throw EAbort();
        QString text = QString::fromUtf8(errorText).trimmed();
        if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(rc));
        // The file knows why writing failed, a full disk for instance; curl's text doesn't.
        if (writeFailed && out)
            text = QStringLiteral("Kan %1 niet schrijven: %2").arg(out->fileName(), out->errorString());
        // The number tells callers what failed: 2 a refused login, 3 a file that isn't there, 1
        // anything else.
        const int n = rc == CURLE_LOGIN_DENIED ? 2 : rc == CURLE_REMOTE_FILE_NOT_FOUND ? 3 : 1;
        throw EQuivaneError(QStringLiteral("Error NET %1").arg(n), text);
    }
};

TFtpClient::TFtpClient(const TFtpSettings &settings) : d(std::make_unique<Impl>())
{
    d->settings = settings;
}

TFtpClient::~TFtpClient()
{
    Disconnect();
}

// Starts from a clean state, so calling it again makes a new login with no leftovers of the old
// one. If the login throws, m_connected stays false and Get refuses to run.
void TFtpClient::Connect(const Progress &progress)
{
    Disconnect();
    if (d->settings.host.trimmed().isEmpty())
        throw EQuivaneError(QStringLiteral("Error NET 4"), QStringLiteral("Geen FTP-server ingesteld."));
    EnsureCurlGlobalInit();
    d->curl = curl_easy_init();
    if (!d->curl)
        throw EQuivaneError(QStringLiteral("Error NET 1"), QStringLiteral("libcurl kan niet starten."));
    d->runner = std::make_unique<net::TCurlRunner>();
    d->setup();
    // A request without body: connect, log in, nothing more; the connection stays for Get.
    d->perform(d->url(QString()), false, progress);
    m_connected = true;
}

namespace {

QString writeError(const QString &path, const QString &why)
{
    return QStringLiteral("Kan %1 niet schrijven: %2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

void TFtpClient::Get(const QString &remoteName, const QString &localPath, const Progress &progress)
{
    if (!m_connected)
        throw EQuivaneError(QStringLiteral("Error NET 5"),
                            QStringLiteral("Geen verbinding met de FTP-server."));
    const QFileInfo target(localPath);
    // A name of our own beside the target: the rename at the end stays on one file system.
    QTemporaryFile reserve(target.absolutePath() + QLatin1Char('/') + target.completeBaseName() +
                           QStringLiteral(".part-XXXXXX"));
    // The file must stay under its name after `reserve` closes, since `out` writes to it; from
    // here on `discard` does the clean-up.
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw EQuivaneError(QStringLiteral("Error NET 6"), writeError(localPath, reserve.errorString()));
    const QString temp = reserve.fileName();
    reserve.close();
    QFile out(temp);
    // Clears d->out too, as that points at the local `out`, which is gone once Get returns.
    auto discard = [&] {
        d->out = nullptr;
        out.close();
        QFile::remove(temp);
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        discard();
        throw EQuivaneError(QStringLiteral("Error NET 6"), writeError(localPath, out.errorString()));
    }
    d->out = &out;
    try {
        d->perform(d->url(remoteName), true, progress);
    } catch (...) {
        discard();
        throw;
    }
    d->out = nullptr;
    // Buffered bytes may fail to reach the disk only now; checking before the rename keeps an
    // incomplete file from replacing a good one.
    if (!out.flush()) {
        // Taken before `discard`, because closing the file resets its error text.
        const QString why = out.errorString();
        discard();
        throw EQuivaneError(QStringLiteral("Error NET 6"), writeError(localPath, why));
    }
    out.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(localPath).constData()) != 0) {
        // errno is read first, since the calls inside `discard` may overwrite it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        throw EQuivaneError(QStringLiteral("Error NET 6"), writeError(localPath, why));
    }
}

// May be called at any time, also without a connection. Resetting the runner frees the multi
// handle, and with it the cached login.
void TFtpClient::Disconnect()
{
    if (d->curl) {
        curl_easy_cleanup(d->curl);
        d->curl = nullptr;
    }
    d->runner.reset();
    m_connected = false;
}
