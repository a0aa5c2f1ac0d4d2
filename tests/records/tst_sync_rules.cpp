// The sync service's merge and scope rules, with a scripted backend.

#include "application/registry/app_registry.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QtTest>

#include <qcoro/qcorotimer.h>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A backend that answers from memory, can reject the current layout like
// an older project, and can be slowed down.
class ScriptedBackend final : public BackendClient {
public:
    std::optional<BackendSession> session;
    bool legacy = false;
    int delayMs = 0;
    QStringList requests;
    std::optional<QJsonObject> profileRow;
    QList<QJsonObject> snapshotRows;

    std::optional<BackendSession> currentSession() const override { return session; }
    QCoro::Task<> signInWithEmail(QString, QString) override { co_return; }
    QCoro::Task<SignUpResult> signUpWithEmail(QString, QString, QJsonObject) override {
        co_return SignUpResult{};
    }
    QCoro::Task<> signOut() override { co_return; }
    QCoro::Task<> updateUserMetadata(QJsonObject data) override {
        requests << u"metadata"_s;
        QJsonObject metadata = session->user.userMetadata.value_or(QJsonObject());
        for (auto it = data.begin(); it != data.end(); ++it)
            metadata.insert(it.key(), it.value());
        session->user.userMetadata = metadata;
        co_return;
    }
    QCoro::Task<QList<QJsonObject>> selectRows(QString table, QStringList columns, QString,
                                               QString) override {
        co_await wait();
        requests << u"select "_s + table;
        reject(columns);
        co_return table == u"user_profiles" ? QList<QJsonObject>() : snapshotRows;
    }
    QCoro::Task<std::optional<QJsonObject>> selectSingleRow(QString table, QStringList columns,
                                                            QString, QString) override {
        co_await wait();
        requests << u"single "_s + table;
        reject(columns);
        co_return profileRow;
    }
    QCoro::Task<> upsertRows(QString table, QList<QJsonObject> rows, QString conflict) override {
        co_await wait();
        requests << u"upsert "_s + table + u" "_s + conflict;
        if (!rows.isEmpty())
            reject(rows.first().keys());
        if (table == u"user_profiles")
            profileRow = rows.first();
        else
            snapshotRows = rows;
    }
    QCoro::Task<> deleteRows(QString table, QList<QPair<QString, QString>> equals) override {
        requests << u"delete "_s + table + u" "_s + equals.last().first;
        QStringList columns;
        for (const auto& pair : equals)
            columns << pair.first;
        reject(columns);
        co_return;
    }

private:
    QCoro::Task<> wait() {
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    }
    void reject(const QStringList& columns) const {
        static const QStringList newer{u"listening_auto_play_enabled"_s, u"module_key"_s,
                                       u"display_id"_s, u"paper_id"_s};
        for (const QString& c : columns) {
            if (legacy && newer.contains(c))
                throw BackendTableError(u"column does not exist"_s, u"42703"_s, 400);
        }
    }
};

BackendSession sessionOf(const QString& id, std::optional<QJsonObject> metadata = std::nullopt) {
    return {BackendUser{id, u"a@example.org"_s, metadata}, u"access"_s, u"refresh"_s, 0};
}

PaperAttemptSummary attempt(const QString& module, const QString& paper, int minute,
                            int score = 0) {
    PaperAttemptSummary a;
    a.moduleKey = module;
    a.paperId = paper;
    a.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(10, minute)));
    a.weightedScore = score;
    return a;
}

struct Harness {
    explicit Harness(bool configured = true) {
        AppRegistry::Overrides overrides;
        overrides.backendAccess = BackendAccess{
            .isConfigured = [configured] { return configured; },
            .client = [this]() -> BackendClient* { return clientPresent ? &backend : nullptr; }};
        registry = std::make_unique<AppRegistry>(platform.services(), overrides);
    }
    UserSyncService* sync() { return registry->userSyncServiceProvider(); }
    FakePlatform platform;
    ScriptedBackend backend;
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
};

void TestSyncRules::scopeKeys() {
    Harness local(false);
    QCOMPARE(local.sync()->_currentCacheScopeKey(), u"local"_s);
    Harness signedOut;
    QCOMPARE(signedOut.sync()->_currentCacheScopeKey(), u"auth-signed-out"_s);
    signedOut.clientPresent = false;
    QCOMPARE(signedOut.sync()->_currentCacheScopeKey(), u"auth-signed-out"_s);
    Harness user;
    user.backend.session = sessionOf(u"u-1"_s);
    QCOMPARE(user.sync()->_currentCacheScopeKey(), u"user:u-1"_s);
}

void TestSyncRules::normalizeModuleKey_data() {
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QString>("expected");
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

void TestSyncRules::mergePreferences() {
    const UserPreferences untouched;
    const UserPreferences remote{u"fr"_s, u"ar"_s, false};
    QCOMPARE(UserSyncService::_mergePreferences(untouched, {}, remote).displayLanguage, u"ar"_s);
    QCOMPARE(
        UserSyncService::_mergePreferences(untouched, {attempt(u"listening"_s, u"t"_s, 1)}, remote)
            .displayLanguage,
        u"en"_s);
    const UserPreferences chinese{u"fr"_s, u"zh"_s, true};
    QCOMPARE(UserSyncService::_mergePreferences(chinese, {}, remote).displayLanguage, u"zh"_s);
    QCOMPARE(UserSyncService::_mergePreferences(untouched, {}, std::nullopt).displayLanguage,
             u"en"_s);
    QVERIFY(UserSyncService::_isSamePreferences(untouched, UserPreferences{}));
    QVERIFY(!UserSyncService::_isSamePreferences(untouched, remote));
}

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
    QCOMPARE(scores, (QList<int>{1, 20, 3, 30}));
    QCOMPARE(UserSyncService::_attemptMergeKey(attempt(u" "_s, u" p"_s, 1)), u"unknown:: p"_s);
}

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
    h.platform.systemLanguages->setLanguages({u"es-ES"_s});
    h.backend.session = sessionOf(u"u-1"_s, QJsonObject{{u"listening_auto_play_enabled"_s, flag}});
    // A profile row with an empty target language gives no preferences of its own.
    h.backend.profileRow = QJsonObject{{u"preferred_display_language"_s, u"zh"_s},
                                       {u"target_language"_s, u""_s},
                                       {u"listening_auto_play_enabled"_s, !expected}};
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
    h.backend.session = sessionOf(u"u-1"_s);
    h.backend.snapshotRows = {QJsonObject{{u"paper_display_id"_s, u"rdg-7"_s},
                                          {u"mode"_s, u"relaxed"_s},
                                          {u"submitted_at"_s, u"2025-03-01T10:00:00.000"_s},
                                          {u"wrong_question_uuids"_s, QJsonValue::Null}}};
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString());
    const auto attempts = h.registry->paperAttemptHistoryProvider()->state().entries.values();
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts.at(0).moduleKey, u"reading"_s);
    QCOMPARE(attempts.at(0).mode, PracticeMode::relaxed);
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
    QVERIFY(!h.backend.profileRow->contains(u"listening_auto_play_enabled"_s));
    QCOMPARE(h.backend.snapshotRows.at(0).value(u"paper_display_id"_s).toString(), u"rdg-7"_s);

    // Module reset, row by row: paper_display_id works on the legacy layout.
    h.backend.requests.clear();
    QCOMPARE(runVoid(h.sync()->clearModuleAttemptsRemote(u"Reading"_s,
                                                         {u" a"_s, u"a"_s, u""_s, u"b"_s})),
             QString());
    QCOMPARE(h.backend.requests, (QStringList{u"delete user_paper_snapshots module_key"_s,
                                              u"delete user_paper_snapshots paper_display_id"_s,
                                              u"delete user_paper_snapshots paper_display_id"_s}));
    h.backend.requests.clear();
    QCOMPARE(runVoid(h.sync()->clearModuleAttemptsRemote(u"  "_s, {u"a"_s})), QString());
    QVERIFY(h.backend.requests.isEmpty());
}

void TestSyncRules::syncDuringSyncIsDropped() {
    Harness h;
    h.backend.session = sessionOf(u"u-1"_s);
    h.backend.delayMs = 20;
    auto first = h.sync()->syncFullSnapshot();
    QTRY_VERIFY(h.sync()->isSyncing());
    const int before = static_cast<int>(h.backend.requests.size());
    const int writesBefore = h.platform.keyValueStore->writeCount();
    QCOMPARE(runVoid(h.sync()->syncFullSnapshot()), QString()); // returns at once
    QCOMPARE(h.backend.requests.size(), before);
    QCOMPARE(h.platform.keyValueStore->writeCount(), writesBefore);
    QCOMPARE(runVoid(std::move(first)), QString());
    QVERIFY(!h.sync()->isSyncing());
    QVERIFY(h.platform.keyValueStore->writeCount() > writesBefore);
}

void TestSyncRules::hydrationFollowsTheScope() {
    Harness h;
    h.backend.session = sessionOf(u"a"_s);
    auto* history = h.registry->paperAttemptHistoryProvider();
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    history->replaceWithSummaries({attempt(u"listening"_s, u"t1"_s, 1)});
    QCOMPARE(runVoid(h.sync()->persistLocalSnapshot()), QString());
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString()); // same scope: nothing
    QCOMPARE(history->state().entries.size(), 1);

    // Another learner: their own (empty) records.
    h.backend.session = sessionOf(u"b"_s);
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    QVERIFY(history->state().entries.isEmpty());
    QCOMPARE(h.sync()->lastHydratedScopeKey(), std::optional(u"user:b"_s));

    // Back to the first: their snapshot returns.
    h.backend.session = sessionOf(u"a"_s);
    QCOMPARE(runVoid(h.sync()->hydrateFromLocalSnapshot()), QString());
    QCOMPARE(history->state().entries.size(), 1);
}

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_sync_rules.moc"
