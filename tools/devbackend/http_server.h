#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace marlevo::devbackend {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                       // percent-encoded, without the query
    QByteArray rawQuery;                   // percent-encoded, without the "?"
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    // Query items decoded as PostgREST does: "+" is a blank, then percent-decoding.
    QList<QPair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString& name) const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(int status, const QJsonDocument& document);
    static HttpResponse empty(int status);
    HttpResponse& withHeader(const QByteArray& name, const QByteArray& value) {
        headers.append({name, value});
        return *this;
    }
};

// What one server accepts before it refuses or closes a connection.
struct ServerLimits {
    int maxConnections = 64;
    qsizetype maxHeaderBytes = 32 * 1024;
    qsizetype maxBodyBytes = 2 * 1024 * 1024;
    // From the first byte of a request (or from the accept) to the end of its headers.
    int headerTimeoutMs = 10'000;
    // From the first byte of a request to the end of its body.
    int requestTimeoutMs = 30'000;
    // A kept-alive connection waiting for its next request.
    int idleTimeoutMs = 30'000;
};

// A small HTTP/1.1 server: Content-Length bodies, keep-alive, one request
// handled at a time on the event loop. A connection never holds more than
// the header and body limits in memory: reading stops at the limit (TCP
// flow control holds the sender back), and a body declared larger than the
// limit is refused before any of it is read.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(Handler handler, const ServerLimits& limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

private:
    struct Connection;

    void accept();
    void serve(QTcpSocket* socket);
    void timeOut(QTcpSocket* socket);
    // Reads and answers what the socket holds; false once the connection is closing.
    bool step(Connection& connection);
    bool parseHead(Connection& connection, qsizetype headEnd);
    // Answers the request whose body has arrived; false once the connection is closing.
    bool respond(Connection& connection);
    void closeWith(Connection& connection, int status);

    Handler handler_;
    ServerLimits limits_;
    QTcpServer server_;
    std::unordered_map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
};

} // namespace marlevo::devbackend
