// Paper files: reading arbitrary bytes either fails with FormatError or gives
// a paper that keeps the reader's guarantees and survives toJson/fromJson.

#include "fuzz_support.h"

#include "domain/models/listening_paper.h"

#include <QJsonObject>
#include <QStringList>

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

// Says whether any question's image or audio reference is a known unstable one. Such a paper may
// change across toJson/fromJson, so the equality check is skipped for it.
bool hasUnstableMediaRef(const ListeningPaper& paper) {
    for (const ListeningQuestion& q : paper.questions) {
        if (fuzz::isKnownUnstableMediaRef(q.imageRef) || fuzz::isKnownUnstableMediaRef(q.audioRef))
            return true;
    }
    return false;
}

// The quotes make leading and trailing blanks visible in the crash log.
QString quoted(const QString& s) {
    return u'"' + s + u'"';
}

// Names the first field that differs, for the crash log.
QString firstDifference(const ListeningPaper& a, const ListeningPaper& b) {
    // Fields are compared in a fixed order, and the first mismatch is the one reported.
    if (a.id != b.id)
        return u"id: "_s + quoted(a.id) + u" vs "_s + quoted(b.id);
    if (a.title != b.title)
        return u"title: "_s + quoted(a.title) + u" vs "_s + quoted(b.title);
    if (a.category != b.category)
        return u"category: "_s + quoted(a.category) + u" vs "_s + quoted(b.category);
    if (a.durationMinutes != b.durationMinutes)
        return u"durationMinutes: %1 vs %2"_s.arg(a.durationMinutes).arg(b.durationMinutes);
    if (a.scoring != b.scoring)
        return u"scoring"_s;
    if (a.questions.size() != b.questions.size())
        return u"question count: %1 vs %2"_s.arg(a.questions.size()).arg(b.questions.size());
    for (qsizetype i = 0; i < a.questions.size(); ++i) {
        const ListeningQuestion& x = a.questions.at(i);
        const ListeningQuestion& y = b.questions.at(i);
        // Only the first unequal question is described; equal ones are passed over.
        if (x == y)
            continue;
        const QString at = u"questions[%1]."_s.arg(i);
        const auto field = [&at](const char* name, const QString& u, const QString& v) -> QString {
            return at + QString::fromLatin1(name) + u": "_s + quoted(u) + u" vs "_s + quoted(v);
        };
        if (x.uuid != y.uuid)
            return field("uuid", x.uuid, y.uuid);
        if (x.stem != y.stem)
            return field("stem", x.stem, y.stem);
        if (x.paperId != y.paperId)
            return field("paperId", x.paperId, y.paperId);
        if (x.imageRef != y.imageRef)
            return field("imageRef", x.imageRef, y.imageRef);
        if (x.audioRef != y.audioRef)
            return field("audioRef", x.audioRef, y.audioRef);
        if (x.number != y.number || x.category != y.category)
            return at + u"number or category"_s;
        if (x.options != y.options)
            return at + u"options"_s;
        if (x.transcriptLines != y.transcriptLines)
            return at + u"transcriptLines"_s;
        // Any question difference not named above ends up here under this one label.
        return at + u"a per-language map"_s;
    }
    // Reached when the two papers compare unequal but none of the fields checked here differ.
    return u"(no field differs)"_s;
}

// Checks the guarantees the reader must give for any accepted input: a duration of at least one
// minute, a scoring profile with both band lists filled, no blank transcript line, and key
// sentences that are trimmed and not empty.
void checkReadPaper(const ListeningPaper& paper) {
    using fuzz::check;
    check(paper.durationMinutes >= 1, "durationMinutes >= 1");
    check(!paper.scoring.bands.isEmpty() && !paper.scoring.clbBands.isEmpty(),
          "a paper's scoring profile has bands and CLB bands");
    for (const ListeningQuestion& q : paper.questions) {
        for (const TranscriptLine& line : q.transcriptLines)
            check(!line.original.trimmed().isEmpty(), "no blank transcript line is kept");
        // Iterating over pointers lets one loop body cover both sentence maps.
        for (const TextMap* map : {&q.keySentenceOriginals, &q.keySentenceTranslations}) {
            for (const auto& [language, sentence] : *map) {
                check(!sentence.isEmpty() && sentence == sentence.trimmed(),
                      "key sentences are trimmed and not empty", language);
            }
        }
    }
}

} // namespace

// Reads the input, checks the result, writes it with toJson, reads that again and compares. Any
// failure aborts the run, so libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListeningPaper paper;
    try {
        paper = ListeningPaper::fromJsonBytes(fuzz::bytesOf(data, size));
    } catch (const FormatError&) {
        return 0; // bad input is expected to be refused
    }
    checkReadPaper(paper);

    const QJsonObject written = paper.toJson();
    ListeningPaper again;
    try {
        again = ListeningPaper::fromJson(written);
    } catch (const FormatError& e) {
        // fail never returns, so again is only compared after a successful read.
        fuzz::fail("a written paper must read back", e.message());
    }
    // Any difference is reported through firstDifference, unless the paper holds a reference that
    // is known not to survive the round trip.
    if (again != paper && !hasUnstableMediaRef(paper))
        fuzz::fail("toJson/fromJson round trip changes the paper", firstDifference(paper, again));
    return 0;
}
