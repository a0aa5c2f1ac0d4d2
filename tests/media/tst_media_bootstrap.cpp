// The media bundle download against a real HTTP server on 127.0.0.1.

#include "application/media_bundle_bootstrap_notifier.h"
#include "application/registry/app_registry.h"
#include "core/media/media_cache.h"
#include "core/utils/time_text.h"
#include "platform/qt/qt_asset_store.h"
#include "support/fake_platform.h"
#include "support/http_test_server.h"
#include "support/test_helpers.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;
using Phase = MediaBundleBootstrapPhase;

// Drives the media bundle bootstrap end to end against a local HTTP server. Each test builds a
// Fixture, which pairs fake platform services that write real files with that server, writes a
// manifest asset, runs the notifier's build until it stops, then checks the final state, the
// published states, the files on disk, the stored keys and the server's request counts. The
// Fixture records each published state through the notifier's changed signal, so tests can read
// mid-run progress by index. Routes and seed files must be in place before build, and a retry or a
// fresh notifier over the same platform stands for a later launch. HttpTestRoute is declared a
// metatype so data rows can carry routes into QFETCH.
Q_DECLARE_METATYPE(marlevo::test::HttpTestRoute)

namespace {

// Bodies of an exact length and fill, so both the size checks and the content checks have fixed
// expectations.
QByteArray bytesOf(int size, char fill) {
    return QByteArray(size, fill);
}

// One manifest entry as the tests write it. relativePath is where the file lands under the cache
// root. urlPath is either a server path starting with '/' or a URL used as written. sizeBytes is
// the declared size; several tests use 0 as an unknown size.
struct Item {
    QString relativePath;
    QString urlPath;
    qint64 sizeBytes;
};

// One test's world: fake platform services with real files, a server, and
// the holder under test, recording every state it publishes.
class Fixture {
public:
    FakePlatform platform;
    HttpTestServer server;
    std::unique_ptr<MediaBundleBootstrapNotifier> notifier;
    // Every state the notifier publishes, in order, beginning with the initial state; tests index
    // into it to inspect progress during a run.
    QList<MediaBundleBootstrapState> published;

    // http: the platform's client unless given (tests of the time limits).
    explicit Fixture(std::shared_ptr<HttpClientFactory> http = {}) {
        QVERIFY(server.listen());
        // The same six arguments are passed again wherever a test builds a replacement notifier to
        // stand for a later launch.
        notifier = std::make_unique<MediaBundleBootstrapNotifier>(
            platform.assets, platform.keyValueStore, platform.fileSystem, platform.clock,
            http ? http : platform.httpClients, newMediaCache());
        // The notifier is the context object, so the connection goes away when the notifier is
        // destroyed. Each emission appends a copy of the current state.
        QObject::connect(notifier.get(), &Observable::changed, notifier.get(),
                         [this] { published.append(notifier->state()); });
    }
    // A launch's own media cache over the fixture's support directory.
    std::shared_ptr<MediaCache> newMediaCache() const {
        // A fresh cache per launch over the shared file system, so files written by one notifier
        // are seen by the next.
        return std::make_shared<MediaCache>(platform.fileSystem, QString());
    }

    // pathOf joins relative paths onto this root without normalising them, so '..' segments reach
    // the file system unchanged in the refusal tests.
    QString root() const {
        return platform.fileSystem->applicationSupportDirectory() + u"/media_bundle"_s;
    }
    QString pathOf(const QString& relative) const { return root() + u'/' + relative; }

    // Replaces the manifest asset on each call. All items share the same module, display id,
    // question number and kind, so only the path, URL and size vary. A URL path starting with '/'
    // becomes an absolute URL on the local server.
    void setManifest(const QString& version, const QList<Item>& items) {
        QJsonArray array;
        for (const Item& item : items) {
            array.append(QJsonObject{
                {u"module"_s, u"listening"_s},
                {u"display_id"_s, u"test1"_s},
                {u"question_number"_s, 7},
                {u"kind"_s, u"audio"_s},
                {u"relative_path"_s, item.relativePath},
                {u"public_url"_s, item.urlPath.startsWith(u'/')
                                      ? server.url(item.urlPath).toString()
                                      : item.urlPath},
                {u"size_bytes"_s, item.sizeBytes},
            });
        }
        platform.assets->setFile(
            u"assets/data/media_bundle_manifest.json"_s,
            jsonBytes(QJsonObject{{u"bundle_version"_s, version}, {u"items"_s, array}}));
    }

    // Parent directories are created first so tests can seed files deep in the tree. An empty
    // array gives a zero-length file, which sizesBeyondTwoGigabytes then grows with resize.
    void putFile(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        QFile file(pathOf(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to an
    // empty one; tests that must tell them apart use QFileInfo::exists.
    QByteArray readFile(const QString& relative) const {
        QFile file(pathOf(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Walks the whole support directory, not just the cache root, so a leftover '.part' anywhere
    // counts. An empty list means every transfer cleaned up after itself.
    QStringList partFiles() const {
        QStringList found;
        QDirIterator it(platform.fileSystem->applicationSupportDirectory(),
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(u".part"_s))
                found.append(path);
        }
        return found;
    }
    // An empty string means no version has been recorded under the notifier's key.
    QString storedVersion() const {
        return platform.keyValueStore->contents().value(
            QString::fromLatin1(MediaBundleBootstrapNotifier::versionKey));
    }

    // Starts the bootstrap and gives its state once the run has ended.
    const MediaBundleBootstrapState& build() {
        notifier->build();
        QElapsedTimer timer;
        timer.start();
        // WaitForMoreEvents lets each pass sleep for up to 20 ms instead of spinning. The 20
        // second cap keeps a hung transfer from blocking the suite; past it, the returned state
        // may still be mid-run.
        while (notifier->isRunning() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        return notifier->state();
    }
    // Also true for states that a later state in the same run has replaced.
    bool sawPhase(Phase phase) const {
        return std::any_of(published.begin(), published.end(),
                           [phase](const auto& s) { return s.phase == phase; });
    }
};

} // namespace

// Each slot builds its own Fixture, so nothing carries over between tests. The _data slots feed
// rows to the slot of the same name through QFETCH.
class TestMediaBootstrap : public QObject {
    Q_OBJECT

private slots:
    void emptyManifestCompletesAtOnce();
    void sameVersionWithAllFilesNeedsNoNetwork();
    void newVersionWithAllFilesIsStored();
    void downloadsOnlyTheMissingFiles();
    void faultyAnswersFailTheirItemOnly_data();
    void faultyAnswersFailTheirItemOnly();
    void refusesPathsOutsideTheCache();
    void staleFilesAndLinksAtThePartPath();
    void dripFailsAtTheDeadline();
    void sizesBeyondTwoGigabytes();
    void fullDiskFailsTheItem();
    void badManifestsFail_data();
    void badManifestsFail();
    void storeFailureFails();
    void runsUpToFourteenTransfersAtOnce();
    void releasedWhileDownloading();
    void registryHandsOutOneHolder();
    void shippedPackCopiesFromDisk();
};

void TestMediaBootstrap::emptyManifestCompletesAtOnce() {
    Fixture f;
    f.setManifest(u"2025.1"_s, {});
    const MediaBundleBootstrapState& s = f.build();
    // With no items the run completes at progress 1.0, the remaining-time estimate stays -1, and
    // both the version and a completion timestamp from the fake clock are stored.
    QCOMPARE(s.phase, Phase::completed);
    QCOMPARE(s.totalItems, 0);
    QCOMPARE(s.bundleVersion, u"2025.1"_s);
    QCOMPARE(s.estimatedRemainingSeconds, -1);
    QCOMPARE(s.progress(), 1.0);
    QCOMPARE(f.storedVersion(), u"2025.1"_s);
    QCOMPARE(f.platform.keyValueStore->contents().value(
                 QString::fromLatin1(MediaBundleBootstrapNotifier::completedAtKey)),
             formatTimestamp(Timestamp::fromDateTime(f.platform.clock->now())));
    // The cache root exists after the run even though nothing was downloaded.
    QVERIFY(QFileInfo(f.root()).isDir());
    // The first state published is the initial one.
    QCOMPARE(f.published.first(), MediaBundleBootstrapState::initial());
    // Later builds only hand out the state.
    f.notifier->build();
    // A build after completion does not start another run.
    QVERIFY(!f.notifier->isRunning());
}

void TestMediaBootstrap::sameVersionWithAllFilesNeedsNoNetwork() {
    Fixture f;
    f.setManifest(u"v2"_s, {{u"listening/test1/q07/audio/a.mp3"_s, u"/a.mp3"_s, 3},
                            {u"listening/test1/q08/audio/b.mp3"_s, u"/b.mp3"_s, 0}});
    f.putFile(u"listening/test1/q07/audio/a.mp3"_s, "abc");
    f.putFile(u"listening/test1/q08/audio/b.mp3"_s, "12345");
    // The stored version has spaces around it, yet the test expects it to count as current: no
    // store write follows.
    QCOMPARE(runVoid(f.platform.keyValueStore->setString(u"media_bundle_version_v1"_s, u" v2 "_s)),
             QString());
    // Writes are counted after seeding, so only the bootstrap's own writes would show.
    const int writesBefore = f.platform.keyValueStore->writeCount();

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::completed);
    QCOMPARE(s.completedItems, 2);
    QCOMPARE(s.totalItems, 2);
    // Only declared sizes add up here: 3 for a.mp3 plus 0 for b.mp3, although b.mp3 holds 5 bytes.
    QCOMPARE(s.completedBytes, 3);
    // With everything already in place the estimate is 0, unlike the -1 of the empty bundle.
    QCOMPARE(s.estimatedRemainingSeconds, 0);
    QVERIFY(!f.sawPhase(Phase::downloading));
    QCOMPARE(f.server.totalRequests(), 0);
    QCOMPARE(f.platform.keyValueStore->writeCount(), writesBefore);
}

void TestMediaBootstrap::newVersionWithAllFilesIsStored() {
    Fixture f;
    f.setManifest(u"v3"_s, {{u"listening/test1/q08/audio/b.mp3"_s, u"/b.mp3"_s, 0}});
    f.putFile(u"listening/test1/q08/audio/b.mp3"_s, "12345");
    QCOMPARE(runVoid(f.platform.keyValueStore->setString(u"media_bundle_version_v1"_s, u"v2"_s)),
             QString());

    const MediaBundleBootstrapState& s = f.build();
    // A new version passes through the downloading phase even though every file is present, and no
    // request reaches the server.
    QVERIFY(f.sawPhase(Phase::downloading));
    QCOMPARE(s.phase, Phase::completed);
    // A present file of unknown size counts with its real length.
    QCOMPARE(s.completedBytes, 0);
    // The state just before the last one counts b.mp3's real 5 bytes, while the completed state
    // reports its declared 0.
    QCOMPARE(f.published.at(f.published.size() - 2).completedBytes, 5);
    QCOMPARE(f.storedVersion(), u"v3"_s);
    QCOMPARE(f.server.totalRequests(), 0);
}

void TestMediaBootstrap::downloadsOnlyTheMissingFiles() {
    Fixture f;
    const QByteArray a = bytesOf(3000, 'a');
    const QByteArray b = bytesOf(200000, 'b');
    f.server.setRoute(u"/a.mp3"_s, HttpTestRoute::ok(a));
    // The route is percent-encoded while the relative path keeps a literal space, so the file must
    // land under the decoded name 'b c.mp3'.
    f.server.setRoute(u"/b%20c.mp3"_s, HttpTestRoute::ok(b, 50));
    f.server.setRoute(u"/present.mp3"_s, HttpTestRoute::ok("zz"));
    // An old copy of the wrong size is replaced; an unknown size takes any length.
    f.putFile(u"listening/test1/q07/audio/a.mp3"_s, "old");
    f.putFile(u"listening/test1/q09/audio/present.mp3"_s, "present");
    f.setManifest(u"v1"_s, {{u"listening/test1/q07/audio/a.mp3"_s, u"/a.mp3"_s, 3000},
                            {u"listening/test1/q08/audio/b c.mp3"_s, u"/b%20c.mp3"_s, 0},
                            {u"listening/test1/q09/audio/present.mp3"_s, u"/present.mp3"_s, 0}});

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::completed);
    QCOMPARE(s.errorMessage, std::nullopt);
    QCOMPARE(f.readFile(u"listening/test1/q07/audio/a.mp3"_s), a);
    QCOMPARE(f.readFile(u"listening/test1/q08/audio/b c.mp3"_s), b);
    QCOMPARE(f.readFile(u"listening/test1/q09/audio/present.mp3"_s), QByteArray("present"));
    // The present item of unknown size is never requested. The two requests go to a.mp3, whose old
    // copy has the wrong size, and to b c.mp3, which is missing.
    QCOMPARE(f.server.requestCount(u"/present.mp3"_s), 0);
    QCOMPARE(f.server.userAgents(), (QStringList{u"marlevo/1.0"_s, u"marlevo/1.0"_s}));
    QCOMPARE(f.partFiles(), QStringList());
    QCOMPARE(f.storedVersion(), u"v1"_s);
    QCOMPARE(s.completedItems, 3);
    // 3000 is a.mp3's declared size; the two items of unknown size add 0 to the final count.
    QCOMPARE(s.completedBytes, 3000);
    QCOMPARE(s.activeConcurrency, 0);
    QCOMPARE(s.estimatedRemainingSeconds, 0);

    // Progress on the way: the present item first, then one item at a time.
    const MediaBundleBootstrapState& downloading = f.published.at(1);
    // Index 1 is the first state after the initial one. The present item is already counted with
    // its 7 real bytes, 6 transfers are allowed, and there is no estimate yet.
    QCOMPARE(downloading.phase, Phase::downloading);
    QCOMPARE(downloading.completedItems, 1);
    QCOMPARE(downloading.completedBytes, 7);
    QCOMPARE(downloading.activeConcurrency, 6);
    QCOMPARE(downloading.estimatedRemainingSeconds, -1);
    QCOMPARE(f.published.at(2).currentItemLabel, u"listening/test1/q07 audio"_s);
    // Collapsing runs of equal counts shows the completed count rising by exactly one per step: 1,
    // then 2, then 3.
    QList<int> completed;
    for (const auto& state : f.published) {
        if (state.phase == Phase::downloading &&
            (completed.isEmpty() || completed.last() != state.completedItems))
            completed.append(state.completedItems);
    }
    QCOMPARE(completed, (QList<int>{1, 2, 3}));

    // The next launch finds everything in place.
    f.notifier = std::make_unique<MediaBundleBootstrapNotifier>(
        f.platform.assets, f.platform.keyValueStore, f.platform.fileSystem, f.platform.clock,
        f.platform.httpClients, f.newMediaCache());
    // The replacement notifier completes with the request total still at 2, so the later launch
    // fetched nothing.
    QCOMPARE(f.build().phase, Phase::completed);
    QCOMPARE(f.server.totalRequests(), 2);
}

void TestMediaBootstrap::faultyAnswersFailTheirItemOnly_data() {
    QTest::addColumn<HttpTestRoute>("route");
    QTest::addColumn<QString>("message");

    const QByteArray body = bytesOf(300000, 'n');
    QTest::newRow("404") << HttpTestRoute::withStatus(404) << u"HTTP 404 Not Found"_s;
    QTest::newRow("500") << HttpTestRoute::withStatus(500) << u"HTTP 500 Internal Server Error"_s;
    // The announced length already differs from the 300000 declared, so the item fails before any
    // body is written, as the message states.
    QTest::newRow("shorter, announced")
        << HttpTestRoute::ok(bytesOf(1000, 'w'))
        << u"Downloaded size mismatch, expected 300000, got 1000 (announced; not downloaded)"_s;
    HttpTestRoute shortUnannounced = HttpTestRoute::ok(bytesOf(1000, 'w'));
    shortUnannounced.omitContentLength = true;
    QTest::newRow("shorter, not announced")
        << shortUnannounced << u"Downloaded size mismatch, expected 300000, got 1000"_s;
    // A server that sends far more than declared is stopped at once.
    QTest::newRow("longer, announced")
        << HttpTestRoute::generated(64 * 1024 * 1024)
        << u"Downloaded size mismatch, expected 300000, got 67108864 (announced"_s;
    // With an announced length the test compares only up to '(announced'. Without one, the
    // received count is a lower bound, so only the message's start is compared.
    HttpTestRoute longUnannounced = HttpTestRoute::generated(64 * 1024 * 1024);
    longUnannounced.omitContentLength = true;
    QTest::newRow("longer, not announced")
        << longUnannounced << u"Downloaded size mismatch, expected 300000, got at least "_s;
    // Part of the body arrives (the ".part" file exists), then the server
    // closes or goes silent.
    QTest::newRow("dropped mid-body")
        << HttpTestRoute::partial(body, 100000, HttpTestRoute::Cut::drop) << u"Network error"_s;
    // Both cuts come after 100000 of the 300000 bytes, so a '.part' file exists when the transfer
    // fails; each cut has its own message.
    QTest::newRow("stalled mid-body")
        << HttpTestRoute::partial(body, 100000, HttpTestRoute::Cut::stall) << u"No data received"_s;
}

void TestMediaBootstrap::faultyAnswersFailTheirItemOnly() {
    QFETCH(HttpTestRoute, route);
    QFETCH(QString, message);
    Fixture f;
    const QByteArray good = bytesOf(5000, 'g');
    const QByteArray right = bytesOf(300000, 'n');
    f.server.setRoute(u"/good.mp3"_s, HttpTestRoute::ok(good, 100));
    f.server.setRoute(u"/bad.mp3"_s, route);
    const QString badPath = u"listening/test1/q07/audio/bad.mp3"_s;
    const QString goodPath = u"listening/test1/q08/audio/good.mp3"_s;
    // The bad item's target holds a copy of the wrong size, which makes it due for download and
    // lets the test see it survive the failure.
    f.putFile(badPath, "an old copy of the wrong size");
    f.setManifest(u"v1"_s, {{badPath, u"/bad.mp3"_s, 300000}, {goodPath, u"/good.mp3"_s, 5000}});

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    // The message is the item's relative path, then ': ', then the reason, and it must stay on one
    // line.
    QVERIFY2(s.errorMessage->startsWith(badPath + u": "_s + message), qPrintable(*s.errorMessage));
    QVERIFY(!s.errorMessage->contains(u'\n'));
    // The other item went on; the target was not touched; nothing half-written stays.
    QCOMPARE(f.readFile(goodPath), good);
    QCOMPARE(f.readFile(badPath), QByteArray("an old copy of the wrong size"));
    QCOMPARE(f.partFiles(), QStringList());
    QCOMPARE(f.storedVersion(), QString());
    // Only the good item counts as completed; the failure of one item does not stop the others.
    QCOMPARE(s.completedItems, 1);

    // Once the server is right again, a retry fetches only what is missing.
    f.server.setRoute(u"/bad.mp3"_s, HttpTestRoute::ok(right));
    // The test expects runVoid to yield an empty string here and the last published state to be
    // completed. good.mp3 keeps its single request, so only the bad item is fetched again.
    QCOMPARE(runVoid(f.notifier->retry()), QString());
    QCOMPARE(f.published.at(f.published.size() - 1).phase, Phase::completed);
    QVERIFY(!f.notifier->state().errorMessage);
    QCOMPARE(f.readFile(badPath), right);
    QCOMPARE(f.server.requestCount(u"/good.mp3"_s), 1);
    QCOMPARE(f.storedVersion(), u"v1"_s);
}

void TestMediaBootstrap::refusesPathsOutsideTheCache() {
    Fixture f;
    // Any path without its own route answers 'evil', so a refused item that was fetched anyway
    // would show as an extra request or a stray file.
    f.server.setFallback([](const QString&) { return HttpTestRoute::ok("evil"); });
    f.server.setRoute(u"/good.mp3"_s, HttpTestRoute::ok("good"));
    const QString support = f.platform.fileSystem->applicationSupportDirectory();
    // A link inside the cache that leads out of it.
    QDir().mkpath(f.root());
    QDir().mkpath(support + u"/outside"_s);
    QVERIFY(QFile::link(support + u"/outside"_s, f.pathOf(u"link"_s)));
    // Five items try to leave the root: a leading '..', an absolute path, '..' after a directory,
    // backslash separators, and a path through the link. Only the last item is legitimate.
    f.setManifest(u"v1"_s, {{u"../escape.bin"_s, u"/1"_s, 4},
                            {support + u"/abs.bin"_s, u"/2"_s, 4},
                            {u"listening/../../up.bin"_s, u"/3"_s, 4},
                            {u"listening\\..\\..\\win.bin"_s, u"/4"_s, 4},
                            {u"link/through.bin"_s, u"/5"_s, 4},
                            {u"listening/test1/q01/audio/good.mp3"_s, u"/good.mp3"_s, 4}});

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    // The message names the first refused item in manifest order.
    QVERIFY2(s.errorMessage->startsWith(u"../escape.bin: Refused"_s), qPrintable(*s.errorMessage));
    // The single request is the good item's: refused items are turned away before any transfer.
    QCOMPARE(f.server.totalRequests(), 1);
    QCOMPARE(f.readFile(u"listening/test1/q01/audio/good.mp3"_s), QByteArray("good"));
    QVERIFY(!QFileInfo::exists(support + u"/escape.bin"_s));
    QVERIFY(!QFileInfo::exists(support + u"/abs.bin"_s));
    QVERIFY(!QFileInfo::exists(support + u"/up.bin"_s));
    // Nothing was written through the link into the directory outside the cache.
    QVERIFY(QDir(support + u"/outside"_s).isEmpty());
    QCOMPARE(s.completedItems, 1);
}

// A stale ".part" left by an earlier run is replaced; a link planted at the
// ".part" path is refused, and what it points at stays as it was.
void TestMediaBootstrap::staleFilesAndLinksAtThePartPath() {
    Fixture f;
    f.server.setRoute(u"/a.mp3"_s, HttpTestRoute::ok("fresh"));
    f.server.setRoute(u"/b.mp3"_s, HttpTestRoute::ok("fresh"));
    const QString staleItem = u"listening/test1/q01/audio/a.mp3"_s;
    const QString linkedItem = u"listening/test1/q02/audio/b.mp3"_s;
    // A leftover part file with other content sits at a.mp3's part path.
    f.putFile(staleItem + u".part"_s, "stale half of an older download");
    const QString victim = f.platform.fileSystem->applicationSupportDirectory() + u"/victim"_s;
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("precious");
    victimFile.close();
    QDir().mkpath(QFileInfo(f.pathOf(linkedItem)).path());
    // b.mp3's part path is a link to a file outside the cache.
    QVERIFY(QFile::link(victim, f.pathOf(linkedItem + u".part"_s)));
    f.setManifest(u"v1"_s, {{staleItem, u"/a.mp3"_s, 5}, {linkedItem, u"/b.mp3"_s, 5}});

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    // The refusal names the full part path and is reported under b.mp3's relative path.
    QCOMPARE(*s.errorMessage, linkedItem + u": Refused: "_s + f.pathOf(linkedItem) +
                                  u".part is not a regular file"_s);
    QCOMPARE(f.readFile(staleItem), QByteArray("fresh"));
    QVERIFY(!QFileInfo::exists(f.pathOf(staleItem + u".part"_s)));
    // b.mp3 is never requested, so the part path is checked before its transfer starts.
    QCOMPARE(f.server.requestCount(u"/b.mp3"_s), 0);
    QFile check(victim);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("precious"));
}

// A server that drips (never idle long enough for the idle time-out) fails
// the item at the overall deadline; what it sent is gone, the old file stays.
void TestMediaBootstrap::dripFailsAtTheDeadline() {
    QtHttpClientFactory::Options options;
    // The idle time-out is longer than the 600 ms deadline, so only the deadline can end this
    // transfer.
    options.idleTimeout = std::chrono::milliseconds(2000);
    options.deadlineBase = std::chrono::milliseconds(500);
    options.minimumBytesPerSecond = 10000; // 500 ms + 1000 bytes: 600 ms
    Fixture f(std::make_shared<QtHttpClientFactory>(options));
    f.server.setRoute(u"/drip.mp3"_s, HttpTestRoute::drip(bytesOf(1000, 'd'), 1, 200));
    const QString item = u"listening/test1/q07/audio/drip.mp3"_s;
    f.putFile(item, "old");
    f.setManifest(u"v1"_s, {{item, u"/drip.mp3"_s, 1000}});

    QElapsedTimer timer;
    timer.start();
    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    QVERIFY2(s.errorMessage->startsWith(item + u": Transfer too slow: "_s),
             qPrintable(*s.errorMessage));
    // The 3000 ms bound fails the test if the deadline did not apply and the drip ran on.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f.readFile(item), QByteArray("old"));
    QCOMPARE(f.partFiles(), QStringList());
}

// Sizes are 64-bit from the manifest to the published progress. The
// present file is sparse: it takes no room.
void TestMediaBootstrap::sizesBeyondTwoGigabytes() {
    Fixture f;
    // 3000000000 is above 2^31 - 1 (2147483647), so any 32-bit step on the way would wrap.
    constexpr qint64 huge = 3000000000;
    const QString hugeItem = u"listening/test1/q01/audio/huge.bin"_s;
    const QString smallItem = u"listening/test1/q02/audio/small.bin"_s;
    f.putFile(hugeItem, {});
    QVERIFY(QFile::resize(f.pathOf(hugeItem), huge));
    f.server.setRoute(u"/small.bin"_s, HttpTestRoute::ok(bytesOf(1000, 's')));
    f.setManifest(u"v1"_s, {{hugeItem, u"/huge.bin"_s, huge}, {smallItem, u"/small.bin"_s, 1000}});

    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::completed);
    QCOMPARE(s.totalBytes, huge + 1000);
    QCOMPARE(s.completedBytes, huge + 1000);
    QCOMPARE(f.server.requestCount(u"/huge.bin"_s), 0);
    const MediaBundleBootstrapState& downloading = f.published.at(1);
    QCOMPARE(downloading.phase, Phase::downloading);
    // The huge present file is counted before the small transfer ends: 3000000000 completed of
    // 3000001000.
    QCOMPARE(downloading.completedBytes, huge);
    QCOMPARE(downloading.totalBytes, huge + 1000);
    // The speed counts the bytes present at the start: far beyond 2^31 per second.
    QVERIFY(s.transferSpeedBytesPerSecond > huge / 60);
}

void TestMediaBootstrap::fullDiskFailsTheItem() {
    Fixture f;
    f.server.setRoute(u"/big.bin"_s, HttpTestRoute::ok(bytesOf(400000, 'b')));
    f.server.setRoute(u"/small.bin"_s, HttpTestRoute::ok(bytesOf(1000, 's')));
    f.setManifest(u"v1"_s,
                  {{u"big.bin"_s, u"/big.bin"_s, 400000}, {u"small.bin"_s, u"/small.bin"_s, 1000}});
    // A file size limit stands in for a full disk: writes beyond it fail.
    rlimit saved{};
    // The current limit is saved so it can be restored right after the run.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, reported as 'File too large'.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 100000 bytes: the 1000-byte item fits and the 400000-byte one cannot.
    limited.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    f.build();
    // Restored before any assertion, so a failing check cannot return with the limit still in
    // force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    const MediaBundleBootstrapState& s = f.notifier->state();
    QCOMPARE(s.phase, Phase::failed);
    QVERIFY2(s.errorMessage->startsWith(u"big.bin: Cannot write"_s) &&
                 s.errorMessage->endsWith(u"File too large"_s),
             qPrintable(*s.errorMessage));
    QCOMPARE(f.readFile(u"small.bin"_s).size(), 1000);
    // The big item never gets a target file, and its part file is removed.
    QVERIFY(!QFileInfo::exists(f.pathOf(u"big.bin"_s)));
    QCOMPARE(f.partFiles(), QStringList());
}

void TestMediaBootstrap::badManifestsFail_data() {
    QTest::addColumn<QByteArray>("manifest"); // empty: no asset at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << u"Asset not found"_s;
    QTest::newRow("not JSON") << QByteArray("{\"items\": [") << u"invalid JSON"_s;
    QTest::newRow("items not a list") << QByteArray(R"({"bundle_version": "v", "items": "x"})")
                                      << u"\"items\" must be an array"_s;
}

void TestMediaBootstrap::badManifestsFail() {
    QFETCH(QByteArray, manifest);
    QFETCH(QString, message);
    Fixture f;
    if (!manifest.isEmpty())
        f.platform.assets->setFile(u"assets/data/media_bundle_manifest.json"_s, manifest);
    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    QVERIFY2(s.errorMessage->contains(message), qPrintable(*s.errorMessage));
    // A manifest that fails to load stores no version.
    QCOMPARE(f.storedVersion(), QString());
}

void TestMediaBootstrap::storeFailureFails() {
    Fixture f;
    f.setManifest(u"v1"_s, {});
    // Every store write fails, so the empty bundle, which otherwise completes at once, fails when
    // its result is recorded.
    f.platform.keyValueStore->setFailWrites(true);
    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::failed);
    QVERIFY(s.errorMessage && !s.errorMessage->isEmpty());
}

void TestMediaBootstrap::runsUpToFourteenTransfersAtOnce() {
    Fixture f;
    QList<Item> items;
    // 60 items of 2000 bytes each keep enough work queued for the concurrency to climb to its top.
    for (int i = 0; i < 60; ++i) {
        const QString name = u"/f%1.bin"_s.arg(i);
        f.server.setRoute(name, HttpTestRoute::ok(bytesOf(2000, 'f'), 150));
        items.append({u"listening/test1/q%1/audio/f.bin"_s.arg(i), name, 2000});
    }
    f.setManifest(u"v1"_s, items);
    const MediaBundleBootstrapState& s = f.build();
    QCOMPARE(s.phase, Phase::completed);
    // Fast transfers raise the parallelism from 6 to the top, and no further.
    QCOMPARE(f.server.maxInFlight(), 14);
    int highest = 0;
    for (const auto& state : f.published)
        highest = std::max(highest, state.activeConcurrency);
    QCOMPARE(highest, 14);
    // The last state reports a speed above zero after many transfers.
    QVERIFY(f.published.last().transferSpeedBytesPerSecond > 0);
}

void TestMediaBootstrap::releasedWhileDownloading() {
    Fixture f;
    // Half the body arrives, then the server goes silent: the ".part" file
    // is there, half-written, when the holder goes.
    f.server.setRoute(u"/slow.bin"_s,
                      HttpTestRoute::partial(bytesOf(10000, 'n'), 4000, HttpTestRoute::Cut::stall));
    f.putFile(u"slow.bin"_s, "old");
    f.setManifest(u"v1"_s, {{u"slow.bin"_s, u"/slow.bin"_s, 10000}});
    f.notifier->build();
    // QTRY waits until the part file holds the 4000 bytes sent, so the holder is destroyed in the
    // middle of a transfer.
    QTRY_COMPARE(QFileInfo(f.pathOf(u"slow.bin.part"_s)).size(), 4000);
    // Destroying the notifier aborts its transfer and ends its connection to the fixture's
    // recorder.
    f.notifier.reset();
    // The aborted transfer leaves nothing behind, and the old file as it was.
    QTest::qWait(100);
    // No part file remains after the short wait.
    QCOMPARE(f.partFiles(), QStringList());
    QCOMPARE(f.readFile(u"slow.bin"_s), QByteArray("old"));
}

void TestMediaBootstrap::registryHandsOutOneHolder() {
    FakePlatform platform;
    // A minimal manifest with an empty version and no items is enough to complete.
    platform.assets->setFile(u"assets/data/media_bundle_manifest.json"_s,
                             R"({"bundle_version": "", "generated_at": "", "items": []})");
    AppRegistry registry(platform.services());
    MediaBundleBootstrapNotifier* holder = registry.mediaBundleBootstrapProvider();
    // A second call hands back the same pointer.
    QCOMPARE(registry.mediaBundleBootstrapProvider(), holder);
    holder->build();
    // QTRY keeps processing events until the phase changes, because this holder runs without the
    // fixture's build loop.
    QTRY_COMPARE(holder->state().phase, Phase::completed);
}

// The compiled-in manifest of a development build points at the pack in the
// checkout (file:// URLs): the first launch copies it through the same path.
void TestMediaBootstrap::shippedPackCopiesFromDisk() {
    FakePlatform platform;
    // The real asset store reads the compiled-in manifest instead of a fake one.
    auto assets = std::make_shared<QtAssetStore>();
    const auto manifestBytes = run(assets->loadText(u"assets/data/media_bundle_manifest.json"_s));
    QVERIFY2(manifestBytes.value, qPrintable(manifestBytes.error));
    const MediaBundleManifest manifest = MediaBundleManifest::parse(*manifestBytes.value);
    // Skipped when the manifest is empty or its first item is not a file URL, so the test runs
    // only against a pack on disk.
    if (manifest.items.isEmpty() || !manifest.items.first().publicUrl.startsWith(u"file://"_s))
        QSKIP("the compiled-in manifest does not point at a pack on disk");

    auto mediaCache = std::make_shared<MediaCache>(platform.fileSystem, QString());
    MediaBundleBootstrapNotifier notifier(assets, platform.keyValueStore, platform.fileSystem,
                                          platform.clock, platform.httpClients, mediaCache);
    notifier.build();
    // Copying a whole pack can take a while, so the wait here is 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!notifier.isRunning(), 60000);
    const MediaBundleBootstrapState& s = notifier.state();
    QVERIFY2(s.phase == Phase::completed, qPrintable(s.errorMessage.value_or(QString())));
    QCOMPARE(s.completedItems, manifest.items.size());
    // Each copied file's size under the cache root must equal its declared size.
    const QString root = mediaCache->desktopMediaCacheRoot();
    for (const MediaBundleItem& item : manifest.items)
        QCOMPARE(QFileInfo(root + u'/' + item.relativePath).size(), item.sizeBytes);
}

// Runs without a GUI application object; the moc include supplies the metadata for the private
// slots.
QTEST_GUILESS_MAIN(TestMediaBootstrap)
#include "tst_media_bootstrap.moc"
