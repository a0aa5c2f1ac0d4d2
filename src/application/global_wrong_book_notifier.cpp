/*
 * Keeps a global book of wrongly answered questions, one entry per trimmed question uuid, and
 * publishes a new state value through the Notifier base on each change. Finished sessions come in
 * through ingestQualifiedSession, which filters them with qualifies and reduces the paper id with
 * _resolvePaperId before adding entries or raising their counts. replaceWithEntries loads a whole
 * list, and removeQuestionUuid and clearByModule delete entries. The clock is read only when a
 * session carries no submission time.
 */
#include "application/global_wrong_book_notifier.h"

#include "application/paper_attempt_history_notifier.h"
#include "domain/records/record_keys.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

GlobalWrongBookNotifier::GlobalWrongBookNotifier(std::shared_ptr<Clock> clock, QObject* parent)
    : Notifier(GlobalWrongBookState(), parent)
    , m_clock(std::move(clock)) {}

bool GlobalWrongBookNotifier::qualifies(const ExamSessionState& session) {
    // A session of 10 questions with 4 unanswered qualifies; one with 5 unanswered does not.
    return session.isFinished() && session.mode != PracticeMode::wrongBook &&
           !session.questions.isEmpty() && session.unansweredCount() < 5;
}

QString GlobalWrongBookNotifier::_resolvePaperId(const QString& paperId) {
    const QString trimmed = paperId.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The ids of the global wrong-book papers go first: once "_wrongbook" is
    // gone they could no longer be found, and "global_wrongbook_listening"
    // must leave nothing (and so resolve to itself), not "global_listening".
    QString rest = trimmed;
    // QString::remove drops every occurrence, wherever it is in the id. "_wrongbook_local" goes
    // before "_wrongbook" so that "p1_wrongbook_local" gives "p1" and not "p1_local".
    rest.remove(u"global_wrongbook_reading"_s)
        .remove(u"global_wrongbook_listening"_s)
        .remove(u"_wrongbook_local"_s)
        .remove(u"_wrongbook"_s);
    rest = rest.trimmed();
    // For example, " p7_wrongbook " trims to "p7_wrongbook" and resolves to "p7".
    return rest.isEmpty() ? trimmed : rest;
}

void GlobalWrongBookNotifier::ingestQualifiedSession(const ExamSessionState& session) {
    if (!qualifies(session))
        return;
    // The time stored for this wrong answer: the session's submission time, or the clock's current
    // time when there is none.
    const Timestamp at =
        Timestamp::fromDateTime(session.submittedAt ? *session.submittedAt : m_clock->now());
    // Every entry collected from this session gets the module of the first question. qualifies has
    // already made sure the list is not empty.
    const QString moduleKey = questionCategoryName(session.questions.constFirst().category);
    const QString paperId = _resolvePaperId(session.paperId);
    // A blank paper id drops the whole session.
    if (paperId.isEmpty())
        return;

    // The copy shares the current map until the first collected question.
    GlobalWrongBookState next = state();
    bool collected = false;
    for (const ListeningQuestion& q : session.questions) {
        // The lookup uses the uuid as given, while entries are keyed by the trimmed uuid. A
        // question with no answer counts as wrong.
        const auto answer = session.answersByQuestionUuid.constFind(q.uuid);
        if (answer != session.answersByQuestionUuid.cend() && q.isCorrectAnswer(*answer))
            continue;
        const QString uuid = q.uuid.trimmed();
        if (uuid.isEmpty())
            continue;
        collected = true;
        // An existing entry keeps its other fields, including its module key. It moves to this
        // session's paper, and its count goes up by one, for example from 2 to 3.
        if (const GlobalWrongBookEntry* stored = next.entries.find(uuid)) {
            GlobalWrongBookEntry updated = *stored;
            updated.paperId = paperId;
            updated.lastWrongAt = at;
            updated.wrongCount += 1;
            next.entries.insert(uuid, std::move(updated));
        } else {
            // A new entry starts with both times set to this session's time and a count of 1.
            next.entries.appendUnique(
                uuid, GlobalWrongBookEntry{uuid, moduleKey, paperId, at, at, /*wrongCount=*/1});
        }
    }
    // A session with every question right collects nothing and publishes nothing.
    if (collected)
        publish(std::move(next));
}

void GlobalWrongBookNotifier::replaceWithEntries(const QList<GlobalWrongBookEntry>& entries) {
    // The new state starts empty, so entries missing from the list are dropped.
    GlobalWrongBookState next;
    next.entries.reserve(entries.size());
    for (const GlobalWrongBookEntry& e : entries) {
        const QString uuid = e.questionUuid.trimmed();
        if (uuid.isEmpty() || QStringView(e.paperId).trimmed().isEmpty())
            continue;
        const GlobalWrongBookEntry* stored = next.entries.find(uuid);
        // With two entries for "q1" given as 10:00 and then 09:00, the first is stored and the
        // second is not later, so 10:00 stays. An equal time also keeps the first.
        if (!stored || e.lastWrongAt.isAfter(stored->lastWrongAt))
            next.entries.insert(uuid, e);
    }
    publish(std::move(next));
}

void GlobalWrongBookNotifier::removeQuestionUuid(const QString& moduleKey,
                                                 const QString& questionUuid) {
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return;
    // Looks up the entry before copying, so an unknown uuid or a module mismatch returns without
    // copying or publishing.
    const GlobalWrongBookEntry* entry = state().entries.find(uuid);
    if (!entry || !entry->belongsToModule(normalizedModuleKey(moduleKey)))
        return;
    GlobalWrongBookState next = state();
    next.entries.remove(uuid);
    publish(std::move(next));
}

void GlobalWrongBookNotifier::clearByModule(const QString& moduleKey) {
    const QString module = normalizedModuleKey(moduleKey);
    if (module.isEmpty())
        return;
    // Rebuilds the map from the entries of other modules, keeping their order.
    GlobalWrongBookState next;
    next.entries.reserve(state().entries.size());
    for (const auto& [uuid, entry] : state().entries) {
        if (normalizedModuleKey(entry.moduleKey) != module)
            next.entries.appendUnique(uuid, entry);
    }
    // A size difference means at least one entry was removed.
    if (next.entries.size() != state().entries.size())
        publish(std::move(next));
}

} // namespace marlevo
