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

constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxQueued = 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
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

} // namespace

struct HttpTestServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray input;
    bool busy = false;
    // The response being sent.
    HttpTestRoute route;
    qint64 sent = 0;
    qint64 limit = 0;
    bool dropAtEnd = false;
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
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(256);
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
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
    m_maxInFlight = m_inFlight.load();
    m_connections = 0;
}

void HttpTestServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        auto* connection = new Connection;
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            connection->input += connection->socket->readAll();
            processRequests(connection);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection, socket] {
            if (connection->busy) {
                connection->busy = false;
                --m_inFlight;
            }
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, socket, [connection] { delete connection; });
    }
}

void HttpTestServer::processRequests(Connection* connection) {
    while (!connection->busy) {
        const qsizetype end = connection->input.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = connection->input.left(end);
        connection->input.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        QString userAgent;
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
        const int now = ++m_inFlight;
        int seen = m_maxInFlight.load();
        while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
        }
        answer(connection, path);
    }
}

void HttpTestServer::answer(Connection* connection, const QString& path) {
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
    if (!route) {
        route = HttpTestRoute::withStatus(404);
    }
    if (route->neverAnswer)
        return;
    connection->route = *route;
    auto start = [this, connection] {
        QTcpSocket* socket = connection->socket;
        if (!socket || !connection->busy)
            return;
        const HttpTestRoute& r = connection->route;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' +
                          reasonPhrase(r.status) +
                          "\r\nContent-Length: " + QByteArray::number(r.bodyLength()) +
                          "\r\nContent-Type: application/octet-stream\r\n"
                          "Connection: keep-alive\r\n\r\n";
        socket->write(head);
        connection->sent = 0;
        connection->limit = r.bodyLength();
        connection->dropAtEnd = false;
        if (r.dropAfter >= 0 && r.dropAfter < connection->limit) {
            connection->limit = r.dropAfter;
            connection->dropAtEnd = true;
        }
        pump(connection);
    };
    if (route->delayMs > 0)
        QTimer::singleShot(route->delayMs, Qt::PreciseTimer, connection->socket, start);
    else
        start();
}

void HttpTestServer::pump(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || !connection->busy)
        return;
    const HttpTestRoute& r = connection->route;
    while (connection->sent < connection->limit && socket->bytesToWrite() < kMaxQueued) {
        const qint64 n = std::min(kChunk, connection->limit - connection->sent);
        if (r.generatedSize >= 0) {
            static const QByteArray pattern = [] {
                QByteArray bytes(kChunk + 26, Qt::Uninitialized);
                for (qint64 i = 0; i < bytes.size(); ++i)
                    bytes[i] = generatedByte(i);
                return bytes;
            }();
            socket->write(pattern.constData() + connection->sent % 26, n);
        } else {
            socket->write(r.body.constData() + connection->sent, n);
        }
        connection->sent += n;
    }
    if (connection->sent >= connection->limit && socket->bytesToWrite() == 0)
        finishResponse(connection);
}

void HttpTestServer::finishResponse(Connection* connection) {
    connection->busy = false;
    --m_inFlight;
    if (connection->dropAtEnd) {
        connection->socket->disconnectFromHost();
        return;
    }
    processRequests(connection);
}

} // namespace marlevo::test
