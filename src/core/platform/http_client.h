#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace marlevo {

// An answer whose status is outside 200..299. Its text is "HTTP <status>
// <reason phrase>" (trimmed), followed by the URL in parentheses.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int statusCode, const QString& reasonPhrase, const QUrl& url);

    int statusCode() const { return m_statusCode; }
    QUrl url() const { return m_url; }

    static QString describe(int statusCode, const QString& reasonPhrase, const QUrl& url);

private:
    int m_statusCode;
    QUrl m_url;
};

// One HTTP client, opened for a batch of transfers and closed after it.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends a GET request and streams the body of a successful answer into
    // the file at filePath (created or truncated), without holding the body
    // in memory. Gives the number of bytes written. Throws HttpStatusError
    // for a status outside 200..299 and std::runtime_error for a network,
    // time-out or write failure; on any failure the file is removed again.
    // file:// URLs are copied from the local file the same way.
    virtual QCoro::Task<qint64> downloadToFile(QUrl url, QString filePath) = 0;

    // Ends every transfer at once (each fails) and refuses new ones.
    virtual void close() = 0;
};

// Opens HTTP clients; every request of a client carries the user agent.
class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;

    virtual std::unique_ptr<HttpClient> open(const QString& userAgent) = 0;
};

} // namespace marlevo
