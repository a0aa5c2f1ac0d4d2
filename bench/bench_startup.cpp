// Start-up of the application to the first painted frame of the home screen,
// against a bare QApplication + QMainWindow program measured in the same run.
//
// Both are separate helper programs beside this one (bench_startup_app,
// bench_startup_bare); each prints the time from its spawn to its first
// finished frame and its resident memory at that moment. The application
// runs in a throw-away home directory whose media cache already holds the
// whole media bundle: one untimed run downloads it from the configured media
// base URL (a file:// URL of the checkout in the release preset) and marks it
// complete, and every timed run starts from that state, as a learner's second
// launch does. Both programs run on the offscreen platform, alternating.

#include "bench_support.h"
#include "core/media/media_bundle_manifest.h"
#include "first_frame_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace marlevo::bench;
using namespace Qt::Literals::StringLiterals;

struct Sample {
    double spawnMillis = 0;  // spawn to first frame, measured by the child
    double parentMillis = 0; // QProcess::start to the line, measured here
    double mainMillis = 0;   // main() to first frame
    double rssMegabytes = 0;
    QString paintedBefore;
};

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QProcessEnvironment helperEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// Runs one helper to its first frame and waits for it to end.
Sample runHelper(const QString& program, QProcessEnvironment env, int timeoutMillis) {
    QProcess process;
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    env.insert(QString::fromLatin1(kSpawnEnvironmentVariable),
               QString::number(monotonicNanoseconds()));
    process.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    process.start();
    if (!process.waitForStarted(10000))
        fail(program + u": does not start: "_s + process.errorString());

    static const QRegularExpression pattern(
        uR"(^first_frame spawn_us=(-?\d+) main_us=(\d+) rss_kb=(-?\d+) painted_before=(\S+)$)"_s);
    QByteArray output;
    QRegularExpressionMatch match;
    while (!match.hasMatch()) {
        const qint64 left = timeoutMillis - wall.elapsed();
        if (left <= 0 || !process.waitForReadyRead(static_cast<int>(left))) {
            const bool running = process.state() == QProcess::Running;
            process.kill();
            process.waitForFinished(5000);
            fail(program +
                 (running ? u": no first frame within the time limit"_s
                          : u": ended before its first frame"_s) +
                 u"\n"_s + QString::fromLocal8Bit(process.readAllStandardError()));
        }
        output += process.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            match = pattern.match(QString::fromLatin1(line.trimmed()));
            if (match.hasMatch())
                break;
        }
    }
    Sample sample;
    sample.parentMillis = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    sample.spawnMillis = match.captured(1).toDouble() / 1000.0;
    sample.mainMillis = match.captured(2).toDouble() / 1000.0;
    sample.rssMegabytes = match.captured(3).toDouble() / 1024.0;
    sample.paintedBefore = match.captured(4);
    if (sample.spawnMillis < 0 || sample.rssMegabytes < 0)
        fail(program + u": no spawn time or resident size in its line"_s);

    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        fail(program + u": does not end after its first frame"_s);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(program + u": exit code "_s + QString::number(process.exitCode()) + u"\n"_s +
             QString::fromLocal8Bit(process.readAllStandardError()));
    return sample;
}

// Checks that the home directory's media cache holds every file of the
// shipped manifest with its size; returns the number of files.
int checkMediaCache(const QString& home) {
    QFile manifestFile(QStringLiteral(MARLEVO_SOURCE_DIR) + u"/"_s +
                       QString::fromLatin1(marlevo::MediaBundleManifest::assetPath));
    if (!manifestFile.open(QIODevice::ReadOnly))
        fail(u"cannot read "_s + manifestFile.fileName());
    const marlevo::MediaBundleManifest manifest =
        marlevo::MediaBundleManifest::parse(manifestFile.readAll());
    if (manifest.items.isEmpty())
        fail(u"the media manifest lists no files"_s);

    QString root;
    QDirIterator it(home, {u"media_bundle"_s}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (it.hasNext())
        root = it.next();
    if (root.isEmpty())
        fail(u"the warm-up run left no media cache below "_s + home);
    for (const marlevo::MediaBundleItem& item : manifest.items) {
        const QFileInfo file(root + u"/"_s + item.relativePath);
        if (!file.isFile() || (item.sizeBytes > 0 && file.size() != item.sizeBytes))
            fail(u"the warm-up run did not complete the media cache: "_s + file.filePath());
    }
    return static_cast<int>(manifest.items.size());
}

std::vector<double> field(const std::vector<Sample>& samples, double Sample::*member) {
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*member);
    return values;
}

void printSeries(const char* name, const std::vector<Sample>& samples) {
    const std::vector<double> spawn = field(samples, &Sample::spawnMillis);
    const auto [lo, hi] = std::minmax_element(spawn.begin(), spawn.end());
    std::printf("%s: first frame %.1f ms after spawn (rounds %.1f..%.1f ms; %.1f ms after "
                "main(); %.1f ms to the line in the parent), %.1f MiB resident\n",
                name, median(spawn), *lo, *hi, median(field(samples, &Sample::mainMillis)),
                median(field(samples, &Sample::parentMillis)),
                median(field(samples, &Sample::rssMegabytes)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = roundsFromCommandLine(
        app, u"Start-up to the home screen's first frame against a bare Qt window"_s, 9);

    const QString dir = QCoreApplication::applicationDirPath();
    const QString bareProgram = dir + u"/bench_startup_bare"_s;
    const QString appProgram = dir + u"/bench_startup_app"_s;
    for (const QString& program : {bareProgram, appProgram}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "missing helper %s (build it with this benchmark)\n",
                         qPrintable(program));
            return 1;
        }
    }

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home directory\n");
        return 1;
    }
    const QProcessEnvironment env = helperEnvironment(home.path());

    std::vector<Sample> bare;
    std::vector<Sample> marlevo;
    int mediaFiles = 0;
    try {
        // The first launch downloads the media bundle; then one untimed run
        // of each program brings their files into the page cache alike.
        QElapsedTimer download;
        download.start();
        const Sample first = runHelper(appProgram, env, 600000);
        std::printf("first launch (media download included): %.0f ms\n",
                    static_cast<double>(download.elapsed()));
        if (!first.paintedBefore.split(u',').contains(u"media_bootstrap_screen"_s))
            std::printf("note: the first launch showed no media bootstrap screen\n");
        mediaFiles = checkMediaCache(home.path());
        runHelper(bareProgram, env, 60000);
        runHelper(appProgram, env, 60000);

        for (int r = 0; r < rounds; ++r) {
            const bool bareFirst = r % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == bareFirst) {
                    bare.push_back(runHelper(bareProgram, env, 60000));
                } else {
                    const Sample s = runHelper(appProgram, env, 60000);
                    if (s.paintedBefore.split(u',').contains(u"media_bootstrap_screen"_s))
                        fail(u"a timed launch painted the media bootstrap screen before the "
                             u"home screen: the bundle was not in place"_s);
                    marlevo.push_back(s);
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const double bareMillis = median(field(bare, &Sample::spawnMillis));
    const double appMillis = median(field(marlevo, &Sample::spawnMillis));
    const double bareRss = median(field(bare, &Sample::rssMegabytes));
    const double appRss = median(field(marlevo, &Sample::rssMegabytes));
    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r)
        roundRatios.push_back(marlevo[r].spawnMillis / bare[r].spawnMillis);

    std::printf("media bundle in place: %d files\n", mediaFiles);
    std::printf("rounds: %d; medians\n", rounds);
    printSeries("bare QApplication + QMainWindow", bare);
    printSeries("marlevo to the home screen", marlevo);
    std::printf("start-up beyond the bare window: %.1f ms\n", appMillis - bareMillis);
    std::printf("median of the per-round ratios: %.2f\n", median(roundRatios));
    std::printf("figure startup_ratio = %.2f (goal <= 1.5)\n", appMillis / bareMillis);
    std::printf("figure startup_extra_rss_mb = %.1f (goal <= 40)\n", appRss - bareRss);
    return 0;
}
