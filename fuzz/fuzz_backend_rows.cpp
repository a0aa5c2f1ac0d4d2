// Rows read from the backend tables: any JSON object, in either layout, reads
// without failing, and an attempt written as a row of the current layout
// reads back as the same attempt.

#include "fuzz_support.h"

#include "data/remote/backend_rows.h"

#include <QJsonDocument>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytesOf(data, size));
    if (!doc.isObject())
        return 0;
    const QJsonObject row = doc.object();

    for (const bool legacy : {false, true}) {
        const std::optional<UserPreferences> preferences =
            backend_rows::preferencesFromRow(row, legacy);
        if (preferences)
            fuzz::check(!preferences->displayLanguage.isEmpty() &&
                            !preferences->targetLanguage.isEmpty(),
                        "preferences are read only with both languages");
        const PaperAttemptSummary summary = backend_rows::summaryFromRow(row, legacy);
        fuzz::check(summary.moduleKey == u"listening"_s || summary.moduleKey == u"reading"_s,
                    "an attempt read from a row has a known module", summary.moduleKey);
        if (legacy)
            continue;
        const QList<QJsonObject> written =
            backend_rows::attemptRows({summary}, u"user"_s, u"2025-01-01T00:00:00.000"_s, false);
        fuzz::check(written.size() == 1, "one row per attempt");
        const PaperAttemptSummary again = backend_rows::summaryFromRow(written.first(), false);
        fuzz::check(fuzz::withoutTime(again) == fuzz::withoutTime(summary),
                    "an attempt reads back from its row as written", summary.paperId);
    }
    return 0;
}
