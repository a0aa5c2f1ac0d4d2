/*
 * Exercises the learner's per-paper attempt history. PaperAttemptHistoryNotifier turns finished
 * sessions, or lists of saved summaries, into a PaperAttemptHistoryState keyed by normalised
 * module and paper, and publishes Observable::changed when it does so. The state then answers
 * queries about the latest attempts and the wrong questions. A FakeClock supplies the time when a
 * session has no submission time. Summaries are also checked for lenient reading from JSON and for
 * a fixed member order when written.
 */
#include "application/paper_attempt_history_notifier.h"
#include "records/session_fixtures.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

// Registers the types used as data-table columns so that addColumn and QFETCH accept them.
Q_DECLARE_METATYPE(marlevo::PaperAttemptSummary)
Q_DECLARE_METATYPE(marlevo::ExamSessionStatus)
Q_DECLARE_METATYPE(marlevo::PracticeMode)
Q_DECLARE_METATYPE(marlevo::Timestamp)

namespace {

// totalQuestions is set to the length of the wrong list and the other counts keep their defaults,
// so two summaries differ only in the fields given here.
PaperAttemptSummary summary(const QString& moduleKey, const QString& paperId, const QDateTime& at,
                            const QStringList& wrong = {}) {
    PaperAttemptSummary s;
    s.moduleKey = moduleKey;
    s.paperId = paperId;
    s.completedAt = Timestamp::fromDateTime(at);
    s.wrongQuestionUuids = wrong;
    s.totalQuestions = static_cast<int>(wrong.size());
    return s;
}

// Inserts each summary under its composed key without going through the notifier, so no
// latest-wins selection or publishing happens. Callers pass summaries whose keys are all distinct.
PaperAttemptHistoryState stateOf(const QList<PaperAttemptSummary>& summaries) {
    PaperAttemptHistoryState state;
    for (const PaperAttemptSummary& s : summaries)
        state.entries.insert(PaperAttemptHistoryState::_composeEntryKey(s.moduleKey, s.paperId), s);
    return state;
}

QString describe(const PaperAttemptSummary& s) {
    return QString::fromUtf8(s.toJsonText());
}

// Summaries are compared with ==, and on failure both sides are printed as their JSON text.
#define COMPARE_SUMMARY(actual, expected)                                                          \
    QVERIFY2((actual) == (expected), qPrintable(u"\n   actual: "_s + describe(actual) +            \
                                                u"\n expected: "_s + describe(expected)))

// Gives one line per entry in state order, as key=uuids joined by commas without trimming, so
// blanks around a stored uuid stay visible, e.g. listening::p1=u1, u2 ,u1.
QStringList wrongLists(const PaperAttemptHistoryState& state) {
    QStringList out;
    for (const auto& [key, s] : state.entries)
        out.append(key + u"=" + s.wrongQuestionUuids.join(u','));
    return out;
}

} // namespace

class TestAttemptHistory : public QObject {
    Q_OBJECT

private slots:
    void entryKey_data();
    void entryKey();
    void recordsOnlyFinishedPracticeSessions_data();
    void recordsOnlyFinishedPracticeSessions();
    void recordBuildsTheSummary();
    void recordWithoutQuestionsOrSubmissionTime();
    void recordReplacesInPlaceWhateverTheTime();
    void replaceKeepsTheStrictlyLatest_data();
    void replaceKeepsTheStrictlyLatest();
    void replaceKeepsFirstPositionAndAlwaysPublishes();
    void removeWrongQuestionUuid_data();
    void removeWrongQuestionUuid();
    void clearByModule_data();
    void clearByModule();
    void latestAttemptQueries_data();
    void latestAttemptQueries();
    void containsWrongQuestionUuid_data();
    void containsWrongQuestionUuid();
    void readsJsonLeniently_data();
    void readsJsonLeniently();
    void writesJsonInOrder_data();
    void writesJsonInOrder();
};

// The module is trimmed and lower-cased, and a blank module becomes unknown. The paper id is only
// trimmed and keeps its case. The two are joined by ::.
void TestAttemptHistory::entryKey_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("key");
    QTest::newRow("trimmed and lower-cased")
        << u" Listening "_s << u"test12 "_s << u"listening::test12"_s;
    QTest::newRow("blank module") << u"  "_s << u"p1"_s << u"unknown::p1"_s;
    QTest::newRow("paper case kept") << u"READING"_s << u" Test3"_s << u"reading::Test3"_s;
}

void TestAttemptHistory::entryKey() {
    QFETCH(QString, moduleKey);
    QFETCH(QString, paperId);
    QFETCH(QString, key);
    QCOMPARE(PaperAttemptHistoryState::_composeEntryKey(moduleKey, paperId), key);
}

// Only submitted or timed-out sessions in mock-exam or relaxed mode are recorded, under the module
// of their questions (listening here). Wrong-book practice, unfinished sessions and an empty paper
// id leave the history untouched. A paper id of a single blank is still recorded, under
// listening::, because only an empty id is refused.
void TestAttemptHistory::recordsOnlyFinishedPracticeSessions_data() {
    QTest::addColumn<ExamSessionStatus>("status");
    QTest::addColumn<PracticeMode>("mode");
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("expectedKey"); // empty: nothing recorded

    using S = ExamSessionStatus;
    using M = PracticeMode;
    QTest::newRow("submitted mock")
        << S::submitted << M::mockExam << u"test1"_s << u"listening::test1"_s;
    QTest::newRow("timed out") << S::timeUp << M::mockExam << u"test1"_s << u"listening::test1"_s;
    QTest::newRow("relaxed") << S::submitted << M::relaxed << u"test1"_s << u"listening::test1"_s;
    QTest::newRow("blank id is not empty")
        << S::submitted << M::relaxed << u" "_s << u"listening::"_s;
    QTest::newRow("running") << S::running << M::mockExam << u"test1"_s << QString();
    QTest::newRow("idle") << S::idle << M::mockExam << u"test1"_s << QString();
    QTest::newRow("wrong-book practice") << S::submitted << M::wrongBook << u"test1"_s << QString();
    QTest::newRow("empty paper id") << S::submitted << M::mockExam << QString() << QString();
}

void TestAttemptHistory::recordsOnlyFinishedPracticeSessions() {
    QFETCH(ExamSessionStatus, status);
    QFETCH(PracticeMode, mode);
    QFETCH(QString, paperId);
    QFETCH(QString, expectedKey);

    // A default FakeClock is enough here because every plan carries a submission time.
    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    QSignalSpy changed(&history, &Observable::changed);
    // Three questions: one unanswered, one wrong and one right.
    SessionPlan plan = sessionOf(3, 1, 1);
    plan.status = status;
    plan.mode = mode;
    plan.paperId = paperId;
    history.recordFromSession(finishedSession(plan));

    if (expectedKey.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QVERIFY(history.state().entries.isEmpty());
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(history.state().entries.keys(), QStringList{expectedKey});
        QCOMPARE(history.state().entries.find(expectedKey)->mode, mode);
    }
}

void TestAttemptHistory::recordBuildsTheSummary() {
    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    SessionPlan plan;
    // The entry key uses the trimmed paper id, but the summary keeps the paper id exactly as
    // given.
    plan.paperId = u" Test5 "_s;
    plan.mode = PracticeMode::relaxed;
    plan.submittedAt = localTime(14, 5, 9, 120);
    const auto reading = QuestionCategory::reading;
    plan.questions = {question(u"u1"_s, u"b"_s, reading), question(u"u2"_s, u"c"_s, reading),
                      question(u"u3"_s, u"a"_s, reading), question(u"u4"_s, u"d"_s, reading),
                      question(u"u5"_s, u"a"_s, QuestionCategory::listening)};
    // u1 right in the other case, u2 wrong, u3 unanswered, u4 an empty answer,
    // u5 right; an answer to a question not in the session still counts as answered.
    plan.answers = {{u"u1"_s, u"B"_s},
                    {u"u2"_s, u"a"_s},
                    {u"u4"_s, QString()},
                    {u"u5"_s, u"a"_s},
                    {u"gone"_s, u"a"_s}};
    const ExamSessionState session = finishedSession(plan);
    history.recordFromSession(session);

    QCOMPARE(history.state().entries.keys(), QStringList{u"reading::Test5"_s});
    const PaperAttemptSummary& s = history.state().entries.entries().first().second;
    const ListeningScoreSummary score = session.scoreSummary();
    PaperAttemptSummary expected;
    expected.paperId = u" Test5 "_s;
    expected.mode = PracticeMode::relaxed;
    expected.completedAt = Timestamp::fromDateTime(localTime(14, 5, 9, 120));
    expected.totalQuestions = 5;
    // answeredCount counts all five entries of the answer map, including u4's empty answer and the
    // answer for gone. correctCount is 2: u1 matches b regardless of case, plus u5.
    expected.answeredCount = 5;
    expected.correctCount = 2;
    // Wrong, unanswered and empty-answered questions all go into the wrong list, in question
    // order.
    expected.wrongQuestionUuids = {u"u2"_s, u"u3"_s, u"u4"_s};
    // The four reading questions make the module reading, despite one listening question.
    expected.moduleKey = u"reading"_s;
    // The score fields are taken from the session's own score summary rather than recomputed here.
    expected.weightedScore = score.weightedScore;
    expected.clbLevel = score.clbLevel;
    expected.cefrLevel = score.cefrLevel;
    COMPARE_SUMMARY(s, expected);
    QCOMPARE(s.wrongCount(), 3);
    QVERIFY(s.weightedScore > 0);
}

void TestAttemptHistory::recordWithoutQuestionsOrSubmissionTime() {
    auto clock = std::make_shared<FakeClock>(localTime(18, 30));
    PaperAttemptHistoryNotifier history(clock);
    SessionPlan plan;
    plan.paperId = u"p0"_s;
    plan.submittedAt.reset();
    // With no submission time the clock's time is used, and a session without questions is still
    // recorded, with zero counts, under the listening module.
    history.recordFromSession(finishedSession(plan));

    const PaperAttemptSummary* s = history.state().entries.find(u"listening::p0"_s);
    QVERIFY(s);
    QCOMPARE(s->completedAt, Timestamp::fromDateTime(localTime(18, 30)));
    QCOMPARE(s->totalQuestions, 0);
    QCOMPARE(s->answeredCount, 0);
    QCOMPARE(s->correctCount, 0);
    QVERIFY(s->wrongQuestionUuids.isEmpty());
}

void TestAttemptHistory::recordReplacesInPlaceWhateverTheTime() {
    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    QSignalSpy changed(&history, &Observable::changed);
    // first has two wrong answers at noon, second has one unanswered question at eight, and other
    // is a separate paper.
    SessionPlan first = sessionOf(4, 0, 2);
    first.submittedAt = localTime(12);
    SessionPlan other = sessionOf(4, 0, 0);
    other.paperId = u"test2"_s;
    SessionPlan second = sessionOf(4, 1, 0);
    second.submittedAt = localTime(8); // earlier, and still it replaces

    history.recordFromSession(finishedSession(first));
    history.recordFromSession(finishedSession(other));
    history.recordFromSession(finishedSession(second));
    // Each of the three records published, and test1 keeps its first position even though second
    // replaced it.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(history.state().entries.keys(),
             (QStringList{u"listening::test1"_s, u"listening::test2"_s}));
    const PaperAttemptSummary* s = history.state().entries.find(u"listening::test1"_s);
    // The earlier second session replaced the later one, so recordFromSession keeps the most
    // recent recording, not the latest completion time.
    QCOMPARE(s->completedAt, Timestamp::fromDateTime(localTime(8)));
    QCOMPARE(s->wrongQuestionUuids, QStringList{u"q01"_s});

    // The same finished session again changes nothing and wakes no one.
    history.recordFromSession(finishedSession(second));
    QCOMPARE(changed.count(), 3);
}

// Within one replacement list, a duplicate key replaces the kept summary only when its completedAt
// is strictly later. Equal times keep the earlier entry in the list, and one millisecond later is
// already enough to win.
void TestAttemptHistory::replaceKeepsTheStrictlyLatest_data() {
    QTest::addColumn<QDateTime>("firstAt");
    QTest::addColumn<QDateTime>("secondAt");
    QTest::addColumn<int>("winner");
    QTest::newRow("later second wins") << localTime(10) << localTime(11) << 1;
    QTest::newRow("earlier second loses") << localTime(11) << localTime(10) << 0;
    QTest::newRow("equal times keep the first") << localTime(10) << localTime(10) << 0;
    QTest::newRow("one millisecond later wins") << localTime(10) << localTime(10, 0, 0, 1) << 1;
}

void TestAttemptHistory::replaceKeepsTheStrictlyLatest() {
    QFETCH(QDateTime, firstAt);
    QFETCH(QDateTime, secondAt);
    QFETCH(int, winner);
    // Both normalise to the key listening::p1.
    const QList<PaperAttemptSummary> given = {
        summary(u"LISTENING"_s, u"p1"_s, firstAt, {u"a"_s}),
        summary(u"listening"_s, u"p1 "_s, secondAt, {u"b"_s}),
    };
    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    history.replaceWithSummaries(given);
    QCOMPARE(history.state().entries.keys(), QStringList{u"listening::p1"_s});
    // The winner is stored exactly as given, with its own unnormalised module and paper id, not
    // rebuilt from the key.
    COMPARE_SUMMARY(*history.state().entries.find(u"listening::p1"_s), given.at(winner));
}

void TestAttemptHistory::replaceKeepsFirstPositionAndAlwaysPublishes() {
    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    QSignalSpy changed(&history, &Observable::changed);
    // The listening::test1 entry recorded here is dropped by the replacement below, which starts
    // from an empty history.
    history.recordFromSession(finishedSession(sessionOf(2, 0, 1)));
    QCOMPARE(changed.count(), 1);

    const PaperAttemptSummary later = summary(u"reading"_s, u"p1"_s, localTime(12));
    history.replaceWithSummaries({
        summary(u"reading"_s, u"p1"_s, localTime(10)),
        summary(u"listening"_s, u"p2"_s, localTime(10)),
        summary(u"listening"_s, QString(), localTime(10)), // no paper id: skipped
        later,
    });
    QCOMPARE(changed.count(), 2);
    // reading::p1 stays where its first summary placed it but holds the later summary, and the
    // summary without a paper id leaves no entry.
    QCOMPARE(history.state().entries.keys(), (QStringList{u"reading::p1"_s, u"listening::p2"_s}));
    COMPARE_SUMMARY(*history.state().entries.find(u"reading::p1"_s), later);

    // A whole replacement publishes even when it changes nothing.
    const PaperAttemptHistoryState before = history.state();
    history.replaceWithSummaries(before.entries.values());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(history.state(), before);
    // An empty list clears the history and still publishes.
    history.replaceWithSummaries({});
    QCOMPARE(changed.count(), 4);
    QVERIFY(history.state().entries.isEmpty());
}

void TestAttemptHistory::removeWrongQuestionUuid_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QStringList>("expected"); // empty: unchanged, nothing published

    // The uuid and each stored uuid are compared trimmed, so " u2 " leaves p1, while the reading
    // entry and the blank-module entry are untouched.
    QTest::newRow("one module") << u"listening"_s << u"u2"_s
                                << QStringList{u"listening::p1=u1,u1"_s, u"reading::p2=u2"_s,
                                               u"unknown::p3=u2"_s};
    // The module key is normalised before matching, and uuids that survive keep their blanks.
    QTest::newRow("module key normalised")
        << u" Reading "_s << u"u2"_s
        << QStringList{u"listening::p1=u1, u2 ,u1"_s, u"reading::p2="_s, u"unknown::p3=u2"_s};
    // A blank module key removes the uuid from every entry, and " u2" is trimmed before matching.
    QTest::newRow("blank module matches all")
        << u" "_s << u" u2"_s
        << QStringList{u"listening::p1=u1,u1"_s, u"reading::p2="_s, u"unknown::p3="_s};
    QTest::newRow("every occurrence goes")
        << QString() << u"u1"_s
        << QStringList{u"listening::p1= u2 "_s, u"reading::p2=u2"_s, u"unknown::p3=u2"_s};
    // An unknown uuid, a blank uuid or an unmatched module leaves the state equal and publishes
    // nothing.
    QTest::newRow("unknown uuid") << u"listening"_s << u"u9"_s << QStringList();
    QTest::newRow("blank uuid") << QString() << u"  "_s << QStringList();
    QTest::newRow("other module") << u"grammar"_s << u"u2"_s << QStringList();
    // The entry stored with a blank module key is filed under "unknown::" but
    // its own module key stays blank.
    QTest::newRow("unknown is not blank") << u"unknown"_s << u"u2"_s << QStringList();
}

void TestAttemptHistory::removeWrongQuestionUuid() {
    QFETCH(QString, moduleKey);
    QFETCH(QString, uuid);
    QFETCH(QStringList, expected);

    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    // The wrong lists hold blanks and a repeat on purpose: p1 lists u1 twice plus " u2 ", and p3
    // has a blank module key.
    history.replaceWithSummaries({
        summary(u"listening"_s, u"p1"_s, localTime(10), {u"u1"_s, u" u2 "_s, u"u1"_s}),
        summary(u"READING"_s, u"p2"_s, localTime(10), {u"u2"_s}),
        summary(QString(), u"p3"_s, localTime(10), {u"u2"_s}),
    });
    const PaperAttemptHistoryState before = history.state();
    QSignalSpy changed(&history, &Observable::changed);
    history.removeWrongQuestionUuid(moduleKey, uuid);

    if (expected.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(history.state(), before);
        return;
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(wrongLists(history.state()), expected);
    // Only the wrong list changes.
    const PaperAttemptSummary& p1 = *history.state().entries.find(u"listening::p1"_s);
    // totalQuestions was 3, from the wrong list summary() was given, and it is not recomputed when
    // uuids are removed.
    QCOMPARE(p1.totalQuestions, 3);
    QCOMPARE(p1.completedAt, Timestamp::fromDateTime(localTime(10)));
}

// Modules are normalised on both sides, so Reading clears both reading and " READING ". Unlike
// removeWrongQuestionUuid, a blank key clears nothing rather than everything, and unknown does not
// reach p4, whose module key is blank.
void TestAttemptHistory::clearByModule_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QStringList>("kept"); // empty: unchanged, nothing published

    QTest::newRow("capital R") << u"Reading"_s << QStringList{u"listening::p1"_s, u"unknown::p4"_s};
    QTest::newRow("listening") << u" listening "_s
                               << QStringList{u"reading::p2"_s, u"reading::p3"_s, u"unknown::p4"_s};
    QTest::newRow("blank key clears nothing") << u"  "_s << QStringList();
    QTest::newRow("no such module") << u"grammar"_s << QStringList();
    QTest::newRow("unknown is not blank") << u"unknown"_s << QStringList();
}

void TestAttemptHistory::clearByModule() {
    QFETCH(QString, moduleKey);
    QFETCH(QStringList, kept);

    PaperAttemptHistoryNotifier history(std::make_shared<FakeClock>());
    history.replaceWithSummaries({
        summary(u"listening"_s, u"p1"_s, localTime(10)),
        summary(u"reading"_s, u"p2"_s, localTime(10)),
        summary(u" READING "_s, u"p3"_s, localTime(10)),
        summary(u""_s, u"p4"_s, localTime(10)),
    });
    const PaperAttemptHistoryState before = history.state();
    QSignalSpy changed(&history, &Observable::changed);
    history.clearByModule(moduleKey);

    if (kept.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(history.state(), before);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(history.state().entries.keys(), kept);
    }
}

// Paper ids are trimmed but case-sensitive, the module is normalised, and a blank module searches
// every module. Among several matching entries, the one with the latest completedAt gives the
// answer.
void TestAttemptHistory::latestAttemptQueries_data() {
    QTest::addColumn<QStringList>("paperIds");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QStringList>("expectedWrong"); // {"-"}: no attempt

    // "-" marks rows with no attempt, because an empty list means an attempt with no wrong
    // answers.
    const QStringList none{u"-"_s};
    QTest::newRow("one paper") << QStringList{u"test1"_s} << u"listening"_s
                               << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("ids trimmed, module normalised")
        << QStringList{u" test1 "_s} << u" LISTENING"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("paper case kept") << QStringList{u"TEST1"_s} << u"listening"_s << none;
    // test1 was attempted in listening at 10 and in reading at 11, so with no module the reading
    // attempt and its c win.
    QTest::newRow("blank module: latest of all")
        << QStringList{u"test1"_s} << QString() << QStringList{u"c"_s};
    QTest::newRow("other module") << QStringList{u"test1"_s} << u"grammar"_s << none;
    QTest::newRow("latest of aliases")
        << QStringList{u"test1"_s, u"T1"_s} << u"listening"_s << QStringList{u"d"_s};
    // test2 and T2 both completed at 9, and the tie goes to test2, which comes first in the state.
    QTest::newRow("equal times: first in map order")
        << QStringList{u"test2"_s, u"T2"_s} << u"listening"_s << QStringList{u"e"_s};
    QTest::newRow("attempt without wrong answers")
        << QStringList{u"test3"_s} << u"listening"_s << QStringList();
    QTest::newRow("empty list") << QStringList() << QString() << none;
    QTest::newRow("blank ids only") << QStringList{u" "_s, QString()} << QString() << none;
}

void TestAttemptHistory::latestAttemptQueries() {
    QFETCH(QStringList, paperIds);
    QFETCH(QString, moduleKey);
    QFETCH(QStringList, expectedWrong);

    const PaperAttemptHistoryState state = stateOf({
        summary(u"listening"_s, u"test1"_s, localTime(10), {u"a"_s, u"b"_s}),
        summary(u"reading"_s, u"test1"_s, localTime(11), {u"c"_s}),
        summary(u"listening"_s, u"T1"_s, localTime(12), {u"d"_s}),
        summary(u"listening"_s, u"test2"_s, localTime(9), {u"e"_s}),
        summary(u"listening"_s, u"T2"_s, localTime(9), {u"f"_s}),
        summary(u"listening"_s, u"test3"_s, localTime(9)),
    });
    // Without an attempt, both wrong-count queries give 0 and the uuid query gives an empty list.
    const bool attempted = expectedWrong != QStringList{u"-"_s};
    const QStringList wrong = attempted ? expectedWrong : QStringList();
    QCOMPARE(state.hasAttemptForAnyPaperIds(paperIds, moduleKey), attempted);
    QCOMPARE(state.lastWrongCountForAnyPaperIds(paperIds, moduleKey),
             static_cast<int>(wrong.size()));
    // The single-paper queries are checked only where one id is given, against the same
    // expectations as the list forms.
    if (paperIds.size() == 1) {
        const QString id = paperIds.first();
        QCOMPARE(state.hasAttemptForPaper(id, moduleKey), attempted);
        QCOMPARE(state.lastWrongCountForPaper(id, moduleKey), static_cast<int>(wrong.size()));
        QCOMPARE(state.lastWrongUuidsForPaper(id, moduleKey), wrong);
    }
}

// Uuids are compared trimmed and case-sensitive on both sides, and module keys are normalised,
// with a blank module meaning any module. The summary with a blank paper id is not matched.
void TestAttemptHistory::containsWrongQuestionUuid_data() {
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<bool>("expected");
    QTest::newRow("listed, trimmed") << u" b "_s << u"Listening"_s << true;
    QTest::newRow("stored with blanks") << u"x"_s << u"listening"_s << true;
    QTest::newRow("other module's") << u"c"_s << u"listening"_s << false;
    QTest::newRow("blank module: any") << u"c"_s << QString() << true;
    QTest::newRow("blank uuid") << u" "_s << QString() << false;
    QTest::newRow("summary without paper id") << u"z"_s << QString() << false;
    QTest::newRow("case kept") << u"B"_s << QString() << false;
}

void TestAttemptHistory::containsWrongQuestionUuid() {
    QFETCH(QString, uuid);
    QFETCH(QString, moduleKey);
    QFETCH(bool, expected);
    const PaperAttemptHistoryState state = stateOf({
        summary(u"listening"_s, u"test1"_s, localTime(10), {u"a"_s, u"b"_s, u" x "_s}),
        summary(u"reading"_s, u"test1"_s, localTime(11), {u"c"_s}),
        summary(u"listening"_s, u"  "_s, localTime(11), {u"z"_s}),
    });
    QCOMPARE(state.containsWrongQuestionUuid(uuid, moduleKey), expected);
}

// fromJson fills each member it can read and keeps the default for members that are absent, null
// or of an unusable type.
void TestAttemptHistory::readsJsonLeniently_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<PaperAttemptSummary>("expected");

    PaperAttemptSummary defaults;
    defaults.paperId = u"p1"_s;
    QTest::newRow("only paper_id") << QByteArray(R"({"paper_id":"p1"})") << defaults;

    PaperAttemptSummary nulls;
    QTest::newRow("nulls take the defaults")
        << QByteArray(R"({"paper_id":null,"module_key":null,"clb_level":null,"cefr_level":null,
                          "mode":null,"completed_at":null,"total_questions":null})")
        << nulls;

    PaperAttemptSummary full;
    full.paperId = u"test3"_s;
    full.mode = PracticeMode::relaxed;
    full.completedAt = Timestamp::fromDateTime(localTime(14, 5, 9, 120));
    // Adds microseconds beyond the milliseconds a QDateTime holds, to check that they survive
    // writing and reading.
    full.completedAt.microsSinceEpoch += 500;
    full.totalQuestions = 39;
    full.answeredCount = 35;
    full.correctCount = 30;
    full.wrongQuestionUuids = {u"a"_s, u"b"_s};
    full.moduleKey = u"reading"_s;
    full.weightedScore = 512;
    full.clbLevel = u"10+"_s;
    full.cefrLevel = u"C1-C2"_s;
    // This row's input is the summary's own JSON text, so it checks a round trip.
    QTest::newRow("complete") << full.toJsonText() << full;

    PaperAttemptSummary loose;
    loose.paperId = u"12"_s;
    loose.mode = PracticeMode::relaxed;
    loose.completedAt = Timestamp::fromDateTime(
        QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 120), QTimeZone::utc()));
    loose.totalQuestions = 39;
    loose.answeredCount = 39;
    loose.correctCount = -3;
    loose.wrongQuestionUuids = {u"7"_s, u"b"_s, QString()};
    loose.moduleKey = QString();
    loose.weightedScore = 0;
    loose.clbLevel = u"7"_s;
    loose.cefrLevel = u"true"_s;
    // Numbers and booleans become text, and numeric strings and fractions become integers
    // truncated toward zero (39.9 gives 39, -3.7 gives -3). Nulls in the uuid array become empty
    // strings, a trailing Z reads as UTC, and text that is not a whole number, such as 12a, gives
    // 0.
    QTest::newRow("text forms and lenient integers")
        << QByteArray(R"({"paper_id":12,"mode":"EASY","completed_at":"2025-03-01T14:05:09.120Z",
                          "total_questions":"39","answered_count":39.9,"correct_count":-3.7,
                          "wrong_question_uuids":[7,"b",null],"module_key":"",
                          "weighted_score":"12a","clb_level":7,"cefr_level":true})")
        << loose;

    PaperAttemptSummary unreadable;
    unreadable.mode = PracticeMode::wrongBook;
    // Unreadable members fall back to their defaults, yet the mode text Mistakes still maps to
    // wrongBook.
    QTest::newRow("unreadable values")
        << QByteArray(R"({"mode":"Mistakes","completed_at":"yesterday","wrong_question_uuids":"a,b",
                          "total_questions":[1],"weighted_score":{"v":1}})")
        << unreadable;

    // completed_at is read only from text, so a number leaves the whole summary at its defaults.
    QTest::newRow("completed_at as a number")
        << QByteArray(R"({"completed_at":12})") << PaperAttemptSummary();
}

void TestAttemptHistory::readsJsonLeniently() {
    QFETCH(QByteArray, json);
    QFETCH(PaperAttemptSummary, expected);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    COMPARE_SUMMARY(PaperAttemptSummary::fromJson(doc.object()), expected);
}

// completed_at is written as local time without a zone suffix, or as UTC with Z. It has three
// fraction digits when the time is a whole number of milliseconds, and six otherwise.
void TestAttemptHistory::writesJsonInOrder_data() {
    QTest::addColumn<Timestamp>("completedAt");
    QTest::addColumn<QString>("text");

    const Timestamp local = Timestamp::fromDateTime(localTime(14, 5, 9, 120));
    const Timestamp utc = Timestamp::fromDateTime(
        QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 120), QTimeZone::utc()));
    QTest::newRow("local, milliseconds") << local << u"2025-03-01T14:05:09.120"_s;
    QTest::newRow("local, microseconds")
        << Timestamp{local.microsSinceEpoch + 500, false} << u"2025-03-01T14:05:09.120500"_s;
    QTest::newRow("utc") << utc << u"2025-03-01T14:05:09.120Z"_s;
    QTest::newRow("utc, microseconds")
        << Timestamp{utc.microsSinceEpoch + 7, true} << u"2025-03-01T14:05:09.120007Z"_s;
}

void TestAttemptHistory::writesJsonInOrder() {
    QFETCH(Timestamp, completedAt);
    QFETCH(QString, text);

    // The paper id holds quotes, so the written text must escape them and still parse back. The
    // empty time is overwritten just below.
    PaperAttemptSummary s = summary(u"listening"_s, u"test \"1\""_s, QDateTime(), {u"u1"_s});
    s.completedAt = completedAt;
    s.mode = PracticeMode::relaxed;
    const QByteArray written = s.toJsonText();

    // Members in their fixed order, each once.
    const QStringList order{u"paper_id"_s,
                            u"mode"_s,
                            u"completed_at"_s,
                            u"total_questions"_s,
                            u"answered_count"_s,
                            u"correct_count"_s,
                            u"wrong_question_uuids"_s,
                            u"module_key"_s,
                            u"weighted_score"_s,
                            u"clb_level"_s,
                            u"cefr_level"_s};
    QStringList keys;
    // A member name is a lower-case word in quotes after { or , and before a colon, which matches
    // only because the text is written compact. The escaped quotes in the paper id do not follow a
    // comma, so they add no false match.
    static const QRegularExpression memberName(uR"re([{,]"([a-z_]+)":)re"_s);
    for (const auto& m : memberName.globalMatch(QString::fromUtf8(written)))
        keys.append(m.captured(1));
    QCOMPARE(keys, order);

    const QJsonObject object = QJsonDocument::fromJson(written).object();
    // The written text parses to exactly the object that toJson builds.
    QCOMPARE(object, s.toJson());
    QCOMPARE(object.value("completed_at"_L1).toString(), text);
    QCOMPARE(object.value("mode"_L1).toString(), u"relaxed"_s);
    QCOMPARE(object.value("wrong_question_uuids"_L1).toArray(), QJsonArray{u"u1"_s});
    // No wrong_count member is written, even though the summary offers wrongCount().
    QVERIFY(!object.contains("wrong_count"_L1));
    // Reading the written object back gives a summary equal to the original, including its
    // microseconds and UTC flag.
    COMPARE_SUMMARY(PaperAttemptSummary::fromJson(object), s);
}

QTEST_GUILESS_MAIN(TestAttemptHistory)
#include "tst_attempt_history.moc"
