/*
 * Computes the derived values of a session state that need a loop or a bounds check.
 */
#include "application/exam_session_state.h"

namespace marlevo {

int ExamSessionState::correctCount() const {
    int count = 0;
    // Walking the questions rather than the answers means an answer whose uuid is no longer in the
    // list counts for nothing.
    for (const ListeningQuestion& q : questions) {
        const auto answer = answersByQuestionUuid.constFind(q.uuid);
        if (answer != answersByQuestionUuid.cend() && q.isCorrectAnswer(*answer))
            ++count;
    }
    return count;
}

const ListeningQuestion* ExamSessionState::currentQuestion() const {
    if (currentIndex < 0 || currentIndex >= questions.size())
        return nullptr;
    return &questions.at(currentIndex);
}

std::chrono::milliseconds ExamSessionState::elapsedDuration(const QDateTime& now) const {
    if (!startedAt)
        return std::chrono::milliseconds(0);
    // After submission the end is fixed, so the duration stops growing; qMax clamps the result
    // when the clock has been set back.
    const QDateTime end = submittedAt ? *submittedAt : now;
    return std::chrono::milliseconds(qMax<qint64>(0, startedAt->msecsTo(end)));
}

std::optional<QString> ExamSessionState::selectedAnswerForQuestion(const QString& uuid) const {
    const auto it = answersByQuestionUuid.constFind(uuid);
    if (it == answersByQuestionUuid.cend())
        return std::nullopt;
    return *it;
}

} // namespace marlevo
