/*
 * Tests UserSnapshotCache, which saves one snapshot of attempts, wrong-book entries and
 * preferences per scope as JSON text in a key-value store and loads it back. Builders at the top
 * make fixed records. CacheFixture wires the cache to an in-memory store, while ManualStore holds
 * every write until the test completes it, so overlapping saves can be ordered by hand. The
 * decoding tests call the cache's static helpers directly, and the load tests seed the store with
 * raw text first. The crash test reruns this same executable as a child that saves numbered
 * snapshots into a SQLite file until it is killed, then reads the file back in the parent.
 */
#include "data/local/user_snapshot_cache.h"
#include "platform/qt/sqlite_key_value_store.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>
#include <coroutine>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every field but the paper id and the correct count is fixed, so writtenText can compare the
// saved text exactly. The completion time carries no zone, and the expected text shows it written
// without a Z suffix. The two wrong uuids are a base that crashAttempts extends to ten.
PaperAttemptSummary attempt(const QString& paperId, int correct = 29) {
    PaperAttemptSummary s;
    s.paperId = paperId;
    s.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 28), QTime(10, 15, 30, 250)));
    s.totalQuestions = 39;
    s.answeredCount = 35;
    s.correctCount = correct;
    s.wrongQuestionUuids = {u"q1"_s, u"q2"_s};
    s.weightedScore = 450;
    s.clbLevel = u"7"_s;
    s.cefrLevel = u"B2"_s;
    return s;
}

// firstWrongAt is in UTC and lastWrongAt in local time, so one saved entry exercises both
// timestamp forms: the expected text shows the first with a trailing Z and the second without.
GlobalWrongBookEntry entry(const QString& uuid, const QString& paperId = u"test1"_s) {
    GlobalWrongBookEntry e;
    e.questionUuid = uuid;
    e.moduleKey = u"listening"_s;
    e.paperId = paperId;
    e.firstWrongAt =
        Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 20), QTime(8, 0), QTimeZone::utc()));
    e.lastWrongAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 28), QTime(10, 15, 30, 250)));
    e.wrongCount = 2;
    return e;
}

// Only the display language and auto-play are set; the target language stays at its default, which
// writtenText expects to be written as fr.
UserPreferences preferences(const QString& display = u"zh"_s, bool autoPlay = false) {
    UserPreferences p;
    p.displayLanguage = display;
    p.listeningAutoPlayEnabled = autoPlay;
    return p;
}

// A snapshot text with the given preferences object and otherwise one
// attempt and one entry.
QString snapshotText(const QString& preferencesJson, const QString& paperId = u"test1"_s) {
    // The two raw pieces are joined before arg runs; %1 takes the preferences JSON verbatim and %2
    // the paper id, so a malformed preferences text yields malformed JSON. The single wrong-book
    // entry always has uuid q1.
    return uR"({"schema_version":2,"preferences":%1,"attempts":[{"paper_id":"%2"}],)"
           uR"("global_wrongbook_entries":[{"question_uuid":"q1"}]})"_s.arg(preferencesJson,
                                                                            paperId);
}

// The cache member is declared after the three services, so they are constructed first and the
// cache receives live pointers. The fixture keeps its own store pointer to plant and inspect text
// directly.
struct CacheFixture {
    std::shared_ptr<MemoryKeyValueStore> store = std::make_shared<MemoryKeyValueStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSystemLanguages> languages = std::make_shared<FakeSystemLanguages>();
    UserSnapshotCache cache{store, clock, languages};

    // Writes straight to the store, bypassing the cache, so tests can plant legacy or malformed
    // text; an empty error string from runVoid means the write succeeded.
    void put(const QString& key, const QString& value) {
        QCOMPARE(runVoid(store->setString(key, value)), QString());
    }
};

// A store whose writes wait until the test completes them, in any order;
// a completed write stores its value then.
class ManualStore final : public KeyValueStore {
public:
    // One pending setString call. fail is copied from failNext when the write starts, and the test
    // may still change it until the write completes; accepted is the gate the writing coroutine
    // waits on.
    struct Write {
        QString key;
        QString value;
        bool fail = false;
        PendingOperation accepted;
    };

    // Reads only values, which holds completed writes, so a read never sees text still waiting in
    // pending.
    QCoro::Task<std::optional<QString>> getString(QString key) override {
        const auto it = values.constFind(key);
        if (it == values.cend())
            co_return std::nullopt;
        co_return *it;
    }
    // The Write is held by a shared pointer in both pending and the suspended coroutine, so
    // complete can take it out of pending while the coroutine still uses it. Only after the gate
    // opens is the value stored and logged in accepted, or the disk-full error thrown, leaving
    // values untouched.
    QCoro::Task<> setString(QString key, QString value) override {
        auto write = std::make_shared<Write>();
        write->key = key;
        write->value = value;
        // failNext applies to exactly one write: it is copied here and reset on the next line, so
        // later writes succeed unless it is set again.
        write->fail = failNext;
        failNext = false;
        pending.append(write);
        co_await write->accepted.wait();
        if (write->fail)
            throw std::runtime_error("Key-value store: disk full");
        values.insert(write->key, write->value);
        accepted.append({write->key, write->value});
    }
    // Removes at once, without waiting for the test.
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }

    // Completes one waiting write.
    void complete(qsizetype index) {
        // index counts into pending in start order. Finishing the gate resumes the writing
        // coroutine, and resumed code may start the next queued write, appending to pending before
        // this returns.
        const std::shared_ptr<Write> write = pending.takeAt(index);
        write->accepted.finish();
    }
    // Completes every waiting write, the newest first, and then those the
    // completions started, until none waits.
    void completeNewestFirst() {
        // pending is checked again after each completion, so writes started by resumed code are
        // completed too and the loop ends only when nothing waits.
        while (!pending.isEmpty())
            complete(pending.size() - 1);
    }

    // Key to text of every completed write; this is what getString reads.
    QHash<QString, QString> values;
    // Writes started but not yet completed, in start order.
    QList<std::shared_ptr<Write>> pending;
    // Every successful write in completion order, as key and text, used to check that no older
    // snapshot lands after a newer one.
    QList<std::pair<QString, QString>> accepted;
    // When set, the next write to start fails with the disk-full error.
    bool failNext = false;
};

// Starts a save without waiting for it.
std::shared_ptr<Outcome<bool>> startSave(UserSnapshotCache& cache, int marker,
                                         const QString& scope) {
    // The outcome is shared with the capture so the test can check finished, value and error after
    // later completions. Each save stores one attempt whose paper id is save followed by the
    // marker, e.g. marker 3 gives save3.
    auto outcome = std::make_shared<Outcome<bool>>();
    detail::captureVoid(cache.save({attempt(u"save%1"_s.arg(marker))}, {}, preferences(), scope),
                        outcome);
    return outcome;
}

// The marker startSave put into a stored text (-1 when unreadable).
int markerOf(const QString& text) {
    // Unparseable text gives an empty object, hence an empty paper id and -1. For save12, mid(4)
    // drops save and leaves 12.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString paperId = root.value("attempts"_L1)[0]["paper_id"_L1].toString();
    return paperId.startsWith("save"_L1) ? paperId.mid(4).toInt() : -1;
}

// ---- Crash test: a child process saving until it is killed ----

constexpr char kWriterArgument[] = "--snapshot-writer";
// Both the child writer and the parent use this scope, so the parent loads what the child wrote.
const QString kCrashScope = u"user:crash-test"_s;

// Snapshot number n: every record carries n, and the list sizes follow from
// it, so a reader can tell a whole snapshot from a torn one.
int attemptCountOf(int n) {
    // Ranges over 120 to 156, e.g. n = 40 gives 120 + 3 = 123. Consecutive numbers always get
    // different counts, so a text mixing snapshots n and n + 1 has a wrong size.
    return 120 + n % 37;
}
int entryCountOf(int n) {
    // Ranges over 1500 to 2400 in steps of 90, e.g. n = 40 gives 1500 + 7 * 90 = 2130; as with
    // attempts, consecutive numbers always differ.
    return 1500 + (n % 11) * 90;
}

// Each attempt's paper id starts with n<n>-, the module alternates between listening and reading,
// and eight more uuids join the two from attempt, giving the ten that wholeSnapshotNumber
// requires.
QList<PaperAttemptSummary> crashAttempts(int n) {
    QList<PaperAttemptSummary> out;
    for (int i = 0; i < attemptCountOf(n); ++i) {
        PaperAttemptSummary s = attempt(u"n%1-test%2"_s.arg(n).arg(i), i % 39);
        s.moduleKey = i % 2 ? u"reading"_s : u"listening"_s;
        for (int q = 0; q < 8; ++q)
            s.wrongQuestionUuids.append(u"n%1-q%2-%3"_s.arg(n).arg(i).arg(q));
        out.append(s);
    }
    return out;
}

// Every uuid starts with n<n>- so each entry can be traced to its snapshot; the paper id groups
// entries 39 at a time, e.g. entry 80 belongs to test2.
QList<GlobalWrongBookEntry> crashEntries(int n) {
    QList<GlobalWrongBookEntry> out;
    for (int i = 0; i < entryCountOf(n); ++i)
        out.append(entry(u"n%1-uuid-%2"_s.arg(n).arg(i), u"test%1"_s.arg(i / 39)));
    return out;
}

// Runs in the child process: saves snapshots first, first + 1 and so on into the SQLite file
// without end, returning only when a save fails.
int runSnapshotWriter(const QString& path, int first) {
    auto store = std::make_shared<SqliteKeyValueStore>(path);
    UserSnapshotCache cache(store, std::make_shared<FakeClock>(),
                            std::make_shared<FakeSystemLanguages>());
    for (int n = first;; ++n) {
        // Odd numbers store display language ar and even ones es, one more part of a snapshot that
        // must match its number.
        const QString error =
            runVoid(cache.save(crashAttempts(n), crashEntries(n),
                               preferences(n % 2 ? u"ar"_s : u"es"_s), kCrashScope));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
        // Printed only after the save returned without error, so every reported number was fully
        // written. stdout into a pipe is buffered, so the flush is what lets the parent see the
        // line before it kills the process.
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

// The number of the snapshot if it is whole, else -1.
int wholeSnapshotNumber(const LocalUserSnapshot& snapshot) {
    // An empty attempt list cannot carry a number, so it never counts as whole.
    if (snapshot.attempts.isEmpty())
        return -1;
    // The number is read from the first attempt's paper id: n40-test0 is cut at the first hyphen
    // to n40, and mid(1) leaves 40. An unreadable number becomes 0, which must then pass every
    // check for snapshot 0.
    const int n = snapshot.attempts.first().paperId.section(u'-', 0, 0).mid(1).toInt();
    // Sizes and display language differ between any two consecutive numbers, so a snapshot mixing
    // n and n + 1 fails here.
    if (snapshot.attempts.size() != attemptCountOf(n) ||
        snapshot.wrongBookEntries.size() != entryCountOf(n) ||
        snapshot.preferences.displayLanguage != (n % 2 ? u"ar"_s : u"es"_s)) {
        return -1;
    }
    const QString prefix = u"n%1-"_s.arg(n);
    // Every record must carry the same prefix; the trailing hyphen keeps n4 from matching n40.
    for (const PaperAttemptSummary& s : snapshot.attempts) {
        if (!s.paperId.startsWith(prefix) || s.wrongQuestionUuids.size() != 10)
            return -1;
    }
    for (const GlobalWrongBookEntry& e : snapshot.wrongBookEntries) {
        if (!e.questionUuid.startsWith(prefix))
            return -1;
    }
    return n;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestSnapshotCache : public QObject {
    Q_OBJECT

private slots:
    void writtenText();
    void scopedKeys_data();
    void scopedKeys();
    void loadSources_data();
    void loadSources();
    void decodeShapes_data();
    void decodeShapes();
    void preferenceDecoding_data();
    void preferenceDecoding();
    void storeFailuresPropagate();

    // These three drive the cache through ManualStore, so the test decides when and in which order
    // writes finish.
    void overlappingSavesLandInCallOrder();
    void randomInterleavingsKeepTheLastSave();
    void mergedSavesShareTheOutcomeOfTheirWrite();

    // Spawns this executable as a child writer and ends it with ::kill and SIGKILL, so it needs a
    // POSIX system.
    void killedWritersLeaveAWholeSnapshot();
};

// Pins the exact written text: member order, millisecond timestamps, saved_at from the fake clock,
// and the scope kept untrimmed in scope_key while the store key is trimmed.
void TestSnapshotCache::writtenText() {
    CacheFixture f;
    f.clock->setNow(QDateTime(QDate(2025, 3, 1), QTime(9, 0, 5, 70)));
    // Leading and trailing blanks, an escaped quote and a non-ASCII letter; the store key below
    // shows the blanks trimmed and the rest kept.
    const QString scope = u" user:\"é\" "_s;
    QCOMPARE(runVoid(f.cache.save({attempt(u"test1"_s)}, {entry(u"q1"_s)}, preferences(), scope)),
             QString());

    // target_language fr and mode mock come from defaults, not from anything the builders set.
    const QString expected =
        uR"({"schema_version":2,"saved_at":"2025-03-01T09:00:05.070","scope_key":" user:\"é\" ",)"
        uR"("preferences":{"target_language":"fr","display_language":"zh",)"
        uR"("listening_auto_play_enabled":false},)"
        uR"("attempts":[{"paper_id":"test1","mode":"mock","completed_at":"2025-02-28T10:15:30.250",)"
        uR"("total_questions":39,"answered_count":35,"correct_count":29,)"
        uR"("wrong_question_uuids":["q1","q2"],"module_key":"listening","weighted_score":450,)"
        uR"("clb_level":"7","cefr_level":"B2"}],)"
        uR"("global_wrongbook_entries":[{"question_uuid":"q1","module_key":"listening",)"
        uR"("paper_id":"test1","first_wrong_at":"2025-02-20T08:00:00.000Z",)"
        uR"("last_wrong_at":"2025-02-28T10:15:30.250","wrong_count":2}]})"_s;
    QCOMPARE(f.store->contents().value(u"user_snapshot_v2::user:\"é\""_s), expected);

    // Lists keep the caller's order; everything reads back as saved.
    const QList<PaperAttemptSummary> attempts = {attempt(u"b"_s), attempt(u"a"_s, 3),
                                                 attempt(u"c"_s)};
    const QList<GlobalWrongBookEntry> entries = {entry(u"z"_s), entry(u"y"_s)};
    QCOMPARE(runVoid(f.cache.save(attempts, entries, preferences(u"ar"_s, true), u"local"_s)),
             QString());
    const auto loaded = run(f.cache.load(u"local"_s));
    QVERIFY(loaded.value && loaded.value->has_value());
    // Comparing whole LocalUserSnapshot values checks preferences, both lists and their order at
    // once.
    QCOMPARE(**loaded.value, (LocalUserSnapshot{preferences(u"ar"_s, true), attempts, entries}));
}

// Blank and empty scopes map to the local key; any other scope is trimmed before the
// user_snapshot_v2:: prefix is added.
void TestSnapshotCache::scopedKeys_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("storeKey");
    QTest::newRow("local") << u"local"_s << u"user_snapshot_v2::local"_s;
    QTest::newRow("blanks") << u"   "_s << u"user_snapshot_v2::local"_s;
    QTest::newRow("empty") << u""_s << u"user_snapshot_v2::local"_s;
    QTest::newRow("signed out") << u"auth-signed-out"_s << u"user_snapshot_v2::auth-signed-out"_s;
    QTest::newRow("user, padded") << u" user:42\t"_s << u"user_snapshot_v2::user:42"_s;
}

void TestSnapshotCache::scopedKeys() {
    QFETCH(QString, scope);
    QFETCH(QString, storeKey);
    // The static key helper and an actual save must agree on the key.
    QCOMPARE(UserSnapshotCache::_scopedSnapshotKey(scope), storeKey);

    CacheFixture f;
    QCOMPARE(runVoid(f.cache.save({attempt(u"test1"_s)}, {}, preferences(), scope)), QString());
    // Exactly one key is in the store, so a save writes nothing under legacy keys.
    QCOMPARE(f.store->contents().keys(), QStringList{storeKey});
    // The member keeps the scope key as given.
    const QJsonObject root =
        QJsonDocument::fromJson(f.store->contents().value(storeKey).toUtf8()).object();
    QCOMPARE(root.value("scope_key"_L1).toString(), scope);
    const auto loaded = run(f.cache.load(scope));
    QVERIFY(loaded.value && loaded.value->has_value());
    QCOMPARE((*loaded.value)->attempts.size(), 1);
}

// Each row plants raw text under the given keys and names the paper id load should return. The
// rows show the lookup order: for the scope local exactly, the scoped key, then user_snapshot_v2,
// then user_snapshot_v1; every other scope, including a blank or padded one, reads only its own
// scoped key.
void TestSnapshotCache::loadSources_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QStringList>("stored");    // key, value, key, value, ...
    QTest::addColumn<QString>("expectedPaper"); // empty: no snapshot

    const QString scoped = snapshotText(u"{}"_s, u"scoped"_s);
    const QString v2 = snapshotText(u"{}"_s, u"v2"_s);
    // A version-one text: no schema_version and no wrong-book list, both of which the decoder does
    // without.
    const QString v1 =
        uR"({"preferences":{"display_language":"es"},"attempts":[{"paper_id":"v1"}]})"_s;
    const QString localKey = u"user_snapshot_v2::local"_s;
    const QString v2Key = u"user_snapshot_v2"_s;
    const QString v1Key = u"user_snapshot_v1"_s;

    QTest::newRow("scoped first") << u"local"_s
                                  << QStringList{localKey, scoped, v2Key, v2, v1Key, v1}
                                  << u"scoped"_s;
    QTest::newRow("local falls back to v2")
        << u"local"_s << QStringList{v2Key, v2, v1Key, v1} << u"v2"_s;
    QTest::newRow("local with only v1") << u"local"_s << QStringList{v1Key, v1} << u"v1"_s;
    // A whitespace-only v2 value stops the search with no snapshot, while an empty scoped value,
    // two rows below, lets the search go on to v2.
    QTest::newRow("blank v2 hides v1")
        << u"local"_s << QStringList{v2Key, u" \n"_s, v1Key, v1} << QString();
    QTest::newRow("blank scoped value falls back")
        << u"local"_s << QStringList{localKey, u""_s, v2Key, v2} << u"v2"_s;
    // Text that is present but does not decode ends the search with no snapshot instead of falling
    // back.
    QTest::newRow("broken scoped value does not fall back")
        << u"local"_s << QStringList{localKey, u"{\"attempts\":["_s, v2Key, v2} << QString();
    QTest::newRow("user scope ignores legacy keys")
        << u"user:42"_s << QStringList{v2Key, v2, v1Key, v1} << QString();
    QTest::newRow("blank scope ignores legacy keys")
        << u"  "_s << QStringList{v2Key, v2, v1Key, v1} << QString();
    QTest::newRow("padded local ignores legacy keys")
        << u" local"_s << QStringList{v2Key, v2} << QString();
    QTest::newRow("blank scope reads the local value")
        << u"  "_s << QStringList{localKey, scoped} << u"scoped"_s;
    QTest::newRow("other user's snapshot")
        << u"user:42"_s << QStringList{u"user_snapshot_v2::user:7"_s, scoped} << QString();
    QTest::newRow("empty store") << u"local"_s << QStringList{} << QString();
}

void TestSnapshotCache::loadSources() {
    QFETCH(QString, scope);
    QFETCH(QStringList, stored);
    QFETCH(QString, expectedPaper);
    CacheFixture f;
    // Pairs are read two at a time; the i + 1 bound skips a trailing key that has no value.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2)
        f.put(stored.at(i), stored.at(i + 1));

    const auto loaded = run(f.cache.load(scope));
    // load must succeed even when no snapshot exists: the outer optional reports success, the
    // inner one whether a snapshot was found.
    QVERIFY2(loaded.value, qPrintable(loaded.error));
    if (expectedPaper.isEmpty()) {
        QVERIFY(!loaded.value->has_value());
        return;
    }
    QVERIFY(loaded.value->has_value());
    QCOMPARE((*loaded.value)->attempts.size(), 1);
    QCOMPARE((*loaded.value)->attempts.first().paperId, expectedPaper);
}

// The rows show the decoder's rules: the top level must be an object whose preferences is an
// object and whose attempts is an array; array items that are not objects are skipped; a missing
// or non-array wrong-book list counts as empty; and any parse error, including trailing
// characters, yields no snapshot.
void TestSnapshotCache::decodeShapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attempts"); // -1: no snapshot
    QTest::addColumn<int>("entries");

    QTest::newRow("complete") << snapshotText(u"{}"_s) << 1 << 1;
    QTest::newRow("version 1, no wrong book")
        << uR"({"preferences":{},"attempts":[{},{}]})"_s << 2 << 0;
    // Six items, of which only the two objects count.
    QTest::newRow("numbers among the attempts")
        << uR"({"preferences":{},"attempts":[1,{"paper_id":"a"},"x",null,[],{"paper_id":"b"}]})"_s
        << 2 << 0;
    QTest::newRow("wrong book not an array")
        << uR"({"preferences":{},"attempts":[],"global_wrongbook_entries":{"q":{}}})"_s << 0 << 0;
    QTest::newRow("wrong book with non-objects")
        << uR"({"preferences":{},"attempts":[],"global_wrongbook_entries":[{},7,"q",{}]})"_s << 0
        << 2;
    // Members of the wrong type do not reject the snapshot; the attempt still counts.
    QTest::newRow("foreign member values are read leniently")
        << uR"({"preferences":{"target_language":["x"]},"attempts":[{"total_questions":"12",)"
           uR"("completed_at":"yesterday","wrong_question_uuids":"q1"}]})"_s
        << 1 << 0;
    QTest::newRow("no attempts") << uR"({"preferences":{},"global_wrongbook_entries":[]})"_s << -1
                                 << 0;
    QTest::newRow("attempts an object") << uR"({"preferences":{},"attempts":{}})"_s << -1 << 0;
    QTest::newRow("preferences a string") << uR"({"preferences":"en","attempts":[]})"_s << -1 << 0;
    QTest::newRow("preferences null") << uR"({"preferences":null,"attempts":[]})"_s << -1 << 0;
    QTest::newRow("top level array") << uR"([{"preferences":{},"attempts":[]}])"_s << -1 << 0;
    QTest::newRow("cut short") << snapshotText(u"{}"_s).chopped(3) << -1 << 0;
    QTest::newRow("trailing garbage") << snapshotText(u"{}"_s) + u"x"_s << -1 << 0;
    QTest::newRow("not JSON") << u"snapshot"_s << -1 << 0;
    QTest::newRow("null") << u"null"_s << -1 << 0;
}

void TestSnapshotCache::decodeShapes() {
    QFETCH(QString, text);
    QFETCH(int, attempts);
    QFETCH(int, entries);
    // The decoder takes system languages because the display language can fall back to them, as
    // preferenceDecoding shows; these rows do not depend on that.
    const FakeSystemLanguages system;
    const std::optional<LocalUserSnapshot> snapshot =
        UserSnapshotCache::_decodeSnapshotRaw(text, system);
    if (attempts < 0) {
        QVERIFY(!snapshot.has_value());
        return;
    }
    QVERIFY(snapshot.has_value());
    QCOMPARE(snapshot->attempts.size(), attempts);
    QCOMPARE(snapshot->wrongBookEntries.size(), entries);
}

// Target language defaults to fr when missing or null, keeps an empty string and turns a number
// into text. Display language is trimmed and lowercased; when it cannot be used, the system
// languages decide, e.g. zh-Hans-CN gives zh, else en. Auto-play defaults to true unless the value
// is the JSON boolean false.
void TestSnapshotCache::preferenceDecoding_data() {
    QTest::addColumn<QString>("preferences");
    QTest::addColumn<QStringList>("systemLanguages");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("autoPlay");

    const QStringList en{u"en-US"_s};
    QTest::newRow("as saved") << uR"({"target_language":"fr","display_language":"ar",)"
                                 uR"("listening_auto_play_enabled":false})"_s
                              << en << u"fr"_s << u"ar"_s << false;
    QTest::newRow("empty object, chinese system")
        << u"{}"_s << QStringList{u"zh-Hans-CN"_s, u"en-US"_s} << u"fr"_s << u"zh"_s << true;
    QTest::newRow("auto-play as text")
        << uR"({"listening_auto_play_enabled":"false"})"_s << en << u"fr"_s << u"en"_s << true;
    QTest::newRow("auto-play zero")
        << uR"({"listening_auto_play_enabled":0})"_s << en << u"fr"_s << u"en"_s << true;
    QTest::newRow("auto-play null")
        << uR"({"listening_auto_play_enabled":null})"_s << en << u"fr"_s << u"en"_s << true;
    QTest::newRow("target null") << uR"({"target_language":null})"_s << en << u"fr"_s << u"en"_s
                                 << true;
    QTest::newRow("target empty kept")
        << uR"({"target_language":""})"_s << en << u""_s << u"en"_s << true;
    QTest::newRow("target number")
        << uR"({"target_language":12})"_s << en << u"12"_s << u"en"_s << true;
    QTest::newRow("display padded upper case")
        << uR"({"display_language":" ES "})"_s << en << u"fr"_s << u"es"_s << true;
    // fr is not accepted as a display language, so the system's es-MX gives es.
    QTest::newRow("display unsupported, spanish system")
        << uR"({"display_language":"fr"})"_s << QStringList{u"es-MX"_s} << u"fr"_s << u"es"_s
        << true;
    // de-DE yields no usable display language, so en is used.
    QTest::newRow("display empty, unsupported system")
        << uR"({"display_language":""})"_s << QStringList{u"de-DE"_s} << u"fr"_s << u"en"_s << true;
    QTest::newRow("display a number, arabic system")
        << uR"({"display_language":1})"_s << QStringList{u"ar-EG"_s} << u"fr"_s << u"ar"_s << true;
}

void TestSnapshotCache::preferenceDecoding() {
    QFETCH(QString, preferences);
    QFETCH(QStringList, systemLanguages);
    QFETCH(QString, target);
    QFETCH(QString, display);
    QFETCH(bool, autoPlay);
    // The row's languages steer the display fallback.
    const FakeSystemLanguages system(systemLanguages);
    const std::optional<LocalUserSnapshot> snapshot =
        UserSnapshotCache::_decodeSnapshotRaw(snapshotText(preferences), system);
    QVERIFY(snapshot.has_value());
    QCOMPARE(snapshot->preferences.targetLanguage, target);
    QCOMPARE(snapshot->preferences.displayLanguage, display);
    QCOMPARE(snapshot->preferences.listeningAutoPlayEnabled, autoPlay);
}

// The store's error text reaches the caller unchanged as the save's error string.
void TestSnapshotCache::storeFailuresPropagate() {
    CacheFixture f;
    f.store->setFailWrites(true);
    QCOMPARE(runVoid(f.cache.save({}, {}, preferences(), u"local"_s)),
             u"Key-value store: disk full"_s);
    // A failed save does not block the next one.
    f.store->setFailWrites(false);
    QCOMPARE(runVoid(f.cache.save({attempt(u"after"_s)}, {}, preferences(), u"local"_s)),
             QString());
    const auto loaded = run(f.cache.load(u"local"_s));
    QVERIFY(loaded.value && loaded.value->has_value());
    QCOMPARE((*loaded.value)->attempts.first().paperId, u"after"_s);
}

// Four saves start before any write completes; the last call must win and no accepted write may go
// back to an older marker.
void TestSnapshotCache::overlappingSavesLandInCallOrder() {
    auto store = std::make_shared<ManualStore>();
    UserSnapshotCache cache(store, std::make_shared<FakeClock>(),
                            std::make_shared<FakeSystemLanguages>());
    QList<std::shared_ptr<Outcome<bool>>> saves;
    for (int marker = 1; marker <= 4; ++marker)
        saves.append(startSave(cache, marker, u"local"_s));

    // A load started now sees the last save called before it.
    auto loaded = std::make_shared<Outcome<std::optional<LocalUserSnapshot>>>();
    detail::capture(cache.load(u"local"_s), loaded);
    // The load waits behind the pending saves instead of reading the store now, when values is
    // still empty.
    QVERIFY(!loaded->finished);

    // The store finishes whatever it holds newest first.
    store->completeNewestFirst();
    for (const auto& save : saves)
        QVERIFY2(save->finished && save->value, qPrintable(save->error));
    // The first save's write lands first, then a later write with the newest save, e.g. accepted
    // holds markers 1 then 4 when the queued saves are merged.
    QCOMPARE(markerOf(store->values.value(u"user_snapshot_v2::local"_s)), 4);
    int previous = 0;
    // previous starts at 0, below every marker, so the first accepted write always passes.
    for (const auto& [key, text] : store->accepted) {
        QVERIFY2(markerOf(text) > previous, "an older snapshot replaced a newer one");
        previous = markerOf(text);
    }
    QVERIFY(loaded->finished && loaded->value && loaded->value->has_value());
    QCOMPARE((*loaded->value)->attempts.first().paperId, u"save4"_s);
}

// A fixed seed makes every run replay the same 50 interleavings of saves and completions.
void TestSnapshotCache::randomInterleavingsKeepTheLastSave() {
    // user:7 and " user:7 " trim to the same store key, so saves through both scopes compete for
    // one key.
    const QStringList scopes{u"local"_s, u"user:7"_s, u" user:7 "_s, u"auth-signed-out"_s};
    QRandomGenerator random(20250301);
    for (int trial = 0; trial < 50; ++trial) {
        auto store = std::make_shared<ManualStore>();
        UserSnapshotCache cache(store, std::make_shared<FakeClock>(),
                                std::make_shared<FakeSystemLanguages>());
        // Keyed by store key, not scope, so the padded and plain user:7 share one expected marker;
        // markers rise across all scopes.
        QHash<QString, int> lastSaved; // store key -> marker
        QList<std::shared_ptr<Outcome<bool>>> saves;
        for (int step = 0, marker = 1; step < 40; ++step) {
            // A save is always started when nothing waits, so complete never draws from an empty
            // list; otherwise a coin flip chooses.
            if (store->pending.isEmpty() || random.bounded(2) == 0) {
                const QString scope = scopes.at(random.bounded(scopes.size()));
                lastSaved.insert(UserSnapshotCache::_scopedSnapshotKey(scope), marker);
                saves.append(startSave(cache, marker++, scope));
            } else {
                // Completing a random pending write, not the oldest, lets writes finish out of
                // start order.
                store->complete(random.bounded(store->pending.size()));
            }
        }
        // Drains what is left, including writes that completions start.
        while (!store->pending.isEmpty())
            store->complete(random.bounded(store->pending.size()));

        for (const auto& save : saves)
            QVERIFY2(save->finished && save->value, qPrintable(save->error));
        // Each key must end holding the last marker saved to it.
        for (auto it = lastSaved.cbegin(); it != lastSaved.cend(); ++it)
            QCOMPARE(markerOf(store->values.value(it.key())), it.value());
        QHash<QString, int> seen;
        for (const auto& [key, text] : store->accepted) {
            // seen.value gives 0 for a key not seen yet, below every marker, since markers start
            // at 1.
            QVERIFY2(markerOf(text) > seen.value(key), "an older snapshot replaced a newer one");
            seen.insert(key, markerOf(text));
        }
    }
}

// Saves queued behind a running write are merged into one write, and every one of them gets that
// write's result.
void TestSnapshotCache::mergedSavesShareTheOutcomeOfTheirWrite() {
    auto store = std::make_shared<ManualStore>();
    UserSnapshotCache cache(store, std::make_shared<FakeClock>(),
                            std::make_shared<FakeSystemLanguages>());
    const auto first = startSave(cache, 1, u"local"_s);
    const auto second = startSave(cache, 2, u"local"_s);
    const auto third = startSave(cache, 3, u"local"_s);
    QCOMPARE(store->pending.size(), 1); // one write at a time

    store->complete(0); // the first one lands; the two queued ones become one write
    QVERIFY(first->finished && first->value);
    QVERIFY(!second->finished && !third->finished);
    QCOMPARE(store->pending.size(), 1);
    // fail is read when the gate opens, not when the write starts, so setting it now still makes
    // the merged write throw.
    store->pending.first()->fail = true;
    store->complete(0);
    for (const auto& merged : {second, third}) {
        QVERIFY(merged->finished && !merged->value);
        QCOMPARE(merged->error, u"Key-value store: disk full"_s);
    }
    // The failed write stored nothing, so the first save's text remains.
    QCOMPARE(markerOf(store->values.value(u"user_snapshot_v2::local"_s)), 1);

    // The queue is usable again after a failure.
    const auto fourth = startSave(cache, 4, u"local"_s);
    // fourth's write is the only one waiting, so completing newest first just lands it.
    store->completeNewestFirst();
    QVERIFY(fourth->finished && fourth->value);
    QCOMPARE(markerOf(store->values.value(u"user_snapshot_v2::local"_s)), 4);
}

// Kills a child writer eight times at varied points and each time reopens the SQLite file: it must
// hold a whole snapshot and never lose one a child reported complete.
void TestSnapshotCache::killedWritersLeaveAWholeSnapshot() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    // Carried across rounds, so a round that completes nothing is still checked against an earlier
    // child's last save.
    int lastCompleted = -1; // the newest save a child reported complete
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        // The child's stderr passes through to this process; only stdout is read for saved lines.
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Every child numbers its snapshots above those of the previous ones.
        writer.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(kWriterArgument), path, QString::number(round * 100000)});
        QVERIFY(writer.waitForStarted());
        QElapsedTimer sinceStart;
        sinceStart.start();
        QByteArray output;
        // Rounds 0 and 4 wait 0 to 199 ms without looking at output, so the kill may land before
        // any save finishes.
        if (round % 4 == 0) {
            // Early, maybe before the first save completes.
            QTest::qWait(QRandomGenerator::global()->bounded(200));
        } else {
            // Somewhere in the next few saves, however fast this build is.
            while (!output.contains("saved ") && sinceStart.elapsed() < 60000) {
                // Polls in 100 ms steps, for at most a minute, until the first saved line appears.
                writer.waitForReadyRead(100);
                output += writer.readAllStandardOutput();
            }
            QVERIFY2(output.contains("saved "), "the child did not save");
            // The extra wait scales with how long the first save took: a first line after 300 ms
            // allows 0 to 599 ms more, and the range is never below 0 to 49 ms.
            QTest::qWait(QRandomGenerator::global()->bounded(
                static_cast<int>(std::max<qint64>(2 * sinceStart.elapsed(), 50))));
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        // After SIGKILL the child can neither finish its write nor flush output, so Qt must report
        // a crash exit.
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // Lines flushed before the kill may still sit in the pipe; reading again collects them.
        output += writer.readAllStandardOutput();
        int completedThisRound = 0;
        // Numbers rise line by line, so lastCompleted ends as this child's highest report, e.g. a
        // last line saved 200003 sets it to 200003.
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("saved ")) {
                lastCompleted = line.mid(6).toInt();
                ++completedThisRound;
            }
        }

        // A fresh store and cache read the file with none of the child's state.
        auto store = std::make_shared<SqliteKeyValueStore>(path);
        UserSnapshotCache cache(store, std::make_shared<FakeClock>(),
                                std::make_shared<FakeSystemLanguages>());
        const auto loaded = run(cache.load(kCrashScope));
        QVERIFY2(loaded.value, qPrintable(loaded.error));
        qInfo("round %d: %d saves completed", round, completedThisRound);
        if (!loaded.value->has_value()) {
            // An empty store is acceptable only while no child has ever reported a save.
            QVERIFY2(lastCompleted < 0, "a completed save was lost");
            continue;
        }
        // wholeSnapshotNumber returns -1 for a size mismatch or any mix of two snapshots. Besides
        // the two cases below, a child that reported nothing may still have landed its first
        // snapshot, round * 100000, which lastCompleted + 1 cannot match because numbering jumps
        // between children.
        const int number = wholeSnapshotNumber(**loaded.value);
        QVERIFY2(number >= 0, "the snapshot is torn");
        // The newest completed save, or the one that was being written.
        QVERIFY2(
            number == lastCompleted || number == lastCompleted + 1 ||
                (completedThisRound == 0 && number == round * 100000),
            qPrintable(u"snapshot %1 read back after save %2"_s.arg(number).arg(lastCompleted)));
    }
    // Fails a run in which every kill came before any save completed, which would leave the check
    // on completed saves unexercised.
    QVERIFY2(lastCompleted >= 0, "no child completed a save");
}

// The same binary is the crash test's child: with exactly the writer flag, a path and a start
// number it saves snapshots instead of running tests.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kWriterArgument) == 0)
        return runSnapshotWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    TestSnapshotCache test;
    // Any other arguments go to QTest, which runs every private slot.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_snapshot_cache.moc"
