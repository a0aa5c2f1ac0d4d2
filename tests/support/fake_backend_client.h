#pragma once

#include "core/config/backend_client.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <exception>
#include <optional>

namespace marlevo::test {

// A backend that answers from memory. Every request is recorded by a label
// ("sign-in <email>", "sign-up <email>", "sign-out", "metadata",
// "select <table>", "single user_profiles", "upsert <table> <conflict>",
// "delete <table> <last column>") and can be refused, held until the test
// releases it, or slowed down. It can also reject the current table layout
// like an older project. Reads see the rows of the user asked for; account
// requests change the session and emit the authentication events.
class FakeBackendClient final : public BackendClient {
    Q_OBJECT
public:
    std::optional<BackendSession> session;
    bool legacy = false;
    int delayMs = 0;
    QString holdNext; // the next request with this label waits for release()
    bool holding = false;
    QString authErrorOn; // requests with this label fail as a refused session
    QStringList requests;
    std::optional<QJsonObject> profileRow;
    QList<QJsonObject> snapshotRows;
    // Whether an account creation signs in at once (no e-mail confirmation).
    bool signUpGivesSession = true;
    // The last account request's password and sign-up metadata, as sent.
    QString lastPassword;
    QJsonObject lastSignUpMetadata;
    // The rows of every profile upsert, in order.
    QList<QJsonObject> profileUpserts;

    // Requests with this label fail with the error until clearFailure.
    template <class Error> void failOn(const QString& label, const Error& error) {
        m_failures.insert(label, std::make_exception_ptr(error));
    }
    void clearFailure(const QString& label) { m_failures.remove(label); }
    void release();

    std::optional<BackendSession> currentSession() const override { return session; }
    QCoro::Task<> signInWithEmail(QString email, QString password) override;
    QCoro::Task<SignUpResult> signUpWithEmail(QString email, QString password,
                                              QJsonObject metadata) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> updateUserMetadata(QJsonObject data) override;
    QCoro::Task<QList<QJsonObject>> selectRows(QString table, QStringList columns, QString column,
                                               QString userId) override;
    QCoro::Task<std::optional<QJsonObject>>
    selectSingleRow(QString table, QStringList columns, QString column, QString userId) override;
    QCoro::Task<> upsertRows(QString table, QList<QJsonObject> rows, QString conflict) override;
    QCoro::Task<> deleteRows(QString table, QList<QPair<QString, QString>> equals) override;

    // A session of the user with the id, e-mail and metadata.
    static BackendSession sessionOf(const QString& id,
                                    std::optional<QJsonObject> metadata = std::nullopt,
                                    const QString& email = QStringLiteral("a@example.org"));

signals:
    void released();

private:
    // Every request: recorded, then refused, held or slowed as the test asked.
    QCoro::Task<> begin(QString label);
    void changeSession(std::optional<BackendSession> next, AuthStateEvent::Kind kind);
    static bool ownedBy(const QJsonObject& row, const QString& userId);
    void reject(const QStringList& columns) const;

    QHash<QString, std::exception_ptr> m_failures;
    int m_accounts = 0;
};

} // namespace marlevo::test
