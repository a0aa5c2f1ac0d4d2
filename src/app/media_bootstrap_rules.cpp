/*
 * Turns download figures and bootstrap phases into the texts and chip looks that the bootstrap
 * screen displays. Each function is pure, reads only its argument and keeps no state.
 */
#include "app/media_bootstrap_rules.h"

#include <cmath>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

// Example: 65 gives m = 1 and s = 5, so "1m 05s"; 45 gives "45s"; zero or a negative value gives
// "--".
QString _formatDuration(qint64 seconds) {
    if (seconds < 1)
        return u"--"_s;
    const qint64 m = seconds / 60;
    const qint64 s = seconds % 60;
    if (m < 1)
        return QString::number(s) + u"s"_s;
    return QString::number(m) + u"m "_s + QStringLiteral("%1").arg(s, 2, 10, QChar(u'0')) + u"s"_s;
}

QString _formatSpeed(qint64 bytesPerSecond) {
    // Example: 1572864 bytes per second is 1.5 MiB, shown as "1.5 MB/s"; 12288 gives "12 KB/s".
    if (bytesPerSecond >= 1048576)
        return QString::number(static_cast<double>(bytesPerSecond) / 1048576.0, 'f', 1) +
               u" MB/s"_s;
    if (bytesPerSecond < 1024)
        return QString::number(bytesPerSecond) + u" B/s"_s;
    return QString::number(static_cast<double>(bytesPerSecond) / 1024.0, 'f', 0) + u" KB/s"_s;
}

QString _formatMegabytes(qint64 bytes) {
    const double mb = static_cast<double>(bytes) / 1048576.0;
    // Example: 52428800 bytes is 50 MiB, shown "50.0"; 157286400 bytes is 150 MiB, shown "150".
    return QString::number(mb, 'f', mb >= 100.0 ? 0 : 1);
}

BootstrapChipLook prepareChipLook(MediaBundleBootstrapPhase phase) {
    // Preparing counts as done once the download has begun; any other phase, failed included,
    // leaves the chip muted.
    switch (phase) {
    case MediaBundleBootstrapPhase::preparing:
        return BootstrapChipLook::active;
    case MediaBundleBootstrapPhase::downloading:
    case MediaBundleBootstrapPhase::completed:
        return BootstrapChipLook::done;
    default:
        return BootstrapChipLook::muted;
    }
}

BootstrapChipLook downloadChipLook(MediaBundleBootstrapPhase phase) {
    switch (phase) {
    case MediaBundleBootstrapPhase::downloading:
        return BootstrapChipLook::active;
    case MediaBundleBootstrapPhase::completed:
        return BootstrapChipLook::done;
    default:
        return BootstrapChipLook::muted;
    }
}

QString bootstrapStatusKey(MediaBundleBootstrapPhase phase) {
    switch (phase) {
    case MediaBundleBootstrapPhase::preparing:
        return u"media_bootstrap_preparing"_s;
    case MediaBundleBootstrapPhase::downloading:
        return u"media_bootstrap_downloading"_s;
    case MediaBundleBootstrapPhase::failed:
        return u"media_bootstrap_failed"_s;
    default:
        return u"loading"_s;
    }
}

QString bootstrapPercentText(const MediaBundleBootstrapState& state) {
    // Without items to do the percentage is not computed, and "--" is shown instead.
    if (state.totalItems <= 0)
        return u"--"_s;
    return QString::number(std::round(state.progress() * 100.0), 'f', 0) + u"%"_s;
}

} // namespace marlevo
