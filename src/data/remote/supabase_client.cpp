#include "data/remote/supabase_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace marlevo {

Q_LOGGING_CATEGORY(lcBackend, "marlevo.backend")

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kTransferTimeoutMs = 20000;

QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString firstText(const QJsonObject& o, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return {};
}

[[noreturn]] void throwNetwork(const SupabaseClient::Response& r) {
    throw std::runtime_error(QString(u"Network error: "_s + r.networkError).toStdString());
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

} // namespace

BackendUser parseUserJson(const QJsonObject& json) {
    BackendUser user;
    user.id = json.value("id"_L1).toString();
    if (json.value("email"_L1).isString())
        user.email = json.value("email"_L1).toString();
    if (json.value("user_metadata"_L1).isObject())
        user.userMetadata = json.value("user_metadata"_L1).toObject();
    return user;
}

std::optional<BackendSession> parseSessionJson(const QJsonObject& json, qint64 nowSeconds) {
    const QJsonValue access = json.value("access_token"_L1);
    const QJsonValue refresh = json.value("refresh_token"_L1);
    if (!access.isString() || !refresh.isString() || !json.value("user"_L1).isObject())
        return std::nullopt;
    BackendSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    session.user = parseUserJson(json.value("user"_L1).toObject());
    const QJsonValue expiresAt = json.value("expires_at"_L1);
    if (expiresAt.isDouble())
        session.expiresAt = static_cast<qint64>(expiresAt.toDouble());
    else if (json.value("expires_in"_L1).isDouble())
        session.expiresAt =
            nowSeconds + static_cast<qint64>(json.value("expires_in"_L1).toDouble());
    else
        return std::nullopt;
    return session;
}

QJsonObject sessionToJson(const BackendSession& session) {
    QJsonObject user{{u"id"_s, session.user.id}};
    if (session.user.email)
        user.insert(u"email"_s, *session.user.email);
    if (session.user.userMetadata)
        user.insert(u"user_metadata"_s, *session.user.userMetadata);
    return {{u"access_token"_s, session.accessToken},
            {u"refresh_token"_s, session.refreshToken},
            {u"expires_at"_s, static_cast<double>(session.expiresAt)},
            {u"user"_s, user}};
}

BackendAuthError authErrorFrom(int status, const QByteArray& body) {
    const QJsonObject o = objectOf(body);
    QString message = firstText(o, {"msg", "message", "error_description", "error"});
    QString code = o.value("code"_L1).isString() ? o.value("code"_L1).toString()
                                                 : firstText(o, {"error_code", "error"});
    if (message.isEmpty())
        message = u"Authentication failed (HTTP %1)"_s.arg(status);
    return BackendAuthError(message, code, status);
}

BackendTableError tableErrorFrom(int status, const QByteArray& body) {
    const QJsonObject o = objectOf(body);
    QString message = firstText(o, {"message", "msg", "error"});
    if (message.isEmpty())
        message = u"Table request rejected (HTTP %1)"_s.arg(status);
    const QJsonValue code = o.value("code"_L1);
    return BackendTableError(message, code.isString() ? code.toString() : QString(), status);
}

SupabaseClient::SupabaseClient(QUrl baseUrl, QString publishableKey, std::shared_ptr<Clock> clock,
                               std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : BackendClient(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_publishableKey(std::move(publishableKey))
    , m_clock(std::move(clock))
    , m_credentials(std::move(credentials)) {
    m_network.setAutoDeleteReplies(false);
}

SupabaseClient::~SupabaseClient() = default;

qint64 SupabaseClient::nowSeconds() const {
    return m_clock->now().toSecsSinceEpoch();
}

void SupabaseClient::startTicker() {
    if (m_ticker)
        return;
    m_ticker = m_clock->startPeriodic(std::chrono::seconds(30), [this] { runTicker(); });
}

QCoro::Task<> SupabaseClient::runTicker() {
    try {
        co_await refreshIfDue();
    } catch (const std::exception& e) {
        qCDebug(lcBackend) << "token refresh failed:" << e.what();
    }
}

QCoro::Task<> SupabaseClient::initialize() {
    std::optional<QString> stored;
    if (m_credentials)
        stored = co_await m_credentials->readSecret(kSessionSecretKey);
    if (stored) {
        const std::optional<BackendSession> session =
            parseSessionJson(objectOf(stored->toUtf8()), nowSeconds());
        if (session) {
            m_session = session;
            startTicker();
            try {
                co_await refreshIfDue();
            } catch (const std::exception& e) {
                qCDebug(lcBackend) << "restoring the session failed:" << e.what();
            }
        }
    }
    emit authStateChanged(AuthStateEvent{AuthStateEvent::Kind::initialSession, m_session});
}

QCoro::Task<SupabaseClient::Response>
SupabaseClient::send(QByteArray method, QUrl url, QByteArray body, bool authApi,
                     QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setRawHeader("apikey", m_publishableKey.toUtf8());
    if (authApi)
        request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    if (!body.isEmpty())
        request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    for (const auto& [name, value] : extraHeaders)
        request.setRawHeader(name, value);

    QPointer<SupabaseClient> self(this);
    ++m_requestCount;
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    co_await qCoro(reply).waitForFinished();
    Response out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    if (out.status == 0) {
        out.networkFailed = true;
        out.networkError = reply->errorString();
    }
    reply->deleteLater();
    if (!self)
        throw std::runtime_error("The backend client was released");
    co_return out;
}

QCoro::Task<SupabaseClient::Response>
SupabaseClient::sendTable(QByteArray method, QUrl url, QByteArray body,
                          QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    co_await refreshIfDue();
    auto headers = extraHeaders;
    if (m_session)
        headers.append(
            {QByteArray("Authorization"), QByteArray("Bearer " + m_session->accessToken.toUtf8())});
    Response r = co_await send(method, url, body, false, headers);
    if (r.networkFailed)
        throwNetwork(r);
    if (r.status >= 500)
        throw std::runtime_error(u"Backend error (HTTP %1)"_s.arg(r.status).toStdString());
    if (!isSuccess(r.status))
        throw tableErrorFrom(r.status, r.body);
    co_return r;
}

QCoro::Task<> SupabaseClient::refreshIfDue() {
    if (!m_session || m_session->expiresAt - nowSeconds() > kExpiryMarginSeconds)
        co_return;
    if (m_refreshing) {
        // Another refresh is under way: a refresh token is single-use.
        QPointer<SupabaseClient> self(this);
        while (self && m_refreshing)
            co_await qCoro(this, &SupabaseClient::refreshFinished);
        co_return;
    }
    co_await refreshSession();
}

QCoro::Task<> SupabaseClient::refreshSession() {
    if (!m_session)
        co_return;
    m_refreshing = true;
    const QString refreshToken = m_session->refreshToken;
    Response r;
    bool failed = false;
    std::string failure;
    try {
        QUrl url = m_baseUrl;
        url.setPath(url.path() + u"/auth/v1/token"_s);
        url.setQuery(u"grant_type=refresh_token"_s);
        const QByteArray body = QJsonDocument(QJsonObject{{u"refresh_token"_s, refreshToken}})
                                    .toJson(QJsonDocument::Compact);
        r = co_await send(QByteArray("POST"), url, body, true, {});
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    }
    m_refreshing = false;
    emit refreshFinished();
    if (failed)
        throw std::runtime_error(failure);
    if (r.networkFailed || r.status >= 500) {
        // Try again later; the current token stays in use until it expires.
        if (r.networkFailed)
            throwNetwork(r);
        throw std::runtime_error(u"Backend error (HTTP %1)"_s.arg(r.status).toStdString());
    }
    if (!isSuccess(r.status)) {
        const BackendAuthError error = authErrorFrom(r.status, r.body);
        // A definitive refusal ends the session once its token has expired.
        if (m_session && m_session->expiresAt <= nowSeconds())
            co_await dropSession();
        throw error;
    }
    const std::optional<BackendSession> session = parseSessionJson(objectOf(r.body), nowSeconds());
    if (!session)
        throw BackendAuthError(u"The refresh answer holds no session"_s, {}, r.status);
    co_await adoptSession(*session, AuthStateEvent::Kind::tokenRefreshed);
}

QCoro::Task<> SupabaseClient::adoptSession(BackendSession session, AuthStateEvent::Kind kind) {
    m_session = session;
    startTicker();
    if (m_credentials) {
        const QString text =
            QString::fromUtf8(QJsonDocument(sessionToJson(session)).toJson(QJsonDocument::Compact));
        if (!co_await m_credentials->writeSecret(kSessionSecretKey, text))
            qCDebug(lcBackend) << "no credential store: the session is kept in memory only";
    }
    emit authStateChanged(AuthStateEvent{kind, m_session});
}

QCoro::Task<> SupabaseClient::dropSession() {
    m_session.reset();
    m_ticker.reset();
    if (m_credentials)
        co_await m_credentials->deleteSecret(kSessionSecretKey);
    emit authStateChanged(AuthStateEvent{AuthStateEvent::Kind::signedOut, std::nullopt});
}

QCoro::Task<> SupabaseClient::signInWithEmail(QString email, QString password) {
    QUrl url = m_baseUrl;
    url.setPath(url.path() + u"/auth/v1/token"_s);
    url.setQuery(u"grant_type=password"_s);
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"email"_s, email}, {u"password"_s, password}})
            .toJson(QJsonDocument::Compact);
    const Response r = co_await send(QByteArray("POST"), url, body, true, {});
    if (r.networkFailed)
        throwNetwork(r);
    if (!isSuccess(r.status))
        throw authErrorFrom(r.status, r.body);
    const std::optional<BackendSession> session = parseSessionJson(objectOf(r.body), nowSeconds());
    if (!session)
        throw BackendAuthError(u"The sign-in answer holds no session"_s, {}, r.status);
    co_await adoptSession(*session, AuthStateEvent::Kind::signedIn);
}

QCoro::Task<SignUpResult> SupabaseClient::signUpWithEmail(QString email, QString password,
                                                          QJsonObject metadata) {
    QUrl url = m_baseUrl;
    url.setPath(url.path() + u"/auth/v1/signup"_s);
    const QByteArray body =
        QJsonDocument(
            QJsonObject{{u"email"_s, email}, {u"password"_s, password}, {u"data"_s, metadata}})
            .toJson(QJsonDocument::Compact);
    const Response r = co_await send(QByteArray("POST"), url, body, true, {});
    if (r.networkFailed)
        throwNetwork(r);
    if (!isSuccess(r.status))
        throw authErrorFrom(r.status, r.body);
    const QJsonObject o = objectOf(r.body);
    SignUpResult result;
    // A session only when tokens and their lifetime are all present.
    if (o.contains("access_token"_L1) && o.contains("refresh_token"_L1) &&
        o.contains("expires_in"_L1)) {
        result.session = parseSessionJson(o, nowSeconds());
    }
    if (result.session) {
        result.user = result.session->user;
        co_await adoptSession(*result.session, AuthStateEvent::Kind::signedIn);
    } else if (o.value("id"_L1).isString()) {
        result.user = parseUserJson(o);
    }
    co_return result;
}

QCoro::Task<> SupabaseClient::signOut() {
    if (!m_session)
        co_return;
    QUrl url = m_baseUrl;
    url.setPath(url.path() + u"/auth/v1/logout"_s);
    url.setQuery(u"scope=global"_s);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append(
        {QByteArray("Authorization"), QByteArray("Bearer " + m_session->accessToken.toUtf8())});
    try {
        // The local session ends whatever the service answers.
        const Response r = co_await send(QByteArray("POST"), url, QByteArray(), true, headers);
        if (r.networkFailed ||
            (!isSuccess(r.status) && r.status != 401 && r.status != 403 && r.status != 404)) {
            qCDebug(lcBackend) << "sign-out not confirmed by the service, status" << r.status;
        }
    } catch (const std::exception& e) {
        qCDebug(lcBackend) << "sign-out request failed:" << e.what();
    }
    co_await dropSession();
}

QCoro::Task<> SupabaseClient::updateUserMetadata(QJsonObject data) {
    co_await refreshIfDue();
    if (!m_session)
        throw BackendAuthError(u"Not signed in"_s, u"no_session"_s, 401);
    QUrl url = m_baseUrl;
    url.setPath(url.path() + u"/auth/v1/user"_s);
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"data"_s, data}}).toJson(QJsonDocument::Compact);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append(
        {QByteArray("Authorization"), QByteArray("Bearer " + m_session->accessToken.toUtf8())});
    const Response r = co_await send(QByteArray("PUT"), url, body, true, headers);
    if (r.networkFailed)
        throwNetwork(r);
    if (!isSuccess(r.status))
        throw authErrorFrom(r.status, r.body);
    if (m_session) {
        BackendSession next = *m_session;
        next.user = parseUserJson(objectOf(r.body));
        co_await adoptSession(next, AuthStateEvent::Kind::userUpdated);
    }
}

QUrl SupabaseClient::tableUrl(const QString& table,
                              const QList<QPair<QString, QString>>& query) const {
    QByteArray encodedQuery;
    for (const auto& [key, value] : query) {
        if (!encodedQuery.isEmpty())
            encodedQuery += '&';
        encodedQuery += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value, ",.");
    }
    QUrl url = m_baseUrl;
    url.setPath(url.path() + u"/rest/v1/"_s + table);
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    return url;
}

QCoro::Task<QList<QJsonObject>> SupabaseClient::selectRows(QString table, QStringList columns,
                                                           QString column, QString value) {
    QList<QPair<QString, QString>> query;
    query.append({QStringLiteral("select"), columns.join(u',')});
    query.append({column, QString(QStringLiteral("eq.") + value)});
    const QUrl url = tableUrl(table, query);
    const Response r = co_await sendTable(QByteArray("GET"), url, QByteArray(), {});
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (!doc.isArray())
        throw std::runtime_error("The backend answered a table read without rows");
    QList<QJsonObject> rows;
    for (const QJsonValue& row : doc.array()) {
        if (row.isObject())
            rows.append(row.toObject());
    }
    co_return rows;
}

QCoro::Task<std::optional<QJsonObject>>
SupabaseClient::selectSingleRow(QString table, QStringList columns, QString column, QString value) {
    const QList<QJsonObject> rows = co_await selectRows(table, columns, column, value);
    if (rows.size() > 1)
        throw BackendTableError(u"Cannot coerce the result to a single JSON object"_s,
                                u"PGRST116"_s, 406);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<> SupabaseClient::upsertRows(QString table, QList<QJsonObject> rows,
                                         QString conflictColumns) {
    if (rows.isEmpty())
        co_return;
    QJsonArray array;
    for (const QJsonObject& row : rows)
        array.append(row);
    QList<QPair<QString, QString>> query;
    query.append({QStringLiteral("on_conflict"), conflictColumns});
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append(
        {QByteArray("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal")});
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    co_await sendTable(QByteArray("POST"), tableUrl(table, query), body, headers);
}

QCoro::Task<> SupabaseClient::deleteRows(QString table, QList<QPair<QString, QString>> equals) {
    QList<QPair<QString, QString>> query;
    for (const auto& [column, value] : equals)
        query.append({column, u"eq."_s + value});
    co_await sendTable(QByteArray("DELETE"), tableUrl(table, query), QByteArray(), {});
}

} // namespace marlevo
