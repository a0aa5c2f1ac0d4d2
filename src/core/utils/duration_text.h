#pragma once

#include <QString>

#include <chrono>

namespace marlevo {

// "mm:ss" of a duration in whole seconds, truncated toward zero: minutes
// padded to at least two digits and not limited (100 minutes give
// "100:00"); a negative duration gives "00:00".
QString formatDurationMMSS(std::chrono::milliseconds duration);

} // namespace marlevo
