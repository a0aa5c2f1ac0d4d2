#pragma once

#include "presentation/widgets/ui_helpers.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace marlevo::test {

// Answers dialogs from a script. Every request is recorded in `asked` (and
// its parent in `parents`); each one takes the next entry of `answers`
// (std::nullopt, "closed", when the queue is empty). With `holdAnswers` a
// dialog waits until releaseAnswer() lets it answer, one call per dialog in
// the order they were asked.
class ScriptedUiHelpers : public QObject, public UiHelpers {
    Q_OBJECT
public:
    QList<DialogSpec> asked;
    QList<QPointer<QWidget>> parents;
    QList<std::optional<int>> answers;
    bool holdAnswers = false;

    QCoro::Task<std::optional<int>> showDialog(QWidget* parent, DialogSpec spec) override;

    // Lets the oldest held dialog answer (a release given before a dialog is
    // asked lets that dialog answer at once).
    void releaseAnswer();
    // Dialogs asked and not answered yet.
    int pendingCount() const { return m_pending; }

signals:
    void answerReleased();

private:
    int m_tickets = 0;
    int m_released = 0;
    int m_pending = 0;
};

} // namespace marlevo::test
