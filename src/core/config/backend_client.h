#pragma once

#include "core/utils/subscription.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace marlevo {

struct BackendUser {
    QString id;
    std::optional<QString> email;
    std::optional<QJsonObject> userMetadata;

    friend bool operator==(const BackendUser&, const BackendUser&) = default;
};

// A signed-in session. The tokens are secrets: never log or show them.
struct BackendSession {
    BackendUser user;
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // Unix seconds

    friend bool operator==(const BackendSession&, const BackendSession&) = default;
};

// One change of the authentication state, with the session after it.
struct AuthStateEvent {
    enum class Kind { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated };
    Kind kind = Kind::initialSession;
    std::optional<BackendSession> session;
};

// The service refused a request: its HTTP status (0 when no answer of the
// service is behind the refusal) and the service's own error code and message.
class BackendError : public std::runtime_error {
public:
    BackendError(const QString& message, QString code, int status)
        : std::runtime_error(message.toStdString())
        , m_code(std::move(code))
        , m_status(status) {}
    QString message() const { return QString::fromUtf8(what()); }
    QString code() const { return m_code; }
    int status() const { return m_status; }

private:
    QString m_code;
    int m_status;
};

// The service rejected a table request as such: an unknown table or column,
// a constraint, a value of the wrong type. The sync takes it for the older
// table layout. Never raised for a refused access token.
class BackendTableError final : public BackendError {
public:
    using BackendError::BackendError;
};

// The service rejected an account request, or the signed-in session itself
// (an access token refused after one refresh, a forbidden request).
class BackendAuthError final : public BackendError {
public:
    using BackendError::BackendError;
};

struct SignUpResult {
    std::optional<BackendUser> user;
    // Absent when the e-mail must be confirmed before signing in.
    std::optional<BackendSession> session;
};

// Accounts and cloud tables of the hosted backend. Table operations fail
// with BackendTableError when the service rejects the request itself and
// with BackendAuthError when it rejects the session; account operations
// fail with BackendAuthError when the service rejects them. Other failures
// (network, server faults) are plain errors.
class BackendClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<BackendSession> currentSession() const = 0;

    virtual QCoro::Task<> signInWithEmail(QString email, QString password) = 0;
    virtual QCoro::Task<SignUpResult> signUpWithEmail(QString email, QString password,
                                                      QJsonObject metadata) = 0;
    virtual QCoro::Task<> signOut() = 0;
    // Merges the given keys into the user's metadata (a null value removes a key).
    virtual QCoro::Task<> updateUserMetadata(QJsonObject data) = 0;

    virtual QCoro::Task<QList<QJsonObject>> selectRows(QString table, QStringList columns,
                                                       QString column, QString value) = 0;
    virtual QCoro::Task<std::optional<QJsonObject>>
    selectSingleRow(QString table, QStringList columns, QString column, QString value) = 0;
    // Inserts each row, or updates the given columns of the row with equal
    // values in the conflict columns (comma-separated names).
    virtual QCoro::Task<> upsertRows(QString table, QList<QJsonObject> rows,
                                     QString conflictColumns) = 0;
    virtual QCoro::Task<> deleteRows(QString table, QList<QPair<QString, QString>> equals) = 0;

    // Calls onEvent with the current state now, then once per change.
    Subscription subscribeAuthState(QObject* context,
                                    std::function<void(const AuthStateEvent&)> onEvent);

signals:
    void authStateChanged(const marlevo::AuthStateEvent& event);
};

} // namespace marlevo
