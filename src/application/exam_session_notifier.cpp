/*
 * Drives one practice session as a whole-value ExamSessionState: each operation copies the current
 * state, changes it and publishes the whole copy. startSession builds the running state and, for a
 * mock exam, a one-second periodic timer whose ticks count down and submit when time runs out.
 * submit, reset and a new start each stop that timer. Operations check the status first, so after
 * submission, answers and navigation publish nothing.
 */
#include "application/exam_session_notifier.h"

namespace marlevo {

ExamSessionNotifier::ExamSessionNotifier(std::shared_ptr<Clock> clock, QObject* parent)
    : Notifier(ExamSessionState::idle(), parent)
    , m_clock(std::move(clock)) {}

// The timer goes with the controller when the registry is torn down.
ExamSessionNotifier::~ExamSessionNotifier() = default;

void ExamSessionNotifier::startSession(PracticeMode mode, const ListeningPaper& paper) {
    // The timer of any previous session stops first, so the old countdown does not keep ticking
    // into the new session.
    _stopTimer();
    // A paper without questions yields the idle state rather than a session with nothing to show.
    if (paper.questions.isEmpty()) {
        publish(ExamSessionState::idle());
        return;
    }
    const bool mock = mode == PracticeMode::mockExam;
    ExamSessionState next;
    next.paperId = paper.id;
    next.paperTitle = paper.title;
    next.questions = paper.questions;
    next.currentIndex = 0;
    next.startedAt = m_clock->now();
    // Only a mock exam counts down: a 40-minute paper starts at 2400 seconds, and practice keeps
    // 0.
    next.remainingSeconds = mock ? paper.durationMinutes * 60 : 0;
    next.status = ExamSessionStatus::running;
    next.isMockExam = mock;
    next.mode = mode;
    next.wrongBookCollected = false;
    next.scoringProfile = paper.scoring;
    publish(std::move(next));
    if (mock)
        m_timer = m_clock->startPeriodic(std::chrono::seconds(1), [this] { _tick(); });
}

void ExamSessionNotifier::_tick() {
    // A tick that arrives after the session has left running only stops the timer.
    if (state().status != ExamSessionStatus::running) {
        _stopTimer();
        return;
    }
    ExamSessionState next = state();
    next.remainingSeconds = state().remainingSeconds - 1;
    if (next.remainingSeconds > 0) {
        publish(std::move(next));
        return;
    }
    // With 1 second left, the tick publishes 0 and then submits as time up, so listeners see the
    // zero before the status change.
    next.remainingSeconds = 0;
    publish(std::move(next));
    submit(true);
}

void ExamSessionNotifier::answerCurrentQuestion(const QString& optionKey) {
    const ListeningQuestion* question = state().currentQuestion();
    if (state().status != ExamSessionStatus::running || !question)
        return;
    ExamSessionState next = state();
    // insert replaces any earlier choice for the same question.
    next.answersByQuestionUuid.insert(question->uuid, optionKey);
    publish(std::move(next));
}

void ExamSessionNotifier::goToNextQuestionOrSubmit() {
    if (state().status != ExamSessionStatus::running)
        return;
    if (state().isLastQuestion()) {
        submit();
        return;
    }
    ExamSessionState next = state();
    next.currentIndex += 1;
    publish(std::move(next));
}

void ExamSessionNotifier::goToPreviousQuestion() {
    if (!state().canGoPrevious())
        return;
    ExamSessionState next = state();
    next.currentIndex -= 1;
    publish(std::move(next));
}

void ExamSessionNotifier::submit(bool forceTimeUp) {
    if (state().status != ExamSessionStatus::running)
        return;
    _stopTimer();
    ExamSessionState next = state();
    next.submittedAt = m_clock->now();
    next.status = forceTimeUp ? ExamSessionStatus::timeUp : ExamSessionStatus::submitted;
    if (forceTimeUp)
        next.remainingSeconds = 0;
    publish(std::move(next));
}

void ExamSessionNotifier::removeQuestionByUuid(const QString& uuid) {
    const QString trimmed = uuid.trimmed();
    if (trimmed.isEmpty() || state().questions.isEmpty())
        return;
    qsizetype removed = -1;
    for (qsizetype i = 0; i < state().questions.size(); ++i) {
        if (state().questions.at(i).uuid == trimmed) {
            removed = i;
            break;
        }
    }
    if (removed < 0)
        return;
    // Removing the only question ends the session instead of leaving an empty one.
    if (state().questions.size() == 1) {
        reset();
        return;
    }
    ExamSessionState next = state();
    next.questions.removeAt(removed);
    next.answersByQuestionUuid.remove(trimmed);
    // The current question stays in place where possible. With 5 questions at index 3, removing
    // index 1 gives index 2; removing the last question while on it moves back to the new last
    // one.
    int index = next.currentIndex;
    if (removed < index)
        index -= 1;
    if (index >= next.questions.size())
        index = static_cast<int>(next.questions.size()) - 1;
    next.currentIndex = index;
    publish(std::move(next));
}

void ExamSessionNotifier::markWrongBookCollected() {
    // Only a finished session can be marked, and only once, so repeats publish nothing.
    if (!state().isFinished() || state().wrongBookCollected)
        return;
    ExamSessionState next = state();
    next.wrongBookCollected = true;
    publish(std::move(next));
}

void ExamSessionNotifier::reset() {
    _stopTimer();
    publish(ExamSessionState::idle());
}

void ExamSessionNotifier::_stopTimer() {
    m_timer.reset();
}

} // namespace marlevo
