/*
 * Holds the whole state of the one practice session as a plain value, with accessors computed from
 * it on demand. Counts, navigation checks and scores are all read from questions,
 * answersByQuestionUuid, currentIndex and status, so they always match those fields.
 */
#pragma once

#include "application/practice_mode_notifier.h"
#include "domain/models/listening_paper.h"

#include <QDateTime>
#include <QHash>

#include <chrono>
#include <optional>

namespace marlevo {

enum class ExamSessionStatus { idle, running, submitted, timeUp };

// The one current practice session, published whole on every change.
struct ExamSessionState {
    QString paperId;
    QString paperTitle;
    QList<ListeningQuestion> questions;
    int currentIndex = 0;
    QHash<QString, QString> answersByQuestionUuid;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> submittedAt;
    int remainingSeconds = 0;
    ExamSessionStatus status = ExamSessionStatus::idle;
    // The defaults describe a mock exam, though idle() leaves status idle, so no countdown runs.
    bool isMockExam = true;
    PracticeMode mode = PracticeMode::mockExam;
    bool wrongBookCollected = false;
    ListeningScoringProfile scoringProfile = ListeningScoringProfile::defaultProfile();

    // The state with no session.
    static ExamSessionState idle() { return {}; }

    int totalQuestions() const { return static_cast<int>(questions.size()); }
    int answeredCount() const { return static_cast<int>(answersByQuestionUuid.size()); }
    // Questions, in order, whose answer is present, non-empty and correct.
    int correctCount() const;
    int incorrectAnsweredCount() const { return answeredCount() - correctCount(); }
    // Unanswered is the total minus the answered: 10 questions with 7 answers give 3.
    int unansweredCount() const { return totalQuestions() - answeredCount(); }
    // The question at currentIndex; nullptr when out of range.
    const ListeningQuestion* currentQuestion() const;
    // Also true for an empty list, where 0 >= -1, so navigation submits instead of moving on.
    bool isLastQuestion() const { return currentIndex >= totalQuestions() - 1; }
    bool canGoPrevious() const {
        // Going back is never allowed in a mock exam, nor at the first question, nor outside a
        // running session.
        return !isMockExam && status == ExamSessionStatus::running && currentIndex >= 1;
    }
    bool isFinished() const {
        return status == ExamSessionStatus::submitted || status == ExamSessionStatus::timeUp;
    }
    std::chrono::seconds remainingDuration() const {
        return std::chrono::seconds(remainingSeconds);
    }
    // From start to submission, or to now while running; never negative.
    std::chrono::milliseconds elapsedDuration(const QDateTime& now) const;
    // Evaluated afresh on each call, so weightedScore, maxWeightedScore and the two levels each
    // run the scoring again.
    ListeningScoreSummary scoreSummary() const {
        return scoringProfile.evaluate(answersByQuestionUuid, questions);
    }
    int weightedScore() const { return scoreSummary().weightedScore; }
    int maxWeightedScore() const { return scoreSummary().maxScore; }
    QString clbLevel() const { return scoreSummary().clbLevel; }
    QString cefrLevel() const { return scoreSummary().cefrLevel; }
    std::optional<QString> selectedAnswerForQuestion(const QString& uuid) const;

    // Equality is member by member over every field, including the answers hash and both
    // timestamps.
    friend bool operator==(const ExamSessionState&, const ExamSessionState&) = default;
};

} // namespace marlevo
