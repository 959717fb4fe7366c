/*
 * Runs one easy handle at a time through a multi handle and builds the Dutch texts for exceeded
 * limits. Perform alternates between letting libcurl work, collecting its finished messages,
 * asking the caller's tick and sleeping in a poll that Wake can cut short. The multi handle
 * outlives each transfer, so its connection cache serves the next one.
 */
#include "platform/net/CurlRunner.h"

#include "platform/net/CurlGlobal.h"

#include <QScopeGuard>

#include <new>

namespace net {

TCurlRunner::TCurlRunner()
{
    EnsureCurlGlobalInit();
    m_multi = curl_multi_init();
    if (!m_multi) throw std::bad_alloc();
}

TCurlRunner::~TCurlRunner()
{
    curl_multi_cleanup(m_multi);
}

CURLcode TCurlRunner::Perform(CURL *easy, const std::function<bool()> &tick)
{
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    // Also when `tick` throws.
    const auto remove = qScopeGuard([this, easy] { curl_multi_remove_handle(m_multi, easy); });
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Nothing running also ends the loop, so it can't go on polling without a finished
        // message; where there is one, it supplies the result.
        bool done = running == 0;
        int left = 0;
        while (CURLMsg *m = curl_multi_info_read(m_multi, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
                result = m->data.result;
                done = true;
            }
        }
        if (done) break;
        // Asked after the check for the end, so a refusal that comes late can't turn a completed
        // transfer into an abort.
        if (!tick()) {
            // Removing an unfinished transfer closes its connection.
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(m_multi, nullptr, 0, TickMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    return result;
}

void TCurlRunner::Wake()
{
    curl_multi_wakeup(m_multi);
}

QString SizeText(qint64 bytes)
{
    // Whole megabytes only: 1536 * 1024 bytes falls through and reads "1536 kB".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    // Rounds up: 1025 bytes gives (1025 + 1023) / 1024 = 2 kB.
    if (bytes >= 1024) return QStringLiteral("%1 kB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString TooLargeText(const QString &url, qint64 limit)
{
    return QStringLiteral("%1 stuurt meer dan %2; de overdracht is afgebroken en niets is bewaard.")
        .arg(url, SizeText(limit));
}

QString HeaderTooLargeText(const QString &url, qint64 limit)
{
    return QStringLiteral("De kopregels van het antwoord van %1 zijn groter dan %2; de overdracht is "
                          "afgebroken.")
        .arg(url, SizeText(limit));
}

QString DeadlineText(const QString &url, int deadlineMs)
{
    // Rounds up, so 1500 ms reads as 2 seconds; the sum is 64 bits wide because a deadline near
    // the int maximum would overflow.
    const qint64 secs = (qint64(deadlineMs) + 999) / 1000;
    return QStringLiteral("De overdracht met %1 duurt langer dan %2; de overdracht is afgebroken en niets is "
                          "bewaard.")
        .arg(url, secs == 1 ? QStringLiteral("1 seconde") : QStringLiteral("%1 seconden").arg(secs));
}

} // namespace net
