/*
 * Answers backend calls from in-memory rows and a single optional session. Every call first passes
 * through begin(), which records its label and then applies, in order, the auth error, the hold,
 * the delay and any stored failure. Account calls then change the session and emit
 * authStateChanged. Reads and writes share one list of snapshot rows and one profile row, and in
 * legacy mode reject() refuses the newer column names.
 */
#include "support/fake_backend_client.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace marlevo::test {

using namespace Qt::Literals::StringLiterals;

void FakeBackendClient::release() {
    holding = false;
    emit released();
}

// The access and refresh tokens are always the literal texts "access" and "refresh".
BackendSession FakeBackendClient::sessionOf(const QString& id, std::optional<QJsonObject> metadata,
                                            const QString& email) {
    return {BackendUser{id, email, std::move(metadata)}, u"access"_s, u"refresh"_s, 0};
}

void FakeBackendClient::changeSession(std::optional<BackendSession> next,
                                      AuthStateEvent::Kind kind) {
    session = std::move(next);
    emit authStateChanged(AuthStateEvent{kind, session});
}

QCoro::Task<> FakeBackendClient::signInWithEmail(QString email, QString password) {
    co_await begin(u"sign-in "_s + email);
    lastPassword = password;
    changeSession(sessionOf(u"u-"_s + email, std::nullopt, email), AuthStateEvent::Kind::signedIn);
}

QCoro::Task<SignUpResult> FakeBackendClient::signUpWithEmail(QString email, QString password,
                                                             QJsonObject metadata) {
    co_await begin(u"sign-up "_s + email);
    lastPassword = password;
    lastSignUpMetadata = metadata;
    // The counter is incremented before use, so the first account is "new-1", the second "new-2".
    const BackendUser user{u"new-"_s + QString::number(++m_accounts), email, metadata};
    SignUpResult result{user, std::nullopt};
    // When signUpGivesSession is false, the result carries no session and no event is emitted.
    if (signUpGivesSession) {
        result.session = BackendSession{user, u"access"_s, u"refresh"_s, 0};
        changeSession(result.session, AuthStateEvent::Kind::signedIn);
    }
    co_return result;
}

QCoro::Task<> FakeBackendClient::signOut() {
    co_await begin(u"sign-out"_s);
    changeSession(std::nullopt, AuthStateEvent::Kind::signedOut);
}

QCoro::Task<> FakeBackendClient::updateUserMetadata(QJsonObject data) {
    co_await begin(u"metadata"_s);
    // The request has already been recorded by begin() when this error is raised.
    if (!session)
        throw BackendAuthError(u"no session"_s, u"401"_s, 401);
    // Keys in data overwrite existing keys and other keys are kept. No auth event is emitted for
    // this change.
    QJsonObject metadata = session->user.userMetadata.value_or(QJsonObject());
    for (auto it = data.begin(); it != data.end(); ++it)
        metadata.insert(it.key(), it.value());
    session->user.userMetadata = metadata;
}

QCoro::Task<QList<QJsonObject>> FakeBackendClient::selectRows(QString table, QStringList columns,
                                                              QString, QString userId) {
    co_await begin(u"select "_s + table);
    reject(columns);
    QList<QJsonObject> rows;
    // Profile rows are read only through selectSingleRow(), so a plain select on user_profiles is
    // always empty. Every other table reads the same shared snapshot list.
    if (table != u"user_profiles") {
        for (const QJsonObject& row : std::as_const(snapshotRows)) {
            if (ownedBy(row, userId))
                rows << row;
        }
    }
    co_return rows;
}

QCoro::Task<std::optional<QJsonObject>>
FakeBackendClient::selectSingleRow(QString, QStringList columns, QString, QString userId) {
    co_await begin(u"single user_profiles"_s);
    reject(columns);
    // The label above and this lookup do not depend on the table argument.
    if (profileRow && ownedBy(*profileRow, userId))
        co_return profileRow;
    co_return std::nullopt;
}

QCoro::Task<> FakeBackendClient::upsertRows(QString table, QList<QJsonObject> rows,
                                            QString conflict) {
    co_await begin(u"upsert "_s + table + u" "_s + conflict);
    // Only the keys of the first row are checked against the legacy layout.
    if (!rows.isEmpty())
        reject(rows.first().keys());
    if (table == u"user_profiles") {
        profileRow = rows.first();
        profileUpserts << rows.first();
    } else {
        // Any table other than user_profiles replaces the whole shared list; no rows are merged.
        snapshotRows = rows;
    }
}

QCoro::Task<> FakeBackendClient::deleteRows(QString table, QList<QPair<QString, QString>> equals) {
    // The label names only the last filter column. Nothing is removed from memory; the call only
    // records the request and checks the columns.
    co_await begin(u"delete "_s + table + u" "_s + equals.last().first);
    QStringList columns;
    for (const auto& pair : std::as_const(equals))
        columns << pair.first;
    reject(columns);
}

QCoro::Task<> FakeBackendClient::begin(QString label) {
    requests << label;
    // This check comes before the hold, so a request with this label fails without waiting for
    // release().
    if (label == authErrorOn)
        throw BackendAuthError(u"JWT expired"_s, u"401"_s, 401);
    // holdNext is cleared at once, so only the first matching request is held.
    if (!holdNext.isEmpty() && label == holdNext) {
        holdNext.clear();
        holding = true;
        // The loop keeps waiting until release() has set holding to false.
        while (holding)
            co_await qCoro(this, &FakeBackendClient::released);
    }
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    // Stored failures are not used up: every request with this label fails until clearFailure().
    if (const auto failure = m_failures.constFind(label); failure != m_failures.cend())
        std::rethrow_exception(*failure);
}

bool FakeBackendClient::ownedBy(const QJsonObject& row, const QString& userId) {
    // A row without a user_id column counts as owned by every user.
    return !row.contains(u"user_id"_s) || row.value(u"user_id"_s).toString() == userId;
}

void FakeBackendClient::reject(const QStringList& columns) const {
    static const QStringList newer{u"listening_auto_play_enabled"_s, u"module_key"_s,
                                   u"display_id"_s, u"paper_id"_s};
    for (const QString& c : columns) {
        // Outside legacy mode every column passes.
        if (legacy && newer.contains(c))
            throw BackendTableError(u"column does not exist"_s, u"42703"_s, 400);
    }
}

} // namespace marlevo::test
