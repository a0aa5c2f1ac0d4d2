/*
 * Tests how AssetListeningRepository parses catalogue JSON, resolves display ids to paper files,
 * caches what it loads and words its errors. Most tests seed a FakePlatform asset store, await
 * repository coroutines with run, then check the outcome's value or error and the store's read
 * counts. Data-driven tests pair each JSON layout with an expected item count or a required
 * failure. The last test loads the catalogues built into the application through QtAssetStore and
 * AppRegistry.
 */
#include "application/registry/app_registry.h"
#include "data/repositories/asset_listening_repository.h"
#include "platform/qt/qt_asset_store.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCatalog = AssetListeningRepository::listeningCatalogPath;

// Builds a minimal paper with the given id, a title, and one question whose uuid is the id
// followed by -q1.
QByteArray paperBytes(const QString& id) {
    return jsonBytes(
        {{u"paper"_s, QJsonObject{{u"id"_s, id}, {u"title"_s, QString(u"Paper "_s + id)}}},
         {u"questions"_s, QJsonArray{QJsonObject{
                              {u"question"_s, QJsonObject{{u"uuid"_s, QString(id + u"-q1"_s)}}},
                          }}}});
}

} // namespace

class TestRepository : public QObject {
    Q_OBJECT

private slots:
    void catalogueLayouts_data();
    void catalogueLayouts();
    void catalogueWrongKindsFail_data();
    void catalogueWrongKindsFail();
    void papersAreCachedByDisplayId();
    void unknownDisplayIdFails();
    void failuresAreNotCached();
    void malformedPaperNamesItsFile();
    void shippedCataloguesLoad();
};

// Items may sit at the top level or under "data", and a null "data" falls back to the top level.
// Entries that are not objects are skipped, so [1, "x", null, {...}] still yields one item.
void TestRepository::catalogueLayouts_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("items at top level")
        << QByteArray(R"({"items": [{"display_id": "test5", "paper_id": "p5"}]})") << 1;
    QTest::newRow("items inside data")
        << QByteArray(R"({"data": {"items": [{"display_id": "test5", "paper_id": "p5"}]}})") << 1;
    QTest::newRow("null data reads the top level")
        << QByteArray(R"({"data": null, "items": [{"display_id": "test5", "paper_id": "p5"}]})")
        << 1;
    QTest::newRow("empty items") << QByteArray(R"({"items": []})") << 0;
    QTest::newRow("no items") << QByteArray(R"({})") << 0;
    QTest::newRow("non-object entries skipped")
        << QByteArray(R"({"items": [1, "x", null, {"display_id": "test5", "paper_id": "p5"}]})")
        << 1;
}

// Rows with zero items stop early because there is no entry whose defaults could be checked.
void TestRepository::catalogueLayouts() {
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    const ListeningTestsMetadata m = ListeningTestsMetadata::fromJsonBytes(json);
    QCOMPARE(m.items.size(), count);
    if (count == 0)
        return;
    // Defaults of an entry without title and asset path.
    QCOMPARE(m.items.at(0), (ListeningTestMetadata{.paperId = u"p5"_s,
                                                   .displayId = u"test5"_s,
                                                   .displayText = u""_s,
                                                   .title = u"ZUZ Erivez-test5"_s,
                                                   .assetPath = u"assets/data/test5.json"_s}));
    QVERIFY(m.findByDisplayId(u"test5"_s).has_value());
    // Lookup by display id is exact: a different case or a leading space finds nothing.
    QVERIFY(!m.findByDisplayId(u"Test5"_s).has_value());
    QVERIFY(!m.findByDisplayId(u" test5"_s).has_value());
}

// Each row has a wrong JSON kind at some level: invalid text, a top-level array, text for "data",
// an object for "items", or a number for nested items.
void TestRepository::catalogueWrongKindsFail_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{items");
    QTest::newRow("top level array") << QByteArray("[]");
    QTest::newRow("data text") << QByteArray(R"({"data": "x"})");
    QTest::newRow("items object") << QByteArray(R"({"items": {}})");
    QTest::newRow("items in data text") << QByteArray(R"({"data": {"items": 3}})");
}

void TestRepository::catalogueWrongKindsFail() {
    QFETCH(QByteArray, json);
    FakePlatform platform;
    platform.assets->setFile(kCatalog, json);
    AssetListeningRepository repository(platform.assets, kCatalog);
    const auto outcome = run(repository.loadMetadata());
    QVERIFY(!outcome.value);
    // Catalogue errors start with the catalogue path followed by ": ".
    QVERIFY2(outcome.error.startsWith(kCatalog + u": "_s), qPrintable(outcome.error));
}

// test1 uses the default paper path and has a null title; test2 names its own asset path.
void TestRepository::papersAreCachedByDisplayId() {
    FakePlatform platform;
    platform.assets->setFile(kCatalog, R"({"items": [
        {"display_id": "test1", "paper_id": "p1", "title": null},
        {"display_id": "test2", "asset_path": "assets/data/custom/two.json", "title": "Two"}]})");
    platform.assets->setFile(u"assets/data/test1.json"_s, paperBytes(u"p1"_s));
    platform.assets->setFile(u"assets/data/custom/two.json"_s, paperBytes(u"p2"_s));
    AssetListeningRepository repository(platform.assets, kCatalog);

    const auto first = run(repository.loadPaper(u"test1"_s));
    QVERIFY2(first.value, qPrintable(first.error));
    QCOMPARE(first.value->id, u"p1"_s);
    const auto again = run(repository.loadPaper(u"test1"_s));
    // The second load of test1 is answered from the cache, which the read counts below confirm.
    QCOMPARE(*again.value, *first.value);
    const auto second = run(repository.loadPaper(u"test2"_s));
    QCOMPARE(second.value->id, u"p2"_s);

    QCOMPARE(platform.assets->readCount(u"assets/data/test1.json"_s), 1);
    QCOMPARE(platform.assets->readCount(kCatalog), 1);
    const auto metadata = run(repository.loadMetadata());
    // A null title gets the same default as a missing one. Metadata comes from the catalogue
    // already read for loadPaper, so the catalogue read count stays at 1.
    QCOMPARE(metadata.value->items.at(0).title, u"ZUZ Erivez-test1"_s);
    QCOMPARE(platform.assets->readCount(kCatalog), 1);
}

void TestRepository::unknownDisplayIdFails() {
    FakePlatform platform;
    platform.assets->setFile(kCatalog, R"({"items": [{"display_id": "test5"}]})");
    platform.assets->setFile(u"assets/data/test5.json"_s, paperBytes(u"p5"_s));
    AssetListeningRepository repository(platform.assets, kCatalog);
    // Display ids are case-sensitive: Test5 is unknown even though test5 exists.
    const auto outcome = run(repository.loadPaper(u"Test5"_s));
    QVERIFY(!outcome.value);
    QCOMPARE(outcome.error, u"Unknown listening paper: Test5"_s);
    QVERIFY(run(repository.loadPaper(u"test5"_s)).value);

    // The reading catalogue's repository names its own module.
    const QString readingCatalog = AssetListeningRepository::readingCatalogPath;
    platform.assets->setFile(readingCatalog, R"({"items": [{"display_id": "test1"}]})");
    AssetListeningRepository reading(platform.assets, readingCatalog);
    // The error names the module that matches the catalogue the repository was built with.
    QCOMPARE(run(reading.loadPaper(u"test9"_s)).error, u"Unknown reading paper: test9"_s);
}

// Failed reads are retried on the next call. The catalogue is read twice, once missing and once
// found, then cached. The paper file is read twice, once missing and once found.
void TestRepository::failuresAreNotCached() {
    FakePlatform platform;
    AssetListeningRepository repository(platform.assets, kCatalog);

    const auto missingCatalog = run(repository.loadPaper(u"test1"_s));
    QCOMPARE(missingCatalog.error, u"Asset not found: "_s + kCatalog);

    platform.assets->setFile(kCatalog, R"({"items": [{"display_id": "test1"}]})");
    const auto missingPaper = run(repository.loadPaper(u"test1"_s));
    QCOMPARE(missingPaper.error, u"Asset not found: assets/data/test1.json"_s);

    platform.assets->setFile(u"assets/data/test1.json"_s, paperBytes(u"p1"_s));
    const auto loaded = run(repository.loadPaper(u"test1"_s));
    QVERIFY2(loaded.value, qPrintable(loaded.error));
    QCOMPARE(platform.assets->readCount(kCatalog), 2);
    QCOMPARE(platform.assets->readCount(u"assets/data/test1.json"_s), 2);
}

// A paper of the wrong shape fails with its file path and the kind actually found.
void TestRepository::malformedPaperNamesItsFile() {
    FakePlatform platform;
    platform.assets->setFile(kCatalog, R"({"items": [{"display_id": "test1"}]})");
    platform.assets->setFile(u"assets/data/test1.json"_s, R"({"questions": "none"})");
    AssetListeningRepository repository(platform.assets, kCatalog);
    const auto outcome = run(repository.loadPaper(u"test1"_s));
    QCOMPARE(outcome.error,
             u"assets/data/test1.json: \"questions\" must be an array, found text"_s);
}

// Both modules' repositories must load their metadata without error.
void TestRepository::shippedCataloguesLoad() {
    // The catalogues compiled into the application read through the Qt asset store.
    PlatformServices services;
    services.assets = std::make_shared<QtAssetStore>();
    AppRegistry registry(services);
    for (const QString& module : {u"listening"_s, u"reading"_s}) {
        const auto outcome = run(registry.repositoryProviderFor(module)->get()->loadMetadata());
        QVERIFY2(outcome.value, qPrintable(outcome.error));
    }
}

QTEST_GUILESS_MAIN(TestRepository)
#include "tst_repository.moc"
