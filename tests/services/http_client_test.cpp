// The application's HTTP layer against the local test server: what is refused without traffic,
// how each kind of reply ends, time-outs, the size cap, redirects, and the blocking form on a
// worker thread.

#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "ServicesTestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using Error = HttpReply::Error;
using Reply = LocalHttpServer::Reply;

// Turns the callback form into a plain call: the callback fills result while WaitUntil waits for
// it. The 15 seconds exceed the 10 second cap on a request's own time-outs, so a working request
// ends first. If nothing arrives, the expectation fails and a default reply is returned, so the
// caller can still go on.
HttpReply SendAndWait(const HttpRequest& request)
{
    std::optional<HttpReply> result;
    QObject context;
    HttpSend(request, &context, [&](const HttpReply& reply) { result = reply; });
    EXPECT_TRUE(WaitUntil([&] { return result.has_value(); }, 15000));
    return result.value_or(HttpReply{});
}

// Listening on port 0 lets the system choose a free port, which is then closed so that a
// connection to it is refused. The port is not reserved afterwards, so it should be used at once.
quint16 UnusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

// Goes through the address check, the callback form and the blocking form, which must all agree on
// the refusal.
TEST(HttpClient, AddressesOtherThanHttpWithAHostAreRefusedWithoutTraffic)
{
    LocalHttpServer server;
    const QString port = QString::number(server.Port());
    const char* const addresses[] = {
        "",
        "file:///etc/passwd",
        "ftp://127.0.0.1:%1/",
        "http:///nohost",
        "gopher://127.0.0.1:%1/",
        "127.0.0.1:%1/x",
        "javascript:alert(1)",
        "data:text/plain,abc",
    };
    for (const char* address : addresses) {
        HttpRequest request;
        // The real port is filled in so that a connection made by mistake would reach this server
        // and be counted below.
        request.url = QUrl(QString::fromLatin1(address).replace(QLatin1String("%1"), port));
        EXPECT_FALSE(HttpIsAllowedUrl(request.url)) << address;
        const HttpReply reply = SendAndWait(request);
        EXPECT_EQ(reply.error, Error::Refused) << address;
        EXPECT_EQ(HttpSendBlocking(request).error, Error::Refused) << address;
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
    // The scheme is compared without regard to letter case; QUrl itself turns it into lower case.
    EXPECT_TRUE(HttpIsAllowedUrl(QUrl("HTTPS://example.com/a")));
}

// Separates transport errors from HTTP status codes. A complete 404 or 500 page ends with
// Error::None, so callers have to look at status as well. A reply shorter than its announced
// length is Incomplete, and a connection closed without a reply is a Network error.
TEST(HttpClient, EachKindOfReplyEndsAsItShould)
{
    struct Case {
        const char* name;
        Reply reply;
        Error error;
        int status;
        // -1 when the server announced no length, which is different from an announced length of
        // 0.
        qint64 contentLength;
        QByteArray body;  // expected when the error is None
    };
    Reply noLength = Reply::Text(200, "no length given");
    noLength.sendContentLength = false;
    // 1200 of the announced 5000 bytes arrive, so the shortfall can be told from the header.
    Reply cut = Reply::Text(200, QByteArray(5000, 'x'));
    cut.cutAfter = 1200;
    Reply closed;
    closed.closeWithoutReply = true;
    Reply slow = Reply::Text(200, QByteArray(3000, 'y'));
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 30;
    Reply redirect = Reply::Text(302, "");
    // A relative location, which must be resolved against the address of the first request.
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/target")));
    const Case cases[] = {
        {"ok", Reply::Text(200, "hello"), Error::None, 200, 5, "hello"},
        {"empty", Reply::Text(200, ""), Error::None, 200, 0, ""},
        {"no length", noLength, Error::None, 200, -1, "no length given"},
        {"cut short", cut, Error::Incomplete, 200, 5000, {}},
        {"404 page", Reply::Text(404, "<html>gone</html>"), Error::None, 404, 17, "<html>gone</html>"},
        {"500", Reply::Text(500, "oops"), Error::None, 500, 4, "oops"},
        {"closed", closed, Error::Network, 0, -1, {}},
        {"slow pieces", slow, Error::None, 200, 3000, QByteArray(3000, 'y')},
        {"redirect", redirect, Error::None, 200, 6, "target"},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        server.SetDefault(c.reply);  // also for a request the network layer repeats
        server.Route("/target", Reply::Text(200, "target"));
        HttpRequest request;
        request.url = server.Url("/page?x=1");
        const HttpReply reply = SendAndWait(request);
        EXPECT_EQ(reply.error, c.error) << c.name << ": " << reply.errorText.toStdString();
        // Rows that expect an error have their status, length and body left unchecked, so those
        // columns do not describe what such a reply holds.
        if (c.error == Error::None) {
            EXPECT_EQ(reply.status, c.status) << c.name;
            EXPECT_EQ(reply.contentLength, c.contentLength) << c.name;
            EXPECT_EQ(reply.body, c.body) << c.name;
            EXPECT_EQ(reply.received, c.body.size()) << c.name;
        }
        // Guards the two reads of element 0 that follow.
        ASSERT_FALSE(server.Requests().empty()) << c.name;
        EXPECT_EQ(server.Requests()[0].method, "GET") << c.name;
        // The query must be sent along with the path.
        EXPECT_EQ(server.Requests()[0].path, "/page?x=1") << c.name;
    }
}

TEST(HttpClient, RefusedConnectionIsANetworkError)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(UnusedPort()));
    EXPECT_EQ(SendAndWait(request).error, Error::Network);
}

// Here the first address is allowed and the redirect's target is not, so the check at the start of
// a request would not be enough.
TEST(HttpClient, RedirectToAnotherSchemeIsRefused)
{
    LocalHttpServer server;
    Reply redirect = Reply::Text(302, "");
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("file:///etc/passwd")));
    server.Enqueue(redirect);
    HttpRequest request;
    request.url = server.Url("/");
    const HttpReply reply = SendAndWait(request);
    // Any error is accepted, as long as nothing from the target is handed over as a body.
    EXPECT_NE(reply.error, Error::None);
    EXPECT_TRUE(reply.body.isEmpty());
}

TEST(HttpClient, PublicAddressesAreTheOnlyOnesThatCount)
{
    struct Case {
        const char* address;
        bool isPublic;
        // Kept apart from isPublic because a loopback address is not public, yet PublicOrLoopback
        // lets it through.
        bool loopback;
    };
    const Case cases[] = {
        {"93.184.216.34", true, false},
        {"8.8.8.8", true, false},
        {"0.0.0.0", false, false},
        {"0.1.2.3", false, false},
        {"10.0.0.1", false, false},
        {"100.64.0.1", false, false},
        {"100.128.0.1", true, false},
        {"127.0.0.1", false, true},
        {"127.255.0.9", false, true},
        {"169.254.169.254", false, false},
        {"172.16.0.1", false, false},
        {"172.31.255.255", false, false},
        {"172.32.0.1", true, false},
        {"192.168.1.1", false, false},
        {"224.0.0.1", false, false},
        {"239.255.255.250", false, false},
        {"240.0.0.1", false, false},
        {"255.255.255.255", false, false},
        {"2606:2800:220:1::1", true, false},
        {"::", false, false},
        {"::1", false, true},
        {"::ffff:127.0.0.1", false, true},
        {"::ffff:10.1.2.3", false, false},
        {"::ffff:192.168.0.1", false, false},
        {"::ffff:8.8.8.8", true, false},
        {"::10.1.2.3", false, false},
        {"64:ff9b::a01:203", false, false},
        {"64:ff9b::808:808", true, false},
        {"fc00::1", false, false},
        {"fd12:3456::1", false, false},
        {"fe80::1", false, false},
        {"febf::1", false, false},
        {"fec0::1", false, false},
        {"ff02::1", false, false},
        {"ff0e::101", false, false},
        {"2001:db8::1", true, false},
    };
    for (const Case& c : cases) {
        const QHostAddress address{QString::fromLatin1(c.address)};
        // A mistyped row would give a null address and test nothing useful.
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(HttpIsPublicAddress(address), c.isPublic) << c.address;
        EXPECT_TRUE(HttpHostsAllow(HttpHosts::Any, address)) << c.address;
        EXPECT_EQ(HttpHostsAllow(HttpHosts::Public, address), c.isPublic) << c.address;
        EXPECT_EQ(HttpHostsAllow(HttpHosts::PublicOrLoopback, address), c.isPublic || c.loopback) << c.address;
    }
}

// A request limited to public hosts refuses the local server by its address and by a name that
// resolves to it, without a connection; allowed loopback (tests), it follows a redirect to a
// loopback name and refuses one to an address that is not public, before connecting there.
TEST(HttpClient, RequestsLimitedToPublicHostsAreRefusedBeforeConnecting)
{
    LocalHttpServer server;
    server.Route("/final", Reply::Text(200, "picture"));
    // Uses the name instead of the number, so the check has to look at what the name resolves to.
    const QByteArray local = "http://localhost:" + QByteArray::number(server.Port());
    const char* const refused[] = {"http://10.1.2.3/x",  "http://[fd00::1]/x",       "http://[::ffff:192.168.1.1]/x",
                                   "http://224.0.0.1/x", "http://169.254.169.254/x", "http://0.0.0.0/x"};
    for (const char* target : refused) {
        Reply redirect = Reply::Text(302, "");
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray(target)));
        // The target holds slashes, colons and brackets, so its hex form serves as a plain path.
        // The loop further down builds the same path to reach this route.
        server.Route(QByteArray("/to/") + QByteArray(target).toHex(), redirect);
    }
    Reply toLocal = Reply::Text(302, "");
    toLocal.headers.append(qMakePair(QByteArray("Location"), local + "/final"));
    server.Route("/local", toLocal);

    // The same server in three spellings: its base address, the localhost name, and an IPv4
    // loopback address written as IPv6.
    for (const QString& address : {server.BaseUrl() + "/final", QString::fromLatin1(local + "/final"),
                                   QStringLiteral("http://[::ffff:127.0.0.1]:%1/final").arg(server.Port())}) {
        HttpRequest request;
        request.url = QUrl(address);
        request.hosts = HttpHosts::Public;
        EXPECT_EQ(SendAndWait(request).error, Error::Refused) << address.toStdString();
    }
    // Checked before the permitted requests below add entries of their own.
    EXPECT_TRUE(server.Requests().empty());

    HttpRequest follow;
    follow.url = server.Url("/local");
    // Loopback has to be allowed here, or the first hop to the test server would already be
    // refused and the redirect would go untested.
    follow.hosts = HttpHosts::PublicOrLoopback;
    const HttpReply followed = SendAndWait(follow);
    EXPECT_EQ(followed.error, Error::None);
    EXPECT_EQ(followed.body, "picture");

    // Each of the six targets costs the server one request, the redirect itself. With /local and
    // /final from above, that makes eight.
    for (const char* target : refused) {
        HttpRequest request;
        request.url = server.Url(QStringLiteral("/to/") + QString::fromLatin1(QByteArray(target).toHex()));
        request.hosts = HttpHosts::PublicOrLoopback;
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply = SendAndWait(request);
        EXPECT_EQ(reply.error, Error::Refused) << target;
        EXPECT_TRUE(reply.body.isEmpty()) << target;
        // An attempt to connect to such an address could hang until the time-out, so a quick end
        // points to a refusal made beforehand.
        EXPECT_LT(clock.elapsed(), 5000) << target;  // refused, not waited for
    }
    // The local server saw the redirecting requests and the one followed, nothing else.
    EXPECT_EQ(server.Requests().size(), 2u + std::size(refused));
}

TEST(HttpClient, PostSendsBodyAndLength)
{
    LocalHttpServer server;
    server.Enqueue(Reply::Text(200, "1"));
    HttpRequest request;
    request.method = "POST";
    request.url = server.Url("/action.ashx");
    // Four bytes, which must reach the server unchanged and be announced as a content length of 4.
    request.body = "QUJD";
    const HttpReply reply = SendAndWait(request);
    EXPECT_EQ(reply.error, Error::None);
    // Kept in a variable because got refers to an element inside it.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/action.ashx");
    EXPECT_EQ(got.body, "QUJD");
    EXPECT_EQ(got.headers.value("content-length"), "4");
}

// timeoutMs limits the silence between pieces of data, while deadlineMs limits the whole request
// and is off at 0. Both end in the same Timeout error.
TEST(HttpClient, TimeOutsEndTheRequestInTime)
{
    struct Case {
        const char* name;
        int timeoutMs;
        int deadlineMs;
        Reply reply;
    };
    Reply late = Reply::Text(200, "late");
    late.delayMs = 3000;
    // 100 pieces of one byte, 50 ms apart, would take about 5 seconds. The 1000 ms idle limit is
    // not reached, so the 600 ms deadline has to end it.
    Reply trickle = Reply::Text(200, QByteArray(100, 'z'));
    trickle.chunkSize = 1;
    trickle.chunkDelayMs = 50;  // progress every 50 ms: only the deadline ends it
    const Case cases[] = {
        {"idle", 300, 0, late},
        {"deadline", 300, 300, late},
        {"trickle past the deadline", 1000, 600, trickle},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        server.Enqueue(c.reply);
        HttpRequest request;
        request.url = server.Url("/");
        request.timeoutMs = c.timeoutMs;
        request.deadlineMs = c.deadlineMs;
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = SendAndWait(request);
        EXPECT_EQ(reply.error, Error::Timeout) << c.name;
        // The limit expected to fire: the deadline when there is one, otherwise the idle time-out.
        // For the trickle row it is 600, so the request must last at least 550 ms and less than
        // 1600 ms.
        const int limit = c.deadlineMs > 0 ? c.deadlineMs : c.timeoutMs;
        EXPECT_LT(timer.elapsed(), limit + 1000) << c.name;
        // The 50 ms allow for a timer that fires slightly early.
        EXPECT_GE(timer.elapsed(), limit - 50) << c.name;
    }
}

TEST(HttpClient, TimeOutIsNeverLongerThanTenSeconds)
{
    HttpRequest request;
    request.url = QUrl("http://127.0.0.1:1/");
    request.timeoutMs = 60000;
    request.deadlineMs = 60000;
    // The transfer is built but not started, so nothing connects. Both limits are cut from 60000
    // to 10000 ms in the request it keeps.
    HttpTransfer transfer(request);
    EXPECT_EQ(transfer.request().timeoutMs, 10000);
    EXPECT_EQ(transfer.request().deadlineMs, 10000);
}

TEST(HttpClient, SizeCapEndsALargeReply)
{
    LocalHttpServer server;
    Reply big = Reply::Text(200, QByteArray(100000, 'b'));
    // Without an announced length the cap cannot be applied from the header, so the arriving bytes
    // have to be counted.
    big.sendContentLength = false;
    server.Enqueue(big);
    HttpRequest request;
    request.url = server.Url("/");
    request.maxBytes = 1000;
    const HttpReply reply = SendAndWait(request);
    EXPECT_EQ(reply.error, Error::TooLarge);
    EXPECT_LE(reply.body.size(), 1000);
}

TEST(HttpClient, StreamedTransferReportsResponseThenPiecesWithoutKeepingThem)
{
    LocalHttpServer server;
    Reply slow = Reply::Text(200, QByteArray(4000, 's'));
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 40;
    server.Enqueue(slow);
    HttpRequest request;
    request.url = server.Url("/file");
    // The pieces are passed on through dataReceived and not collected, so the final reply has an
    // empty body although received still counts all 4000 bytes.
    request.keepBody = false;
    request.deadlineMs = 0;
    auto* transfer = new HttpTransfer(request);
    std::vector<QString> events;
    QByteArray all;
    std::optional<HttpReply> end;
    // All three signals are connected before start(), so no event can be missed.
    QObject::connect(transfer, &HttpTransfer::responseStarted, [&](int status, qint64 length) {
        events.push_back(QStringLiteral("response %1 %2").arg(status).arg(length));
    });
    QObject::connect(transfer, &HttpTransfer::dataReceived, [&](const QByteArray& chunk, qint64 n) {
        all += chunk;
        // The second argument is the running total including this piece, not the size of the
        // piece.
        EXPECT_EQ(n, all.size());
        events.push_back(QStringLiteral("data"));
    });
    QObject::connect(transfer, &HttpTransfer::finished, [&](const HttpReply& r) { end = r; });
    transfer->start();
    ASSERT_TRUE(WaitUntil([&] { return end.has_value(); }));
    EXPECT_EQ(end->error, Error::None);
    EXPECT_TRUE(end->body.isEmpty());
    EXPECT_EQ(end->received, 4000);
    EXPECT_EQ(all, QByteArray(4000, 's'));
    // The response and at least two pieces. The four pieces sent may be joined on the way, so
    // their exact number is not checked.
    ASSERT_GE(events.size(), 3u);  // pieces arrive apart
    EXPECT_EQ(events.front(), "response 200 4000");
    for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], "data");
}

TEST(HttpClient, AbortEndsATransferOnce)
{
    LocalHttpServer server;
    Reply late = Reply::Text(200, "late");
    late.delayMs = 2000;
    server.Enqueue(late);
    HttpRequest request;
    request.url = server.Url("/");
    auto* transfer = new HttpTransfer(request);
    int finishedCount = 0;
    Error error = Error::None;
    QObject::connect(transfer, &HttpTransfer::finished, [&](const HttpReply& r) {
        ++finishedCount;
        error = r.error;
    });
    transfer->start();
    // Makes sure the request is under way, with its reply still held back for 2 seconds, when it
    // is aborted.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    transfer->abort();
    // The second call must change nothing, and the transfer has to exist still when the first one
    // returns.
    transfer->abort();
    // Simply lets 100 ms pass, so that a second finished signal would have time to arrive.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(error, Error::Aborted);
}

// The main thread is stuck in join() while the worker sends, so neither the blocking call nor the
// test server may depend on the main thread's event loop.
TEST(HttpClient, BlockingFormWorksOnAWorkerThreadAndTimesOut)
{
    LocalHttpServer server;
    server.Route("/ok", Reply::Text(200, "fine"));
    Reply late = Reply::Text(200, "late");
    late.delayMs = 3000;
    server.Route("/late", late);
    HttpReply ok;
    HttpReply timedOut;
    qint64 waited = 0;
    std::thread worker([&] {
        HttpRequest request;
        request.url = server.Url("/ok");
        ok = HttpSendBlocking(request);
        request.url = server.Url("/late");
        request.timeoutMs = 400;
        request.deadlineMs = 400;
        QElapsedTimer timer;
        timer.start();
        timedOut = HttpSendBlocking(request);
        waited = timer.elapsed();
    });
    // The results are written on the worker and read after this point, which is why they need no
    // lock.
    worker.join();
    EXPECT_EQ(ok.error, Error::None);
    EXPECT_EQ(ok.body, "fine");
    EXPECT_EQ(timedOut.error, Error::Timeout);
    // The 400 ms limit plus a second of slack, far below the 3 seconds the reply takes.
    EXPECT_LT(waited, 1400);
}

TEST(LocalHttpServer, StopsTakingRequestsPastItsBound)
{
    // The bound is 2: the first two requests are answered, and the two after that fail as network
    // errors and are not recorded.
    LocalHttpServer server(2);
    for (int i = 0; i < 4; ++i) {
        HttpRequest request;
        request.url = server.Url("/n");
        const HttpReply reply = SendAndWait(request);
        EXPECT_EQ(reply.error, i < 2 ? Error::None : Error::Network) << i;
    }
    EXPECT_EQ(server.Requests().size(), 2u);
}
