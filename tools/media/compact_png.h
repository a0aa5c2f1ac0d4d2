#pragma once

#include <QByteArray>
#include <QImage>

namespace marlevo::media {

// The image as a palette PNG of at most 256 colours, made by pngquant: a
// fraction of the size of a true-colour PNG for drawings and text. Throws
// ToolError when pngquant fails.
QByteArray compactPng(const QImage& image);

} // namespace marlevo::media
