#pragma once

#include <QList>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace marlevo::detail {

// The number of parallel transfers of one bundle download (known to the
// bootstrap as its _AdaptiveBootstrapConcurrencyController). It keeps the
// last eight transfers' sizes and durations: long transfers lower the
// parallelism, high throughput or short transfers raise it, and every
// failure lowers it by two at once. Always between 4 and 14.
class AdaptiveBootstrapConcurrencyController {
public:
    static constexpr int minConcurrency = 4;
    static constexpr int maxConcurrency = 14;
    static constexpr int initialConcurrency = 6;
    static constexpr int windowSize = 8;
    static constexpr int samplesBeforeRetune = 4;

    // Milliseconds since the controller was created; a stopwatch started
    // at construction unless given (tests drive it).
    using ElapsedSource = std::function<qint64()>;

    explicit AdaptiveBootstrapConcurrencyController(ElapsedSource elapsedMs = {},
                                                    int initial = initialConcurrency);

    int currentConcurrency() const { return m_current; }
    const QList<qint64>& byteSamples() const { return m_byteSamples; }
    const QList<qint64>& durationSamplesMs() const { return m_durationSamplesMs; }

    void recordSuccess(qint64 bytes, std::chrono::milliseconds elapsed);
    void recordFailure(std::chrono::milliseconds elapsed);

    // Bytes per second since creation; 0 when nothing is done yet.
    qint64 estimatedSpeed(qint64 bytesDone) const;
    // Seconds left, rounded up; -1 when unknown, 0 when nothing is left.
    qint64 estimatedRemainingSeconds(qint64 bytesDone, qint64 bytesTotal) const;

private:
    void _pushSample(qint64 bytes, std::chrono::milliseconds elapsed);
    void _retune();

    ElapsedSource m_elapsedMs;
    int m_current;
    QList<qint64> m_byteSamples;
    QList<qint64> m_durationSamplesMs;
};

} // namespace marlevo::detail
