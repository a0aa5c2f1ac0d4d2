// The sync service's merge and scope rules, with a scripted backend.

#include "application/registry/app_registry.h"
#include "support/fake_backend_client.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a summary completed on 1 March 2025 at 10:minute local time, so minute alone orders two
// attempts for the merge rules; score defaults to 0 and serves as a marker showing which copy of
// an attempt survived a merge.
PaperAttemptSummary attempt(const QString& module, const QString& paper, int minute,
                            int score = 0) {
    PaperAttemptSummary a;
    a.moduleKey = module;
    a.paperId = paper;
    a.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(10, minute)));
    a.weightedScore = score;
    return a;
}

// Wires an AppRegistry to the fake platform with the backend access overridden: isConfigured
// returns the constructor flag, and client reads clientPresent on every call, so changing
// clientPresent after construction changes what the service sees. The client lambda captures this,
// so a Harness has to stay where it was built.
struct Harness {
    explicit Harness(bool configured = true) {
        AppRegistry::Overrides overrides;
        overrides.backendAccess = BackendAccess{
            .isConfigured = [configured] { return configured; },
            .client = [this]() -> BackendClient* { return clientPresent ? &backend : nullptr; }};
        registry = std::make_unique<AppRegistry>(platform.services(), overrides);
    }
    UserSyncService* sync() { return registry->userSyncServiceProvider(); }
    // Declared before registry, platform and backend are built before it and destroyed after it,
    // so the registry never outlives the services and client it was given.
    FakePlatform platform;
    FakeBackendClient backend;
    bool clientPresent = true;
    std::unique_ptr<AppRegistry> registry;
};

} // namespace

class TestSyncRules : public QObject {
    Q_OBJECT

private slots:
    void scopeKeys();
    void normalizeModuleKey_data();
    void normalizeModuleKey();
    void mergePreferences();
    void mergeAttempts();
    void metadataFlagOverridesTheColumn_data();
    void metadataFlagOverridesTheColumn();
    void legacyLayoutFallbacks();
    void syncDuringSyncIsDropped();
    void hydrationFollowsTheScope();
    void accountChangeDuringSync_data();
    void accountChangeDuringSync();
    void serviceReleasedDuringSync();
    void refusedSession_data();
    void refusedSession();
    void moduleResetKeepsToItsAccount();
};

// Scope key rules: not configured gives "local"; configured with no session gives
// "auth-signed-out", with or without a client; a session gives "user:" plus the user id.
void TestSyncRules::scopeKeys() {
    Harness local(false);
    QCOMPARE(local.sync()->_currentCacheScopeKey(), u"local"_s);
    Harness signedOut;
    QCOMPARE(signedOut.sync()->_currentCacheScopeKey(), u"auth-signed-out"_s);
    // The client disappears after the service exists; the key is still the signed-out one, not
    // "local".
    signedOut.clientPresent = false;
    QCOMPARE(signedOut.sync()->_currentCacheScopeKey(), u"auth-signed-out"_s);
    Harness user;
    user.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    QCOMPARE(user.sync()->_currentCacheScopeKey(), u"user:u-1"_s);
}

void TestSyncRules::normalizeModuleKey_data() {
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QString>("expected");
    // A trimmed, lower-cased module of reading or listening is kept; otherwise the paper id
    // decides, with an rdg prefix in any case or a "reading" anywhere giving reading and anything
    // else listening. The last row shows an explicit listening beating the rdg prefix, and
    // "grammar" is not kept.
    QTest::newRow("capital Reading") << u"test1"_s << u" Reading"_s << u"reading"_s;
    QTest::newRow("rdg prefix") << u"RDG-test1"_s << u""_s << u"reading"_s;
    QTest::newRow("contains reading") << u"my_reading_3"_s << u"grammar"_s << u"reading"_s;
    QTest::newRow("anything else") << u"test1"_s << u""_s << u"listening"_s;
    QTest::newRow("listening kept") << u"rdg-1"_s << u"LISTENING"_s << u"listening"_s;
}

void TestSyncRules::normalizeModuleKey() {
    QFETCH(QString, paperId);
    QFETCH(QString, moduleKey);
    QFETCH(QString, expected);
    QCOMPARE(UserSyncService::_normalizeModuleKey(paperId, moduleKey), expected);
}

// Arguments are local preferences, local attempts, then the remote preferences or nullopt.
void TestSyncRules::mergePreferences() {
    const UserPreferences untouched;
    const UserPreferences remote{u"fr"_s, u"ar"_s, false};
    // Local preferences equal to the defaults with no attempts yet are replaced by the remote
    // ones.
    QCOMPARE(UserSyncService::_mergePreferences(untouched, {}, remote).displayLanguage, u"ar"_s);
    // One local attempt is enough for the untouched local defaults ("en") to win over the remote
    // "ar".
    QCOMPARE(
        UserSyncService::_mergePreferences(untouched, {attempt(u"listening"_s, u"t"_s, 1)}, remote)
            .displayLanguage,
        u"en"_s);
    // Local preferences that differ from the defaults win even with no attempts.
    const UserPreferences chinese{u"fr"_s, u"zh"_s, true};
    QCOMPARE(UserSyncService::_mergePreferences(chinese, {}, remote).displayLanguage, u"zh"_s);
    QCOMPARE(UserSyncService::_mergePreferences(untouched, {}, std::nullopt).displayLanguage,
             u"en"_s);
    QVERIFY(UserSyncService::_isSamePreferences(untouched, UserPreferences{}));
    QVERIFY(!UserSyncService::_isSamePreferences(untouched, remote));
}

// Attempts merge by module and paper key, and the later completedAt wins; an equal time keeps the
// local copy. Trace: t1 ties at :10 so local 1 stays, remote t2 at :20 beats local :10 giving 20,
// local t3 with a blank module meets the older remote "unknown" t3 and keeps 3, and remote reading
// t1 is new and gets appended.
void TestSyncRules::mergeAttempts() {
    const QList<PaperAttemptSummary> local{attempt(u"listening"_s, u"t1"_s, 10, 1),
                                           attempt(u"listening"_s, u"t2"_s, 10, 2),
                                           attempt(u""_s, u"t3"_s, 10, 3)};
    const QList<PaperAttemptSummary> remote{attempt(u"listening"_s, u"t2"_s, 20, 20), // later
                                            attempt(u"listening"_s, u"t1"_s, 10, 10), // equal
                                            attempt(u"reading"_s, u"t1"_s, 5, 30),    // new
                                            attempt(u"unknown"_s, u"t3"_s, 5, 40)};   // older
    const QList<PaperAttemptSummary> merged = UserSyncService::_mergeAttempts(local, remote);
    QList<int> scores;
    for (const PaperAttemptSummary& a : merged)
        scores << a.weightedScore;
    // Local order is kept for matched keys, and remote-only attempts follow at the end.
    QCOMPARE(scores, (QList<int>{1, 20, 3, 30}));
    // The key is module, "::", paper; a blank module becomes "unknown" while the paper id keeps
    // its spaces.
    QCOMPARE(UserSyncService::_attemptMergeKey(attempt(u" "_s, u" p"_s, 1)), u"unknown:: p"_s);
}

// Only a JSON false or a string "false" in any case turns the flag off; the number 0 counts as on.
// The profile column holds the opposite of the expected value, so the result shows that the
// metadata wins.
void TestSyncRules::metadataFlagOverridesTheColumn_data() {
    QTest::addColumn<QJsonValue>("flag");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("FALSE text") << QJsonValue(u"FALSE"_s) << false;
    QTest::newRow("number 0") << QJsonValue(0) << true;
    QTest::newRow("true") << QJsonValue(true) << true;
}

void TestSyncRules::metadataFlagOverridesTheColumn() {
    QFETCH(QJsonValue, flag);
    QFETCH(bool, expected);
    Harness h;
    h.registry->userPreferencesProvider(); // built while the system language is English
    // The system language changes only after the preferences provider exists, so "es" can only
    // come from the platform default applied during the sync.
    h.platform.systemLanguages->setLanguages({u"es-ES"_s});
    h.backend.session = FakeBackendClient::sessionOf(
        u"u-1"_s, QJsonObject{{u"listening_auto_play_enabled"_s, flag}});
    // A profile row with an empty target language gives no preferences of its own.
    h.backend.profileRow = QJsonObject{{u"preferred_display_language"_s, u"zh"_s},
                                       {u"target_language"_s, u""_s},
                                       {u"listening_auto_play_enabled"_s, !expected}};
    // runVoid waits for the task and yields its error text, empty on success.
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    const UserPreferences prefs = h.registry->userPreferencesProvider()->state();
    // Untouched local preferences take the remote ones: fr, empty display (the
    // platform default once applied) and the metadata flag.
    QCOMPARE(prefs.listeningAutoPlayEnabled, expected);
    QCOMPARE(prefs.displayLanguage, u"es"_s);
    QCOMPARE(prefs.targetLanguage, u"fr"_s);
}

void TestSyncRules::legacyLayoutFallbacks() {
    Harness h;
    h.backend.legacy = true;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    // A legacy row with a null wrong-question list and no module key, whose paper id starts with
    // rdg.
    h.backend.snapshotRows = {QJsonObject{{u"paper_display_id"_s, u"rdg-7"_s},
                                          {u"mode"_s, u"relaxed"_s},
                                          {u"submitted_at"_s, u"2025-03-01T10:00:00.000"_s},
                                          {u"wrong_question_uuids"_s, QJsonValue::Null}}};
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    const auto attempts = h.registry->paperAttemptHistoryProvider()->state().entries.values();
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts.at(0).moduleKey, u"reading"_s);
    QCOMPARE(attempts.at(0).mode, PracticeMode::relaxed);
    // The row has no level column, so the level is read as "0".
    QCOMPARE(attempts.at(0).clbLevel, u"0"_s);
    // Each request tries the current layout once, then the legacy one; one
    // upsert carries all attempt rows.
    QCOMPARE(
        h.backend.requests,
        (QStringList{u"single user_profiles"_s, u"single user_profiles"_s,
                     u"select user_paper_snapshots"_s, u"select user_paper_snapshots"_s,
                     u"upsert user_profiles user_id"_s, u"upsert user_profiles user_id"_s,
                     u"metadata"_s, u"upsert user_paper_snapshots user_id,module_key,display_id"_s,
                     u"upsert user_paper_snapshots user_id,paper_display_id"_s}));
    // The legacy profile has no auto-play column, so the flag is left out of the profile write and
    // goes to metadata instead.
    QVERIFY(!h.backend.profileRow->contains(u"listening_auto_play_enabled"_s));
    QCOMPARE(h.backend.snapshotRows.at(0).value(u"paper_display_id"_s).toString(), u"rdg-7"_s);

    // Module reset, row by row: paper_display_id works on the legacy layout.
    h.backend.requests.clear();
    // On the legacy layout the module-wide delete fails and deletes follow row by row: " a" and
    // "a" trim to one uuid and the blank one is skipped, so two row deletes follow.
    QCOMPARE(runVoid(h.sync()->clearModuleAttemptsRemote(u"Reading"_s,
                                                         {u" a"_s, u"a"_s, u""_s, u"b"_s})),
             QString());
    QCOMPARE(h.backend.requests, (QStringList{u"delete user_paper_snapshots module_key"_s,
                                              u"delete user_paper_snapshots paper_display_id"_s,
                                              u"delete user_paper_snapshots paper_display_id"_s}));
    h.backend.requests.clear();
    // A blank module key sends nothing at all and still counts as success.
    QCOMPARE(runVoid(h.sync()->clearModuleAttemptsRemote(u"  "_s, {u"a"_s})), QString());
    QVERIFY(h.backend.requests.isEmpty());
}

void TestSyncRules::syncDuringSyncIsDropped() {
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    // The delay keeps the first sync in flight long enough for a second call to arrive.
    h.backend.delayMs = 20;
    auto first = h.sync()->syncFullSnapshot();
    QTRY_VERIFY(h.sync()->isSyncing());
    const int before = static_cast<int>(h.backend.requests.size());
    const int writesBefore = h.platform.keyValueStore->writeCount();
    // While a sync runs, another call sends no requests and writes nothing to the local store.
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString()); // returns at once
    QCOMPARE(h.backend.requests.size(), before);
    QCOMPARE(h.platform.keyValueStore->writeCount(), writesBefore);
    QCOMPARE(runVoid(std::move(first)), QString());
    QVERIFY(!h.sync()->isSyncing());
    // The local store is written only once the first sync has finished.
    QVERIFY(h.platform.keyValueStore->writeCount() > writesBefore);
}

void TestSyncRules::hydrationFollowsTheScope() {
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"a"_s);
    auto* history = h.registry->paperAttemptHistoryProvider();
    // The first hydration records scope user:a, so the save below lands in a's snapshot.
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    history->replaceWithSummaries({attempt(u"listening"_s, u"t1"_s, 1)});
    QCOMPARE(runVoid(h.sync()->persistLocalSnapshot()), QString());
    // The scope is unchanged, so the in-memory history is not reloaded and keeps its entry.
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString()); // same scope: nothing
    QCOMPARE(history->state().entries.size(), 1);

    // Another learner: their own (empty) records.
    h.backend.session = FakeBackendClient::sessionOf(u"b"_s);
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    QVERIFY(history->state().entries.isEmpty());
    QCOMPARE(h.sync()->lastHydratedScopeKey(), std::optional(u"user:b"_s));

    // Back to the first: their snapshot returns.
    h.backend.session = FakeBackendClient::sessionOf(u"a"_s);
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    QCOMPARE(history->state().entries.size(), 1);
}

// Each row names the request held back while the account changes.
void TestSyncRules::accountChangeDuringSync_data() {
    QTest::addColumn<QString>("held");
    QTest::newRow("profile read") << u"single user_profiles"_s;
    QTest::newRow("attempt read") << u"select user_paper_snapshots"_s;
    QTest::newRow("profile write") << u"upsert user_profiles user_id"_s;
}

void TestSyncRules::accountChangeDuringSync() {
    QFETCH(QString, held);
    Harness h;
    auto* history = h.registry->paperAttemptHistoryProvider();
    h.backend.session = FakeBackendClient::sessionOf(u"a"_s);
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    history->replaceWithSummaries({attempt(u"listening"_s, u"paper-of-a"_s, 1)});
    h.registry->userPreferencesProvider()->setListeningAutoPlayEnabled(false);
    // A's one attempt and changed flag are saved under user:a before the sync starts.
    QCOMPARE(runVoid(h.sync()->persistLocalSnapshot()), QString());

    h.backend.holdNext = held;
    auto syncOfA = h.sync()->syncFullSnapshot();
    QTRY_VERIFY(h.backend.holding);
    // A signs out, B signs in; the sync of B's sign-in is dropped meanwhile.
    h.backend.session.reset();
    h.backend.session = FakeBackendClient::sessionOf(u"b"_s);
    // The sync for B's sign-in returns at once, because A's sync is still running.
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    const qsizetype sent = h.backend.requests.size();
    // On release, A's sync sees another account, logs this and stops.
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression(u"^syncFullSnapshot abandoned: the account changed"_s));
    h.backend.release();
    QCOMPARE(runVoid(std::move(syncOfA)), QString());

    QVERIFY(!h.sync()->isSyncing());
    QCOMPARE(h.backend.requests.size(), sent); // nothing more sent, no metadata for B
    // The auto-play flag changed for A is never written into B's metadata.
    QVERIFY(!h.backend.session->user.userMetadata);
    // Nothing is saved under B's scope by the abandoned sync.
    QVERIFY(!h.platform.keyValueStore->contents().contains(
        UserSnapshotCache::_scopedSnapshotKey(u"user:b"_s)));
    QVERIFY(history->state().entries.isEmpty()); // B's own (empty) records

    // What B does next (a save, a sync) carries nothing of A's.
    QCOMPARE(runVoid(h.sync()->persistLocalSnapshot()), QString());
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    QVERIFY(history->state().entries.isEmpty());
    for (const QJsonObject& row : h.backend.snapshotRows)
        QVERIFY(row.value(u"user_id"_s) != u"b"_s);
    const auto ofB = run(h.registry->userSnapshotCacheProvider()->load(u"user:b"_s));
    QVERIFY(ofB.value && *ofB.value);
    QVERIFY((*ofB.value)->attempts.isEmpty());
    // A's records wait in A's scope.
    const auto ofA = run(h.registry->userSnapshotCacheProvider()->load(u"user:a"_s));
    QVERIFY(ofA.value && *ofA.value);
    QCOMPARE((*ofA.value)->attempts.size(), 1);
}

// Builds the service directly, so it can be deleted while the attempt read is held; the pending
// task must then touch no callback, send no request and write nothing.
void TestSyncRules::serviceReleasedDuringSync() {
    FakePlatform platform;
    FakeBackendClient backend;
    backend.session = FakeBackendClient::sessionOf(u"a"_s);
    backend.holdNext = u"select user_paper_snapshots"_s;
    // Every callback bumps this counter, so any later use of the record holders shows up as a
    // change.
    int used = 0; // calls into the record holders
    UserSyncCallbacks callbacks{
        .readPreferences = [&used] { return ++used, UserPreferences{}; },
        .hydratePreferences = [&used](const UserPreferences&) { ++used; },
        .readAttempts =
            [&used] {
                ++used;
                return QList<PaperAttemptSummary>{attempt(u"listening"_s, u"t1"_s, 1)};
            },
        .replaceAttempts = [&used](const QList<PaperAttemptSummary>&) { ++used; },
        .readWrongBookEntries = [&used] { return ++used, QList<GlobalWrongBookEntry>(); },
        .replaceWrongBookEntries = [&used](const QList<GlobalWrongBookEntry>&) { ++used; },
    };
    auto* service = new UserSyncService(
        std::make_shared<UserSnapshotCache>(platform.keyValueStore, platform.clock,
                                            platform.systemLanguages),
        std::move(callbacks),
        BackendAccess{.isConfigured = [] { return true; },
                      .client = [&backend]() -> BackendClient* { return &backend; }},
        platform.clock);
    auto sync = service->syncFullSnapshot();
    // Checked without waiting: the held request is reached before syncFullSnapshot returns.
    QVERIFY(backend.holding);
    const int usedBefore = used;
    const qsizetype sent = backend.requests.size();
    const int writes = platform.keyValueStore->writeCount();
    delete service;
    QTest::ignoreMessage(QtInfoMsg, "syncFullSnapshot abandoned: the service was released");
    backend.release();
    QCOMPARE(runVoid(std::move(sync)), QString());
    QCOMPARE(used, usedBefore);
    QCOMPARE(backend.requests.size(), sent);
    QCOMPARE(platform.keyValueStore->writeCount(), writes);
}

// The order of requests in a full sync on the current layout; each row gives the refused request
// and what was sent up to that point.
void TestSyncRules::refusedSession_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("expected");
    const QString profileRead = u"single user_profiles"_s;
    const QString attemptRead = u"select user_paper_snapshots"_s;
    const QString profileWrite = u"upsert user_profiles user_id"_s;
    const QString attemptWrite = u"upsert user_paper_snapshots user_id,module_key,display_id"_s;
    const QStringList whole{profileRead, attemptRead, profileWrite, u"metadata"_s, attemptWrite};
    QTest::newRow("profile read") << profileRead << QStringList{profileRead};
    // A refused attempt read stops the sync before any write.
    QTest::newRow("attempt read") << attemptRead << whole.mid(0, 2);
    QTest::newRow("attempt write") << attemptWrite << whole;
    // The metadata copy of the flag is the one write whose refusal is passed over.
    QTest::newRow("metadata write") << u"metadata"_s << whole;
}

// A refused session ends the sync with a warning, not an error to the caller, and each request is
// sent once, with no legacy retry.
void TestSyncRules::refusedSession() {
    QFETCH(QString, refused);
    QFETCH(QStringList, expected);
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    h.backend.authErrorOn = refused;
    auto* history = h.registry->paperAttemptHistoryProvider();
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    history->replaceWithSummaries({attempt(u"listening"_s, u"t1"_s, 1)});
    const int writes = h.platform.keyValueStore->writeCount();
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(refused == u"metadata"
                               ? u"^auto-play flag not written .*JWT expired$"_s
                               : u"^syncFullSnapshot failed: the backend refused the session: "
                                 "JWT expired$"_s));
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    // No retry in the legacy layout, nothing after the refusal.
    QCOMPARE(h.backend.requests, expected);
    QVERIFY(!h.sync()->isSyncing());
    // The local entry stays and is saved even though the sync failed.
    QCOMPARE(history->state().entries.size(), 1); // the local records stay, and are saved
    QVERIFY(h.platform.keyValueStore->writeCount() > writes);
}

// The module delete is held while the session changes to b; once released, the reset sees the
// other account and stops without the row-by-row fallback.
void TestSyncRules::moduleResetKeepsToItsAccount() {
    Harness h;
    h.backend.legacy = true; // the module delete is refused: row by row would follow
    h.backend.session = FakeBackendClient::sessionOf(u"a"_s);
    h.backend.holdNext = u"delete user_paper_snapshots module_key"_s;
    auto reset = h.sync()->clearModuleAttemptsRemote(u"listening"_s, {u"t1"_s, u"t2"_s});
    QVERIFY(h.backend.holding);
    h.backend.session = FakeBackendClient::sessionOf(u"b"_s);
    QTest::ignoreMessage(QtInfoMsg, "clearModuleAttemptsRemote abandoned: the account changed");
    h.backend.release();
    QCOMPARE(runVoid(std::move(reset)), QString());
    QCOMPARE(h.backend.requests, QStringList{u"delete user_paper_snapshots module_key"_s});

    // A refused session reaches the caller and is no reason to go row by row.
    h.backend.requests.clear();
    h.backend.authErrorOn = u"delete user_paper_snapshots module_key"_s;
    // Unlike a sync, a refused session comes back to the caller of the reset as its error text.
    QCOMPARE(runVoid(h.sync()->clearModuleAttemptsRemote(u"listening"_s, {u"t1"_s})),
             u"JWT expired"_s);
    QCOMPARE(h.backend.requests, QStringList{u"delete user_paper_snapshots module_key"_s});
}

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_sync_rules.moc"
