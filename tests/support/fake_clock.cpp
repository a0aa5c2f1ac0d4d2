/*
 * Simulates time for periodic timers. startPeriodic() registers a shared TimerState and returns a
 * handle whose destruction marks it inactive. advance() then fires due callbacks one at a time,
 * setting now() to each callback's instant before it runs.
 */
#include "support/fake_clock.h"

namespace marlevo::test {

namespace {

class FakeTimer final : public PeriodicTimer {
public:
    explicit FakeTimer(std::shared_ptr<FakeClock::TimerState> state)
        : m_state(std::move(state)) {}
    // Destroying the handle is the only way to stop a timer; the state stays in the list until the
    // end of the next advance().
    ~FakeTimer() override { m_state->active = false; }

private:
    std::shared_ptr<FakeClock::TimerState> m_state;
};

} // namespace

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start)) {}

std::unique_ptr<PeriodicTimer> FakeClock::startPeriodic(std::chrono::milliseconds interval,
                                                        std::function<void()> onTick) {
    auto state = std::make_shared<TimerState>();
    // The interval is clamped to at least 1 ms so that nextFire always moves forward and the loop
    // in advance() ends.
    state->intervalMs = qMax<qint64>(1, interval.count());
    state->nextFire = m_now.addMSecs(state->intervalMs);
    state->onTick = std::move(onTick);
    // Breaks ties: among timers due at the same instant, the one started first fires first.
    state->order = m_nextOrder++;
    m_timers.append(state);
    return std::make_unique<FakeTimer>(state);
}

// For example, with timers of 300 ms and 500 ms, advance(1000 ms) fires them at 300, 500, 600, 900
// and 1000, then leaves now() at 1000.
void FakeClock::advance(std::chrono::milliseconds by) {
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        std::shared_ptr<TimerState> due;
        for (const auto& timer : m_timers) {
            if (!timer->active || timer->nextFire > target)
                continue;
            if (!due || timer->nextFire < due->nextFire ||
                (timer->nextFire == due->nextFire && timer->order < due->order)) {
                due = timer;
            }
        }
        if (!due)
            break;
        m_now = due->nextFire;
        due->nextFire = due->nextFire.addMSecs(due->intervalMs);
        const auto tick = due->onTick; // the callback may stop its own timer
        // A timer started inside a callback is added to m_timers and is considered on the next
        // pass of the loop.
        tick();
    }
    m_now = target;
    // Stopped timers are skipped while the loop runs and are pruned only here.
    m_timers.removeIf([](const auto& timer) { return !timer->active; });
}

int FakeClock::activeTimerCount() const {
    int n = 0;
    for (const auto& timer : m_timers)
        n += timer->active ? 1 : 0;
    return n;
}

} // namespace marlevo::test
