/*
 * Stores and queries the learner's book of wrong questions. Each entry reads leniently from JSON
 * and writes either as a key-sorted QJsonObject or, through toJsonMembers, as text with its
 * members in a fixed order. The state's queries filter entries by a normalised module key, where a
 * blank key matches every module. questionUuidsByPaper and questionIndex also skip entries whose
 * trimmed uuid or paper id is blank, and questionUuidsByPaper orders its result by the most recent
 * wrong time.
 */
#include "domain/records/global_wrong_book.h"

#include "core/utils/lenient_json.h"
#include "domain/records/ordered_json.h"
#include "domain/records/record_keys.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

bool GlobalWrongBookEntry::belongsToModule(const QString& normalizedModule) const {
    // The argument must already be normalised; only the entry's own key is normalised here.
    return normalizedModule.isEmpty() || normalizedModuleKey(moduleKey) == normalizedModule;
}

GlobalWrongBookEntry GlobalWrongBookEntry::fromJson(const QJsonObject& json) {
    GlobalWrongBookEntry e;
    e.questionUuid = json::text(json.value("question_uuid"_L1));
    e.moduleKey = json::text(json.value("module_key"_L1));
    e.paperId = json::text(json.value("paper_id"_L1));
    e.firstWrongAt = parseTimestampOrEpoch(json::text(json.value("first_wrong_at"_L1)));
    // A missing or unreadable last time falls back to the first time, so such an entry sorts by
    // when it was first wrong.
    e.lastWrongAt =
        parseTimestamp(json::text(json.value("last_wrong_at"_L1))).value_or(e.firstWrongAt);
    // Clamped so that 0 or a negative count reads as 1.
    e.wrongCount = std::max(1, json::integer(json.value("wrong_count"_L1)));
    return e;
}

QList<std::pair<QString, QJsonValue>> GlobalWrongBookEntry::toJsonMembers() const {
    return {
        {u"question_uuid"_s, questionUuid},
        {u"module_key"_s, moduleKey},
        {u"paper_id"_s, paperId},
        {u"first_wrong_at"_s, formatTimestamp(firstWrongAt)},
        {u"last_wrong_at"_s, formatTimestamp(lastWrongAt)},
        {u"wrong_count"_s, wrongCount},
    };
}

QJsonObject GlobalWrongBookEntry::toJson() const {
    QJsonObject out;
    // QJsonObject sorts the keys, so the member order is lost here.
    for (const auto& [key, value] : toJsonMembers())
        out.insert(key, value);
    return out;
}

QByteArray GlobalWrongBookEntry::toJsonText() const {
    // Keeps the member order of toJsonMembers in the text.
    return orderedJsonObjectText(toJsonMembers());
}

// ---- GlobalWrongBookState ----

bool GlobalWrongBookState::containsQuestionUuid(const QString& questionUuid,
                                                const QString& moduleKey) const {
    // The uuid is trimmed to match the trimmed keys of `entries`; a blank uuid never matches.
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return false;
    const GlobalWrongBookEntry* entry = entries.find(uuid);
    return entry && entry->belongsToModule(normalizedModuleKey(moduleKey));
}

OrderedMap<QString, QStringList>
GlobalWrongBookState::questionUuidsByPaper(const QString& moduleKey) const {
    const QString module = normalizedModuleKey(moduleKey);
    QList<const GlobalWrongBookEntry*> ordered;
    ordered.reserve(entries.size());
    for (const auto& item : entries) {
        if (item.second.belongsToModule(module))
            ordered.append(&item.second);
    }
    // Newest first; stable_sort keeps map order among equal times. For example, A at 5, B at 9 and
    // C at 5 give the order B, A, C.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const GlobalWrongBookEntry* a, const GlobalWrongBookEntry* b) {
                         return a->lastWrongAt.isAfter(b->lastWrongAt);
                     });
    // Papers in the order first met; each list with its uuids as a set, for
    // skipping a uuid already listed.
    QStringList paperOrder;
    QHash<QString, std::pair<QStringList, QSet<QString>>> lists;
    for (const GlobalWrongBookEntry* entry : ordered) {
        QString paperId = entry->paperId.trimmed();
        QString uuid = entry->questionUuid.trimmed();
        // An entry without a paper or uuid is left out before it can create a paper slot.
        if (paperId.isEmpty() || uuid.isEmpty())
            continue;
        // A paper takes its place when its first, and therefore newest, entry is met, so papers
        // come out ordered by their most recent wrong question.
        auto it = lists.find(paperId);
        if (it == lists.end()) {
            paperOrder.append(paperId);
            it = lists.insert(paperId, {});
        }
        auto& [list, seen] = *it;
        // A uuid already listed for this paper is skipped, so each appears once.
        if (seen.contains(uuid))
            continue;
        seen.insert(uuid);
        list.append(std::move(uuid));
    }
    OrderedMap<QString, QStringList> out;
    out.reserve(paperOrder.size());
    // paperOrder holds each paper once, so every list is appended exactly once.
    for (const QString& paperId : paperOrder)
        out.appendUnique(paperId, lists.value(paperId).first);
    return out;
}

OrderedMap<QString, QString> GlobalWrongBookState::questionIndex(const QString& moduleKey) const {
    const QString module = normalizedModuleKey(moduleKey);
    OrderedMap<QString, QString> out;
    for (const auto& item : entries) {
        if (!item.second.belongsToModule(module))
            continue;
        const QString uuid = item.second.questionUuid.trimmed();
        const QString paperId = item.second.paperId.trimmed();
        // Entries whose trimmed uuid or paper id is empty are left out of the index.
        if (!uuid.isEmpty() && !paperId.isEmpty())
            out.insert(uuid, paperId);
    }
    return out;
}

} // namespace marlevo
