/*
 * Checks the lenient JSON readers and the listening-paper model built on them. It covers how loose
 * values become text and integers; how duration, category, media references and correct answers
 * are derived; which alternative keys are read and when; which wrong kinds raise FormatError; and
 * that writing a paper and reading it back gives the same model. Most cases are data-driven: each
 * row holds a JSON fragment as text, parseValue turns it into a value, and questionWith wraps
 * question, analysis and options into the record ListeningQuestion::fromJson reads. The fixture
 * tests and the round trip share paper_small.json from the test helpers.
 */
#include "core/utils/lenient_json.h"
#include "domain/models/listening_paper.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

// QJsonDocument parses only whole documents, so the fragment is wrapped as {"v": ...} and read
// back; "12.5" becomes the double 12.5. The <absent> marker returns Undefined, and so does a
// fragment that fails to parse, since value() of a missing key is Undefined.
QJsonValue parseValue(const QString& jsonText) {
    if (jsonText == u"<absent>")
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument doc = QJsonDocument::fromJson((u"{\"v\":"_s + jsonText + u"}"_s).toUtf8());
    return doc.object().value(u"v"_s);
}

// Builds the three-part record that ListeningQuestion::fromJson reads; any part not given is an
// empty object or an empty array.
ListeningQuestion questionWith(const QJsonObject& question, const QJsonObject& analysis = {},
                               const QJsonArray& options = {}) {
    return ListeningQuestion::fromJson(
        {{u"question"_s, question}, {u"analysis"_s, analysis}, {u"options"_s, options}});
}

// The key doubles as the option text, and isCorrect accepts any JSON value, so rows can try text
// or numbers instead of a boolean.
QJsonObject option(const QString& key, const QJsonValue& isCorrect) {
    return {{u"key"_s, key}, {u"text"_s, key}, {u"is_correct"_s, isCorrect}};
}

} // namespace

class TestContentModel : public QObject {
    Q_OBJECT

private slots:
    void lenientText_data();
    void lenientText();
    void lenientInteger_data();
    void lenientInteger();

    void durationMinutes_data();
    void durationMinutes();
    void categoryRule_data();
    void categoryRule();
    void mediaReference_data();
    void mediaReference();
    void correctness_data();
    void correctness();

    void readsEveryKeyAndAlternative();
    void alternativesFallBackOnlyWhenAbsentOrNull();
    void wrongKindsFail_data();
    void wrongKindsFail();
    void invalidJsonNamesOffset();
    void roundTripKeepsTheModel();
};

// Absent and null both give empty text; strings keep their blanks; numbers and booleans give their
// text form, so 12.5 stays "12.5".
void TestContentModel::lenientText_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << u"<absent>"_s << u""_s;
    QTest::newRow("null") << u"null"_s << u""_s;
    QTest::newRow("text untrimmed") << u"\" a \""_s << u" a "_s;
    QTest::newRow("integer") << u"12"_s << u"12"_s;
    QTest::newRow("real") << u"12.5"_s << u"12.5"_s;
    QTest::newRow("true") << u"true"_s << u"true"_s;
    QTest::newRow("false") << u"false"_s << u"false"_s;
}

void TestContentModel::lenientText() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(json::text(parseValue(json)), expected);
}

// Reals truncate toward zero (35.9 gives 35, -2.7 gives -2). Text is trimmed and must be a whole
// decimal number, so a fraction, hex or letters give 0, as do booleans, null, absent and arrays.
void TestContentModel::lenientInteger_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("expected");
    QTest::newRow("integer") << u"35"_s << 35;
    QTest::newRow("negative") << u"-5"_s << -5;
    QTest::newRow("real truncated") << u"35.9"_s << 35;
    QTest::newRow("negative real towards zero") << u"-2.7"_s << -2;
    QTest::newRow("text") << u"\"35\""_s << 35;
    QTest::newRow("text with blanks") << u"\" 35 \""_s << 35;
    QTest::newRow("text with fraction") << u"\"35.5\""_s << 0;
    QTest::newRow("hex text") << u"\"0x1F\""_s << 0;
    QTest::newRow("letters") << u"\"abc\""_s << 0;
    QTest::newRow("bool") << u"true"_s << 0;
    QTest::newRow("null") << u"null"_s << 0;
    QTest::newRow("absent") << u"<absent>"_s << 0;
    QTest::newRow("array") << u"[1]"_s << 0;
    // Values beyond int clamp to its maximum, whether real or text that fits in 64 bits; text
    // beyond 64 bits gives 0 instead.
    QTest::newRow("huge real clamps") << u"1e300"_s << std::numeric_limits<int>::max();
    QTest::newRow("huge text clamps") << u"\"99999999999\""_s << std::numeric_limits<int>::max();
    QTest::newRow("beyond 64 bits") << u"\"99999999999999999999999\""_s << 0;
}

void TestContentModel::lenientInteger() {
    QFETCH(QString, json);
    QFETCH(int, expected);
    QCOMPARE(json::integer(parseValue(json)), expected);
}

// Anything that does not read as a positive integer gives 39 minutes. Text and reals follow the
// integer rule, so "35" and 35.9 give 35, and 1 is the smallest value kept.
void TestContentModel::durationMinutes_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << u"0"_s << 39;
    QTest::newRow("negative") << u"-5"_s << 39;
    QTest::newRow("letters") << u"\"abc\""_s << 39;
    QTest::newRow("absent") << u"<absent>"_s << 39;
    QTest::newRow("text") << u"\"35\""_s << 35;
    QTest::newRow("real") << u"35.9"_s << 35;
    QTest::newRow("one") << u"1"_s << 1;
}

void TestContentModel::durationMinutes() {
    QFETCH(QString, json);
    QFETCH(int, expected);
    QJsonObject paper{{u"id"_s, u"p"_s}};
    const QJsonValue v = parseValue(json);
    // The key is left out for <absent>, so that row tests a missing key rather than a stored
    // Undefined.
    if (!v.isUndefined())
        paper.insert(u"duration_minutes"_s, v);
    QCOMPARE(ListeningPaper::fromJson({{u"paper"_s, paper}}).durationMinutes, expected);
}

// Names match regardless of case, and each category accepts two names. Blanks are not trimmed, so
// " reading" is unknown, as are the empty name and any other name.
void TestContentModel::categoryRule_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QuestionCategory>("expected");
    QTest::newRow("listening") << u"listening"_s << QuestionCategory::listening;
    QTest::newRow("comprehension orale any case")
        << u"Comprehension_Orale"_s << QuestionCategory::listening;
    QTest::newRow("reading") << u"READING"_s << QuestionCategory::reading;
    QTest::newRow("comprehension ecrite") << u"comprehension_ecrite"_s << QuestionCategory::reading;
    QTest::newRow("grammar") << u"grammar"_s << QuestionCategory::grammar;
    QTest::newRow("structures") << u"Structures_De_Langue"_s << QuestionCategory::grammar;
    QTest::newRow("leading blank not trimmed") << u" reading"_s << QuestionCategory::unknown;
    QTest::newRow("empty") << u""_s << QuestionCategory::unknown;
    QTest::newRow("other") << u"writing"_s << QuestionCategory::unknown;
}

void TestContentModel::categoryRule() {
    QFETCH(QString, raw);
    QFETCH(QuestionCategory, expected);
    QCOMPARE(questionCategoryFromRaw(raw), expected);
    // The same rule applies to a question's category field.
    QCOMPARE(questionWith({{u"category"_s, raw}}).category, expected);
}

// Input is trimmed first. A drive path keeps its letter and gets forward slashes. http and https
// lose the query and are percent-decoded, with a literal + left as it is. File URIs have . and ..
// resolved and blanks re-encoded. Relative paths and other schemes keep only their last segment;
// absolute paths stay whole.
void TestContentModel::mediaReference_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("blanks") << u"   "_s << u""_s;
    QTest::newRow("windows path") << u"  C:\\media\\a.mp3 "_s << u"C:/media/a.mp3"_s;
    QTest::newRow("lower drive letter") << u"d:/x/b.png"_s << u"d:/x/b.png"_s;
    QTest::newRow("https decoded without query")
        << u"https://cdn.example.org/a%20b/q01.mp3?token=1"_s
        << u"https://cdn.example.org/a b/q01.mp3"_s;
    QTest::newRow("http keeps plus") << u"http://h/a+b%2Bc.mp3"_s << u"http://h/a+b+c.mp3"_s;
    QTest::newRow("https utf8 escape") << u"https://h/caf%C3%A9.mp3"_s << u"https://h/café.mp3"_s;
    // If an escape cannot be decoded, the URL falls back to its last segment, left still encoded.
    QTest::newRow("bad escape is a plain reference")
        << u"https://h/dir/a%zz.mp3"_s << u"a%zz.mp3"_s;
    QTest::newRow("file uri normalised")
        << u"file:///srv/scratch/media/./x/../q01.mp3"_s << u"file:///srv/scratch/media/q01.mp3"_s;
    QTest::newRow("file uri blank encoded")
        << u"file:///srv/scratch/a b.mp3"_s << u"file:///srv/scratch/a%20b.mp3"_s;
    QTest::newRow("relative with query") << u"q01.mp3?v=2"_s << u"q01.mp3"_s;
    QTest::newRow("relative path") << u"audio/test3/q07.mp3"_s << u"q07.mp3"_s;
    QTest::newRow("backslash relative") << u"audio\\test3\\q07.mp3"_s << u"q07.mp3"_s;
    // Trailing slashes are dropped before the last segment is taken, so audio// gives audio.
    QTest::newRow("trailing slashes") << u"audio//"_s << u"audio"_s;
    // Cutting the query from ?x leaves nothing, so the reference is empty.
    QTest::newRow("only slashes after query cut") << u"?x"_s << u""_s;
    QTest::newRow("absolute path") << u"/srv/learner/a.mp3"_s << u"/srv/learner/a.mp3"_s;
    QTest::newRow("other scheme") << u"ftp://h/dir/q.mp3"_s << u"q.mp3"_s;
}

void TestContentModel::mediaReference() {
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(_normalizeMediaRef(raw), expected);
    // Both references of a question go through the same rule.
    const ListeningQuestion q = questionWith({{u"audio_ref"_s, raw}, {u"qimage_url"_s, raw}});
    QCOMPARE(q.audioRef, expected);
    QCOMPARE(q.imageRef, expected);
}

// The answer is compared with the correct key regardless of case, in both directions. Only a JSON
// true marks an option correct, and the first such option is the key. With none, the key is empty
// and no answer is right; an empty answer never is.
void TestContentModel::correctness_data() {
    QTest::addColumn<QJsonArray>("options");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("correctKey");
    QTest::addColumn<bool>("correct");

    const QJsonArray usual{option(u"A"_s, false), option(u"B"_s, true), option(u"C"_s, false)};
    QTest::newRow("right") << usual << u"B"_s << u"B"_s << true;
    QTest::newRow("lower-case answer") << usual << u"b"_s << u"B"_s << true;
    QTest::newRow("wrong") << usual << u"A"_s << u"B"_s << false;
    QTest::newRow("empty answer") << usual << u""_s << u"B"_s << false;
    // Text "true" and the number 1 are not booleans, so no option here is correct.
    QTest::newRow("text true is not correct")
        << QJsonArray{option(u"A"_s, u"true"_s), option(u"B"_s, 1)} << u"A"_s << u""_s << false;
    QTest::newRow("no correct option accepts nothing")
        << QJsonArray{option(u"A"_s, false)} << u"A"_s << u""_s << false;
    // Two options are marked correct, but only C is taken as the key, so the answer D is wrong.
    QTest::newRow("first of two correct")
        << QJsonArray{option(u"A"_s, false), option(u"C"_s, true), option(u"D"_s, true)} << u"D"_s
        << u"C"_s << false;
    QTest::newRow("lower-case key") << QJsonArray{option(u"c"_s, true)} << u"C"_s << u"c"_s << true;
}

void TestContentModel::correctness() {
    QFETCH(QJsonArray, options);
    QFETCH(QString, answer);
    QFETCH(QString, correctKey);
    QFETCH(bool, correct);
    // The question part only needs a uuid; the options carry everything these checks read.
    const ListeningQuestion q = questionWith({{u"uuid"_s, u"q"_s}}, {}, options);
    QCOMPARE(q.correctOptionKey(), correctKey);
    QCOMPARE(q.isCorrectAnswer(answer), correct);
}

// Reads paper_small.json and checks each field against the fixture, including the legacy and
// alternative keys its questions use.
void TestContentModel::readsEveryKeyAndAlternative() {
    const ListeningPaper paper =
        ListeningPaper::fromJsonBytes(test::fixture(u"paper_small.json"_s));
    QCOMPARE(paper.id, u"listening-test3"_s);
    QCOMPARE(paper.category, u"listening"_s);
    // The fixture gives 35 here, so the 39-minute default does not apply.
    QCOMPARE(paper.durationMinutes, 35);
    QCOMPARE(paper.scoring.bands.size(), 2);
    QCOMPARE(paper.scoring.bands.at(1).level, u"B2"_s);
    QCOMPARE(paper.scoring.bands.at(1).pointsPerQuestion, 20);
    QCOMPARE(paper.scoring.clbBands.at(1).clbLevel, u"2"_s);
    // The element that is not an object is skipped.
    QCOMPARE(paper.questionCount(), 4);

    const ListeningQuestion& q1 = paper.questions.at(0);
    QCOMPARE(q1.uuid, u"q-001"_s);
    QCOMPARE(q1.category, QuestionCategory::listening);
    QCOMPARE(q1.audioRef, u"q01.mp3"_s);
    QCOMPARE(q1.stemTranslations.value(u"zh"_s), u"火车站在哪里？"_s);
    QCOMPARE(q1.explanations.value(u"en"_s), u"## Key point\nThe station is **near**."_s);
    QCOMPARE(q1.explanationSummaries.value(u"en"_s), u"Directions"_s);
    QCOMPARE(q1.keywords.value(u"en"_s), u"gare, près"_s);
    QCOMPARE(q1.passageTranslations.value(u"en"_s), u"The station is near the square."_s);
    // Key sentences: trimmed, blanks left out, a non-object entry gives nothing.
    QCOMPARE(q1.keySentenceOriginals.keys(), (QList<QString>{u"en"_s, u"zh"_s}));
    QCOMPARE(q1.keySentenceOriginals.value(u"en"_s), u"La gare est près de la place."_s);
    QCOMPARE(q1.keySentenceTranslations.keys(), QList<QString>{u"en"_s});
    QCOMPARE(q1.keySentenceTranslations.value(u"en"_s), u"The station is near the square."_s);
    // Transcript: the blank line and the non-object are dropped; `text` is the alternative.
    QCOMPARE(q1.transcriptLines.size(), 2);
    QCOMPARE(q1.transcriptLines.at(1).original, u"Merci beaucoup !"_s);
    QCOMPARE(q1.transcriptLines.at(1).translations.value(u"en"_s), u"Thank you very much!"_s);
    QCOMPARE(q1.options.size(), 4);
    QCOMPARE(q1.options.at(1).key, u"B"_s);
    QCOMPARE(q1.options.at(1).text, u"Loin d'ici"_s);
    QCOMPARE(q1.options.at(0).reasonTranslations.value(u"en"_s), u"Said in the recording."_s);
    // The key is derived from the options, where the fixture marks A as correct.
    QCOMPARE(q1.correctOptionKey(), u"A"_s);

    // The legacy keys of the second question.
    const ListeningQuestion& q2 = paper.questions.at(1);
    // Number and paperId are filled in even though this question uses the older key names.
    QCOMPARE(q2.number, 2);
    QCOMPARE(q2.paperId, u"listening-test3"_s);
    QCOMPARE(q2.stem, u"Que veut la cliente ?"_s);
    // The reference comes out in drive-letter form with forward slashes.
    QCOMPARE(q2.audioRef, u"C:/media/q02.mp3"_s);
    QCOMPARE(q2.stemTranslations.value(u"en"_s), u"What does the customer want?"_s);
    QCOMPARE(q2.explanations.value(u"en"_s), u"From the legacy field."_s);
    QCOMPARE(q2.transcriptLines.size(), 1);

    const ListeningQuestion& q3 = paper.questions.at(2);
    QCOMPARE(q3.number, 3);
    // The image URL comes out percent-decoded, which is where the blank in "reading test" comes
    // from.
    QCOMPARE(q3.imageRef, u"https://cdn.example.org/media/reading test/q03.png"_s);
    QVERIFY(q3.transcriptLines.isEmpty());
    QCOMPARE(paper.questions.at(3).category, QuestionCategory::grammar);
}

void TestContentModel::alternativesFallBackOnlyWhenAbsentOrNull() {
    // A present but unusable first key gives the default, not the second key.
    const ListeningQuestion wrongKind = questionWith(
        {{u"stem_i18n"_s, u"text"_s}, {u"content_translations"_s, QJsonObject{{u"en"_s, u"x"_s}}}});
    QVERIFY(wrongKind.stemTranslations.isEmpty());
    // A null first key counts as absent, so the second key is read; stem and content follow the
    // same rule.
    const ListeningQuestion nullFirst =
        questionWith({{u"stem_i18n"_s, QJsonValue::Null},
                      {u"content_translations"_s, QJsonObject{{u"en"_s, u"x"_s}}},
                      {u"stem"_s, QJsonValue::Null},
                      {u"content"_s, u"from content"_s}});
    QCOMPARE(nullFirst.stemTranslations.value(u"en"_s), u"x"_s);
    QCOMPARE(nullFirst.stem, u"from content"_s);

    // The question's explanation is read only when the analysis has none at all.
    const QJsonObject legacy{{u"explanation"_s, QJsonObject{{u"en"_s, u"legacy"_s}}}};
    // An analysis explanation of the wrong kind leaves explanations empty without reading the
    // legacy one; only a null lets the legacy explanation through.
    QVERIFY(questionWith(legacy, {{u"explanation_md_i18n"_s, u"oops"_s}}).explanations.isEmpty());
    QCOMPARE(questionWith(legacy, {{u"explanation_md_i18n"_s, QJsonValue::Null}})
                 .explanations.value(u"en"_s),
             u"legacy"_s);

    // Transcript: any non-array `transcript_lines` falls back to the question's.
    const QJsonObject withTranscript{
        {u"transcript"_s, QJsonArray{QJsonObject{{u"original"_s, u"Bonjour"_s}}}}};
    // An object in transcript_lines falls back to the question's transcript, while an empty array
    // is used as it stands and gives no lines.
    QCOMPARE(questionWith(withTranscript, {{u"transcript_lines"_s, QJsonObject{}}})
                 .transcriptLines.size(),
             1);
    QCOMPARE(questionWith(withTranscript, {{u"transcript_lines"_s, QJsonArray{}}})
                 .transcriptLines.size(),
             0);

    // Non-text translation values keep their text form.
    const QJsonObject numbered{{u"key"_s, u"A"_s},
                               {u"text_i18n"_s, QJsonObject{{u"en"_s, 12}, {u"es"_s, true}}}};
    const QuestionOption opt = QuestionOption::fromJson(numbered);
    // 12 and true become "12" and "true", as with json::text.
    QCOMPARE(opt.textTranslations.value(u"en"_s), u"12"_s);
    QCOMPARE(opt.textTranslations.value(u"es"_s), u"true"_s);

    // Every key of a language map is kept, the usual codes and any other,
    // in the order the file is read, each with its own value.
    const TextMap mixed = json::textMap(
        QJsonDocument::fromJson(
            R"({"zh":"z","de":"d","ar":"a","en":"e","es":"s","fr":"f","eng":"x","e":"y"})")
            .object());
    // The expected keys are in ascending order, ar to zh, and the values follow that order, so "e"
    // maps to "y" and "eng" to "x"; all eight keys survive.
    QCOMPARE(mixed.keys(),
             (QStringList{u"ar"_s, u"de"_s, u"e"_s, u"en"_s, u"eng"_s, u"es"_s, u"fr"_s, u"zh"_s}));
    QCOMPARE(mixed.values(),
             (QStringList{u"a"_s, u"d"_s, u"y"_s, u"e"_s, u"x"_s, u"s"_s, u"f"_s, u"z"_s}));

    // A question, analysis or key-sentence that is not an object reads as empty.
    const ListeningQuestion odd =
        ListeningQuestion::fromJson({{u"question"_s, u"x"_s}, {u"analysis"_s, QJsonArray{}}});
    // Because the question is not an object, every field keeps its default.
    QVERIFY(odd.uuid.isEmpty());
    QCOMPARE(odd.category, QuestionCategory::unknown);
}

// Each row's message must name where the wrong kind was found: the top level, a key, a dotted path
// or an indexed question.
void TestContentModel::wrongKindsFail_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("top level array") << QByteArray("[]") << u"top level"_s;
    QTest::newRow("paper text") << QByteArray(R"({"paper": "x"})") << u"\"paper\""_s;
    QTest::newRow("questions object") << QByteArray(R"({"questions": {}})") << u"\"questions\""_s;
    QTest::newRow("scoring array")
        << QByteArray(R"({"paper": {"scoring": []}})") << u"\"paper.scoring\""_s;
    QTest::newRow("options text") << QByteArray(R"({"questions": [{"options": "A"}]})")
                                  << u"questions[0]"_s;
}

// Only FormatError is caught. Returning normally reaches QFAIL, and any other exception escapes
// the test function, so the test fails either way.
void TestContentModel::wrongKindsFail() {
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    try {
        ListeningPaper::fromJsonBytes(document);
        QFAIL("reading should fail");
    } catch (const FormatError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// The input is 17 bytes long and stops where the value of id should begin, so the error is
// reported at offset 17, its end.
void TestContentModel::invalidJsonNamesOffset() {
    try {
        ListeningPaper::fromJsonBytes(QByteArray(R"({"paper": {"id": )"));
        QFAIL("reading should fail");
    } catch (const FormatError& e) {
        QVERIFY2(e.message().startsWith(u"invalid JSON at offset 17"_s), qPrintable(e.message()));
    }
    // Nulls where objects and arrays are allowed are read as absent.
    const ListeningPaper nulls = ListeningPaper::fromJsonBytes(
        R"({"paper": {"scoring": null}, "questions": [{"options": null}]})");
    // A null scoring gives the default profile; null options give an empty list, and the question
    // itself is still kept.
    QCOMPARE(nulls.scoring, ListeningScoringProfile::defaultProfile());
    QCOMPARE(nulls.questionCount(), 1);
    QVERIFY(nulls.questions.at(0).options.isEmpty());
}

// toJson followed by fromJson must give an equal paper, so every field that is read must also be
// written.
void TestContentModel::roundTripKeepsTheModel() {
    const ListeningPaper paper =
        ListeningPaper::fromJsonBytes(test::fixture(u"paper_small.json"_s));
    const QJsonObject written = paper.toJson();
    QCOMPARE(ListeningPaper::fromJson(written), paper);
    // The derived key is written beside each question.
    QCOMPARE(
        written.value(u"questions"_s).toArray().at(0).toObject().value(u"correct_option_key"_s),
        QJsonValue(u"A"_s));
    // A paper without scoring writes the default profile explicitly.
    const ListeningPaper bare = ListeningPaper::fromJson({});
    // A paper read from an empty object writes its default scoring profile, and reading that back
    // must give an equal paper; the default's maximum score is checked as 699.
    QCOMPARE(ListeningPaper::fromJson(bare.toJson()), bare);
    QCOMPARE(bare.scoring.maxScore(), 699);
}

QTEST_GUILESS_MAIN(TestContentModel)
#include "tst_content_model.moc"
