#pragma once

#include "application/exam_session_state.h"
#include "application/registry/notifier.h"
#include "core/platform/clock.h"
#include "core/utils/ordered_map.h"
#include "core/utils/time_text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace marlevo {

// One question the learner got wrong or left unanswered in a qualified
// session.
struct GlobalWrongBookEntry {
    QString questionUuid;
    // Module of the session that first collected the question.
    QString moduleKey;
    // Paper of the session that last collected it, wrong-book suffixes removed.
    QString paperId;
    Timestamp firstWrongAt;
    Timestamp lastWrongAt;
    // Qualified sessions that collected it; at least 1.
    int wrongCount = 1;

    // Lenient: never fails. Texts are not trimmed; an unreadable
    // first_wrong_at is the epoch, a missing or unreadable last_wrong_at the
    // first wrong time; wrong_count below 1 reads as 1.
    static GlobalWrongBookEntry fromJson(const QJsonObject& json);
    // The six members question_uuid, module_key, paper_id, first_wrong_at,
    // last_wrong_at, wrong_count. A QJsonObject sorts them by name;
    // toJsonMembers and toJsonText keep this order.
    QJsonObject toJson() const;
    QList<std::pair<QString, QJsonValue>> toJsonMembers() const;
    QByteArray toJsonText() const;

    friend bool operator==(const GlobalWrongBookEntry&, const GlobalWrongBookEntry&) = default;
};

// The book: one entry per trimmed question uuid, in first-insertion order.
struct GlobalWrongBookState {
    OrderedMap<QString, GlobalWrongBookEntry> entries;

    // In every query a blank module key matches every module; module keys
    // are compared trimmed and lower-cased, uuids and paper ids trimmed.
    bool containsQuestionUuid(const QString& questionUuid, const QString& moduleKey) const;
    // Paper id -> that paper's uuids, papers in the order of their most
    // recent wrong question, each uuid once.
    OrderedMap<QString, QStringList> questionUuidsByPaper(const QString& moduleKey) const;
    // Uuid -> paper id, in map order, for entries with both set.
    OrderedMap<QString, QString> questionIndex(const QString& moduleKey) const;

    friend bool operator==(const GlobalWrongBookState&, const GlobalWrongBookState&) = default;
};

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
