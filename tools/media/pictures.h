#pragma once

#include <QImage>
#include <QStringList>

namespace marlevo::media {

// A picture of a scene made of 2-5 colour emoji drawn large on a soft
// background; `variant` picks the background colour. Throws ToolError when
// the emoji font does not render in colour.
QImage renderPicture(const QStringList& emoji, int variant);

} // namespace marlevo::media
