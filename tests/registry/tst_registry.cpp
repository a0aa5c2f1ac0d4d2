/*
 * Exercises the registry's holders against a fake platform whose asset store counts reads and can
 * answer asynchronously. AppRegistry hands out one holder per key, which loads through that store
 * and reports a loading, value or error state. Notifier, DerivedHolder and HolderFamily push
 * changes to subscribers. Each test builds its own FakePlatform and registry, so asset files must
 * be set before the first read that needs them. observe calls its callback at once and on each
 * change; listen calls it only on changes and stops once closed.
 */
#include "application/registry/app_registry.h"
#include "application/registry/derived_holder.h"
#include "application/registry/notifier.h"
#include "core/utils/pending_operation.h"
#include "data/repositories/asset_listening_repository.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QtTest>

#include <qcoro/qcorotimer.h>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A controller whose state maps a question uuid to its module key.
class IndexNotifier : public Notifier<QHash<QString, QString>> {
public:
    // Copies the current state and publishes only when the insert changed it. The second identical
    // add in derivedFamiliesFollowTheirSource relies on this to wake nobody.
    void add(const QString& uuid, const QString& module) {
        auto next = state();
        next.insert(uuid, module);
        publishIfChanged(std::move(next));
    }
    // Publishes unconditionally, unlike add, so a whole new mapping can move questions between
    // modules in one step.
    void replace(QHash<QString, QString> all) { publish(std::move(all)); }
};

// Keeps only entries whose module equals the given one exactly. For example {q1: listening, q2:
// reading} with "reading" gives {q2: reading}.
QHash<QString, QString> forModule(const QHash<QString, QString>& all, const QString& module) {
    QHash<QString, QString> out;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value() == module)
            out.insert(it.key(), it.value());
    }
    return out;
}

// Writes a catalogue with one entry carrying only a display id, plus a paper at
// assets/data/<displayId>.json. That is the path an entry without asset_path resolves to.
void addPaper(FakeAssetStore& assets, const QString& catalog, const QString& displayId) {
    assets.setFile(
        catalog, jsonBytes({{u"items"_s, QJsonArray{QJsonObject{{u"display_id"_s, displayId}}}}}));
    assets.setFile(u"assets/data/"_s + displayId + u".json"_s,
                   jsonBytes({{u"paper"_s, QJsonObject{{u"id"_s, displayId}}}}));
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void twoObserversShareOneLoad();
    void invalidateRetriesAFailureAndReusesTheCache();
    void staleResultsAreDropped();
    void futureGivesValueOrError();
    void modulesUseTheirOwnCatalogue();
    void derivedFamiliesFollowTheirSource();
    void listenAndObserve();
    void wrongBookCountsFollowTheBook();
};

// With asynchronous assets the first state is loading. Two requests for the same display id must
// return the same holder, so both subscribers share a single file read.
void TestRegistry::twoObserversShareOneLoad() {
    FakePlatform platform;
    platform.assets->setAsynchronous(true);
    addPaper(*platform.assets, AssetListeningRepository::listeningCatalogPath, u"test1"_s);
    AppRegistry registry(platform.services());

    AsyncHolder<ListeningPaper>* first = registry.listeningPaperProvider(u"test1"_s);
    AsyncHolder<ListeningPaper>* second = registry.listeningPaperProvider(u"test1"_s);
    QCOMPARE(first, second);
    QObject screenA, screenB;
    int wakesA = 0, wakesB = 0;
    // observe runs the callback immediately for the loading state and again when the value
    // arrives, giving the two wakes checked below.
    auto subA = observe(first, &screenA, [&] {
        (void)first->current();
        ++wakesA;
    });
    auto subB = observe(second, &screenB, [&] {
        (void)second->current();
        ++wakesB;
    });
    QVERIFY(first->current().isLoading());
    QTRY_VERIFY(first->current().hasValue());
    QCOMPARE(wakesA, 2); // the loading state, then the value
    QCOMPARE(wakesB, 2);
    QCOMPARE(first->current().value()->id, u"test1"_s);
    // One read despite two subscribers proves the load is shared, not repeated per observer.
    QCOMPARE(platform.assets->readCount(u"assets/data/test1.json"_s), 1);
    QVERIFY(registry.listeningPaperProvider(u"test2"_s) != first);
}

// The store here answers synchronously, so the holder already holds the missing-catalogue error
// when first read.
void TestRegistry::invalidateRetriesAFailureAndReusesTheCache() {
    FakePlatform platform;
    AppRegistry registry(platform.services());
    const QString catalog = AssetListeningRepository::listeningCatalogPath;
    AsyncHolder<ListeningTestsMetadata>* holder = registry.listeningMetadataProvider();

    QVERIFY(holder->current().hasError());
    QCOMPARE(holder->current().error(), u"Asset not found: "_s + catalog);

    addPaper(*platform.assets, catalog, u"test1"_s);
    int wakes = 0;
    QObject screen;
    auto sub = listen(holder, &screen, [&] { ++wakes; });
    // The retry completes inside invalidate and the listener wakes exactly once. The catalogue has
    // been read twice: once for the failure and once for the success.
    holder->invalidate();
    QCOMPARE(wakes, 1);
    QVERIFY(holder->current().hasValue());
    QCOMPARE(holder->current().value()->items.size(), 1);
    QCOMPARE(platform.assets->readCount(catalog), 2);

    // After a success the repository answers from its own cache.
    holder->invalidate();
    QVERIFY(holder->current().hasValue());
    QCOMPARE(platform.assets->readCount(catalog), 2);
}

// Each load waits on a PendingOperation that the test finishes out of order. A result from an
// older load must never replace a newer one.
void TestRegistry::staleResultsAreDropped() {
    // Each load waits until the test ends it; the test ends them out of order.
    QList<std::shared_ptr<PendingOperation>> loads;
    // Every factory call records a new operation and resolves to the count of loads times 100, so
    // the first load yields 100 and the second 200.
    AsyncHolder<int> holder([&loads]() -> QCoro::Task<int> {
        auto load = std::make_shared<PendingOperation>();
        loads.append(load);
        return [](std::shared_ptr<PendingOperation> op, int n) -> QCoro::Task<int> {
            co_await op->wait();
            co_return n * 100;
        }(load, static_cast<int>(loads.size()));
    });
    QVERIFY(holder.current().isLoading());
    // Starts the second load while the first is still pending.
    holder.invalidate();
    QCOMPARE(loads.size(), 2);
    loads.at(1)->finish();
    QCOMPARE(*holder.current().value(), 200);
    int changes = 0;
    const Subscription counter = listen(&holder, this, [&changes] { ++changes; });
    // Finishing the first load now would produce 100. Because it is older than the load that gave
    // 200, it is ignored and no change is published.
    loads.at(0)->finish(); // the first load ends last and is dropped
    QCOMPARE(*holder.current().value(), 200);
    QCOMPARE(changes, 0);
}

// run awaits future() and returns a value or an error message rather than throwing.
void TestRegistry::futureGivesValueOrError() {
    FakePlatform platform;
    platform.assets->setAsynchronous(true);
    addPaper(*platform.assets, AssetListeningRepository::readingCatalogPath, u"test7"_s);
    AppRegistry registry(platform.services());

    const auto paper = run(registry.readingPaperProvider(u"test7"_s)->future());
    QVERIFY2(paper.value, qPrintable(paper.error));
    QCOMPARE(paper.value->id, u"test7"_s);
    // An unknown display id fails with a message naming the reading module and the requested id.
    const auto unknown = run(registry.readingPaperProvider(u"test8"_s)->future());
    QCOMPARE(unknown.error, u"Unknown reading paper: test8"_s);
}

// Both catalogues list display id test1 with different titles. Each lookup must go to its own
// module's catalogue.
void TestRegistry::modulesUseTheirOwnCatalogue() {
    FakePlatform platform;
    platform.assets->setFile(AssetListeningRepository::listeningCatalogPath,
                             R"({"items": [{"display_id": "test1", "title": "Listening"}]})");
    platform.assets->setFile(
        AssetListeningRepository::readingCatalogPath,
        R"({"items": [{"display_id": "test1", "title": "Reading", "asset_path": "assets/data/reading/test1.json"}]})");
    AppRegistry registry(platform.services());
    // " Reading " resolves to the reading catalogue, so module names are trimmed and compared
    // case-insensitively.
    QCOMPARE(registry.metadataProviderFor(u" Reading "_s)->current().value()->items.at(0).title,
             u"Reading"_s);
    QCOMPARE(registry.metadataProviderFor(u"listening"_s)->current().value()->items.at(0).title,
             u"Listening"_s);
    // The generic lookup by module name returns the same holder as the module-specific one, while
    // equal display ids in different modules get distinct holders.
    QCOMPARE(registry.paperProviderFor(u"reading"_s, u"test1"_s),
             registry.readingPaperProvider(u"test1"_s));
    QVERIFY(registry.readingPaperProvider(u"test1"_s) !=
            registry.listeningPaperProvider(u"test1"_s));
}

void TestRegistry::derivedFamiliesFollowTheirSource() {
    IndexNotifier source;
    // One derived index per module, recomputed from the source's state whenever the source
    // publishes.
    HolderFamily<DerivedHolder<QHash<QString, QString>>> index([&source](const QString& module) {
        return std::make_unique<DerivedHolder<QHash<QString, QString>>>(
            [&source, module] { return forModule(source.state(), module); },
            QList<Observable*>{&source});
    });
    // Counts depend on the index holder, not on the source. A count recomputes only when its
    // module's index publishes.
    HolderFamily<DerivedHolder<int>> count([&index](const QString& module) {
        auto* indexHolder = index.get(module);
        return std::make_unique<DerivedHolder<int>>(
            [indexHolder] { return static_cast<int>(indexHolder->value().size()); },
            QList<Observable*>{indexHolder});
    });

    QCOMPARE(count.get(u"listening"_s)->value(), 0);
    QCOMPARE(count.get(u"reading"_s)->value(), 0);
    QObject screen;
    int listeningWakes = 0, readingWakes = 0;
    auto a = listen(count.get(u"listening"_s), &screen, [&] { ++listeningWakes; });
    auto b = listen(count.get(u"reading"_s), &screen, [&] { ++readingWakes; });

    source.add(u"q1"_s, u"listening"_s);
    QCOMPARE(count.get(u"listening"_s)->value(), 1);
    QCOMPARE(listeningWakes, 1);
    // The reading index recomputed to the same empty map and published nothing, so the reading
    // count was never touched.
    QCOMPARE(readingWakes, 0); // the reading index did not change

    source.add(u"q1"_s, u"listening"_s); // nothing changes, nothing is published
    QCOMPARE(listeningWakes, 1);

    // The listening index goes from one entry to none and the reading index from none to two. Each
    // count changes once, hence one extra wake each.
    source.replace({{u"q1"_s, u"reading"_s}, {u"q2"_s, u"reading"_s}});
    QCOMPARE(count.get(u"listening"_s)->value(), 0);
    QCOMPARE(count.get(u"reading"_s)->value(), 2);
    QCOMPARE(listeningWakes, 2);
    QCOMPARE(readingWakes, 1);
    // Families create holders only for requested keys, here listening and reading.
    QCOMPARE(index.keys().size(), 2);
}

void TestRegistry::listenAndObserve() {
    IndexNotifier source;
    QObject screen;
    int observed = 0, listened = 0;
    // observe fires at once on subscription; listen waits for the first publish.
    Subscription o = observe(&source, &screen, [&] { ++observed; });
    Subscription l = listen(&source, &screen, [&] { ++listened; });
    QCOMPARE(observed, 1);
    QCOMPARE(listened, 0);
    source.add(u"q"_s, u"reading"_s);
    QCOMPARE(observed, 2);
    QCOMPARE(listened, 1);
    // Closing the listen subscription stops its callback while the observe subscription keeps
    // counting.
    l.close();
    QVERIFY(!l.isOpen());
    source.add(u"r"_s, u"reading"_s);
    QCOMPARE(listened, 1);
    QCOMPARE(observed, 3);
    {
        // Both the context object and the subscription leave scope before the next publish, so
        // this callback never runs.
        QObject shortLived;
        auto gone = listen(&source, &shortLived, [&] { ++listened; });
    }
    source.add(u"s"_s, u"reading"_s);
    QCOMPARE(listened, 1);
}

// The registry's single-instance providers, its defaults and the per-module wrong-question counts
// are checked against a wrong book built from entries.
void TestRegistry::wrongBookCountsFollowTheBook() {
    FakePlatform platform;
    platform.systemLanguages->setLanguages({u"ar-EG"_s});
    AppRegistry registry(platform.services());
    QCOMPARE(registry.examSessionProvider(), registry.examSessionProvider());
    // The system language ar-EG yields the display language "ar".
    QCOMPARE(registry.userPreferencesProvider()->state().displayLanguage, u"ar"_s);
    QCOMPARE(registry.practiceModeProvider()->state(), PracticeMode::mockExam);
    QCOMPARE(registry.readingPromptViewModeProvider()->state(), ReadingPromptViewMode::image);

    auto* listeningCount = registry.moduleGlobalWrongQuestionCountProvider(u"listening"_s);
    auto* readingCount = registry.moduleGlobalWrongQuestionCountProvider(u"reading"_s);
    QCOMPARE(listeningCount->value(), 0);
    QCOMPARE(readingCount->value(), 0);
    QObject screen;
    int wakes = 0;
    auto sub = listen(readingCount, &screen, [&] { ++wakes; });

    const Timestamp at{1'000'000, false};
    // q2 is filed under "reading" and q3 under "Reading", and both count toward reading. The
    // reading count goes from 0 to 2 in one replace, waking its listener once.
    registry.globalWrongBookProvider()->replaceWithEntries(
        {{u"q1"_s, u"listening"_s, u"test1"_s, at, at, 1},
         {u"q2"_s, u"reading"_s, u"test1"_s, at, at, 1},
         {u"q3"_s, u"Reading"_s, u"test2"_s, at, at, 2}});
    QCOMPARE(listeningCount->value(), 1);
    QCOMPARE(readingCount->value(), 2);
    QCOMPARE(wakes, 1);
    // The per-module index maps a question uuid to its paper display id.
    QCOMPARE(registry.moduleGlobalWrongQuestionIndexProvider(u"reading"_s)->value().value(u"q3"_s),
             u"test2"_s);

    // Clearing listening drops its count to zero. The reading count keeps its value, so its
    // listener is not woken.
    registry.globalWrongBookProvider()->clearByModule(u"listening"_s);
    QCOMPARE(listeningCount->value(), 0);
    QCOMPARE(wakes, 1); // the reading count did not change
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
