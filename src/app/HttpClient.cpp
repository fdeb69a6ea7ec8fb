/*
 * Carries one HTTP exchange from address check to a single final report. start() arms the timers
 * and passes the host through CheckHost(), which continues into StartNetwork(); a redirect goes
 * through the same check before Qt may follow it. Data then flows through OnReadyRead(), which
 * reports the response once, counts the bytes and enforces the size cap, and OnFinished() judges
 * the outcome. Every ending, whether success, time-out, refusal or abort, goes through Finish(),
 * where done_ lets only the first one count. HttpSend() and HttpSendBlocking() wrap the same
 * object for callback and waiting use.
 */
#include "HttpClient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "PostToGui.h"

namespace {

constexpr int kMaxRedirects = 5;

bool IsHttpLevelError(QNetworkReply::NetworkError e)
{
    // Content errors (401, 403, 404 ...) and server errors (500 ...): the exchange itself completed.
    const int code = static_cast<int>(e);
    // These are Qt's enum values, not HTTP status codes: status 404 arrives as
    // ContentNotFoundError, 203, and status 500 as InternalServerError, 401.
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

}  // namespace

namespace {

bool IsPublicIPv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return !(in(0x00000000, 8) ||   // unspecified, "this network"
             in(0x0A000000, 8) ||   // private
             in(0x64400000, 10) ||  // shared address space (carrier networks)
             in(0x7F000000, 8) ||   // loopback
             in(0xA9FE0000, 16) ||  // link-local
             in(0xAC100000, 12) ||  // private
             in(0xC0A80000, 16) ||  // private
             in(0xE0000000, 4) ||   // multicast
             in(0xF0000000, 4));    // reserved, broadcast
}

// The IPv4 address an IPv6 address carries in its last four bytes after `prefix`, if it has it.
std::optional<quint32> EmbeddedIPv4(const Q_IPV6ADDR& b, std::initializer_list<quint8> prefix)
{
    // The prefix must not be longer than the 16 bytes of the address. Callers pass 12, exactly the
    // bytes in front of the embedded address.
    int i = 0;
    for (const quint8 byte : prefix) {
        if (b[i++] != byte) return std::nullopt;
    }
    return (quint32(b[12]) << 24) | (quint32(b[13]) << 16) | (quint32(b[14]) << 8) | quint32(b[15]);
}

bool IsLoopback(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        if (const auto v4 = EmbeddedIPv4(address.toIPv6Address(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}))
            return (*v4 >> 24) == 127;
    }
    return address.isLoopback();
}

}  // namespace

bool HttpIsPublicAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return IsPublicIPv4(address.toIPv4Address());
    // A null address has neither protocol and counts as not public.
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR b = address.toIPv6Address();
    if (const auto v4 = EmbeddedIPv4(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff})) return IsPublicIPv4(*v4);
    if (const auto v4 = EmbeddedIPv4(b, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) return IsPublicIPv4(*v4);
    if (EmbeddedIPv4(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return false;  // ::, ::1, IPv4-compatible
    if ((b[0] & 0xfe) == 0xfc) return false;                                  // unique-local
    // One bit covers both ranges: after 0xfe the second byte is 0x80 to 0xbf for fe80::/10 and
    // 0xc0 to 0xff for fec0::/10, and its top bit is set in both.
    if (b[0] == 0xfe && (b[1] & 0x80) == 0x80) return false;                  // link-local, site-local
    if (b[0] == 0xff) return false;                                           // multicast
    return true;
}

bool HttpHostsAllow(HttpHosts hosts, const QHostAddress& address)
{
    switch (hosts) {
    case HttpHosts::Any: return true;
    case HttpHosts::Public: return HttpIsPublicAddress(address);
    case HttpHosts::PublicOrLoopback: return HttpIsPublicAddress(address) || IsLoopback(address);
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

bool HttpIsAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

HttpTransfer::HttpTransfer(HttpRequest request, QObject* parent) : QObject(parent), request_(std::move(request))
{
    request_.timeoutMs = std::clamp(request_.timeoutMs, 1, HttpRequest::kMaxTimeoutMs);
    request_.deadlineMs = std::clamp(request_.deadlineMs, 0, HttpRequest::kMaxTimeoutMs);
    // With a cap of 0 the first body byte ends the request as TooLarge, while an empty reply still
    // succeeds.
    if (request_.maxBytes < 0) request_.maxBytes = 0;
}

HttpTransfer::~HttpTransfer()
{
    // Disconnected first because abort() emits the reply's signals at once, and they would call
    // into an object that is being destroyed. No `finished` is emitted from here.
    if (network_) {
        network_->disconnect(this);
        network_->abort();
    }
}

void HttpTransfer::start()
{
    if (started_) return;
    started_ = true;
    if (!HttpIsAllowedUrl(request_.url)) {
        // Reported from the event loop, so a caller connects its slots before anything arrives.
        PostToGui(this, [this] { Finish(HttpReply::Error::Refused, QStringLiteral("address refused")); });
        return;
    }

    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, &HttpTransfer::OnIdleTimeout);
    // Runs before the host check, so a slow name lookup counts against the time-out as well.
    idle_->start(request_.timeoutMs);
    if (request_.deadlineMs > 0) {
        deadline_ = new QTimer(this);
        deadline_->setSingleShot(true);
        connect(deadline_, &QTimer::timeout, this, &HttpTransfer::OnDeadline);
        // Unlike the idle timer, this one is never restarted, so steady progress does not extend
        // it.
        deadline_->start(request_.deadlineMs);
    }
    // Made before the host is checked: it turns on the host cache that the check fills and the
    // connection then reads.
    manager_ = std::make_unique<QNetworkAccessManager>();
    CheckHost(request_.url, [this] { StartNetwork(); });
}

void HttpTransfer::CheckHost(const QUrl& url, std::function<void()> go)
{
    if (request_.hosts == HttpHosts::Any) {
        go();
        return;
    }
    const QString host = url.host();
    // Null unless the host is written as a numeric address, so a host name falls through to the
    // lookup below.
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        if (HttpHostsAllow(request_.hosts, literal)) {
            go();
        } else {
            // From the event loop, as for any refused address.
            PostToGui(this, [this, host] {
                Finish(HttpReply::Error::Refused, QStringLiteral("address %1 is not public").arg(host));
            });
        }
        return;
    }
    // Every address of the name must be allowed: the connection may take any of them.
    QHostInfo::lookupHost(host, this, [this, host, go = std::move(go)](const QHostInfo& info) {
        // The request may have timed out or been aborted during the lookup; its end is already
        // reported then, and going on would open a connection for nothing.
        if (done_) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            Finish(HttpReply::Error::Network, QStringLiteral("host %1 not found").arg(host));
            return;
        }
        for (const QHostAddress& address : info.addresses()) {
            if (!HttpHostsAllow(request_.hosts, address)) {
                Finish(HttpReply::Error::Refused,
                       QStringLiteral("host %1 has the address %2, which is not public").arg(host, address.toString()));
                return;
            }
        }
        go();
    });
}

void HttpTransfer::StartNetwork()
{
    QNetworkRequest request(request_.url);
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which leaves
    // time for the asynchronous host check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    for (const auto& [name, value] : request_.headers) request.setRawHeader(name, value);

    // The comparison is exact: any other method text is sent as GET, without the body.
    if (request_.method == "POST") {
        if (!request.hasRawHeader("Content-Type")) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        }
        // Set after the caller's headers, so the real body size replaces a length given there.
        request.setHeader(QNetworkRequest::ContentLengthHeader, request_.body.size());
        network_ = manager_->post(request, request_.body);
    } else {
        network_ = manager_->get(request);
    }

    connect(network_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (!HttpIsAllowedUrl(target)) {
            Finish(HttpReply::Error::Refused, QStringLiteral("redirect refused"));
            return;
        }
        // A redirect counts as progress, so the lookup of its host gets a full idle period; the
        // deadline keeps running.
        idle_->start(request_.timeoutMs);
        CheckHost(target, [this] {
            if (network_) emit network_->redirectAllowed();
        });
    });
    connect(network_, &QNetworkReply::metaDataChanged, this, &HttpTransfer::OnMetaData);
    connect(network_, &QNetworkReply::readyRead, this, &HttpTransfer::OnReadyRead);
    connect(network_, &QNetworkReply::finished, this, &HttpTransfer::OnFinished);
    // Sending a body brings no incoming data, so without this a slow upload would run into the
    // idle time-out despite its progress.
    connect(network_, &QNetworkReply::uploadProgress, this, [this] {
        if (!done_) idle_->start(request_.timeoutMs);
    });
}

void HttpTransfer::abort()
{
    // Marks the transfer as used, so a start() after abort() does nothing. `finished` is emitted
    // before abort() returns, not from the event loop.
    if (!started_) started_ = true;
    Finish(HttpReply::Error::Aborted, QStringLiteral("aborted"));
}

void HttpTransfer::OnMetaData()
{
    if (done_ || !network_) return;
    idle_->start(request_.timeoutMs);
}

void HttpTransfer::OnReadyRead()
{
    if (done_ || !network_) return;
    if (!responded_) {
        const QVariant status = network_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;  // a redirect's own body: not ours
        responded_ = true;
        reply_.status = status.toInt();
        const QVariant length = network_->header(QNetworkRequest::ContentLengthHeader);
        reply_.contentLength = length.isValid() ? length.toLongLong() : -1;
        emit responseStarted(reply_.status, reply_.contentLength);
        // A slot of responseStarted may have called abort(); no data may be reported after
        // `finished`.
        if (done_) return;
    }
    const QByteArray chunk = network_->readAll();
    if (chunk.isEmpty()) return;
    idle_->start(request_.timeoutMs);
    reply_.received += chunk.size();
    // Checked after counting but before storing or reporting, so the piece that crosses the cap is
    // dropped although `received` includes it. A body of exactly maxBytes passes.
    if (reply_.received > request_.maxBytes) {
        Finish(HttpReply::Error::TooLarge, QStringLiteral("reply larger than %1 bytes").arg(request_.maxBytes));
        return;
    }
    if (request_.keepBody) reply_.body += chunk;
    emit dataReceived(chunk, reply_.received);
}

void HttpTransfer::OnFinished()
{
    if (done_ || !network_) return;
    const QVariant status = network_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply without a body may bring no readyRead at all, so responseStarted is emitted from
    // here in that case.
    if (status.isValid()) OnReadyRead();  // what is left, and the response report
    if (done_) return;
    const QNetworkReply::NetworkError error = network_->error();
    // A 404 or 500 that was answered in full passes this test and ends with Error::None, so
    // callers must look at the status as well as ok().
    if (error != QNetworkReply::NoError && !(responded_ && IsHttpLevelError(error))) {
        // Tells a body cut short from other failures: 400 of 1000 announced bytes before the
        // connection drops is Incomplete, while a loss with no announced length is Network.
        if (responded_ && reply_.contentLength >= 0 && reply_.received < reply_.contentLength) {
            Finish(HttpReply::Error::Incomplete, network_->errorString());
        } else {
            Finish(HttpReply::Error::Network, network_->errorString());
        }
        return;
    }
    if (!responded_) {
        Finish(HttpReply::Error::Network, QStringLiteral("no response"));
        return;
    }
    // Catches a mismatch that Qt did not report as an error, for error statuses too. Any
    // difference counts, not only missing bytes.
    if (reply_.contentLength >= 0 && reply_.received != reply_.contentLength) {
        Finish(HttpReply::Error::Incomplete,
               QStringLiteral("%1 of %2 bytes").arg(reply_.received).arg(reply_.contentLength));
        return;
    }
    Finish(HttpReply::Error::None, QString());
}

void HttpTransfer::OnIdleTimeout()
{
    Finish(HttpReply::Error::Timeout, QStringLiteral("no progress for %1 ms").arg(request_.timeoutMs));
}

void HttpTransfer::OnDeadline()
{
    Finish(HttpReply::Error::Timeout, QStringLiteral("no reply within %1 ms").arg(request_.deadlineMs));
}

void HttpTransfer::Finish(HttpReply::Error error, const QString& text)
{
    if (done_) return;
    // Set before anything is emitted, so an abort() from a slot of `finished` finds the request
    // already ended and returns.
    done_ = true;
    if (idle_) idle_->stop();
    if (deadline_) deadline_->stop();
    if (network_) {
        network_->disconnect(this);
        // Ended from the event loop: a reply aborted inside its own signal reports its end twice.
        // The reply belongs to manager_ and goes with it.
        if (!network_->isFinished()) {
            QNetworkReply* reply = network_.data();
            PostToGui(reply, [reply] { reply->abort(); });
        }
    }
    reply_.error = error;
    reply_.errorText = text;
    // With keepBody on, a failed reply still carries the part collected so far, so check ok()
    // before using the body as whole.
    if (error != HttpReply::Error::None && !request_.keepBody) reply_.body.clear();
    emit finished(reply_);
    // Deferred because the callers of Finish(), and the slots it has just run, may still be using
    // this object.
    if (autoDelete_) deleteLater();
}

QPointer<HttpTransfer> HttpSend(const HttpRequest& request, QObject* context,
                                std::function<void(const HttpReply&)> done)
{
    auto* transfer = new HttpTransfer(request);
    // Tied to `context`: when that is destroyed the connection goes with it, and the request runs
    // to its end without calling `done`.
    QObject::connect(transfer, &HttpTransfer::finished, context, [done = std::move(done)](const HttpReply& reply) {
        if (done) done(reply);
    });
    transfer->start();
    return transfer;
}

HttpReply HttpSendBlocking(const HttpRequest& request)
{
    QEventLoop loop;
    HttpReply result;
    bool finished = false;
    // Owned here: a worker thread may have no event loop left to run a deferred deletion.
    HttpTransfer transfer(request);
    // The transfer is a local variable, so deleting it through deleteLater() would destroy it a
    // second time.
    transfer.autoDelete_ = false;
    QObject::connect(&transfer, &HttpTransfer::finished, &loop, [&](const HttpReply& reply) {
        result = reply;
        finished = true;
        loop.quit();
    });
    transfer.start();
    // If the end came during start(), quit() was called before the loop ran and had no effect;
    // without the flag exec() would then wait for a signal that never comes again.
    if (!finished) loop.exec();
    return result;
}
