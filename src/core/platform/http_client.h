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

// A body that does not fit the size the caller allowed; the transfer was
// stopped at once. Either the answer announced another length (its
// Content-Length, or the length of a local file), or more bytes arrived than
// allowed, in which case actualBytes counts those received so far (the body
// holds at least that many).
class HttpBodySizeError : public std::runtime_error {
public:
    // expectedBytes: the exact size asked for, or 0 or less when it was not
    // known and limitBytes applied instead.
    HttpBodySizeError(qint64 expectedBytes, qint64 limitBytes, qint64 actualBytes, bool announced,
                      const QUrl& url);

    qint64 expectedBytes() const { return m_expectedBytes; }
    qint64 limitBytes() const { return m_limitBytes; }
    qint64 actualBytes() const { return m_actualBytes; }
    bool announced() const { return m_announced; }

private:
    qint64 m_expectedBytes;
    qint64 m_limitBytes;
    qint64 m_actualBytes;
    bool m_announced;
};

// One HTTP client, opened for a batch of transfers and closed after it.
class HttpClient {
public:
    // The most bytes a body of unknown size may hold (512 MiB): the largest
    // media file is far below it, and a server that sends without end is
    // stopped long before the disk fills.
    static constexpr qint64 unknownSizeLimit = 512LL * 1024 * 1024;

    virtual ~HttpClient() = default;

    // Sends a GET request and streams the body of a successful answer into a
    // new file at filePath, without holding the body in memory. The file is
    // created exclusively: an existing file or link at filePath fails the
    // transfer (remove a stale file first). Gives the number of bytes written.
    //
    // expectedBytes > 0: the body must hold exactly that many bytes. An
    // announced length that differs, or a body that grows past it, stops the
    // transfer at once with HttpBodySizeError. A body that ends short is
    // written and its length given; the caller decides.
    // expectedBytes <= 0: the size is not known; the client's limit for such
    // bodies (unknownSizeLimit unless configured) applies the same way.
    //
    // Throws HttpStatusError for a status outside 200..299, HttpBodySizeError
    // as above and std::runtime_error for a network, time-out or write
    // failure; on any failure the file is removed again. file:// URLs are
    // copied from the local file the same way.
    virtual QCoro::Task<qint64> downloadToFile(QUrl url, QString filePath,
                                               qint64 expectedBytes) = 0;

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
