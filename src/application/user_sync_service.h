#pragma once

#include "application/global_wrong_book_notifier.h"
#include "application/paper_attempt_history_notifier.h"
#include "application/user_preferences_notifier.h"
#include "core/config/backend_client.h"
#include "core/platform/clock.h"
#include "core/utils/lifetime_guard.h"
#include "data/local/user_snapshot_cache.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace marlevo {

// The six ways into the registry's record holders.
struct UserSyncCallbacks {
    std::function<UserPreferences()> readPreferences;
    std::function<void(const UserPreferences&)> hydratePreferences;
    std::function<QList<PaperAttemptSummary>()> readAttempts;
    std::function<void(const QList<PaperAttemptSummary>&)> replaceAttempts;
    std::function<QList<GlobalWrongBookEntry>()> readWrongBookEntries;
    std::function<void(const QList<GlobalWrongBookEntry>&)> replaceWrongBookEntries;
};

// Whether the backend is configured, and its client once initialised.
struct BackendAccess {
    std::function<bool()> isConfigured;
    std::function<BackendClient*()> client;
};

// What the backend holds for a learner.
struct RemoteSnapshot {
    std::optional<UserPreferences> preferences;
    QList<PaperAttemptSummary> attempts;
};

// Keeps the learner's records in step between the holders, the local
// snapshot of the current scope and, when signed in, the backend tables.
// Failures inside a full sync or a local save are logged, never thrown.
//
// Every operation that waits belongs to the account that started it: after
// each wait it checks that the same user (same scope, same client) is still
// current and that the service still exists, and otherwise stops without
// applying, saving or sending anything more.
class UserSyncService : public QObject {
    Q_OBJECT
public:
    UserSyncService(std::shared_ptr<UserSnapshotCache> cache, UserSyncCallbacks callbacks,
                    BackendAccess backend, std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    QCoro::Task<> hydrateFromLocalSnapshot();
    QCoro::Task<> persistLocalSnapshot();
    QCoro::Task<> syncFullSnapshot();
    // Errors other than table errors reach the caller.
    QCoro::Task<> clearModuleAttemptsRemote(QString moduleKey, QStringList paperIds);

    bool isSyncing() const { return m_isSyncing; }
    std::optional<QString> lastHydratedScopeKey() const { return m_lastHydratedScopeKey; }

    // "local", "auth-signed-out" or "user:<id>".
    QString _currentCacheScopeKey() const;

    static QString _normalizeModuleKey(const QString& paperId, const QString& moduleKey);
    static UserPreferences _mergePreferences(const UserPreferences& local,
                                             const QList<PaperAttemptSummary>& localAttempts,
                                             const std::optional<UserPreferences>& remote);
    static bool _isSamePreferences(const UserPreferences& a, const UserPreferences& b);
    static QString _attemptMergeKey(const PaperAttemptSummary& attempt);
    static QList<PaperAttemptSummary> _mergeAttempts(const QList<PaperAttemptSummary>& local,
                                                     const QList<PaperAttemptSummary>& remote);

    static inline const QString kProfilesTable = QStringLiteral("user_profiles");
    static inline const QString kSnapshotsTable = QStringLiteral("user_paper_snapshots");

private:
    // Whose records an operation works on, taken when it starts.
    struct Account {
        QString scope;                  // the snapshot scope
        QString userId;                 // empty when nobody is signed in
        QPointer<BackendClient> client; // set with a user only
    };

    BackendClient* currentClient() const;
    Account currentAccount() const;
    bool isCurrent(const Account& account) const;
    // Throws (to the operation's own catch) when the service is gone or the
    // account changed during the last wait.
    static void ensureCurrent(const LifetimeGuard::Token& self, const UserSyncService* service,
                              const Account& account);

    QCoro::Task<RemoteSnapshot> _pullRemoteSnapshot(Account account);
    QCoro::Task<> _pushSnapshot(Account account, QList<PaperAttemptSummary> attempts,
                                UserPreferences preferences);
    // Saves the records in memory under the scope; a failure is logged.
    QCoro::Task<> saveSnapshot(QString scope);
    QString nowText() const;

    std::shared_ptr<UserSnapshotCache> m_cache;
    UserSyncCallbacks m_callbacks;
    BackendAccess m_backend;
    std::shared_ptr<Clock> m_clock;
    bool m_isSyncing = false;
    std::optional<QString> m_lastHydratedScopeKey;
    LifetimeGuard m_lifetime;
};

} // namespace marlevo
