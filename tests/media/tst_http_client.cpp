// The Qt HTTP client of the media download, against a server on 127.0.0.1.

#include "platform/qt/qt_http_client.h"
#include "support/http_test_server.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QtHttpClientFactory::Options options(int managers, int idleMs = 30000) {
    QtHttpClientFactory::Options o;
    o.managerCount = managers;
    o.idleTimeout = std::chrono::milliseconds(idleMs);
    return o;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void streamsBodiesToFiles();
    void statusErrorsWriteNothing();
    void copiesLocalFiles();
    void parallelTransfersPerHost_data();
    void parallelTransfersPerHost();
    void closeAbortsAtOnce();
};

void TestHttpClient::streamsBodiesToFiles() {
    HttpTestServer server;
    QVERIFY(server.listen());
    HttpTestRoute big;
    big.generatedSize = 5 * 1024 * 1024 + 17;
    server.setRoute(u"/big"_s, big);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/big.part"_s;
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(9 * 1024 * 1024, 's'));
    stale.close();

    auto client = QtHttpClientFactory(options(3)).open(u"marlevo/1.0"_s);
    const Outcome<qint64> outcome = run(client->downloadToFile(server.url(u"/big"_s), path));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(*outcome.value, big.generatedSize);
    const QByteArray body = readAll(path);
    QCOMPARE(body.size(), big.generatedSize); // truncated, not appended
    QCOMPARE(body.at(0), generatedByte(0));
    QCOMPARE(body.at(body.size() - 1), generatedByte(big.generatedSize - 1));
    QCOMPARE(server.userAgents(), QStringList{u"marlevo/1.0"_s});
}

void TestHttpClient::statusErrorsWriteNothing() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setRoute(u"/gone"_s, HttpTestRoute::withStatus(404));
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(1)).open(u"marlevo/1.0"_s);
    const QUrl url = server.url(u"/gone"_s);
    const Outcome<qint64> outcome = run(client->downloadToFile(url, dir.path() + u"/x"_s));
    QCOMPARE(outcome.error, u"HTTP 404 Not Found ("_s + url.toString() + u')');
    QVERIFY(!QFileInfo::exists(dir.path() + u"/x"_s));

    // Nobody listening: a network error, promptly.
    const QUrl closed(u"http://127.0.0.1:1/x"_s);
    const Outcome<qint64> refused = run(client->downloadToFile(closed, dir.path() + u"/y"_s));
    QVERIFY2(refused.error.startsWith(u"Network error"_s), qPrintable(refused.error));
    QVERIFY(!QFileInfo::exists(dir.path() + u"/y"_s));
}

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
        run(client->downloadToFile(QUrl::fromLocalFile(source), target));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(readAll(target), bytes);

    const Outcome<qint64> missing = run(client->downloadToFile(
        QUrl::fromLocalFile(dir.path() + u"/none.mp3"_s), dir.path() + u"/none"_s));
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
    server.setFallback([](const QString&) { return HttpTestRoute::ok("x", 300); });
    QTemporaryDir dir;
    auto client = QtHttpClientFactory(options(managers)).open(u"marlevo/1.0"_s);
    QList<std::shared_ptr<Outcome<qint64>>> outcomes;
    for (int i = 0; i < 14; ++i) {
        outcomes.append(std::make_shared<Outcome<qint64>>());
        marlevo::test::detail::capture(
            client->downloadToFile(server.url(u"/%1"_s.arg(i)), dir.path() + u"/%1"_s.arg(i)),
            outcomes.last());
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->finished; }),
        10000);
    for (const auto& o : outcomes)
        QCOMPARE(o->error, QString());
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
        client->downloadToFile(server.url(u"/silent"_s), dir.path() + u"/a"_s), silentOut);
    QTRY_COMPARE(server.totalRequests(), 1);
    QElapsedTimer timer;
    timer.start();
    client->close();
    QTRY_VERIFY(silentOut->finished);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(silentOut->error, u"Transfer cancelled"_s);
    QVERIFY(!QFileInfo::exists(dir.path() + u"/a"_s));

    // A closed client takes no new transfers.
    const Outcome<qint64> late =
        run(client->downloadToFile(server.url(u"/silent"_s), dir.path() + u"/b"_s));
    QCOMPARE(late.error, u"HTTP client closed"_s);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
