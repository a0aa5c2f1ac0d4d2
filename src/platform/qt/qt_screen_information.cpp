/*
 * Reads geometry and scale from the primary screen, falling back to an empty rectangle and a ratio
 * of 1.0 when no screen exists.
 */
#include "platform/qt/qt_screen_information.h"

#include <QGuiApplication>
#include <QScreen>

namespace marlevo {

QRect QtScreenInformation::availableGeometry() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? QRect() : screen->availableGeometry();
}

qreal QtScreenInformation::devicePixelRatio() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 1.0 : screen->devicePixelRatio();
}

} // namespace marlevo
