// The media bundle download against curl, in the same run.
//
// A child process serves 300 files of 256 KB over HTTP/1.1 on 127.0.0.1,
// answering each request after 50 ms (keep-alive). They are downloaded once
// by MediaBundleBootstrapNotifier (a generated manifest, a temporary cache
// root) and once by `curl --parallel --parallel-max 14`. A second child
// downloads one generated 500 MB file the same way, for its peak memory.
//
//   build/h-media-rel/bench/bench_media

#include "application/media_bundle_bootstrap_notifier.h"
#include "bench_support.h"
#include "core/media/media_cache.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_http_client.h"
#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <sys/resource.h>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The 50 ms delay makes the total time depend on how many requests are in flight: with 14 at once,
// 300 files take 22 waves (300 / 14 rounded up), so about 1.1 s of waiting alone.
constexpr int kFileCount = 300;
constexpr qint64 kFileSize = 256 * 1024;
constexpr int kDelayMs = 50;
// At 500 MB the file is far above the 64 MB peak-memory goal, so the peak stays under the goal
// only if the download is not held in memory whole.
constexpr qint64 kBigSize = 500LL * 1024 * 1024;

// Peak resident memory of this process, in MB.
double peakMemoryMb() {
    // VmHWM is the kernel's peak resident set size in kB, so "VmHWM: 51200 kB" gives 50.0; -1
    // means the file or the line was missing.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Static, so the pattern is compiled once however often the peak is read.
    static const QRegularExpression hwm(u"VmHWM:\\s*(\\d+) kB"_s);
    const QRegularExpressionMatch m = hwm.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// An in-memory key-value store, new for each bootstrap run, so nothing the notifier stored earlier
// is there at the start; every call completes without suspending.
class MemoryStore final : public KeyValueStore {
public:
    QCoro::Task<std::optional<QString>> getString(QString key) override {
        const auto it = m_values.constFind(key);
        co_return it == m_values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> setString(QString key, QString value) override {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

// Answers every loadText with the same manifest, whatever path is asked for.
class ManifestAsset final : public AssetStore {
public:
    explicit ManifestAsset(QByteArray manifest)
        : m_manifest(std::move(manifest)) {}
    QCoro::Task<QByteArray> loadText(QString) override { co_return m_manifest; }

private:
    QByteArray m_manifest;
};

QByteArray manifestFor(const QString& base, int count, qint64 size, const QString& prefix) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject{
            {u"module"_s, u"listening"_s},
            {u"display_id"_s, u"test%1"_s.arg(i / 39 + 1)},
            {u"question_number"_s, i % 39 + 1},
            {u"kind"_s, u"audio"_s},
            {u"relative_path"_s, u"listening/test%1/q%2/audio/%3%4.bin"_s.arg(i / 39 + 1)
                                     .arg(i % 39 + 1)
                                     .arg(prefix)
                                     .arg(i)},
            {u"public_url"_s, QString(base + u"/%1%2"_s.arg(prefix).arg(i))},
            {u"size_bytes"_s, size},
        });
    }
    return QJsonDocument(QJsonObject{{u"bundle_version"_s, u"bench"_s}, {u"items"_s, items}})
        .toJson(QJsonDocument::Compact);
}

// Runs the real bootstrap into a fresh cache root; the seconds it took, or
// a negative number when it did not complete.
double downloadWithBootstrap(const QByteArray& manifest) {
    // The temporary directory is removed when this returns, so each run starts from an empty cache
    // root and its files do not outlive the measurement.
    QTemporaryDir support;
    auto files = std::make_shared<QtFileSystem>(support.path());
    MediaBundleBootstrapNotifier notifier(
        std::make_shared<ManifestAsset>(manifest), std::make_shared<MemoryStore>(), files,
        std::make_shared<QtClock>(), std::make_shared<QtHttpClientFactory>(),
        std::make_shared<MediaCache>(files, QString()));
    QElapsedTimer timer;
    timer.start();
    // The connection is made before build(), so a finish reported during the run is caught; if
    // build() already finished, isRunning() is false and the loop is skipped.
    QEventLoop loop;
    QObject::connect(&notifier, &MediaBundleBootstrapNotifier::runFinished, &loop,
                     &QEventLoop::quit);
    notifier.build();
    if (notifier.isRunning())
        loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // Failure is checked after the timer is read, so a failed run is still reported on stderr but
    // returns -1.
    if (notifier.state().phase != MediaBundleBootstrapPhase::completed) {
        std::fprintf(stderr, "bootstrap failed: %s\n",
                     qPrintable(notifier.state().errorMessage.value_or(QString())));
        return -1;
    }
    return seconds;
}

// One url/output pair per file in a config file keeps the 300 URLs off the command line; --fail
// turns HTTP errors into a nonzero exit.
double downloadWithCurl(const QString& base) {
    QTemporaryDir dir;
    QFile config(dir.filePath(u"curl.cfg"_s));
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    for (int i = 0; i < kFileCount; ++i) {
        config.write(QStringLiteral("url = \"%1/f%2\"\noutput = \"%3/f%2.bin\"\n")
                         .arg(base)
                         .arg(i)
                         .arg(dir.path())
                         .toUtf8());
    }
    config.close();
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(u"curl"_s, {u"--silent"_s, u"--fail"_s, u"--parallel"_s, u"--parallel-max"_s,
                           u"14"_s, u"--config"_s, config.fileName()});
    // waitForFinished is false on a timeout (10 minutes) or when curl cannot start; both count as
    // failure.
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Child: the server. Prints its port, then serves until killed.
int serve() {
    HttpTestServer server;
    const QByteArray body(kFileSize, 'm');
    // /stats gives the most requests in flight since the last /reset; /f paths get the 256 KB body
    // after the delay; unknown paths get no route.
    server.setFallback([&server, body](const QString& path) -> std::optional<HttpTestRoute> {
        if (path == u"/stats"_s)
            return HttpTestRoute::ok(QByteArray::number(server.maxInFlight()));
        if (path == u"/reset"_s) {
            server.resetCounters();
            return HttpTestRoute::ok("ok");
        }
        if (path.startsWith(u"/big"_s)) {
            HttpTestRoute big;
            big.generatedSize = kBigSize;
            return big;
        }
        if (path.startsWith(u"/f"_s))
            return HttpTestRoute::ok(body, kDelayMs);
        return std::nullopt;
    });
    if (!server.listen())
        return 1;
    // The parent reads this one line to learn the port; the flush is needed because a piped stdout
    // is buffered and the process never exits normally.
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Child: one 500 MB file through the bootstrap; prints seconds and peak MB.
int downloadBig(const QString& base) {
    const double seconds = downloadWithBootstrap(manifestFor(base, 1, kBigSize, u"big"_s));
    // Printed as "seconds peakMB" on one line, which the parent splits on a space.
    std::printf("%.3f %.1f\n", seconds, peakMemoryMb());
    return seconds < 0 ? 1 : 0;
}

// A small GET through curl; its exit status is not checked, so a failed call gives an empty or
// partial body.
QByteArray get(const QString& base, const QString& path) {
    QProcess curl;
    curl.start(u"curl"_s, {u"--silent"_s, base + path});
    curl.waitForFinished(10000);
    return curl.readAllStandardOutput().trimmed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The same executable also runs as each child, chosen by the first argument.
    if (args.value(1) == u"--serve"_s)
        return serve();
    if (args.value(1) == u"--download-big"_s)
        return downloadBig(args.value(2));

    QProcess server;
    server.start(app.applicationFilePath(), {u"--serve"_s});
    // The server's first output is its port line; 10 s without it counts as a failed start.
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    const QString base = u"http://127.0.0.1:%1"_s.arg(server.readLine().trimmed().toInt());

    // --only-bootstrap: just our download of the 300 files (for profiling).
    if (args.value(1) == u"--only-bootstrap"_s) {
        const double seconds =
            downloadWithBootstrap(manifestFor(base, kFileCount, kFileSize, u"f"_s));
        std::printf("bootstrap: %.3f s\n", seconds);
        server.kill();
        server.waitForFinished();
        return seconds < 0 ? 1 : 0;
    }

    // The 500 MB file first, in its own process, so its peak is its own.
    QProcess big;
    // In its own process, so the 500 MB download's peak is not mixed with this process's peak.
    big.start(app.applicationFilePath(), {u"--download-big"_s, base});
    big.waitForFinished(600000);
    // If the child fails or prints nothing, the missing fields read as 0.
    const QList<QByteArray> bigResult = big.readAllStandardOutput().trimmed().split(' ');
    const double bigSeconds = bigResult.value(0).toDouble();
    const double bigPeakMb = bigResult.value(1).toDouble();
    std::printf("500 MB file: %.2f s, peak %.1f MB\n", bigSeconds, bigPeakMb);

    const QByteArray manifest = manifestFor(base, kFileCount, kFileSize, u"f"_s);
    get(base, u"/reset"_s);
    const double ours = downloadWithBootstrap(manifest);
    const int oursInFlight = get(base, u"/stats"_s).toInt();
    get(base, u"/reset"_s);
    const double curl = downloadWithCurl(base);
    const int curlInFlight = get(base, u"/stats"_s).toInt();
    // This peak covers this whole process, the 300-file bootstrap included, but not curl or the
    // children.
    const double peakMb = peakMemoryMb();

    server.kill();
    server.waitForFinished();

    std::printf("%d files of %lld KB, %d ms per answer\n", kFileCount, kFileSize / 1024, kDelayMs);
    std::printf("bootstrap: %.3f s, %d in flight at most\n", ours, oursInFlight);
    std::printf("curl:      %.3f s, %d in flight at most\n", curl, curlInFlight);
    // The figures are printed only when both downloads completed; the timings above are printed
    // either way.
    if (ours < 0 || curl < 0)
        return 1;
    std::printf("figure media_download_ratio = %.2f (goal <= 1.1)\n", ours / curl);
    std::printf("figure media_max_in_flight = %d (goal >= 14)\n", oursInFlight);
    std::printf("figure media_peak_memory_mb = %.1f (goal < 64)\n", peakMb);
    std::printf("figure media_peak_memory_500mb_mb = %.1f (goal < 64)\n", bigPeakMb);
    return 0;
}
