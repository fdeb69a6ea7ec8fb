// The network picture fetcher against a local HTTP server on 127.0.0.1 (bounded, stopping by
// itself): one request per address however often it is asked, nothing but http/https fetched,
// the main thread never waiting, and bytes that are no picture counted as failed.

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "LocalHttpServer.h"
#include "NetImageFetcher.h"
#include "WidgetTestApp.h"

namespace {

QByteArray Png(int w, int h, QColor colour = Qt::darkCyan)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LocalHttpServer::Reply PngReply(int w = 40, int h = 30)
{
    LocalHttpServer::Reply r = LocalHttpServer::Reply::Text(200, Png(w, h));
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    return r;
}

bool AllDone(NetImageFetcher& fetcher, const QStringList& addresses)
{
    for (const QString& a : addresses) {
        const auto s = fetcher.StateOf(a);
        if (s != NetImageFetcher::State::Ready && s != NetImageFetcher::State::Failed) return false;
    }
    return true;
}

TEST(NetImageFetcher, OneRequestPerAddressHoweverManyAsk)
{
    LocalHttpServer server;
    server.SetDefault(PngReply());
    NetImageFetcher fetcher;
    fetcher.SetHosts(HttpHosts::PublicOrLoopback);  // the local test server
    int ready = 0;
    QObject::connect(&fetcher, &NetImageFetcher::ImageReady, [&ready] { ++ready; });
    QStringList addresses;
    for (int i = 0; i < 6; ++i) addresses.append(server.Url(QStringLiteral("/avatar/%1.png").arg(i)).toString());
    // Many cells ask for the same avatars, before and while the answers come.
    for (int round = 0; round < 5; ++round)
        for (const QString& a : addresses) fetcher.Image(a);
    ASSERT_TRUE(WaitUntil([&] { return AllDone(fetcher, addresses); }));
    for (int round = 0; round < 3; ++round)
        for (const QString& a : addresses) {
            const QImage image = fetcher.Image(a);
            ASSERT_FALSE(image.isNull()) << a.toStdString();
            EXPECT_EQ(image.size(), QSize(40, 30));
        }
    EXPECT_EQ(server.Requests().size(), size_t(addresses.size()));
    EXPECT_EQ(fetcher.RequestsSent(), addresses.size());
    EXPECT_EQ(ready, addresses.size());
    std::set<QByteArray> paths;
    for (const auto& r : server.Requests()) paths.insert(r.path);
    EXPECT_EQ(paths.size(), size_t(addresses.size()));
}

TEST(NetImageFetcher, OnlyHttpAndHttpsAreEverFetched)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Png(8, 8));
    }
    LocalHttpServer server;
    server.SetDefault(PngReply());
    NetImageFetcher fetcher;
    fetcher.SetHosts(HttpHosts::PublicOrLoopback);  // the local test server
    int ready = 0;
    QObject::connect(&fetcher, &NetImageFetcher::ImageReady, [&ready] { ++ready; });
    const QString refused[] = {
        QUrl::fromLocalFile(local).toString(),
        local,
        QStringLiteral("file://localhost") + local,
        QStringLiteral("ftp://127.0.0.1:%1/a.png").arg(server.Port()),
        QStringLiteral("http://"),
        QStringLiteral("http:///a.png"),
        QStringLiteral("data:image/png;base64,AAAA"),
        QStringLiteral("javascript:alert(1)"),
        QString(),
    };
    for (const QString& a : refused) {
        EXPECT_TRUE(fetcher.Image(a).isNull()) << a.toStdString();
        EXPECT_EQ(fetcher.StateOf(a), NetImageFetcher::State::Failed) << a.toStdString();
        EXPECT_TRUE(fetcher.Image(a).isNull()) << a.toStdString();
    }
    // Let any stray work run: nothing was sent, nothing arrives.
    const QString allowed = server.Url(QStringLiteral("/ok.png")).toString();
    fetcher.Image(allowed);
    ASSERT_TRUE(WaitUntil([&] { return fetcher.StateOf(allowed) == NetImageFetcher::State::Ready; }));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(fetcher.RequestsSent(), 1);
    EXPECT_EQ(ready, 1);
}

TEST(NetImageFetcher, ASlowServerNeverHoldsTheMainThread)
{
    LocalHttpServer server;
    LocalHttpServer::Reply slow = PngReply();
    slow.delayMs = 600;
    server.SetDefault(slow);
    NetImageFetcher fetcher;
    fetcher.SetHosts(HttpHosts::PublicOrLoopback);  // the local test server
    const QString address = server.Url(QStringLiteral("/slow.png")).toString();
    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(fetcher.Image(address).isNull());
    // Waiting for the reply would take its 600 ms; the bound leaves room for a loaded machine.
    EXPECT_LT(asked.elapsed(), 400);
    // The event loop keeps running meanwhile: a timer set now fires long before the reply.
    bool ticked = false;
    qint64 tickedAt = -1;
    QTimer::singleShot(20, [&] {
        ticked = true;
        tickedAt = asked.elapsed();
    });
    ASSERT_TRUE(WaitUntil([&] { return fetcher.StateOf(address) == NetImageFetcher::State::Ready; }, 8000));
    EXPECT_TRUE(ticked);
    EXPECT_LT(tickedAt, 500);
    EXPECT_GE(asked.elapsed(), 550);
}

TEST(NetImageFetcher, RepliesThatAreNoPictureFailAndAreNotAskedAgain)
{
    LocalHttpServer server;
    server.Route("/text.png", LocalHttpServer::Reply::Text(200, "<html>not a picture</html>"));
    server.Route("/missing.png", LocalHttpServer::Reply::Text(404, "gone"));
    server.Route("/truncated.png", LocalHttpServer::Reply::Text(200, Png(40, 30).left(40)));
    LocalHttpServer::Reply huge = LocalHttpServer::Reply::Text(200, QByteArray(NetImageFetcher::kMaxBytes + 100, 'x'));
    server.Route("/huge.png", huge);
    server.Route("/cut.png", [] {
        LocalHttpServer::Reply r = PngReply();
        r.cutAfter = 20;
        return r;
    }());
    NetImageFetcher fetcher;
    fetcher.SetHosts(HttpHosts::PublicOrLoopback);  // the local test server
    QStringList addresses;
    for (const char* path : {"/text.png", "/missing.png", "/truncated.png", "/huge.png", "/cut.png"})
        addresses.append(server.Url(QString::fromLatin1(path)).toString());
    for (const QString& a : addresses) fetcher.Image(a);
    ASSERT_TRUE(WaitUntil([&] { return AllDone(fetcher, addresses); }, 8000));
    // One request per address left the fetcher. The server may count one more: the network layer
    // sends a GET once more by itself when its connection broke before the reply's head came,
    // which a loaded machine can bring about; that is the same request, not an ask.
    EXPECT_EQ(fetcher.RequestsSent(), addresses.size());
    std::set<QByteArray> paths;
    for (const auto& r : server.Requests()) paths.insert(r.path);
    EXPECT_EQ(paths.size(), size_t(addresses.size()));
    const size_t served = server.Requests().size();
    // Asked again, a failed address stays failed and nothing goes out.
    for (const QString& a : addresses) {
        EXPECT_EQ(fetcher.StateOf(a), NetImageFetcher::State::Failed) << a.toStdString();
        EXPECT_TRUE(fetcher.Image(a).isNull()) << a.toStdString();
        EXPECT_EQ(fetcher.StateOf(a), NetImageFetcher::State::Failed) << a.toStdString();
    }
    EXPECT_EQ(fetcher.RunningCount(), 0);
    EXPECT_EQ(fetcher.RequestsSent(), addresses.size());
    WaitUntil([] { return false; }, 300);  // any stray request would arrive meanwhile
    EXPECT_EQ(server.Requests().size(), served);
}

TEST(NetImageFetcher, LargePicturesAreKeptSmallAndRequestsRunFourAtATime)
{
    LocalHttpServer server;
    LocalHttpServer::Reply slow = PngReply(1200, 600);
    slow.delayMs = 100;
    server.SetDefault(slow);
    NetImageFetcher fetcher;
    fetcher.SetHosts(HttpHosts::PublicOrLoopback);  // the local test server
    QStringList addresses;
    for (int i = 0; i < 10; ++i) addresses.append(server.Url(QStringLiteral("/big/%1.png").arg(i)).toString());
    for (const QString& a : addresses) fetcher.Image(a);
    int most = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            most = std::max(most, fetcher.RunningCount());
            return AllDone(fetcher, addresses);
        },
        8000));
    EXPECT_LE(most, NetImageFetcher::kMaxRunning);
    EXPECT_GT(most, 1);
    for (const QString& a : addresses) {
        const QImage image = fetcher.Cached(a);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(256, 128));
    }
}

TEST(NetImageFetcher, EndingTheFetcherEndsItsRequests)
{
    LocalHttpServer server;
    LocalHttpServer::Reply slow = PngReply();
    slow.delayMs = 3000;
    server.SetDefault(slow);
    auto fetcher = std::make_unique<NetImageFetcher>();
    fetcher->SetHosts(HttpHosts::PublicOrLoopback);
    QStringList addresses;
    for (int i = 0; i < 6; ++i) addresses.append(server.Url(QStringLiteral("/s/%1.png").arg(i)).toString());
    for (const QString& a : addresses) fetcher->Image(a);
    ASSERT_TRUE(server.WaitForRequests(NetImageFetcher::kMaxRunning, 5000));
    EXPECT_EQ(fetcher->RunningCount(), NetImageFetcher::kMaxRunning);
    // Aborted requests count as not asked: asking again starts them again.
    fetcher->AbortAll();
    EXPECT_EQ(fetcher->RunningCount(), 0);
    EXPECT_EQ(fetcher->StateOf(addresses[0]), NetImageFetcher::State::None);
    fetcher->Image(addresses[0]);
    EXPECT_EQ(fetcher->StateOf(addresses[0]), NetImageFetcher::State::Running);
    // Deleting the fetcher while requests run ends them at once, with no report to anyone.
    QElapsedTimer clock;
    clock.start();
    fetcher.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    QCoreApplication::processEvents();
    // The application's fetcher is made again after it was ended.
    NetImageFetcher* shared = NetImageFetcher::shareInstance();
    EXPECT_EQ(shared->parent(), QCoreApplication::instance());
    NetImageFetcher::Shutdown();
    EXPECT_NE(NetImageFetcher::shareInstance(), nullptr);
    NetImageFetcher::Shutdown();
}

// Addresses from a backup reach only public hosts: the application's fetcher refuses this
// computer and local networks, by address or by a name that resolves to one, directly or through
// a redirect of an allowed host, and nothing reaches the local server.
TEST(NetImageFetcher, TheApplicationsFetcherReachesOnlyPublicHosts)
{
    LocalHttpServer server;
    server.SetDefault(PngReply());
    const QString port = QString::number(server.Port());
    const QStringList refused = {
        server.Url(QStringLiteral("/a.png")).toString(),
        QStringLiteral("http://localhost:%1/b.png").arg(port),
        QStringLiteral("http://[::1]:%1/c.png").arg(port),
        QStringLiteral("http://[::ffff:127.0.0.1]:%1/d.png").arg(port),
        QStringLiteral("http://0.0.0.0:%1/e.png").arg(port),
        QStringLiteral("http://192.168.0.1/f.png"),
        QStringLiteral("http://169.254.169.254/latest/meta-data"),
        QStringLiteral("http://[fd00::1]/g.png"),
    };
    NetImageFetcher* fetcher = NetImageFetcher::shareInstance();
    for (const QString& a : refused) EXPECT_TRUE(fetcher->Image(a).isNull()) << a.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return AllDone(*fetcher, refused); }, 8000));
    for (const QString& a : refused) EXPECT_EQ(fetcher->StateOf(a), NetImageFetcher::State::Failed) << a.toStdString();
    EXPECT_TRUE(server.Requests().empty());
    NetImageFetcher::Shutdown();

    // Loopback allowed (a test's fetcher), the local server is reached, but a redirect from it to
    // a private address is refused.
    LocalHttpServer::Reply redirect = LocalHttpServer::Reply::Text(302, "");
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://10.0.0.7/avatar.png")));
    server.Route("/moved.png", redirect);
    NetImageFetcher local;
    local.SetHosts(HttpHosts::PublicOrLoopback);
    const QStringList asked = {server.Url(QStringLiteral("/a.png")).toString(),
                               server.Url(QStringLiteral("/moved.png")).toString()};
    for (const QString& a : asked) local.Image(a);
    ASSERT_TRUE(WaitUntil([&] { return AllDone(local, asked); }, 8000));
    EXPECT_EQ(local.StateOf(asked[0]), NetImageFetcher::State::Ready);
    EXPECT_EQ(local.StateOf(asked[1]), NetImageFetcher::State::Failed);
}

TEST(DecodeNetImage, PicturesScaledDownOthersNull)
{
    EXPECT_EQ(DecodeNetImage(Png(100, 50), 256).size(), QSize(100, 50));
    EXPECT_EQ(DecodeNetImage(Png(600, 300), 256).size(), QSize(256, 128));
    EXPECT_TRUE(DecodeNetImage(QByteArray(), 256).isNull());
    EXPECT_TRUE(DecodeNetImage("GIF89a garbage", 256).isNull());
}

}  // namespace
