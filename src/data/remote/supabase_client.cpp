/*
 * Implements the backend client over HTTP: email sign-in, sign-up and sign-out, user metadata
 * updates, token refresh, session persistence, and row select, upsert and delete against the REST
 * table endpoint. Every request goes through send, which adds the API key, refuses redirects and
 * returns failures as a Response. sendTable adds the bearer token, refreshes near expiry and
 * retries once after a 401. The session lives in m_session, alongside a generation counter that
 * sign-in, restore and drop raise, so a coroutine resuming after a change can detect it and
 * discard its result. Refreshes and credential writes are each serialised through a shared
 * PendingOperation that later callers wait on, and a lifetime token lets every step stop once the
 * client is destroyed.
 */
#include "data/remote/supabase_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace marlevo {

Q_LOGGING_CATEGORY(lcBackend, "marlevo.backend")

using namespace Qt::Literals::StringLiterals;

namespace {

// Applied per request as Qt's transfer timeout: 20 s without progress aborts the reply. The reply
// then has no HTTP status, so send reports it as a network failure.
constexpr int kTransferTimeoutMs = 20000;

// A body that is empty, malformed or not a JSON object becomes an empty object, so callers fall
// through to their defaults.
QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// The order of keys sets precedence: the first non-empty string wins. The result is empty when no
// key matches.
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

[[noreturn]] void throwReleased() {
    throw std::runtime_error("The backend client was released");
}

QByteArray bearer(const QString& accessToken) {
    return QByteArray("Bearer ") + accessToken.toUtf8();
}

// The path is appended to the base URL's own path, so a base with a path prefix keeps it. A
// non-empty query replaces any query already on the base.
QUrl endpoint(QUrl base, const QString& path, const QString& query = {}) {
    base.setPath(base.path() + path);
    if (!query.isEmpty())
        base.setQuery(query);
    return base;
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

} // namespace

// The id is read unconditionally and is empty if it is missing or not a string. Email and metadata
// stay unset unless present with the right JSON type.
BackendUser parseUserJson(const QJsonObject& json) {
    BackendUser user;
    user.id = json.value("id"_L1).toString();
    if (json.value("email"_L1).isString())
        user.email = json.value("email"_L1).toString();
    if (json.value("user_metadata"_L1).isObject())
        user.userMetadata = json.value("user_metadata"_L1).toObject();
    return user;
}

// A session needs string tokens, a user object and one of the two lifetimes, with expires_in
// preferred. If any of these is missing, the whole answer is rejected rather than filled with
// defaults.
std::optional<BackendSession> parseSessionJson(const QJsonObject& json, qint64 nowSeconds) {
    const QJsonValue access = json.value("access_token"_L1);
    const QJsonValue refresh = json.value("refresh_token"_L1);
    if (!access.isString() || !refresh.isString() || !json.value("user"_L1).isObject())
        return std::nullopt;
    BackendSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    session.user = parseUserJson(json.value("user"_L1).toObject());
    // The lifetime counts from our own clock: the server's "expires_at" is
    // on its clock, which may be ahead of ours.
    const QJsonValue expiresIn = json.value("expires_in"_L1);
    const QJsonValue expiresAt = json.value("expires_at"_L1);
    // Example: expires_in 3600 read at nowSeconds 1000 gives expiresAt 4600.
    if (expiresIn.isDouble())
        session.expiresAt = nowSeconds + static_cast<qint64>(expiresIn.toDouble());
    else if (expiresAt.isDouble())
        session.expiresAt = static_cast<qint64>(expiresAt.toDouble());
    else
        return std::nullopt;
    return session;
}

// Only the absolute expires_at is stored, with no expires_in. A restore then takes that instant
// unchanged instead of restarting the lifetime from the restore time.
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

// The message is taken from msg, message, error_description, then error. The code is taken from a
// string code member, else from error_code or error. With nothing usable, the message names the
// HTTP status and the code is empty.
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

// Sorts a failed table answer into three kinds of exception. 401 and 403 become BackendAuthError.
// 5xx, 408, 413, 429 and anything below 400 become a plain runtime_error. Every other 4xx becomes
// BackendTableError, so a caller catching that type sees only those remaining client errors.
void throwTableFailure(int status, const QByteArray& body) {
    if (status == 401 || status == 403) {
        // The session, not the table: an expired or revoked token, a row
        // the learner may not write. Never a sign of the older layout.
        const BackendTableError reply = tableErrorFrom(status, body);
        qCWarning(lcBackend).noquote() << "table request refused the session: HTTP" << status
                                       << reply.code() << reply.message();
        throw BackendAuthError(reply.message(), reply.code(), status);
    }
    if (status >= 500 || status == 408 || status == 413 || status == 429 || status < 400) {
        const QString message = firstText(objectOf(body), {"message", "msg", "error"});
        throw std::runtime_error((message.isEmpty()
                                      ? u"Backend error (HTTP %1)"_s.arg(status)
                                      : u"Backend error (HTTP %1): %2"_s.arg(status).arg(message))
                                     .toStdString());
    }
    throw tableErrorFrom(status, body);
}

// A null clock is rejected because expiry checks and the ticker both need it. Credentials may be
// null, in which case nothing is stored or restored. Replies are not auto-deleted because send
// reads the status and body after the await and disposes of the reply itself.
SupabaseClient::SupabaseClient(QUrl baseUrl, QString publishableKey, std::shared_ptr<Clock> clock,
                               std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : BackendClient(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_publishableKey(std::move(publishableKey))
    , m_clock(std::move(clock))
    , m_credentials(std::move(credentials)) {
    if (!m_clock)
        throw std::invalid_argument("SupabaseClient needs a clock");
    m_network.setAutoDeleteReplies(false);
}

SupabaseClient::~SupabaseClient() {
    // Steps still waiting see the client gone before any member is.
    m_lifetime.end();
    m_ticker.reset();
}

qint64 SupabaseClient::nowSeconds() const {
    return m_clock->now().toSecsSinceEpoch();
}

// Does nothing when a ticker already runs, so repeated sign-ins or refreshes start only one. Every
// 30 s it checks whether the token is due for refresh.
void SupabaseClient::startTicker() {
    if (m_ticker)
        return;
    m_ticker = m_clock->startPeriodic(std::chrono::seconds(30), [this] { runTicker(); });
}

// Failures are only logged. The next tick tries again, and a definitive refusal has already
// dropped the session inside runRefresh.
QCoro::Task<> SupabaseClient::runTicker() {
    try {
        co_await refreshIfDue();
    } catch (const std::exception& e) {
        qCDebug(lcBackend) << "token refresh failed:" << e.what();
    }
}

// Restores the stored session, refreshes it if it is near expiry, then announces initialSession
// with whatever session results, possibly none. The event is emitted even when nothing was stored
// or the stored text did not parse, unless the client was destroyed meanwhile.
QCoro::Task<> SupabaseClient::initialize() {
    const LifetimeGuard::Token alive = m_lifetime.token();
    const quint64 generation = m_sessionGeneration;
    std::optional<QString> stored;
    if (m_credentials)
        stored = co_await m_credentials->readSecret(kSessionSecretKey);
    if (!alive)
        co_return;
    if (generation != m_sessionGeneration) {
        // Signed in or out while the store was read: that session stands.
        qCDebug(lcBackend) << "the stored session is ignored: the session changed meanwhile";
        stored.reset();
    }
    if (stored) {
        const std::optional<BackendSession> session =
            parseSessionJson(objectOf(stored->toUtf8()), nowSeconds());
        if (session) {
            m_session = session;
            // Raising the generation makes requests started before the restore discard their
            // answers.
            ++m_sessionGeneration;
            startTicker();
            try {
                // A failed restore refresh is only logged. If it dropped the session, m_session is
                // empty by the time the event below reports it.
                co_await refreshIfDue();
            } catch (const std::exception& e) {
                qCDebug(lcBackend) << "restoring the session failed:" << e.what();
            }
            if (!alive)
                co_return;
        }
    }
    emit authStateChanged(AuthStateEvent{AuthStateEvent::Kind::initialSession, m_session});
}

// Never throws on an HTTP status. Status 0 (no answer) and any 3xx are flagged as networkFailed,
// and everything else is returned for the caller to judge. It throws only when the client was
// destroyed during the await.
QCoro::Task<SupabaseClient::Response>
SupabaseClient::send(QByteArray method, QUrl url, QByteArray body, bool authApi,
                     QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The key, the tokens and the password go to the configured host only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("apikey", m_publishableKey.toUtf8());
    if (authApi)
        request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    if (!body.isEmpty())
        request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    for (const auto& [name, value] : extraHeaders)
        request.setRawHeader(name, value);

    const LifetimeGuard::Token alive = m_lifetime.token();
    ++m_requestCount;
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    co_await qCoro(reply).waitForFinished();
    if (!alive)
        throwReleased();
    Response out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    if (out.status == 0) {
        out.networkFailed = true;
        out.networkError = reply->errorString();
    } else if (out.status >= 300 && out.status < 400) {
        out.networkFailed = true;
        out.networkError =
            u"the backend answered with a redirect (HTTP %1), which is not followed"_s.arg(
                out.status);
    }
    reply->deleteLater();
    co_return out;
}

// The generation is captured after the pre-emptive refresh, so the request counts from the session
// that refresh left. Failures become exceptions only after the retry logic, through throwNetwork
// or throwTableFailure.
QCoro::Task<SupabaseClient::Response>
SupabaseClient::sendTable(QByteArray method, QUrl url, QByteArray body,
                          QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    co_await refreshIfDue();
    if (!alive)
        throwReleased();
    const quint64 generation = m_sessionGeneration;
    Response r;
    // Sends at most twice: once, then once more after a 401 when a token was sent. Example: token
    // A draws a 401, the refresh yields B and the second send uses B. A second 401 then breaks out
    // because attempt is 1.
    for (int attempt = 0;; ++attempt) {
        const QString token = m_session ? m_session->accessToken : QString();
        auto headers = extraHeaders;
        if (!token.isEmpty())
            headers.append({QByteArray("Authorization"), bearer(token)});
        r = co_await send(method, url, body, false, headers);
        if (generation != m_sessionGeneration) {
            qCDebug(lcBackend) << "a table answer for a session that has ended is dropped";
            throw BackendAuthError(u"The session changed while a table request ran"_s,
                                   u"session_changed"_s, 0);
        }
        if (r.status != 401 || token.isEmpty() || attempt > 0)
            break;
        // The service refused the access token before our clock says it
        // expires (revoked, or a server clock ahead of ours): refresh once,
        // unless another request already did, and send once more.
        qCDebug(lcBackend) << "the access token was refused; refreshing it once";
        if (m_session->accessToken == token) {
            try {
                // tokenRefused lets runRefresh drop the session on a definitive refusal, even
                // though our clock still counts the token as valid.
                co_await refreshSession(true);
            } catch (const BackendAuthError& e) {
                qCWarning(lcBackend).noquote()
                    << "the access token was refused and its refresh too:" << e.code()
                    << e.message();
                throw;
            }
            if (!alive)
                throwReleased();
        }
        if (generation != m_sessionGeneration || !m_session)
            throw BackendAuthError(u"The session ended while a table request ran"_s,
                                   u"session_changed"_s, 0);
        if (m_session->accessToken == token)
            break; // no new token came of it (a shared refresh failed): refused
    }
    // The transport error is checked only here, after the generation check inside the loop, so a
    // session change is reported in preference to a network failure.
    if (r.networkFailed)
        throwNetwork(r);
    if (!isSuccess(r.status))
        throwTableFailure(r.status, r.body);
    co_return r;
}

// Refreshes only when the token is within kExpiryMarginSeconds of expiry or past it. With no
// session there is nothing to do.
QCoro::Task<> SupabaseClient::refreshIfDue() {
    if (!m_session || m_session->expiresAt - nowSeconds() > kExpiryMarginSeconds)
        co_return;
    co_await refreshSession(false);
}

// A joining caller returns once the running refresh settles, without seeing that refresh's
// failure; only the starter rethrows it. m_refresh is cleared before finish(), and only while it
// still points at this operation.
QCoro::Task<> SupabaseClient::refreshSession(bool tokenRefused) {
    if (!m_session)
        co_return;
    if (m_refresh) {
        // A refresh token is single-use: join the refresh under way.
        const std::shared_ptr<PendingOperation> running = m_refresh;
        co_await running->settled();
        co_return;
    }
    const auto operation = std::make_shared<PendingOperation>();
    m_refresh = operation;
    const LifetimeGuard::Token alive = m_lifetime.token();
    std::exception_ptr failure;
    try {
        co_await runRefresh(tokenRefused);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive && m_refresh == operation)
        m_refresh.reset();
    operation->finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SupabaseClient::runRefresh(bool tokenRefused) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    const quint64 generation = m_sessionGeneration;
    // m_userRevision rises with each user update. A difference after the await means the refresh
    // answer carries an older user.
    const quint64 userRevision = m_userRevision;
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"refresh_token"_s, m_session->refreshToken}})
            .toJson(QJsonDocument::Compact);
    const QUrl url = endpoint(m_baseUrl, u"/auth/v1/token"_s, u"grant_type=refresh_token"_s);
    const Response r = co_await send(QByteArray("POST"), url, body, true, {});
    if (!alive)
        throwReleased();
    if (generation != m_sessionGeneration || !m_session) {
        // Signed out, or signed in again, while the refresh ran.
        qCDebug(lcBackend) << "a token refresh of a session that has ended is dropped";
        co_return;
    }
    if (r.networkFailed || r.status >= 500) {
        // Try again later; the current token stays in use until it expires.
        if (r.networkFailed)
            throwNetwork(r);
        throw std::runtime_error(u"Backend error (HTTP %1)"_s.arg(r.status).toStdString());
    }
    if (!isSuccess(r.status)) {
        // Example: a 400 refusal while our clock still gives the token a minute only throws and
        // keeps the session. The same refusal after expiry, or on a retry for a refused token,
        // drops the session first.
        const BackendAuthError error = authErrorFrom(r.status, r.body);
        // A definitive refusal ends the session once its access token is of
        // no more use: expired by our clock, or refused by the service.
        if (tokenRefused || m_session->expiresAt <= nowSeconds()) {
            qCDebug(lcBackend) << "the session ended: its refresh token was refused";
            co_await dropSession();
        }
        throw error;
    }
    std::optional<BackendSession> session = parseSessionJson(objectOf(r.body), nowSeconds());
    // A 2xx answer without a usable session throws but keeps the current session.
    if (!session)
        throw BackendAuthError(u"The refresh answer holds no session"_s, {}, r.status);
    if (userRevision != m_userRevision)
        session->user = m_session->user; // updated while the refresh ran
    // tokenRefreshed does not raise the generation, so table requests in flight stay valid and
    // retry with the new token.
    co_await adoptSession(*session, AuthStateEvent::Kind::tokenRefreshed);
}

// Only signedIn raises the generation; refreshes and user updates keep the same logical session.
// m_session is set before the store write, so other requests use the new tokens at once.
QCoro::Task<> SupabaseClient::adoptSession(BackendSession session, AuthStateEvent::Kind kind) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_session = session;
    if (kind == AuthStateEvent::Kind::signedIn)
        ++m_sessionGeneration;
    const quint64 generation = m_sessionGeneration;
    startTicker();
    co_await persistSession();
    if (!alive)
        co_return;
    if (generation != m_sessionGeneration) {
        // Replaced or cleared while it was stored: that change announces itself.
        qCDebug(lcBackend) << "a session replaced while it was stored is not announced";
        co_return;
    }
    emit authStateChanged(AuthStateEvent{kind, m_session});
}

// Clears the session in memory and stops the ticker before the stored copy is deleted. signedOut
// is emitted only if no newer sign-in happened during the delete.
QCoro::Task<> SupabaseClient::dropSession() {
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_session.reset();
    ++m_sessionGeneration;
    const quint64 generation = m_sessionGeneration;
    m_ticker.reset();
    co_await persistSession();
    if (!alive || generation != m_sessionGeneration)
        co_return;
    emit authStateChanged(AuthStateEvent{AuthStateEvent::Kind::signedOut, std::nullopt});
}

// Writes are serialised. A caller arriving during a write sets m_persistAgain and waits, and the
// loop then writes again from the newest m_session, so the store ends with the latest state rather
// than the last caller's. Example: a refresh adopts new tokens while the sign-in write runs, so
// the loop runs a second time with the refreshed session. Store failures are logged, never thrown.
QCoro::Task<> SupabaseClient::persistSession() {
    if (!m_credentials)
        co_return;
    if (m_persisting) {
        // The write under way stores the newest state before it ends.
        m_persistAgain = true;
        const std::shared_ptr<PendingOperation> running = m_persisting;
        co_await running->settled();
        co_return;
    }
    const auto operation = std::make_shared<PendingOperation>();
    m_persisting = operation;
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The shared_ptr copy keeps the store alive across the awaits, even if the client is destroyed
    // meanwhile.
    const std::shared_ptr<CredentialStore> store = m_credentials;
    bool again = true;
    while (again) {
        m_persistAgain = false;
        const std::optional<BackendSession> session = m_session;
        QString failure;
        try {
            if (session) {
                const QString text = QString::fromUtf8(
                    QJsonDocument(sessionToJson(*session)).toJson(QJsonDocument::Compact));
                if (!co_await store->writeSecret(kSessionSecretKey, text))
                    qCDebug(lcBackend) << "no credential store: the session is kept in memory only";
            } else {
                co_await store->deleteSecret(kSessionSecretKey);
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            qCDebug(lcBackend).noquote() << "the credential store failed:" << failure;
        // Once the client is gone no member may be touched, so the loop ends and m_persisting is
        // left alone.
        if (!alive)
            break;
        again = m_persistAgain;
    }
    if (alive)
        m_persisting.reset();
    operation->finish();
}

// Needs no lifetime check of its own: send throws if the client was destroyed. adoptSession raises
// the generation, so requests of any earlier session discard their answers.
QCoro::Task<> SupabaseClient::signInWithEmail(QString email, QString password) {
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"email"_s, email}, {u"password"_s, password}})
            .toJson(QJsonDocument::Compact);
    const QUrl url = endpoint(m_baseUrl, u"/auth/v1/token"_s, u"grant_type=password"_s);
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

// An answer without tokens adopts no session. It yields just the user when it carries a top-level
// id, otherwise an empty result.
QCoro::Task<SignUpResult> SupabaseClient::signUpWithEmail(QString email, QString password,
                                                          QJsonObject metadata) {
    const QByteArray body =
        QJsonDocument(
            QJsonObject{{u"email"_s, email}, {u"password"_s, password}, {u"data"_s, metadata}})
            .toJson(QJsonDocument::Compact);
    const QUrl url = endpoint(m_baseUrl, u"/auth/v1/signup"_s);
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
    const LifetimeGuard::Token alive = m_lifetime.token();
    // A refresh under way ends first, so that its answer cannot bring the
    // session back and the sign-out carries the newest token.
    while (m_refresh) {
        const std::shared_ptr<PendingOperation> running = m_refresh;
        co_await running->settled();
        if (!alive)
            co_return;
    }
    if (!m_session)
        co_return;
    const quint64 generation = m_sessionGeneration;
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArray("Authorization"), bearer(m_session->accessToken)});
    const QUrl url = endpoint(m_baseUrl, u"/auth/v1/logout"_s, u"scope=global"_s);
    QString failure;
    try {
        // The local session ends whatever the service answers.
        const Response r = co_await send(QByteArray("POST"), url, QByteArray(), true, headers);
        // Only a network failure, or a status other than 2xx, 401, 403 or 404, is logged. Either
        // way the local session is dropped below.
        if (r.networkFailed ||
            (!isSuccess(r.status) && r.status != 401 && r.status != 403 && r.status != 404)) {
            qCDebug(lcBackend) << "sign-out not confirmed by the service, status" << r.status;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive)
        co_return;
    if (!failure.isEmpty())
        qCDebug(lcBackend).noquote() << "sign-out request failed:" << failure;
    if (generation != m_sessionGeneration) {
        // Signed in again (or out) meanwhile: that later change stands.
        qCDebug(lcBackend) << "the session changed during the sign-out; it is kept";
        co_return;
    }
    co_await dropSession();
}

// Requires a session after the pre-emptive refresh, and throws a no_session auth error otherwise.
// The answer replaces only the user part of the session.
QCoro::Task<> SupabaseClient::updateUserMetadata(QJsonObject data) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    co_await refreshIfDue();
    if (!alive)
        throwReleased();
    if (!m_session)
        throw BackendAuthError(u"Not signed in"_s, u"no_session"_s, 401);
    const quint64 generation = m_sessionGeneration;
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"data"_s, data}}).toJson(QJsonDocument::Compact);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArray("Authorization"), bearer(m_session->accessToken)});
    const QUrl url = endpoint(m_baseUrl, u"/auth/v1/user"_s);
    const Response r = co_await send(QByteArray("PUT"), url, body, true, headers);
    if (generation != m_sessionGeneration || !m_session) {
        qCDebug(lcBackend) << "a user update of a session that has ended is dropped";
        throw BackendAuthError(u"The session changed while the user was updated"_s,
                               u"session_changed"_s, 0);
    }
    if (r.networkFailed)
        throwNetwork(r);
    if (!isSuccess(r.status))
        throw authErrorFrom(r.status, r.body);
    BackendSession next = *m_session; // with the tokens of a refresh made meanwhile
    next.user = parseUserJson(objectOf(r.body));
    // Raising the revision tells a refresh still in flight to keep this user rather than the one
    // in its answer.
    ++m_userRevision;
    co_await adoptSession(next, AuthStateEvent::Kind::userUpdated);
}
// Each key and value is percent-encoded on its own, with comma and dot left as they are in values
// so column lists and the eq. prefix keep their form. Example: select "a,b" and id "eq.x y" give
// select=a,b&id=eq.x%20y. The query is set in StrictMode because it is already fully encoded.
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

// Applies a single equality filter, column=eq.value. Array elements that are not objects are
// skipped, and a body that is not an array throws.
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
    const QJsonArray array = doc.array();
    for (const QJsonValue& row : array) {
        if (row.isObject())
            rows.append(row.toObject());
    }
    co_return rows;
}

// More than one matching row throws a BackendTableError with status 406 rather than picking one.
// No match gives nullopt.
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

// Empty input sends nothing. The Prefer header asks for rows conflicting on conflictColumns to be
// merged rather than rejected, and for no body in reply, so the answer is not read.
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

// Each pair becomes an eq. filter, and the filters are joined with &.
QCoro::Task<> SupabaseClient::deleteRows(QString table, QList<QPair<QString, QString>> equals) {
    QList<QPair<QString, QString>> query;
    for (const auto& [column, value] : equals)
        query.append({column, u"eq."_s + value});
    co_await sendTable(QByteArray("DELETE"), tableUrl(table, query), QByteArray(), {});
}

} // namespace marlevo
