// Saving and loading the local snapshot of a heavy learner (1,000 attempt
// summaries, 10,000 wrong-book entries) through UserSnapshotCache on the
// SQLite key-value store, against the same JSON text built and parsed back
// into the records without any store, measured in the same run.
//
// The reference builds the text from the records' own JSON writers and
// reads it back with QJsonDocument and the records' readers: what any save
// and load must do at least. The cache adds the string conversions, the
// SQLite statement and the durable commit (synchronous=FULL, so an fsync).
// The fsync share is printed separately: the same text written by plain
// QtSql into a database with synchronous=FULL and with synchronous=OFF.

#include "bench_support.h"
#include "core/i18n/language_support.h"
#include "data/local/user_snapshot_cache.h"
#include "domain/records/ordered_json.h"
#include "platform/qt/sqlite_key_value_store.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace marlevo::bench;

using namespace Qt::Literals::StringLiterals;
using namespace marlevo;

// Measures a single call by wall clock, converting nanoseconds to milliseconds; unlike a loop of
// steps, no event processing happens around the call, so each round records exactly one save, load
// or write.
double timeOnceMs(const std::function<void()>& once) {
    QElapsedTimer timer;
    timer.start();
    once();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The store answers at once, so these tasks finish before they return.
QCoro::Task<> saveTask(UserSnapshotCache* cache, const QList<PaperAttemptSummary>* attempts,
                       const QList<GlobalWrongBookEntry>* entries, UserPreferences preferences,
                       bool* done) {
    // The caller's locals behind these pointers must outlive the task; because the task runs to
    // its end during the call, the caller reads `*done` right afterwards to learn whether it did.
    // The preferences are taken by value, so the coroutine frame holds its own copy.
    co_await cache->save(*attempts, *entries, preferences, u"user:bench"_s);
    *done = true;
}

// `*out` is only meaningful once `*done` is true; the caller checks both.
QCoro::Task<> loadTask(UserSnapshotCache* cache, std::optional<LocalUserSnapshot>* out,
                       bool* done) {
    *out = co_await cache->load(u"user:bench"_s);
    *done = true;
}

// The reference: the same text from the records' writers, and back.
QByteArray referenceEncode(const QList<PaperAttemptSummary>& attempts,
                           const QList<GlobalWrongBookEntry>& entries,
                           const UserPreferences& preferences, const QString& savedAt) {
    // The header object is written whole, then its closing brace is chopped so more members can
    // follow. For example, `{"schema_version":2,...,"scope_key":"user:bench"}` becomes
    // `...,"scope_key":"user:bench"` and then gains `,"preferences":{...},"attempts":[`. The key
    // order fixed here has to match the cache's, since the sanity check compares the texts byte
    // for byte.
    QByteArray out = orderedJsonObjectText(
        {{u"schema_version"_s, 2}, {u"saved_at"_s, savedAt}, {u"scope_key"_s, u"user:bench"_s}});
    out.chop(1);
    out += ",\"preferences\":" +
           orderedJsonObjectText(
               {{u"target_language"_s, preferences.targetLanguage},
                {u"display_language"_s, preferences.displayLanguage},
                {u"listening_auto_play_enabled"_s, preferences.listeningAutoPlayEnabled}}) +
           ",\"attempts\":[";
    // A comma goes before every element but the first, so an empty list gives `[]`.
    for (qsizetype i = 0; i < attempts.size(); ++i)
        out += (i ? "," : "") + attempts.at(i).toJsonText();
    out += "],\"global_wrongbook_entries\":[";
    for (qsizetype i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + entries.at(i).toJsonText();
    out += "]}";
    return out;
}

LocalUserSnapshot referenceDecode(const QByteArray& text, const SystemLanguages& system) {
    // Text that does not parse, or is not an object, yields an empty object; every field then
    // takes its default and both lists stay empty.
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    LocalUserSnapshot s;
    const QJsonObject p = root.value("preferences"_L1).toObject();
    s.preferences.targetLanguage = p.value("target_language"_L1).toString(u"fr"_s);
    s.preferences.displayLanguage = LanguageSupport::normalizeDisplayLanguage(
        p.value("display_language"_L1).toString(),
        LanguageSupport::defaultDisplayLanguageForCurrentPlatform(system));
    // A missing key gives an undefined value, which is not equal to false, so auto-play is on
    // unless the text says false.
    s.preferences.listeningAutoPlayEnabled = p.value("listening_auto_play_enabled"_L1) != false;
    for (const QJsonValue& v : root.value("attempts"_L1).toArray())
        s.attempts.append(PaperAttemptSummary::fromJson(v.toObject()));
    for (const QJsonValue& v : root.value("global_wrongbook_entries"_L1).toArray())
        s.wrongBookEntries.append(GlobalWrongBookEntry::fromJson(v.toObject()));
    return s;
}

// A plain QtSql table like the store's, with the synchronous mode given.
class RawSqlite {
public:
    // The connection name includes the synchronous mode, so the FULL and OFF instances register
    // separate Qt connections.
    RawSqlite(const QString& path, const QString& synchronous)
        : m_name(u"bench-"_s + synchronous) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        q.exec(u"PRAGMA journal_mode=WAL"_s);
        q.exec(u"PRAGMA synchronous="_s + synchronous);
        q.exec(
            u"CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"_s);
    }
    ~RawSqlite() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    void set(const QString& value) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        // Every call upserts the same fixed key, so repeated writes overwrite one row instead of
        // growing the table.
        q.prepare(u"INSERT INTO kv (key, value) VALUES ('k', ?) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value"_s);
        q.addBindValue(value);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }

private:
    QString m_name;
};

struct Measurement {
    const char* name;
    std::function<void()> once;
    // Holds one time per round, in round order, so index r refers to the same round in every
    // measurement; the ratio and fsync series depend on this alignment.
    std::vector<double> ms;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = roundsFromCommandLine(app, u"Saving and loading the local snapshot"_s);

    // ---- A heavy learner's records ----
    const Timestamp when =
        Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(10, 0, 5, 120)));
    QList<PaperAttemptSummary> attempts;
    // Every third attempt (p divisible by 3) is relaxed and the rest are mock exams. Each attempt
    // gets 10 wrong-question ids whose first part is p zero-padded to four digits, so p=7, q=3
    // gives `0007-3-...`.
    for (int p = 0; p < 1000; ++p) {
        PaperAttemptSummary s;
        s.paperId = u"test%1"_s.arg(p);
        s.mode = p % 3 ? PracticeMode::mockExam : PracticeMode::relaxed;
        s.completedAt = when;
        s.totalQuestions = 39;
        s.answeredCount = 36;
        s.correctCount = 29;
        for (int q = 0; q < 10; ++q)
            s.wrongQuestionUuids.append(
                u"%1-%2-4c1f-9a7e-5d2b8e0c3f1a"_s.arg(p, 4, 10, QLatin1Char('0')).arg(q));
        s.moduleKey = p % 2 ? u"reading"_s : u"listening"_s;
        s.weightedScore = 412;
        s.clbLevel = u"7"_s;
        s.cefrLevel = u"B2"_s;
        attempts.append(s);
    }
    QList<GlobalWrongBookEntry> entries;
    // Entries come in groups of 39 per paper. For e=40 the id starts `0001-1-`, the paper is
    // `test1` and the count is 1+40%3=2; with 10,000 entries this covers papers test0 to test256.
    for (int e = 0; e < 10000; ++e) {
        entries.append(
            {u"%1-%2-4c1f-9a7e-5d2b8e0c3f1a"_s.arg(e / 39, 4, 10, QLatin1Char('0')).arg(e % 39),
             e % 2 ? u"reading"_s : u"listening"_s, u"test%1"_s.arg(e / 39), when, when,
             1 + e % 3});
    }
    UserPreferences preferences;
    preferences.displayLanguage = u"zh"_s;

    QTemporaryDir dir;
    // The database lives in the temporary directory and goes away with it.
    auto store = std::make_shared<SqliteKeyValueStore>(dir.filePath(u"kv.sqlite"_s));
    auto system = std::make_shared<test::FakeSystemLanguages>();
    // The stored text must equal reference text built with the fixed saved_at string below, so
    // this check only passes if the fixed clock yields that same instant.
    UserSnapshotCache cache(store, bench::fixedClock(), system);

    // ---- Sanity: the cache stores the reference text and reads it back ----
    bool saved = false;
    saveTask(&cache, &attempts, &entries, preferences, &saved);
    std::optional<LocalUserSnapshot> loaded;
    bool loadDone = false;
    loadTask(&cache, &loaded, &loadDone);
    const QByteArray reference =
        referenceEncode(attempts, entries, preferences, u"2025-03-01T12:00:00.000"_s);
    const LocalUserSnapshot expected{preferences, attempts, entries};
    // Three conditions must hold. The cache must round-trip the records. The text stored under the
    // cache's key must equal the reference text. Decoding the reference must give the records
    // back. Together these show that both sides of the ratio produce and consume identical data.
    if (!saved || !loadDone || !loaded || !(*loaded == expected) ||
        store->get(u"user_snapshot_v2::user:bench"_s) != QString::fromUtf8(reference) ||
        !(referenceDecode(reference, *system) == expected)) {
        std::fprintf(stderr, "the snapshot did not round-trip as expected\n");
        return 1;
    }
    std::printf("snapshot text: %.2f MB (UTF-8)\n", reference.size() / 1e6);

    RawSqlite fullSync(dir.filePath(u"raw-full.sqlite"_s), u"FULL"_s);
    RawSqlite noSync(dir.filePath(u"raw-off.sqlite"_s), u"OFF"_s);
    const QString referenceText = QString::fromUtf8(reference);

    // ---- Measurements ----
    std::vector<Measurement> m;
    const auto add = [&m](const char* name, std::function<void()> once) {
        m.push_back({name, std::move(once), {}});
        // Returns the index of the new measurement, so the ratio and fsync lines can find their
        // series later.
        return m.size() - 1;
    };
    const size_t cacheRoundTrip = add("cache save + load", [&] {
        bool s = false;
        bool l = false;
        std::optional<LocalUserSnapshot> out;
        saveTask(&cache, &attempts, &entries, preferences, &s);
        loadTask(&cache, &out, &l);
        // The result goes into g_sink so the work counts as used; -1 marks a save or load that did
        // not finish.
        g_sink = g_sink + (s && l && out ? out->wrongBookEntries.size() : -1);
    });
    const size_t referenceRoundTrip = add("reference encode + decode", [&] {
        const QByteArray text =
            referenceEncode(attempts, entries, preferences, u"2025-03-01T12:00:00.000"_s);
        g_sink = g_sink + referenceDecode(text, *system).wrongBookEntries.size();
    });
    add("cache save", [&] {
        bool s = false;
        saveTask(&cache, &attempts, &entries, preferences, &s);
        g_sink = g_sink + s;
    });
    add("cache load", [&] {
        bool l = false;
        std::optional<LocalUserSnapshot> out;
        loadTask(&cache, &out, &l);
        g_sink = g_sink + (out ? out->attempts.size() : -1);
    });
    // Times the cache's conversion alone, with no store, to separate string work from SQLite work.
    add("cache encode (no store)", [&] {
        g_sink = g_sink + UserSnapshotCache::_encodeSnapshot(attempts, entries, preferences,
                                                             u"user:bench"_s, when)
                              .size();
    });
    add("cache decode (no store)", [&] {
        g_sink =
            g_sink + UserSnapshotCache::_decodeSnapshotRaw(referenceText, *system)->attempts.size();
    });
    const size_t rawFull =
        add("plain QtSql write, synchronous=FULL", [&] { fullSync.set(referenceText); });
    const size_t rawOff =
        add("plain QtSql write, synchronous=OFF", [&] { noSync.set(referenceText); });

    // One untimed call of each before the rounds begin.
    for (Measurement& x : m)
        x.once(); // warm-up
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < m.size(); ++k) {
            // Even rounds run the list forward and odd rounds run it backward, so no measurement
            // always runs first or always follows the same neighbour. With 8 measurements, round 1
            // starts at index 7.
            const size_t i = (r % 2 == 0) ? k : m.size() - 1 - k;
            m[i].ms.push_back(timeOnceMs(m[i].once));
        }
    }
    // Divides the two measurements' times within each round, then takes the median across rounds,
    // so drift that affects a whole round cancels out.
    const auto roundRatio = [&m, rounds](size_t op, size_t ref) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(m[op].ms[r] / m[ref].ms[r]);
        return median(ratios);
    };

    std::printf("rounds: %d; median of the rounds\n", rounds);
    for (const Measurement& x : m) {
        const auto [lo, hi] = std::minmax_element(x.ms.begin(), x.ms.end());
        std::printf("%s: %.2f ms (rounds %.2f..%.2f ms)\n", x.name, median(x.ms), *lo, *hi);
    }
    std::vector<double> fsync;
    for (int r = 0; r < rounds; ++r)
        fsync.push_back(m[rawFull].ms[r] - m[rawOff].ms[r]);
    std::printf("fsync share of a durable write (FULL - OFF): %.2f ms\n", median(fsync));
    std::printf("figure snapshot_ratio = %.2f (goal <= 2)\n",
                roundRatio(cacheRoundTrip, referenceRoundTrip));
    return 0;
}
