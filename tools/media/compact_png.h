#pragma once

#include <QByteArray>
#include <QImage>

namespace marlevo::media {

// The image reduced to at most 256 colours: the exact palette when it has
// that few, otherwise a median-cut palette (no dithering). Deterministic.
QImage toIndexed(const QImage& image);

// PNG bytes of the indexed image at the highest compression; no time or text
// chunks, so equal images give equal bytes.
QByteArray compactPng(const QImage& image);

} // namespace marlevo::media
