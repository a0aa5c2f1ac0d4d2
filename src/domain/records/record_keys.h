#pragma once

#include <QString>

namespace marlevo {

// Module keys of learner records are compared trimmed and lower-cased.
inline QString normalizedModuleKey(const QString& moduleKey) {
    return moduleKey.trimmed().toLower();
}

} // namespace marlevo
