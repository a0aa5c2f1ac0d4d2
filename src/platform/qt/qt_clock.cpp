/*
 * Supplies wall-clock time from the local system clock and periodic callbacks driven by a QTimer
 * on the event loop. The object returned by startPeriodic owns its timer, and destroying it stops
 * further ticks.
 */
#include "platform/qt/qt_clock.h"

#include <QTimer>

namespace marlevo {

namespace {

class QtPeriodicTimer final : public PeriodicTimer {
public:
    QtPeriodicTimer(std::chrono::milliseconds interval, std::function<void()> onTick)
        : m_timer(new QTimer) {
        // PreciseTimer asks Qt to keep millisecond accuracy rather than coarsening the interval.
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(interval);
        QObject::connect(m_timer, &QTimer::timeout, std::move(onTick));
        m_timer->start();
    }
    // A tick may stop its own timer: the QTimer is only released once its
    // signal has returned.
    ~QtPeriodicTimer() override {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }
    QtPeriodicTimer(const QtPeriodicTimer&) = delete;
    QtPeriodicTimer& operator=(const QtPeriodicTimer&) = delete;

private:
    QTimer* m_timer;
};

} // namespace

QDateTime QtClock::now() const {
    return QDateTime::currentDateTime();
}

std::unique_ptr<PeriodicTimer> QtClock::startPeriodic(std::chrono::milliseconds interval,
                                                      std::function<void()> onTick) {
    return std::make_unique<QtPeriodicTimer>(interval, std::move(onTick));
}

} // namespace marlevo
