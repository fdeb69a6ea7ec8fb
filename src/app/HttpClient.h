#pragma once
// The application's one way to talk HTTP (statistics, update check, feedback, avatars and link
// pictures, the desktop product's installer).
//
// Rules every request follows:
// - Only "http" and "https" addresses with a host are sent; anything else (an empty address, an
//   empty host, "file:", "ftp:" ...) is refused without any traffic. A redirect to such an
//   address ends the request as refused.
// - A request whose address comes from outside input (`hosts` Public) reaches only public
//   addresses: its host, and the host of every redirect, is checked before anything connects to
//   it, a host name by every address it resolves to (HttpIsPublicAddress). The connection then
//   takes the resolved addresses from the host cache that the check filled.
// - Every request has a time-out of at most 10 s: `timeoutMs` is the longest wait with no progress
//   (connecting, waiting for the reply, between two pieces of data); `deadlineMs` bounds the whole
//   request (0 only for streamed downloads, which are bounded by their size cap and the idle
//   time-out instead).
// - Every reply has a size cap (`maxBytes`); a reply that grows past it ends as TooLarge.
// - A reply whose server announced a Content-Length but sent fewer bytes ends as Incomplete.
//
// Asynchronous form (from a thread with an event loop, normally the main thread):
//
//   HttpRequest request;
//   request.url = QUrl(address);
//   HttpSend(request, this, [this](const HttpReply& reply) {
//     if (reply.ok() && reply.status == 200) Use(reply.body);
//   });
//
// Streamed form, for downloads: an HttpTransfer reports the response, every piece of data and the
// end; with `keepBody` false the body is not collected in memory.
//
//   auto* transfer = new HttpTransfer(request, this);   // deletes itself after `finished`
//   connect(transfer, &HttpTransfer::responseStarted, ...);
//   connect(transfer, &HttpTransfer::dataReceived, ...);
//   connect(transfer, &HttpTransfer::finished, ...);
//   transfer->start();
//
// Blocking form, for worker threads only (it waits in an event loop of its own, so on the main
// thread it would keep windows from reacting): `HttpReply reply = HttpSendBlocking(request);`.
// A QCoreApplication must exist for every form.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Which hosts a request may reach.
enum class HttpHosts {
    Any,               // servers of the application's own configuration
    Public,            // addresses read from a backup: public addresses only
    PublicOrLoopback,  // the same and loopback: for tests against a local server, never the application
};

struct HttpRequest {
    static constexpr int kMaxTimeoutMs = 10000;

    QByteArray method = "GET";  // "GET" or "POST"
    QUrl url;
    QByteArray body;  // sent with POST, with a Content-Length header
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = kMaxTimeoutMs;   // idle time-out, clamped to 1..10000 ms
    int deadlineMs = kMaxTimeoutMs;  // whole request, clamped to 0..10000 ms; 0: no bound
    qint64 maxBytes = 1 << 20;       // size cap of the reply body
    bool keepBody = true;            // collect the body into HttpReply::body
    HttpHosts hosts = HttpHosts::Any;
};

struct HttpReply {
    enum class Error {
        None,        // the exchange completed; `status` tells what the server answered
        Refused,     // not an http/https address with a host, or a host the request may not reach:
                     // nothing was sent there
        Network,     // no connection, connection lost, TLS failure ...
        Timeout,     // the idle time-out or the deadline passed
        TooLarge,    // the body grew past the size cap
        Incomplete,  // fewer bytes than the announced Content-Length
        Aborted,     // HttpTransfer::abort
    };

    Error error = Error::Refused;
    int status = 0;             // HTTP status code; 0 when no response arrived
    qint64 contentLength = -1;  // the announced length; -1 when none was given
    qint64 received = 0;        // body bytes received
    QByteArray body;            // the body, when the request kept it
    QString errorText;          // for logs

    bool ok() const { return error == Error::None; }
};

// True for an "http" or "https" address with a non-empty host.
bool HttpIsAllowedUrl(const QUrl& url);

// False for an address of this computer or of a local network, and for one that no single public
// host has: unspecified, "this network" (0.0.0.0/8), loopback, private (10/8, 172.16/12,
// 192.168/16, the shared 100.64/10, unique-local fc00::/7, site-local fec0::/10), link-local
// (169.254/16, fe80::/10), multicast (224/4, ff00::/8), reserved and broadcast (240/4), and the
// old IPv4-compatible ::/96. An IPv6 address that carries an IPv4 address (IPv4-mapped
// ::ffff:0:0/96, the NAT64 prefix 64:ff9b::/96) counts as that IPv4 address.
bool HttpIsPublicAddress(const QHostAddress& address);
// Whether a request limited to `hosts` may connect to the address.
bool HttpHostsAllow(HttpHosts hosts, const QHostAddress& address);

// One request in flight. Made with its request, started with start(); reports on the thread it
// was made on. `finished` comes exactly once (for a refused address, from the event loop after
// start() returns), and the transfer then deletes itself (deleteLater).
class HttpTransfer : public QObject {
    Q_OBJECT

public:
    explicit HttpTransfer(HttpRequest request, QObject* parent = nullptr);
    ~HttpTransfer() override;

    void start();
    // Ends the request; `finished` follows with Error::Aborted (unless it has already come).
    void abort();

    const HttpRequest& request() const { return request_; }

signals:
    // The response's status line and headers have arrived (after redirects).
    void responseStarted(int status, qint64 contentLength);
    // A piece of the body; `received` counts every body byte so far.
    void dataReceived(const QByteArray& chunk, qint64 received);
    void finished(const HttpReply& reply);

private:
    void OnMetaData();
    void OnReadyRead();
    void OnFinished();
    void OnIdleTimeout();
    void OnDeadline();
    void Finish(HttpReply::Error error, const QString& text);
    void StartNetwork();
    // Calls `go` once the host of `url` may be reached (at once where the request reaches any
    // host); otherwise ends the request as refused, or as failed where the name does not resolve.
    void CheckHost(const QUrl& url, std::function<void()> go);

    HttpRequest request_;
    HttpReply reply_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> network_;
    QTimer* idle_ = nullptr;
    QTimer* deadline_ = nullptr;
    bool started_ = false;
    bool responded_ = false;
    bool done_ = false;
    bool autoDelete_ = true;

    friend HttpReply HttpSendBlocking(const HttpRequest& request);
};

// Sends the request and calls `done` with the reply on `context`'s thread, unless `context` is
// gone by then. Returns the transfer (it deletes itself after finishing) so it can be aborted.
QPointer<HttpTransfer> HttpSend(const HttpRequest& request, QObject* context,
                                std::function<void(const HttpReply&)> done);

// Sends the request and waits for the reply in an event loop of the calling thread. For worker
// threads; returns at the latest when the time-out or deadline passes.
HttpReply HttpSendBlocking(const HttpRequest& request);
