#pragma once
// Runs libcurl transfers through a multi handle, so that a transfer wakes at
// least every tenth of a second whether data flows or not: its deadline, its
// limits and a stop request are checked there. Shared by HTTP and FTP.

#include <QString>
#include <QtGlobal>

#include <curl/curl.h>

#include <functional>

namespace net {

class TCurlRunner
{
public:
    // The longest wait between two ticks of a transfer.
    static constexpr int TickMs = 100;

    TCurlRunner();
    ~TCurlRunner();
    TCurlRunner(const TCurlRunner &) = delete;
    TCurlRunner &operator=(const TCurlRunner &) = delete;

    // Performs the transfer of the easy handle to its end. `tick` runs on this
    // thread after every wake; false ends the transfer at once with
    // CURLE_ABORTED_BY_CALLBACK. Connections stay with the runner for the next
    // transfer (an FTP login serves the downloads after it).
    CURLcode Perform(CURL *easy, const std::function<bool()> &tick);
    // Wakes a running Perform at once; safe from any thread.
    void Wake();

private:
    CURLM *m_multi;
};

// The texts of the limits, shared by the protocols: a size for messages
// ("512 MB", "64 kB") and the errors past a limit, naming the URL.
QString SizeText(qint64 bytes);
QString TooLargeText(const QString &url, qint64 limit);
QString HeaderTooLargeText(const QString &url, qint64 limit);
QString DeadlineText(const QString &url, int deadlineMs);
inline QString TooLargeCode()
{
    return QStringLiteral("Error NET 7");
}
inline QString DeadlineCode()
{
    return QStringLiteral("Error NET 8");
}

} // namespace net
