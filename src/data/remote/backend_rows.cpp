/*
 * Converts between the backend's table rows and the domain records for preferences and paper
 * attempts, in one of two column layouts chosen by the legacy flag. The readers reshape a row into
 * the JSON record that PaperAttemptSummary::fromJson parses, or into UserPreferences directly,
 * replacing explicit nulls with defaults. The writers go the other way: they stamp each row with
 * the user id and the caller's timestamp, and add the newer columns only in the current layout.
 * normalizeModuleKey is shared by both directions, so every summary ends up with a module key of
 * either listening or reading.
 */
#include "data/remote/backend_rows.h"

#include "core/utils/lenient_json.h"
#include "core/utils/time_text.h"

#include <QJsonArray>

namespace marlevo::backend_rows {

using namespace Qt::Literals::StringLiterals;

// Example: paper id " RDG-04" with an empty key gives "reading" through the rdg- prefix. Paper id
// "lst-1" with key "Speaking" gives "listening", because an unrecognised key falls back to the
// paper id, and an id that names no reading counts as listening.
QString normalizeModuleKey(const QString& paperId, const QString& moduleKey) {
    const QString k = moduleKey.trimmed().toLower();
    if (k == u"listening" || k == u"reading")
        return k;
    const QString p = paperId.trimmed().toLower();
    return p.startsWith(u"rdg-") || p.contains(u"reading") ? u"reading"_s : u"listening"_s;
}

namespace {

// Only an explicit JSON null gets the fallback. A member that is missing reads as an undefined
// value, and that is passed on unchanged rather than defaulted.
QJsonValue nullAs(const QJsonObject& row, const char* key, const QJsonValue& fallback) {
    const QJsonValue v = row.value(QLatin1StringView(key));
    return v.isNull() ? fallback : v;
}

} // namespace

// With no row, or with an empty display or target language, there are no stored preferences.
std::optional<UserPreferences> preferencesFromRow(const std::optional<QJsonObject>& row,
                                                  bool legacy) {
    if (!row)
        return std::nullopt;
    const QString display = json::text(row->value("preferred_display_language"_L1));
    const QString target = json::text(row->value("target_language"_L1));
    if (display.isEmpty() || target.isEmpty())
        return std::nullopt;
    // Auto-play is on unless the row holds an explicit boolean false. In the legacy layout it is
    // always on, which matches profileRow never writing the column there.
    const QJsonValue flag = row->value("listening_auto_play_enabled"_L1);
    return UserPreferences{.targetLanguage = target,
                           .displayLanguage = display,
                           .listeningAutoPlayEnabled =
                               legacy || !(flag.isBool() && !flag.toBool())};
}

// The legacy layout has only paper_display_id, so the module is inferred from the id alone. The
// current layout prefers display_id and falls back to paper_id when display_id counts as absent.
PaperAttemptSummary summaryFromRow(const QJsonObject& row, bool legacy) {
    QString paperId;
    QString moduleKey;
    if (legacy) {
        paperId = json::text(row.value("paper_display_id"_L1));
        moduleKey = normalizeModuleKey(paperId, QString());
    } else {
        const QJsonValue displayId = row.value("display_id"_L1);
        paperId = json::text(json::isAbsent(displayId) ? row.value("paper_id"_L1) : displayId);
        moduleKey = normalizeModuleKey(paperId, json::text(row.value("module_key"_L1)));
    }
    // Renames the server columns into the keys fromJson reads, for example submitted_at becomes
    // completed_at. A null list of wrong answers becomes an empty array.
    QJsonObject record{
        {u"paper_id"_s, paperId},
        {u"mode"_s, row.value("mode"_L1)},
        {u"completed_at"_s, row.value("submitted_at"_L1)},
        {u"total_questions"_s, row.value("total_questions"_L1)},
        {u"answered_count"_s, row.value("answered_count"_L1)},
        {u"correct_count"_s, row.value("correct_count"_L1)},
        {u"wrong_question_uuids"_s, nullAs(row, "wrong_question_uuids", QJsonArray())},
        {u"module_key"_s, moduleKey},
    };
    // Score and levels exist only in the current layout. Nulls there become 0, "0" and "A1".
    if (!legacy) {
        record.insert(u"weighted_score"_s, nullAs(row, "weighted_score", 0));
        record.insert(u"clb_level"_s, nullAs(row, "clb_level", u"0"_s));
        record.insert(u"cefr_level"_s, nullAs(row, "cefr_level", u"A1"_s));
    }
    return PaperAttemptSummary::fromJson(record);
}

// Makes one summary per row, in row order. No row is dropped, because summaryFromRow never fails.
QList<PaperAttemptSummary> summariesFromRows(const QList<QJsonObject>& rows, bool legacy) {
    QList<PaperAttemptSummary> out;
    out.reserve(rows.size());
    for (const QJsonObject& row : rows)
        out.append(summaryFromRow(row, legacy));
    return out;
}

// The timestamp is written verbatim as updated_at. The auto-play flag is added only in the current
// layout.
QJsonObject profileRow(const QString& userId, const UserPreferences& preferences,
                       const QString& now, bool legacy) {
    QJsonObject row{{u"user_id"_s, userId},
                    {u"preferred_display_language"_s, preferences.displayLanguage},
                    {u"target_language"_s, preferences.targetLanguage},
                    {u"updated_at"_s, now}};
    if (!legacy)
        row.insert(u"listening_auto_play_enabled"_s, preferences.listeningAutoPlayEnabled);
    return row;
}

// The inverse of summaryFromRow: completedAt goes back to submitted_at through formatTimestamp,
// and the mode is written as its code. The current layout writes the paper id to both display_id
// and paper_id, and adds a derived wrong_count that summaryFromRow never reads back.
QList<QJsonObject> attemptRows(const QList<PaperAttemptSummary>& attempts, const QString& userId,
                               const QString& now, bool legacy) {
    QList<QJsonObject> rows;
    rows.reserve(attempts.size());
    for (const PaperAttemptSummary& a : attempts) {
        QJsonObject row{
            {u"user_id"_s, userId},
            {u"mode"_s, practiceModeCode(a.mode)},
            {u"submitted_at"_s, formatTimestamp(a.completedAt)},
            {u"total_questions"_s, a.totalQuestions},
            {u"answered_count"_s, a.answeredCount},
            {u"correct_count"_s, a.correctCount},
            {u"wrong_question_uuids"_s, QJsonArray::fromStringList(a.wrongQuestionUuids)},
            {u"updated_at"_s, now}};
        if (legacy) {
            row.insert(u"paper_display_id"_s, a.paperId);
        } else {
            row.insert(u"module_key"_s, a.moduleKey);
            row.insert(u"display_id"_s, a.paperId);
            row.insert(u"paper_id"_s, a.paperId);
            row.insert(u"wrong_count"_s, a.wrongCount());
            row.insert(u"weighted_score"_s, a.weightedScore);
            row.insert(u"clb_level"_s, a.clbLevel);
            row.insert(u"cefr_level"_s, a.cefrLevel);
        }
        rows.append(row);
    }
    return rows;
}

} // namespace marlevo::backend_rows
