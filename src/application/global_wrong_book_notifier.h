#pragma once

#include "application/exam_session_state.h"
#include "application/registry/notifier.h"
#include "core/platform/clock.h"
#include "domain/records/global_wrong_book.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace marlevo {

// The global wrong-answer book. Publishes only when something changed,
// except replaceWithEntries, which always publishes.
class GlobalWrongBookNotifier : public Notifier<GlobalWrongBookState> {
    Q_OBJECT
public:
    explicit GlobalWrongBookNotifier(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // Whether a finished session feeds the book: submitted or timed out,
    // not wrong-book practice, at least one question and fewer than 5
    // unanswered.
    static bool qualifies(const ExamSessionState& session);
    // The paper id with the wrong-book suffixes removed; the trimmed id
    // itself when nothing would be left.
    static QString _resolvePaperId(const QString& paperId);

    // Adds or updates an entry for every wrong or unanswered question of a
    // qualified session.
    void ingestQualifiedSession(const ExamSessionState& session);
    // The whole book from the list: one entry per trimmed uuid, the one with
    // the strictly latest last wrong time (the first given among equal
    // times); entries without uuid or paper id are dropped.
    void replaceWithEntries(const QList<GlobalWrongBookEntry>& entries);
    // Removes the question if it belongs to the module (any module for a
    // blank key).
    void removeQuestionUuid(const QString& moduleKey, const QString& questionUuid);
    // Removes every entry of the module; a blank key removes nothing.
    void clearByModule(const QString& moduleKey);

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace marlevo
