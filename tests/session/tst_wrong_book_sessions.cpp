/*
 * Plans practice sessions from wrong answers and checks the resulting SessionPlan values.
 * planPaperSession turns one paper and its attempt history into a reduced wrong-book paper, or
 * falls back to relaxed practice of the whole paper with a message key. planGlobalWrongBookSession
 * gathers a module's wrong-book entries across the request's catalogue and matches them to papers
 * through the aliases _paperAliases derives. It loads only the needed papers through
 * AssetListeningRepository from a FakePlatform asset store and can draw a random sample.
 * startPlannedSession then applies a plan to the practice-mode holder and the exam session.
 */
#include "application/wrong_book_sessions.h"
#include "data/repositories/asset_listening_repository.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QSet>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A paper whose questions are "<id>-q1" .. "<id>-qN", correct option "A".
ListeningPaper paperOf(const QString& id, int n, int durationMinutes = 35) {
    ListeningPaper paper;
    paper.id = id;
    paper.title = u"Paper "_s + id;
    paper.category = u"listening"_s;
    paper.durationMinutes = durationMinutes;
    for (int i = 1; i <= n; ++i) {
        ListeningQuestion q;
        q.uuid = id + u"-q"_s + QString::number(i);
        q.number = i;
        q.category = QuestionCategory::listening;
        q.options = {QuestionOption{u"A"_s, u"a"_s, true, {}, {}},
                     QuestionOption{u"B"_s, u"b"_s, false, {}, {}}};
        paper.questions.append(q);
    }
    return paper;
}

// Serializes the paper in the form an asset file holds, so the repository reads it back.
QByteArray paperFile(const ListeningPaper& paper) {
    return jsonBytes(paper.toJson());
}

QStringList uuidsOf(const QList<ListeningQuestion>& questions) {
    QStringList out;
    for (const ListeningQuestion& q : questions)
        out.append(q.uuid);
    return out;
}

// Holds one attempt summary under the listening module, keyed by _composeEntryKey and listing the
// given wrong uuids.
PaperAttemptHistoryState historyWith(const QString& paperId, const QStringList& wrong) {
    PaperAttemptSummary summary;
    summary.paperId = paperId;
    summary.moduleKey = u"listening"_s;
    summary.wrongQuestionUuids = wrong;
    PaperAttemptHistoryState history;
    history.entries.insert(PaperAttemptHistoryState::_composeEntryKey(u"listening"_s, paperId),
                           summary);
    return history;
}

GlobalWrongBookEntry entry(const QString& uuid, const QString& paperId, int minute,
                           const QString& module = u"listening"_s) {
    // Both timestamp fields get the same value, and distinct minutes give distinct, ordered
    // timestamps.
    const Timestamp at{qint64(minute) * 60'000'000, false};
    return {uuid, module, paperId, at, at, 1};
}

GlobalWrongBookRequest request(const GlobalWrongBookState& book,
                               std::optional<int> sample = std::nullopt) {
    // Three catalogue entries whose asset paths are assets/data/test1..3.json. Their ids exercise
    // an exact paper id, a short id p2 and a mixed-case Listening_TEST3. randomSampleSize left
    // unset means no sampling.
    return {.moduleKey = u"listening"_s,
            .moduleLabel = u"Listening"_s,
            .allPapersTitle = u"Global Wrong-book"_s,
            .sampleTitle = u"Wrong-book Random Check"_s,
            .defaultDurationMinutes = 35,
            .catalogue = {{u"listening-test1"_s, u"test1"_s, u"1"_s, u"T1"_s,
                           u"assets/data/test1.json"_s},
                          {u"p2"_s, u"test2"_s, u"2"_s, u"T2"_s, u"assets/data/test2.json"_s},
                          {u"Listening_TEST3"_s, u"third"_s, u"3"_s, u"T3"_s,
                           u"assets/data/test3.json"_s}},
            .book = book,
            .randomSampleSize = sample};
}

// Builds the book through the notifier, so the state is one replaceWithEntries actually produces.
GlobalWrongBookState bookOf(const QList<GlobalWrongBookEntry>& entries) {
    GlobalWrongBookNotifier notifier(std::make_shared<FakeClock>());
    notifier.replaceWithEntries(entries);
    return notifier.state();
}

} // namespace

class TestWrongBookSessions : public QObject {
    Q_OBJECT

private slots:
    void paperAliases_data();
    void paperAliases();
    void orderedWrongQuestions();
    void paperSessionFallbacks_data();
    void paperSessionFallbacks();
    void paperSessionFromTheLastAttempt();
    void globalSessionGathersAcrossPapers();
    void globalSessionOutcomes();
    void randomCheck();
    void startingAPlannedSession();

private:
    void serveCatalogue(FakeAssetStore& assets, const QList<ListeningPaper>& papers);
};

void TestWrongBookSessions::serveCatalogue(FakeAssetStore& assets,
                                           const QList<ListeningPaper>& papers) {
    // Serves the i-th paper at assets/data/test<i+1>.json, matching the paths in request(). More
    // than three papers would run past the file list.
    const QStringList files{u"test1"_s, u"test2"_s, u"test3"_s};
    for (qsizetype i = 0; i < papers.size(); ++i)
        assets.setFile(u"assets/data/"_s + files.at(i) + u".json"_s, paperFile(papers.at(i)));
}

void TestWrongBookSessions::paperAliases_data() {
    QTest::addColumn<QString>("displayId");
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QStringList>("aliases");
    // The display id is trimmed. The test number test3 taken from Listening_Test3 equals the
    // display id, so it is not repeated.
    QTest::newRow("test number duplicates the display id")
        << u" test3 "_s << u"Listening_Test3"_s << QStringList{u"test3"_s, u"Listening_Test3"_s};
    // Only the first test<digits> run counts, matched without regard to case and lower-cased:
    // TEST12 gives test12, and test4 is ignored.
    QTest::newRow("first test number, lower-cased")
        << u"t1"_s << u"abcTEST12x-test4"_s
        << QStringList{u"t1"_s, u"abcTEST12x-test4"_s, u"test12"_s};
    // Identical ids collapse to one alias.
    QTest::newRow("same ids") << u"test5"_s << u"test5"_s << QStringList{u"test5"_s};
    // Blank and empty ids are dropped, leaving no aliases.
    QTest::newRow("blanks dropped") << u"  "_s << u""_s << QStringList{};
}

void TestWrongBookSessions::paperAliases() {
    QFETCH(QString, displayId);
    QFETCH(QString, paperId);
    QFETCH(QStringList, aliases);
    ListeningTestMetadata e;
    e.displayId = displayId;
    e.paperId = paperId;
    QCOMPARE(_paperAliases(e), aliases);
}

void TestWrongBookSessions::orderedWrongQuestions() {
    ListeningPaper paper = paperOf(u"p"_s, 5);
    // The result keeps paper order rather than the order of the wrong list, and x, absent from the
    // paper, is dropped.
    QCOMPARE(uuidsOf(_orderedWrongQuestions(paper.questions, {u"p-q4"_s, u"p-q2"_s, u"x"_s})),
             (QStringList{u"p-q2"_s, u"p-q4"_s}));
    // A uuid present twice places both questions at its last position.
    paper.questions[0].uuid = u"p-q3"_s;
    // Number 99 tells the renamed first question apart from the real p-q3. It ends up second,
    // after p-q2, rather than first.
    paper.questions[0].number = 99;
    const QList<ListeningQuestion> twice =
        _orderedWrongQuestions(paper.questions, {u"p-q3"_s, u"p-q2"_s});
    QCOMPARE(uuidsOf(twice), (QStringList{u"p-q2"_s, u"p-q3"_s, u"p-q3"_s}));
    QCOMPARE(twice.at(1).number, 99);
}

void TestWrongBookSessions::paperSessionFallbacks_data() {
    QTest::addColumn<bool>("attempted");
    QTest::addColumn<QStringList>("wrong");
    QTest::addColumn<QString>("message");
    QTest::newRow("never attempted") << false << QStringList{} << u"paper_wrongbook_fallback"_s;
    QTest::newRow("attempted without wrong questions")
        << true << QStringList{} << u"paper_wrongbook_no_wrong_fallback"_s;
    QTest::newRow("wrong questions no longer in the paper")
        << true << QStringList{u"gone-1"_s} << u"paper_wrongbook_data_unavailable"_s;
}

void TestWrongBookSessions::paperSessionFallbacks() {
    QFETCH(bool, attempted);
    QFETCH(QStringList, wrong);
    QFETCH(QString, message);
    const ListeningPaper paper = paperOf(u"listening-test1"_s, 4);
    const PaperAttemptHistoryState history =
        attempted ? historyWith(paper.id, wrong) : PaperAttemptHistoryState();
    // No row leaves usable wrong questions, so each plan still starts, as relaxed practice of the
    // unchanged paper. Only the message key tells the cases apart.
    const SessionPlan plan = planPaperSession(PracticeMode::wrongBook, paper, u"listening"_s,
                                              history, u"Wrong Book Mode"_s);
    QVERIFY(plan.startsSession());
    QCOMPARE(plan.mode, PracticeMode::relaxed);
    QCOMPARE(plan.messageKey, message);
    QCOMPARE(*plan.paper, paper);
}

void TestWrongBookSessions::paperSessionFromTheLastAttempt() {
    ListeningPaper paper = paperOf(u"listening-test1"_s, 6, 40);
    // Dropping a CLB band makes this scoring differ from the default, so the copied-scoring check
    // below can fail.
    paper.scoring.clbBands.removeLast();
    const PaperAttemptHistoryState history = historyWith(
        paper.id, {u"listening-test1-q5"_s, u"listening-test1-q1"_s, u"listening-test1-q3"_s});

    // The module key " Listening" still finds the history stored under listening, so it is matched
    // after trimming and without regard to case.
    const SessionPlan plan = planPaperSession(PracticeMode::wrongBook, paper, u" Listening"_s,
                                              history, u"Wrong Book Mode"_s);
    QCOMPARE(plan.mode, PracticeMode::wrongBook);
    QVERIFY(plan.messageKey.isEmpty());
    // The reduced paper takes the paper id plus _wrongbook_local, and the title plus " - " and the
    // label.
    QCOMPARE(plan.paper->id, u"listening-test1_wrongbook_local"_s);
    QCOMPARE(plan.paper->title, u"Paper listening-test1 - Wrong Book Mode"_s);
    // The wrong uuids were listed q5, q1, q3, but the reduced paper keeps the paper's own order.
    QCOMPARE(
        uuidsOf(plan.paper->questions),
        (QStringList{u"listening-test1-q1"_s, u"listening-test1-q3"_s, u"listening-test1-q5"_s}));
    QCOMPARE(plan.paper->durationMinutes, 40);
    QCOMPARE(plan.paper->scoring, paper.scoring);
    QCOMPARE(plan.paper->category, paper.category);

    // Other modes start the paper as it is.
    for (PracticeMode mode : {PracticeMode::mockExam, PracticeMode::relaxed}) {
        const SessionPlan direct =
            planPaperSession(mode, paper, u"listening"_s, history, u"Wrong Book Mode"_s);
        QCOMPARE(direct.mode, mode);
        QCOMPARE(*direct.paper, paper);
        QVERIFY(direct.messageKey.isEmpty());
    }
}

void TestWrongBookSessions::globalSessionGathersAcrossPapers() {
    FakePlatform platform;
    const ListeningPaper first = paperOf(u"listening-test1"_s, 5, 30);
    const ListeningPaper second = paperOf(u"p2"_s, 3, 33);
    ListeningPaper third = paperOf(u"Listening_TEST3"_s, 4, 40);
    // Dropping a scoring band makes the third paper's scoring unique, so the scoring check below
    // can tell which paper supplied it.
    third.scoring.bands.removeLast();
    serveCatalogue(*platform.assets, {first, second, third});
    platform.assets->setFile(AssetListeningRepository::listeningCatalogPath, "{}");
    AssetListeningRepository repository(platform.assets,
                                        AssetListeningRepository::listeningCatalogPath);
    // The repository only knows the catalogue given to it; the request carries the
    // screen's entries, whose display ids it loads.
    platform.assets->setFile(AssetListeningRepository::listeningCatalogPath,
                             R"({"items": [{"display_id": "test1"}, {"display_id": "test2"},
                                           {"display_id": "third", "asset_path": "assets/data/test3.json"}]})");

    // Entries recorded under the paper id, the display id and the test number alias.
    const GlobalWrongBookState book = bookOf({
        entry(u"Listening_TEST3-q4"_s, u"test3"_s, 10),
        entry(u"listening-test1-q2"_s, u"listening-test1"_s, 5),
        entry(u"listening-test1-q1"_s, u"test1"_s, 7),
        entry(u"reading-q1"_s, u"test2"_s, 8, u"reading"_s),
        entry(u"Listening_TEST3-q1"_s, u"Listening_TEST3"_s, 2),
    });

    // Test3-q4 matches through the test-number alias test3 and test1-q1 through the display id.
    // The reading entry belongs to another module, so p2 has no listening entry at all.
    const auto outcome = run(planGlobalWrongBookSession(request(book), &repository));
    QVERIFY2(outcome.value, qPrintable(outcome.error));
    const SessionPlan& plan = *outcome.value;
    QVERIFY(plan.startsSession());
    QCOMPARE(plan.mode, PracticeMode::wrongBook);
    // Without a sample size the id is global_wrongbook_ plus the module key. The title joins
    // allPapersTitle and the module label with a middle dot.
    QCOMPARE(plan.paper->id, u"global_wrongbook_listening"_s);
    QCOMPARE(plan.paper->title, u"Global Wrong-book · Listening"_s);
    QCOMPARE(plan.paper->category, u"listening"_s);
    // Catalogue order, then each paper's own order.
    QCOMPARE(uuidsOf(plan.paper->questions),
             (QStringList{u"listening-test1-q1"_s, u"listening-test1-q2"_s, u"Listening_TEST3-q1"_s,
                          u"Listening_TEST3-q4"_s}));
    // The last loaded paper gives duration and scoring.
    QCOMPARE(plan.paper->durationMinutes, 40);
    QCOMPARE(plan.paper->scoring, third.scoring);
    // The paper without wrong questions of the module is not loaded.
    QCOMPARE(platform.assets->readCount(u"assets/data/test2.json"_s), 0);
}

void TestWrongBookSessions::globalSessionOutcomes() {
    FakePlatform platform;
    platform.assets->setFile(AssetListeningRepository::listeningCatalogPath,
                             R"({"items": [{"display_id": "test1"}]})");
    AssetListeningRepository repository(platform.assets,
                                        AssetListeningRepository::listeningCatalogPath);
    // Starts from an empty book and keeps only the first catalogue entry.
    GlobalWrongBookRequest onlyFirst = request({});
    onlyFirst.catalogue = onlyFirst.catalogue.mid(0, 1);

    // An empty book, or one with other modules only.
    auto empty = run(planGlobalWrongBookSession(onlyFirst, &repository));
    // With no entries the plan carries wrongbook_empty and starts nothing. Entries of other
    // modules count as none.
    QCOMPARE(empty.value->messageKey, u"wrongbook_empty"_s);
    QVERIFY(!empty.value->startsSession());
    onlyFirst.book = bookOf({entry(u"r1"_s, u"test1"_s, 1, u"reading"_s)});
    empty = run(planGlobalWrongBookSession(onlyFirst, &repository));
    QCOMPARE(empty.value->messageKey, u"wrongbook_empty"_s);

    // The paper cannot be loaded.
    onlyFirst.book = bookOf({entry(u"listening-test1-q1"_s, u"test1"_s, 1)});
    // test1.json is not served yet, so loading fails. The plan then reports the key error with the
    // repository's failure text instead of starting.
    const auto failed = run(planGlobalWrongBookSession(onlyFirst, &repository));
    QCOMPARE(failed.value->messageKey, u"error"_s);
    QCOMPARE(failed.value->failureText, u"Asset not found: assets/data/test1.json"_s);
    QVERIFY(!failed.value->startsSession());

    // The paper no longer holds the questions.
    platform.assets->setFile(u"assets/data/test1.json"_s, paperFile(paperOf(u"other"_s, 2)));
    // The served paper holds other-q1 and other-q2, so the entry matches no question and the
    // outcome is the same as for an empty book.
    const auto gone = run(planGlobalWrongBookSession(onlyFirst, &repository));
    QCOMPARE(gone.value->messageKey, u"wrongbook_empty"_s);
}

void TestWrongBookSessions::randomCheck() {
    FakePlatform platform;
    platform.assets->setFile(AssetListeningRepository::listeningCatalogPath,
                             R"({"items": [{"display_id": "test1"}, {"display_id": "test2"}]})");
    const ListeningPaper big = paperOf(u"listening-test1"_s, 100);
    const ListeningPaper small = paperOf(u"p2"_s, 25);
    serveCatalogue(*platform.assets, {big, small});
    AssetListeningRepository repository(platform.assets,
                                        AssetListeningRepository::listeningCatalogPath);

    QList<GlobalWrongBookEntry> smallBook;
    for (const ListeningQuestion& q : small.questions)
        smallBook.append(entry(q.uuid, u"p2"_s, 1));
    // Sample size 39 with only 25 collected questions keeps all of them in collected order, yet
    // the sample id and title still apply.
    GlobalWrongBookRequest few = request(bookOf(smallBook), 39);
    const auto all = run(planGlobalWrongBookSession(few, &repository));
    QCOMPARE(all.value->paper->id, u"global_wrongbook_sample_listening"_s);
    QCOMPARE(all.value->paper->title, u"Wrong-book Random Check · Listening"_s);
    QCOMPARE(all.value->paper->questions, small.questions); // all 25, in collected order

    QList<GlobalWrongBookEntry> bigBook;
    for (const ListeningQuestion& q : big.questions)
        bigBook.append(entry(q.uuid, u"listening-test1"_s, 1));
    // 100 collected questions with sample size 39 yield 39 distinct ones.
    const auto sample = run(planGlobalWrongBookSession(request(bookOf(bigBook), 39), &repository));
    const QStringList picked = uuidsOf(sample.value->paper->questions);
    QCOMPARE(picked.size(), 39);
    QCOMPARE(QSet<QString>(picked.cbegin(), picked.cend()).size(), 39);
    QVERIFY(picked != uuidsOf(big.questions.mid(0, 39))); // shuffled (1 in 100! to fail)

    // A sample size of 0 is practice of all questions under the plain id.
    const auto zero = run(planGlobalWrongBookSession(request(bookOf(bigBook), 0), &repository));
    QCOMPARE(zero.value->paper->id, u"global_wrongbook_listening"_s);
    QCOMPARE(zero.value->paper->questionCount(), 100);
}

void TestWrongBookSessions::startingAPlannedSession() {
    auto clock = std::make_shared<FakeClock>();
    PracticeModeNotifier practiceMode;
    ExamSessionNotifier session(clock);
    const ListeningPaper paper = paperOf(u"listening-test1"_s, 3);
    // With no history, the plan falls back to relaxed practice of the whole paper.
    const SessionPlan plan = planPaperSession(PracticeMode::wrongBook, paper, u"listening"_s,
                                              PaperAttemptHistoryState(), u"Wrong Book Mode"_s);
    // The plan's mode goes both to the mode holder and to the started session.
    startPlannedSession(plan, practiceMode, session);
    QCOMPARE(practiceMode.state(), PracticeMode::relaxed);
    QCOMPARE(session.state().mode, PracticeMode::relaxed);
    QCOMPARE(session.state().status, ExamSessionStatus::running);
    QCOMPARE(session.state().paperId, paper.id);

    startPlannedSession(SessionPlan{}, practiceMode, session); // nothing to start
    // A default plan does not start a session, so the earlier session stays in place.
    QCOMPARE(session.state().paperId, paper.id);
}

QTEST_GUILESS_MAIN(TestWrongBookSessions)
#include "tst_wrong_book_sessions.moc"
