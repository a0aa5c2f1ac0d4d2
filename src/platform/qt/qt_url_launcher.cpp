#include "platform/qt/qt_url_launcher.h"

#include <QDesktopServices>

namespace marlevo {

bool QtUrlLauncher::openUrl(const QUrl& url) {
    // Only what a learner may be sent to: web pages, mail and local files.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != u"https" && scheme != u"http" && scheme != u"mailto" && scheme != u"file"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace marlevo
