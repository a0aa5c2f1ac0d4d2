#pragma once

#include "application/media_bundle_bootstrap_state.h"

#include <QString>

namespace marlevo {

// "--" below 1 s; "45s"; "1m 05s" (minutes are not carried into hours).
QString _formatDuration(qint64 seconds);
// "1.5 MB/s" from 1 MiB/s up, "12 KB/s" from 1 KiB/s up, else "1023 B/s".
QString _formatSpeed(qint64 bytesPerSecond);
// Mebibytes: no decimals from 100 up, else one ("50.0", "150"); no unit.
QString _formatMegabytes(qint64 bytes);

// How a stage chip of the bootstrap screen is drawn.
enum class BootstrapChipLook { muted, active, done };
BootstrapChipLook prepareChipLook(MediaBundleBootstrapPhase phase);
BootstrapChipLook downloadChipLook(MediaBundleBootstrapPhase phase);
// The string key of the status line.
QString bootstrapStatusKey(MediaBundleBootstrapPhase phase);
// "42%" with items to do, "--" without.
QString bootstrapPercentText(const MediaBundleBootstrapState& state);

} // namespace marlevo
