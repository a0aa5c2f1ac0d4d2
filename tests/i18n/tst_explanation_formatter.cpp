/*
 * Tests how a listening question's stored explanation is turned into markdown for one language
 * code. A stored explanation with at least two level-2 headings is returned trimmed, with its
 * known English headings translated for the code. Any other explanation is wrapped in a fixed
 * template built from the correct option, quotes from the transcript and every option's display
 * text. The slots also test the helpers behind these steps: heading detection, option display
 * text, reading option text from transcript lines, and MM:SS durations. Most cases share the
 * sampleQuestion fixture, and each slot ending in _data supplies the rows for the slot of the same
 * name.
 */
#include "core/utils/duration_text.h"
#include "domain/text/explanation_formatter.h"

#include <QtTest>

#include <chrono>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Prefix used when an option has no text at all: an unknown key E becomes "Option E".
const QString kPrefix = u"Option"_s;
// Returned in place of an explanation when the stored one for the code is missing or blank.
const QString kUnavailable =
    u"Explanation is currently unavailable. You can fill it later with the same structure."_s;

// Reason translations are always left empty, and translations default to none, so only the French
// text and per-language texts vary between options.
QuestionOption option(const QString& key, const QString& text, bool correct,
                      const TextMap& translations = {}) {
    return {.key = key,
            .text = text,
            .isCorrect = correct,
            .textTranslations = translations,
            .reasonTranslations = {}};
}

// B is correct (written " b " in the file). A has a French text and two
// translations; C has no text and is read from the third transcript line;
// D's zh text is French (the guard drops it) and its en text differs from
// the French one only in case.
ListeningQuestion sampleQuestion() {
    ListeningQuestion q;
    q.options = {
        option(u"A"_s, u"Il pleut"_s, false, {{u"zh"_s, u"下雨"_s}, {u"en"_s, u"It rains"_s}}),
        option(u" b "_s, u"Le train est annulé"_s, true,
               {{u"zh"_s, u"火车取消了"_s}, {u"en"_s, u"The train is cancelled"_s}}),
        option(u"C"_s, QString(), false),
        option(u"D"_s, u"Le bus"_s, false,
               {{u"zh"_s, u"Il pleut beaucoup"_s}, {u"en"_s, u"le BUS"_s}}),
    };
    // The first line has blanks at both ends, which the quoted evidence loses. Only the first line
    // has an en translation. The third line, starting with "C) ", is where option C's French text
    // and zh text come from.
    q.transcriptLines = {
        {.original = u"  Homme : Le train de 8 h est annulé. "_s,
         .translations = {{u"zh"_s, u"男：八点的火车取消了。"_s},
                          {u"en"_s, u"Man: the 8 o'clock train is cancelled."_s}}},
        {.original = u"Femme : Ah bon ?"_s, .translations = {{u"zh"_s, u"女：是吗？"_s}}},
        {.original = u"C) Le bus part à neuf heures."_s,
         .translations = {{u"zh"_s, u"C) 公交车九点出发。"_s}}},
    };
    return q;
}

// The question is taken by value, so each test adds its one explanation to its own copy of the
// fixture.
ListeningQuestion withExplanation(ListeningQuestion q, const QString& code,
                                  const QString& markdown) {
    q.explanations.insert(code, markdown);
    return q;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and each X_data slot fills the
// rows that X fetches.
class TestExplanationFormatter : public QObject {
    Q_OBJECT

private slots:
    void singleHeadingIsWrappedWithNotes();
    void wrongLanguageZhIsWrappedWithoutNotes();
    void missingCorrectOptionTranscriptAndOptions();

    void storedExplanation_data();
    void storedExplanation();
    void looksStructured_data();
    void looksStructured();

    void optionDisplayText_data();
    void optionDisplayText();
    void optionDisplayTextEdgeCases();
    void optionFromTranscript_data();
    void optionFromTranscript();

    void formatDuration_data();
    void formatDuration();
};

// A single heading does not make the note structured, so it is wrapped. Because it is English for
// an en request, it is kept under an "Original Notes" section after the template, with its
// surrounding newlines trimmed.
void TestExplanationFormatter::singleHeadingIsWrappedWithNotes() {
    const ListeningQuestion q = withExplanation(
        sampleQuestion(), u"en"_s, u"\n## Why\nThe man says the train is cancelled.\n\n"_s);
    // The key " b " is shown trimmed and upper-cased as B. D's en text "le BUS" equals "Le bus"
    // ignoring case, so D shows the French alone. C shows the third transcript line without its
    // "C) " prefix, and with no translation, because that line has none in en.
    const QString expected = uR"(## Correct Answer
**B. Le train est annulé / The train is cancelled**

## Core Evidence (FR)
- «Homme : Le train de 8 h est annulé.»
- «Femme : Ah bon ?»

## Why This Is Correct
Based on the stem intent and French evidence, this option best matches the question.

## Option Elimination
- **A**: Can be eliminated: Il pleut / It rains
- **B**: Matches the prompt: Le train est annulé / The train is cancelled
- **C**: Can be eliminated: Le bus part à neuf heures.
- **D**: Can be eliminated: Le bus

## Exam Strategy
Identify the intent first, then confirm with key French phrases.


## Original Notes (Auto-Organized)
## Why
The man says the train is cancelled.)"_s;
    // Both the template and the kept notes come from one call, with the blank line and extra
    // newline between them.
    QCOMPARE(resolveStructuredExplanationMarkdown(u"en"_s, kPrefix, q, kUnavailable), expected);
}

void TestExplanationFormatter::wrongLanguageZhIsWrappedWithoutNotes() {
    // Two headings, but an untranslated English body: not shown, not kept.
    const ListeningQuestion q = withExplanation(
        sampleQuestion(), u"zh"_s,
        u"## Correct Option\nThe answer is B because the man says that the train is "
        "cancelled.\n\n## Exam Strategy\nListen for the key verb in the first sentence."_s);
    // Compared with the en output, C here gains the zh translation of its transcript line. D's zh
    // text is French and is dropped, so D shows "Le bus" alone. No notes section follows the
    // strategy line.
    const QString expected = uR"(## 正确答案
**B. Le train est annulé / 火车取消了**

## 核心证据（法语原句）
- «Homme : Le train de 8 h est annulé.»
- «Femme : Ah bon ?»

## 为什么正确
结合题干与法语证据，正确项与题目意图最匹配。

## 选项排除思路
- **A**: 可排除： Il pleut / 下雨
- **B**: 与题干匹配： Le train est annulé / 火车取消了
- **C**: 可排除： Le bus part à neuf heures. / 公交车九点出发。
- **D**: 可排除： Le bus

## 答题策略
先抓题干核心意图，再用法语原句核对关键动作和逻辑关系。)"_s;
    QCOMPARE(resolveStructuredExplanationMarkdown(u"zh"_s, kPrefix, q, kUnavailable), expected);

    // The same for ar, whose wrong-language test has its own thresholds.
    const ListeningQuestion ar = withExplanation(
        sampleQuestion(), u"ar"_s, u"## Answer\nB, the train.\n## Strategy\nListen."_s);
    // B has no ar translation, so the answer line holds the French text alone. The output ends on
    // the template's strategy sentence, which shows the English notes were dropped here too.
    const QString arabic = resolveStructuredExplanationMarkdown(u"ar"_s, kPrefix, ar, kUnavailable);
    QVERIFY2(arabic.startsWith(u"## الإجابة الصحيحة\n**B. Le train est annulé**\n"_s),
             qPrintable(arabic));
    QVERIFY(arabic.endsWith(u"ابدأ بفهم المقصود، ثم تحقّق عبر العبارات الفرنسية المفتاحية."_s));
}

// A question with no options and no transcript still gets the full template. The answer line is
// bold around an empty text, and both lists fall back to placeholder lines.
void TestExplanationFormatter::missingCorrectOptionTranscriptAndOptions() {
    ListeningQuestion q;
    q.explanations = {{u"en"_s, u"Just a note."_s}};
    const QString expected = uR"(## Correct Answer
****

## Core Evidence (FR)
- No direct quote available.

## Why This Is Correct
Based on the stem intent and French evidence, this option best matches the question.

## Option Elimination
- No option text available.

## Exam Strategy
Identify the intent first, then confirm with key French phrases.


## Original Notes (Auto-Organized)
Just a note.)"_s;
    // "Just a note." has no headings, and it is English for an en request, so it is kept as the
    // notes section.
    QCOMPARE(resolveStructuredExplanationMarkdown(u"en"_s, kPrefix, q, kUnavailable), expected);

    // Options but none marked correct: every option is eliminated.
    q.options = {option(u"A"_s, u"Oui"_s, false), option(u"B"_s, u"Non"_s, false)};
    // The wrapping step is called directly with an empty notes argument, so the es template is
    // checked on its own.
    const QString withOptions = _buildWrappedMarkdown(u"es"_s, kPrefix, q, QString());
    // With no option marked correct, the answer line stays bold around an empty text, just as with
    // no options.
    QVERIFY(withOptions.startsWith(u"## Respuesta correcta\n****\n\n"_s));
    QVERIFY(withOptions.contains(u"- **A**: Se descarta: Oui\n- **B**: Se descarta: Non\n"_s));
}

// The rows show that only known English headings are replaced, and that the bodies are never
// changed.
void TestExplanationFormatter::storedExplanation_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    QTest::newRow("es headings translated")
        << u"es"_s << u"## Correct Option\nLa B.\n\n## Exam Strategy\nEscucha el verbo."_s
        << u"## Opción correcta\nLa B.\n\n## Estrategia de examen\nEscucha el verbo."_s;
    QTest::newRow("en unchanged") << u"en"_s
                                  << u"## Correct Option\nB.\n\n## Exam Strategy\nListen."_s
                                  << u"## Correct Option\nB.\n\n## Exam Strategy\nListen."_s;
    // The stored text starts with blanks and ends with a newline, and both are trimmed from the
    // result.
    QTest::newRow("zh headings translated, body kept")
        << u"zh"_s << u"  ## Core Evidence (FR)\n男人说火车取消了。\n## Common Trap\n不要选A。\n"_s
        << u"## 核心证据（法语原句）\n男人说火车取消了。\n## 常见误区\n不要选A。"_s;
    QTest::newRow("ar every known heading")
        << u"ar"_s
        << u"## Correct Option\nب\n## Core Evidence (FR)\nج\n## Option-by-Option Elimination\n"
           "د\n## Common Trap\nه\n## Exam Strategy\nو\n## Key French Expressions\nز"_s
        << u"## الإجابة الصحيحة\nب\n## الدليل الأساسي (FR)\nج\n## استبعاد الخيارات واحداً "
           "واحداً\nد\n## فخ شائع\nه\n## استراتيجية الامتحان\nو\n## تعبيرات فرنسية أساسية\nز"_s;
    // Only zh and ar are tested for the wrong language.
    QTest::newRow("es in Chinese kept")
        << u"es"_s << u"## 分析\n男人说火车取消了。\n## 策略\n注意动词。"_s
        << u"## 分析\n男人说火车取消了。\n## 策略\n注意动词。"_s;
    // fr has no heading translations here, so the English headings pass through unchanged.
    QTest::newRow("other code, no translation")
        << u"fr"_s << u"## Correct Option\nB\n## Exam Strategy\nÉcoutez."_s
        << u"## Correct Option\nB\n## Exam Strategy\nÉcoutez."_s;
    // The null QString makes the test slot skip the insertion, so the map has no entry for the
    // code. The blank row inserts whitespace only, which gives the same fallback.
    QTest::newRow("missing") << u"es"_s << QString() << kUnavailable;
    QTest::newRow("blank") << u"es"_s << u" \n\t "_s << kUnavailable;
}

void TestExplanationFormatter::storedExplanation() {
    QFETCH(QString, code);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    ListeningQuestion q = sampleQuestion();
    // Only the "missing" row has a null string; an empty string would still be inserted.
    if (!stored.isNull())
        q.explanations.insert(code, stored);
    QCOMPARE(resolveStructuredExplanationMarkdown(code, kPrefix, q, kUnavailable), expected);
}

// A heading counts only as "##" at the start of a line, followed by whitespace and then non-blank
// text. Two such headings are needed, and extra spaces after "##" are accepted.
void TestExplanationFormatter::looksStructured_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("expected");
    QTest::newRow("two headings") << u"## A\ntext\n##  B"_s << true;
    QTest::newRow("one heading") << u"## A\ntext"_s << false;
    QTest::newRow("no blank after ##") << u"##A\n##B"_s << false;
    QTest::newRow("level 3") << u"### A\n### B"_s << false;
    QTest::newRow("not at line start") << u"## A\ntext ## B"_s << false;
    QTest::newRow("blank heading text") << u"## A\n##   \n"_s << false;
}

void TestExplanationFormatter::looksStructured() {
    QFETCH(QString, markdown);
    QFETCH(bool, expected);
    QCOMPARE(_looksStructuredMarkdown(markdown), expected);
}

// The display text is the French option text, then " / " and the translation for the code, when
// there is one that is usable and different.
void TestExplanationFormatter::optionDisplayText_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("French / zh") << u"zh"_s << u"A"_s << u"Il pleut / 下雨"_s;
    QTest::newRow("key trimmed, any case") << u"en"_s << u" a "_s << u"Il pleut / It rains"_s;
    QTest::newRow("no translation") << u"es"_s << u"A"_s << u"Il pleut"_s;
    QTest::newRow("equal ignoring case") << u"en"_s << u"D"_s << u"Le bus"_s;
    QTest::newRow("wrong-language translation dropped") << u"zh"_s << u"D"_s << u"Le bus"_s;
    // C has no French text, so both halves come from the third transcript line: its original text
    // without "C) " and its zh translation.
    QTest::newRow("both from the transcript")
        << u"zh"_s << u"c"_s << u"Le bus part à neuf heures. / 公交车九点出发。"_s;
    // An unknown key falls back to the prefix, a space and the key as given.
    QTest::newRow("unknown key") << u"en"_s << u"E"_s << u"Option E"_s;
    // A key that is blank after trimming yields an empty string rather than a prefixed name.
    QTest::newRow("empty key") << u"en"_s << u" "_s << QString();
}

void TestExplanationFormatter::optionDisplayText() {
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(_optionDisplayText(code, kPrefix, key, sampleQuestion()), expected);
}

void TestExplanationFormatter::optionDisplayTextEdgeCases() {
    ListeningQuestion q;
    // A's zh text is Latin letters only, B's text is a single blank, and C has no text but has a
    // zh translation.
    q.options = {option(u"A"_s, u"Il pleut"_s, false, {{u"zh"_s, u"IL PLEUT"_s}}),
                 option(u"B"_s, u" "_s, true),
                 option(u"C"_s, QString(), false, {{u"zh"_s, u"下雨"_s}})};
    q.transcriptLines = {{.original = u"B) Le train part à huit heures."_s, .translations = {}}};
    // The zh text passes the guard (7 letters) and equals the French text
    // ignoring case: the French text alone.
    QCOMPARE(_optionDisplayText(u"zh"_s, kPrefix, u"A"_s, q), u"Il pleut"_s);
    // B's blank text counts as missing, so the "B) " transcript line is used, and it has no
    // translations to add.
    QCOMPARE(_optionDisplayText(u"zh"_s, kPrefix, u"B"_s, q), u"Le train part à huit heures."_s);
    // C has neither French text nor a transcript line, so its translation is shown alone.
    QCOMPARE(_optionDisplayText(u"zh"_s, kPrefix, u"C"_s, q), u"下雨"_s);
    // With no en translation and no transcript line, C falls back to whichever prefix is passed,
    // here a Spanish word.
    QCOMPARE(_optionDisplayText(u"en"_s, u"Opción"_s, u"C"_s, q), u"Opción C"_s);

    // The wrapped answer line and B's elimination line both use the text read from the transcript.
    // The empty notes argument leaves out the notes section.
    const QString wrapped = _buildWrappedMarkdown(u"en"_s, kPrefix, q, QString());
    QVERIFY2(wrapped.startsWith(u"## Correct Answer\n**B. Le train part à huit heures.**\n"_s),
             qPrintable(wrapped));
    QVERIFY(wrapped.contains(u"\n- **B**: Matches the prompt: Le train part à huit heures.\n"_s));
    QVERIFY(!wrapped.contains(u"Original Notes"_s));
}

// A matching line has optional blanks, the key (matched literally and ignoring case), an optional
// separator, at least one blank, and then the text, which is trimmed. Anything else gives an empty
// result.
void TestExplanationFormatter::optionFromTranscript_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parenthesis") << u"B"_s << QStringList{u"B) Le train part."_s}
                                 << u"Le train part."_s;
    QTest::newRow("key in lower case") << u"B"_s << QStringList{u"b) texte"_s} << u"texte"_s;
    QTest::newRow("full stop") << u"B"_s << QStringList{u"B. texte"_s} << u"texte"_s;
    QTest::newRow("ideographic comma") << u"B"_s << QStringList{u"B、 文本"_s} << u"文本"_s;
    QTest::newRow("full-width colon") << u"B"_s << QStringList{u"B： 文本"_s} << u"文本"_s;
    QTest::newRow("colon") << u"B"_s << QStringList{u"B : texte"_s} << u"texte"_s;
    QTest::newRow("hyphen") << u"B"_s << QStringList{u"B - texte"_s} << u"texte"_s;
    QTest::newRow("no separator") << u"B"_s << QStringList{u"B texte"_s} << u"texte"_s;
    QTest::newRow("blanks around") << u"B"_s << QStringList{u"   B)   texte  "_s} << u"texte"_s;
    // The blank after the separator is required, so "B)texte" gives no text.
    QTest::newRow("no blank after separator") << u"B"_s << QStringList{u"B)texte"_s} << QString();
    QTest::newRow("a word starting with the key")
        << u"B"_s << QStringList{u"Bonjour à tous."_s} << QString();
    QTest::newRow("key in parentheses") << u"B"_s << QStringList{u"(B) texte"_s} << QString();
    QTest::newRow("first matching line")
        << u"B"_s << QStringList{u"A) un"_s, u"B) deux"_s, u"B) trois"_s} << u"deux"_s;
    // The key is matched literally: "A+" is not "one or more A".
    QTest::newRow("key with metacharacters")
        << u"A+"_s << QStringList{u"AA) faux"_s, u"A+) vrai"_s} << u"vrai"_s;
    // A key made of a single pattern character is also taken literally, so "x)" does not match
    // "?".
    QTest::newRow("key that is a metacharacter")
        << u"?"_s << QStringList{u"x) faux"_s, u"?) vrai"_s} << u"vrai"_s;
}

// Each row is checked twice: once on the original text of the transcript lines, and once on their
// es translations, whose originals are a neutral sentence. Both readers must give the same result.
void TestExplanationFormatter::optionFromTranscript() {
    QFETCH(QString, key);
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    ListeningQuestion q;
    ListeningQuestion translated;
    for (const QString& line : lines) {
        q.transcriptLines.append({.original = line, .translations = {}});
        translated.transcriptLines.append(
            {.original = u"Original."_s, .translations = {{u"es"_s, line}}});
    }
    QCOMPARE(_optionFromTranscript(key, q), expected);
    QCOMPARE(_optionFromTranslatedTranscript(u"es"_s, key, translated), expected);
}

// Minutes are not wrapped into hours, seconds are truncated and not rounded, both fields are
// padded to two digits, and negative durations clamp to zero.
void TestExplanationFormatter::formatDuration_data() {
    using namespace std::chrono;
    QTest::addColumn<qint64>("millis");
    QTest::addColumn<QString>("expected");
    QTest::newRow("35 min") << qint64(milliseconds(minutes(35)).count()) << u"35:00"_s;
    // 59900 ms is 59 whole seconds, so it shows 00:59 and not 01:00.
    QTest::newRow("59.9 s") << qint64(59900) << u"00:59"_s;
    QTest::newRow("100 min") << qint64(milliseconds(minutes(100)).count()) << u"100:00"_s;
    QTest::newRow("61 s") << qint64(61000) << u"01:01"_s;
    QTest::newRow("zero") << qint64(0) << u"00:00"_s;
    QTest::newRow("negative") << qint64(-5000) << u"00:00"_s;
    // -3600000 ms is minus 60 minutes, and it still clamps to 00:00 rather than showing a negative
    // minute count.
    QTest::newRow("negative minutes") << qint64(-3600000) << u"00:00"_s;
}

void TestExplanationFormatter::formatDuration() {
    QFETCH(qint64, millis);
    QFETCH(QString, expected);
    QCOMPARE(formatDurationMMSS(std::chrono::milliseconds(millis)), expected);
}

// This provides a QCoreApplication main without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExplanationFormatter)
#include "tst_explanation_formatter.moc"
