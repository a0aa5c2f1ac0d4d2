#pragma once

#include "core/config/backend_client.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/utils/lifetime_guard.h"
#include "core/utils/pending_operation.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>

namespace marlevo {

// BackendClient for Supabase: Auth v1 and PostgREST over HTTPS.
//
// The session (with its refresh token) is kept in the credential store, or
// only in memory where none is available. The access token is refreshed
// when it expires within 90 seconds by the injected clock: before each
// request and on a 30-second ticker. Concurrent refreshes share one request.
// A table request whose access token the service refuses (401) refreshes
// once and is sent once more.
//
// Every answer is checked against the session it was asked for: an answer
// that arrives after a sign-out or another sign-in (a late refresh, a late
// user update) is dropped, never adopted, stored or announced. Redirects are
// never followed: the key, the tokens and the password go to the configured
// host only.
class SupabaseClient final : public BackendClient {
    Q_OBJECT
public:
    SupabaseClient(QUrl baseUrl, QString publishableKey, std::shared_ptr<Clock> clock,
                   std::shared_ptr<CredentialStore> credentials, QObject* parent = nullptr);
    ~SupabaseClient() override;

    // Restores the session of an earlier launch, refreshing it when due.
    QCoro::Task<> initialize();

    std::optional<BackendSession> currentSession() const override { return m_session; }

    QCoro::Task<> signInWithEmail(QString email, QString password) override;
    QCoro::Task<SignUpResult> signUpWithEmail(QString email, QString password,
                                              QJsonObject metadata) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> updateUserMetadata(QJsonObject data) override;

    QCoro::Task<QList<QJsonObject>> selectRows(QString table, QStringList columns, QString column,
                                               QString value) override;
    QCoro::Task<std::optional<QJsonObject>> selectSingleRow(QString table, QStringList columns,
                                                            QString column, QString value) override;
    QCoro::Task<> upsertRows(QString table, QList<QJsonObject> rows,
                             QString conflictColumns) override;
    QCoro::Task<> deleteRows(QString table, QList<QPair<QString, QString>> equals) override;

    // Refreshes now when the access token expires within the margin.
    QCoro::Task<> refreshIfDue();

    // The URL of a table request, for inspection: values are percent-encoded
    // ("+" as %2B) since PostgREST reads "+" as a blank.
    QUrl tableUrl(const QString& table, const QList<QPair<QString, QString>>& query) const;

    // Requests sent so far (for diagnostics and benchmarks).
    int requestCount() const { return m_requestCount; }

    static constexpr qint64 kExpiryMarginSeconds = 90;
    static inline const QString kSessionSecretKey = QStringLiteral("supabase-session");

    struct Response {
        int status = 0;
        QByteArray body;
        bool networkFailed = false;
        QString networkError;
    };

private:
    QCoro::Task<Response> send(QByteArray method, QUrl url, QByteArray body, bool authApi,
                               QList<QPair<QByteArray, QByteArray>> extraHeaders);
    QCoro::Task<Response> sendTable(QByteArray method, QUrl url, QByteArray body,
                                    QList<QPair<QByteArray, QByteArray>> extraHeaders);
    // Refreshes now, or joins the refresh under way. tokenRefused: the
    // service has refused the access token, so a refused refresh token ends
    // the session whatever the local expiry says.
    QCoro::Task<> refreshSession(bool tokenRefused);
    QCoro::Task<> runRefresh(bool tokenRefused);
    QCoro::Task<> adoptSession(BackendSession session, AuthStateEvent::Kind kind);
    QCoro::Task<> dropSession();
    // Brings the credential store in line with the current session; writes
    // run one at a time, so the last state always lands last.
    QCoro::Task<> persistSession();
    QCoro::Task<> runTicker();
    void startTicker();
    qint64 nowSeconds() const;

    QUrl m_baseUrl;
    QString m_publishableKey;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<CredentialStore> m_credentials;
    QNetworkAccessManager m_network;
    std::optional<BackendSession> m_session;
    std::unique_ptr<PeriodicTimer> m_ticker;
    // Changes whenever the current session is replaced by a sign-in or
    // cleared; a token refresh or a user update keeps it. An answer asked
    // for under another generation is stale.
    quint64 m_sessionGeneration = 0;
    // Changes whenever the user of the session is updated, so a refresh
    // that overlapped an update keeps the updated user.
    quint64 m_userRevision = 0;
    std::shared_ptr<PendingOperation> m_refresh;    // the refresh under way
    std::shared_ptr<PendingOperation> m_persisting; // the store write under way
    bool m_persistAgain = false;
    int m_requestCount = 0;
    LifetimeGuard m_lifetime;
};

// Reads the session or user objects of the auth API. A session's expiry is
// nowSeconds (the local clock when the answer arrived) plus "expires_in";
// only a session without "expires_in" (a stored one) takes "expires_at".
std::optional<BackendSession> parseSessionJson(const QJsonObject& json, qint64 nowSeconds);
BackendUser parseUserJson(const QJsonObject& json);
QJsonObject sessionToJson(const BackendSession& session);
// The auth error of a response body in any of the service's three shapes.
BackendAuthError authErrorFrom(int status, const QByteArray& body);
// The error of a PostgREST error body ({"code","message",...}).
BackendTableError tableErrorFrom(int status, const QByteArray& body);
// Throws the failure of a table request answered with a status that is not
// a success: BackendAuthError when the service refused the session (401,
// 403), a plain error for a transient or server fault (408, 413, 429, 5xx),
// BackendTableError for the other refusals of the request itself.
[[noreturn]] void throwTableFailure(int status, const QByteArray& body);

} // namespace marlevo
