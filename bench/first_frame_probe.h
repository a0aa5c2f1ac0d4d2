#pragma once

// The probe of the start-up helpers: watches every event of the program for
// the first paint of one widget and, once that frame is finished, prints one
// line and ends the program:
//
//   first_frame spawn_us=<n> main_us=<n> rss_kb=<n> painted_before=<names>
//
// spawn_us: CLOCK_MONOTONIC now minus the value the parent put into
// MARLEVO_BENCH_SPAWN_NS just before it started the process (-1 without it);
// main_us: the time since main() began; rss_kb: VmRSS of the process;
// painted_before: the object names of the widgets painted before the target
// (what was shown first), comma-separated, "-" when none.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace marlevo::bench {

inline constexpr char kSpawnEnvironmentVariable[] = "MARLEVO_BENCH_SPAWN_NS";

inline qint64 monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// VmRSS of this process in KiB, or -1 when /proc cannot be read.
inline qint64 residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            const QByteArray value = line.mid(6).trimmed();
            bool ok = false;
            const qint64 kb = value.left(value.indexOf(' ')).toLongLong(&ok);
            return ok ? kb : -1;
        }
    }
    return -1;
}

class FirstFrameProbe : public QObject {
public:
    // `target`: the object name of the widget whose first paint ends the run.
    // `mainTimer` was started at the top of main().
    FirstFrameProbe(QString target, const QElapsedTimer& mainTimer)
        : m_target(std::move(target))
        , m_mainTimer(mainTimer) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        const QString name = watched->objectName();
        if (name == m_target) {
            m_seen = true;
            // The target's paint is one step of its window's repaint; the
            // frame is done once control returns to the event loop.
            QTimer::singleShot(0, this, &FirstFrameProbe::report);
        } else if (!name.isEmpty() && !m_paintedBefore.contains(name)) {
            m_paintedBefore.append(name);
        }
        return false;
    }

private:
    void report() {
        const qint64 now = monotonicNanoseconds();
        const qint64 mainMicros = m_mainTimer.nsecsElapsed() / 1000;
        const qint64 rss = residentKilobytes();
        bool ok = false;
        const qint64 spawn = qEnvironmentVariable(kSpawnEnvironmentVariable).toLongLong(&ok);
        const qint64 spawnMicros = ok ? (now - spawn) / 1000 : -1;
        const QString before =
            m_paintedBefore.isEmpty() ? QStringLiteral("-") : m_paintedBefore.join(u',');
        std::printf("first_frame spawn_us=%lld main_us=%lld rss_kb=%lld painted_before=%s\n",
                    static_cast<long long>(spawnMicros), static_cast<long long>(mainMicros),
                    static_cast<long long>(rss), qPrintable(before));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QString m_target;
    const QElapsedTimer& m_mainTimer;
    QStringList m_paintedBefore;
    bool m_seen = false;
};

} // namespace marlevo::bench
