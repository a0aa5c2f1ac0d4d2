#include "application/paper_attempt_history_notifier.h"

#include "core/utils/lenient_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

QString normalizedModuleKey(const QString& moduleKey) {
    return moduleKey.trimmed().toLower();
}

// A member's text, or the fallback when the member is missing or null.
QString textOr(const QJsonObject& json, QLatin1StringView key, const QString& fallback) {
    const QJsonValue v = json.value(key);
    return json::isAbsent(v) ? fallback : json::text(v);
}

// One value as QJsonDocument writes it: the only element of a compact array.
QByteArray valueText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray orderedJsonObjectText(const QList<std::pair<QString, QJsonValue>>& members) {
    QByteArray out;
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        out.append(valueText(key));
        out.append(':');
        out.append(valueText(value));
    }
    out.append('}');
    return out;
}

// ---- PaperAttemptSummary ----

PaperAttemptSummary PaperAttemptSummary::fromJson(const QJsonObject& json) {
    PaperAttemptSummary s;
    s.paperId = textOr(json, "paper_id"_L1, QString());
    s.mode = practiceModeFromCode(json::text(json.value("mode"_L1)));
    s.completedAt = parseTimestampOrEpoch(json::text(json.value("completed_at"_L1)));
    s.totalQuestions = json::integer(json.value("total_questions"_L1));
    s.answeredCount = json::integer(json.value("answered_count"_L1));
    s.correctCount = json::integer(json.value("correct_count"_L1));
    const QJsonValue wrong = json.value("wrong_question_uuids"_L1);
    if (wrong.isArray()) {
        const QJsonArray array = wrong.toArray();
        s.wrongQuestionUuids.reserve(array.size());
        for (const QJsonValue& uuid : array)
            s.wrongQuestionUuids.append(json::text(uuid));
    }
    s.moduleKey = textOr(json, "module_key"_L1, s.moduleKey);
    s.weightedScore = json::integer(json.value("weighted_score"_L1));
    s.clbLevel = textOr(json, "clb_level"_L1, s.clbLevel);
    s.cefrLevel = textOr(json, "cefr_level"_L1, s.cefrLevel);
    return s;
}

QList<std::pair<QString, QJsonValue>> PaperAttemptSummary::toJsonMembers() const {
    return {
        {u"paper_id"_s, paperId},
        {u"mode"_s, practiceModeCode(mode)},
        {u"completed_at"_s, formatTimestamp(completedAt)},
        {u"total_questions"_s, totalQuestions},
        {u"answered_count"_s, answeredCount},
        {u"correct_count"_s, correctCount},
        {u"wrong_question_uuids"_s, QJsonArray::fromStringList(wrongQuestionUuids)},
        {u"module_key"_s, moduleKey},
        {u"weighted_score"_s, weightedScore},
        {u"clb_level"_s, clbLevel},
        {u"cefr_level"_s, cefrLevel},
    };
}

QJsonObject PaperAttemptSummary::toJson() const {
    QJsonObject out;
    for (const auto& [key, value] : toJsonMembers())
        out.insert(key, value);
    return out;
}

QByteArray PaperAttemptSummary::toJsonText() const {
    return orderedJsonObjectText(toJsonMembers());
}

// ---- PaperAttemptHistoryState ----

QString PaperAttemptHistoryState::_composeEntryKey(const QString& moduleKey,
                                                   const QString& paperId) {
    QString module = normalizedModuleKey(moduleKey);
    if (module.isEmpty())
        module = u"unknown"_s;
    return module + u"::" + paperId.trimmed();
}

std::optional<PaperAttemptSummary>
PaperAttemptHistoryState::_latestAttemptForPaperIds(const QString& moduleKey,
                                                    const QStringList& paperIds) const {
    QSet<QString> ids;
    for (const QString& id : paperIds) {
        QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            ids.insert(std::move(trimmed));
    }
    if (ids.isEmpty())
        return std::nullopt;
    const QString module = normalizedModuleKey(moduleKey);
    const PaperAttemptSummary* latest = nullptr;
    for (const auto& entry : entries) {
        const PaperAttemptSummary& s = entry.second;
        if (!ids.contains(s.paperId.trimmed()))
            continue;
        if (!module.isEmpty() && normalizedModuleKey(s.moduleKey) != module)
            continue;
        if (!latest || s.completedAt.isAfter(latest->completedAt))
            latest = &s;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

QList<PaperAttemptSummary>
PaperAttemptHistoryState::_filteredAttempts(const QString& moduleKey) const {
    const QString module = normalizedModuleKey(moduleKey);
    QList<PaperAttemptSummary> out;
    for (const auto& entry : entries) {
        const PaperAttemptSummary& s = entry.second;
        if (QStringView(s.paperId).trimmed().isEmpty())
            continue;
        if (!module.isEmpty() && normalizedModuleKey(s.moduleKey) != module)
            continue;
        out.append(s);
    }
    return out;
}

bool PaperAttemptHistoryState::hasAttemptForPaper(const QString& paperId,
                                                  const QString& moduleKey) const {
    return _latestAttemptForPaperIds(moduleKey, {paperId}).has_value();
}

bool PaperAttemptHistoryState::hasAttemptForAnyPaperIds(const QStringList& paperIds,
                                                        const QString& moduleKey) const {
    return _latestAttemptForPaperIds(moduleKey, paperIds).has_value();
}

int PaperAttemptHistoryState::lastWrongCountForPaper(const QString& paperId,
                                                     const QString& moduleKey) const {
    return lastWrongCountForAnyPaperIds({paperId}, moduleKey);
}

int PaperAttemptHistoryState::lastWrongCountForAnyPaperIds(const QStringList& paperIds,
                                                           const QString& moduleKey) const {
    const auto latest = _latestAttemptForPaperIds(moduleKey, paperIds);
    return latest ? latest->wrongCount() : 0;
}

QStringList PaperAttemptHistoryState::lastWrongUuidsForPaper(const QString& paperId,
                                                             const QString& moduleKey) const {
    const auto latest = _latestAttemptForPaperIds(moduleKey, {paperId});
    return latest ? latest->wrongQuestionUuids : QStringList();
}

bool PaperAttemptHistoryState::containsWrongQuestionUuid(const QString& questionUuid,
                                                         const QString& moduleKey) const {
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return false;
    for (const PaperAttemptSummary& s : _filteredAttempts(moduleKey)) {
        for (const QString& wrong : s.wrongQuestionUuids) {
            if (QStringView(wrong).trimmed() == uuid)
                return true;
        }
    }
    return false;
}

// ---- PaperAttemptHistoryNotifier ----

PaperAttemptHistoryNotifier::PaperAttemptHistoryNotifier(std::shared_ptr<Clock> clock,
                                                         QObject* parent)
    : Notifier(PaperAttemptHistoryState(), parent)
    , m_clock(std::move(clock)) {}

PaperAttemptSummary PaperAttemptHistoryNotifier::summaryFromSession(const ExamSessionState& session,
                                                                    const Timestamp& completedAt) {
    PaperAttemptSummary s;
    s.paperId = session.paperId;
    s.mode = session.mode;
    s.completedAt = completedAt;
    s.totalQuestions = session.totalQuestions();
    s.answeredCount = session.answeredCount();
    int correct = 0;
    for (const ListeningQuestion& q : session.questions) {
        const auto answer = session.answersByQuestionUuid.constFind(q.uuid);
        if (answer != session.answersByQuestionUuid.cend() && q.isCorrectAnswer(*answer))
            ++correct;
        else
            s.wrongQuestionUuids.append(q.uuid);
    }
    s.correctCount = correct;
    if (!session.questions.isEmpty())
        s.moduleKey = questionCategoryName(session.questions.constFirst().category);
    const ListeningScoreSummary score = session.scoreSummary();
    s.weightedScore = score.weightedScore;
    s.clbLevel = score.clbLevel;
    s.cefrLevel = score.cefrLevel;
    return s;
}

void PaperAttemptHistoryNotifier::recordFromSession(const ExamSessionState& session) {
    if (!session.isFinished() || session.paperId.isEmpty() ||
        session.mode == PracticeMode::wrongBook) {
        return;
    }
    const Timestamp completedAt =
        Timestamp::fromDateTime(session.submittedAt ? *session.submittedAt : m_clock->now());
    PaperAttemptSummary summary = summaryFromSession(session, completedAt);
    const QString key =
        PaperAttemptHistoryState::_composeEntryKey(summary.moduleKey, summary.paperId);
    // Recording the very summary already stored changes nothing.
    if (const PaperAttemptSummary* stored = state().entries.find(key); stored && *stored == summary)
        return;
    PaperAttemptHistoryState next = state();
    next.entries.insert(key, std::move(summary));
    publish(std::move(next));
}

void PaperAttemptHistoryNotifier::replaceWithSummaries(
    const QList<PaperAttemptSummary>& summaries) {
    PaperAttemptHistoryState next;
    next.entries.reserve(summaries.size());
    for (const PaperAttemptSummary& s : summaries) {
        if (s.paperId.isEmpty())
            continue;
        const QString key = PaperAttemptHistoryState::_composeEntryKey(s.moduleKey, s.paperId);
        const PaperAttemptSummary* stored = next.entries.find(key);
        if (!stored || s.completedAt.isAfter(stored->completedAt))
            next.entries.insert(key, s);
    }
    publish(std::move(next));
}

void PaperAttemptHistoryNotifier::removeWrongQuestionUuid(const QString& moduleKey,
                                                          const QString& questionUuid) {
    const QString uuid = questionUuid.trimmed();
    if (uuid.isEmpty())
        return;
    const QString module = normalizedModuleKey(moduleKey);
    // The copy shares the current map until the first change detaches it.
    PaperAttemptHistoryState next = state();
    bool changed = false;
    for (const auto& [key, summary] : state().entries) {
        if (!module.isEmpty() && normalizedModuleKey(summary.moduleKey) != module)
            continue;
        QStringList kept;
        bool removed = false;
        for (const QString& wrong : summary.wrongQuestionUuids) {
            if (QStringView(wrong).trimmed() == uuid)
                removed = true;
            else
                kept.append(wrong);
        }
        if (!removed)
            continue;
        PaperAttemptSummary shortened = summary;
        shortened.wrongQuestionUuids = std::move(kept);
        next.entries.insert(key, std::move(shortened));
        changed = true;
    }
    if (changed)
        publish(std::move(next));
}

void PaperAttemptHistoryNotifier::clearByModule(const QString& moduleKey) {
    const QString module = normalizedModuleKey(moduleKey);
    if (module.isEmpty())
        return;
    PaperAttemptHistoryState next;
    next.entries.reserve(state().entries.size());
    for (const auto& [key, summary] : state().entries) {
        if (normalizedModuleKey(summary.moduleKey) != module)
            next.entries.appendUnique(key, summary);
    }
    if (next.entries.size() != state().entries.size())
        publish(std::move(next));
}

} // namespace marlevo
