/*
 * Reports the user's preferred UI languages from the system locale.
 */
#pragma once

#include "core/platform/system_languages.h"

namespace marlevo {

class QtSystemLanguages final : public SystemLanguages {
public:
    QStringList preferredLanguages() const override;
};

} // namespace marlevo
