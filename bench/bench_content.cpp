// Cost of reading a paper through the content repository, against a bare
// QJsonDocument::fromJson of the same bytes measured in the same run.
//
// Every measured load builds a new AssetListeningRepository over an in-memory
// asset store, so neither the catalogue nor the paper comes from its cache:
// the figure includes reading the (one-entry) catalogue, which is part of the
// path the paper loader takes. The catalogue alone is timed as well, for
// information.

#include "bench_support.h"
#include "data/repositories/asset_listening_repository.h"
#include "paper_generator.h"
#include "support/fake_asset_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace marlevo::bench;

using namespace Qt::Literals::StringLiterals;
using marlevo::AssetListeningRepository;

struct Measurement {
    const char* name;
    std::function<void()> once;
    std::vector<double> perIterationMicros; // one value per round
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Paper loading through the content repository"_s);
    parser.addHelpOption();
    const QCommandLineOption roundsOption(u"rounds"_s, u"Measurement rounds (default 9)."_s, u"n"_s,
                                          u"9"_s);
    const QCommandLineOption iterationsOption(
        u"iterations"_s, u"Loads per round and measurement (default: about 100 ms worth)."_s,
        u"n"_s);
    const QCommandLineOption dumpOption(u"dump"_s, u"Also write the generated paper to <file>."_s,
                                        u"file"_s);
    parser.addOptions({roundsOption, iterationsOption, dumpOption});
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    const marlevo::bench::GeneratedPaper generated = marlevo::bench::generatePaper();
    if (parser.isSet(dumpOption)) {
        QFile out(parser.value(dumpOption));
        if (!out.open(QIODevice::WriteOnly) || out.write(generated.json) != generated.json.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    const QByteArray catalogue = R"({"items":[{"display_id":"test1"}]})";

    auto assets = std::make_shared<marlevo::test::FakeAssetStore>();
    assets->setFile(AssetListeningRepository::listeningCatalogPath, catalogue);
    assets->setFile(u"assets/data/test1.json"_s, generated.json);

    // One load up front checks that the repository reads the whole paper.
    marlevo::ListeningPaper paper;
    try {
        AssetListeningRepository repo(assets, AssetListeningRepository::listeningCatalogPath);
        paper = QCoro::waitFor(repo.loadPaper(u"test1"_s));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loading the generated paper failed: %s\n", e.what());
        return 1;
    }
    qsizetype lines = 0;
    qsizetype options = 0;
    for (const marlevo::ListeningQuestion& q : paper.questions) {
        lines += q.transcriptLines.size();
        options += q.options.size();
    }
    if (paper.questionCount() != generated.questionCount || lines != generated.transcriptLines ||
        options != generated.optionCount || paper.questions.front().explanations.size() != 4) {
        std::fprintf(stderr,
                     "the repository read %lld questions, %lld transcript lines, %lld options; "
                     "expected %d, %d, %d\n",
                     static_cast<long long>(paper.questionCount()), static_cast<long long>(lines),
                     static_cast<long long>(options), generated.questionCount,
                     generated.transcriptLines, generated.optionCount);
        return 1;
    }

    std::vector<Measurement> measurements;
    const auto measure = [&measurements](const char* name, std::function<void()> once) {
        measurements.push_back({name, std::move(once), {}});
        return measurements.size() - 1;
    };
    const size_t bareIndex = measure("bare QJsonDocument::fromJson", [&] {
        const QJsonDocument doc = QJsonDocument::fromJson(generated.json);
        g_sink = g_sink + (doc.isObject() ? 1 : 0);
    });
    const size_t repoIndex =
        measure("repository loadPaper (new repository, catalogue included)", [&] {
            AssetListeningRepository repo(assets, AssetListeningRepository::listeningCatalogPath);
            const marlevo::ListeningPaper p = QCoro::waitFor(repo.loadPaper(u"test1"_s));
            g_sink = g_sink + p.questionCount();
        });
    // Breakdown, for information: the model reading alone, from an object
    // decoded once up front (includes freeing the paper it builds), and the
    // catalogue alone.
    const QJsonObject decoded = QJsonDocument::fromJson(generated.json).object();
    const size_t modelIndex = measure("ListeningPaper::fromJson on a decoded object", [&] {
        const marlevo::ListeningPaper p = marlevo::ListeningPaper::fromJson(decoded);
        g_sink = g_sink + p.questionCount();
    });
    const size_t catalogueIndex = measure("repository loadMetadata only (new repository)", [&] {
        AssetListeningRepository repo(assets, AssetListeningRepository::listeningCatalogPath);
        const marlevo::ListeningTestsMetadata m = QCoro::waitFor(repo.loadMetadata());
        g_sink = g_sink + m.items.size();
    });

    // Warm up, then size the rounds: about 100 ms of work per measurement per
    // round, so one round of the slowest measurement is long enough to time.
    for (Measurement& m : measurements)
        timeIterations(m.once, 3);
    std::vector<int> iterations;
    for (Measurement& m : measurements) {
        int n = parser.value(iterationsOption).toInt();
        if (n <= 0) {
            const double once = timeIterations(m.once, 5);
            n = std::clamp(static_cast<int>(100000.0 / std::max(once, 0.01)), 5, 200000);
        }
        iterations.push_back(n);
    }

    // Interleave the measurements within each round, alternating their order,
    // so a burst of load on the machine hits all of them alike.
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < measurements.size(); ++k) {
            const size_t i = (r % 2 == 0) ? k : measurements.size() - 1 - k;
            measurements[i].perIterationMicros.push_back(
                timeIterations(measurements[i].once, iterations[i]));
        }
    }

    const double bare = median(measurements[bareIndex].perIterationMicros);
    const double repo = median(measurements[repoIndex].perIterationMicros);
    const double model = median(measurements[modelIndex].perIterationMicros);
    const double catalogueRead = median(measurements[catalogueIndex].perIterationMicros);
    // The ratio within each round, whose two timings ran side by side.
    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r) {
        roundRatios.push_back(measurements[repoIndex].perIterationMicros[r] /
                              measurements[bareIndex].perIterationMicros[r]);
    }

    std::printf("paper size: %lld bytes, %d questions, %d transcript lines, %d options\n",
                static_cast<long long>(generated.json.size()), generated.questionCount,
                generated.transcriptLines, generated.optionCount);
    std::printf("questions read by the repository: %lld\n",
                static_cast<long long>(paper.questionCount()));
    std::printf("rounds: %d; median of the per-load mean of each round\n", rounds);
    for (size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        const auto [lo, hi] =
            std::minmax_element(m.perIterationMicros.begin(), m.perIterationMicros.end());
        std::printf("%s: %.1f us (rounds %.1f..%.1f us, %d loads per round)\n", m.name,
                    median(m.perIterationMicros), *lo, *hi, iterations[i]);
    }
    std::printf("repository time beyond the bare parse: %.1f us (model reading %.1f us, "
                "catalogue read %.1f us)\n",
                repo - bare, model, catalogueRead);
    std::printf("median of the per-round ratios: %.2f\n", median(roundRatios));
    std::printf("figure paper_load_ratio = %.2f (goal <= 1.6)\n", repo / bare);
    return 0;
}
