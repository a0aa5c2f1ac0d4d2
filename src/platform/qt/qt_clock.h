#pragma once

#include "core/platform/clock.h"

namespace marlevo {

// Wall-clock time and precise QTimer-based periodic timers on the event loop.
class QtClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds interval,
                                                 std::function<void()> onTick) override;
};

} // namespace marlevo
