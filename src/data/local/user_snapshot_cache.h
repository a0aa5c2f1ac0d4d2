#pragma once

#include "core/platform/clock.h"
#include "core/platform/key_value_store.h"
#include "core/platform/system_languages.h"
#include "core/utils/time_text.h"
#include "domain/records/global_wrong_book.h"
#include "domain/records/paper_attempt_history.h"
#include "domain/records/user_preferences.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace marlevo {

// The learner's records as one local snapshot holds them.
struct LocalUserSnapshot {
    UserPreferences preferences;
    QList<PaperAttemptSummary> attempts;
    QList<GlobalWrongBookEntry> wrongBookEntries;

    friend bool operator==(const LocalUserSnapshot& a, const LocalUserSnapshot& b) {
        return a.preferences.targetLanguage == b.preferences.targetLanguage &&
               a.preferences.displayLanguage == b.preferences.displayLanguage &&
               a.preferences.listeningAutoPlayEnabled == b.preferences.listeningAutoPlayEnabled &&
               a.attempts == b.attempts && a.wrongBookEntries == b.wrongBookEntries;
    }
};

// Keeps one snapshot of the learner's records per scope ("local",
// "auth-signed-out", "user:<id>") in the key-value store, as one JSON text
// under "user_snapshot_v2::<scope>". Holds no records itself.
//
// Saves land in call order: whatever the store does with overlapping
// writes, the value left under a key is the one of the last save called.
// Writes to one key are issued one at a time; a save called while another
// is being written waits for it, and saves that pile up behind it are
// merged into one write of the newest snapshot (each of them completes,
// or fails, with that write).
class UserSnapshotCache {
public:
    UserSnapshotCache(std::shared_ptr<KeyValueStore> store, std::shared_ptr<Clock> clock,
                      std::shared_ptr<SystemLanguages> systemLanguages);
    ~UserSnapshotCache();
    UserSnapshotCache(const UserSnapshotCache&) = delete;
    UserSnapshotCache& operator=(const UserSnapshotCache&) = delete;

    // Writes the snapshot of the moment of the call, with the clock's "now"
    // as saved_at, replacing the scope's value. Completes when the store
    // has accepted it (or a newer snapshot of the same scope); failures of
    // the store propagate.
    QCoro::Task<> save(QList<PaperAttemptSummary> attempts, QList<GlobalWrongBookEntry> entries,
                       UserPreferences preferences, QString scopeKey);

    // The scope's snapshot; for the scope "local" exactly, the older
    // unscoped keys when the scoped one is missing or blank. A blank,
    // broken or foreign value reads as none. Sees every save called before.
    QCoro::Task<std::optional<LocalUserSnapshot>> load(QString scopeKey);

    // "user_snapshot_v2::" and the scope key trimmed ("local" when blank).
    static QString _scopedSnapshotKey(const QString& scopeKey);

    // The snapshot text (UTF-8): schema_version, saved_at, scope_key,
    // preferences, attempts, global_wrongbook_entries, in this order.
    static QByteArray _encodeSnapshot(const QList<PaperAttemptSummary>& attempts,
                                      const QList<GlobalWrongBookEntry>& entries,
                                      const UserPreferences& preferences, const QString& scopeKey,
                                      const Timestamp& savedAt);

    // Any stored snapshot text (version 1 or 2). None unless the top level
    // is an object with an object "preferences" and an array "attempts";
    // never throws. The display language is normalised with the platform's
    // default.
    static std::optional<LocalUserSnapshot> _decodeSnapshotRaw(const QString& text,
                                                               const SystemLanguages& system);

    static constexpr int kSchemaVersion = 2;

private:
    struct WriteQueue;

    // Stores the text under the key after the key's earlier writes; static
    // so that nothing of the cache is touched after a suspension.
    static QCoro::Task<> _writeInCallOrder(std::shared_ptr<KeyValueStore> store,
                                           std::shared_ptr<WriteQueue> queue, QString key,
                                           QString text);

    std::shared_ptr<KeyValueStore> m_store;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SystemLanguages> m_system;
    // Writes of each store key, issued one at a time.
    QHash<QString, std::shared_ptr<WriteQueue>> m_queues;
};

} // namespace marlevo
