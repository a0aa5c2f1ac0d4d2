#pragma once

// Shared helpers of the fuzz targets: one translation unit per target
// includes this header.

#include "application/paper_attempt_history_notifier.h"
#include "domain/models/listening_question.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Undefined behaviour stops the run like a crash, so libFuzzer keeps the input.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

namespace marlevo::fuzz {

// The fuzzer's bytes without a copy: reads past the end stay visible to ASan.
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size));
}

// Reports a broken property and stops, so the input is saved as a crash.
[[noreturn]] inline void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const char* what, const QString& detail = {}) {
    if (!ok)
        fail(what, detail);
}

// Local times can be ambiguous around a clock change; a copy without its time
// compares the fields that do not depend on it.
inline PaperAttemptSummary withoutTime(PaperAttemptSummary s) {
    s.completedAt = Timestamp::epoch();
    return s;
}

// A normalised media reference that reads differently when normalised again,
// so a paper holding it does not survive toJson/fromJson. Known cases:
// - a web address is stored percent-decoded; a decoded '%' or '?' is decoded
//   or cut again, a decoded backslash becomes '/', and decoded blanks at the
//   end are trimmed;
// - a bare file name keeps blanks that were inside the path ("a/ b.mp3"
//   gives " b.mp3"), which the next reading trims;
// - a bare file name that begins with "file:" ("x/file:é") is read as a file
//   address the next time and comes back encoded.
inline bool isKnownUnstableMediaRef(const QString& ref) {
    using namespace Qt::Literals::StringLiterals;
    const bool web = ref.startsWith("http:"_L1, Qt::CaseInsensitive) ||
                     ref.startsWith("https:"_L1, Qt::CaseInsensitive);
    if (web) {
        return ref.contains(u'%') || ref.contains(u'?') || ref.contains(u'\\') ||
               ref != ref.trimmed();
    }
    if (ref.startsWith("file:"_L1, Qt::CaseInsensitive))
        return _normalizeMediaRef(ref) != ref;
    return ref != ref.trimmed();
}

} // namespace marlevo::fuzz
