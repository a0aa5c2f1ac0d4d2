#pragma once

#include "application/exam_session_state.h"
#include "application/practice_mode_notifier.h"
#include "application/registry/notifier.h"
#include "core/platform/clock.h"
#include "domain/records/paper_attempt_history.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace marlevo {

// The attempt history: the last finished attempt of every paper. Publishes
// only when something changed, except replaceWithSummaries, which always
// publishes.
class PaperAttemptHistoryNotifier : public Notifier<PaperAttemptHistoryState> {
    Q_OBJECT
public:
    explicit PaperAttemptHistoryNotifier(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // Records a submitted or timed-out session that has a paper id and is
    // not wrong-book practice, replacing the paper's previous summary in
    // place whatever its time.
    void recordFromSession(const ExamSessionState& session);
    // The whole history from the list: one summary per entry key, the
    // strictly latest one (the first given among equal times).
    void replaceWithSummaries(const QList<PaperAttemptSummary>& summaries);
    // Drops the uuid from the wrong lists of the module's summaries (of all
    // summaries for a blank module key).
    void removeWrongQuestionUuid(const QString& moduleKey, const QString& questionUuid);
    // Drops every summary of the module; a blank key drops nothing.
    void clearByModule(const QString& moduleKey);

    // The summary recordFromSession would store for a finished session.
    static PaperAttemptSummary summaryFromSession(const ExamSessionState& session,
                                                  const Timestamp& completedAt);

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace marlevo
