#include "platform/net/FtpDownload.h"

#include "platform/base/Errors.h"
#include "platform/net/CurlGlobal.h"

#include <QByteArray>
#include <QSaveFile>
#include <curl/curl.h>

struct TFtpClient::Impl
{
    TFtpSettings settings;
    CURL *curl = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    const Progress *progress = nullptr;
    QSaveFile *out = nullptr;
    bool writeFailed = false;

    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const qint64 n = qint64(size * count);
        if (!self->out || self->out->write(data, n) != n) {
            self->writeFailed = true;
            return 0;
        }
        return size_t(n);
    }

    static int xferinfo(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<Impl *>(user);
        if (self->progress && *self->progress && !(*self->progress)(qint64(dlnow), qint64(dltotal))) return 1;
        return 0;
    }

    QByteArray url(const QString &remoteName) const
    {
        QByteArray path;
        if (!remoteName.isEmpty()) {
            char *esc = curl_easy_escape(curl, remoteName.toUtf8().constData(), 0);
            path = esc;
            curl_free(esc);
        }
        return "ftp://" + settings.host.toUtf8() + ':' + QByteArray::number(settings.port) + '/' + path;
    }

    void setup()
    {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         long(qMax(1, settings.transferTimeoutMs / 1000)));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(qMax(1, settings.transferTimeoutMs / 1000)));
        const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData()); // curl copies the strings
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::xferinfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    void perform(const QByteArray &target, bool body, const Progress &p)
    {
        errorText[0] = 0;
        writeFailed = false;
        progress = &p;
        curl_easy_setopt(curl, CURLOPT_URL, target.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, body ? 0L : 1L);
        const CURLcode rc = curl_easy_perform(curl);
        progress = nullptr;
        if (rc == CURLE_OK) return;
        if (rc == CURLE_ABORTED_BY_CALLBACK) throw EAbort();
        QString text = QString::fromUtf8(errorText).trimmed();
        if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(rc));
        if (writeFailed && out)
            text = QStringLiteral("Kan %1 niet schrijven: %2").arg(out->fileName(), out->errorString());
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

void TFtpClient::Connect(const Progress &progress)
{
    Disconnect();
    if (d->settings.host.trimmed().isEmpty())
        throw EQuivaneError(QStringLiteral("Error NET 4"), QStringLiteral("Geen FTP-server ingesteld."));
    EnsureCurlGlobalInit();
    d->curl = curl_easy_init();
    if (!d->curl)
        throw EQuivaneError(QStringLiteral("Error NET 1"), QStringLiteral("libcurl kan niet starten."));
    d->setup();
    // A request without body: connect, log in, nothing more; the connection stays for Get.
    d->perform(d->url(QString()), false, progress);
    m_connected = true;
}

void TFtpClient::Get(const QString &remoteName, const QString &localPath, const Progress &progress)
{
    if (!m_connected)
        throw EQuivaneError(QStringLiteral("Error NET 5"),
                            QStringLiteral("Geen verbinding met de FTP-server."));
    QSaveFile out(localPath);
    if (!out.open(QIODevice::WriteOnly))
        throw EQuivaneError(QStringLiteral("Error NET 6"),
                            QStringLiteral("Kan %1 niet schrijven: %2").arg(localPath, out.errorString()));
    d->out = &out;
    try {
        d->perform(d->url(remoteName), true, progress);
    } catch (...) {
        d->out = nullptr;
        throw; // the unfinished file is discarded with `out`
    }
    d->out = nullptr;
    if (!out.commit())
        throw EQuivaneError(QStringLiteral("Error NET 6"),
                            QStringLiteral("Kan %1 niet schrijven: %2").arg(localPath, out.errorString()));
}

void TFtpClient::Disconnect()
{
    if (d->curl) {
        curl_easy_cleanup(d->curl);
        d->curl = nullptr;
    }
    m_connected = false;
}
