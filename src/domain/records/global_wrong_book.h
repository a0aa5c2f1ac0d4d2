#pragma once

#include "core/utils/ordered_map.h"
#include "core/utils/time_text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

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
    // True for a blank (all modules) or equal normalised module key.
    bool belongsToModule(const QString& normalizedModule) const;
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

} // namespace marlevo
