#pragma once

#include "core/platform/url_launcher.h"

namespace marlevo {

// QDesktopServices: the desktop's browser, mail program or file handler.
class QtUrlLauncher final : public UrlLauncher {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace marlevo
