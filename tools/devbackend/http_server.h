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
#include <optional>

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

// A small HTTP/1.1 server: Content-Length bodies, keep-alive, one request
// handled at a time on the event loop.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

private:
    void accept();
    void serve(QTcpSocket* socket);

    Handler handler_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace marlevo::devbackend
