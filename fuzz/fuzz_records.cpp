// Stored learner records: an attempt summary or a wrong-book entry read from
// any JSON object never fails, keeps its invariants, and reads back the same
// after being written.

#include "fuzz_support.h"

#include "application/global_wrong_book_notifier.h"
#include "application/paper_attempt_history_notifier.h"
#include "core/utils/lenient_json.h"

#include <QJsonDocument>

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

// Clears both times on a copy, so entries compare on the fields that do not depend on the local
// clock.
GlobalWrongBookEntry withoutTimes(GlobalWrongBookEntry e) {
    e.firstWrongAt = Timestamp::epoch();
    e.lastWrongAt = Timestamp::epoch();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytesOf(data, size));
    if (!doc.isObject())
        return 0;
    const QJsonObject object = doc.object();

    // Any object must read as a summary, and that summary is written as text, decoded and read
    // again.
    const PaperAttemptSummary summary = PaperAttemptSummary::fromJson(object);
    const QJsonObject summaryJson = json::decodeObject(summary.toJsonText());
    const PaperAttemptSummary summaryAgain = PaperAttemptSummary::fromJson(summaryJson);
    fuzz::check(fuzz::withoutTime(summaryAgain) == fuzz::withoutTime(summary),
                "an attempt summary reads back as written", summary.paperId);
    // The written form must always have exactly eleven members, whatever the input held.
    fuzz::check(summaryJson.size() == 11, "an attempt summary is written with eleven members",
                summary.paperId);

    const GlobalWrongBookEntry entry = GlobalWrongBookEntry::fromJson(object);
    // The count must come out at least one for any input, including a zero, negative or missing
    // count.
    fuzz::check(entry.wrongCount >= 1, "a wrong-book entry counts at least once",
                entry.questionUuid);
    const GlobalWrongBookEntry entryAgain =
        GlobalWrongBookEntry::fromJson(json::decodeObject(entry.toJsonText()));
    fuzz::check(withoutTimes(entryAgain) == withoutTimes(entry),
                "a wrong-book entry reads back as written", entry.questionUuid);

    // Whole replacements keep one entry per key.
    PaperAttemptHistoryNotifier history(nullptr);
    // The two summaries match apart from their time, so a whole replacement must keep at most one
    // entry for them.
    history.replaceWithSummaries({summary, summaryAgain});
    fuzz::check(history.state().entries.size() <= 1, "one summary per paper", summary.paperId);
    GlobalWrongBookNotifier book(nullptr);
    // The same rule holds for wrong-book entries that match apart from their times.
    book.replaceWithEntries({entry, entryAgain});
    fuzz::check(book.state().entries.size() <= 1, "one entry per question", entry.questionUuid);
    return 0;
}
