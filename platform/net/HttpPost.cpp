/*
 * Performs one HTTP GET or POST through libcurl and returns the reply, or throws an ENetError that
 * names the cause. perform sets up the handle and runs the transfer either on the calling thread
 * or, when that is the application's main thread and the caller allows it, on a worker while an
 * event loop turns. The curl callbacks fill a TTransfer with the reply and with flags for exceeded
 * limits; raise reads these flags to explain a failure. An HTTP error status is a normal reply and
 * doesn't throw.
 */
#include "platform/net/HttpPost.h"

#include "platform/net/CurlGlobal.h"
#include "platform/net/CurlRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace net {

namespace {

// All that one transfer shares between curl's callbacks, the tick and the calling thread. The
// fields are grouped by the thread that uses them; only the atomics may be read while a worker is
// still writing.
struct TTransfer
{
    const THttpRequest *request = nullptr;
    THttpResponse response;
    CURL *curl = nullptr;

    // The performing thread's: callbacks and ticks.
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLastByte;
    // -1 differs from any real count, so the first tick starts the idle clock.
    curl_off_t lastSent = -1;
    qint64 headerBytes = 0;
    // True between a status line and the empty line after the headers; raise uses it to tell where
    // curl ran out of memory.
    bool inHeader = false;
    bool idleTimeout = false;
    bool deadlinePassed = false;
    bool tooLarge = false;
    bool headerTooLarge = false;

    // Read on the calling thread while the transfer runs on a worker.
    std::atomic<qint64> bodyRead{0};
    std::atomic<qint64> bodyTotal{0};

    // The calling thread's.
    qint64 lastReported = 0;
    bool stopped = false;
    std::exception_ptr failure;

    // On the performing thread after every wake: false ends the transfer.
    bool tick()
    {
        // The receive timeout counts from the connection on, and not while the body goes out.
        curl_off_t connected = 0, sent = 0, total = -1;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        bodyTotal = total > 0 ? qint64(total) : 0;
        // While connecting, or as long as the sent count grows, the idle clock starts over. Once
        // two ticks see the same count it runs on, and then onHeader and onBody restart it with
        // each piece of the reply.
        if (connected == 0 || sent != lastSent) {
            lastSent = sent;
            sinceLastByte.restart();
        }
        // A limit of 0 is off, here and for the receive timeout below.
        if (request->DeadlineMs > 0 && sinceStart.elapsed() > request->DeadlineMs) {
            deadlinePassed = true;
            return false;
        }
        if (request->ReceiveTimeoutMs > 0 && sinceLastByte.elapsed() > request->ReceiveTimeoutMs) {
            idleTimeout = true;
            return false;
        }
        return true;
    }

    // On the calling thread: reports progress and asks whether to stop; false
    // ends the transfer (stopped, or a handler failed).
    bool poll(bool askStop = true)
    {
        try {
            const qint64 read = bodyRead;
            // Reports a count once: a wake without new data calls no handler, and neither does an
            // empty body.
            if (request->OnReceivingData && read != lastReported && read > 0) {
                lastReported = read;
                request->OnReceivingData(read, bodyTotal);
            }
            if (askStop && request->StopRequested && request->StopRequested()) {
                stopped = true;
                return false;
            }
        } catch (...) {
            // Kept for perform to throw again on the calling thread: poll may be running inside a
            // timer's slot, and an exception must not pass through Qt's event loop.
            failure = std::current_exception();
            return false;
        }
        return true;
    }
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never holds more than the limit; a reply of exactly
    // MaxReplyBytes passes. Returning 0 for a block makes curl end the transfer.
    if (t->response.Body.size() + qint64(n) > t->request->MaxReplyBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.Body.append(data, qsizetype(n));
    t->bodyRead = t->response.Body.size();
    t->sinceLastByte.restart();
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const size_t n = size * count;
    // Counts over the whole transfer: a new status line doesn't reset it, so a series of interim
    // replies is bounded as well.
    t->headerBytes += qint64(n);
    if (t->headerBytes > t->request->MaxHeaderBytes) {
        t->headerTooLarge = true;
        return 0;
    }
    // curl passes one complete header line per call, without a terminating zero, hence the
    // explicit length.
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    t->sinceLastByte.restart();
    if (line.startsWith("HTTP/")) {
        // A new status line (after a 100 Continue, say) starts the reply anew.
        t->inHeader = true;
        const QList<QByteArray> parts = line.split(' ');
        t->response.StatusText.clear();
        t->response.ContentType.clear();
        if (parts.size() >= 3) {
            // Finds the second space; the rest is the reason phrase. In "HTTP/1.1 404 Not Found"
            // that space is at 12, which leaves "Not Found". A line such as "HTTP/1.1 200" has two
            // parts and leaves the text empty, for perform to fill in.
            const qsizetype at = line.indexOf(' ', line.indexOf(' ') + 1);
            t->response.StatusText = QString::fromLatin1(line.mid(at + 1)).trimmed();
        }
    } else if (line.isEmpty()) {
        t->inHeader = false;
    } else if (line.size() > 13 && qstrnicmp(line.constData(), "content-type:", 13) == 0) {
        t->response.ContentType = line.mid(13).trimmed();
    }
    return n;
}

// Runs the transfer on a worker thread while this thread's event loop turns;
// the stop request and the progress are taken here, between events.
CURLcode performWhileEventsTurn(TCurlRunner &runner, TTransfer &t, QEventLoop::ProcessEventsFlags flags)
{
    // The two flags cross the threads and are therefore atomic. `rc` is a plain value: the worker
    // writes it and this thread reads it only after the join.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    CURLcode rc = CURLE_OK;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(TCurlRunner::TickMs / 2);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
        } else if (!stop && !t.poll()) {
            stop = true;
            // Cuts the worker's wait short; its next tick sees `stop` and refuses.
            runner.Wake();
        }
    });
    std::thread worker([&] {
        rc = runner.Perform(t.curl, [&] { return !stop && t.tick(); });
        finished = true;
        // Queued, so that quit runs on the loop's own thread and inside exec. A direct call could
        // come before exec has started and would then be lost.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    timer.start();
    loop.exec(flags);
    if (!finished) {
        // The loop was ended from outside (the application quits): so is the call.
        t.stopped = true;
        stop = true;
        runner.Wake();
    }
    // The worker refers to `t`, `runner` and the locals above, so this function may not return
    // before it has ended.
    worker.join();
    return rc;
}

// Only the application's own thread gets an event loop. Other threads, programs without a
// QCoreApplication and callers that ask for Block run the transfer directly and wait.
bool waitsInEventLoop(const THttpRequest &request)
{
    const QCoreApplication *app = QCoreApplication::instance();
    return request.Wait != TWaitMode::Block && app && QThread::currentThread() == app->thread();
}

// The reason phrase where a server sends none.
QString standardStatusText(int code)
{
    switch (code) {
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return QStringLiteral("HTTP-fout");
    }
}

// Lets a unique_ptr free the handle, also when perform leaves by an exception.
struct TCurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Turns a failed transfer into the exception for the caller. The order matters: our own limits and
// the stop request come first, because for those curl reports just a write error or an abort.
[[noreturn]] void raise(CURLcode code, const TTransfer &t, const QString &url, const char *detail)
{
    const QString where = UrlForDisplay(url);
    const QString why =
        detail && *detail ? QString::fromUtf8(detail) : QString::fromUtf8(curl_easy_strerror(code));
    if (t.tooLarge)
        throw ENetError(ENetError::TooLarge, TooLargeCode(), TooLargeText(where, t.request->MaxReplyBytes));
    // libcurl refuses a single header line of 100 kB itself, as out of memory.
    if (t.headerTooLarge || (code == CURLE_OUT_OF_MEMORY && t.inHeader))
        throw ENetError(ENetError::TooLarge, TooLargeCode(),
                        HeaderTooLargeText(where, t.request->MaxHeaderBytes));
    if (t.stopped)
        throw ENetError(ENetError::Aborted, QStringLiteral("De verbinding met %1 is gestopt.").arg(where));
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        throw ENetError(ENetError::Refused,
                        QStringLiteral("Geen verbinding met %1: de verbinding is geweigerd.").arg(where));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw ENetError(ENetError::UnknownHost,
                        QStringLiteral("Geen verbinding met %1: de server is onbekend.").arg(where));
    case CURLE_OPERATION_TIMEDOUT:
        throw ENetError(
            ENetError::Timeout,
            QStringLiteral("Geen verbinding met %1: de server antwoordt niet op tijd.").arg(where));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        throw ENetError(ENetError::Tls,
                        QStringLiteral("Geen beveiligde verbinding met %1: %2").arg(where, why));
    case CURLE_FILESIZE_EXCEEDED:
        throw ENetError(ENetError::TooLarge, TooLargeCode(), TooLargeText(where, t.request->MaxReplyBytes));
    // The tick refused. Its flags say whether the deadline or the receive timeout was the reason;
    // with neither set the message is a plain abort.
    case CURLE_ABORTED_BY_CALLBACK:
        if (t.deadlinePassed)
            throw ENetError(ENetError::Deadline, DeadlineCode(), DeadlineText(where, t.request->DeadlineMs));
        if (t.idleTimeout)
            throw ENetError(
                ENetError::Timeout,
                QStringLiteral("Geen antwoord van %1: de server antwoordt niet op tijd.").arg(where));
        throw ENetError(ENetError::Aborted, QStringLiteral("De verbinding met %1 is afgebroken.").arg(where));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        throw ENetError(ENetError::Other, QStringLiteral("Ongeldig adres: %1").arg(where));
    default:
        throw ENetError(ENetError::Other,
                        QStringLiteral("Fout bij de verbinding met %1: %2").arg(where, why));
    }
}

} // namespace

QString UrlForDisplay(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid() || u.userInfo().isEmpty()) return url;
    return u.adjusted(QUrl::RemoveUserInfo).toString();
}

namespace {

// The whole call from set-up to reply. `request` is used by reference from the callbacks and the
// tick, so it must stay unchanged until this returns, also while the event loop runs other code.
THttpResponse perform(const THttpRequest &request, bool post)
{
    EnsureCurlGlobalInit();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) throw ENetError(ENetError::Other, QStringLiteral("De netwerkbibliotheek kan niet starten."));
    CURL *c = curl.get();

    TTransfer t;
    t.request = &request;
    t.curl = c;
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.Url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Redirects aren't followed: a 3xx reply goes back to the caller with its status.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    if (post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl doesn't copy the body but reads it from `request` during the transfer. The explicit
        // size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = request.CAFile.toLocal8Bit();
    // Without a file of its own the request uses libcurl's default certificates.
    if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (request.ConnectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.ConnectTimeoutMs));

    const QByteArray user = request.UserName.toUtf8();
    const QByteArray password = request.Password.toUtf8();
    // Without a user name no credentials are set, even if there is a password.
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    // curl keeps a pointer to this list, so it must live until the transfer is over. In the
    // appends, release comes before reset because the returned head belongs to the same list;
    // otherwise reset would free the list just extended.
    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    // No "Expect: 100-continue" round trip before the body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    for (const auto &[name, value] : request.Headers) {
        // curl drops a header written "Name:"; "Name;" sends it without a value.
        const QByteArray line = value.isEmpty() ? QByteArray(name + ";") : QByteArray(name + ": " + value);
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    // A reply that announces more than the limit is refused before its body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxReplyBytes));

    // Local to the call, so no connection is kept for the next request.
    TCurlRunner runner;
    t.sinceStart.start();
    t.sinceLastByte.start();
    CURLcode rc = CURLE_OK;
    // In the direct case below, poll and tick run on this thread after every wake; with the event
    // loop the timer calls poll here and the worker calls tick.
    if (waitsInEventLoop(request))
        rc = performWhileEventsTurn(runner, t,
                                    request.Wait == TWaitMode::EventLoopWithoutInput
                                        ? QEventLoop::ExcludeUserInputEvents
                                        : QEventLoop::AllEvents);
    else
        rc = runner.Perform(c, [&t] { return t.poll() && t.tick(); });
    // A handler's own exception goes first: the transfer it broke off also has a curl error, which
    // would hide it.
    if (t.failure) std::rethrow_exception(t.failure);
    if (rc != CURLE_OK) raise(rc, t, request.Url, errorText);
    // The last progress, once the body is complete.
    if (!t.poll(false)) std::rethrow_exception(t.failure);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.StatusCode = int(status);
    if (t.response.StatusText.isEmpty()) t.response.StatusText = standardStatusText(int(status));
    // The response is a member of `t`, which a plain return would copy, body included.
    return std::move(t.response);
}

} // namespace

THttpResponse HttpPost(const THttpRequest &request)
{
    return perform(request, true);
}

// Sends no body: request.Body is left out of a GET.
THttpResponse HttpGet(const THttpRequest &request)
{
    return perform(request, false);
}

} // namespace net
