/*
 * Drives ExamSessionNotifier through sessions on a FakeClock, whose advance fires due timers so
 * the countdown can be stepped exactly. A mock exam counts down once per second from the paper's
 * duration and ends in timeUp. Relaxed and wrong-book sessions run untimed until submitted, either
 * from the last question or by submit. Accepted operations are checked to publish once, and
 * refused ones to publish nothing, using PublishCounter. Also covers question removal with index
 * repair, practice-mode code parsing and the small mode holders.
 */
#include "application/exam_session_notifier.h"
#include "support/fake_clock.h"

#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A paper of n questions whose correct option is "B".
ListeningPaper paperOf(int n, int durationMinutes = 35) {
    ListeningPaper paper;
    paper.id = u"listening-test1"_s;
    paper.title = u"Test 1"_s;
    paper.durationMinutes = durationMinutes;
    for (int i = 1; i <= n; ++i) {
        ListeningQuestion q;
        q.uuid = u"q%1"_s.arg(i);
        q.number = i;
        q.category = QuestionCategory::listening;
        for (const QString& key : {u"A"_s, u"B"_s, u"C"_s, u"D"_s})
            q.options.append(QuestionOption{key, key, key == u"B", {}, {}});
        paper.questions.append(q);
    }
    return paper;
}

// Counts the states a holder publishes.
struct PublishCounter {
    // Connects through the member QObject, so the connection ends when the counter is destroyed
    // and the lambda never runs on a dead counter.
    explicit PublishCounter(Observable* holder) {
        QObject::connect(holder, &Observable::changed, &context, [this] { ++count; });
    }
    // Returns the count since the last take and resets it to zero, so each check measures only the
    // steps since the previous one.
    int take() { return std::exchange(count, 0); }
    QObject context;
    int count = 0;
};

} // namespace

class TestExamSession : public QObject {
    Q_OBJECT

private slots:
    void mockExamCountsDownToTimeUp();
    void relaxedSessionsRunUntilSubmitted();
    void navigationRules();
    void answersAndCounts();
    void operationsNotAllowedPublishNothing();
    void removeQuestion_data();
    void removeQuestion();
    void newSessionReplacesTheOld();
    void practiceModes_data();
    void practiceModes();
    void modeHoldersPublishOnlyChanges();
};

void TestExamSession::mockExamCountsDownToTimeUp() {
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);
    // Captured before starting, so startedAt and submittedAt can be compared with exact instants.
    const QDateTime start = clock->now();
    engine.startSession(PracticeMode::mockExam, paperOf(39, 35));
    // 35 minutes × 60 = 2100 seconds.
    QCOMPARE(engine.state().remainingSeconds, 2100);
    QCOMPARE(engine.state().status, ExamSessionStatus::running);
    QCOMPARE(engine.state().startedAt, start);
    QVERIFY(engine.state().isMockExam);
    // Created after starting, so only ticks are counted.
    PublishCounter published(&engine);

    // The first tick fires at a full second: 999 ms leaves 2100, and one more millisecond drops it
    // to 2099.
    clock->advance(std::chrono::milliseconds(999));
    QCOMPARE(engine.state().remainingSeconds, 2100);
    clock->advance(std::chrono::milliseconds(1));
    QCOMPARE(engine.state().remainingSeconds, 2099);
    clock->advance(std::chrono::seconds(2098));
    QCOMPARE(engine.state().remainingSeconds, 1);
    QCOMPARE(engine.state().status, ExamSessionStatus::running);
    // One publication per tick, for ticks 1 through 2099.
    QCOMPARE(published.take(), 2099);

    clock->advance(std::chrono::seconds(1)); // the 2100th tick
    QCOMPARE(engine.state().remainingSeconds, 0);
    QCOMPARE(engine.state().status, ExamSessionStatus::timeUp);
    // The session ends exactly when the countdown reaches zero, 2100 seconds after start.
    QCOMPARE(engine.state().submittedAt, start.addSecs(2100));
    QCOMPARE(engine.state().elapsedDuration(clock->now()), std::chrono::seconds(2100));
    QVERIFY(!engine.hasRunningTimer());
    // The notifier stops its timer, so no timer stays registered on the clock.
    QCOMPARE(clock->activeTimerCount(), 0);

    // Discards the final tick's publication before probing further.
    published.take();
    engine.submit();
    engine.answerCurrentQuestion(u"B"_s);
    clock->advance(std::chrono::seconds(10));
    // After timeUp, submitting, answering and further time change nothing observable.
    QCOMPARE(published.take(), 0);
}

void TestExamSession::relaxedSessionsRunUntilSubmitted() {
    for (PracticeMode mode : {PracticeMode::relaxed, PracticeMode::wrongBook}) {
        auto clock = std::make_shared<FakeClock>();
        ExamSessionNotifier engine(clock);
        // Untimed modes start with no timer at all.
        engine.startSession(mode, paperOf(3));
        QCOMPARE(engine.state().mode, mode);
        QVERIFY(!engine.state().isMockExam);
        QVERIFY(!engine.hasRunningTimer());
        clock->advance(std::chrono::minutes(90));
        // remainingSeconds stays 0 instead of counting, and the session is still running after 90
        // minutes. elapsedDuration still measures from startedAt.
        QCOMPARE(engine.state().remainingSeconds, 0);
        QCOMPARE(engine.state().status, ExamSessionStatus::running);
        QCOMPARE(engine.state().elapsedDuration(clock->now()), std::chrono::minutes(90));
        // Two moves reach the third question. The third call, made on the last question, submits.
        engine.goToNextQuestionOrSubmit();
        engine.goToNextQuestionOrSubmit();
        QVERIFY(engine.state().isLastQuestion());
        engine.goToNextQuestionOrSubmit();
        QCOMPARE(engine.state().status, ExamSessionStatus::submitted);
        // submittedAt is the clock's time at the submitting call.
        QCOMPARE(engine.state().submittedAt, clock->now());
    }
}

void TestExamSession::navigationRules() {
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);

    engine.startSession(PracticeMode::mockExam, paperOf(3, 10));
    engine.goToNextQuestionOrSubmit();
    QCOMPARE(engine.state().currentIndex, 1);
    // A mock exam never allows going back, even from index 1.
    QVERIFY(!engine.state().canGoPrevious());
    engine.goToPreviousQuestion(); // forward-only in the mock exam
    QCOMPARE(engine.state().currentIndex, 1);
    clock->advance(std::chrono::seconds(30));
    engine.goToNextQuestionOrSubmit();
    engine.goToNextQuestionOrSubmit(); // on the last question: submit, keeping the seconds left
    QCOMPARE(engine.state().status, ExamSessionStatus::submitted);
    // 10 minutes give 600 s, minus the 30 s spent.
    QCOMPARE(engine.state().remainingSeconds, 600 - 30);
    QVERIFY(!engine.hasRunningTimer());

    // Starting again over a submitted session is allowed.
    engine.startSession(PracticeMode::relaxed, paperOf(3));
    // At index 0, going back does nothing.
    engine.goToPreviousQuestion();
    QCOMPARE(engine.state().currentIndex, 0);
    engine.goToNextQuestionOrSubmit();
    QVERIFY(engine.state().canGoPrevious());
    engine.goToPreviousQuestion();
    QCOMPARE(engine.state().currentIndex, 0);
    QCOMPARE(engine.state().currentQuestion()->uuid, u"q1"_s);
}

void TestExamSession::answersAndCounts() {
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);
    engine.startSession(PracticeMode::mockExam, paperOf(39));
    // A second answer replaces the first and is stored as given, lower case included.
    engine.answerCurrentQuestion(u"b"_s);
    engine.answerCurrentQuestion(u"c"_s);
    QCOMPARE(engine.state().answeredCount(), 1);
    QCOMPARE(engine.state().selectedAnswerForQuestion(u"q1"_s), std::optional(u"c"_s));
    QCOMPARE(engine.state().selectedAnswerForQuestion(u"q2"_s), std::nullopt);

    // 30 answered, 20 of them right (one in lower case), 9 left open.
    for (int i = 0; i < 30; ++i) {
        // The first pass answers q1 without moving and overwrites its earlier c with B. So q1-q19
        // get B, q20 gets b and q21-q30 get A.
        if (i > 0)
            engine.goToNextQuestionOrSubmit();
        engine.answerCurrentQuestion(i < 19 ? u"B"_s : (i == 19 ? u"b"_s : u"A"_s));
    }
    const ExamSessionState& s = engine.state();
    QCOMPARE(s.totalQuestions(), 39);
    // 20 = 19 upper-case B answers plus the lower-case b on q20. q21-q30 give the 10 wrong
    // answers, and q31-q39 stay open.
    QCOMPARE(s.correctCount(), 20);
    QCOMPARE(s.incorrectAnsweredCount(), 10);
    QCOMPARE(s.unansweredCount(), 9);
    // An empty answer counts as answered and wrong.
    engine.goToNextQuestionOrSubmit();
    engine.answerCurrentQuestion(u""_s);
    QCOMPARE(engine.state().answeredCount(), 31);
    QCOMPARE(engine.state().incorrectAnsweredCount(), 11);
    // Default profile: questions 1-4 (3 points), 5-10 (9), 11-19 (15), 20 (21).
    QCOMPARE(engine.state().scoreSummary().weightedScore, 12 + 54 + 135 + 21);
    // The maximum comes from the default profile, whatever was answered.
    QCOMPARE(engine.state().maxWeightedScore(), 699);
    // 222 lies in the 181-247 range, which is CLB 3.
    QCOMPARE(engine.state().clbLevel(), u"3"_s);
}

void TestExamSession::operationsNotAllowedPublishNothing() {
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);
    PublishCounter published(&engine);

    // Idle: nothing to answer, move or submit.
    engine.answerCurrentQuestion(u"A"_s);
    engine.goToNextQuestionOrSubmit();
    engine.goToPreviousQuestion();
    engine.submit();
    engine.markWrongBookCollected();
    engine.removeQuestionByUuid(u"q1"_s);
    QCOMPARE(published.take(), 0);

    // A paper without questions leaves the engine idle.
    engine.startSession(PracticeMode::mockExam, paperOf(0));
    QCOMPARE(engine.state(), ExamSessionState::idle());
    QVERIFY(!engine.hasRunningTimer());
    // Resets the count so the next check sees only later calls.
    published.take();

    engine.startSession(PracticeMode::relaxed, paperOf(2));
    published.take();
    engine.markWrongBookCollected(); // only once finished
    // A blank uuid and one not in the session are both ignored without publishing.
    engine.removeQuestionByUuid(u"  "_s);
    engine.removeQuestionByUuid(u"unknown"_s);
    QCOMPARE(published.take(), 0);

    engine.submit();
    // Only the first submit publishes. A second submit, even with true, and answering or moving
    // afterwards are all refused.
    QCOMPARE(published.take(), 1);
    engine.submit(true);
    engine.answerCurrentQuestion(u"A"_s);
    engine.goToNextQuestionOrSubmit();
    QCOMPARE(published.take(), 0);
    engine.markWrongBookCollected();
    // Collecting twice publishes once, and the session stays submitted.
    engine.markWrongBookCollected();
    QCOMPARE(published.take(), 1);
    QVERIFY(engine.state().wrongBookCollected);
    QCOMPARE(engine.state().status, ExamSessionStatus::submitted);

    // reset returns to idle from a finished session.
    engine.reset();
    QCOMPARE(engine.state(), ExamSessionState::idle());
}

void TestExamSession::removeQuestion_data() {
    // Columns are the question count, starting index, removed index, expected index afterwards and
    // expected current uuid. Removing the current question lets the next one (q5) take its index.
    // Removing one before shifts the index down by one, and removing one after leaves it. Removing
    // the last while on it moves to the new last, and removing the only question returns to idle.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedCurrent");
    QTest::newRow("the current one") << 10 << 3 << 3 << 3 << u"q5"_s;
    QTest::newRow("one before") << 10 << 3 << 1 << 2 << u"q4"_s;
    QTest::newRow("one after") << 10 << 3 << 7 << 3 << u"q4"_s;
    QTest::newRow("the last, while on it") << 10 << 9 << 9 << 8 << u"q9"_s;
    QTest::newRow("the only one") << 1 << 0 << 0 << 0 << u""_s;
}

void TestExamSession::removeQuestion() {
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, removed);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedCurrent);
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);
    engine.startSession(PracticeMode::mockExam, paperOf(count));
    // Moves forward from q1. current is always below count, so no move reaches the submit on the
    // last question.
    for (int i = 0; i < current; ++i)
        engine.goToNextQuestionOrSubmit();
    engine.answerCurrentQuestion(u"B"_s);
    engine.submit(); // removal works on finished sessions too
    const QString uuid = u"q%1"_s.arg(removed + 1);
    PublishCounter published(&engine);
    // Surrounding blanks are trimmed before matching.
    engine.removeQuestionByUuid(u" "_s + uuid + u" "_s);
    // Exactly one publication per removal, including the removal that empties the session.
    QCOMPARE(published.count, 1);
    if (expectedCurrent.isEmpty()) {
        QCOMPARE(engine.state(), ExamSessionState::idle());
        return;
    }
    QCOMPARE(engine.state().totalQuestions(), count - 1);
    QCOMPARE(engine.state().currentIndex, expectedIndex);
    QCOMPARE(engine.state().currentQuestion()->uuid, expectedCurrent);
    QCOMPARE(engine.state().status, ExamSessionStatus::submitted);
    // The removed question's answer is dropped as well.
    QVERIFY(!engine.state().selectedAnswerForQuestion(uuid).has_value());
}

void TestExamSession::newSessionReplacesTheOld() {
    auto clock = std::make_shared<FakeClock>();
    ExamSessionNotifier engine(clock);
    engine.startSession(PracticeMode::mockExam, paperOf(2, 1));
    clock->advance(std::chrono::seconds(20));
    // Restarting cancels the first countdown, so one timer remains, belonging to the new session.
    engine.startSession(PracticeMode::mockExam, paperOf(2, 2));
    QCOMPARE(clock->activeTimerCount(), 1);
    clock->advance(std::chrono::seconds(50));
    // The 20 s of the first session do not count: 2 minutes give 120 s, minus the 50 s since the
    // restart.
    QCOMPARE(engine.state().remainingSeconds, 120 - 50);
    engine.startSession(PracticeMode::relaxed, paperOf(2));
    // Starting an untimed session clears the running countdown.
    QCOMPARE(clock->activeTimerCount(), 0);
    QCOMPARE(engine.state().remainingSeconds, 0);
    QCOMPARE(engine.state().answeredCount(), 0);
}

void TestExamSession::practiceModes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<PracticeMode>("mode");
    // Codes match without regard to case, with several aliases per mode.
    QTest::newRow("mock") << u"mock"_s << PracticeMode::mockExam;
    QTest::newRow("exam") << u"Exam"_s << PracticeMode::mockExam;
    QTest::newRow("mockexam") << u"MOCKEXAM"_s << PracticeMode::mockExam;
    QTest::newRow("relaxed") << u"relaxed"_s << PracticeMode::relaxed;
    QTest::newRow("practice") << u"practice"_s << PracticeMode::relaxed;
    QTest::newRow("EASY") << u"EASY"_s << PracticeMode::relaxed;
    QTest::newRow("wrongbook") << u"wrongbook"_s << PracticeMode::wrongBook;
    QTest::newRow("wrong") << u"wrong"_s << PracticeMode::wrongBook;
    QTest::newRow("Mistakes") << u"Mistakes"_s << PracticeMode::wrongBook;
    // Blanks are not trimmed, so " relaxed" is unknown and, like an empty code, falls back to
    // mockExam.
    QTest::newRow("leading blank") << u" relaxed"_s << PracticeMode::mockExam;
    QTest::newRow("empty") << u""_s << PracticeMode::mockExam;
}

void TestExamSession::practiceModes() {
    QFETCH(QString, code);
    QFETCH(PracticeMode, mode);
    QCOMPARE(practiceModeFromCode(code), mode);
    // practiceModeCode's output must parse back to the same mode.
    QCOMPARE(practiceModeFromCode(practiceModeCode(mode)), mode);
}

void TestExamSession::modeHoldersPublishOnlyChanges() {
    PracticeModeNotifier practice;
    ReadingPromptViewNotifier view;
    // Defaults are mockExam and the image view.
    QCOMPARE(practice.state(), PracticeMode::mockExam);
    QCOMPARE(view.state(), ReadingPromptViewMode::image);
    PublishCounter practicePublished(&practice);
    PublishCounter viewPublished(&view);
    // Setting the current value again publishes nothing.
    practice.setMode(PracticeMode::mockExam);
    view.setMode(ReadingPromptViewMode::image);
    QCOMPARE(practicePublished.take() + viewPublished.take(), 0);
    practice.setMode(PracticeMode::wrongBook);
    view.setMode(ReadingPromptViewMode::text);
    QCOMPARE(practicePublished.take(), 1);
    QCOMPARE(viewPublished.take(), 1);
    // The key functions map modes to fixed translation keys.
    QCOMPARE(practiceModeLabelKey(PracticeMode::wrongBook), u"mode_wrongbook"_s);
    QCOMPARE(practiceModeDescriptionKey(PracticeMode::mockExam), u"mode_mock_exam_desc"_s);
    QCOMPARE(readingPromptViewModeLabelKey(ReadingPromptViewMode::text), u"reading_view_text"_s);
}

QTEST_GUILESS_MAIN(TestExamSession)
#include "tst_exam_session.moc"
