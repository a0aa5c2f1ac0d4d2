// The Qt HTTP client of the media download, against a server on 127.0.0.1.

#include "platform/qt/qt_http_client.h"
#include "support/http_test_server.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

// This lets a whole route be a QTest data column, so the _data slots can pass it with addColumn
// and QFETCH.
Q_DECLARE_METATYPE(marlevo::test::HttpTestRoute)

namespace {

// managerCount sets how many managers the client spreads transfers over. The 30 s idle time-out
// stays out of the way except in the drip test, which passes 1000 ms.
QtHttpClientFactory::Options options(int managers, int idleMs = 30000) {
    QtHttpClientFactory::Options o;
    o.managerCount = managers;
    o.idleTimeout = std::chrono::milliseconds(idleMs);
    return o;
}

constexpr qint64 kMiB = 1024 * 1024;

// An unopenable or missing file reads as an empty array, so comparisons fail on content and do not
// crash.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot starts its own local test server and temporary directory. run() waits for a download
// and returns an Outcome whose error is empty on success and whose value is the byte count.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void streamsBodiesToFiles();
    void createsOnlyNewFiles();
    void statusErrorsWriteNothing();
    void bodiesOfTheWrongSizeStopAtOnce_data();
    void bodiesOfTheWrongSizeStopAtOnce();
    void followsRedirects();
    void drippingTransfersMeetADeadline_data();
    void drippingTransfersMeetADeadline();
    void copiesLocalFiles();
    void parallelTransfersPerHost_data();
    void parallelTransfersPerHost();
    void closeAbortsAtOnce();
};

// The body is generated at 5 MiB + 17 bytes. Checking its first and last bytes against
// generatedByte of their index shows the file holds the body in order and complete.
void TestHttpClient::streamsBodiesToFiles() {
    HttpTestServer server;
    QVERIFY(server.listen());
    HttpTestRoute big;
    big.generatedSize = 5 * 1024 * 1024 + 17;
    server.setRoute(u"/big"_s, big);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/big.part"_s;

    auto client = QtHttpClientFactory(options(3)).open(u"marlevo/1.0"_s);
    const Outcome<qint64> outcome =
        run(client->downloadToFile(server.url(u"/big"_s), path, big.generatedSize));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(*outcome.value, big.generatedSize);
    const QByteArray body = readAll(path);
    QCOMPARE(body.size(), big.generatedSize);
    QCOMPARE(body.at(0), generatedByte(0));
    QCOMPARE(body.at(body.size() - 1), generatedByte(big.generatedSize - 1));
    // The string given to open() is sent as the User-Agent of the transfer.
    QCOMPARE(server.userAgents(), QStringList{u"marlevo/1.0"_s});

    // Of unknown size, a body within the limit is taken whole.
    const Outcome<qint64> unknown =
        run(client->downloadToFile(server.url(u"/big"_s), dir.path() + u"/unknown"_s, 0));
    QCOMPARE(unknown.error, QString());
    QCOMPARE(*unknown.value, big.generatedSize);
}

// The file is created new: what stands at its path (a stale file, a link to
// a file elsewhere) is never opened through, truncated or followed.
void TestHttpClient::createsOnlyNewFiles() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/x"_s, HttpTestRoute::ok("new body"));
    QTemporaryDir dir;
    const QString stale = dir.path() + u"/stale.part"_s;
    QFile file(stale);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("stale bytes");
    file.close();
    const QString victim = dir.path() + u"/victim"_s;
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("precious");
    victimFile.close();
    const QString link = dir.path() + u"/link.part"_s;
    QVERIFY(QFile::link(victim, link));
    const QString dangling = dir.path() + u"/dangling.part"_s;
    QVERIFY(QFile::link(dir.path() + u"/nowhere"_s, dangling));

    auto client = QtHttpClientFactory(options(1)).open(u"marlevo/1.0"_s);
    // Each of the three paths fails with "Cannot create" followed by the path, before any body is
    // written.
    for (const QString& path : {stale, link, dangling}) {
        const Outcome<qint64> outcome = run(client->downloadToFile(server.url(u"/x"_s), path, 8));
        QVERIFY2(outcome.error.startsWith(u"Cannot create "_s + path), qPrintable(outcome.error));
    }
    // The checks after the loop show that nothing changed: the stale bytes and the linked file are
    // intact, the link is still a link, and the dangling target was never created.
    QCOMPARE(readAll(stale), QByteArray("stale bytes"));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(dir.path() + u"/nowhere"_s));
}

void TestHttpClient::statusErrorsWriteNothing() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/gone"_s, HttpTestRoute::withStatus(404));
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(1)).open(u"marlevo/1.0"_s);
    const QUrl url = server.url(u"/gone"_s);
    const Outcome<qint64> outcome = run(client->downloadToFile(url, dir.path() + u"/x"_s, 10));
    // The status error names the code, the reason phrase and the URL in parentheses, and no file
    // is created.
    QCOMPARE(outcome.error, u"HTTP 404 Not Found ("_s + url.toString() + u')');
    QVERIFY(!QFileInfo::exists(dir.path() + u"/x"_s));

    // Nobody listening: a network error, promptly.
    const QUrl closed(u"http://127.0.0.1:1/x"_s);
    const Outcome<qint64> refused = run(client->downloadToFile(closed, dir.path() + u"/y"_s, 10));
    QVERIFY2(refused.error.startsWith(u"Network error"_s), qPrintable(refused.error));
    QVERIFY(!QFileInfo::exists(dir.path() + u"/y"_s));
}

// Error messages that say "announces" come from the Content-Length header; messages that say
// "passed" come from counting bytes as they arrive. 64 MiB is 67108864 bytes.
void TestHttpClient::bodiesOfTheWrongSizeStopAtOnce_data() {
    QTest::addColumn<HttpTestRoute>("route");
    QTest::addColumn<qint64>("expected"); // 0: unknown, the limit applies
    QTest::addColumn<QString>("error");

    // 64 MiB where 1000 bytes were declared, announced or not.
    HttpTestRoute honest = HttpTestRoute::generated(64 * kMiB);
    QTest::newRow("longer, announced")
        << honest << qint64(1000) << u"The answer announces 67108864 bytes, expected 1000"_s;
    HttpTestRoute unannounced = HttpTestRoute::generated(64 * kMiB);
    unannounced.omitContentLength = true;
    QTest::newRow("longer, not announced")
        << unannounced << qint64(1000) << u"The body passed the expected 1000 bytes"_s;
    // This route sends a false Content-Length of 999 over a 64 MiB body, so the header alone is
    // enough to reject it.
    HttpTestRoute lying = HttpTestRoute::generated(64 * kMiB);
    lying.withHeader("Content-Length", "999");
    QTest::newRow("shorter, announced")
        << lying << qint64(1000) << u"The answer announces 999 bytes, expected 1000"_s;
    // Of unknown size, the client's limit (here 1 MiB) holds.
    QTest::newRow("over the limit, announced")
        << honest << qint64(0)
        << u"The answer announces 67108864 bytes, more than the limit of 1048576"_s;
    QTest::newRow("over the limit, not announced")
        << unannounced << qint64(0) << u"The body passed the limit of 1048576 bytes"_s;
}

void TestHttpClient::bodiesOfTheWrongSizeStopAtOnce() {
    QFETCH(HttpTestRoute, route);
    QFETCH(qint64, expected);
    QFETCH(QString, error);
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/body"_s, route);
    QTemporaryDir dir;
    QtHttpClientFactory::Options o = options(1);
    // With a limit of 1 MiB, the unknown-size rows fail on 1048576 bytes long before the 64 MiB
    // body ends.
    o.unknownSizeLimit = kMiB;
    auto client = QtHttpClientFactory(o).open(u"marlevo/1.0"_s);
    const QString path = dir.path() + u"/body.part"_s;

    const Outcome<qint64> outcome =
        run(client->downloadToFile(server.url(u"/body"_s), path, expected));
    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    // Every size error ends with the URL in parentheses.
    QVERIFY(outcome.error.endsWith(u"(" + server.url(u"/body"_s).toString() + u')'));
    QVERIFY(!QFileInfo::exists(path));
    // The transfer was stopped: the server could not send the whole body
    // (what it sent sits in socket buffers, a few MiB at most).
    QTest::qWait(200);
    QVERIFY2(server.bodyBytesSent() < 32 * kMiB,
             qPrintable(QString::number(server.bodyBytesSent())));
}

void TestHttpClient::followsRedirects() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/old"_s, HttpTestRoute::redirect("/new"));
    server.setRoute(u"/new"_s, HttpTestRoute::ok("moved body"));
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(1)).open(u"marlevo/1.0"_s);
    const Outcome<qint64> outcome =
        run(client->downloadToFile(server.url(u"/old"_s), dir.path() + u"/m"_s, 10));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(readAll(dir.path() + u"/m"_s), QByteArray("moved body"));
    // The target is requested exactly once, so the redirect is followed a single time.
    QCOMPARE(server.requestCount(u"/new"_s), 1);
}

// Going by the row comments, drip(body, n, ms) sends n bytes every ms milliseconds. 10 bytes every
// 100 ms takes 10 s for 1000 bytes, and 100 bytes every 20 ms takes 200 ms.
void TestHttpClient::drippingTransfersMeetADeadline_data() {
    QTest::addColumn<HttpTestRoute>("route");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("succeeds");

    // The deadline below: 500 ms + the size at 4000 B/s; the idle time-out
    // (1 s) never fires for a drip every 100 ms.
    const QByteArray body(1000, 'd');
    QTest::newRow("drip, known size") // 750 ms allowed, 10 s needed
        << HttpTestRoute::drip(body, 10, 100) << qint64(1000) << false;
    HttpTestRoute unannounced = HttpTestRoute::drip(body, 10, 100);
    unannounced.omitContentLength = true;
    QTest::newRow("drip, unknown size, not announced") << unannounced << qint64(0) << false;
    // Even with the expected size of 0, the dripping transfer fails as too slow, whether or not it
    // announces its length.
    QTest::newRow("drip, unknown size, announced")
        << HttpTestRoute::drip(body, 10, 100) << qint64(0) << false;
    // Slow but steady enough: 1000 bytes in 200 ms of a 750 ms deadline.
    QTest::newRow("steady") << HttpTestRoute::drip(body, 100, 20) << qint64(1000) << true;
}

void TestHttpClient::drippingTransfersMeetADeadline() {
    QFETCH(HttpTestRoute, route);
    QFETCH(qint64, expected);
    QFETCH(bool, succeeds);
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/drip"_s, route);
    QTemporaryDir dir;
    QtHttpClientFactory::Options o = options(1, 1000);
    // With these settings, a known size of 1000 bytes gives 500 ms + 1000 / 4000 s = 750 ms.
    o.deadlineBase = std::chrono::milliseconds(500);
    o.minimumBytesPerSecond = 4000;
    auto client = QtHttpClientFactory(o).open(u"marlevo/1.0"_s);
    const QString path = dir.path() + u"/drip.part"_s;

    QElapsedTimer timer;
    timer.start();
    const Outcome<qint64> outcome =
        run(client->downloadToFile(server.url(u"/drip"_s), path, expected));
    if (succeeds) {
        QCOMPARE(outcome.error, QString());
        QCOMPARE(readAll(path).size(), 1000);
        return;
    }
    QVERIFY2(outcome.error.startsWith(u"Transfer too slow: "_s), qPrintable(outcome.error));
    // Finishing well under the 10 s the drip needs shows the deadline stopped the transfer early,
    // and the partial file was removed.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!QFileInfo::exists(path));
}

// file: URLs are copied through the same call. The source path contains a space, and its bytes
// follow i * 7 truncated to a char, so any shifted byte would fail the comparison.
void TestHttpClient::copiesLocalFiles() {
    QTemporaryDir dir;
    const QString source = dir.path() + u"/pack/a b.mp3"_s;
    QDir().mkpath(dir.path() + u"/pack"_s);
    QByteArray bytes(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    auto client = QtHttpClientFactory(options(1)).open(u"marlevo/1.0"_s);
    const QString target = dir.path() + u"/copy"_s;
    const Outcome<qint64> outcome =
        run(client->downloadToFile(QUrl::fromLocalFile(source), target, bytes.size()));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(readAll(target), bytes);

    // A local file of another size than expected is not copied at all.
    const Outcome<qint64> other = run(client->downloadToFile(
        QUrl::fromLocalFile(source), dir.path() + u"/other"_s, bytes.size() - 1));
    // A size mismatch on a local file gives the same "announces" message as HTTP, and no copy is
    // made.
    QVERIFY2(
        other.error.startsWith(u"The answer announces %1 bytes, expected %2"_s.arg(bytes.size())
                                   .arg(bytes.size() - 1)),
        qPrintable(other.error));
    QVERIFY(!QFileInfo::exists(dir.path() + u"/other"_s));

    const Outcome<qint64> missing = run(client->downloadToFile(
        QUrl::fromLocalFile(dir.path() + u"/none.mp3"_s), dir.path() + u"/none"_s, 0));
    // A missing source fails with "Cannot open" and leaves no target behind.
    QVERIFY2(missing.error.startsWith(u"Cannot open"_s), qPrintable(missing.error));
    QVERIFY(!QFileInfo::exists(dir.path() + u"/none"_s));
}

void TestHttpClient::parallelTransfersPerHost_data() {
    QTest::addColumn<int>("managers");
    QTest::addColumn<int>("expected");
    // One manager queues everything beyond six requests to a host.
    QTest::newRow("one manager") << 1 << 6;
    QTest::newRow("pool of three") << 3 << 14;
}

void TestHttpClient::parallelTransfersPerHost() {
    QFETCH(int, managers);
    QFETCH(int, expected);
    HttpTestServer server;
    QVERIFY(server.listen());
    // The fallback answers every path with the one-byte body "x", which is why each download
    // expects 1 byte.
    server.setFallback([](const QString&) { return HttpTestRoute::ok("x", 300); });
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(managers)).open(u"marlevo/1.0"_s);
    QList<std::shared_ptr<Outcome<qint64>>> outcomes;
    for (int i = 0; i < 14; ++i) {
        outcomes.append(std::make_shared<Outcome<qint64>>());
        // capture returns without waiting and fills the shared outcome when the transfer ends, so
        // all 14 transfers are in flight together.
        marlevo::test::detail::capture(
            client->downloadToFile(server.url(u"/%1"_s.arg(i)), dir.path() + u"/%1"_s.arg(i), 1),
            outcomes.last());
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->finished; }),
        10000);
    for (const auto& o : outcomes)
        QCOMPARE(o->error, QString());
    // The server's peak number of requests in flight shows how many ran in parallel.
    QCOMPARE(server.maxInFlight(), expected);
}

void TestHttpClient::closeAbortsAtOnce() {
    HttpTestServer server;
    QVERIFY(server.listen());
    HttpTestRoute silent;
    silent.neverAnswer = true;
    server.setRoute(u"/silent"_s, silent);
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(3)).open(u"marlevo/1.0"_s);

    auto silentOut = std::make_shared<Outcome<qint64>>();
    marlevo::test::detail::capture(
        client->downloadToFile(server.url(u"/silent"_s), dir.path() + u"/a"_s, 0), silentOut);
    // Waiting until the server has the request ensures close() acts on a transfer that is really
    // in flight.
    QTRY_COMPARE(server.totalRequests(), 1);
    QElapsedTimer timer;
    timer.start();
    // close() must end the silent transfer within 1 s with "Transfer cancelled" and leave no file.
    // After that, any new download fails at once with "HTTP client closed".
    client->close();
    QTRY_VERIFY(silentOut->finished);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(silentOut->error, u"Transfer cancelled"_s);
    QVERIFY(!QFileInfo::exists(dir.path() + u"/a"_s));

    // A closed client takes no new transfers.
    const Outcome<qint64> late =
        run(client->downloadToFile(server.url(u"/silent"_s), dir.path() + u"/b"_s, 0));
    QCOMPARE(late.error, u"HTTP client closed"_s);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
