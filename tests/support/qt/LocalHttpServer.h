#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, running on a thread of its own so that a test
// may wait on its main thread (blocking requests, event loops) while the server answers.
//
// Replies are scripted: a queue of replies taken in order, else a reply per path, else the default
// (404). Each reply may set the status, headers and body, leave out Content-Length, cut the body
// short and close, wait before answering, send the body slowly in pieces, or close the connection
// without answering. Every request is recorded (method, path, headers, body, and the raw bytes of
// its head). The server is bounded: after `maxRequests` requests it closes further connections at
// once, and after `lifetimeMs` it stops by itself; it also stops when destroyed.
//
//   LocalHttpServer server;
//   server.Route("/update.htm", LocalHttpServer::Reply::Text(200, R"({"version":"2.0"})"));
//   QUrl url = server.Url("/update.htm");
//   ... run the code under test ...
//   ASSERT_EQ(server.Requests().size(), 1u);
//   EXPECT_EQ(server.Requests()[0].method, "GET");

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;  // besides Content-Length and Connection
        QByteArray body;
        bool sendContentLength = true;   // false: the body ends when the connection closes
        qint64 cutAfter = -1;            // >= 0: close after this many body bytes (length still announced)
        int delayMs = 0;                 // wait before the status line
        int chunkSize = 0;               // > 0: the body goes out in pieces of this size ...
        int chunkDelayMs = 0;            // ... with this pause between them
        bool closeWithoutReply = false;  // read the request, then close without a word

        static Reply Text(int status, const QByteArray& body)
        {
            Reply r;
            r.status = status;
            r.body = body;
            return r;
        }
    };

    struct Request {
        QByteArray method;
        QByteArray path;                       // with the query, as sent
        QMap<QByteArray, QByteArray> headers;  // names lower-cased; the last of repeated names
        QByteArray body;
        QByteArray head;  // the raw request line and headers
    };

    explicit LocalHttpServer(int maxRequests = 64, int lifetimeMs = 30000);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 Port() const;
    // "http://127.0.0.1:<port>" and that plus a path.
    QString BaseUrl() const;
    QUrl Url(const QString& path) const;

    // Scripting; may be called while the server runs.
    void Enqueue(const Reply& reply);                        // taken by the next request, in order
    void Route(const QByteArray& path, const Reply& reply);  // by path without the query
    void SetDefault(const Reply& reply);

    // What arrived so far.
    std::vector<Request> Requests() const;
    int ConnectionCount() const;
    // Waits (without an event loop of the caller) until `count` requests were recorded.
    bool WaitForRequests(int count, int timeoutMs) const;

    // Stops listening and closes every connection; done by itself at the end of the lifetime.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
