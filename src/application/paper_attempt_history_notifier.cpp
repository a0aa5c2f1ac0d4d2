/*
 * Keeps one attempt summary per module and paper, keyed by _composeEntryKey(moduleKey, paperId),
 * and publishes a new state value through the Notifier base on each change. recordFromSession
 * turns a finished session into a summary with summaryFromSession and stores it.
 * replaceWithSummaries loads a whole list, keeping the latest summary per key.
 * removeWrongQuestionUuid and clearByModule edit or drop stored summaries.
 */
#include "application/paper_attempt_history_notifier.h"

#include "domain/records/record_keys.h"

#include <QSet>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

// ---- PaperAttemptHistoryNotifier ----

PaperAttemptHistoryNotifier::PaperAttemptHistoryNotifier(std::shared_ptr<Clock> clock,
                                                         QObject* parent)
    : Notifier(PaperAttemptHistoryState(), parent)
    , m_clock(std::move(clock)) {}

// Every question not answered correctly, unanswered ones included, goes into wrongQuestionUuids
// with its uuid as given, untrimmed.
PaperAttemptSummary PaperAttemptHistoryNotifier::summaryFromSession(const ExamSessionState& session,
                                                                    const Timestamp& completedAt) {
    PaperAttemptSummary s;
    s.paperId = session.paperId;
    s.mode = session.mode;
    s.completedAt = completedAt;
    s.totalQuestions = session.totalQuestions();
    s.answeredCount = session.answeredCount();
    int correct = 0;
    for (const ListeningQuestion& q : session.questions) {
        const auto answer = session.answersByQuestionUuid.constFind(q.uuid);
        if (answer != session.answersByQuestionUuid.cend() && q.isCorrectAnswer(*answer))
            ++correct;
        else
            s.wrongQuestionUuids.append(q.uuid);
    }
    s.correctCount = correct;
    // Without questions, the module key keeps its default value.
    if (!session.questions.isEmpty())
        s.moduleKey = questionCategoryName(session.questions.constFirst().category);
    const ListeningScoreSummary score = session.scoreSummary();
    s.weightedScore = score.weightedScore;
    s.clbLevel = score.clbLevel;
    s.cefrLevel = score.cefrLevel;
    return s;
}

void PaperAttemptHistoryNotifier::recordFromSession(const ExamSessionState& session) {
    // Unfinished sessions, sessions without a paper id and wrong-book practice are not recorded.
    // Unlike the wrong book's qualifies, there is no limit on unanswered questions.
    if (!session.isFinished() || session.paperId.isEmpty() ||
        session.mode == PracticeMode::wrongBook) {
        return;
    }
    // The attempt's time: the submission time, or the clock's current time when there is none.
    const Timestamp completedAt =
        Timestamp::fromDateTime(session.submittedAt ? *session.submittedAt : m_clock->now());
    PaperAttemptSummary summary = summaryFromSession(session, completedAt);
    const QString key =
        PaperAttemptHistoryState::_composeEntryKey(summary.moduleKey, summary.paperId);
    // Recording the very summary already stored changes nothing.
    if (const PaperAttemptSummary* stored = state().entries.find(key); stored && *stored == summary)
        return;
    // The new summary replaces any earlier one for the same module and paper, whatever its time.
    PaperAttemptHistoryState next = state();
    next.entries.insert(key, std::move(summary));
    publish(std::move(next));
}

void PaperAttemptHistoryNotifier::replaceWithSummaries(
    const QList<PaperAttemptSummary>& summaries) {
    PaperAttemptHistoryState next;
    next.entries.reserve(summaries.size());
    for (const PaperAttemptSummary& s : summaries) {
        if (s.paperId.isEmpty())
            continue;
        const QString key = PaperAttemptHistoryState::_composeEntryKey(s.moduleKey, s.paperId);
        const PaperAttemptSummary* stored = next.entries.find(key);
        // With two summaries for one key completed at 10:00 and then 09:00, the first is kept. An
        // equal time also keeps the first.
        if (!stored || s.completedAt.isAfter(stored->completedAt))
            next.entries.insert(key, s);
    }
    publish(std::move(next));
}

void PaperAttemptHistoryNotifier::removeWrongQuestionUuid(const QString& moduleKey,
                                                          const QString& questionUuid) {
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return;
    const QString module = normalizedModuleKey(moduleKey);
    // The copy shares the current map until the first change detaches it.
    PaperAttemptHistoryState next = state();
    bool changed = false;
    // A blank module key matches every summary.
    for (const auto& [key, summary] : state().entries) {
        if (!module.isEmpty() && normalizedModuleKey(summary.moduleKey) != module)
            continue;
        QStringList kept;
        bool removed = false;
        for (const QString& wrong : summary.wrongQuestionUuids) {
            // Stored uuids are compared after trimming, and every matching copy is removed.
            // Example: ["a", " b ", "c"] with uuid "b" keeps ["a", "c"].
            if (QStringView(wrong).trimmed() == uuid)
                removed = true;
            else
                kept.append(wrong);
        }
        // A summary that did not list the uuid is left as it is.
        if (!removed)
            continue;
        PaperAttemptSummary shortened = summary;
        shortened.wrongQuestionUuids = std::move(kept);
        next.entries.insert(key, std::move(shortened));
        changed = true;
    }
    if (changed)
        publish(std::move(next));
}

void PaperAttemptHistoryNotifier::clearByModule(const QString& moduleKey) {
    const QString module = normalizedModuleKey(moduleKey);
    if (module.isEmpty())
        return;
    // Rebuilds the map from the summaries of other modules, keeping their order. A blank key
    // returns above without removing anything.
    PaperAttemptHistoryState next;
    next.entries.reserve(state().entries.size());
    for (const auto& [key, summary] : state().entries) {
        if (normalizedModuleKey(summary.moduleKey) != module)
            next.entries.appendUnique(key, summary);
    }
    // A size difference means at least one summary was removed.
    if (next.entries.size() != state().entries.size())
        publish(std::move(next));
}

} // namespace marlevo
