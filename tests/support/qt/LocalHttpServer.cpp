/*
 * Answers HTTP requests from a script on a thread with its own event loop, and records each
 * complete request for the test to inspect. A connection goes through Accept, which gathers bytes
 * until head and body are complete, then Take picks the reply and Send or SendPieces writes it and
 * closes. The script and the records are shared between the caller's thread and the server thread
 * under one mutex, while the sockets and the listening server are touched on the server thread
 * alone. The constructor returns only once the port is known, and Stop must run while that
 * thread's event loop still turns.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 8 * 1024 * 1024;

// Codes without a case get the filler "Status", so a test can script other numbers too.
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

struct LocalHttpServer::Impl {
    // Shared with the server thread, under `mutex`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Reply> queue;
    std::map<QByteArray, Reply> routes;
    Reply fallback = Reply::Text(404, "<html><body>not found</body></html>");
    std::vector<Request> requests;
    int connections = 0;
    int maxRequests = 0;
    quint16 port = 0;

    // Lives on the server thread.
    QThread thread;
    QTcpServer* server = nullptr;  // made and deleted on `thread`

    // The caller holds `mutex`. A queued reply wins over a route whatever the path; routes match
    // without the query, so "/a?x=1" looks up "/a".
    Reply Take(const QByteArray& path)
    {
        if (!queue.empty()) {
            Reply r = queue.front();
            queue.pop_front();
            return r;
        }
        const QByteArray bare = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
        const auto it = routes.find(bare);
        return it != routes.end() ? it->second : fallback;
    }

    void Accept(QTcpSocket* socket)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++connections;
            // The limit compares recorded requests, not connections, so a connection that never
            // completes a request doesn't use it up.
            if (static_cast<int>(requests.size()) >= maxRequests) {
                socket->abort();
                // The disconnected handler that deletes sockets is connected further down, so a
                // refused socket has to be scheduled for deletion here.
                socket->deleteLater();
                return;
            }
        }
        // readyRead may fire many times for one request; the bytes so far and the handled flag
        // live as long as the connected lambda.
        auto buffer = std::make_shared<QByteArray>();
        auto handled = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, handled] {
            // One request per connection: later bytes are drained and dropped, matching the
            // "Connection: close" sent with the reply.
            if (*handled) {
                socket->readAll();
                return;
            }
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer->size() > kMaxHead) socket->abort();
                return;
            }
            Request request;
            request.head = buffer->left(end);
            // Splitting at LF leaves a CR on each line, which trimmed() removes. value() yields an
            // empty string for a missing part, so a malformed request line gives an empty method
            // or path instead of an out-of-range access.
            const QList<QByteArray> lines = request.head.split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon <= 0) continue;
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            // A missing or unreadable length counts as 0, which completes the request at the blank
            // line.
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            if (length < 0 || length > kMaxBody) {
                socket->abort();
                return;
            }
            // The 4 is the blank-line separator: with end at 100 and a length of 20, the request
            // is complete at 124 bytes.
            if (buffer->size() - (end + 4) < length) return;  // wait for the rest of the body
            request.body = buffer->mid(end + 4, length);
            *handled = true;
            Reply reply;
            {
                // Picking the reply and recording happen under one lock. Waiters are woken before
                // the reply goes out, so WaitForRequests can return while the client still waits
                // for its answer.
                std::lock_guard<std::mutex> lock(mutex);
                reply = Take(request.path);
                requests.push_back(request);
            }
            changed.notify_all();
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.delayMs, socket, [guard, reply] {
                if (guard) Send(guard, reply);
            });
        });
    }

    static void Send(QTcpSocket* socket, const Reply& reply)
    {
        if (reply.closeWithoutReply) {
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.sendContentLength) {
            // Announces the full body, before cutAfter shortens it: a 100-byte body cut after 10
            // says 100 and sends 10.
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        QByteArray body = reply.body;
        if (reply.cutAfter >= 0) body = body.left(reply.cutAfter);
        if (reply.chunkSize <= 0) {
            socket->write(body);
            // disconnectFromHost() closes after pending bytes are written; abort() would discard
            // them.
            socket->disconnectFromHost();
            return;
        }
        SendPieces(QPointer<QTcpSocket>(socket), body, 0, reply.chunkSize, reply.chunkDelayMs);
    }

    // Sends one piece, then schedules itself from the event loop, so other connections are served
    // during the pauses. Ten bytes in pieces of 4 go out as 4, 4 and 2; an empty body closes at
    // once.
    static void SendPieces(QPointer<QTcpSocket> socket, QByteArray body, qsizetype from, int size, int pause)
    {
        if (!socket) return;
        socket->write(body.mid(from, size));
        socket->flush();
        from += size;
        if (from >= body.size()) {
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(pause, socket,
                           [socket, body, from, size, pause] { SendPieces(socket, body, from, size, pause); });
    }
};

LocalHttpServer::LocalHttpServer(int maxRequests, int lifetimeMs) : impl_(std::make_unique<Impl>())
{
    impl_->maxRequests = maxRequests;
    impl_->thread.start();
    Impl* impl = impl_.get();
    std::mutex started;
    std::condition_variable ready;
    bool listening = false;
    // The listening socket must be made on the server thread: a helper object there makes it.
    QObject* starter = new QObject;
    starter->moveToThread(&impl_->thread);
    QMetaObject::invokeMethod(starter, [&, impl, starter, lifetimeMs] {
        impl->server = new QTcpServer;
        // One signal may stand for several waiting connections, hence the loop until none is left.
        QObject::connect(impl->server, &QTcpServer::newConnection, impl->server, [impl] {
            while (QTcpSocket* socket = impl->server->nextPendingConnection()) impl->Accept(socket);
        });
        // Port 0 lets the system choose a free port, so servers in parallel tests don't collide.
        impl->server->listen(QHostAddress::LocalHost, 0);
        // Ending the lifetime closes the sockets but keeps the server object, which Stop still
        // deletes. With the server as context, the timer lapses if Stop comes first.
        QTimer::singleShot(lifetimeMs, impl->server, [impl] {
            impl->server->close();
            for (QTcpSocket* socket : impl->server->findChildren<QTcpSocket*>()) socket->abort();
        });
        {
            std::lock_guard<std::mutex> lock(started);
            impl->port = impl->server->serverPort();
            listening = true;
        }
        ready.notify_all();
        starter->deleteLater();
    });
    std::unique_lock<std::mutex> lock(started);
    ready.wait(lock, [&] { return listening; });
}

LocalHttpServer::~LocalHttpServer()
{
    // The order matters: Stop posts work to the thread and waits for it, which needs the event
    // loop that quit() ends. A QThread must have finished before it is destroyed.
    Stop();
    impl_->thread.quit();
    impl_->thread.wait();
}

void LocalHttpServer::Stop()
{
    Impl* impl = impl_.get();
    // A second call, such as the destructor's after an explicit Stop, finds no server and returns.
    if (!impl->thread.isRunning() || impl->server == nullptr) return;
    // Sockets and server must be closed on their own thread. The blocking call would deadlock if
    // made from that thread.
    QMetaObject::invokeMethod(
        impl->server,
        [impl] {
            impl->server->close();
            for (QTcpSocket* socket : impl->server->findChildren<QTcpSocket*>()) socket->abort();
            delete impl->server;
            impl->server = nullptr;
        },
        Qt::BlockingQueuedConnection);
}

quint16 LocalHttpServer::Port() const { return impl_->port; }

QString LocalHttpServer::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port); }

QUrl LocalHttpServer::Url(const QString& path) const { return QUrl(BaseUrl() + path); }

void LocalHttpServer::Enqueue(const Reply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queue.push_back(reply);
}

void LocalHttpServer::Route(const QByteArray& path, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[path] = reply;
}

void LocalHttpServer::SetDefault(const Reply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fallback = reply;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

int LocalHttpServer::ConnectionCount() const
{
    // Includes connections refused over the limit and those that never sent a full request.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->connections;
}

bool LocalHttpServer::WaitForRequests(int count, int timeoutMs) const
{
    // The count is a total since construction, not of new arrivals; false means the time ran out
    // first.
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return static_cast<int>(impl_->requests.size()) >= count; });
}
