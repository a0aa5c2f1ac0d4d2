#include "http_server.h"

#include <QTcpSocket>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace marlevo::devbackend {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;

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

HttpServer::HttpServer(Handler handler)
    : handler_(std::move(handler)) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        buffers_.insert(socket, {});
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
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

} // namespace

void HttpServer::serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    acknowledgeQuickly(socket);

    auto fail = [&](int status) {
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' +
                                reasonPhrase(status) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(head);
        socket->disconnectFromHost();
        buffer.clear();
    };

    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > kMaxHeaderBytes)
                fail(431);
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            fail(400);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
        }
        if (request.header("transfer-encoding").toLower().contains("chunked")) {
            fail(411);
            return;
        }
        bool lengthOk = true;
        const QByteArray lengthText = request.header("content-length");
        const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
        if (!lengthOk || length < 0) {
            fail(400);
            return;
        }
        if (length > kMaxBodyBytes) {
            fail(413);
            return;
        }
        if (buffer.size() < headerEnd + 4 + length)
            return; // wait for the rest of the body
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const HttpResponse response = handler_(request);
        const bool close =
            request.header("connection").toLower() == "close" || requestLine[2] == "HTTP/1.0";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.status != 204)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        socket->write(head);
        if (response.status != 204)
            socket->write(response.body);
        if (close) {
            socket->disconnectFromHost();
            return;
        }
    }
}

} // namespace marlevo::devbackend
