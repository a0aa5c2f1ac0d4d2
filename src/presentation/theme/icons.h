#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace marlevo {

// The app's line icons, drawn as paths on a 24 x 24 grid (2 px strokes,
// round caps and joins), so they stay sharp at every size and pixel ratio.
enum class AppIcon {
    headphones,
    openBook,
    speakingPerson,
    penAndNote,
    forwardArrow,
    lock,
    person,
    dropDown,
    settings,
    logout,
    login,
    personAdd,
    home,
    cloudDownload,
    inventory,
    downloading,
    check,
    refresh,
    save,
    badge,
    restart,
    error,
    back,
    close,
    play,
    pause,
    info,
    language
};

// Every icon, in declaration order.
const QList<AppIcon>& allAppIcons();

// The icon in `color`; its disabled mode is the colour at 38 % opacity.
QIcon appIcon(AppIcon icon, const QColor& color);
// A pixmap of `logicalSize` x `logicalSize` logical pixels at the pixel ratio `dpr`.
QPixmap appIconPixmap(AppIcon icon, const QColor& color, int logicalSize, qreal dpr = 1.0);
// Draws the icon into `rect` (its shorter side) with `painter`.
void paintAppIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color);

} // namespace marlevo
