/*
 * Keeps the user's attempts, wrong-book entries and preferences in step between the in-memory
 * holders (reached only through m_callbacks), a local snapshot per account scope, and the backend.
 * An account is a scope text ("local", "auth-signed-out" or "user:" plus the id) together with its
 * client pointer. Coroutines capture the account before waiting and, through the lifetime token
 * and ensureCurrent, stop as soon as the service is released or the account changes.
 * syncFullSnapshot hydrates from the local snapshot, then, for a signed-in user, pulls, merges,
 * pushes and saves. Each remote read or write tries the current table layout and falls back to a
 * legacy one on a BackendTableError.
 */
#include "application/user_sync_service.h"

#include "data/remote/backend_rows.h"

#include "core/utils/lenient_json.h"
#include "core/utils/time_text.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>

#include <exception>

namespace marlevo {

Q_LOGGING_CATEGORY(lcSync, "marlevo.sync")

using namespace Qt::Literals::StringLiterals;

UserSyncService::UserSyncService(std::shared_ptr<UserSnapshotCache> cache,
                                 UserSyncCallbacks callbacks, BackendAccess backend,
                                 std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_cache(std::move(cache))
    , m_callbacks(std::move(callbacks))
    , m_backend(std::move(backend))
    , m_clock(std::move(clock)) {}

// The clock's time is converted to local time before formatting; one such text stamps every row of
// a push.
QString UserSyncService::nowText() const {
    return formatTimestamp(Timestamp::fromDateTime(m_clock->now().toLocalTime()));
}

namespace {

// Ends an operation whose service was released, or whose account changed,
// during a wait. Not a std::exception: only the operation's own handler
// catches it, and it never reaches a caller.
struct Abandoned {
    const char* reason;
};

} // namespace

BackendClient* UserSyncService::currentClient() const {
    // An empty client function reads as no client.
    return m_backend.client ? m_backend.client() : nullptr;
}

UserSyncService::Account UserSyncService::currentAccount() const {
    // An empty or false isConfigured gives the local scope, whatever the client holds.
    if (!m_backend.isConfigured || !m_backend.isConfigured())
        return {.scope = u"local"_s, .userId = {}, .client = {}};
    BackendClient* client = currentClient();
    const std::optional<BackendSession> session = client ? client->currentSession() : std::nullopt;
    if (!session)
        return {.scope = u"auth-signed-out"_s, .userId = {}, .client = {}};
    // The user id is part of the scope, so each signed-in user loads and saves a snapshot of their
    // own.
    return {.scope = u"user:"_s + session->user.id, .userId = session->user.id, .client = client};
}

QString UserSyncService::_currentCacheScopeKey() const {
    return currentAccount().scope;
}

bool UserSyncService::isCurrent(const Account& account) const {
    // Comparing the client as well as the scope means the same user signed in through a different
    // client object counts as another account.
    const Account now = currentAccount();
    // A client that was destroyed reads as null and matches no live one.
    return now.scope == account.scope && now.client.data() == account.client.data();
}

void UserSyncService::ensureCurrent(const LifetimeGuard::Token& self,
                                    const UserSyncService* service, const Account& account) {
    if (!self)
        throw Abandoned{"the service was released"};
    if (!service->isCurrent(account))
        throw Abandoned{"the account changed"};
}

QCoro::Task<> UserSyncService::hydrateFromLocalSnapshot() {
    // The scope is marked hydrated only once per scope, so a call while an earlier hydration of
    // the same scope is still loading returns at once.
    const QString scope = _currentCacheScopeKey();
    if (m_lastHydratedScopeKey == scope)
        co_return;
    // Set before loading: a second hydration of the same scope does nothing.
    m_lastHydratedScopeKey = scope;
    const LifetimeGuard::Token self = m_lifetime.token();
    // The shared_ptr copy keeps the cache alive across the wait even if the service goes away.
    const std::shared_ptr<UserSnapshotCache> cache = m_cache;
    std::optional<LocalUserSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await cache->load(scope);
    } catch (...) {
        failure = std::current_exception();
    }
    // A released service is left untouched, including its hydrated-scope mark.
    if (!self)
        co_return;
    if (failure || _currentCacheScopeKey() != scope) {
        // Nothing of this scope reached the holders: the next hydration
        // loads again instead of taking the records in memory for its own.
        if (m_lastHydratedScopeKey == scope)
            m_lastHydratedScopeKey.reset();
        // The failure reaches the caller after the mark is cleared, so a later call retries.
        if (failure)
            std::rethrow_exception(failure);
        qCInfo(lcSync) << "hydration dropped: the account changed while its snapshot loaded";
        co_return;
    }
    // No snapshot for the scope: attempts and the wrong book are emptied, while the preferences
    // stay as they are.
    if (!snapshot) {
        m_callbacks.replaceAttempts({});
        m_callbacks.replaceWrongBookEntries({});
        co_return;
    }
    m_callbacks.hydratePreferences(snapshot->preferences);
    m_callbacks.replaceAttempts(snapshot->attempts);
    m_callbacks.replaceWrongBookEntries(snapshot->wrongBookEntries);
}

QCoro::Task<> UserSyncService::persistLocalSnapshot() {
    co_await saveSnapshot(_currentCacheScopeKey());
}

QCoro::Task<> UserSyncService::saveSnapshot(QString scope) {
    // The records and the scope are those of the call; nothing of the
    // service is touched after the wait, so an account change or the end of
    // the service during the write changes nothing here.
    const std::shared_ptr<UserSnapshotCache> cache = m_cache;
    // The records are read before the wait, so the saved snapshot is the holders' content at the
    // time of the call.
    QList<PaperAttemptSummary> attempts = m_callbacks.readAttempts();
    QList<GlobalWrongBookEntry> entries = m_callbacks.readWrongBookEntries();
    UserPreferences preferences = m_callbacks.readPreferences();
    bool failed = false;
    QString failure;
    try {
        co_await cache->save(std::move(attempts), std::move(entries), std::move(preferences),
                             std::move(scope));
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (failed)
        qCWarning(lcSync).noquote() << "persistLocalSnapshot failed:" << failure;
}

QCoro::Task<> UserSyncService::syncFullSnapshot() {
    // The flag is set only after hydration, so two calls can both hydrate; the check further down
    // stops the second one.
    if (m_isSyncing)
        co_return;
    const LifetimeGuard::Token self = m_lifetime.token();
    // Captured before any wait; every later step compares the current account with this one.
    const Account account = currentAccount();
    QString failure;
    bool failed = false;
    try {
        co_await hydrateFromLocalSnapshot();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        qCInfo(lcSync) << "syncFullSnapshot abandoned: the service was released";
        co_return;
    }
    if (!isCurrent(account)) {
        qCInfo(lcSync) << "syncFullSnapshot abandoned: the account changed during the hydration";
        co_return;
    }
    if (failed) {
        // The holders may still hold another scope's records: nothing is saved.
        qCWarning(lcSync).noquote() << "syncFullSnapshot failed:" << failure;
        co_return;
    }
    if (m_isSyncing) // another sync of this account began during the hydration
        co_return;
    // Not signed in (local or signed-out scope): only the local snapshot is written, nothing
    // remote.
    if (account.userId.isEmpty()) {
        co_await saveSnapshot(account.scope);
        co_return;
    }

    m_isSyncing = true;
    const char* abandoned = nullptr;
    try {
        // Local values are read before the pull, so the merge sees the holders as they were before
        // the remote data arrived.
        const UserPreferences localPreferences = m_callbacks.readPreferences();
        const QList<PaperAttemptSummary> localAttempts = m_callbacks.readAttempts();
        const RemoteSnapshot remote = co_await _pullRemoteSnapshot(account);
        ensureCurrent(self, this, account);
        const UserPreferences merged =
            _mergePreferences(localPreferences, localAttempts, remote.preferences);
        if (!_isSamePreferences(localPreferences, merged))
            m_callbacks.hydratePreferences(merged);
        const QList<PaperAttemptSummary> mergedAttempts =
            _mergeAttempts(localAttempts, remote.attempts);
        m_callbacks.replaceAttempts(mergedAttempts);
        // Read again after hydration, since hydrating normalises the display language and target,
        // and the pushed record must match what the holder now keeps.
        const UserPreferences pushed = m_callbacks.readPreferences();
        co_await _pushSnapshot(account, mergedAttempts, pushed);
        ensureCurrent(self, this, account);
    } catch (const Abandoned& a) {
        abandoned = a.reason;
    } catch (const BackendAuthError& e) {
        // An expired or rejected session, never a reason for the legacy layout.
        failed = true;
        failure = u"the backend refused the session: "_s + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        qCInfo(lcSync) << "syncFullSnapshot abandoned: the service was released";
        co_return;
    }
    // A failure caught while the account changed is handled as abandonment, so nothing is saved
    // under the old scope.
    if (!abandoned && !isCurrent(account)) // a failure during which the account changed
        abandoned = "the account changed";
    if (abandoned) {
        qCInfo(lcSync).noquote() << "syncFullSnapshot abandoned:" << QString::fromLatin1(abandoned)
                                 << "- nothing more applied, saved or sent for it";
        // The sync that the new account's sign-in asked for was dropped while
        // this one ran: give the holders that account's own records, as its
        // sync would have done first, before anything saves them under it.
        bool handOverFailed = false;
        QString handOverFailure;
        // Only a newly signed-in account is hydrated; for a local or signed-out scope nothing is
        // loaded here.
        if (!currentAccount().userId.isEmpty()) {
            try {
                co_await hydrateFromLocalSnapshot();
            } catch (const std::exception& e) {
                handOverFailed = true;
                handOverFailure = QString::fromUtf8(e.what());
            }
        }
        if (handOverFailed)
            qCWarning(lcSync).noquote()
                << "hydration after an abandoned sync failed:" << handOverFailure;
        // The hand-over hydration waited, so the flag is cleared only if the service still exists.
        if (self)
            m_isSyncing = false;
        co_return;
    }
    // A remote failure still saves the holders' current records under this account's scope.
    m_isSyncing = false;
    if (failed)
        qCWarning(lcSync).noquote() << "syncFullSnapshot failed:" << failure;
    co_await saveSnapshot(account.scope);
}

using namespace backend_rows;

namespace {

// Column lists and rows are built outside the coroutines: g++ 12 cannot
// keep some braced initialisers across a suspension point.
const QStringList& profileColumns(bool legacy) {
    // The legacy profile layout has no auto-play column.
    static const QStringList current{u"preferred_display_language"_s, u"target_language"_s,
                                     u"listening_auto_play_enabled"_s};
    static const QStringList old{u"preferred_display_language"_s, u"target_language"_s};
    return legacy ? old : current;
}

const QStringList& attemptColumns(bool legacy) {
    static const QStringList current{
        u"module_key"_s,           u"display_id"_s,      u"paper_id"_s,       u"mode"_s,
        u"submitted_at"_s,         u"total_questions"_s, u"answered_count"_s, u"correct_count"_s,
        u"wrong_question_uuids"_s, u"weighted_score"_s,  u"clb_level"_s,      u"cefr_level"_s};
    // The legacy attempt layout identifies a row by paper_display_id alone and has no module,
    // paper id or level columns.
    static const QStringList old{u"paper_display_id"_s,    u"mode"_s,           u"submitted_at"_s,
                                 u"total_questions"_s,     u"answered_count"_s, u"correct_count"_s,
                                 u"wrong_question_uuids"_s};
    return legacy ? old : current;
}

// The metadata copy of the auto-play flag wins over the column.
std::optional<UserPreferences> withMetadataFlag(std::optional<UserPreferences> preferences,
                                                const std::optional<BackendSession>& session) {
    // No session metadata or no flag in it: the preferences from the row are returned unchanged.
    if (!session || !session->user.userMetadata)
        return preferences;
    const QJsonValue flag = session->user.userMetadata->value("listening_auto_play_enabled"_L1);
    if (json::isAbsent(flag))
        return preferences;
    // A text flag counts as enabled unless it reads "false" in any letter case.
    const bool enabled = flag.isBool() ? flag.toBool() : json::text(flag).toLower() != u"false";
    // With a flag but no profile row, the flag lands on a default record: target "fr", empty
    // display language.
    UserPreferences base = preferences.value_or(UserPreferences{
        .targetLanguage = u"fr"_s, .displayLanguage = QString(), .listeningAutoPlayEnabled = true});
    base.listeningAutoPlayEnabled = enabled;
    return base;
}

QJsonObject metadataFlag(bool enabled) {
    return {{u"listening_auto_play_enabled"_s, enabled}};
}

QList<QPair<QString, QString>> equalsPair(const QString& c1, const QString& v1, const QString& c2,
                                          const QString& v2) {
    return {{c1, v1}, {c2, v2}};
}

} // namespace

QCoro::Task<RemoteSnapshot> UserSyncService::_pullRemoteSnapshot(Account account) {
    const LifetimeGuard::Token self = m_lifetime.token();
    // The raw pointer is used only after ensureCurrent has confirmed the account after each wait.
    BackendClient* const client = account.client; // alive while the account is current
    const QString userId = account.userId;
    const QString userColumn = QStringLiteral("user_id");
    RemoteSnapshot remote;

    std::optional<QJsonObject> row;
    bool legacyProfile = false;
    try {
        // Only a BackendTableError switches to the legacy columns; any other error leaves this
        // coroutine and reaches syncFullSnapshot.
        row = co_await client->selectSingleRow(kProfilesTable, profileColumns(false), userColumn,
                                               userId);
    } catch (const BackendTableError&) {
        legacyProfile = true;
    }
    ensureCurrent(self, this, account);
    if (legacyProfile) {
        try {
            row = co_await client->selectSingleRow(kProfilesTable, profileColumns(true), userColumn,
                                                   userId);
        } catch (const BackendTableError&) {
            // Both layouts rejected: read as no profile row.
            row.reset();
        }
        ensureCurrent(self, this, account);
    }
    remote.preferences =
        withMetadataFlag(preferencesFromRow(row, legacyProfile), client->currentSession());

    QList<QJsonObject> rows;
    bool legacyAttempts = false;
    try {
        rows =
            co_await client->selectRows(kSnapshotsTable, attemptColumns(false), userColumn, userId);
    } catch (const BackendTableError&) {
        legacyAttempts = true;
    }
    ensureCurrent(self, this, account);
    if (legacyAttempts) {
        try {
            rows = co_await client->selectRows(kSnapshotsTable, attemptColumns(true), userColumn,
                                               userId);
        } catch (const BackendTableError&) {
            rows.clear();
        }
        ensureCurrent(self, this, account);
    }
    // Rows are empty when both layouts were rejected.
    remote.attempts = summariesFromRows(rows, legacyAttempts);
    co_return remote;
}

QCoro::Task<> UserSyncService::_pushSnapshot(Account account, QList<PaperAttemptSummary> attempts,
                                             UserPreferences preferences) {
    const LifetimeGuard::Token self = m_lifetime.token();
    BackendClient* const client = account.client; // alive while the account is current
    const QString userId = account.userId;
    const QString now = nowText();
    const QString userConflict = QStringLiteral("user_id");
    QList<QJsonObject> profile{profileRow(userId, preferences, now, false)};
    bool legacyProfile = false;
    try {
        co_await client->upsertRows(kProfilesTable, profile, userConflict);
    } catch (const BackendTableError&) {
        legacyProfile = true;
    }
    ensureCurrent(self, this, account);
    if (legacyProfile) {
        profile = {profileRow(userId, preferences, now, true)};
        try {
            co_await client->upsertRows(kProfilesTable, profile, userConflict);
        } catch (const BackendTableError& e) {
            // A legacy rejection is only logged; the push goes on to the metadata and attempts.
            qCDebug(lcSync) << "profile write refused by the legacy layout:" << e.what();
        }
        ensureCurrent(self, this, account);
    }

    // The metadata belongs to whoever is signed in: sent only while that is
    // still the account of this sync (checked just above).
    try {
        // Only an auth refusal is logged and skipped here; other errors end the push.
        co_await client->updateUserMetadata(metadataFlag(preferences.listeningAutoPlayEnabled));
    } catch (const BackendAuthError& e) {
        qCWarning(lcSync) << "auto-play flag not written to the user metadata, refused:"
                          << e.what();
    }
    ensureCurrent(self, this, account);

    // With no attempts nothing is written to the attempt table, so the push never removes remote
    // rows.
    if (attempts.isEmpty())
        co_return;
    // One request carries every row.
    const QString currentConflict = QStringLiteral("user_id,module_key,display_id");
    const QString legacyConflict = QStringLiteral("user_id,paper_display_id");
    bool legacyRows = false;
    try {
        co_await client->upsertRows(kSnapshotsTable, attemptRows(attempts, userId, now, false),
                                    currentConflict);
    } catch (const BackendTableError&) {
        legacyRows = true;
    }
    ensureCurrent(self, this, account);
    if (!legacyRows)
        co_return;
    try {
        co_await client->upsertRows(kSnapshotsTable, attemptRows(attempts, userId, now, true),
                                    legacyConflict);
    } catch (const BackendTableError& e) {
        qCDebug(lcSync) << "attempt rows refused by the legacy layout:" << e.what();
    }
    ensureCurrent(self, this, account);
}

QCoro::Task<> UserSyncService::clearModuleAttemptsRemote(QString moduleKey, QStringList paperIds) {
    // Trimmed and lower-cased, so " Reading " and "reading" clear the same rows.
    const QString key = moduleKey.trimmed().toLower();
    const Account account = currentAccount();
    // An empty key or a user who is not signed in leaves the backend untouched.
    if (key.isEmpty() || account.userId.isEmpty())
        co_return;
    const LifetimeGuard::Token self = m_lifetime.token();
    BackendClient* const client = account.client; // alive while the account is current
    const QString userId = account.userId;
    // Logs why it stopped each time it returns false.
    const auto stillCurrent = [&self, &account, this] {
        if (self && isCurrent(account))
            return true;
        qCInfo(lcSync) << "clearModuleAttemptsRemote abandoned:"
                       << (self ? "the account changed" : "the service was released");
        return false;
    };

    bool rejected = false;
    try {
        co_await client->deleteRows(kSnapshotsTable, equalsPair(QStringLiteral("user_id"), userId,
                                                                QStringLiteral("module_key"), key));
    } catch (const BackendTableError&) {
        rejected = true; // older layout: row by row below
    }
    // A successful delete by module ends the work; only a rejected one falls back to deleting by
    // paper id.
    if (!rejected || !stillCurrent())
        co_return;
    QStringList ids;
    // Blank ids are dropped and duplicates kept once, in first-seen order.
    for (const QString& id : paperIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed))
            ids.append(trimmed);
    }
    static const QStringList columns{QStringLiteral("paper_display_id"),
                                     QStringLiteral("display_id"), QStringLiteral("paper_id")};
    // For each id the columns are tried in order; the first one the backend accepts ends that id,
    // and a table error moves on to the next column.
    for (const QString& id : ids) {
        for (const QString& column : columns) {
            bool refused = false;
            try {
                co_await client->deleteRows(
                    kSnapshotsTable, equalsPair(QStringLiteral("user_id"), userId, column, id));
            } catch (const BackendTableError&) {
                refused = true;
            }
            if (!stillCurrent())
                co_return;
            if (!refused)
                break;
        }
    }
}

QString UserSyncService::_normalizeModuleKey(const QString& paperId, const QString& moduleKey) {
    return backend_rows::normalizeModuleKey(paperId, moduleKey);
}

UserPreferences UserSyncService::_mergePreferences(const UserPreferences& local,
                                                   const QList<PaperAttemptSummary>& localAttempts,
                                                   const std::optional<UserPreferences>& remote) {
    if (!remote)
        return local;
    // Untouched means exactly "en", "fr" and auto-play on. Only such defaults with no local
    // attempts yield to the remote record; otherwise local wins.
    const bool untouched = local.displayLanguage == u"en" && local.targetLanguage == u"fr" &&
                           local.listeningAutoPlayEnabled;
    if (untouched && localAttempts.isEmpty())
        return *remote;
    return local;
}

bool UserSyncService::_isSamePreferences(const UserPreferences& a, const UserPreferences& b) {
    return a.displayLanguage == b.displayLanguage && a.targetLanguage == b.targetLanguage &&
           a.listeningAutoPlayEnabled == b.listeningAutoPlayEnabled;
}

QString UserSyncService::_attemptMergeKey(const PaperAttemptSummary& attempt) {
    const QString module = attempt.moduleKey.trimmed();
    // A blank module becomes "unknown", e.g. module " " and paper "P1" give "unknown::P1".
    return (module.isEmpty() ? u"unknown"_s : module) + u"::"_s + attempt.paperId;
}

QList<PaperAttemptSummary>
UserSyncService::_mergeAttempts(const QList<PaperAttemptSummary>& local,
                                const QList<PaperAttemptSummary>& remote) {
    OrderedMap<QString, PaperAttemptSummary> merged;
    for (const PaperAttemptSummary& a : local)
        merged.insert(_attemptMergeKey(a), a);
    for (const PaperAttemptSummary& r : remote) {
        const QString key = _attemptMergeKey(r);
        const PaperAttemptSummary* present = merged.find(key);
        // A remote attempt replaces a local one only when strictly later; equal completion times
        // keep the local one. Among remote duplicates the later-completed one wins.
        if (!present || present->completedAt.isBefore(r.completedAt))
            merged.insert(key, r);
    }
    return merged.values();
}

} // namespace marlevo
