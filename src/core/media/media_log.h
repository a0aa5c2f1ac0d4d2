#pragma once

#include <QLoggingCategory>

namespace marlevo {

// Log of the media cache, the resolver and the bundle download. Its debug
// lines (one per resolution) are off unless QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

} // namespace marlevo
