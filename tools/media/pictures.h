#pragma once

#include "media_question.h"

#include <QImage>
#include <QStringList>

namespace marlevo::media {

// A picture of a scene made of 2-5 colour emoji drawn large on a soft
// background, under a shop sign when the sign has a text; `variant` picks the
// background colour. Throws ToolError when the emoji font does not render in
// colour.
QImage renderPicture(const QStringList& emoji, const PictureSign& sign, int variant);

} // namespace marlevo::media
