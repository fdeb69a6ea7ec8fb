#pragma once
// Thumbnails of the media grids, made on a thread pool and kept in a bounded cache.
//
// A grid asks for the thumbnail of each item it paints (Thumbnail); what is not cached yet is
// requested (Request) and made in the background, newest requests first, so that the items on
// screen come first while scrolling and items scrolled past are dropped from the queue. A finished
// thumbnail goes into the cache on the main thread and ThumbnailReady tells the grids, which
// repaint the items that show that file. Reset (a new scan, back home) drops the queue and the
// cache, and work still running for an earlier generation is thrown away when it ends, so a
// picture never lands on the item of another file.
//
// Memory: the cache holds at most CacheBytes of pictures (about 2,000 thumbnails by default),
// whatever the size of the library. Main thread, except the decoding itself.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // Makes the thumbnail of a file named by its key (NSFileData::StoredKey): by default the stored
    // file is found and LoadThumbnail makes it. Any thread.
    using Maker = std::function<QImage(const QString& key)>;

    static constexpr qint64 kDefaultCacheBytes = 96LL << 20;
    static constexpr int kDefaultQueue = 512;
    static constexpr int kMaxFailed = 100000;

    // The application's loader.
    static ThumbnailLoader* shareInstance();

    explicit ThumbnailLoader(Maker maker = {}, int threads = 0, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The cached thumbnail of a file (its stored key); null when not made yet or failed.
    QImage Thumbnail(const QString& key) const;
    // Whether the file's thumbnail could not be made (not a picture, unreadable).
    bool Failed(const QString& key) const { return FailedKeys.contains(key); }
    // Asks for a file's thumbnail unless it is cached, failed or already asked for (then it moves
    // to the front of the queue).
    void Request(const QString& key);
    // Drops the queue and the cache; results of work running now are dropped when they arrive.
    void Reset();

    void SetCacheBytes(qint64 bytes);
    qint64 CacheBytes() const { return Cache.maxCost(); }
    qint64 CachedBytes() const { return Cache.totalCost(); }
    int CachedCount() const { return Cache.count(); }
    int QueuedCount() const { return int(Queue.size()); }
    int RunningCount() const { return nRunning; }
    // Waits for the running work (tests, shutdown).
    void WaitForDone();

signals:
    // A thumbnail was made (or failed) for the file.
    void ThumbnailReady(const QString& key);

private:
    void StartMore();
    void Finished(quint64 generation, const QString& key, const QImage& image);

    Maker MakeThumbnail;
    QThreadPool Pool;
    int nThreads = 2;
    int nRunning = 0;
    quint64 Generation = 0;
    QCache<QString, QImage> Cache;
    QHash<QString, char> FailedKeys;
    std::deque<QString> Queue;     // front: newest request
    QHash<QString, char> Queued;   // in Queue
    QHash<QString, char> Running;  // being made now (this generation)
    std::shared_ptr<char> Alive;   // results posted after this object went are dropped
};
