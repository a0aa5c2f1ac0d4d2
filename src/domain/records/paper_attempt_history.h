#pragma once

#include "core/utils/ordered_map.h"
#include "core/utils/time_text.h"
#include "domain/models/practice_mode.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace marlevo {

// The learner's most recent finished attempt of one paper.
struct PaperAttemptSummary {
    QString paperId;
    PracticeMode mode = PracticeMode::mockExam;
    Timestamp completedAt;
    int totalQuestions = 0;
    int answeredCount = 0;
    int correctCount = 0;
    // Wrong and unanswered questions, in the paper's question order.
    QStringList wrongQuestionUuids;
    QString moduleKey = QStringLiteral("listening");
    int weightedScore = 0;
    QString clbLevel = QStringLiteral("0");
    QString cefrLevel = QStringLiteral("A1");

    int wrongCount() const { return static_cast<int>(wrongQuestionUuids.size()); }

    // Lenient: never fails; a missing, null or unreadable member takes the
    // default above (the epoch for `completed_at`, the mock exam for `mode`).
    static PaperAttemptSummary fromJson(const QJsonObject& json);
    // The eleven members paper_id, mode, completed_at, total_questions,
    // answered_count, correct_count, wrong_question_uuids, module_key,
    // weighted_score, clb_level, cefr_level. A QJsonObject sorts them by
    // name; toJsonMembers and toJsonText keep this order.
    QJsonObject toJson() const;
    QList<std::pair<QString, QJsonValue>> toJsonMembers() const;
    QByteArray toJsonText() const;

    friend bool operator==(const PaperAttemptSummary&, const PaperAttemptSummary&) = default;
};

// One summary per module and paper, in the order the keys were first stored.
struct PaperAttemptHistoryState {
    OrderedMap<QString, PaperAttemptSummary> entries;

    // "<module>::<paper>": the module key trimmed and lower-cased ("unknown"
    // when blank), the paper id trimmed with its case kept.
    static QString _composeEntryKey(const QString& moduleKey, const QString& paperId);

    // In every query, a blank module key matches every module; paper ids and
    // uuids are compared trimmed.
    bool hasAttemptForPaper(const QString& paperId, const QString& moduleKey) const;
    bool hasAttemptForAnyPaperIds(const QStringList& paperIds, const QString& moduleKey) const;
    // wrongCount of the latest matching summary; 0 when there is none.
    int lastWrongCountForPaper(const QString& paperId, const QString& moduleKey) const;
    int lastWrongCountForAnyPaperIds(const QStringList& paperIds, const QString& moduleKey) const;
    // Wrong list of the latest matching summary; empty when there is none.
    QStringList lastWrongUuidsForPaper(const QString& paperId, const QString& moduleKey) const;
    // True if a summary of the module lists the uuid as wrong.
    bool containsWrongQuestionUuid(const QString& questionUuid, const QString& moduleKey) const;

    // The matching summary with the latest completion time; the earliest in
    // map order among equal times.
    std::optional<PaperAttemptSummary> _latestAttemptForPaperIds(const QString& moduleKey,
                                                                 const QStringList& paperIds) const;
    // Summaries with a non-blank paper id, of the module (all for a blank key).
    QList<PaperAttemptSummary> _filteredAttempts(const QString& moduleKey) const;

    friend bool operator==(const PaperAttemptHistoryState&,
                           const PaperAttemptHistoryState&) = default;
};

} // namespace marlevo
