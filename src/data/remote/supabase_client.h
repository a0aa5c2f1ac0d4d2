#pragma once

#include "core/config/backend_client.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>

namespace marlevo {

// BackendClient for Supabase: Auth v1 and PostgREST over HTTPS.
//
// The session (with its refresh token) is kept in the credential store, or
// only in memory where none is available. The access token is refreshed
// when it expires within 90 seconds: before each request and on a
// 30-second ticker. Concurrent refreshes share one request.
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

signals:
    // A refresh ended, whatever its outcome.
    void refreshFinished();

private:
    QCoro::Task<Response> send(QByteArray method, QUrl url, QByteArray body, bool authApi,
                               QList<QPair<QByteArray, QByteArray>> extraHeaders);
    QCoro::Task<Response> sendTable(QByteArray method, QUrl url, QByteArray body,
                                    QList<QPair<QByteArray, QByteArray>> extraHeaders);
    QCoro::Task<> refreshSession();
    QCoro::Task<> adoptSession(BackendSession session, AuthStateEvent::Kind kind);
    QCoro::Task<> dropSession();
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
    bool m_refreshing = false;
    int m_requestCount = 0;
};

// Reads the session or user objects of the auth API.
std::optional<BackendSession> parseSessionJson(const QJsonObject& json, qint64 nowSeconds);
BackendUser parseUserJson(const QJsonObject& json);
QJsonObject sessionToJson(const BackendSession& session);
// The auth error of a response body in any of the service's three shapes.
BackendAuthError authErrorFrom(int status, const QByteArray& body);
BackendTableError tableErrorFrom(int status, const QByteArray& body);

} // namespace marlevo
