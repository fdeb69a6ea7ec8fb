/*
 * Fetches pictures by address, a limited number at a time, and keeps them in a cache bounded by
 * cost. Image returns a cached picture or queues the address and returns a null image; StartMore
 * moves addresses from the queue into transfers, and Finished decodes the reply, records the
 * outcome, emits ImageReady and starts the next. States holds queued, running and failed
 * addresses, while a finished picture is known only by its place in Pictures. No lock is taken, so
 * calls belong on the fetcher's own thread.
 */
#include "NetImageFetcher.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QUrl>

#include <algorithm>

#include "HttpClient.h"

namespace {

constexpr int kMaxDecodedSide = 16384;

// The cache limit is counted in bytes of decoded pixels; the minimum of 1 keeps any entry from
// being free.
qint64 CostOf(const QImage& image) { return std::max<qint64>(1, image.sizeInBytes()); }

}  // namespace

QImage DecodeNetImage(const QByteArray& bytes, int maxSide)
{
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Tests the size the picture declares before its pixels are decoded, so a small reply cannot
    // demand a huge buffer. A format that cannot tell its size in advance is refused as well.
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide)
        return {};
    // With maxSide 200, a 4000 x 1000 picture is read as 200 x 50. One of 4000 x 10 would round to
    // 200 x 0, which expandedTo lifts to 200 x 1. A maxSide of 0 or less turns scaling off.
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide))
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

// The QPointer clears itself when the fetcher is deleted, by Shutdown or by the application as its
// parent. A second Shutdown then deletes null, which does nothing, and a later shareInstance makes
// a new fetcher.
QPointer<NetImageFetcher>& Shared()
{
    static QPointer<NetImageFetcher> fetcher;
    return fetcher;
}

}  // namespace

NetImageFetcher* NetImageFetcher::shareInstance()
{
    QPointer<NetImageFetcher>& shared = Shared();
    if (!shared) shared = new NetImageFetcher(QCoreApplication::instance());
    return shared;
}

void NetImageFetcher::Shutdown() { delete Shared().data(); }

NetImageFetcher::NetImageFetcher(QObject* parent) : QObject(parent), Pictures(kCacheBytes) {}

NetImageFetcher::~NetImageFetcher()
{
    // The transfers are children: deleting them ends their requests and network threads.
    const auto running = Running;
    Running.clear();
    for (const QPointer<HttpTransfer>& t : running) delete t.data();
}

QImage NetImageFetcher::Cached(const QString& address) const
{
    const QImage* image = Pictures.object(address);
    return image ? *image : QImage();
}

NetImageFetcher::State NetImageFetcher::StateOf(const QString& address) const
{
    // A picture pushed out of the cache has no entry in States either, so it reads as None and
    // Image fetches it again.
    if (Pictures.contains(address)) return State::Ready;
    return States.value(address, State::None);
}

QImage NetImageFetcher::Image(const QString& address)
{
    if (const QImage* image = Pictures.object(address)) return *image;
    const auto it = States.constFind(address);
    // Any known state ends here without a new request, so an address is not fetched twice at once,
    // and a failed one is not retried until Clear forgets it.
    if (it != States.constEnd()) {
        if (it.value() == State::Queued) {
            // Asked again: it is on screen now, so it goes first.
            const auto q = std::find(Queue.begin(), Queue.end(), address);
            if (q != Queue.end() && q != Queue.begin()) {
                Queue.erase(q);
                Queue.push_front(address);
            }
        }
        return {};
    }
    if (!HttpIsAllowedUrl(QUrl(address, QUrl::StrictMode))) {
        States.insert(address, State::Failed);
        return {};
    }
    States.insert(address, State::Queued);
    Queue.push_front(address);
    while (int(Queue.size()) > kMaxQueued) {
        // The oldest asker scrolled away long ago; it is asked again when it shows once more.
        States.remove(Queue.back());
        Queue.pop_back();
    }
    StartMore();
    return {};
}

// Running transfers are left alone, and their pictures still enter the emptied cache. Queued
// addresses are forgotten without an ImageReady.
void NetImageFetcher::Clear()
{
    Pictures.clear();
    for (const QString& address : Queue) States.remove(address);
    Queue.clear();
    for (auto it = States.begin(); it != States.end();) {
        if (it.value() == State::Failed) it = States.erase(it);
        else ++it;
    }
}

void NetImageFetcher::AbortAll()
{
    for (const QString& address : Queue) States.remove(address);
    Queue.clear();
    const auto running = Running;
    Running.clear();
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        States.remove(it.key());
        --nRunning;
        if (it.value()) {
            // Disconnected before the abort, so that a finished signal cannot reach Finished and
            // lower nRunning a second time for the same transfer.
            it.value()->disconnect(this);
            it.value()->abort();
        }
    }
}

void NetImageFetcher::StartMore()
{
    while (nRunning < kMaxRunning && !Queue.empty()) {
        const QString address = Queue.front();
        Queue.pop_front();
        States.insert(address, State::Running);
        HttpRequest request;
        request.url = QUrl(address, QUrl::StrictMode);
        request.maxBytes = kMaxBytes;
        request.hosts = Hosts;
        // The count, the state and the Running entry are all in place before start(), so Finished
        // finds them however soon the reply comes.
        ++nRunning;
        ++nSent;
        auto* transfer = new HttpTransfer(request, this);  // deletes itself after `finished`
        Running.insert(address, transfer);
        connect(transfer, &HttpTransfer::finished, this, [this, address](const HttpReply& reply) {
            Finished(address, reply.body, reply.ok() && reply.status == 200);
        });
        transfer->start();
    }
}

void NetImageFetcher::Finished(const QString& address, const QByteArray& body, bool ok)
{
    // The slot is freed and the outcome stored before the signal, so a receiver that calls Image
    // at once gets the picture, or its new request can use the free slot. ImageReady is emitted
    // for failures too; receivers tell them apart through StateOf.
    Running.remove(address);
    --nRunning;
    const QImage image = ok ? DecodeNetImage(body, kMaxSide) : QImage();
    States.remove(address);
    if (image.isNull()) States.insert(address, State::Failed);
    else Pictures.insert(address, new QImage(image), CostOf(image));
    emit ImageReady(address);
    StartMore();
}
