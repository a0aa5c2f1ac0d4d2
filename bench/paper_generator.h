#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace marlevo::bench {

// Shape of a generated paper, so a benchmark can check that the reader saw
// every part of it.
struct GeneratedPaper {
    QByteArray json;         // the paper file: compact UTF-8 JSON
    int questionCount = 0;   // questions in the file
    int transcriptLines = 0; // transcript lines over all questions
    int optionCount = 0;     // options over all questions
};

inline constexpr quint64 kDefaultPaperSeed = 0x6d61726c65766f31ULL;

// A complete listening paper in the content file layout: the paper header with
// its scoring profile, then `questionCount` questions, each with its analysis
// in zh/en/es/ar, a transcript of 8 to 11 lines and four options. The same seed
// always gives the same bytes.
GeneratedPaper generatePaper(quint64 seed = kDefaultPaperSeed, int questionCount = 39);

} // namespace marlevo::bench
