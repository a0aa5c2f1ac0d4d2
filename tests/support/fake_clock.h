#pragma once

#include "core/platform/clock.h"

#include <QList>

namespace marlevo::test {

// A clock that moves only when told to; advancing it fires the periodic
// timers that fall due, in time order, each at its own instant.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(9, 0)));

    QDateTime now() const override { return m_now; }
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds interval,
                                                 std::function<void()> onTick) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& now) { m_now = now; }
    int activeTimerCount() const;

    struct TimerState {
        qint64 intervalMs = 0;
        QDateTime nextFire;
        std::function<void()> onTick;
        bool active = true;
        quint64 order = 0;
    };

private:
    QDateTime m_now;
    QList<std::shared_ptr<TimerState>> m_timers;
    quint64 m_nextOrder = 0;
};

} // namespace marlevo::test
