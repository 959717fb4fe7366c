/*
 * A background thread accepts connections and answers them one at a time, while the public methods
 * run on the caller's thread. The constructor binds a loopback port and starts the thread. From
 * then on the two sides share the atomic stop flag and byte counter. Socket operations go through
 * wait(), which watches the stop flag, so that the destructor can join the thread soon. The
 * functions at the end read this process's memory figures from /proc, to measure what a client
 * does with such answers.
 */
#include "HostileHttpServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

struct THostileHttpServer::TImpl
{
    TMode mode;
    int interval;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> sent{0};
    std::thread thread;

    // Waits up to `ms` for the socket to be ready; false once the server stops.
    bool wait(int fd, short events, int ms)
    {
        // Polls in slices of at most 100 ms, so a wait of 5000 ms still notices `stopping` within
        // about one slice. An interrupted poll just goes round again. A hang-up or socket error
        // also counts as ready, and the send or recv that follows reports it.
        QElapsedTimer t;
        t.start();
        while (!stopping) {
            pollfd p{fd, events, 0};
            const int left = int(qMax<qint64>(0, ms - t.elapsed()));
            if (::poll(&p, 1, qMin(left, 100)) > 0) return true;
            if (t.elapsed() >= ms) return false;
        }
        return false;
    }

    bool send(int fd, const QByteArray &data)
    {
        qsizetype at = 0;
        while (at < data.size()) {
            // The 5 seconds start afresh for each partial send, so a client that reads slowly is
            // kept and one that stops reading is dropped. MSG_NOSIGNAL is needed because writing
            // to a closed connection would otherwise raise SIGPIPE and end the test process.
            if (!wait(fd, POLLOUT, 5000)) return false;
            const ssize_t n = ::send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += n;
            // Counts what the kernel accepted, response headers included, which can be more than
            // the client has read.
            sent += n;
        }
        return true;
    }

    void serve(int fd)
    {
        // The request: its header and the body its length announces.
        QByteArray request;
        char buf[4096];
        while (!stopping) {
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (end >= 0) {
                // "content-length:" has 15 characters, hence the + 15. With a length of 5 the
                // request is complete at end + 4 + 5 bytes; without the header the length is 0.
                // The body is read too, because closing a socket with unread input can reset the
                // connection and lose the answer.
                const qsizetype at = request.toLower().indexOf("content-length:");
                const qsizetype length =
                    at < 0 ? 0
                           : request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (request.size() >= end + 4 + length) break;
            }
            if (!wait(fd, POLLIN, 5000)) return;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, n);
        }
        QElapsedTimer served;
        served.start();
        const QByteArray chunk(64 * 1024, 'x');
        // Checked between sends, so a send already under way can run past the minute.
        auto open = [&] { return !stopping && served.elapsed() < 60000; };
        switch (mode) {
        case TMode::EndlessBody:
            if (!send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n")) return;
            while (open() && send(fd, chunk)) {
            }
            break;
        case TMode::AnnouncedHugeBody:
            if (!send(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 107374182400\r\n\r\n"))
                return;
            while (open() && send(fd, chunk)) {
            }
            break;
        case TMode::Trickle:
            if (!send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n"))
                return;
            // The wait for input doubles as the pause: a timeout leads to the next byte, and a
            // recv of 0 means the client closed. At 2000 ms a byte, about 30 of the announced
            // 100000 bytes go out in a minute.
            while (open() && send(fd, "x")) {
                // The next byte after the interval, unless the client left meanwhile.
                if (wait(fd, POLLIN, interval) && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
            }
            break;
        case TMode::EndlessHeaderLines:
            if (!send(fd, "HTTP/1.1 200 OK\r\n")) return;
            // The number gives each line a different header name, so a client that stores headers
            // by name keeps growing. The first line is 62 bytes long.
            for (int i = 0; open() && send(fd, "X-Filler-" + QByteArray::number(i) + ": " +
                                                   QByteArray(48, 'y') + "\r\n");
                 ++i) {
            }
            break;
        case TMode::EndlessHeaderLine:
            if (!send(fd, "HTTP/1.1 200 OK\r\nX-Filler: ")) return;
            while (open() && send(fd, chunk)) {
            }
            break;
        }
    }

    void run()
    {
        while (!stopping) {
            // The timeout only leads back to the check of `stopping`. Further clients wait in the
            // listen queue until serve() returns.
            if (!wait(listener, POLLIN, 1000)) continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }
};

THostileHttpServer::THostileHttpServer(TMode mode, int trickleIntervalMs) : d(std::make_unique<TImpl>())
{
    d->mode = mode;
    d->interval = trickleIntervalMs;
    // The port in addr is 0, so the kernel picks a free one and getsockname reads it back. If a
    // step fails, port stays 0. The thread starts last because it reads mode, interval and
    // listener without a lock.
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(d->listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0 &&
        ::listen(d->listener, 4) == 0)
        d->port = ntohs(addr.sin_port);
    d->thread = std::thread([this] { d->run(); });
}

THostileHttpServer::~THostileHttpServer()
{
    // The order matters: the listener is closed after the join, as the thread may still be polling
    // it.
    d->stopping = true;
    d->thread.join();
    ::close(d->listener);
}

QString THostileHttpServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/soap").arg(d->port);
}

qint64 THostileHttpServer::BytesSent() const
{
    return d->sent;
}

namespace {

// For "VmRSS:   12345 kB" this takes the first word after the name and returns 12345 * 1024 =
// 12641280. The result is 0 when the file or the line is missing.
qint64 statusValue(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ')[0].toLongLong() * 1024;
    return 0;
}

} // namespace

qint64 ResidentBytes()
{
    return statusValue("VmRSS:");
}

qint64 PeakResidentBytes()
{
    return statusValue("VmHWM:");
}

void ResetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // The kernel takes 5 as the request to reset VmHWM. If the file can't be opened, the peak
    // keeps its earlier value.
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

} // namespace testsupport
