#pragma once
// The application's one fetcher of pictures from the network: WeChat avatars and link thumbnails,
// whose addresses are read from a backup (so they are outside input).
//
// Rules:
// - Only "http" and "https" addresses with a host are fetched (HttpClient.h); any other address
//   ("file:", an empty one, a bare path) is never fetched and counts as failed at once, so a
//   backup cannot make the application read local files.
// - Only public hosts are reached (HttpHosts::Public), also after redirects: a backup cannot make
//   the application knock on this computer's services or its local network. A host that is not
//   public counts as failed. Tests against a local server allow loopback (SetHosts).
// - Fetching is asynchronous on the main thread's event loop: asking never waits. Every request
//   has HttpClient's time-out (at most 10 s) and a size cap (kMaxBytes); at most kMaxRunning run
//   at once, the newest asked first (the pictures on screen), and the queue is bounded.
// - One request per address, however many cells ask: the answer is kept (the picture, or that the
//   address failed) and every asker sees it. Bytes that are no picture, or a picture too large to
//   decode, count as failed. Pictures are kept scaled down to at most kMaxSide pixels a side, in a
//   cache bounded by kCacheBytes.
// - When a fetch ends, ImageReady(address) is emitted on the main thread; a view repaints what it
//   shows of that address, so a picture lands only on a cell that still shows a record with that
//   address. Until then (and for a failed address) the caller shows its default picture.
//
//   const QImage avatar = NetImageFetcher::shareInstance()->Image(message.ImageUrl);
//   painter.drawImage(rect, avatar.isNull() ? defaultPicture : avatar);
//   connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, view, [view] { view->update(); });
//
// Requests in flight belong to the fetcher: deleting it ends them (and their network threads). The
// application's fetcher is a child of the application object, so it goes before the application
// does; Shutdown ends it earlier (tests whose application outlives main).
//
// Main thread only.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

#include "HttpClient.h"

class NetImageFetcher : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 2 << 20;
    static constexpr int kMaxSide = 256;
    static constexpr qint64 kCacheBytes = 48LL << 20;
    static constexpr int kMaxRunning = 4;
    static constexpr int kMaxQueued = 256;

    enum class State { None, Queued, Running, Ready, Failed };

    // The application's fetcher (made on first use, main thread).
    static NetImageFetcher* shareInstance();
    // Ends the application's fetcher with its requests; the next shareInstance makes a new one.
    static void Shutdown();

    explicit NetImageFetcher(QObject* parent = nullptr);
    ~NetImageFetcher() override;

    // The picture of an address when it has been fetched; otherwise null, and the fetch is started
    // (or moved to the front of the queue) unless the address failed already or cannot be fetched.
    QImage Image(const QString& address);
    // The picture if fetched, without starting anything.
    QImage Cached(const QString& address) const;
    State StateOf(const QString& address) const;

    // Which hosts are reached: Public unless a test against a local server sets PublicOrLoopback.
    void SetHosts(HttpHosts hosts) { Hosts = hosts; }

    // Forgets every picture and failure (kept requests finish and are stored again).
    void Clear();
    // Ends every request in flight and drops the queue; their addresses count as not asked yet.
    void AbortAll();

    // Requests sent over the network so far (tests and benchmarks).
    int RequestsSent() const { return nSent; }
    int RunningCount() const { return nRunning; }

signals:
    // A fetch ended: the picture is cached, or the address failed.
    void ImageReady(const QString& address);

private:
    void StartMore();
    void Finished(const QString& address, const QByteArray& body, bool ok);

    QCache<QString, QImage> Pictures;
    QHash<QString, State> States;  // Queued, Running, Failed; Ready ones live in Pictures
    std::deque<QString> Queue;     // front: newest
    QHash<QString, QPointer<class HttpTransfer>> Running;
    int nRunning = 0;
    int nSent = 0;
    HttpHosts Hosts = HttpHosts::Public;
};

// A picture decoded from fetched bytes, scaled down to fit maxSide x maxSide; null for bytes that
// are no picture, or whose picture is larger than 16384 pixels a side.
QImage DecodeNetImage(const QByteArray& bytes, int maxSide);
