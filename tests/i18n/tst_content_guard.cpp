/*
 * Tests LocalizedContentGuard, which judges translated content by counting code points in four
 * classes: sentence breaks, Latin letters, Arabic and CJK. It also tests the ListeningQuestion,
 * QuestionOption and TranscriptLine accessors built on it. The first group checks that the
 * counting loop in _countClasses agrees with the class regexes, for boundary characters, for every
 * Unicode code point and for text with lone surrogates. The next groups pin looksWrongLanguage and
 * looksSeverelyTruncated at the edges of their thresholds, and check sanitizeLineTranslation,
 * which combines both checks with trimming. The last groups check English-only fallback lookup and
 * the exact-code accessors, of which only the option and transcript ones are guarded.
 */
#include "core/i18n/language_support.h"
#include "core/utils/localized_content_guard.h"
#include "domain/models/listening_question.h"

#include <QtTest>

#include <algorithm>
#include <utility>
#include <vector>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

// Registers TextMap with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(marlevo::TextMap)

namespace {

using Counts = LocalizedContentGuard::ClassCounts;

// A character outside the Basic Multilingual Plane (CJK Extension B): one
// code point, two UTF-16 units, and not in the CJK class of the guard.
const QString kExtB = QString::fromUcs4(U"\U00020000");

// Concatenates the unit the given number of times; zero or a negative count gives an empty string.
QString repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// A text with the given numbers of CJK characters, Arabic characters and
// Latin letters, padded with digits (in no class) to `codePoints`.
QString mix(int cjk, int arabic, int latin, int codePoints = 0) {
    // Each unit is one BMP code point of its class, so the class counts equal the arguments.
    QString out = repeated(u"中"_s, cjk) + repeated(u"ب"_s, arabic) + repeated(u"e"_s, latin);
    // A negative filler adds nothing, so mix(3, 0, 17) is 20 code points and the fourth argument
    // only matters when it is larger than the sum.
    const int filler = codePoints - (cjk + arabic + latin);
    return out + repeated(u"0"_s, std::max(0, filler));
}

// A source of `codePoints` code points ending in `breaks` full stops.
QString source(int codePoints, int breaks) {
    // For example, source(200, 2) is 198 'a' followed by two '.': S = 200, 198 Latin letters, 2
    // sentence breaks.
    return repeated(u"a"_s, codePoints - breaks) + repeated(u"."_s, breaks);
}

// The truncation rows use this Han text for every language, so only its length is under test
// there.
QString zhText(int codePoints) {
    return repeated(u"字"_s, codePoints);
}

} // namespace

class TestContentGuard : public QObject {
    Q_OBJECT

private slots:
    void characterClasses_data();
    void characterClasses();
    void countingLoopMatchesPatternsForEveryCodePoint();
    void countingLoopMatchesPatternsOnInvalidText_data();
    void countingLoopMatchesPatternsOnInvalidText();

    void looksWrongLanguage_data();
    void looksWrongLanguage();
    void looksSeverelyTruncated_data();
    void looksSeverelyTruncated();
    void sanitizeLineTranslation_data();
    void sanitizeLineTranslation();

    void fallbackChainIsEnglish();
    void resolveLocalizedText_data();
    void resolveLocalizedText();
    void contentForPrefersEnglishTranslation();

    void questionExactAccessorsReadTheirOwnMap();
    void optionAccessorsRejectWrongLanguage();
    void lineTranslationIsGuarded();
    void hasTranscriptTranslationForExact();
};

// ---- Character classes ------------------------------------------------------

void TestContentGuard::characterClasses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sentenceBreaks");
    QTest::addColumn<int>("latin");
    QTest::addColumn<int>("arabic");
    QTest::addColumn<int>("cjk");
    QTest::addColumn<int>("codePoints");

    // @ [ ` { around the ASCII letters; × ÷ inside the Latin-1 letters; Ā after.
    QTest::newRow("latin bounds") << u"@AZ[`az{ÀÖ×ØöøÿĀ÷"_s << 0 << 10 << 0 << 0 << 17;
    // Only U+0600 and U+06FF fall in the Arabic class; their neighbours U+05FF and U+0700 do not.
    QTest::newRow("arabic bounds") << u"\u05FF\u0600\u06FF\u0700"_s << 0 << 0 << 2 << 0 << 4;
    // The CJK class is U+4E00 to U+9FFF, so only the two inner code points count.
    QTest::newRow("cjk bounds") << u"\u4DFF\u4E00\u9FFF\uA000"_s << 0 << 0 << 0 << 2 << 4;
    // The Arabic question mark is an Arabic character, not a break; "、"
    // and "," are no breaks either.
    QTest::newRow("sentence breaks") << u".!?;。！？；,:、؟"_s << 8 << 0 << 1 << 0 << 12;
    // Extension B and the emoji are each one code point in two units and in no class; with 'a'
    // that makes 3 code points, 1 of them Latin.
    QTest::newRow("supplementary plane")
        << (kExtB + QString::fromUcs4(U"\U0001F600") + u"a"_s) << 0 << 1 << 0 << 0 << 3;
    // Empty text counts zero in every class.
    QTest::newRow("empty") << QString() << 0 << 0 << 0 << 0 << 0;
}

void TestContentGuard::characterClasses() {
    QFETCH(QString, text);
    QFETCH(int, sentenceBreaks);
    QFETCH(int, latin);
    QFETCH(int, arabic);
    QFETCH(int, cjk);
    QFETCH(int, codePoints);

    // Fields are given in the order sentenceBreaks, latin, arabic, cjk, codePoints, matching the
    // data columns.
    const Counts expected{sentenceBreaks, latin, arabic, cjk, codePoints};
    QCOMPARE(LocalizedContentGuard::_countClasses(text), expected);
    // The patterns themselves give the same counts.
    QCOMPARE(
        LocalizedContentGuard::_countMatches(LocalizedContentGuard::_sentenceBreakRegex(), text),
        sentenceBreaks);
    QCOMPARE(LocalizedContentGuard::_countMatches(LocalizedContentGuard::_latinRegex(), text),
             latin);
    QCOMPARE(LocalizedContentGuard::_countMatches(LocalizedContentGuard::_arabicRegex(), text),
             arabic);
    QCOMPARE(LocalizedContentGuard::_countMatches(LocalizedContentGuard::_cjkRegex(), text), cjk);
}

// The guard counts with a loop; the patterns define the classes. Every code
// point (surrogates excepted) is classified by both and compared.
void TestContentGuard::countingLoopMatchesPatternsForEveryCodePoint() {
    QString all;
    // Reserves two units per code point as an upper bound for a string holding every code point
    // except the surrogate range.
    all.reserve(0x110000 * 2);
    std::vector<char32_t> codePoints;
    // starts[i] is the unit offset of codePoints[i]. The sentinel added after the loop lets each
    // code point's length be starts[i + 1] - starts[i].
    std::vector<qsizetype> starts;
    codePoints.reserve(0x110000);
    starts.reserve(0x110000);
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogate code points cannot stand alone in valid UTF-16; lone surrogates are tested
        // separately below.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        codePoints.push_back(c);
        starts.push_back(all.size());
        // (QString::fromUcs4 would drop U+FEFF as a byte-order mark.)
        if (QChar::requiresSurrogates(c)) {
            all += QChar(QChar::highSurrogate(c));
            all += QChar(QChar::lowSurrogate(c));
        } else {
            all += QChar(static_cast<char16_t>(c));
        }
    }
    // Sentinel entry marking the end of the last code point.
    starts.push_back(all.size());

    const QRegularExpression* patterns[] = {
        &LocalizedContentGuard::_sentenceBreakRegex(), &LocalizedContentGuard::_latinRegex(),
        &LocalizedContentGuard::_arabicRegex(), &LocalizedContentGuard::_cjkRegex()};
    // matched[p][unit offset]: pattern p matched the code point starting there.
    std::vector<std::vector<bool>> matched(4, std::vector<bool>(size_t(all.size()), false));
    for (int p = 0; p < 4; ++p) {
        // Each pattern runs once over the whole string, and every match is recorded by its start
        // offset.
        QRegularExpressionMatchIterator it = patterns[p]->globalMatch(all);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            matched[p][size_t(m.capturedStart())] = true;
        }
    }

    int mismatches = 0;
    // Stops after five mismatches, so a broken class cannot log a warning for each of over a
    // million code points.
    for (size_t i = 0; i < codePoints.size() && mismatches < 5; ++i) {
        // Each code point is counted alone, through a view into the big string, so the loop sees
        // exactly the units the patterns matched.
        const QStringView one = QStringView(all).mid(starts[i], starts[i + 1] - starts[i]);
        const Counts c = LocalizedContentGuard::_countClasses(one);
        // A lone code point is in a class when that count is 1. codePoints must also be 1, so a
        // pair miscounted as two code points shows as a mismatch.
        const bool loop[] = {c.sentenceBreaks == 1, c.latin == 1, c.arabic == 1, c.cjk == 1};
        bool same = c.codePoints == 1;
        for (int p = 0; p < 4; ++p)
            same = same && loop[p] == matched[p][size_t(starts[i])];
        if (!same) {
            ++mismatches;
            qWarning("loop and patterns disagree on U+%04X (loop %d%d%d%d, patterns %d%d%d%d)",
                     static_cast<unsigned>(codePoints[i]), loop[0], loop[1], loop[2], loop[3],
                     int(matched[0][size_t(starts[i])]), int(matched[1][size_t(starts[i])]),
                     int(matched[2][size_t(starts[i])]), int(matched[3][size_t(starts[i])]));
        }
    }
    QCOMPARE(mismatches, 0);
}

void TestContentGuard::countingLoopMatchesPatternsOnInvalidText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("codePoints");
    // Lone surrogates are built from single QChars, so no pairing takes place.
    const QString high(QChar(0xD800));
    const QString low(QChar(0xDC00));
    // 'Je pense.' is 9 units, then the lone high, then two BMP characters: 12 code points in all,
    // each lone surrogate counting as one.
    QTest::newRow("lone high") << (u"Je pense."_s + high + u"中ب"_s) << 12;
    QTest::newRow("lone low") << (low + u"Bonjour !"_s) << 10;
    // A low before a high forms no pair, so a, b, low, high, c are 5 code points.
    QTest::newRow("reversed pair") << (u"ab"_s + low + high + u"c"_s) << 5;
    // The lone high is followed by another high, so it cannot pair. That gives the lone high,
    // Extension B as one code point, x and '.': 4 in all.
    QTest::newRow("lone beside pair") << (high + kExtB + u"x."_s) << 4;
}

// Text with a lone surrogate is not valid UTF-16; whatever the patterns
// count there, the loop counts the same. Each lone surrogate is one code
// point.
void TestContentGuard::countingLoopMatchesPatternsOnInvalidText() {
    QFETCH(QString, text);
    QFETCH(int, codePoints);
    const Counts c = LocalizedContentGuard::_countClasses(text);
    QCOMPARE(c.codePoints, codePoints);
    QCOMPARE(c.sentenceBreaks, LocalizedContentGuard::_countMatches(
                                   LocalizedContentGuard::_sentenceBreakRegex(), text));
    QCOMPARE(c.latin,
             LocalizedContentGuard::_countMatches(LocalizedContentGuard::_latinRegex(), text));
    QCOMPARE(c.arabic,
             LocalizedContentGuard::_countMatches(LocalizedContentGuard::_arabicRegex(), text));
    QCOMPARE(c.cjk, LocalizedContentGuard::_countMatches(LocalizedContentGuard::_cjkRegex(), text));
}

// ---- Wrong language ---------------------------------------------------------

void TestContentGuard::looksWrongLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // zh: C = 0 and L >= 8; C <= 2 and L >= 22; C > 0 and L > 1.35 C + 40.
    QTest::newRow("zh C=0 L=7") << u"zh"_s << mix(0, 0, 7) << false;
    QTest::newRow("zh C=0 L=8") << u"zh"_s << mix(0, 0, 8) << true;
    QTest::newRow("zh French sentence") << u"zh"_s << u"Je pense que oui"_s << true;
    QTest::newRow("zh C=1 L=21") << u"zh"_s << mix(1, 0, 21) << false;
    QTest::newRow("zh C=1 L=22") << u"zh"_s << mix(1, 0, 22) << true;
    QTest::newRow("zh C=2 L=22") << u"zh"_s << mix(2, 0, 22) << true;
    QTest::newRow("zh C=3 L=22") << u"zh"_s << mix(3, 0, 22) << false;
    QTest::newRow("zh C=10 L=50") << u"zh"_s << mix(10, 0, 50) << false;
    QTest::newRow("zh C=10 L=53 (53.5)") << u"zh"_s << mix(10, 0, 53) << false;
    QTest::newRow("zh C=10 L=54 (53.5)") << u"zh"_s << mix(10, 0, 54) << true;
    QTest::newRow("zh C=10 L=60") << u"zh"_s << mix(10, 0, 60) << true;
    // 1.35 x 20 + 40 = 67 exactly; the comparison is strict, so L = 67 passes and 68 trips.
    QTest::newRow("zh C=20 L=67 (67)") << u"zh"_s << mix(20, 0, 67) << false;
    QTest::newRow("zh C=20 L=68 (67)") << u"zh"_s << mix(20, 0, 68) << true;
    // zh weighs only CJK against Latin, so 30 Arabic characters with 7 Latin letters stay under
    // the C = 0 limit of 8.
    QTest::newRow("zh Arabic counts as nothing") << u"zh"_s << mix(0, 30, 7) << false;

    // ar: A = 0 and L >= 8; A <= 2 and L >= 18; A > 0 and L > 1.4 A + 36.
    QTest::newRow("ar A=0 L=7") << u"ar"_s << mix(0, 0, 7) << false;
    QTest::newRow("ar A=0 L=8") << u"ar"_s << mix(0, 0, 8) << true;
    QTest::newRow("ar A=2 L=17") << u"ar"_s << mix(0, 2, 17) << false;
    QTest::newRow("ar A=2 L=18") << u"ar"_s << mix(0, 2, 18) << true;
    QTest::newRow("ar A=3 L=18") << u"ar"_s << mix(0, 3, 18) << false;
    // 1.4 x 5 + 36 = 43, and L must exceed it, so 43 passes and 44 trips.
    QTest::newRow("ar A=5 L=43 (43)") << u"ar"_s << mix(0, 5, 43) << false;
    QTest::newRow("ar A=5 L=44 (43)") << u"ar"_s << mix(0, 5, 44) << true;
    QTest::newRow("ar A=10 L=50 (50)") << u"ar"_s << mix(0, 10, 50) << false;
    QTest::newRow("ar A=10 L=51 (50)") << u"ar"_s << mix(0, 10, 51) << true;
    QTest::newRow("ar CJK counts as nothing") << u"ar"_s << mix(30, 0, 7) << false;

    // en, es: C >= 3 and C / N >= 0.12, or the same for A.
    QTest::newRow("en C=3 N=25 (0.12)") << u"en"_s << mix(3, 0, 0, 25) << true;
    QTest::newRow("en C=3 N=26") << u"en"_s << mix(3, 0, 0, 26) << false;
    // mix(3, 0, 17) is 20 code points, and 3 / 20 = 0.15.
    QTest::newRow("en 20 characters with 3 CJK") << u"en"_s << mix(3, 0, 17) << true;
    QTest::newRow("en C=2 only CJK") << u"en"_s << mix(2, 0, 0) << false;
    QTest::newRow("en A=3 N=25") << u"en"_s << mix(0, 3, 0, 25) << true;
    QTest::newRow("en A=3 N=26") << u"en"_s << mix(0, 3, 0, 26) << false;
    // C and A are judged separately: two of each reach neither minimum of 3, although together
    // they make up the whole text.
    QTest::newRow("en C=2 A=2 N=4") << u"en"_s << mix(2, 2, 0) << false;
    QTest::newRow("es C=3 N=25") << u"es"_s << mix(3, 0, 0, 25) << true;
    QTest::newRow("es A=3 N=26") << u"es"_s << mix(0, 3, 0, 26) << false;
    // For en, Latin letters never trip the check, whatever the language; only CJK or Arabic above
    // the ratio does.
    QTest::newRow("en French is fine") << u"en"_s << u"Il pleut beaucoup aujourd'hui"_s << false;
    // Twenty spaces would make N = 45, and 3 / 45 is below 0.12, so this row passes only when N is
    // counted after trimming.
    QTest::newRow("en ratio over the trimmed text")
        << u"en"_s << (u"          "_s + mix(3, 0, 0, 25) + u"          "_s) << true;

    // Code points, not UTF-16 units: 3 CJK + 22 supplementary characters is
    // N = 25 (47 units, which would give 0.064).
    QTest::newRow("en supplementary counts once")
        << u"en"_s << (mix(3, 0, 0) + repeated(kExtB, 22)) << true;
    // Extension B is not in the CJK class: C stays 0.
    QTest::newRow("zh extension B is no CJK")
        << u"zh"_s << (repeated(kExtB, 3) + mix(0, 0, 8)) << true;

    // The code is trimmed and lower-cased; any other code never rejects.
    QTest::newRow("code ' ZH '") << u" ZH "_s << mix(0, 0, 8) << true;
    QTest::newRow("code 'Ar\\n'") << u"Ar\n"_s << mix(0, 0, 8) << true;
    // 'EN' becomes en, and 3 CJK out of N = 3 trips the check.
    QTest::newRow("code 'EN'") << u"EN"_s << mix(3, 0, 0) << true;
    // zh-CN is no known code even after normalising, so 30 Latin letters pass; fr and the empty
    // code never reject either.
    QTest::newRow("code zh-CN") << u"zh-CN"_s << mix(0, 0, 30) << false;
    QTest::newRow("code fr") << u"fr"_s << mix(30, 30, 0) << false;
    QTest::newRow("empty code") << QString() << mix(0, 0, 30) << false;

    // Empty and whitespace-only texts are never called the wrong language.
    QTest::newRow("empty text") << u"zh"_s << QString() << false;
    QTest::newRow("blank text") << u"en"_s << u" \t\n "_s << false;
}

void TestContentGuard::looksWrongLanguage() {
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(LocalizedContentGuard::looksWrongLanguage(text, code), expected);
}

// ---- Truncation -------------------------------------------------------------

void TestContentGuard::looksSeverelyTruncated_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<bool>("expected");

    // The check applies only to a trimmed source of at least 120 code points with two or more
    // sentence breaks. One code point or one break less returns false, even for a one-character
    // translation.
    QTest::newRow("S=119") << u"zh"_s << source(119, 2) << zhText(1) << false;
    QTest::newRow("S=120") << u"zh"_s << source(120, 2) << zhText(1) << true;
    QTest::newRow("one sentence break") << u"zh"_s << source(200, 1) << zhText(1) << false;
    QTest::newRow("two sentence breaks") << u"zh"_s << source(200, 2) << zhText(1) << true;
    // Full-width breaks count too: 198 Han characters plus two breaks make S = 200 with 2 breaks.
    QTest::newRow("full-width breaks")
        << u"zh"_s << (repeated(u"字"_s, 198) + u"。！"_s) << zhText(1) << true;

    // T < S x share: 0.22 for zh (44 of 200), 0.24 for ar (48), else 0.3 (60).
    QTest::newRow("zh T=43") << u"zh"_s << source(200, 2) << zhText(43) << true;
    QTest::newRow("zh T=44") << u"zh"_s << source(200, 2) << zhText(44) << false;
    QTest::newRow("ar T=47") << u"ar"_s << source(200, 2) << zhText(47) << true;
    QTest::newRow("ar T=48") << u"ar"_s << source(200, 2) << zhText(48) << false;
    QTest::newRow("en T=59") << u"en"_s << source(200, 2) << zhText(59) << true;
    QTest::newRow("en T=60") << u"en"_s << source(200, 2) << zhText(60) << false;
    QTest::newRow("es T=59") << u"es"_s << source(200, 2) << zhText(59) << true;
    // Codes other than zh and ar use the 0.3 share, unlike looksWrongLanguage, where they never
    // trip.
    QTest::newRow("other code T=59") << u"fr"_s << source(200, 2) << zhText(59) << true;
    QTest::newRow("other code T=60") << u"fr"_s << source(200, 2) << zhText(60) << false;
    // With the zh share; as any other code it would be truncated (44 < 60).
    QTest::newRow("code ' ZH ' T=44") << u" ZH "_s << source(200, 2) << zhText(44) << false;

    // Empty or blank translations are not reported as truncated; sanitizeLineTranslation drops
    // blank ones itself.
    QTest::newRow("empty translation") << u"zh"_s << source(200, 2) << QString() << false;
    QTest::newRow("blank translation") << u"zh"_s << source(200, 2) << u"   "_s << false;
    // An empty source is below the 120 code point minimum.
    QTest::newRow("empty source") << u"zh"_s << QString() << zhText(1) << false;
    // The padding is trimmed away, leaving S = 119 below the minimum; the next row likewise leaves
    // T = 43 after trimming.
    QTest::newRow("source trimmed to 119")
        << u"zh"_s << (u"      "_s + source(119, 2) + u"      "_s) << zhText(1) << false;
    QTest::newRow("translation trimmed to 43")
        << u"zh"_s << source(200, 2) << (u"       "_s + zhText(43) + u"       "_s) << true;

    // Code points: 60 supplementary characters and 2 breaks are S = 62 (122
    // units); 30 of them are T = 30 (60 units) against 44.
    QTest::newRow("source in code points")
        << u"zh"_s << (repeated(kExtB, 60) + u".."_s) << zhText(1) << false;
    // 150 of them and 2 breaks: S = 152 (302 units), so 40 is above 33.44.
    QTest::newRow("share of the source in code points")
        << u"zh"_s << (repeated(kExtB, 150) + u".."_s) << zhText(40) << false;
    // Thirty Extension B characters are T = 30, below 44, so truncated; counted as 60 units they
    // would pass.
    QTest::newRow("translation in code points")
        << u"zh"_s << source(200, 2) << repeated(kExtB, 30) << true;
}

void TestContentGuard::looksSeverelyTruncated() {
    QFETCH(QString, code);
    QFETCH(QString, src);
    QFETCH(QString, translation);
    QFETCH(bool, expected);
    QCOMPARE(LocalizedContentGuard::looksSeverelyTruncated(code, src, translation), expected);
}

void TestContentGuard::sanitizeLineTranslation_data() {
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("expected");

    // The trimmed translation is returned when it survives, otherwise a null QString. A short
    // source such as 'Bonjour.' leaves only blankness and language to decide.
    QTest::newRow("kept, trimmed") << u"  你好。 "_s << u"zh"_s << u"Bonjour."_s << u"你好。"_s;
    QTest::newRow("blank") << u" \n "_s << u"zh"_s << u"Bonjour."_s << QString();
    // French in zh trips the C = 0, L >= 8 rule.
    QTest::newRow("wrong language")
        << u"Je pense que oui"_s << u"zh"_s << u"Je pense que oui."_s << QString();
    QTest::newRow("truncated") << zhText(43) << u"zh"_s << source(200, 2) << QString();
    QTest::newRow("long enough") << zhText(44) << u"zh"_s << source(200, 2) << zhText(44);
    QTest::newRow("short source") << u"短"_s << u"zh"_s << u"Bonjour."_s << u"短"_s;
    QTest::newRow("en sentence") << u" I think so. "_s << u"en"_s << u"Je pense que oui."_s
                                 << u"I think so."_s;
    // Other codes: never the wrong language, but checked for truncation.
    QTest::newRow("other code, any script") << u"中文"_s << u"fr"_s << u"Oui."_s << u"中文"_s;
    QTest::newRow("other code, truncated") << zhText(59) << u"fr"_s << source(200, 2) << QString();
}

void TestContentGuard::sanitizeLineTranslation() {
    QFETCH(QString, translation);
    QFETCH(QString, code);
    QFETCH(QString, src);
    QFETCH(QString, expected);
    QCOMPARE(LocalizedContentGuard::sanitizeLineTranslation(translation, code, src), expected);
}

// ---- Fallback lookup --------------------------------------------------------

void TestContentGuard::fallbackChainIsEnglish() {
    // The chain holds only en, so resolution never tries any other language.
    QCOMPARE(LanguageSupport::fallbackChain(), QStringList{u"en"_s});
}

void TestContentGuard::resolveLocalizedText_data() {
    QTest::addColumn<TextMap>("map");
    QTest::addColumn<QString>("expected");
    // The fallback carries spaces so the rows can show it is returned untrimmed, while an en text
    // is trimmed.
    const QString fallback = u" Où est la gare ? "_s;
    QTest::newRow("empty map gives the fallback as given") << TextMap{} << fallback;
    QTest::newRow("only zh and es")
        << TextMap{{u"zh"_s, u"车站在哪里？"_s}, {u"es"_s, u"¿Dónde está la estación?"_s}}
        << fallback;
    // A blank en text is passed over in favour of the fallback, not returned blank.
    QTest::newRow("blank en") << TextMap{{u"en"_s, u"  \t "_s}, {u"zh"_s, u"车站"_s}} << fallback;
    QTest::newRow("en trimmed") << TextMap{{u"zh"_s, u"车站"_s}, {u"en"_s, u" Where? "_s}}
                                << u"Where?"_s;
    // Keys are matched exactly: 'EN' and ' en' are not en.
    QTest::newRow("keys are exact")
        << TextMap{{u"EN"_s, u"Where?"_s}, {u" en"_s, u"Where?"_s}} << fallback;
}

void TestContentGuard::resolveLocalizedText() {
    QFETCH(TextMap, map);
    QFETCH(QString, expected);
    QCOMPARE(LanguageSupport::resolveLocalizedText(map, u" Où est la gare ? "_s), expected);
}

void TestContentGuard::contentForPrefersEnglishTranslation() {
    ListeningQuestion q;
    q.stem = u"Où est la gare ?"_s;
    q.stemTranslations = {{u"zh"_s, u"车站在哪里？"_s}};
    // With no en translation contentFor returns the stem; once en is present, its trimmed text
    // wins over the stem and over zh.
    QCOMPARE(q.contentFor(), u"Où est la gare ?"_s);
    q.stemTranslations.insert(u"en"_s, u" Where is the station? "_s);
    QCOMPARE(q.contentFor(), u"Where is the station?"_s);
}

// ---- Exact accessors --------------------------------------------------------

void TestContentGuard::questionExactAccessorsReadTheirOwnMap() {
    // Distinct values per map, so an accessor reading the wrong map shows.
    // The question's own maps are not guarded: Latin text in zh stays.
    ListeningQuestion q;
    // Each map holds a distinct word padded with whitespace, so each result shows which map was
    // read and that it was trimmed.
    q.explanations = {{u"zh"_s, u" explanation \n"_s}, {u"en"_s, u"English"_s}};
    q.explanationSummaries = {{u"zh"_s, u" summary "_s}};
    q.keywords = {{u"zh"_s, u" words "_s}};
    q.passageTranslations = {{u"zh"_s, u" passage "_s}};
    q.keySentenceOriginals = {{u"zh"_s, u" original "_s}};
    q.keySentenceTranslations = {{u"zh"_s, u" translation "_s}};

    using Accessor = QString (ListeningQuestion::*)(const QString&) const;
    const std::pair<Accessor, QString> accessors[] = {
        {&ListeningQuestion::explanationForExact, u"explanation"_s},
        {&ListeningQuestion::explanationSummaryForExact, u"summary"_s},
        {&ListeningQuestion::wordsForExact, u"words"_s},
        {&ListeningQuestion::passageTranslationForExact, u"passage"_s},
        {&ListeningQuestion::keySentenceOriginalForExact, u"original"_s},
        {&ListeningQuestion::keySentenceTranslationForExact, u"translation"_s},
    };
    for (const auto& [accessor, expected] : accessors) {
        QCOMPARE((q.*accessor)(u"zh"_s), expected);
        // Only the requested code counts: no fallback, no case folding.
        QCOMPARE((q.*accessor)(u"es"_s), QString());
        QCOMPARE((q.*accessor)(u"ZH"_s), QString());
    }
    // The accessor returns any code present, not only zh.
    QCOMPARE(q.explanationForExact(u"en"_s), u"English"_s);
}

void TestContentGuard::optionAccessorsRejectWrongLanguage() {
    QuestionOption option;
    option.text = u"Il pleut"_s;
    // zh and en are well formed. es holds only Han text, which trips the en/es CJK ratio. ar holds
    // 15 Latin letters and no Arabic, tripping A = 0 and L >= 8.
    option.textTranslations = {{u"zh"_s, u" 下雨 "_s},
                               {u"en"_s, u" It rains "_s},
                               {u"es"_s, u"下雨了吧"_s},
                               {u"ar"_s, u"Il pleut beaucoup"_s}};
    // The zh reason is 18 Latin letters with no CJK, so it is rejected. The en reason is trimmed
    // with its markup kept, es is blank and ar is absent.
    option.reasonTranslations = {{u"zh"_s, u"Il pleut beaucoup ici"_s},
                                 {u"en"_s, u" **Correct.** The man says so. "_s},
                                 {u"es"_s, u"   "_s}};

    QCOMPARE(option.textForExact(u"zh"_s), u"下雨"_s);
    QCOMPARE(option.textForExact(u"en"_s), u"It rains"_s);
    QCOMPARE(option.textForExact(u"es"_s), QString()); // Chinese in a Spanish text
    QCOMPARE(option.textForExact(u"ar"_s), QString()); // French in an Arabic text
    QCOMPARE(option.textForExact(u"fr"_s), QString());
    QCOMPARE(option.reasonForExact(u"zh"_s), QString());
    QCOMPARE(option.reasonForExact(u"en"_s), u"**Correct.** The man says so."_s);
    QCOMPARE(option.reasonForExact(u"es"_s), QString());
    QCOMPARE(option.reasonForExact(u"ar"_s), QString());
}

void TestContentGuard::lineTranslationIsGuarded() {
    TranscriptLine line;
    // A 200 code point source with 2 breaks makes the truncation check apply to every translation.
    line.original = source(200, 2);
    // zh trims to 3 code points against the 44 needed. ar has 18 Latin letters and no Arabic.
    line.translations = {{u"zh"_s, u"  短句。 "_s},                    // truncated
                         {u"en"_s, u" "_s + repeated(u"word "_s, 14)}, // 69 code points
                         {u"ar"_s, u"Bonjour tout le monde"_s},        // wrong language
                         {u"es"_s, u"  "_s}};
    QCOMPARE(line.translationForExact(u"zh"_s), QString());
    QCOMPARE(line.translationForExact(u"en"_s), repeated(u"word "_s, 14).trimmed());
    QCOMPARE(line.translationForExact(u"ar"_s), QString());
    QCOMPARE(line.translationForExact(u"es"_s), QString());
    QCOMPARE(line.translationForExact(u"fr"_s), QString());

    // With the short source the same zh text passes, showing that the earlier rejection came from
    // truncation alone.
    line.original = u"Bonjour."_s; // too short to judge truncation
    QCOMPARE(line.translationForExact(u"zh"_s), u"短句。"_s);
}

void TestContentGuard::hasTranscriptTranslationForExact() {
    ListeningQuestion q;
    // A question with no transcript lines has no translation for any code.
    QVERIFY(!q.hasTranscriptTranslationForExact(u"zh"_s));

    // Each line is judged on its own against its own original. The zh text here is Latin only, so
    // the wrong-language rule rejects it.
    q.transcriptLines = {
        {.original = u"Bonjour."_s, .translations = {{u"zh"_s, u"Good morning, everyone"_s}}},
        {.original = u"Au revoir."_s, .translations = {{u"en"_s, u"Goodbye."_s}}},
        {.original = u"Merci."_s, .translations = {{u"es"_s, u"   "_s}}},
    };
    QVERIFY(!q.hasTranscriptTranslationForExact(u"zh"_s)); // only a wrong-language one
    QVERIFY(!q.hasTranscriptTranslationForExact(u"es"_s)); // only a blank one
    QVERIFY(q.hasTranscriptTranslationForExact(u"en"_s));
    QVERIFY(!q.hasTranscriptTranslationForExact(u"EN"_s));

    q.transcriptLines.append({.original = u"Merci."_s, .translations = {{u"zh"_s, u"谢谢。"_s}}});
    // One surviving line is enough, even after earlier lines for the same code were rejected.
    QVERIFY(q.hasTranscriptTranslationForExact(u"zh"_s));
}

QTEST_GUILESS_MAIN(TestContentGuard)
#include "tst_content_guard.moc"
