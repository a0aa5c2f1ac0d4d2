#pragma once

#include "core/platform/screen_information.h"

namespace marlevo {

// The primary screen, as Qt reports it.
class QtScreenInformation final : public ScreenInformation {
public:
    QRect availableGeometry() const override;
    qreal devicePixelRatio() const override;
};

} // namespace marlevo
