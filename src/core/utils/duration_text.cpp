/*
 * Turns a duration into its "mm:ss" text.
 */
#include "core/utils/duration_text.h"

#include <algorithm>

namespace marlevo {

QString formatDurationMMSS(std::chrono::milliseconds duration) {
    // duration_cast truncates toward zero.
    const qint64 seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    // For example, 125999 ms truncates to 125 s and gives "02:05"; 6000 s gives "100:00" because
    // the minutes do not wrap.
    return QString::number(seconds / 60).rightJustified(2, u'0') + u':' +
           QString::number(seconds % 60).rightJustified(2, u'0');
}

} // namespace marlevo
