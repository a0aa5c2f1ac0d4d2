/*
 * Runs an external program, writes the whole input to its standard input, waits up to two minutes,
 * and returns its standard output; a failed start, a timeout, a crash or a non-zero exit becomes a
 * ToolError, which in the last two cases carries the program's standard error.
 */
#include "helper_program.h"

#include "media_question.h"

#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kProgramTimeoutMs = 120'000;

} // namespace

QByteArray runProgram(const QString& program, const QStringList& arguments,
                      const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw ToolError{program +
                        u" cannot be started (install it with scripts/setup-debian.sh)"_s};
    process.write(input);
    // Closing standard input signals the end of input, so programs that read until end of file can
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(kProgramTimeoutMs)) {
        // After the timeout, the program is killed and waited for before the error is thrown.
        process.kill();
        process.waitForFinished();
        throw ToolError{program + u" did not finish"_s};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw ToolError{program + u' ' + arguments.join(u' ') + u" failed: "_s +
                        QString::fromUtf8(process.readAllStandardError()).trimmed()};
    return process.readAllStandardOutput();
}

} // namespace marlevo::media
