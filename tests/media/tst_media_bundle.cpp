// The pieces of the media bundle download that need no server: the
// manifest, the state record and the adaptive concurrency controller.

#include "application/media_bundle_bootstrap_state.h"
#include "core/media/adaptive_bootstrap_concurrency_controller.h"
#include "core/media/media_bundle_manifest.h"
#include "core/utils/lenient_json.h"
#include "platform/qt/qt_asset_store.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;
using Controller = marlevo::detail::AdaptiveBootstrapConcurrencyController;
using std::chrono::milliseconds;

class TestMediaBundle : public QObject {
    Q_OBJECT

private slots:
    void manifestReading();
    void shippedManifestReads();
    void manifestErrors_data();
    void manifestErrors();
    void relativePathRules_data();
    void relativePathRules();

    void stateCopyAndProgress();

    void controllerRetunes_data();
    void controllerRetunes();
    void controllerKeepsAWindowOfEight();
    void controllerEstimates_data();
    void controllerEstimates();
};

void TestMediaBundle::manifestReading() {
    // The items array holds one full entry, a bare string and a sparse object: the string is
    // skipped, leaving 2 items, and the sparse object is kept with defaults. The number 3 for
    // bundle_version becomes the text "3", the text "7" becomes question 7, and 12.9 bytes becomes
    // 12.
    const MediaBundleManifest manifest = MediaBundleManifest::parse(R"({
        "bundle_version": 3, "generated_at": "2025-01-02",
        "items": [
            {"module": "listening", "display_id": "test1", "question_number": "7",
             "kind": "audio", "relative_path": "listening/test1/q07/audio/a.mp3",
             "public_url": "https://x/a.mp3", "size_bytes": 12.9, "paper_id": "p",
             "file_name": "a.mp3", "object_key": "k"},
            "not an object",
            {"question_number": "seven", "size_bytes": null}
        ]})");
    QCOMPARE(manifest.bundleVersion, u"3"_s);
    QCOMPARE(manifest.version(), u"3"_s);
    QCOMPARE(manifest.items.size(), 2);
    const MediaBundleItem& item = manifest.items.first();
    QCOMPARE(item.displayId, u"test1"_s);
    QCOMPARE(item.questionNumber, 7);
    QCOMPARE(item.sizeBytes, 12);
    // The label joins module, display id and a two-digit question number with slashes, then a
    // blank and the kind.
    QCOMPARE(item.label(), u"listening/test1/q07 audio"_s);
    // The text "seven" is not a number and reads as 0, so the empty item's label is "//q00 ". Its
    // null size counts as 0 in the total.
    QCOMPARE(manifest.items.at(1).questionNumber, 0);
    QCOMPARE(manifest.items.at(1).label(), u"//q00 "_s);
    QCOMPARE(manifest.totalBytes(), 12);

    // Without a version the generation time stands for it.
    QCOMPARE(
        MediaBundleManifest::parse(R"({"bundle_version": "  ", "generated_at": "g"})").version(),
        u"g"_s);
    QVERIFY(MediaBundleManifest::parse("{}").items.isEmpty());
    // Items without a path are unusable but no repeat of each other; paths
    // are compared exactly.
    QCOMPARE(MediaBundleManifest::parse(R"({"items": [{}, {"relative_path": ""},
                                                       {"relative_path": "a/b.mp3"},
                                                       {"relative_path": "a/B.mp3"}]})")
                 .items.size(),
             4);
}

// Reads the manifest the application ships, through the asset store, and holds every listed path
// to the rules tested in relativePathRules. A failed load prints the store's error.
void TestMediaBundle::shippedManifestReads() {
    QtAssetStore assets;
    const auto bytes =
        marlevo::test::run(assets.loadText(QString::fromLatin1(MediaBundleManifest::assetPath)));
    QVERIFY2(bytes.value, qPrintable(bytes.error));
    const MediaBundleManifest manifest = MediaBundleManifest::parse(*bytes.value);
    for (const MediaBundleItem& item : manifest.items)
        QVERIFY2(mediaRelativePathProblem(item.relativePath).isEmpty(),
                 qPrintable(item.relativePath));
}

void TestMediaBundle::manifestErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Each message is a fragment searched for case-insensitively in the FormatError text, so the
    // rows pin what the error is about rather than its wording.
    QTest::newRow("truncated") << QByteArray(R"({"items": [)") << u"JSON"_s;
    QTest::newRow("array at top") << QByteArray("[]") << u"object"_s;
    QTest::newRow("items not an array") << QByteArray(R"({"items": {"a": 1}})") << u"items"_s;
    // Two items for one file would download to the same target at once.
    QTest::newRow("repeated relative path")
        << QByteArray(R"({"items": [{"relative_path": "a/q01.mp3"}, 7, {"relative_path": ""},
                                    {"relative_path": "a/q02.mp3"}, {"relative_path": ""},
                                    {"relative_path": "a/q01.mp3", "size_bytes": 3}]})")
        << u"items 1 and 6 have the same relative_path \"a/q01.mp3\""_s;
}

// parse must throw FormatError; a normal return fails the row. In the repeated-path row, items are
// counted from 1 over every array entry, including the bare 7 and both empty paths, so the two
// a/q01.mp3 entries are items 1 and 6.
void TestMediaBundle::manifestErrors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        MediaBundleManifest::parse(bytes);
        QFAIL("no error");
    } catch (const FormatError& e) {
        QVERIFY2(e.message().contains(message, Qt::CaseInsensitive), qPrintable(e.message()));
    }
}

// By these rows, a path passes when its segments are separated by forward slashes, are non-empty
// and are neither . nor .., and dots inside a name are fine. A leading slash, a backslash, a drive
// prefix or a double or trailing slash refuses it.
void TestMediaBundle::relativePathRules_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("layout path") << u"listening/test1/q07/audio/a b.mp3"_s << true;
    QTest::newRow("dots in a name") << u"a/..b/c..mp3"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("absolute") << u"/etc/passwd"_s << false;
    QTest::newRow("parent") << u"../x.mp3"_s << false;
    QTest::newRow("inner parent") << u"a/../../x.mp3"_s << false;
    QTest::newRow("dot") << u"a/./x.mp3"_s << false;
    QTest::newRow("backslash") << u"a\\..\\x.mp3"_s << false;
    QTest::newRow("drive") << u"C:/x.mp3"_s << false;
    QTest::newRow("double slash") << u"a//x.mp3"_s << false;
    QTest::newRow("trailing slash") << u"a/"_s << false;
}

void TestMediaBundle::relativePathRules() {
    QFETCH(QString, path);
    QFETCH(bool, allowed);
    QCOMPARE(mediaRelativePathProblem(path).isEmpty(), allowed);
}

void TestMediaBundle::stateCopyAndProgress() {
    MediaBundleBootstrapState s = MediaBundleBootstrapState::initial();
    // The initial state uses -1 for an unknown remaining time and starts at 0 progress.
    QCOMPARE(s.estimatedRemainingSeconds, -1);
    QCOMPARE(s.progress(), 0.0);
    s.totalItems = 4;
    s.totalBytes = 400;
    s.bundleVersion = u"v"_s;

    MediaBundleBootstrapState::Changes failed;
    failed.phase = MediaBundleBootstrapPhase::failed;
    failed.completedItems = 1;
    failed.errorMessage = u"boom"_s;
    // copyWith replaces only the fields set in Changes, so totals and version carry over. Progress
    // is completed items over total items: 1 / 4 = 0.25.
    const MediaBundleBootstrapState f = s.copyWith(failed);
    QCOMPARE(f.totalItems, 4);
    QCOMPARE(f.totalBytes, 400);
    QCOMPARE(f.bundleVersion, u"v"_s);
    QCOMPARE(f.progress(), 0.25);
    QCOMPARE(f.errorMessage, std::optional<QString>(u"boom"_s));

    // An absent message keeps the old one; clearError drops it.
    MediaBundleBootstrapState::Changes label;
    label.currentItemLabel = u"x"_s;
    QCOMPARE(f.copyWith(label).errorMessage, std::optional<QString>(u"boom"_s));
    MediaBundleBootstrapState::Changes clear;
    clear.clearError = true;
    clear.errorMessage = u"ignored"_s;
    // clearError wins over a message set in the same Changes.
    QVERIFY(!f.copyWith(clear).errorMessage);

    // With the default counts, progress follows the phase: notRequired and completed give 1.0,
    // failed gives 0.0.
    MediaBundleBootstrapState empty;
    empty.phase = MediaBundleBootstrapPhase::notRequired;
    QCOMPARE(empty.progress(), 1.0);
    empty.phase = MediaBundleBootstrapPhase::completed;
    QCOMPARE(empty.progress(), 1.0);
    empty.phase = MediaBundleBootstrapPhase::failed;
    QCOMPARE(empty.progress(), 0.0);
}

// Events: "s<bytes>/<ms>" a success, "f<ms>" a failure, "xN" repeats the
// previous event N times in all.
void TestMediaBundle::controllerRetunes_data() {
    QTest::addColumn<int>("initial");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("expected");

    // At 1000 bytes in 100 ms, the level holds until four samples exist, then each fast success
    // adds 2. From 6, the fourth to seventh successes reach 14, the cap, and the last two change
    // nothing.
    QTest::newRow("three fast successes keep 6") << 6 << QStringList{u"s1000/100"_s, u"x3"_s} << 6;
    QTest::newRow("the fourth raises by 2") << 6 << QStringList{u"s1000/100"_s, u"x4"_s} << 8;
    QTest::newRow("fast ones climb to 14") << 6 << QStringList{u"s1000/100"_s, u"x9"_s} << 14;
    // Every sample here has the same duration, so the window average equals it: 13000 ms is over
    // 12 s and costs 2, and 9000 ms is over 8 s and costs 1.
    QTest::newRow("average over 12 s: -2") << 6 << QStringList{u"s1000/13000"_s, u"x4"_s} << 4;
    QTest::newRow("average over 8 s: -1") << 6 << QStringList{u"s1000/9000"_s, u"x4"_s} << 5;
    // Throughput is bytes over time: 15,000,000 bytes in 5 s is 3 MB/s, and 5,000,000 in 5 s is 1
    // MB/s. 5000 ms on its own neither raises nor lowers.
    QTest::newRow("over 2.5 MB/s: +2") << 6 << QStringList{u"s15000000/5000"_s, u"x4"_s} << 8;
    QTest::newRow("over 900 kB/s: +1") << 6 << QStringList{u"s5000000/5000"_s, u"x4"_s} << 7;
    QTest::newRow("under 3.5 s: +1") << 6 << QStringList{u"s1000/3000"_s, u"x4"_s} << 7;
    QTest::newRow("otherwise unchanged") << 6 << QStringList{u"s1000/5000"_s, u"x4"_s} << 6;
    // 900,000,000 bytes in 13 s is far above 2.5 MB/s, yet the slow average decides and the level
    // drops by 2.
    QTest::newRow("slow beats fast throughput")
        << 6 << QStringList{u"s900000000/13000"_s, u"x4"_s} << 4;
    // A failure lowers the level by 2 at once, with no four-sample wait. The floor is 4, so 5 - 2
    // = 3 is held at 4.
    QTest::newRow("failure: -2 at once") << 8 << QStringList{u"f100"_s} << 6;
    QTest::newRow("failure at 5 stops at 4") << 5 << QStringList{u"f100"_s} << 4;
    // The failure is a fourth sample yet brings only its own -2: 6 - 2 = 4, not a raise for four
    // fast samples.
    QTest::newRow("failure does not retune")
        << 6 << QStringList{u"s1000/100"_s, u"x3"_s, u"f100"_s} << 4;
    QTest::newRow("at 14 fast stays 14") << 14 << QStringList{u"s1000/100"_s, u"x4"_s} << 14;
    // The constructor clamps the starting level, so 20 becomes the cap of 14.
    QTest::newRow("initial value clamped") << 20 << QStringList{} << 14;
    // Slow samples leave the window of eight one by one.
    QTest::newRow("window forgets slow transfers")
        << 6 << QStringList{u"s1000/13000"_s, u"x4"_s, u"s1000/100"_s, u"x8"_s} << 8;
}

// In the window row, four 13 s successes take 6 to 4. The fast ones then push the slow ones out of
// the window of eight one by one. The level rises by 1 at an average of 3325 ms (two slow left),
// by 1 at 1712 ms, and by 2 once all eight are fast, ending at 8.
void TestMediaBundle::controllerRetunes() {
    QFETCH(int, initial);
    QFETCH(QStringList, events);
    QFETCH(int, expected);
    Controller controller([] { return qint64(1000); }, initial);
    QString previous;
    auto apply = [&controller](const QString& event) {
        if (event.startsWith(u's')) {
            const QStringList parts = event.mid(1).split(u'/');
            controller.recordSuccess(parts.at(0).toLongLong(),
                                     milliseconds(parts.at(1).toLongLong()));
        } else {
            controller.recordFailure(milliseconds(event.mid(1).toLongLong()));
        }
    };
    // xN applies the last non-x event N - 1 more times, so "s1000/100" followed by "x4" records
    // four successes. An x event never becomes previous.
    for (const QString& event : events) {
        if (event.startsWith(u'x')) {
            for (int i = 1; i < event.mid(1).toInt(); ++i)
                apply(previous);
        } else {
            apply(event);
            previous = event;
        }
    }
    QCOMPARE(controller.currentConcurrency(), expected);
}

void TestMediaBundle::controllerKeepsAWindowOfEight() {
    Controller controller([] { return qint64(0); });
    // A 0 ms success is stored as 1 ms, and the 10,000,000 ms failure as 600000 ms with 0 bytes,
    // as the next two checks show.
    controller.recordSuccess(1, milliseconds(0));
    controller.recordFailure(milliseconds(10'000'000));
    QCOMPARE(controller.durationSamplesMs(), (QList<qint64>{1, 600000}));
    QCOMPARE(controller.byteSamples(), (QList<qint64>{1, 0}));
    // Ten more successes make 12 samples; only the last 8 stay, so the oldest kept is the third of
    // the ten, with 102 bytes.
    for (int i = 0; i < 10; ++i)
        controller.recordSuccess(100 + i, milliseconds(5000));
    QCOMPARE(controller.byteSamples().size(), 8);
    QCOMPARE(controller.durationSamplesMs().size(), 8);
    QCOMPARE(controller.byteSamples().first(), 102);
}

void TestMediaBundle::controllerEstimates_data() {
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("remaining");
    // Speed is done bytes per elapsed second, rounded half away from zero. Remaining time is the
    // bytes left divided by that speed, rounded up to whole seconds. Both rows with zero speed
    // report -1 for unknown.
    QTest::newRow("nothing done") << qint64(1000) << qint64(0) << qint64(100) << qint64(0)
                                  << qint64(-1);
    QTest::newRow("no time yet") << qint64(0) << qint64(10) << qint64(100) << qint64(0)
                                 << qint64(-1);
    QTest::newRow("even") << qint64(1000) << qint64(500) << qint64(1500) << qint64(500)
                          << qint64(2);
    // 1100 bytes left at 500 B/s is 2.2 s, reported as 3.
    QTest::newRow("rounded up") << qint64(1000) << qint64(500) << qint64(1600) << qint64(500)
                                << qint64(3);
    // 1 byte in 3 ms is 333.3 B/s, kept as 333; nothing is left, so 0 s.
    QTest::newRow("speed rounded")
        << qint64(3) << qint64(1) << qint64(1) << qint64(333) << qint64(0);
    // 1 byte in 2 s is 0.5 B/s, rounded to 1, so the last byte takes 1 s. Where done exceeds the
    // total, the result is 0 s rather than a negative time.
    QTest::newRow("half away from zero")
        << qint64(2000) << qint64(1) << qint64(2) << qint64(1) << qint64(1);
    QTest::newRow("more done than listed")
        << qint64(1000) << qint64(200) << qint64(100) << qint64(200) << qint64(0);
}

void TestMediaBundle::controllerEstimates() {
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, speed);
    QFETCH(qint64, remaining);
    const Controller controller([elapsedMs] { return elapsedMs; });
    QCOMPARE(controller.estimatedSpeed(done), speed);
    QCOMPARE(controller.estimatedRemainingSeconds(done, total), remaining);
}

QTEST_GUILESS_MAIN(TestMediaBundle)
#include "tst_media_bundle.moc"
