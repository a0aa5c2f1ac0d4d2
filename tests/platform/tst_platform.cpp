/*
 * Tests the platform layer: timestamp text, the asset store, the SQLite key-value store, the file
 * system wrapper, and the fake and Qt clocks. The binary doubles as its own child process. main
 * runs runWriter when started with kWriterArgument and a store path.
 * keyValueStoreSurvivesKilledWriters starts the binary that way, waits for its first output line,
 * kills it with SIGKILL after a random pause, and reads the store back.
 */
#include "core/utils/time_text.h"
#include "platform/qt/qt_asset_store.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/sqlite_key_value_store.h"
#include "support/fake_clock.h"
#include "support/test_helpers.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Child mode: write ever-growing values to the store until killed.
constexpr char kWriterArgument[] = "--kv-writer";

// Never returns: it writes in a loop until the parent kills the process.
int runWriter(const QString& path) {
    SqliteKeyValueStore store(path);
    // Tells the parent that the writes begin, so that a slow start (a loaded
    // machine, a sanitizer build) does not use up the time before the kill.
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        // Values large enough that a write spans several pages.
        store.set(u"snapshot"_s, u"%1:"_s.arg(i) + QString(20000 + (i % 7) * 3000, u'x'));
        // The counter follows the snapshot, so a kill between the two writes leaves it one behind
        // the snapshot's index.
        store.set(u"counter"_s, QString::number(i));
    }
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void timestampText_data();
    void timestampText();
    void timestampReading_data();
    void timestampReading();

    void assetStoreReadsResourcesAndDirectories();
    void keyValueStorePersists();
    void keyValueStoreSurvivesKilledWriters();
    void keyValueStoreReportsAnUnusableFile();
    void fileSystemReplacesFiles();

    void fakeClockFiresTimersInOrder();
    void qtClockTicks();
};

void TestPlatform::timestampText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    // Fractions are written with three digits, or six when the microseconds are not whole
    // milliseconds, and a trailing Z marks UTC.
    QTest::newRow("local millis") << u"2025-03-01T14:05:09.120"_s << u"2025-03-01T14:05:09.120"_s;
    QTest::newRow("local micros") << u"2025-03-01T14:05:09.120500"_s
                                  << u"2025-03-01T14:05:09.120500"_s;
    QTest::newRow("no fraction") << u"2025-03-01T14:05:09"_s << u"2025-03-01T14:05:09.000"_s;
    QTest::newRow("utc") << u"2025-03-01T14:05:09.5Z"_s << u"2025-03-01T14:05:09.500Z"_s;
    // An offset is folded into UTC: +02:00 takes 14:05:09 to 12:05:09Z, and -0130 after a blank
    // separator takes it to 15:35:09Z.
    QTest::newRow("offset read as utc")
        << u"2025-03-01T14:05:09+02:00"_s << u"2025-03-01T12:05:09.000Z"_s;
    QTest::newRow("compact offset")
        << u"2025-03-01 14:05:09-0130"_s << u"2025-03-01T15:35:09.000Z"_s;
    QTest::newRow("date only") << u"2025-03-01"_s << u"2025-03-01T00:00:00.000"_s;
    // A seventh fraction digit is cut, not rounded: .1234567 is written .123456. Reading any
    // written text back gives the same timestamp.
    QTest::newRow("extra digits dropped")
        << u"2025-03-01T14:05:09.1234567Z"_s << u"2025-03-01T14:05:09.123456Z"_s;
    QTest::newRow("before the epoch")
        << u"1969-12-31T23:59:59.999999Z"_s << u"1969-12-31T23:59:59.999999Z"_s;
}

void TestPlatform::timestampText() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    const std::optional<Timestamp> t = parseTimestamp(text);
    QVERIFY(t.has_value());
    QCOMPARE(formatTimestamp(*t), written);
    QCOMPARE(parseTimestamp(written), t);
}

void TestPlatform::timestampReading_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << u""_s;
    QTest::newRow("words") << u"yesterday"_s;
    // Impossible fields, extra text down to a trailing newline, and years beyond the microsecond
    // range are all refused.
    QTest::newRow("month 13") << u"2025-13-01T00:00:00"_s;
    QTest::newRow("february 30") << u"2025-02-30"_s;
    QTest::newRow("hour 25") << u"2025-03-01T25:00:00"_s;
    QTest::newRow("trailing text") << u"2025-03-01T10:00:00 tomorrow"_s;
    QTest::newRow("trailing newline") << u"2025-03-01T10:00:00\n"_s;
    QTest::newRow("beyond the microsecond range") << u"-757028-12-31T23:59:59.9"_s;
}

void TestPlatform::timestampReading() {
    QFETCH(QString, text);
    QVERIFY(!parseTimestamp(text).has_value());
    // The fallback Timestamp::epoch() is not flagged UTC, yet it is the instant 0 in UTC.
    const Timestamp epoch = parseTimestampOrEpoch(text);
    QCOMPARE(epoch, Timestamp::epoch());
    QVERIFY(!epoch.isUtc);
    QCOMPARE(epoch.toDateTime().toUTC(), QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()));
    // A local time is written without zone; comparisons use the instant.
    const Timestamp local = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
    QVERIFY(!formatTimestamp(local).endsWith(u'Z'));
    QVERIFY(local.isAfter(epoch) && epoch.isBefore(local));
    // Converting a local time to UTC keeps the instant, so the result is not after the original.
    QVERIFY(!local.toUtc().isAfter(local));
}

void TestPlatform::assetStoreReadsResourcesAndDirectories() {
    QtAssetStore resources;
    // A default-constructed store finds the listening catalogue, whose text has an items key.
    const auto catalogue = run(resources.loadText(u"assets/data/listening_tests_metadata.json"_s));
    QVERIFY2(catalogue.value, qPrintable(catalogue.error));
    QVERIFY(catalogue.value->contains("items"));

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"root/assets"_s));
    QFile inside(dir.filePath(u"root/assets/a.json"_s));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("{\"ok\": \"\xc3\xa9\"}");
    inside.close();
    QFile outside(dir.filePath(u"secret.txt"_s));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();

    // With a root directory, paths are relative to it, and a leading slash is read as relative
    // too.
    QtAssetStore store(dir.filePath(u"root"_s));
    QCOMPARE(*run(store.loadText(u"assets/a.json"_s)).value, QByteArray("{\"ok\": \"\xc3\xa9\"}"));
    QCOMPARE(*run(store.loadText(u"/assets/a.json"_s)).value, QByteArray("{\"ok\": \"\xc3\xa9\"}"));
    // Climbing out with .., a missing file and an empty path all fail with "Asset not found: "
    // plus the requested path, so the file beside the root is never returned.
    for (const QString& path :
         {u"../secret.txt"_s, u"assets/../../secret.txt"_s, u"assets/missing.json"_s, u""_s}) {
        const auto outcome = run(store.loadText(path));
        QVERIFY2(!outcome.value, qPrintable(path));
        QVERIFY(outcome.error.startsWith(u"Asset not found: "_s + path));
    }
}

void TestPlatform::keyValueStorePersists() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"nested/store.sqlite"_s);
    {
        SqliteKeyValueStore store(path);
        // A missing key is a success holding an empty optional; a failure has no value at all. The
        // nested folder does not exist yet; the store creates it.
        QVERIFY(!run(store.getString(u"missing"_s)).value->has_value());
        QCOMPARE(runVoid(store.setString(u"a"_s, u"first"_s)), QString());
        QCOMPARE(runVoid(store.setString(u"a"_s, u"second"_s)), QString());
        // An empty string is stored as a value: get later returns "", not nullopt.
        QCOMPARE(runVoid(store.setString(u"empty"_s, QString())), QString());
        // Quotes, a semicolon and dashes in the key, and non-ASCII text in the value, must come
        // back unchanged.
        QCOMPARE(runVoid(store.setString(u"quote'; DROP TABLE kv; --"_s, u"日本語 ✓"_s)),
                 QString());
        QCOMPARE(runVoid(store.setString(u"gone"_s, u"x"_s)), QString());
        QCOMPARE(runVoid(store.remove(u"gone"_s)), QString());

        // A second store on the same file sees every completed write.
        SqliteKeyValueStore other(path);
        QCOMPARE(other.get(u"a"_s), std::optional<QString>(u"second"_s));
    }
    SqliteKeyValueStore reopened(path);
    QCOMPARE(reopened.get(u"a"_s), std::optional<QString>(u"second"_s));
    QCOMPARE(reopened.get(u"empty"_s), std::optional<QString>(u""_s));
    QCOMPARE(reopened.get(u"quote'; DROP TABLE kv; --"_s), std::optional<QString>(u"日本語 ✓"_s));
    QCOMPARE(reopened.get(u"gone"_s), std::nullopt);
}

void TestPlatform::keyValueStoreSurvivesKilledWriters() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    int lastSeen = -1;
    // Eight rounds, each with a fresh writer process.
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(kWriterArgument), path});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(30000));
        // After a pause of 20 to 139 ms the writer is killed with SIGKILL, which leaves it no
        // chance to finish or close the store. ::kill and pid_t tie this test to POSIX systems.
        QTest::qWait(20 + QRandomGenerator::global()->bounded(120));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        SqliteKeyValueStore store(path);
        const std::optional<QString> counter = store.get(u"counter"_s);
        const std::optional<QString> snapshot = store.get(u"snapshot"_s);
        if (!counter) // killed before the first write completed
            continue;
        QVERIFY(snapshot.has_value());
        // The snapshot is whole: its prefix and length match one write.
        const int written = snapshot->section(u':', 0, 0).toInt();
        // The body must match the index: a snapshot starting "9:" must carry 26000 x's, which a
        // torn write would break.
        QCOMPARE(snapshot->size() - snapshot->indexOf(u':') - 1, 20000 + (written % 7) * 3000);
        QVERIFY(counter->toInt() == written || counter->toInt() == written - 1);
        lastSeen = written;
        // The store stays writable for the next process.
        store.set(u"counter"_s, u"-1"_s);
        store.set(u"snapshot"_s, u"0:"_s + QString(20000, u'x'));
    }
    QVERIFY2(lastSeen >= 0, "no writer completed a write");
}

void TestPlatform::keyValueStoreReportsAnUnusableFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    QFile garbage(path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 8192 bytes of 'z' are not a SQLite database.
    garbage.write(QByteArray(8192, 'z'));
    garbage.close();
    SqliteKeyValueStore store(path);
    // Constructing the store does not fail; the error shows up on the first read, prefixed
    // "Key-value store: ".
    const auto outcome = run(store.getString(u"a"_s));
    QVERIFY(!outcome.value);
    QVERIFY2(outcome.error.startsWith(u"Key-value store: "_s), qPrintable(outcome.error));
    // The file is left as it was for the learner or support to recover.
    QCOMPARE(QFileInfo(path).size(), 8192);
}

void TestPlatform::fileSystemReplacesFiles() {
    QTemporaryDir dir;
    QtFileSystem files(dir.filePath(u"support"_s));
    QCOMPARE(files.applicationSupportDirectory(), dir.filePath(u"support"_s));
    const QString folder = dir.filePath(u"support/media/listening"_s);
    QVERIFY(files.ensureDirectory(folder));
    const QString part = folder + u"/q01.mp3.part"_s;
    const QString target = folder + u"/q01.mp3"_s;
    for (const auto& [path, bytes] : {std::pair{part, QByteArray("new!")}, {target, "old"}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QCOMPARE(files.fileSize(target), 3);
    // replaceFile moves the part file over the existing target: the part is gone, the target has
    // the new 4 bytes, and the missing part reports size -1.
    QVERIFY(files.replaceFile(part, target));
    QVERIFY(!files.exists(part));
    QCOMPARE(files.fileSize(target), 4);
    QCOMPARE(files.fileSize(part), -1);
    QVERIFY(files.removeFile(target));
    QVERIFY(files.removeFile(target)); // already gone
    // With the part file gone there is nothing to move, so replaceFile fails.
    QVERIFY(!files.replaceFile(part, target));
    QCOMPARE(QtFileSystem().applicationSupportDirectory().isEmpty(), false);
}

void TestPlatform::fakeClockFiresTimersInOrder() {
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList log;
    auto seconds = clock.startPeriodic(std::chrono::seconds(1), [&] {
        log << u"s@"_s + QString::number(start.msecsTo(clock.now()));
    });
    std::unique_ptr<PeriodicTimer> fast;
    int fastTicks = 0;
    // fast is declared before the lambda captures it by reference, so the callback can reset its
    // own timer.
    fast = clock.startPeriodic(std::chrono::milliseconds(400), [&] {
        log << u"f@"_s + QString::number(start.msecsTo(clock.now()));
        if (++fastTicks == 2)
            fast.reset(); // a timer may stop itself
    });
    // One advance of 2100 ms fires each due tick in time order. The 400 ms timer fires at 400 and
    // 800, then stops itself, so its ticks at 1200, 1600 and 2000 never come. The 1 s timer fires
    // at 1000 and 2000.
    clock.advance(std::chrono::milliseconds(2100));
    QCOMPARE(log, (QStringList{u"f@400"_s, u"f@800"_s, u"s@1000"_s, u"s@2000"_s}));
    QCOMPARE(start.msecsTo(clock.now()), 2100);
    QCOMPARE(clock.activeTimerCount(), 1);
    // Dropping the returned timer stops it: five more seconds add nothing.
    seconds.reset();
    clock.advance(std::chrono::seconds(5));
    QCOMPARE(log.size(), 4);
    QCOMPARE(clock.activeTimerCount(), 0);
}

void TestPlatform::qtClockTicks() {
    QtClock clock;
    int ticks = 0;
    auto timer = clock.startPeriodic(std::chrono::milliseconds(10), [&] { ++ticks; });
    // QTRY_VERIFY keeps the event loop running until three ticks arrive or its timeout passes.
    QTRY_VERIFY(ticks >= 3);
    timer.reset();
    const int stopped = ticks;
    // After the reset, 40 ms (four 10 ms periods) pass without a tick.
    QTest::qWait(40);
    QCOMPARE(ticks, stopped);
    QVERIFY(qAbs(clock.now().msecsTo(QDateTime::currentDateTime())) < 1000);
}

int main(int argc, char** argv) {
    // Exactly two arguments with kWriterArgument first switch to child mode, which is how
    // keyValueStoreSurvivesKilledWriters starts itself.
    if (argc == 3 && qstrcmp(argv[1], kWriterArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
