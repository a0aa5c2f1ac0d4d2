/*
 * Returns the system locale's UI languages in Qt's order of preference.
 */
#include "platform/qt/qt_system_languages.h"

#include <QLocale>

namespace marlevo {

QStringList QtSystemLanguages::preferredLanguages() const {
    return QLocale::system().uiLanguages();
}

} // namespace marlevo
