#include "core/platform/http_client.h"

namespace marlevo {

HttpStatusError::HttpStatusError(int statusCode, const QString& reasonPhrase, const QUrl& url)
    : std::runtime_error(describe(statusCode, reasonPhrase, url).toStdString())
    , m_statusCode(statusCode)
    , m_url(url) {}

QString HttpStatusError::describe(int statusCode, const QString& reasonPhrase, const QUrl& url) {
    const QString status =
        QString(QStringLiteral("HTTP ") + QString::number(statusCode) + u' ' + reasonPhrase)
            .trimmed();
    return status + QStringLiteral(" (") + url.toDisplayString() + u')';
}

} // namespace marlevo
