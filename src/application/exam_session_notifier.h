#pragma once

#include "application/exam_session_state.h"
#include "application/registry/notifier.h"
#include "core/platform/clock.h"

#include <memory>

namespace marlevo {

// Runs the one current practice session: answers, navigation, the mock
// exam's countdown and submission. An operation that is not allowed in the
// current state does nothing and publishes nothing.
class ExamSessionNotifier : public Notifier<ExamSessionState> {
    Q_OBJECT
public:
    explicit ExamSessionNotifier(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~ExamSessionNotifier() override;

    void startSession(PracticeMode mode, const ListeningPaper& paper);
    void answerCurrentQuestion(const QString& optionKey);
    void goToNextQuestionOrSubmit();
    void goToPreviousQuestion();
    void submit(bool forceTimeUp = false);
    void removeQuestionByUuid(const QString& uuid);
    void markWrongBookCollected();
    void reset();

    bool hasRunningTimer() const { return static_cast<bool>(m_timer); }

private:
    void _tick();
    void _stopTimer();

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<PeriodicTimer> m_timer;
};

} // namespace marlevo
