#pragma once

// Timing helpers shared by the benchmarks.

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <vector>

namespace marlevo::bench {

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

} // namespace marlevo::bench
