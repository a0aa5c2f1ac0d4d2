/*
 * Turns a practice request into a SessionPlan: either one paper's wrong-book session built from
 * its last attempt's wrong uuids, or a module-wide one gathered from each catalogue paper that the
 * wrong book names. Both planners pick questions through _orderedWrongQuestions, so the questions
 * keep each paper's own order. The global planner matches catalogue entries to wrong-book records
 * through _paperAliases, loads the matching papers one after another and may shuffle and cut the
 * result to a sample. A plan without a paper carries only a message, and startPlannedSession
 * ignores it.
 */
#include "application/wrong_book_sessions.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <random>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

QList<ListeningQuestion> _orderedWrongQuestions(const QList<ListeningQuestion>& questions,
                                                const QStringList& uuids) {
    // Used for lookups by uuid, so repeated uuids in the list count once.
    const QSet<QString> wanted(uuids.cbegin(), uuids.cend());
    QHash<QString, qsizetype> position;
    // Later inserts overwrite earlier ones, so for questions a,b,a the map holds a=2 and b=1.
    for (qsizetype i = 0; i < questions.size(); ++i)
        position.insert(questions.at(i).uuid, i); // the last position of a repeated uuid
    QList<ListeningQuestion> out;
    for (const ListeningQuestion& q : questions) {
        if (wanted.contains(q.uuid))
            out.append(q);
    }
    // Filtering already gives paper order; the stable sort changes it only for repeated uuids:
    // with a,b,a selected, the result is b,a,a.
    std::stable_sort(out.begin(), out.end(),
                     [&position](const ListeningQuestion& a, const ListeningQuestion& b) {
                         return position.value(a.uuid) < position.value(b.uuid);
                     });
    return out;
}

QStringList _paperAliases(const ListeningTestMetadata& entry) {
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression testNumber(u"test\\d+"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    const QString paperId = entry.paperId.trimmed();
    const QRegularExpressionMatch match = testNumber.match(paperId);
    QStringList aliases;
    // The order sets lookup priority: display id, then paper id, then a lower-cased match such as
    // "test2" from "Cam18_Test2"; blanks and repeats are dropped.
    for (const QString& alias : {entry.displayId.trimmed(), paperId,
                                 match.hasMatch() ? match.captured(0).toLower() : QString()}) {
        if (!alias.isEmpty() && !aliases.contains(alias))
            aliases.append(alias);
    }
    return aliases;
}

SessionPlan planPaperSession(PracticeMode mode, const ListeningPaper& paper,
                             const QString& moduleKey, const PaperAttemptHistoryState& history,
                             const QString& wrongBookModeLabel) {
    // Other modes get the paper unchanged and no message.
    if (mode != PracticeMode::wrongBook)
        return {.paper = paper, .mode = mode, .messageKey = {}, .failureText = {}};

    const bool attempted = history.hasAttemptForPaper(paper.id, moduleKey);
    const QStringList wrongUuids = history.lastWrongUuidsForPaper(paper.id, moduleKey);
    // No recorded wrong questions: relaxed practice, with a message chosen by whether the paper
    // was ever attempted.
    if (wrongUuids.isEmpty()) {
        return {.paper = paper,
                .mode = PracticeMode::relaxed,
                .messageKey = attempted ? u"paper_wrongbook_no_wrong_fallback"_s
                                        : u"paper_wrongbook_fallback"_s,
                .failureText = {}};
    }
    const QList<ListeningQuestion> questions = _orderedWrongQuestions(paper.questions, wrongUuids);
    // Uuids were recorded, but none of them is among the current paper's questions.
    if (questions.isEmpty()) {
        return {.paper = paper,
                .mode = PracticeMode::relaxed,
                .messageKey = u"paper_wrongbook_data_unavailable"_s,
                .failureText = {}};
    }
    ListeningPaper wrongPaper = paper;
    wrongPaper.id = paper.id + u"_wrongbook_local"_s;
    wrongPaper.title = paper.title + u" - "_s + wrongBookModeLabel;
    wrongPaper.questions = questions;
    return {
        .paper = wrongPaper, .mode = PracticeMode::wrongBook, .messageKey = {}, .failureText = {}};
}

namespace {

// The module's wrong uuids of a catalogue entry, over all its aliases.
QStringList wrongUuidsForPaper(const QStringList& aliases,
                               const OrderedMap<QString, QStringList>& byPaper) {
    QStringList out;
    for (const QString& alias : aliases) {
        const QStringList* uuids = byPaper.find(alias);
        if (!uuids)
            continue;
        // Uuids are trimmed before comparing, and one found under several aliases is kept once, at
        // its first place.
        for (const QString& uuid : *uuids) {
            const QString trimmed = uuid.trimmed();
            if (!trimmed.isEmpty() && !out.contains(trimmed))
                out.append(trimmed);
        }
    }
    return out;
}

SessionPlan message(QString key, QString failureText = {}) {
    return {.paper = std::nullopt,
            .mode = PracticeMode::wrongBook,
            .messageKey = std::move(key),
            .failureText = std::move(failureText)};
}

} // namespace

QCoro::Task<SessionPlan> planGlobalWrongBookSession(GlobalWrongBookRequest request,
                                                    ListeningRepository* repository) {
    const OrderedMap<QString, QStringList> byPaper =
        request.book.questionUuidsByPaper(request.moduleKey);
    if (byPaper.isEmpty())
        co_return message(u"wrongbook_empty"_s);

    int durationMinutes = request.defaultDurationMinutes;
    ListeningScoringProfile scoring = ListeningScoringProfile::defaultProfile();
    QList<ListeningQuestion> collected;
    bool failed = false;
    QString failure;
    try {
        // Papers load one at a time in catalogue order, and only those whose aliases reach at
        // least one wrong uuid.
        for (const ListeningTestMetadata& entry : request.catalogue) {
            const QStringList uuids = wrongUuidsForPaper(_paperAliases(entry), byPaper);
            if (uuids.isEmpty())
                continue;
            const ListeningPaper paper = co_await repository->loadPaper(entry.displayId);
            // Each load overwrites these, so the session takes the scoring and duration of the
            // last paper loaded; if none loads, the defaults stay.
            scoring = paper.scoring;
            durationMinutes = paper.durationMinutes;
            collected.append(_orderedWrongQuestions(paper.questions, uuids));
        }
    } catch (const std::exception& e) {
        // The failure is only recorded here and becomes a message after the try, so the first
        // failing load ends the plan with no partial session.
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (failed)
        co_return message(u"error"_s, failure);
    // The book's papers matched no catalogue entry, or none of their uuids is left in the loaded
    // papers.
    if (collected.isEmpty())
        co_return message(u"wrongbook_empty"_s);

    // Any size of 1 or more marks the plan as a sample for its id and title, even when the size is
    // not below the pool: size 39 with 20 collected keeps all 20, unshuffled, under the sample
    // title.
    const bool sample = request.randomSampleSize.has_value() && *request.randomSampleSize >= 1;
    QList<ListeningQuestion> questions = collected;
    if (request.randomSampleSize && *request.randomSampleSize > 0 &&
        *request.randomSampleSize < collected.size()) {
        // A fresh, securely seeded engine on each call gives each sample a different draw.
        std::mt19937 random(QRandomGenerator::securelySeeded().generate());
        std::shuffle(questions.begin(), questions.end(), random);
        // Keeping the first N of the shuffled list gives a uniform random subset.
        questions.resize(*request.randomSampleSize);
    }

    ListeningPaper paper;
    paper.id =
        (sample ? u"global_wrongbook_sample_"_s : u"global_wrongbook_"_s) + request.moduleKey;
    paper.title =
        (sample ? request.sampleTitle : request.allPapersTitle) + u" · "_s + request.moduleLabel;
    paper.category = request.moduleKey;
    paper.durationMinutes = durationMinutes;
    paper.scoring = scoring;
    paper.questions = questions;
    co_return SessionPlan{
        .paper = paper, .mode = PracticeMode::wrongBook, .messageKey = {}, .failureText = {}};
}

void startPlannedSession(const SessionPlan& plan, PracticeModeNotifier& practiceMode,
                         ExamSessionNotifier& session) {
    if (!plan.paper)
        return;
    // The mode is set before the engine starts the session.
    practiceMode.setMode(plan.mode);
    session.startSession(plan.mode, *plan.paper);
}

} // namespace marlevo
