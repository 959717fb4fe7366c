#pragma once
// A raw HTTP server on 127.0.0.1 (its own thread) that answers every request
// in one hostile way, for the lifetime of the object. It serves a connection
// until the client leaves, at most a minute, and counts the bytes it sent.

#include <QString>

#include <atomic>
#include <memory>

namespace testsupport {

class THostileHttpServer
{
public:
    enum class TMode
    {
        EndlessBody,        // no length, a body without end
        AnnouncedHugeBody,  // "Content-Length: 100 GiB", a body without end
        Trickle,            // a body of one byte per interval
        EndlessHeaderLines, // header lines without end
        EndlessHeaderLine,  // one header line without end
    };
    explicit THostileHttpServer(TMode mode, int trickleIntervalMs = 2000);
    ~THostileHttpServer();
    THostileHttpServer(const THostileHttpServer &) = delete;
    THostileHttpServer &operator=(const THostileHttpServer &) = delete;

    QString Url() const;
    qint64 BytesSent() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};

// The process's resident memory now (VmRSS) and at its peak (VmHWM), in bytes.
qint64 ResidentBytes();
qint64 PeakResidentBytes();
// Sets the peak back to the present (where the kernel allows it).
void ResetPeakResident();

} // namespace testsupport
