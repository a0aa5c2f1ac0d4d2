#pragma once

#include <QRect>

namespace marlevo {

// The screen the main window is on.
class ScreenInformation {
public:
    virtual ~ScreenInformation() = default;
    // The part of the screen that windows may use, in logical pixels; empty
    // when there is no screen.
    virtual QRect availableGeometry() const = 0;
    virtual qreal devicePixelRatio() const = 0;
};

} // namespace marlevo
