/*
 * Answers HTTP or HTTPS posts to /soap, and GETs of other paths, from tables that the test fills.
 * The constructor binds a port, starts the listening thread and returns once the server runs. The
 * test and the request threads share the tables, the request log and the waiting flags under one
 * mutex. A POST is logged, checked for the account, then left hanging or given to the handler of
 * its action; a GET is logged, may be held, then is looked up by path. The destructor must wake
 * the waiting requests before it can join the thread.
 */
#include "FakeSoapServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Frees both objects, also when only one was made: the OpenSSL free functions accept null.
struct TCertificate
{
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~TCertificate()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// A self-signed certificate whose subject alternative name is the given one.
void makeCertificate(TCertificate &c, const char *altName)
{
    c.key = EVP_EC_gen("P-256");
    c.cert = X509_new();
    if (!c.key || !c.cert) throw std::runtime_error("no certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(c.cert), 1);
    // Valid from an hour ago (-3600 s) until a day ahead (86400 s), so a small clock difference
    // does not make it look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.cert), 86400);
    X509_set_pubkey(c.cert, c.key);
    X509_NAME *name = X509_get_subject_name(c.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test"), -1,
                               -1, 0);
    // The issuer is its own subject, which with the signature by its own key makes it self-signed.
    X509_set_issuer_name(c.cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, c.cert, c.cert, nullptr, nullptr, 0);
    // Clients compare the host with the alternative name; the CA constraint lets them load the
    // certificate as a trust root.
    for (const auto &[nid, value] :
         {std::pair{NID_subject_alt_name, altName}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(c.cert, ext, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, dates and extensions set above.
    X509_sign(c.cert, c.key, EVP_sha256());
}

QByteArray header(const httplib::Request &req, const char *name)
{
    return req.has_header(name) ? QByteArray::fromStdString(req.get_header_value(name)) : QByteArray();
}

} // namespace

// The members from stopping on are guarded by lock. Those before it are set by the constructor
// ahead of the listening thread and only read while requests run.
struct TFakeSoapServer::TImpl
{
    TCertificate certificate;
    QTemporaryDir dir;
    QString certificateFile;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex lock;
    // Shared by hanging posts and held GETs; each waiter tests its own condition after a wake-up.
    std::condition_variable released;
    bool stopping = false;
    QByteArray user, password;
    std::map<QByteArray, THandler> handlers;
    std::map<QByteArray, TReply> gets;
    std::vector<QByteArray> hanging;
    bool getsHeld = false;
    std::vector<TRequest> requests;

    // Holds the lock for the log and the lookups only. The handler is copied out and runs
    // unlocked, so it may call the server's own methods without a deadlock and a slow one does not
    // block other requests.
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        TRequest r;
        r.Path = QByteArray::fromStdString(req.path);
        r.SOAPAction = header(req, "SOAPAction");
        r.Authorization = header(req, "Authorization");
        r.ContentType = header(req, "Content-Type");
        r.Body = QByteArray::fromStdString(req.body);
        THandler handler;
        bool hang = false;
        {
            std::unique_lock guard(lock);
            // Logged before the account check, so refused requests show up in Requests() too.
            requests.push_back(r);
            // An empty user turns the check off. With user "a" and password "b" the header must be
            // exactly "Basic YTpi".
            if (!user.isEmpty() &&
                r.Authorization != "Basic " + QByteArray(user + ':' + password).toBase64()) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"EDIbulb\"");
                res.set_content("Unauthorized", "text/plain");
                return;
            }
            QByteArray action = r.SOAPAction;
            // The tables hold actions without quotes: "urn:x" in quotes becomes urn:x. The size
            // test keeps a single quote character from counting as both ends.
            if (action.size() >= 2 && action.startsWith('"') && action.endsWith('"'))
                action = action.mid(1, action.size() - 2);
            hang = std::find(hanging.begin(), hanging.end(), action) != hanging.end();
            if (hang) {
                // Waiting gives up the mutex, so other requests and the setters go on meanwhile.
                released.wait(guard, [this] { return stopping; });
                return;
            }
            auto it = handlers.find(action);
            if (it != handlers.end()) handler = it->second;
        }
        const TReply reply =
            handler ? handler(r)
                    : TReply{500, Fault("SOAP-ENV:Client", "Unknown SOAPAction " + r.SOAPAction)};
        res.status = reply.Status;
        res.set_content(reply.Body.toStdString(), reply.ContentType.toStdString());
    }
};

TFakeSoapServer::TFakeSoapServer(TTls tls) : d(std::make_unique<TImpl>())
{
    if (tls != TTls::None) {
        // The loopback certificate matches the address in Url(); the other one makes a client's
        // host name check fail.
        makeCertificate(d->certificate,
                        tls == TTls::ForLoopbackAddress ? "IP:127.0.0.1" : "DNS:quivane.invalid");
        d->certificateFile = d->dir.filePath(QStringLiteral("server.pem"));
        FILE *f = fopen(d->certificateFile.toLocal8Bit().constData(), "w");
        if (!f) throw std::runtime_error("cannot write the certificate");
        PEM_write_X509(f, d->certificate.cert);
        fclose(f);
        d->server = std::make_unique<httplib::SSLServer>(d->certificate.cert, d->certificate.key);
        d->tls = true;
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    // One request per connection, so no idle connection stays open between requests.
    d->server->set_keep_alive_max_count(1);
    d->server->Post("/soap",
                    [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); });
    // Logs the path only; the other request fields stay empty.
    d->server->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        TReply reply{404, "Not Found", "text/plain"};
        {
            std::unique_lock guard(d->lock);
            TRequest r;
            r.Path = QByteArray::fromStdString(req.path);
            d->requests.push_back(r);
            // The lookup follows the wait, so a reply set with OnGet during the hold is the one
            // sent.
            d->released.wait(guard, [this] { return !d->getsHeld || d->stopping; });
            if (const auto it = d->gets.find(r.Path); it != d->gets.end()) reply = it->second;
        }
        res.status = reply.Status;
        res.set_content(reply.Body.toStdString(), reply.ContentType.toStdString());
    });
    // Binding before the thread starts makes the port known here and lets a failure throw in the
    // caller.
    d->port = d->server->bind_to_any_port("127.0.0.1");
    if (d->port <= 0) throw std::runtime_error("no free port on 127.0.0.1");
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // The caller, and a destructor that follows at once, thus meet a server that is already
    // running.
    while (!d->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeSoapServer::~TFakeSoapServer()
{
    {
        // Set under the lock, so a request between its test and its sleep cannot miss the wake-up.
        const std::lock_guard guard(d->lock);
        d->stopping = true;
    }
    // Has to come before the join, since a request still waiting would keep the listening thread
    // from ending.
    d->released.notify_all();
    d->server->stop();
    if (d->thread.joinable()) d->thread.join();
}

void TFakeSoapServer::SetAccount(const QByteArray &user, const QByteArray &password)
{
    const std::lock_guard guard(d->lock);
    d->user = user;
    d->password = password;
}

// A second call for the same action replaces the handler, from the next request on.
void TFakeSoapServer::On(const QByteArray &action, THandler handler)
{
    const std::lock_guard guard(d->lock);
    d->handlers[action] = std::move(handler);
}

void TFakeSoapServer::On(const QByteArray &action, const TReply &reply)
{
    On(action, [reply](const TRequest &) { return reply; });
}

void TFakeSoapServer::OnGet(const QByteArray &path, TReply reply)
{
    const std::lock_guard guard(d->lock);
    d->gets[path] = std::move(reply);
}

// False lets the held GETs go; after true the woken ones find the flag set and wait on.
void TFakeSoapServer::HoldGets(bool hold)
{
    {
        const std::lock_guard guard(d->lock);
        d->getsHeld = hold;
    }
    d->released.notify_all();
}

// Takes precedence over a handler for the same action, because handle() looks here first.
void TFakeSoapServer::Hang(const QByteArray &action)
{
    const std::lock_guard guard(d->lock);
    d->hanging.push_back(action);
}

QString TFakeSoapServer::Url() const
{
    return UrlOfPath(QStringLiteral("/soap"));
}

QString TFakeSoapServer::UrlOfPath(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(d->port)
        .arg(path);
}

// Empty when the server runs without TLS.
QString TFakeSoapServer::CertificateFile() const
{
    return d->certificateFile;
}

// A copy made under the lock, which later requests do not change.
std::vector<TFakeSoapServer::TRequest> TFakeSoapServer::Requests() const
{
    const std::lock_guard guard(d->lock);
    return d->requests;
}

QByteArray TFakeSoapServer::Envelope(const QByteArray &bodyContent)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body>" +
           bodyContent + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The texts are inserted as they are, so they must already be valid XML. Empty actor and detail
// elements are left out.
QByteArray TFakeSoapServer::Fault(const QByteArray &code, const QByteArray &text, const QByteArray &detail,
                                  const QByteArray &actor)
{
    QByteArray f =
        "<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring>";
    if (!actor.isEmpty()) f += "<faultactor>" + actor + "</faultactor>";
    if (!detail.isEmpty()) f += "<detail>" + detail + "</detail>";
    return Envelope(f + "</SOAP-ENV:Fault>");
}

} // namespace testsupport
