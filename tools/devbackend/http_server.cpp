#include "http_server.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace marlevo::devbackend {

namespace {

// Qt's own read buffer per socket; what is not read yet stays with the kernel.
constexpr qint64 kSocketReadBufferBytes = 64 * 1024;
// Answers not yet taken by the client: past this, the next request waits.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// A closing connection whose peer does not finish the close is dropped after this.
constexpr int kLingerMs = 2000;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray decodeQueryPart(QByteArray part) {
    part.replace('+', ' ');
    return QByteArray::fromPercentEncoding(part);
}

} // namespace

QList<QPair<QString, QString>> HttpRequest::queryItems() const {
    QList<QPair<QString, QString>> items;
    for (const QByteArray& piece : rawQuery.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        const QByteArray key = eq < 0 ? piece : piece.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        items.append(
            {QString::fromUtf8(decodeQueryPart(key)), QString::fromUtf8(decodeQueryPart(value))});
    }
    return items;
}

std::optional<QString> HttpRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : queryItems())
        if (key == name)
            return value;
    return std::nullopt;
}

HttpResponse HttpResponse::json(int status, const QJsonDocument& document) {
    HttpResponse response;
    response.status = status;
    response.body = document.toJson(QJsonDocument::Compact);
    response.withHeader("Content-Type", "application/json; charset=utf-8");
    return response;
}

HttpResponse HttpResponse::empty(int status) {
    HttpResponse response;
    response.status = status;
    return response;
}

namespace {

// Acknowledges received data at once. Clients that leave Nagle's algorithm on
// (QNetworkAccessManager does) hold the tail of a large request body until
// the previous segment is acknowledged; with the receiver's delayed
// acknowledgement that costs about 40 ms per large request on loopback.
// Linux turns quick acknowledgement off again by itself, so it is renewed
// on every read.
void acknowledgeQuickly(QTcpSocket* socket) {
#if defined(TCP_QUICKACK)
    const int on = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on,
                 sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

QByteArray errorHead(int status) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (status == 503)
        head += "Retry-After: 1\r\n";
    return head + "\r\n";
}

// A Content-Length value: decimal digits only, no sign, no blanks.
std::optional<qint64> parseLength(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

struct HttpServer::Connection {
    enum class Phase { Idle, Head, Body, Closing };

    explicit Connection(QTcpSocket* s)
        : socket(s)
        , timer(new QTimer(s)) {
        timer->setSingleShot(true);
    }

    QTcpSocket* socket;
    QTimer* timer; // owned by the socket, so it never outlives it
    Phase phase = Phase::Idle;
    QByteArray buffer; // bytes read and not consumed yet
    HttpRequest request;
    qint64 bodyLength = 0;
    bool closeAfter = false;
    bool http10 = false;
    QElapsedTimer started; // the current request's first byte
};

HttpServer::HttpServer(Handler handler, const ServerLimits& limits)
    : handler_(std::move(handler))
    , limits_(limits) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

HttpServer::~HttpServer() {
    for (auto& [socket, connection] : connections_) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (connections_.size() >= static_cast<std::size_t>(limits_.maxConnections)) {
            // Over the cap: answered at once and closed, never read.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kLingerMs, socket, [socket] { socket->abort(); });
            socket->write(errorHead(503));
            socket->disconnectFromHost();
            continue;
        }
        socket->setReadBufferSize(kSocketReadBufferBytes);
        auto connection = std::make_unique<Connection>(socket);
        // A new connection has the header time to begin its first request;
        // one that sends nothing is closed without an answer.
        connection->timer->start(limits_.headerTimeoutMs);
        QObject::connect(connection->timer, &QTimer::timeout, socket,
                         [this, socket] { timeOut(socket); });
        connections_.emplace(socket, std::move(connection));
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void HttpServer::serve(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    Connection& connection = *found->second;
    acknowledgeQuickly(socket);
    while (step(connection)) {
    }
}

void HttpServer::timeOut(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    Connection& connection = *found->second;
    switch (connection.phase) {
    case Connection::Phase::Idle:
        connection.phase = Connection::Phase::Closing;
        connection.timer->start(kLingerMs);
        socket->disconnectFromHost();
        return;
    case Connection::Phase::Head:
    case Connection::Phase::Body:
        closeWith(connection, 408);
        return;
    case Connection::Phase::Closing:
        socket->abort(); // may delete the connection
        return;
    }
}

void HttpServer::closeWith(Connection& connection, int status) {
    connection.phase = Connection::Phase::Closing;
    connection.buffer.clear();
    connection.timer->start(kLingerMs);
    QTcpSocket* socket = connection.socket;
    socket->write(errorHead(status));
    socket->flush();
#if defined(__linux__)
    // Only the sending side is closed at first: what the client still sends
    // (the rest of a refused body) is read and dropped until it closes too,
    // or the linger time ends. Closing at once would reset the connection
    // and the client could lose the answer.
    if (socket->bytesToWrite() == 0 &&
        ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR) == 0) {
        socket->skip(socket->bytesAvailable());
        return;
    }
#endif
    socket->disconnectFromHost(); // may delete the connection
}

bool HttpServer::step(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    switch (connection.phase) {
    case Connection::Phase::Closing:
        socket->skip(socket->bytesAvailable());
        return false;
    case Connection::Phase::Idle:
        if (connection.buffer.isEmpty() && socket->bytesAvailable() == 0)
            return false;
        // A client that sends requests without reading the answers is held
        // back by not reading its requests either.
        if (socket->bytesToWrite() > kMaxUnsentBytes)
            return false;
        connection.phase = Connection::Phase::Head;
        connection.started.start();
        connection.timer->start(limits_.headerTimeoutMs);
        return true;
    case Connection::Phase::Head: {
        const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0)
            return parseHead(connection, headEnd);
        if (connection.buffer.size() > limits_.maxHeaderBytes) {
            closeWith(connection, 431);
            return false;
        }
        // Never more than the header limit (and its blank line) is held.
        const qint64 room = limits_.maxHeaderBytes + 4 - connection.buffer.size();
        const QByteArray chunk = socket->read(room);
        if (chunk.isEmpty())
            return false;
        connection.buffer += chunk;
        return true;
    }
    case Connection::Phase::Body: {
        if (connection.buffer.size() >= connection.bodyLength) {
            return respond(connection);
        }
        const QByteArray chunk = socket->read(connection.bodyLength - connection.buffer.size());
        if (chunk.isEmpty())
            return false;
        connection.buffer += chunk;
        return true;
    }
    }
    return false;
}

bool HttpServer::parseHead(Connection& connection, qsizetype headEnd) {
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    connection.buffer.remove(0, headEnd + 4);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        closeWith(connection, 400);
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    int lengthHeaders = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-length")
            ++lengthHeaders;
        request.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    if (request.headers.contains("transfer-encoding")) {
        closeWith(connection, 411);
        return false;
    }
    const QByteArray lengthText = request.header("content-length");
    const std::optional<qint64> length =
        lengthHeaders == 0 ? std::optional<qint64>(0) : parseLength(lengthText);
    if (!length || lengthHeaders > 1) {
        closeWith(connection, 400);
        return false;
    }
    // Refused before any of the body is read.
    if (*length > limits_.maxBodyBytes) {
        closeWith(connection, 413);
        return false;
    }
    connection.request = std::move(request);
    connection.bodyLength = *length;
    // Room for exactly the body, so the buffer never grows past it.
    connection.buffer.reserve(*length);
    connection.http10 = requestLine[2] == "HTTP/1.0";
    connection.closeAfter =
        connection.request.header("connection").toLower() == "close" || connection.http10;
    connection.phase = Connection::Phase::Body;
    connection.timer->start(
        qMax<qint64>(0, limits_.requestTimeoutMs - connection.started.elapsed()));
    if (connection.bodyLength > connection.buffer.size() &&
        connection.request.header("expect").toLower() == "100-continue" && !connection.http10)
        connection.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

bool HttpServer::respond(Connection& connection) {
    HttpRequest request = std::move(connection.request);
    request.body = connection.buffer.left(connection.bodyLength);
    connection.buffer.remove(0, connection.bodyLength);
    connection.request = {};
    connection.bodyLength = 0;

    const HttpResponse response = handler_(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.status != 204)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += connection.closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    QTcpSocket* socket = connection.socket;
    socket->write(head);
    if (response.status != 204)
        socket->write(response.body);
    if (connection.closeAfter) {
        connection.phase = Connection::Phase::Closing;
        connection.buffer.clear();
        connection.timer->start(kLingerMs);
        socket->disconnectFromHost(); // may delete the connection
        return false;
    }
    connection.phase = Connection::Phase::Idle;
    connection.timer->start(limits_.idleTimeoutMs);
    return true;
}

} // namespace marlevo::devbackend
