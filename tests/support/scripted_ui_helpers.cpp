/*
 * Records each dialog request and returns answers from a queue. Held dialogs wait for releases
 * matched to them by ticket number.
 */
#include "scripted_ui_helpers.h"

#include <qcoro/qcorosignal.h>

namespace marlevo::test {

QCoro::Task<std::optional<int>> ScriptedUiHelpers::showDialog(QWidget* parent, DialogSpec spec) {
    asked.append(spec);
    parents.append(QPointer<QWidget>(parent));
    ++m_pending;
    if (holdAnswers) {
        // Tickets start at 1; the k-th held dialog answers once releaseAnswer has run k times,
        // counting releases made before it was asked.
        const int ticket = ++m_tickets;
        while (m_released < ticket)
            co_await qCoro(this, &ScriptedUiHelpers::answerReleased);
    }
    --m_pending;
    // The answer is taken when the dialog returns, not when it is asked.
    const std::optional<int> answer =
        answers.isEmpty() ? std::optional<int>() : answers.takeFirst();
    co_return answer;
}

void ScriptedUiHelpers::releaseAnswer() {
    ++m_released;
    emit answerReleased();
}

} // namespace marlevo::test
