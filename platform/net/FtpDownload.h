#pragma once
#include <QString>
#include <functional>
#include <memory>

// Where and how to reach an FTP server. The password is only handed to the
// transfer, never logged or put into a message.
struct TFtpSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password;
    int connectTimeoutMs = 15000;
    // No data (and no reply) for this long ends the transfer.
    int transferTimeoutMs = 10000;
    // The longest login or download, from its start to its last byte.
    int deadlineMs = 30 * 60 * 1000;
    // The largest file a download takes.
    qint64 maxBytes = qint64(512) << 20;
};

// An FTP client through libcurl: passive mode, binary transfers, IPv4. One
// connection serves the login and the transfers that follow it. Failures throw
// EQuivaneError ("Error NET n", curl's own text after it; a file past its
// size "Error NET 7", a transfer past its deadline "Error NET 8", both naming
// the URL); a cancel throws EAbort.
class TFtpClient
{
public:
    // Called at least ten times a second during a transfer (also while no
    // data flows), on the calling thread; returning false cancels.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit TFtpClient(const TFtpSettings &settings);
    ~TFtpClient();
    TFtpClient(const TFtpClient &) = delete;
    TFtpClient &operator=(const TFtpClient &) = delete;

    // Connects and logs in.
    void Connect(const Progress &progress = {});
    bool Connected() const { return m_connected; }
    // Fetches a file of the server's current folder into localPath. It is
    // written under a temporary name beside it ("name.part-XXXXXX") and takes
    // its name (replacing an older file) only once it is complete; a failed
    // or cancelled download leaves nothing.
    void Get(const QString &remoteName, const QString &localPath, const Progress &progress = {});
    void Disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_connected = false;
};
