#pragma once

#include <QUrl>

namespace marlevo {

// Opens a web address or a local file with the system's handler.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the system has no handler for it or refused it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace marlevo
