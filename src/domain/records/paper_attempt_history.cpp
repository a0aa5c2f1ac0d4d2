/*
 * Keeps the learner's latest summary per module and paper and answers history queries over them.
 * Summaries read leniently from JSON, keeping the struct's defaults for missing members. They
 * write either as a key-sorted QJsonObject or as text with the members in a fixed order. Every
 * per-paper query goes through _latestAttemptForPaperIds, which trims the requested ids, filters
 * by normalised module key and returns the summary with the newest completion time. The wrong-uuid
 * query instead scans every summary of the module.
 */
#include "domain/records/paper_attempt_history.h"

#include "core/utils/lenient_json.h"
#include "domain/records/ordered_json.h"
#include "domain/records/record_keys.h"

#include <QSet>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

// A member's text, or the fallback when the member is missing or null.
QString textOr(const QJsonObject& json, QLatin1StringView key, const QString& fallback) {
    const QJsonValue v = json.value(key);
    // A present value of any kind goes through json::text; only missing or null gives the
    // fallback.
    return json::isAbsent(v) ? fallback : json::text(v);
}

} // namespace

// ---- PaperAttemptSummary ----

PaperAttemptSummary PaperAttemptSummary::fromJson(const QJsonObject& json) {
    PaperAttemptSummary s;
    // The paper id is kept untrimmed here; queries trim it when they compare.
    s.paperId = textOr(json, "paper_id"_L1, QString());
    // A missing or unknown mode code gives the mock exam.
    s.mode = practiceModeFromCode(json::text(json.value("mode"_L1)));
    s.completedAt = parseTimestampOrEpoch(json::text(json.value("completed_at"_L1)));
    s.totalQuestions = json::integer(json.value("total_questions"_L1));
    s.answeredCount = json::integer(json.value("answered_count"_L1));
    s.correctCount = json::integer(json.value("correct_count"_L1));
    const QJsonValue wrong = json.value("wrong_question_uuids"_L1);
    // Any value that is not an array leaves the list empty. Array elements are not filtered, so
    // each one adds an entry.
    if (wrong.isArray()) {
        const QJsonArray array = wrong.toArray();
        s.wrongQuestionUuids.reserve(array.size());
        for (const QJsonValue& uuid : array)
            s.wrongQuestionUuids.append(json::text(uuid));
    }
    // Passing the field's current default as the fallback keeps "listening", "0" and "A1" when a
    // member is missing or null.
    s.moduleKey = textOr(json, "module_key"_L1, s.moduleKey);
    s.weightedScore = json::integer(json.value("weighted_score"_L1));
    s.clbLevel = textOr(json, "clb_level"_L1, s.clbLevel);
    s.cefrLevel = textOr(json, "cefr_level"_L1, s.cefrLevel);
    return s;
}

QList<std::pair<QString, QJsonValue>> PaperAttemptSummary::toJsonMembers() const {
    // The same member order that toJsonText writes.
    return {
        {u"paper_id"_s, paperId},
        {u"mode"_s, practiceModeCode(mode)},
        {u"completed_at"_s, formatTimestamp(completedAt)},
        {u"total_questions"_s, totalQuestions},
        {u"answered_count"_s, answeredCount},
        {u"correct_count"_s, correctCount},
        {u"wrong_question_uuids"_s, QJsonArray::fromStringList(wrongQuestionUuids)},
        {u"module_key"_s, moduleKey},
        {u"weighted_score"_s, weightedScore},
        {u"clb_level"_s, clbLevel},
        {u"cefr_level"_s, cefrLevel},
    };
}

QJsonObject PaperAttemptSummary::toJson() const {
    QJsonObject out;
    for (const auto& [key, value] : toJsonMembers())
        out.insert(key, value);
    return out;
}

QByteArray PaperAttemptSummary::toJsonText() const {
    return orderedJsonObjectText(toJsonMembers());
}

// ---- PaperAttemptHistoryState ----

QString PaperAttemptHistoryState::_composeEntryKey(const QString& moduleKey,
                                                   const QString& paperId) {
    // For example, module " Listening " and paper " P1 " give "listening::P1", and a blank module
    // gives "unknown::P1".
    QString module = normalizedModuleKey(moduleKey);
    if (module.isEmpty())
        module = u"unknown"_s;
    return module + u"::" + paperId.trimmed();
}

std::optional<PaperAttemptSummary>
PaperAttemptHistoryState::_latestAttemptForPaperIds(const QString& moduleKey,
                                                    const QStringList& paperIds) const {
    // Blank ids are dropped and duplicates merge; when none remain, nothing can match.
    QSet<QString> ids;
    for (const QString& id : paperIds) {
        QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            ids.insert(std::move(trimmed));
    }
    if (ids.isEmpty())
        return std::nullopt;
    const QString module = normalizedModuleKey(moduleKey);
    const PaperAttemptSummary* latest = nullptr;
    for (const auto& entry : entries) {
        const PaperAttemptSummary& s = entry.second;
        // The stored paper id is trimmed but its case is kept, so "p1" does not match "P1".
        if (!ids.contains(s.paperId.trimmed()))
            continue;
        if (!module.isEmpty() && normalizedModuleKey(s.moduleKey) != module)
            continue;
        // Strict isAfter keeps the earlier summary in map order when times are equal.
        if (!latest || s.completedAt.isAfter(latest->completedAt))
            latest = &s;
    }
    if (!latest)
        return std::nullopt;
    // Returns a copy, so a later change to `entries` does not affect the result.
    return *latest;
}

QList<PaperAttemptSummary>
PaperAttemptHistoryState::_filteredAttempts(const QString& moduleKey) const {
    const QString module = normalizedModuleKey(moduleKey);
    QList<PaperAttemptSummary> out;
    for (const auto& entry : entries) {
        const PaperAttemptSummary& s = entry.second;
        // Summaries with a blank paper id are excluded, so their wrong uuids are never found.
        if (QStringView(s.paperId).trimmed().isEmpty())
            continue;
        if (!module.isEmpty() && normalizedModuleKey(s.moduleKey) != module)
            continue;
        out.append(s);
    }
    return out;
}

bool PaperAttemptHistoryState::hasAttemptForPaper(const QString& paperId,
                                                  const QString& moduleKey) const {
    // Only checks that a matching summary exists; its content is not used.
    return _latestAttemptForPaperIds(moduleKey, {paperId}).has_value();
}

bool PaperAttemptHistoryState::hasAttemptForAnyPaperIds(const QStringList& paperIds,
                                                        const QString& moduleKey) const {
    return _latestAttemptForPaperIds(moduleKey, paperIds).has_value();
}

int PaperAttemptHistoryState::lastWrongCountForPaper(const QString& paperId,
                                                     const QString& moduleKey) const {
    return lastWrongCountForAnyPaperIds({paperId}, moduleKey);
}

int PaperAttemptHistoryState::lastWrongCountForAnyPaperIds(const QStringList& paperIds,
                                                           const QString& moduleKey) const {
    const auto latest = _latestAttemptForPaperIds(moduleKey, paperIds);
    // Gives 0 both when no summary matches and when the latest one has no wrong questions.
    return latest ? latest->wrongCount() : 0;
}

QStringList PaperAttemptHistoryState::lastWrongUuidsForPaper(const QString& paperId,
                                                             const QString& moduleKey) const {
    const auto latest = _latestAttemptForPaperIds(moduleKey, {paperId});
    // Unlike the count queries, this takes a single paper id only.
    return latest ? latest->wrongQuestionUuids : QStringList();
}

bool PaperAttemptHistoryState::containsWrongQuestionUuid(const QString& questionUuid,
                                                         const QString& moduleKey) const {
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return false;
    // Checks every stored summary of the module, not only the latest per paper; the first hit
    // returns true.
    for (const PaperAttemptSummary& s : _filteredAttempts(moduleKey)) {
        for (const QString& wrong : s.wrongQuestionUuids) {
            // Stored uuids are trimmed too, so a uuid stored with padding still matches.
            if (QStringView(wrong).trimmed() == uuid)
                return true;
        }
    }
    return false;
}

} // namespace marlevo
