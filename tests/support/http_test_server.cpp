/*
 * Serves scripted HTTP/1.1 responses on a loopback port, looking up each request path in the route
 * table, then in an optional fallback, and answering 404 when neither gives a route. Each accepted
 * socket gets a Connection record. The record collects the socket's input, cuts request heads out
 * of it one at a time and answers them in order. Bodies go out through pump() in bounded chunks
 * and can be delayed, dripped on a timer, cut short or never sent. The server keeps counts of
 * requests per path, user agents, connections, body bytes and in-flight requests for tests to
 * check. Routes, the fallback, per-path counts and user agents are read and changed only under
 * m_mutex.
 */
#include "support/http_test_server.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace marlevo::test {

namespace {

// Largest single write of body bytes; the generated pattern is sized from it.
constexpr qint64 kChunk = 256 * 1024;
// pump() stops queueing once this many bytes wait in the socket, and bytesWritten resumes it, so
// large bodies never sit whole in memory.
constexpr qint64 kMaxQueued = 1024 * 1024;

// Unknown status codes get a generic phrase; only the number on the status line varies.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 301:
        return QByteArrayLiteral("Moved Permanently");
    case 302:
        return QByteArrayLiteral("Found");
    case 307:
        return QByteArrayLiteral("Temporary Redirect");
    case 308:
        return QByteArrayLiteral("Permanent Redirect");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Status");
    }
}

// Header names compare case-insensitively after trimming, so " content-length" in a route's
// headers counts as a Content-Length header.
bool isContentLength(const QByteArray& name) {
    return name.trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0;
}

// Built once on first use: kChunk + 26 bytes, so a slice of up to kChunk bytes starting at any
// offset below 26 stays inside it.
const QByteArray& generatedPattern() {
    static const QByteArray pattern = [] {
        QByteArray bytes(kChunk + 26, Qt::Uninitialized);
        for (qint64 i = 0; i < bytes.size(); ++i)
            bytes[i] = generatedByte(i);
        return bytes;
    }();
    return pattern;
}

} // namespace

// Per-socket state, deleted when its socket is destroyed; lambdas hold the raw pointer, and the
// socket's QPointer turns null once the socket is gone.
struct HttpTestServer::Connection {
    // keepAlive reads the next request after the body, close disconnects, stall keeps the socket
    // open and the request counted as in flight.
    enum class End { keepAlive, close, stall };

    QPointer<QTcpSocket> socket;
    QByteArray input;
    // A request is being answered: later ones wait.
    bool busy = false;
    // It counts as in flight.
    bool counted = false;
    // Body bytes are still to go out for it.
    bool responding = false;
    // The response being sent.
    HttpTestRoute route;
    // Body bytes handed to the socket for the current response.
    qint64 sent = 0;
    // Body bytes this response will send: the route's body length, or cutAfter when that is
    // smaller.
    qint64 limit = 0;
    // Bytes that may go out by now (below limit while dripping).
    qint64 allowance = 0;
    // Chosen in startResponse from the headers and the cut settings; finishResponse acts on it.
    End end = End::keepAlive;
    // Parented to the socket, so it also dies with the socket; the QPointer reads null afterwards.
    QPointer<QTimer> drip;
};

HttpTestServer::HttpTestServer(QObject* parent)
    : QObject(parent) {}

HttpTestServer::~HttpTestServer() = default;

void HttpTestServer::setRoute(const QString& path, HttpTestRoute route) {
    QMutexLocker lock(&m_mutex);
    m_routes.insert(path, std::move(route));
}

void HttpTestServer::setFallback(Fallback fallback) {
    QMutexLocker lock(&m_mutex);
    m_fallback = std::move(fallback);
}

bool HttpTestServer::listen() {
    // Must be called before url() or port() give a usable port.
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(256);
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
    // Port 0 lets the system pick a free port, read back below.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    return true;
}

QUrl HttpTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

int HttpTestServer::requestCount(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    return m_requestCounts.value(path);
}

QStringList HttpTestServer::userAgents() const {
    QMutexLocker lock(&m_mutex);
    return m_userAgents;
}

void HttpTestServer::resetCounters() {
    QMutexLocker lock(&m_mutex);
    m_requestCounts.clear();
    m_userAgents.clear();
    m_totalRequests = 0;
    // The peak restarts from the requests still open, not from zero, so later peaks stay correct.
    m_maxInFlight = m_inFlight.load();
    m_connections = 0;
    m_bodyBytesSent = 0;
}

void HttpTestServer::onNewConnection() {
    // Drains every pending socket, since one signal can stand for several connections.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        auto* connection = new Connection;
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            // Input accumulates across reads; a head split over two packets is parsed once its
            // blank line arrives.
            connection->input += connection->socket->readAll();
            processRequests(connection);
        });
        // Each flush of queued bytes refills the socket queue and may finish the response.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection, socket] {
            // Stops pumping and releases the in-flight count (endRequest ignores a second call);
            // deleting the socket then deletes the Connection through the destroyed handler.
            connection->responding = false;
            endRequest(connection);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, socket, [connection] { delete connection; });
    }
}

void HttpTestServer::processRequests(Connection* connection) {
    // Handles pipelined requests: several heads may wait in input, but the next is parsed only
    // after the current response frees the connection.
    while (!connection->busy) {
        // A head without its terminating blank line stays buffered until more input comes.
        const qsizetype end = connection->input.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = connection->input.left(end);
        // Removes the head and its four-byte terminator, so the next loop sees the following
        // request.
        connection->input.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        // The path is the second space-separated token, query included: "GET /a?x=1 HTTP/1.1"
        // gives "/a?x=1"; a malformed line gives an empty path.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        QString userAgent;
        // Skipping the 11 characters of "user-agent:" and trimming also drops the trailing "\r"
        // left by the split on "\n"; without the header an empty string is recorded.
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                userAgent = QString::fromLatin1(line.mid(11).trimmed());
        }
        {
            QMutexLocker lock(&m_mutex);
            ++m_requestCounts[path];
            m_userAgents.append(userAgent);
        }
        ++m_totalRequests;
        connection->busy = true;
        connection->counted = true;
        // Raises the recorded peak to this count when it is larger; compare_exchange_weak reloads
        // `seen` on failure, so the loop ends when the peak is at least `now`.
        const int now = ++m_inFlight;
        int seen = m_maxInFlight.load();
        while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
        }
        answer(connection, path);
    }
}

void HttpTestServer::answer(Connection* connection, const QString& path) {
    // The route is copied under the lock, so the response keeps its settings even if setRoute
    // replaces the path's route meanwhile.
    std::optional<HttpTestRoute> route;
    Fallback fallback;
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_routes.constFind(path);
        if (found != m_routes.constEnd())
            route = *found;
        else
            fallback = m_fallback;
    }
    // Outside the lock: a fallback may read or reset the counters.
    if (!route && fallback)
        route = fallback(path);
    if (!route)
        route = HttpTestRoute::withStatus(404);
    // The request stays busy and in flight with nothing sent, until the client disconnects.
    if (route->neverAnswer)
        return;
    connection->route = *route;
    // The socket is the timer's context, so the delayed start is dropped if the socket goes away
    // first.
    if (route->delayMs > 0) {
        QTimer::singleShot(route->delayMs, Qt::PreciseTimer, connection->socket,
                           [this, connection] { startResponse(connection); });
    } else {
        startResponse(connection);
    }
}

void HttpTestServer::startResponse(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    // A delayed start can arrive after a disconnect; both checks make it a no-op then.
    if (!socket || !connection->busy)
        return;
    const HttpTestRoute& r = connection->route;
    // Without a Content-Length the server sets by itself, the client can only find the body's end
    // by the close, so such responses always use Connection: close.
    bool overridden = r.omitContentLength;
    for (const auto& [name, value] : r.headers) {
        if (isContentLength(name))
            overridden = true;
    }
    // e.g. status 404 with a 5-byte body and no extra headers: "HTTP/1.1 404 Not Found",
    // Content-Type, "Content-Length: 5", "Connection: keep-alive", blank line.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) +
                      "\r\nContent-Type: application/octet-stream\r\n";
    if (!overridden)
        head += "Content-Length: " + QByteArray::number(r.bodyLength()) + "\r\n";
    for (const auto& [name, value] : r.headers)
        head += name + ": " + value + "\r\n";
    head += overridden ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket->write(head);

    connection->sent = 0;
    connection->limit = r.bodyLength();
    connection->end = overridden ? Connection::End::close : Connection::End::keepAlive;
    // e.g. a 1000-byte body with cutAfter 400 sends 400 bytes under a header that still announces
    // 1000, then closes or stalls; cutAfter at or beyond the length changes nothing.
    if (r.cutAfter >= 0 && r.cutAfter < connection->limit) {
        connection->limit = r.cutAfter;
        connection->end =
            r.cut == HttpTestRoute::Cut::stall ? Connection::End::stall : Connection::End::close;
    }
    connection->responding = true;
    // Drip: e.g. dripBytes 100 and a limit of 250 allow 100 bytes at once, then 200 and 250 on
    // later ticks; the interval is at least 1 ms.
    if (r.dripBytes > 0) {
        connection->allowance = std::min(r.dripBytes, connection->limit);
        auto* timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(std::max(1, r.dripIntervalMs));
        connect(timer, &QTimer::timeout, this, [this, connection] {
            connection->allowance =
                std::min(connection->allowance + connection->route.dripBytes, connection->limit);
            pump(connection);
        });
        timer->start();
        connection->drip = timer;
    } else {
        connection->allowance = connection->limit;
    }
    // Sends what the allowance already permits without waiting for a tick or a bytesWritten.
    pump(connection);
}

void HttpTestServer::pump(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || !connection->responding)
        return;
    const HttpTestRoute& r = connection->route;
    // Writes chunks of at most kChunk until the allowance is used or 1 MiB is queued; the rest
    // follows on bytesWritten or the next drip tick.
    while (connection->sent < connection->allowance && socket->bytesToWrite() < kMaxQueued) {
        const qint64 n = std::min(kChunk, connection->allowance - connection->sent);
        if (r.generatedSize >= 0)
            socket->write(generatedPattern().constData() + connection->sent % 26, n);
        else
            socket->write(r.body.constData() + connection->sent, n);
        connection->sent += n;
        m_bodyBytesSent += n;
    }
    // Finishes only once the socket queue is empty, so a close never drops queued bytes; the final
    // bytesWritten brings pump back here.
    if (connection->sent >= connection->limit && socket->bytesToWrite() == 0)
        finishResponse(connection);
}

void HttpTestServer::finishResponse(Connection* connection) {
    connection->responding = false;
    // Stops further ticks; the allowance has reached the limit anyway.
    if (connection->drip)
        connection->drip->deleteLater();
    switch (connection->end) {
    case Connection::End::stall:
        // In flight until the client gives up.
        return;
    case Connection::End::close:
        // Busy for good: no later request on this connection is read.
        endRequest(connection);
        connection->socket->disconnectFromHost();
        return;
    case Connection::End::keepAlive:
        endRequest(connection);
        // Clearing busy lets a request already pipelined in input be answered right away.
        connection->busy = false;
        processRequests(connection);
        return;
    }
}

void HttpTestServer::endRequest(Connection* connection) {
    // Both finishResponse and the disconnect handler call this; the flag keeps m_inFlight from
    // being decremented twice for one request.
    if (!connection->counted)
        return;
    connection->counted = false;
    --m_inFlight;
}

} // namespace marlevo::test
