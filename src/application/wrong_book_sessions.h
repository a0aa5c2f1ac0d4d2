#pragma once

#include "application/exam_session_notifier.h"
#include "application/global_wrong_book_notifier.h"
#include "application/paper_attempt_history_notifier.h"
#include "application/practice_mode_notifier.h"
#include "domain/models/listening_tests_metadata.h"
#include "domain/repositories/listening_repository.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace marlevo {

// What a screen should do after asking for a session: start `paper` in
// `mode` (after showing `messageKey` when it is set), or, without a paper,
// show the message `messageKey` (followed by ": " and `failureText` when
// that is set) and start nothing.
struct SessionPlan {
    std::optional<ListeningPaper> paper;
    PracticeMode mode = PracticeMode::mockExam;
    QString messageKey;
    QString failureText;

    bool startsSession() const { return paper.has_value(); }
};

// The questions whose uuid is listed, in the paper's own order (a uuid
// present twice in the paper places both questions at its last position).
QList<ListeningQuestion> _orderedWrongQuestions(const QList<ListeningQuestion>& questions,
                                                const QStringList& uuids);

// The names under which the records may know a catalogue entry: its display
// id, its paper id and the "test<digits>" found in the paper id, lower-cased.
QStringList _paperAliases(const ListeningTestMetadata& entry);

// The session the intro screen starts for a paper. The wrong-book mode
// takes the wrong questions of the paper's last attempt, or falls back to
// relaxed practice with a message. `wrongBookModeLabel` is the learner's
// text for the wrong-book mode, used in the session's title.
SessionPlan planPaperSession(PracticeMode mode, const ListeningPaper& paper,
                             const QString& moduleKey, const PaperAttemptHistoryState& history,
                             const QString& wrongBookModeLabel);

// A wrong-book session over a whole module, as the module home screen starts it.
struct GlobalWrongBookRequest {
    QString moduleKey;                      // "listening" or "reading"
    QString moduleLabel;                    // the learner's text of the module's name
    QString allPapersTitle;                 // text of all_papers_wrongbook_title
    QString sampleTitle;                    // text of wrongbook_sample_title
    int defaultDurationMinutes = 35;        // 35 for listening, 60 for reading
    QList<ListeningTestMetadata> catalogue; // in the screen's order
    GlobalWrongBookState book;
    std::optional<int> randomSampleSize; // 39 for the random check
};

// Loads, one at a time, the papers that hold wrong questions of the module
// and gathers them. The repository must outlive the task. Never throws: an
// empty book gives the message "wrongbook_empty", a load failure "error"
// with the failure's text.
QCoro::Task<SessionPlan> planGlobalWrongBookSession(GlobalWrongBookRequest request,
                                                    ListeningRepository* repository);

// Starts a planned session: sets the practice mode to the one in force and
// starts the engine. Does nothing for a plan without a paper.
void startPlannedSession(const SessionPlan& plan, PracticeModeNotifier& practiceMode,
                         ExamSessionNotifier& session);

} // namespace marlevo
