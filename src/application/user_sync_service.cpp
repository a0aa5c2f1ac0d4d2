#include "application/user_sync_service.h"

#include "data/remote/backend_rows.h"

#include "core/utils/lenient_json.h"
#include "core/utils/time_text.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>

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

QString UserSyncService::nowText() const {
    return formatTimestamp(Timestamp::fromDateTime(m_clock->now().toLocalTime()));
}

QString UserSyncService::_currentCacheScopeKey() const {
    if (!m_backend.isConfigured || !m_backend.isConfigured())
        return u"local"_s;
    BackendClient* client = m_backend.client ? m_backend.client() : nullptr;
    const std::optional<BackendSession> session = client ? client->currentSession() : std::nullopt;
    if (!session)
        return u"auth-signed-out"_s;
    return u"user:"_s + session->user.id;
}

QCoro::Task<> UserSyncService::hydrateFromLocalSnapshot() {
    const QString scope = _currentCacheScopeKey();
    if (m_lastHydratedScopeKey == scope)
        co_return;
    // Set before loading: a second hydration of the same scope does nothing.
    m_lastHydratedScopeKey = scope;
    const std::optional<LocalUserSnapshot> snapshot = co_await m_cache->load(scope);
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
    const QString scope = _currentCacheScopeKey();
    bool failed = false;
    QString failure;
    try {
        co_await m_cache->save(m_callbacks.readAttempts(), m_callbacks.readWrongBookEntries(),
                               m_callbacks.readPreferences(), scope);
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (failed)
        qCWarning(lcSync).noquote() << "persistLocalSnapshot failed:" << failure;
}

QCoro::Task<> UserSyncService::syncFullSnapshot() {
    if (m_isSyncing)
        co_return;
    QString failure;
    bool failed = false;
    try {
        co_await hydrateFromLocalSnapshot();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    BackendClient* client = m_backend.client ? m_backend.client() : nullptr;
    const std::optional<BackendSession> session = client ? client->currentSession() : std::nullopt;
    if (!failed && client && session) {
        m_isSyncing = true;
        const QString userId = session->user.id;
        try {
            const UserPreferences localPreferences = m_callbacks.readPreferences();
            const QList<PaperAttemptSummary> localAttempts = m_callbacks.readAttempts();
            const RemoteSnapshot remote = co_await _pullRemoteSnapshot(client, userId);
            const UserPreferences merged =
                _mergePreferences(localPreferences, localAttempts, remote.preferences);
            if (!_isSamePreferences(localPreferences, merged))
                m_callbacks.hydratePreferences(merged);
            const QList<PaperAttemptSummary> mergedAttempts =
                _mergeAttempts(localAttempts, remote.attempts);
            m_callbacks.replaceAttempts(mergedAttempts);
            co_await _pushSnapshot(client, mergedAttempts, m_callbacks.readPreferences(), userId);
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        }
        m_isSyncing = false;
    }
    if (failed)
        qCWarning(lcSync).noquote() << "syncFullSnapshot failed:" << failure;
    co_await persistLocalSnapshot();
}

using namespace backend_rows;

namespace {

// Column lists and rows are built outside the coroutines: g++ 12 cannot
// keep some braced initialisers across a suspension point.
const QStringList& profileColumns(bool legacy) {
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
    static const QStringList old{u"paper_display_id"_s,    u"mode"_s,           u"submitted_at"_s,
                                 u"total_questions"_s,     u"answered_count"_s, u"correct_count"_s,
                                 u"wrong_question_uuids"_s};
    return legacy ? old : current;
}

// The metadata copy of the auto-play flag wins over the column.
std::optional<UserPreferences> withMetadataFlag(std::optional<UserPreferences> preferences,
                                                const std::optional<BackendSession>& session) {
    if (!session || !session->user.userMetadata)
        return preferences;
    const QJsonValue flag = session->user.userMetadata->value("listening_auto_play_enabled"_L1);
    if (json::isAbsent(flag))
        return preferences;
    const bool enabled = flag.isBool() ? flag.toBool() : json::text(flag).toLower() != u"false";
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

QCoro::Task<RemoteSnapshot> UserSyncService::_pullRemoteSnapshot(BackendClient* client,
                                                                 QString userId) {
    RemoteSnapshot remote;
    const QString userColumn = QStringLiteral("user_id");

    std::optional<QJsonObject> row;
    bool legacyProfile = false;
    try {
        row = co_await client->selectSingleRow(kProfilesTable, profileColumns(false), userColumn,
                                               userId);
    } catch (const BackendTableError&) {
        legacyProfile = true;
    }
    if (legacyProfile) {
        try {
            row = co_await client->selectSingleRow(kProfilesTable, profileColumns(true), userColumn,
                                                   userId);
        } catch (const BackendTableError&) {
            row.reset();
        }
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
    if (legacyAttempts) {
        try {
            rows = co_await client->selectRows(kSnapshotsTable, attemptColumns(true), userColumn,
                                               userId);
        } catch (const BackendTableError&) {
            rows.clear();
        }
    }
    remote.attempts = summariesFromRows(rows, legacyAttempts);
    co_return remote;
}

QCoro::Task<> UserSyncService::_pushSnapshot(BackendClient* client,
                                             QList<PaperAttemptSummary> attempts,
                                             UserPreferences preferences, QString userId) {
    const QString now = nowText();
    const QString userConflict = QStringLiteral("user_id");
    QList<QJsonObject> profile{profileRow(userId, preferences, now, false)};
    bool legacyProfile = false;
    try {
        co_await client->upsertRows(kProfilesTable, profile, userConflict);
    } catch (const BackendTableError&) {
        legacyProfile = true;
    }
    if (legacyProfile) {
        profile = {profileRow(userId, preferences, now, true)};
        try {
            co_await client->upsertRows(kProfilesTable, profile, userConflict);
        } catch (const BackendTableError& e) {
            qCDebug(lcSync) << "profile write refused by the legacy layout:" << e.what();
        }
    }

    try {
        co_await client->updateUserMetadata(metadataFlag(preferences.listeningAutoPlayEnabled));
    } catch (const BackendAuthError& e) {
        qCDebug(lcSync) << "metadata update refused:" << e.what();
    }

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
    if (!legacyRows)
        co_return;
    try {
        co_await client->upsertRows(kSnapshotsTable, attemptRows(attempts, userId, now, true),
                                    legacyConflict);
    } catch (const BackendTableError& e) {
        qCDebug(lcSync) << "attempt rows refused by the legacy layout:" << e.what();
    }
}

QCoro::Task<> UserSyncService::clearModuleAttemptsRemote(QString moduleKey, QStringList paperIds) {
    const QString key = moduleKey.trimmed().toLower();
    BackendClient* client = m_backend.client ? m_backend.client() : nullptr;
    const std::optional<BackendSession> session = client ? client->currentSession() : std::nullopt;
    if (key.isEmpty() || !client || !session)
        co_return;
    const QString userId = session->user.id;
    try {
        co_await client->deleteRows(kSnapshotsTable, equalsPair(QStringLiteral("user_id"), userId,
                                                                QStringLiteral("module_key"), key));
        co_return;
    } catch (const BackendTableError&) {
        // Older layout: row by row below.
    }
    QStringList ids;
    for (const QString& id : paperIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed))
            ids.append(trimmed);
    }
    static const QStringList columns{QStringLiteral("paper_display_id"),
                                     QStringLiteral("display_id"), QStringLiteral("paper_id")};
    for (const QString& id : ids) {
        for (const QString& column : columns) {
            bool rejected = false;
            try {
                co_await client->deleteRows(
                    kSnapshotsTable, equalsPair(QStringLiteral("user_id"), userId, column, id));
            } catch (const BackendTableError&) {
                rejected = true;
            }
            if (!rejected)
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
        if (!present || present->completedAt.isBefore(r.completedAt))
            merged.insert(key, r);
    }
    return merged.values();
}

} // namespace marlevo
