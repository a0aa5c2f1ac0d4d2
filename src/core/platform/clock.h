#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace marlevo {

// A running periodic timer; destroying it stops it.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
};

// "Now" and timers, injectable so that tests advance time instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // The current local time.
    virtual QDateTime now() const = 0;

    // Calls onTick every interval until the returned timer is destroyed.
    virtual std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds interval,
                                                         std::function<void()> onTick) = 0;
};

} // namespace marlevo
