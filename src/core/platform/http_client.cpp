/*
 * Builds the readable texts of the two HTTP failure types and keeps their details for callers: a
 * status error reads like "HTTP 404 Not Found (url)", and a body-size error takes one of four
 * phrasings, chosen by whether a length was announced and whether an exact size was expected.
 */
#include "core/platform/http_client.h"

namespace marlevo {

namespace {

QString describeBodySize(qint64 expectedBytes, qint64 limitBytes, qint64 actualBytes,
                         bool announced, const QUrl& url) {
    QString text;
    // An announced length that differs from the exact size: announced 900, expected 1000 gives
    // "announces 900 bytes, expected 1000".
    if (announced && expectedBytes > 0) {
        text = QStringLiteral("The answer announces %1 bytes, expected %2")
                   .arg(actualBytes)
                   .arg(expectedBytes);
    } else if (announced) {
        // Announced, with no exact size known: the announced length is over the unknown-size
        // limit.
        text = QStringLiteral("The answer announces %1 bytes, more than the limit of %2 bytes "
                              "for a file of unknown size")
                   .arg(actualBytes)
                   .arg(limitBytes);
    } else if (expectedBytes > 0) {
        // Not announced: actualBytes here counts what had arrived when the body grew past the
        // expected size.
        text = QStringLiteral("The body passed the expected %1 bytes (%2 received)")
                   .arg(expectedBytes)
                   .arg(actualBytes);
    } else {
        // Only the limit is named; actualBytes does not appear in this text.
        text = QStringLiteral("The body passed the limit of %1 bytes for a file of unknown size")
                   .arg(limitBytes);
    }
    return text + QStringLiteral(" (") + url.toDisplayString() + u')';
}

} // namespace

HttpStatusError::HttpStatusError(int statusCode, const QString& reasonPhrase, const QUrl& url)
    : std::runtime_error(describe(statusCode, reasonPhrase, url).toStdString())
    , m_statusCode(statusCode)
    , m_url(url) {}

QString HttpStatusError::describe(int statusCode, const QString& reasonPhrase, const QUrl& url) {
    // trimmed() drops the trailing space when the reason phrase is empty, so status 500 without a
    // phrase reads "HTTP 500".
    const QString status =
        QString(QStringLiteral("HTTP ") + QString::number(statusCode) + u' ' + reasonPhrase)
            .trimmed();
    return status + QStringLiteral(" (") + url.toDisplayString() + u')';
}

HttpBodySizeError::HttpBodySizeError(qint64 expectedBytes, qint64 limitBytes, qint64 actualBytes,
                                     bool announced, const QUrl& url)
    : std::runtime_error(
          describeBodySize(expectedBytes, limitBytes, actualBytes, announced, url).toStdString())
    , m_expectedBytes(expectedBytes)
    , m_limitBytes(limitBytes)
    , m_actualBytes(actualBytes)
    , m_announced(announced) {}

} // namespace marlevo
