#pragma once
// Shared between the sources of this folder; not for users of the layer.
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbTransaction.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <csignal>
#include <string>

namespace FbInternal {

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// Held for the length of every engine call (a Status lives that long). The
// engine's shared-memory code retries a successful fstat() while errno still
// says EINTR, so a stale EINTR from an interrupted poll() in the program spins
// it forever under the machine-wide fb_init lock. The guard clears errno, and
// keeps SIGINT/SIGTERM/SIGHUP off this thread (and off the engine threads it
// starts) so no engine system call is interrupted; the signals go to a thread
// that does not block them. A row call (fetch) leaves the signal mask alone:
// two system calls per row cost more than the row.
class EngineCall
{
public:
    explicit EngineCall(bool blockSignals = true);
    ~EngineCall();
    EngineCall(const EngineCall &) = delete;
    EngineCall &operator=(const EngineCall &) = delete;

private:
    bool m_blocks;
};

// A status object of its own, checked after each call.
class Status
{
public:
    struct RowCall
    {
    };
    Status();
    // For the calls made per row: see EngineCall.
    explicit Status(RowCall);
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::CheckStatusWrapper *operator&() { return &m_wrapper; }
    Firebird::CheckStatusWrapper *get() { return &m_wrapper; }
    bool failed() const;
    void clear() { m_wrapper.clearException(); }
    // The status taken apart (call while failed()).
    TFbStatusInfo info();
    // Throws EFbError when failed; through the connection's hook when given.
    void check(const TFbConnection *connection = nullptr);

private:
    EngineCall m_call;
    Firebird::IStatus *m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

// Parameter block builder (DPB, TPB, SPB) that disposes itself.
class Xpb
{
public:
    explicit Xpb(unsigned kind);
    ~Xpb();
    Xpb(const Xpb &) = delete;
    Xpb &operator=(const Xpb &) = delete;
    void tag(unsigned char t);
    void intItem(unsigned char t, int v);
    void stringItem(unsigned char t, const QByteArray &v);
    const unsigned char *buffer();
    unsigned length();

private:
    Status m_st;
    Firebird::IXpbBuilder *m_builder;
};

// The client library takes SIGINT and SIGTERM at its first attachment and then
// shuts the engine down from a thread of its own, under calls still running.
// Attachments are made inside this guard, which puts the program's own
// handlers back afterwards.
class KeepSignalHandlers
{
public:
    KeepSignalHandlers();
    ~KeepSignalHandlers();
    KeepSignalHandlers(const KeepSignalHandlers &) = delete;
    KeepSignalHandlers &operator=(const KeepSignalHandlers &) = delete;

private:
    struct sigaction m_int;
    struct sigaction m_term;
};

TFbStatusInfo statusInfo(const ISC_STATUS *vector, Firebird::IStatus *status);

// Engine calls running now, on all threads.
int callsRunning();
// The live attachments, for FbCancelRunningCalls (under their own lock).
void addAttachment(Firebird::IAttachment *attachment);
// Takes attachment out before it is detached; waits for a cancel using it.
void removeAttachment(Firebird::IAttachment *attachment);

// An attach that runs on a thread of its own, counted from before the thread starts until it
// has ended; the engine's end and the monitor wait for them a while.
void attachInFlightBegins();
void attachInFlightEnds();
void waitForAttachesInFlight(std::chrono::milliseconds most);
// Once the engine is being ended no further call goes to it.
bool engineEnding();

} // namespace FbInternal

struct TFbConnection::Impl
{
    Firebird::IAttachment *attachment = nullptr;
    std::string heldName; // the server database it is counted under, while attached
};

struct TFbTransaction::Impl
{
    Firebird::ITransaction *transaction = nullptr;
    qint64 writes = 0; // see writeCount()
};
