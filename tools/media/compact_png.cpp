#include "compact_png.h"

#include "helper_program.h"
#include "media_question.h"

#include <QBuffer>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

QByteArray compactPng(const QImage& image) {
    QByteArray truecolor;
    QBuffer buffer(&truecolor);
    buffer.open(QIODevice::WriteOnly);
    // Opaque pictures: no alpha channel for pngquant to keep.
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG"))
        throw ToolError{u"cannot encode a PNG image"_s};
    // pngquant picks a palette of at most 256 colours; with the same input
    // it writes the same bytes (no time stamp, no metadata with --strip).
    return runProgram(u"pngquant"_s, {u"--speed"_s, u"1"_s, u"--strip"_s, u"256"_s, u"-"_s},
                      truecolor);
}

} // namespace marlevo::media
