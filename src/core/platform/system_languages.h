#pragma once

#include <QStringList>

namespace marlevo {

// The languages the learner prefers, as the operating system lists them,
// most preferred first ("zh-Hans-CN", "en-US", ...).
class SystemLanguages {
public:
    virtual ~SystemLanguages() = default;
    virtual QStringList preferredLanguages() const = 0;
};

} // namespace marlevo
