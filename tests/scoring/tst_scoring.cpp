/*
 * Exercises ListeningScoringProfile from both sides: the default profile's score-to-CLB table,
 * weighted scoring of answer maps against question lists, and reading a profile from JSON under
 * several key spellings. A profile read from JSON is taken whole or, if any part is invalid,
 * replaced entirely by the default, and that also holds when it arrives inside a paper file.
 * Scoring goes by each question's number and the bands covering it. Overlapping bands therefore
 * add up, uncovered questions score nothing, and the maximum comes from the profile rather than
 * from the questions given. Scores outside every CLB range resolve to a fallback band chosen by
 * lowest minimum.
 */
#include "domain/models/listening_paper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

// A 39-question paper whose correct option is always "C".
QList<ListeningQuestion> fullPaper() {
    QList<ListeningQuestion> out;
    for (int n = 1; n <= 39; ++n) {
        ListeningQuestion q;
        q.uuid = u"q%1"_s.arg(n);
        q.number = n;
        for (const QString& key : {u"A"_s, u"B"_s, u"C"_s, u"D"_s})
            q.options.append(QuestionOption{key, key, key == u"C", {}, {}});
        out.append(q);
    }
    return out;
}

// Answers q1 through q<last> with the same key, using the uuids fullPaper gives. A last of 0
// yields an empty map, so nothing is answered.
QHash<QString, QString> rightUpTo(int last, const QString& key = u"C"_s) {
    QHash<QString, QString> answers;
    for (int n = 1; n <= last; ++n)
        answers.insert(u"q%1"_s.arg(n), key);
    return answers;
}

// Parses raw JSON text and hands its top-level object to fromJson. A document that is not an
// object yields an empty QJsonObject.
ListeningScoringProfile profileFrom(const char* json) {
    return ListeningScoringProfile::fromJson(QJsonDocument::fromJson(json).object());
}

// A minimal profile that passes validation and differs from the default, so comparisons against
// the default can fail.
const char* const kValidProfile = R"({
  "bands": [{"level": "X", "question_start": 1, "question_end": 2, "points_per_question": 5}],
  "clb_mapping": [{"clb": "1", "cefr": "A1", "min_score": 0, "max_score": 10}]
})";

} // namespace

class TestScoring : public QObject {
    Q_OBJECT

private slots:
    void defaultProfileBoundaries_data();
    void defaultProfileBoundaries();
    void answersAreJudgedByTheCorrectnessRule();
    void fileProfileIsRead();
    void invalidProfilesFallBackWhole_data();
    void invalidProfilesFallBackWhole();
    void overlappingAndMissingBands();
    void fallbackBandIsTheLowestMinimum();
    void mixedPaperSessionsScoreByNumber();
};

void TestScoring::defaultProfileBoundaries_data() {
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("clb");
    QTest::addColumn<QString>("cefr");
    const struct {
        int min, max;
        const char16_t* clb;
        const char16_t* cefr;
    } table[] = {{549, 699, u"10+", u"C1-C2"}, {523, 548, u"9", u"C1"}, {503, 522, u"8", u"B2"},
                 {458, 502, u"7", u"B2"},      {398, 457, u"6", u"B1"}, {331, 397, u"5", u"B1"},
                 {248, 330, u"4", u"A2"},      {181, 247, u"3", u"A2"}, {125, 180, u"2", u"A1"},
                 {100, 124, u"1", u"A1"},      {0, 99, u"0", u"A1"}};
    // Adds two rows per range, its lowest and highest score, each named by the score, so an
    // off-by-one at any edge fails under its own row name.
    for (const auto& row : table) {
        for (int score : {row.min, row.max}) {
            QTest::addRow("%d", score)
                << score << QString::fromUtf16(row.clb) << QString::fromUtf16(row.cefr);
        }
    }
}

void TestScoring::defaultProfileBoundaries() {
    QFETCH(int, score);
    QFETCH(QString, clb);
    QFETCH(QString, cefr);
    // Each edge must land in its own band. For example, 548 must give CLB 9/C1 while 549 gives
    // 10+/C1-C2.
    const ListeningClbBand band = ListeningScoringProfile::defaultProfile().clbBandForScore(score);
    QCOMPARE(band.clbLevel, clb);
    QCOMPARE(band.cefrLevel, cefr);
}

void TestScoring::answersAreJudgedByTheCorrectnessRule() {
    const auto& profile = ListeningScoringProfile::defaultProfile();
    const QList<ListeningQuestion> questions = fullPaper();

    // Expected totals follow from the default per-question points. Questions 1-4 earn 3 each and
    // 5-10 earn 9, so 4 right gives 12 and 10 right gives 66. Adding 11-19 at 15 each gives 201,
    // which is CLB 3. maxScore stays 699 whatever was answered.
    const struct {
        int rightUpTo;
        int score;
        const char16_t* clb;
        const char16_t* cefr;
    } cases[] = {{39, 699, u"10+", u"C1-C2"},
                 {0, 0, u"0", u"A1"},
                 {10, 66, u"0", u"A1"},
                 {19, 201, u"3", u"A2"},
                 {4, 12, u"0", u"A1"}};
    for (const auto& c : cases) {
        const ListeningScoreSummary s = profile.evaluate(rightUpTo(c.rightUpTo), questions);
        QCOMPARE(s.weightedScore, c.score);
        QCOMPARE(s.maxScore, 699);
        QCOMPARE(s.clbLevel, QString::fromUtf16(c.clb));
        QCOMPARE(s.cefrLevel, QString::fromUtf16(c.cefr));
    }
    // Lower-case answers score; empty and wrong ones never do.
    QCOMPARE(profile.evaluate(rightUpTo(39, u"c"_s), questions).weightedScore, 699);
    QCOMPARE(profile.evaluate(rightUpTo(39, u""_s), questions).weightedScore, 0);
    QCOMPARE(profile.evaluate(rightUpTo(39, u"B"_s), questions).weightedScore, 0);
}

void TestScoring::fileProfileIsRead() {
    // Uses the alternative spellings score_bands, clb_bands, name, start_question, end_question,
    // points, weight, clb_level and cefr_level. The string "1" is read as 1 and 3.9 truncates to
    // 3. The bare string "skipped" is dropped instead of invalidating the profile.
    const ListeningScoringProfile p = profileFrom(R"({
      "score_bands": [{"name": "low", "start_question": "1", "end_question": 3.9, "points": 2},
                      "skipped", {"level": "high", "start": 4, "end": 4, "weight": 10}],
      "clb_bands": [{"clb_level": "3", "cefr_level": "A2", "min_score": 10, "max_score": 16},
                    {"clb": 1, "min_score": 0, "max_score": 9}]
    })");
    QCOMPARE(p.bands.size(), 2);
    QCOMPARE(p.bands.at(0),
             (ListeningScoreBand{
                 .level = u"low"_s, .questionStart = 1, .questionEnd = 3, .pointsPerQuestion = 2}));
    // 16 = the low band's 3 questions × 2 + the high band's 1 question × 10.
    QCOMPARE(p.maxScore(), 16);
    // A numeric clb becomes the text "1", and a missing cefr becomes an empty string.
    QCOMPARE(p.clbBands.at(1).clbLevel, u"1"_s);
    QCOMPARE(p.clbBands.at(1).cefrLevel, u""_s);
    // Four right answers reach the full 16, which lies in the 10-16 range of CLB 3.
    const ListeningScoreSummary s = p.evaluate(rightUpTo(4), fullPaper());
    QCOMPARE(s.weightedScore, 16);
    QCOMPARE(s.clbLevel, u"3"_s);
}

void TestScoring::invalidProfilesFallBackWhole_data() {
    QTest::addColumn<QByteArray>("json");
    // After the first two rows, each row pairs one valid half with one broken half, so a single
    // defect must make the whole profile fall back.
    const QByteArray clb = R"("clb_mapping": [{"clb": "1", "min_score": 0, "max_score": 10}])";
    const QByteArray band = R"("bands": [{"start": 1, "end": 2, "points": 5}])";
    QTest::newRow("not an object") << QByteArray("[1]");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("no clb mapping") << "{" + band + "}";
    QTest::newRow("no bands") << "{" + clb + "}";
    QTest::newRow("empty bands") << R"({"bands": [], )" + clb + "}";
    QTest::newRow("bands object") << R"({"bands": {"start": 1}, )" + clb + "}";
    QTest::newRow("clb mapping text") << "{" + band + R"(, "clb_mapping": "x"})";
    QTest::newRow("start 0") << R"({"bands": [{"start": 0, "end": 2, "points": 5}], )" + clb + "}";
    QTest::newRow("end below start")
        << R"({"bands": [{"start": 3, "end": 2, "points": 5}], )" + clb + "}";
    QTest::newRow("points 0") << R"({"bands": [{"start": 1, "end": 2, "points": 0}], )" + clb + "}";
    QTest::newRow("negative minimum")
        << "{" + band + R"(, "clb_mapping": [{"min_score": -1, "max_score": 10}]})";
    QTest::newRow("max below min")
        << "{" + band + R"(, "clb_mapping": [{"min_score": 5, "max_score": 4}]})";
    // Non-object entries are skipped as in fileProfileIsRead, but here nothing is left, so the
    // band list counts as empty.
    QTest::newRow("only non-object bands") << R"({"bands": [1, "x"], )" + clb + "}";
}

void TestScoring::invalidProfilesFallBackWhole() {
    QFETCH(QByteArray, json);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // The array branch checks that a non-object value also yields the default.
    const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    QCOMPARE(ListeningScoringProfile::fromJson(value), ListeningScoringProfile::defaultProfile());
    // The same holds for a paper file carrying it.
    if (doc.isObject()) {
        // Wraps the rejected profile as paper.scoring. 699 is the default maximum, so the paper
        // ends up with the default profile.
        const ListeningPaper paper =
            ListeningPaper::fromJson({{u"paper"_s, QJsonObject{{u"scoring"_s, doc.object()}}}});
        QCOMPARE(paper.scoring.maxScore(), 699);
    }
    // Guards the test itself: if the valid profile equalled the default, every comparison above
    // would pass trivially.
    QVERIFY(profileFrom(kValidProfile) != ListeningScoringProfile::defaultProfile());
}

void TestScoring::overlappingAndMissingBands() {
    // Question 2 lies in both bands and scores in both; question 5 in none.
    const ListeningScoringProfile p = profileFrom(R"({
      "bands": [{"start": 1, "end": 2, "points": 1}, {"start": 2, "end": 3, "points": 10}],
      "clb_mapping": [{"clb": "x", "min_score": 0, "max_score": 100}]
    })");
    // 22 = the first band's 2 questions × 1 + the second band's 2 questions × 10, with question 2
    // counted in both.
    QCOMPARE(p.maxScore(), 22);
    QHash<QString, QString> answers{{u"q2"_s, u"C"_s}, {u"q5"_s, u"C"_s}};
    // q2 earns 1 + 10 = 11, and the correct answer to q5 adds nothing.
    QCOMPARE(p.evaluate(answers, fullPaper()).weightedScore, 11);
}

void TestScoring::fallbackBandIsTheLowestMinimum() {
    const ListeningScoringProfile p = profileFrom(R"({
      "bands": [{"start": 1, "end": 39, "points": 10}],
      "clb_mapping": [{"clb": "high", "min_score": 200, "max_score": 300},
                      {"clb": "low", "min_score": 0, "max_score": 100},
                      {"clb": "low-too", "min_score": 0, "max_score": 50}]
    })");
    // Starting from the last band, only a strictly lower minimum replaces it.
    QCOMPARE(p.clbBandForScore(150).clbLevel, u"low-too"_s);
    // Both 150 (in the gap between 100 and 200) and 390 (above every range) fall back to low-too.
    // It is the last band, and its minimum of 0 is not strictly beaten by low's equal minimum.
    QCOMPARE(p.clbBandForScore(390).clbLevel, u"low-too"_s);
    // A score inside a range takes that band. 70 exceeds low-too's maximum of 50, so only low
    // matches.
    QCOMPARE(p.clbBandForScore(70).clbLevel, u"low"_s);
    QCOMPARE(p.clbBandForScore(250).clbLevel, u"high"_s);
    const ListeningScoringProfile two = profileFrom(R"({
      "bands": [{"start": 1, "end": 39, "points": 10}],
      "clb_mapping": [{"clb": "a", "min_score": 0, "max_score": 100},
                      {"clb": "b", "min_score": 200, "max_score": 300}]
    })");
    // Here the starting point is b, with minimum 200. a's minimum of 0 is strictly lower, so a
    // becomes the fallback for 150.
    QCOMPARE(two.clbBandForScore(150).clbLevel, u"a"_s);
    // Among equal minima the last band of the list is the starting point.
    const ListeningScoringProfile tie = profileFrom(R"({
      "bands": [{"start": 1, "end": 1, "points": 1}],
      "clb_mapping": [{"clb": "first", "min_score": 5, "max_score": 6},
                      {"clb": "last", "min_score": 5, "max_score": 6}]
    })");
    QCOMPARE(tie.clbBandForScore(0).clbLevel, u"last"_s);
}

void TestScoring::mixedPaperSessionsScoreByNumber() {
    // Questions of several papers keep their own numbers; the maximum stays the profile's.
    QList<ListeningQuestion> questions = fullPaper();
    // Questions 39, 1 and a second 39. The copy gets a new uuid so its answer is looked up
    // separately.
    QList<ListeningQuestion> session{questions.at(38), questions.at(0), questions.at(38)};
    session[2].uuid = u"other-paper-q39"_s;
    QHash<QString, QString> answers{
        {u"q39"_s, u"C"_s}, {u"q1"_s, u"c"_s}, {u"other-paper-q39"_s, u"C"_s}};
    const ListeningScoreSummary s =
        ListeningScoringProfile::defaultProfile().evaluate(answers, session);
    // Each answer to a question numbered 39 scores 33, and q1's lower-case answer scores 3.
    QCOMPARE(s.weightedScore, 33 + 3 + 33);
    QCOMPARE(s.maxScore, 699);
}

QTEST_GUILESS_MAIN(TestScoring)
#include "tst_scoring.moc"
