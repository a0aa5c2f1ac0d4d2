#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace marlevo::media {

// Runs a helper program (espeak-ng, sox, lame, pngquant) with input on its
// standard input and returns its standard output. Throws ToolError when it
// cannot start, runs too long or fails.
QByteArray runProgram(const QString& program, const QStringList& arguments,
                      const QByteArray& input);

} // namespace marlevo::media
