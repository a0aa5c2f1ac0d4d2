// Cost of the content guard on the transcript of a whole paper, against a
// plain deep copy of the same translations measured in the same run.
//
// The paper is the generated 39-question listening paper (8 to 11 lines per
// question, a translation of every line in zh, en, es and ar), read through
// ListeningPaper::fromJsonBytes. One pass runs sanitizeLineTranslation on
// every (translation, code, original) of the paper; the reference pass
// copies every one of those translations into a new string (allocation, copy
// and free). Two further passes are timed for information: the accessor the
// screens call (TranscriptLine::translationForExact, map lookup included),
// and the guard against the question's whole transcript as the source, which
// makes every call measure a long source as well.

#include "bench_support.h"
#include "core/utils/localized_content_guard.h"
#include "domain/models/listening_paper.h"
#include "paper_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace marlevo::bench;

using namespace Qt::Literals::StringLiterals;
using marlevo::LocalizedContentGuard;

struct Measurement {
    const char* name;
    std::function<void()> once;
    std::vector<double> perIterationMicros; // one value per round
};

struct Call {
    QString translation;
    QString code;
    QString source;
    QString wholeTranscript;
    const marlevo::TranscriptLine* line = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds =
        roundsFromCommandLine(app, u"Content guard over a paper's transcript lines"_s);

    const marlevo::bench::GeneratedPaper generated = marlevo::bench::generatePaper();
    marlevo::ListeningPaper paper;
    try {
        paper = marlevo::ListeningPaper::fromJsonBytes(generated.json);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reading the generated paper failed: %s\n", e.what());
        return 1;
    }

    const QStringList codes{u"zh"_s, u"en"_s, u"es"_s, u"ar"_s};
    std::vector<Call> calls;
    qsizetype lines = 0;
    qsizetype translationUnits = 0;
    for (const marlevo::ListeningQuestion& q : paper.questions) {
        QStringList originals;
        for (const marlevo::TranscriptLine& line : q.transcriptLines)
            originals.append(line.original);
        const QString whole = originals.join(u' ');
        for (const marlevo::TranscriptLine& line : q.transcriptLines) {
            ++lines;
            for (const QString& code : codes) {
                const QString translation = line.translations.value(code);
                translationUnits += translation.size();
                calls.push_back({translation, code, line.original, whole, &line});
            }
        }
    }
    if (paper.questionCount() != generated.questionCount || lines != generated.transcriptLines) {
        std::fprintf(stderr, "read %lld questions and %lld lines; expected %d and %d\n",
                     static_cast<long long>(paper.questionCount()), static_cast<long long>(lines),
                     generated.questionCount, generated.transcriptLines);
        return 1;
    }
    // Every generated translation is in its own script and whole: the guard
    // must keep all of them.
    qsizetype kept = 0;
    for (const Call& c : calls)
        kept += LocalizedContentGuard::sanitizeLineTranslation(c.translation, c.code, c.source)
                        .isEmpty()
                    ? 0
                    : 1;
    if (kept != static_cast<qsizetype>(calls.size())) {
        std::fprintf(stderr, "the guard rejected %lld of %lld generated translations\n",
                     static_cast<long long>(calls.size()) - static_cast<long long>(kept),
                     static_cast<long long>(calls.size()));
        return 1;
    }

    std::vector<Measurement> measurements;
    const auto measure = [&measurements](const char* name, std::function<void()> once) {
        measurements.push_back({name, std::move(once), {}});
        return measurements.size() - 1;
    };
    const size_t copyIndex = measure("plain deep copy of every translation", [&] {
        qsizetype total = 0;
        for (const Call& c : calls) {
            const QString copy(c.translation.constData(), c.translation.size());
            total += copy.size();
        }
        g_sink = g_sink + total;
    });
    const size_t guardIndex = measure("sanitizeLineTranslation of every translation", [&] {
        qsizetype total = 0;
        for (const Call& c : calls)
            total += LocalizedContentGuard::sanitizeLineTranslation(c.translation, c.code, c.source)
                         .size();
        g_sink = g_sink + total;
    });
    const size_t accessorIndex = measure("TranscriptLine::translationForExact of every line", [&] {
        qsizetype total = 0;
        for (const Call& c : calls)
            total += c.line->translationForExact(c.code).size();
        g_sink = g_sink + total;
    });
    const size_t longSourceIndex =
        measure("sanitizeLineTranslation, whole transcript as source", [&] {
            qsizetype total = 0;
            for (const Call& c : calls)
                total += LocalizedContentGuard::sanitizeLineTranslation(c.translation, c.code,
                                                                        c.wholeTranscript)
                             .size();
            g_sink = g_sink + total;
        });

    // Warm up, then size the rounds: about 50 ms of work per measurement per
    // round.
    for (Measurement& m : measurements)
        timeIterations(m.once, 3);
    std::vector<int> iterations;
    for (Measurement& m : measurements) {
        const double once = timeIterations(m.once, 10);
        iterations.push_back(
            std::clamp(static_cast<int>(50000.0 / std::max(once, 0.01)), 5, 1000000));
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

    const double copy = median(measurements[copyIndex].perIterationMicros);
    const double guard = median(measurements[guardIndex].perIterationMicros);
    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r) {
        roundRatios.push_back(measurements[guardIndex].perIterationMicros[r] /
                              measurements[copyIndex].perIterationMicros[r]);
    }

    std::printf("paper: %lld questions, %lld transcript lines, %lld guarded translations "
                "(%.1f UTF-16 units on average)\n",
                static_cast<long long>(paper.questionCount()), static_cast<long long>(lines),
                static_cast<long long>(calls.size()),
                static_cast<double>(translationUnits) / static_cast<double>(calls.size()));
    std::printf("rounds: %d; median of the per-pass mean of each round\n", rounds);
    for (size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        const auto [lo, hi] =
            std::minmax_element(m.perIterationMicros.begin(), m.perIterationMicros.end());
        std::printf("%s: %.1f us per pass, %.1f ns per call (rounds %.1f..%.1f us, %d passes "
                    "per round)\n",
                    m.name, median(m.perIterationMicros),
                    median(m.perIterationMicros) * 1000.0 / static_cast<double>(calls.size()), *lo,
                    *hi, iterations[i]);
    }
    std::printf("ratio of the accessor to the copy: %.2f; of the long-source guard: %.2f\n",
                median(measurements[accessorIndex].perIterationMicros) / copy,
                median(measurements[longSourceIndex].perIterationMicros) / copy);
    std::printf("median of the per-round ratios: %.2f\n", median(roundRatios));
    std::printf("figure guard_ratio = %.2f (goal <= 8)\n", guard / copy);
    return 0;
}
