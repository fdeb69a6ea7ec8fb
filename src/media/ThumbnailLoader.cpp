/*
 * Makes thumbnails on a small thread pool and keeps them in a cache limited by bytes. Request puts
 * a path at the front of Queue, StartMore hands paths to the pool while fewer than nThreads are
 * running, and Finished stores the result, emits ThumbnailReady and starts more. Workers get
 * copies and their results return through PostToGui, so the containers have no lock and must be
 * used from the loader's own thread.
 */
#include "ThumbnailLoader.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "MediaImage.h"
#include "NSFileData.h"
#include "app/PostToGui.h"

ThumbnailLoader* ThumbnailLoader::shareInstance()
{
    static ThumbnailLoader* instance = [] {
        auto* loader = new ThumbnailLoader();
        if (auto* app = QCoreApplication::instance()) {
            // The first call may come from another thread, so the loader is moved to the
            // application's thread, where its slots then run.
            loader->moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, loader, [loader] {
                loader->Reset();
                loader->WaitForDone();
            });
        }
        return loader;
    }();
    return instance;
}

ThumbnailLoader::ThumbnailLoader(Maker maker, int threads, QObject* parent)
    : QObject(parent), MakeThumbnail(std::move(maker)), Alive(std::make_shared<char>(0))
{
    if (!MakeThumbnail) {
        MakeThumbnail = [](const QString& key) { return LoadThumbnail(NSFileData::StoredPathOfKey(key)); };
    }
    // Half the cores, held between 1 and 4: 1 core gives 0, raised to 1; 6 give 3; 16 give 8,
    // lowered to 4.
    nThreads = threads > 0 ? threads : std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    Pool.setMaxThreadCount(nThreads);
    Cache.setMaxCost(kDefaultCacheBytes);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Dropped before the wait, so workers that finish from now on find it expired and post
    // nothing.
    Alive.reset();
    Queue.clear();
    Pool.waitForDone();
}

QImage ThumbnailLoader::Thumbnail(const QString& path) const
{
    // Looking a picture up also marks it as recently used, which keeps it in the cache longer. A
    // null image means not made yet, failed or evicted.
    const QImage* image = Cache.object(path);
    return image ? *image : QImage();
}

void ThumbnailLoader::Request(const QString& path)
{
    // A failed path is not tried again until Reset clears FailedKeys.
    if (path.isEmpty() || Cache.contains(path) || FailedKeys.contains(path) || Running.contains(path)) return;
    if (Queued.contains(path)) {
        const auto it = std::find(Queue.begin(), Queue.end(), path);
        // A path asked for again while waiting moves to the front, as it is on screen now.
        if (it != Queue.begin() && it != Queue.end()) {
            Queue.erase(it);
            Queue.push_front(path);
        }
    } else {
        Queue.push_front(path);
        Queued.insert(path, 0);
        // Requests far behind the newest are of items scrolled past: dropped, asked again when shown.
        while (int(Queue.size()) > kDefaultQueue) {
            // Both containers must lose the path, or a later Request would take it for one still
            // waiting.
            Queued.remove(Queue.back());
            Queue.pop_back();
        }
    }
    StartMore();
}

void ThumbnailLoader::StartMore()
{
    while (nRunning < nThreads && !Queue.empty()) {
        const QString path = Queue.front();
        Queue.pop_front();
        Queued.remove(path);
        Running.insert(path, 0);
        ++nRunning;
        const quint64 generation = Generation;
        // Tested in the worker and again in the posted call, because the loader may be destroyed
        // between the two.
        std::weak_ptr<char> alive = Alive;
        Maker maker = MakeThumbnail;
        Pool.start([this, alive, maker, path, generation] {
            QImage image = maker(path);
            if (alive.expired()) return;
            PostToGui(this, [this, alive, generation, path, image = std::move(image)] {
                if (!alive.expired()) Finished(generation, path, image);
            });
        });
    }
}

void ThumbnailLoader::Finished(quint64 generation, const QString& path, const QImage& image)
{
    // Counted down for outdated results too: Reset leaves nRunning alone, since the workers go on
    // occupying their threads.
    --nRunning;
    // After a Reset the same path may be running again, so an outdated result must not remove its
    // entry or fill the cache.
    if (generation == Generation) {
        Running.remove(path);
        if (image.isNull()) {
            FailedKeys.insert(path, 0);
        } else {
            // The cache takes ownership of the new image; its cost is its size in bytes, at least
            // 1.
            Cache.insert(path, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
        }
        emit ThumbnailReady(path);
    }
    StartMore();
}

void ThumbnailLoader::Reset()
{
    // Running workers are not stopped; the new number makes Finished ignore what they bring.
    ++Generation;
    Queue.clear();
    Queued.clear();
    Running.clear();
    Cache.clear();
    FailedKeys.clear();
}

void ThumbnailLoader::SetCacheBytes(qint64 bytes) { Cache.setMaxCost(std::max<qint64>(1, bytes)); }

void ThumbnailLoader::WaitForDone() { Pool.waitForDone(); }
