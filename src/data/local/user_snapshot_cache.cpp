/*
 * Keeps per-scope snapshots of the learner's records as JSON text in a key-value store. save
 * encodes them with a local saved_at and passes the text to _writeInCallOrder, which, through a
 * WriteQueue kept per key in m_queues, lets one write run and merges later saves into one queued
 * write. load waits for the last of these, reads the scoped key (or, for "local", the legacy keys)
 * and decodes the text with _decodeSnapshotRaw, which turns malformed text into no snapshot.
 */
#include "data/local/user_snapshot_cache.h"

#include "core/i18n/language_support.h"
#include "core/utils/lenient_json.h"
#include "core/utils/pending_operation.h"
#include "domain/records/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringView>

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kScopedKeyPrefix = u"user_snapshot_v2::"_s;
const QString kLegacyV2Key = u"user_snapshot_v2"_s;
const QString kLegacyV1Key = u"user_snapshot_v1"_s;
const QString kLocalScope = u"local"_s;

// Missing and whitespace-only values both count as nothing stored, so load falls through to the
// legacy keys.
bool isBlank(const std::optional<QString>& value) {
    return !value || QStringView(*value).trimmed().isEmpty();
}

// One write of a snapshot text, shared by the saves merged into it.
struct PendingWrite {
    QString text;
    PendingOperation done;
};

} // namespace

// At most one write of a key is with the store (inFlight); saves called
// meanwhile share one queued write (queued) that takes the newest text.
struct UserSnapshotCache::WriteQueue {
    // The write the store is running; reset when it ends, before its waiters resume.
    std::shared_ptr<PendingWrite> inFlight;
    // A write waiting on inFlight; saves arriving meanwhile overwrite its text until it starts.
    std::shared_ptr<PendingWrite> queued;
};

UserSnapshotCache::UserSnapshotCache(std::shared_ptr<KeyValueStore> store,
                                     std::shared_ptr<Clock> clock,
                                     std::shared_ptr<SystemLanguages> systemLanguages)
    : m_store(std::move(store))
    , m_clock(std::move(clock))
    , m_system(std::move(systemLanguages)) {}

UserSnapshotCache::~UserSnapshotCache() = default;

// Example: " user:7 " gives user_snapshot_v2::user:7, and an empty or all-space scope gives
// user_snapshot_v2::local.
QString UserSnapshotCache::_scopedSnapshotKey(const QString& scopeKey) {
    const QString scope = scopeKey.trimmed();
    return kScopedKeyPrefix + (scope.isEmpty() ? kLocalScope : scope);
}

// ---- Writing ----

QByteArray UserSnapshotCache::_encodeSnapshot(const QList<PaperAttemptSummary>& attempts,
                                              const QList<GlobalWrongBookEntry>& entries,
                                              const UserPreferences& preferences,
                                              const QString& scopeKey, const Timestamp& savedAt) {
    // The header object is reopened by dropping its last byte, its closing brace, so the
    // preferences and both arrays follow as raw text, each record taken from its toJsonText.
    QByteArray out = orderedJsonObjectText({
        {u"schema_version"_s, kSchemaVersion},
        {u"saved_at"_s, formatTimestamp(savedAt)},
        {u"scope_key"_s, scopeKey},
    });
    out.chop(1); // the closing brace; the object goes on
    out.append(",\"preferences\":");
    out.append(orderedJsonObjectText({
        {u"target_language"_s, preferences.targetLanguage},
        {u"display_language"_s, preferences.displayLanguage},
        {u"listening_auto_play_enabled"_s, preferences.listeningAutoPlayEnabled},
    }));
    out.append(",\"attempts\":[");
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(attempts.at(i).toJsonText());
    }
    out.append("],\"global_wrongbook_entries\":[");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(entries.at(i).toJsonText());
    }
    out.append("]}");
    return out;
}

QCoro::Task<> UserSnapshotCache::save(QList<PaperAttemptSummary> attempts,
                                      QList<GlobalWrongBookEntry> entries,
                                      UserPreferences preferences, QString scopeKey) {
    // saved_at is the clock's now in local time, so its text carries no trailing Z.
    const Timestamp savedAt = Timestamp::fromDateTime(m_clock->now().toLocalTime());
    QString text =
        QString::fromUtf8(_encodeSnapshot(attempts, entries, preferences, scopeKey, savedAt));
    QString key = _scopedSnapshotKey(scopeKey);
    std::shared_ptr<WriteQueue>& queue = m_queues[key];
    if (!queue)
        queue = std::make_shared<WriteQueue>();
    co_await _writeInCallOrder(m_store, queue, std::move(key), std::move(text));
}

QCoro::Task<> UserSnapshotCache::_writeInCallOrder(std::shared_ptr<KeyValueStore> store,
                                                   std::shared_ptr<WriteQueue> queue, QString key,
                                                   QString text) {
    if (queue->queued) {
        // Two writes ahead of this one: the queued one has not started, so
        // it takes this newer text, and this save ends with it.
        const std::shared_ptr<PendingWrite> merged = queue->queued;
        merged->text = std::move(text);
        co_await merged->done.wait();
        co_return;
    }

    const auto mine = std::make_shared<PendingWrite>();
    mine->text = std::move(text);
    // Example with saves A, B and C: A writes at once; B sees A in flight, queues itself and
    // waits; C finds B queued and replaces B's text. The store receives A's text and then C's, and
    // B and C both end with that second write.
    if (const std::shared_ptr<PendingWrite> ahead = queue->inFlight) {
        queue->queued = mine;
        co_await ahead->done.settled(); // its outcome is its own saves' business
        // Cleared before this write becomes inFlight, so a save arriving from now on queues behind
        // it instead of merging into it.
        queue->queued.reset();
    }
    queue->inFlight = mine;
    // The failure is caught so that inFlight is cleared and the waiters released before it is
    // rethrown to this save's caller.
    std::exception_ptr failure;
    try {
        co_await store->setString(std::move(key), std::move(mine->text));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before finishing, so the queued save that finish resumes sees no write in flight and
    // can start its own.
    queue->inFlight.reset();
    if (failure)
        mine->done.fail(failure);
    else
        mine->done.finish();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Reading ----

QCoro::Task<std::optional<LocalUserSnapshot>> UserSnapshotCache::load(QString scopeKey) {
    const std::shared_ptr<KeyValueStore> store = m_store;
    const std::shared_ptr<SystemLanguages> system = m_system;
    const QString key = _scopedSnapshotKey(scopeKey);

    // Let the saves called before this load reach the store first.
    if (const std::shared_ptr<WriteQueue> queue = m_queues.value(key)) {
        // The queued write starts only after the one in flight, so waiting for it covers both;
        // settled ignores their failures.
        const std::shared_ptr<PendingWrite> last = queue->queued ? queue->queued : queue->inFlight;
        if (last)
            co_await last->done.settled();
    }

    std::optional<QString> raw = co_await store->getString(key);
    // Legacy keys are tried only for the exact scope "local", not for a blank scope that maps to
    // the same key; the v1 key is read only when the v2 key is missing, not when it is blank.
    if (isBlank(raw) && scopeKey == kLocalScope) {
        raw = co_await store->getString(kLegacyV2Key);
        if (!raw)
            raw = co_await store->getString(kLegacyV1Key);
    }
    if (isBlank(raw))
        co_return std::nullopt;
    co_return _decodeSnapshotRaw(*raw, *system);
}

std::optional<LocalUserSnapshot>
UserSnapshotCache::_decodeSnapshotRaw(const QString& text, const SystemLanguages& system) {
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject root = document.object();
        const QJsonValue preferencesValue = root.value("preferences"_L1);
        const QJsonValue attemptsValue = root.value("attempts"_L1);
        if (!preferencesValue.isObject() || !attemptsValue.isArray())
            return std::nullopt;

        LocalUserSnapshot snapshot;
        const QJsonObject preferences = preferencesValue.toObject();
        const QJsonValue target = preferences.value("target_language"_L1);
        // An absent target_language becomes "fr"; any other value is read by json::text.
        snapshot.preferences.targetLanguage = json::isAbsent(target) ? u"fr"_s : json::text(target);
        snapshot.preferences.displayLanguage = LanguageSupport::normalizeDisplayLanguage(
            json::text(preferences.value("display_language"_L1)),
            LanguageSupport::defaultDisplayLanguageForCurrentPlatform(system));
        const QJsonValue autoPlay = preferences.value("listening_auto_play_enabled"_L1);
        // Auto-play stays on unless the value is the boolean false: a missing key, null or the
        // string "false" all read as enabled.
        snapshot.preferences.listeningAutoPlayEnabled = !(autoPlay.isBool() && !autoPlay.toBool());

        const QJsonArray attempts = attemptsValue.toArray();
        snapshot.attempts.reserve(attempts.size());
        // Non-object items are skipped, so one bad attempt does not drop the rest;
        // global_wrongbook_entries is optional, and its items are treated the same way.
        for (const QJsonValue& attempt : attempts) {
            if (attempt.isObject())
                snapshot.attempts.append(PaperAttemptSummary::fromJson(attempt.toObject()));
        }

        const QJsonValue entriesValue = root.value("global_wrongbook_entries"_L1);
        if (entriesValue.isArray()) {
            const QJsonArray entries = entriesValue.toArray();
            snapshot.wrongBookEntries.reserve(entries.size());
            for (const QJsonValue& entry : entries) {
                if (entry.isObject())
                    snapshot.wrongBookEntries.append(
                        GlobalWrongBookEntry::fromJson(entry.toObject()));
            }
        }
        return snapshot;
    } catch (const std::exception&) {
        // A reader that gives up makes the whole snapshot unusable.
        return std::nullopt;
    }
}

} // namespace marlevo
