#pragma once

// Timing helpers shared by the benchmarks.

#include "support/fake_clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace marlevo::bench {

// The benchmarks' clock: noon on a fixed day; it moves only when told to.
inline std::shared_ptr<test::FakeClock> fixedClock() {
    return std::make_shared<test::FakeClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
}

// Keeps results observable so the optimiser cannot drop the work.
inline volatile qsizetype g_sink = 0;

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Mean time of one call over `iterations` calls, in microseconds.
inline double timeIterations(const std::function<void()>& once, int iterations) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i)
        once();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / iterations;
}

// Reads the command line of a benchmark whose only option is "--rounds N".
inline int roundsFromCommandLine(const QCoreApplication& app, const QString& description,
                                 int defaultRounds = 15) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"),
        QStringLiteral("Measurement rounds (default %1).").arg(defaultRounds), QStringLiteral("n"),
        QString::number(defaultRounds));
    parser.addOption(roundsOption);
    parser.process(app);
    return std::max(1, parser.value(roundsOption).toInt());
}

} // namespace marlevo::bench
