#pragma once
// A SOAP server on 127.0.0.1 (a free port, its own thread) that answers by
// SOAPAction with canned or computed replies, and GETs by path, and records every request.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

class TFakeSoapServer
{
public:
    struct TRequest
    {
        QByteArray Path;
        QByteArray SOAPAction; // as sent, quotes included (a header without value reads as none)
        QByteArray Authorization;
        QByteArray ContentType;
        QByteArray Body;
    };
    struct TReply
    {
        int Status = 200;
        QByteArray Body;
        QByteArray ContentType = "text/xml; charset=utf-8";
    };
    using THandler = std::function<TReply(const TRequest &)>;

    // The TLS server has a self-signed certificate for 127.0.0.1 (or for the
    // given DNS name only) made when it starts.
    enum class TTls
    {
        None,
        ForLoopbackAddress,
        ForOtherName
    };
    explicit TFakeSoapServer(TTls tls = TTls::None);
    ~TFakeSoapServer();
    TFakeSoapServer(const TFakeSoapServer &) = delete;
    TFakeSoapServer &operator=(const TFakeSoapServer &) = delete;

    // Requests without this Basic account get 401.
    void SetAccount(const QByteArray &user, const QByteArray &password);
    // The reply to a SOAPAction (given without quotes); other actions get a 500 fault.
    void On(const QByteArray &action, THandler handler);
    void On(const QByteArray &action, const TReply &reply);
    // The reply to a GET of the path; other paths get 404.
    void OnGet(const QByteArray &path, TReply reply);
    // Requests with this action get no answer until the server stops.
    void Hang(const QByteArray &action);
    // GET requests get their answer only once released (or the server stops).
    void HoldGets(bool hold);

    // The endpoint; other paths answer 404.
    QString Url() const;
    QString UrlOfPath(const QString &path) const;
    // The certificate of the TLS server (PEM), to trust it.
    QString CertificateFile() const;
    std::vector<TRequest> Requests() const;

    // A SOAP 1.1 envelope around the body content, and a fault envelope.
    static QByteArray Envelope(const QByteArray &bodyContent);
    static QByteArray Fault(const QByteArray &code, const QByteArray &text, const QByteArray &detail = {},
                            const QByteArray &actor = {});

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};

} // namespace testsupport
