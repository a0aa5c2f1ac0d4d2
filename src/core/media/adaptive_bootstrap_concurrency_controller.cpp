/*
 * Adjusts how many bundle transfers run in parallel and estimates download speed and time left.
 * Each reported transfer is pushed into two sliding windows, one of byte counts and one of clamped
 * durations. A success then retunes from the window averages once enough samples exist. A failure
 * only pushes a zero-byte sample and cuts the level directly. The speed estimates use a separate
 * elapsed-time source, not the windows.
 */
#include "core/media/adaptive_bootstrap_concurrency_controller.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace marlevo::detail {

namespace {

int clampConcurrency(int value) {
    return std::clamp(value, AdaptiveBootstrapConcurrencyController::minConcurrency,
                      AdaptiveBootstrapConcurrencyController::maxConcurrency);
}

} // namespace

AdaptiveBootstrapConcurrencyController::AdaptiveBootstrapConcurrencyController(
    ElapsedSource elapsedMs, int initial)
    : m_elapsedMs(std::move(elapsedMs))
    , m_current(clampConcurrency(initial)) {
    // Without an injected source, the lambda captures a shared stopwatch, so copies of the
    // function keep it alive. Because it starts here, elapsed time counts from construction.
    if (!m_elapsedMs) {
        auto stopwatch = std::make_shared<QElapsedTimer>();
        stopwatch->start();
        m_elapsedMs = [stopwatch] { return stopwatch->elapsed(); };
    }
}

void AdaptiveBootstrapConcurrencyController::recordSuccess(qint64 bytes,
                                                           std::chrono::milliseconds elapsed) {
    _pushSample(bytes, elapsed);
    _retune();
}

void AdaptiveBootstrapConcurrencyController::recordFailure(std::chrono::milliseconds elapsed) {
    _pushSample(0, elapsed);
    // Failures skip _retune, so the drop of two stands for this call. The clamp stops it at the
    // floor: 5 becomes 4, not 3.
    m_current = clampConcurrency(m_current - 2);
}

void AdaptiveBootstrapConcurrencyController::_pushSample(qint64 bytes,
                                                         std::chrono::milliseconds elapsed) {
    m_byteSamples.append(bytes);
    // Durations are clamped to 1..600000 ms. This keeps a zero duration out of the division in
    // _retune and stops one stuck transfer from outweighing the others.
    m_durationSamplesMs.append(std::clamp<qint64>(elapsed.count(), 1, 600000));
    // Only this method changes the two lists, and it appends and trims them together, so index i
    // names the same transfer in both.
    while (m_byteSamples.size() > windowSize) {
        m_byteSamples.removeFirst();
        m_durationSamplesMs.removeFirst();
    }
}

void AdaptiveBootstrapConcurrencyController::_retune() {
    const qsizetype count = m_durationSamplesMs.size();
    if (count < samplesBeforeRetune)
        return;
    qint64 byteSum = 0;
    qint64 durationSum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        byteSum += m_byteSamples.at(i);
        durationSum += m_durationSamplesMs.at(i);
    }
    const double averageMs = static_cast<double>(durationSum) / static_cast<double>(count);
    const double throughput =
        byteSum == 0 ? 0.0
                     : static_cast<double>(byteSum) * 1000.0 / static_cast<double>(durationSum);
    int change = 0;
    // The slow thresholds are checked first, so a slow window lowers the level even when
    // throughput is high. Example: four samples of 1000000 bytes, each taking 500 ms, give
    // durationSum 2000, an average of 500 ms and 2000000 B/s. An average under 1500 ms gives +2.
    if (averageMs > 12000)
        change = -2;
    else if (averageMs > 8000)
        change = -1;
    else if (throughput > 2500000 || averageMs < 1500)
        change = 2;
    else if (throughput > 900000 || averageMs < 3500)
        change = 1;
    m_current = clampConcurrency(m_current + change);
}

qint64 AdaptiveBootstrapConcurrencyController::estimatedSpeed(qint64 bytesDone) const {
    const qint64 elapsed = m_elapsedMs();
    if (bytesDone <= 0 || elapsed <= 0)
        return 0;
    return std::llround(static_cast<double>(bytesDone) * 1000.0 / static_cast<double>(elapsed));
}

qint64 AdaptiveBootstrapConcurrencyController::estimatedRemainingSeconds(qint64 bytesDone,
                                                                         qint64 bytesTotal) const {
    const qint64 speed = estimatedSpeed(bytesDone);
    const qint64 rest = bytesTotal - bytesDone;
    if (speed <= 0 || rest <= 0)
        return rest > 0 ? -1 : 0;
    // This is an integer ceiling: 10 bytes left at 3 B/s gives (10+2)/3 = 4 seconds.
    return (rest + speed - 1) / speed;
}

} // namespace marlevo::detail
