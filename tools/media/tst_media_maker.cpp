// The parts of marlevo-media whose faults would not show as a byte difference
// alone: the text handed to the synthesiser and the order of a clip, the
// check of English phonemes, the letter and article layout, the palette PNG,
// the document pages and the shop signs.

#include "compact_png.h"
#include "documents.h"
#include "pictures.h"
#include "speech.h"

#include <QGuiApplication>
#include <QtTest>

#include <algorithm>

using namespace marlevo::media;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a reading question for renderDocument with a fixed paper id, number and heading. Each
// given line is added with an empty second field, which the clip tests below fill with a speaker
// tag for voiceForSpeaker.
MediaQuestion readingQuestion(const QString& kind, const QStringList& lines) {
    MediaQuestion question;
    question.paperId = u"reading_test1"_s;
    question.number = 1;
    question.documentKind = kind;
    question.documentHeading = u"Mairie de Villiers – Avis"_s;
    for (const QString& line : lines)
        question.lines.append({line, {}});
    return question;
}

} // namespace

class TestMediaMaker : public QObject {
    Q_OBJECT

private slots:
    // Each row pins a French spelling rule. "et" appears only in 21 and 71. Vingt takes its plural
    // s in 80 and "quatre-vingts millions", but not in 81 or "quatre-vingt mille". Cent takes its
    // s in 200 and 280, but not in "deux cent mille". The feminine flag changes only a final un,
    // so 21 becomes "vingt et une" and 81 becomes "quatre-vingt-une". The largest row is
    // 999'999'999.
    void frenchNumber_data() {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("feminine");
        QTest::addColumn<QString>("words");
        const QList<std::tuple<qint64, bool, QString>> cases{
            {0, false, u"zéro"_s},
            {1, true, u"une"_s},
            {16, false, u"seize"_s},
            {17, false, u"dix-sept"_s},
            {21, false, u"vingt et un"_s},
            {21, true, u"vingt et une"_s},
            {42, false, u"quarante-deux"_s},
            {70, false, u"soixante-dix"_s},
            {71, false, u"soixante et onze"_s},
            {77, false, u"soixante-dix-sept"_s},
            {80, false, u"quatre-vingts"_s},
            {81, true, u"quatre-vingt-une"_s},
            {91, false, u"quatre-vingt-onze"_s},
            {99, false, u"quatre-vingt-dix-neuf"_s},
            {100, false, u"cent"_s},
            {101, false, u"cent un"_s},
            {200, false, u"deux cents"_s},
            {280, false, u"deux cent quatre-vingts"_s},
            {1000, false, u"mille"_s},
            {1887, false, u"mille huit cent quatre-vingt-sept"_s},
            {2001, false, u"deux mille un"_s},
            {80'000, false, u"quatre-vingt mille"_s},
            {200'000, false, u"deux cent mille"_s},
            {1'000'000, false, u"un million"_s},
            {80'000'000, false, u"quatre-vingts millions"_s},
            {999'999'999, false,
             u"neuf cent quatre-vingt-dix-neuf millions neuf cent quatre-vingt-dix-neuf mille "
             u"neuf cent quatre-vingt-dix-neuf"_s},
        };
        // The " f" suffix gives the masculine and feminine rows for 21 distinct names, "21" and
        // "21 f".
        for (const auto& [number, feminine, words] : cases)
            QTest::addRow("%lld%s", number, feminine ? " f" : "") << number << feminine << words;
    }
    void frenchNumber() {
        QFETCH(qint64, number);
        QFETCH(bool, feminine);
        QFETCH(QString, words);
        // The call is qualified because inside the class the unqualified name would find this test
        // slot, not the free function.
        QCOMPARE(marlevo::media::frenchNumber(number, feminine), words);
    }

    // 1'000'000'000 is one past the largest number in the table, and -1 is below zero. The third
    // call shows that spokenText lets the same ToolError escape when a grouped price amount is out
    // of range.
    void numbersOutOfRangeAreErrors() {
        QVERIFY_THROWS_EXCEPTION(ToolError, marlevo::media::frenchNumber(1'000'000'000));
        QVERIFY_THROWS_EXCEPTION(ToolError, marlevo::media::frenchNumber(-1));
        QVERIFY_THROWS_EXCEPTION(ToolError, marlevo::media::spokenText(u"1 234 567 890 €"_s));
    }

    // The rows cover the irregular ordinals: premier for 1, the added u in cinquième, f becoming v
    // in neuvième, and "et un" in 21. They also show the plural s dropped from 80 and 300.
    void frenchOrdinal_data() {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("words");
        QTest::newRow("1") << qint64(1) << u"premier"_s;
        QTest::newRow("2") << qint64(2) << u"deuxième"_s;
        QTest::newRow("5") << qint64(5) << u"cinquième"_s;
        QTest::newRow("9") << qint64(9) << u"neuvième"_s;
        QTest::newRow("11") << qint64(11) << u"onzième"_s;
        QTest::newRow("21") << qint64(21) << u"vingt et unième"_s;
        QTest::newRow("80") << qint64(80) << u"quatre-vingtième"_s;
        QTest::newRow("300") << qint64(300) << u"trois centième"_s;
        QTest::newRow("1000") << qint64(1000) << u"millième"_s;
    }
    void frenchOrdinal() {
        QFETCH(qint64, number);
        QFETCH(QString, words);
        QCOMPARE(marlevo::media::frenchOrdinal(number), words);
    }

    // The rows are grouped by kind, and many come in pairs that pin both sides of a rule. "M."
    // without a name stays as written. "3, et" keeps its comma as punctuation, while "3,5" is a
    // decimal. "35/40" is no date, since 35 is no day. "Le De Ce" is not read as Roman numerals. A
    // price with cents, as in 3,40 € to "trois euros quarante", speaks the cents without
    // "centimes", and a cents-only price speaks "centimes". Hours take feminine numbers, so 21 h
    // 01 reads "vingt et une heures une", and hour 0 reads "minuit".
    void spokenText_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spoken");
        // The first element is a C string because QTest::newRow takes its row name as const char*.
        const QList<std::tuple<const char*, QString, QString>> cases{
            {"dialogue dash", u"— Bonjour, madame !"_s, u"Bonjour, madame !"_s},
            {"en dash", u"– Oui."_s, u"Oui."_s},
            // Abbreviations.
            {"monsieur", u"Selon M. Girard, oui."_s, u"Selon monsieur Girard, oui."_s},
            {"M without a name", u"La taille M."_s, u"La taille M."_s},
            {"monsieur et madame", u"M. et Mme Petit"_s, u"monsieur et madame Petit"_s},
            {"messieurs", u"MM. Roux et Petit"_s, u"messieurs Roux et Petit"_s},
            {"madame, mademoiselle", u"Mme Lacombe et Mlle Roux"_s,
             u"madame Lacombe et mademoiselle Roux"_s},
            {"docteur, saint", u"Le Dr Morel, rue St-Jean, à Ste Anne"_s,
             u"Le docteur Morel, rue saint-Jean, à sainte Anne"_s},
            {"numéro", u"la chambre n° 12"_s, u"la chambre numéro douze"_s},
            {"etc. in a sentence", u"des pommes, etc., et du pain"_s,
             u"des pommes, et cetera, et du pain"_s},
            {"etc. ending it", u"des pommes, etc. Puis"_s, u"des pommes, et cetera. Puis"_s},
            {"par exemple", u"un fruit, p. ex. une pomme"_s, u"un fruit, par exemple une pomme"_s},
            // Prices.
            {"euros and cents", u"Ça fait 3,40 €."_s, u"Ça fait trois euros quarante."_s},
            {"half", u"4,50 €"_s, u"quatre euros cinquante"_s},
            {"whole euros", u"2 € au lieu de 12 €"_s, u"deux euros au lieu de douze euros"_s},
            {"one euro", u"1 €"_s, u"un euro"_s},
            {"cents only", u"0,80 €"_s, u"quatre-vingts centimes"_s},
            {"one decimal", u"3,5 €"_s, u"trois euros cinquante"_s},
            {"thousands", u"1 200 €"_s, u"mille deux cents euros"_s},
            {"word euros", u"12 000 euros et 3,40 euros"_s,
             u"douze mille euros et trois euros quarante"_s},
            {"millions", u"2 000 000 €"_s, u"deux millions d'euros"_s},
            {"dollars", u"40 $ par an, 3 $"_s, u"quarante dollars par an, trois dollars"_s},
            // Decimals and percentages.
            {"percent", u"15 % de plus"_s, u"quinze pour cent de plus"_s},
            {"decimal percent", u"2,5 %"_s, u"deux virgule cinq pour cent"_s},
            {"decimal", u"1,05 litre"_s, u"un virgule zéro cinq litre"_s},
            {"comma is punctuation", u"la voie 3, et non 5."_s, u"la voie trois, et non cinq."_s},
            // Clock times.
            {"hours and minutes", u"À 19 h 30, pas à 19 h."_s,
             u"À dix-neuf heures trente, pas à dix-neuf heures."_s},
            {"no spaces", u"8h15 ou 8h"_s, u"huit heures quinze ou huit heures"_s},
            {"one o'clock", u"à 1 h du matin"_s, u"à une heure du matin"_s},
            {"feminine hours", u"21 h 01"_s, u"vingt et une heures une"_s},
            {"midnight", u"0 h 30"_s, u"minuit trente"_s},
            {"colon", u"18:40"_s, u"dix-huit heures quarante"_s},
            {"word heures", u"10 heures, 21 heures"_s, u"dix heures, vingt et une heures"_s},
            {"midi stays", u"à midi"_s, u"à midi"_s},
            // Dates and ordinals.
            {"premier", u"le 1er mars"_s, u"le premier mars"_s},
            {"day and month", u"le 3/10 et le 1/5/2026"_s,
             u"le trois octobre et le premier mai deux mille vingt-six"_s},
            {"not a date", u"35/40"_s, u"trente-cinq/quarante"_s},
            {"ordinals", u"le 2e étage, la 1re fois, le 21e"_s,
             u"le deuxième étage, la première fois, le vingt et unième"_s},
            {"roman century", u"au XIXe siècle, au XXIe"_s,
             u"au dix-neuvième siècle, au vingt et unième"_s},
            {"words are not roman", u"Le De Ce"_s, u"Le De Ce"_s},
            // Other numbers.
            {"thousands separator", u"le 48 217, 1 500 km"_s,
             u"le quarante-huit mille deux cent dix-sept, mille cinq cents kilomètres"_s},
            {"year", u"en 1887"_s, u"en mille huit cent quatre-vingt-sept"_s},
            {"phone", u"au 04 72 18 35 60."_s,
             u"au zéro quatre, soixante-douze, dix-huit, trente-cinq, soixante."_s},
            {"feminine noun", u"21 personnes, 1 fois"_s, u"vingt et une personnes, une fois"_s},
            {"degrees", u"4 °C"_s, u"quatre degrés"_s},
        };
        // Each row's name is its description, so a failing case is reported by what it covers.
        for (const auto& [name, line, spoken] : cases)
            QTest::newRow(name) << line << spoken;
    }
    void spokenText() {
        QFETCH(QString, line);
        QFETCH(QString, spoken);
        // The whole line is compared, so a stray space or lost punctuation mark fails the row.
        QCOMPARE(marlevo::media::spokenText(line), spoken);
    }

    // The expected output shows how a respelling is applied. A match ignores case ("Rythme"), but
    // the respelling is used as written. Only whole words are replaced, so the plural "rythmes" is
    // kept. Hyphens and curly apostrophes stay inside one word, and the curly "qu’aujourd’hui" is
    // replaced by a respelling with straight apostrophes. The full-line comment and the text after
    // "#" produce no entry.
    void lexiconRespellsWholeWords() {
        const Lexicon lexicon = Lexicon::parse(u"# comment\n"
                                               u"rythme = ritme\n"
                                               u"week-end = ouikènde  # trailing comment\n"
                                               u"qu’aujourd’hui = qu'aujourdui\n"_s,
                                               u"test.txt"_s);
        // Three entries come from four non-empty lines, because the comment line yields none.
        QCOMPARE(lexicon.entries().size(), 3);
        QCOMPARE(marlevo::media::spokenText(u"Le Rythme, les rythmes, ce week-end "
                                            u"et qu’aujourd’hui"_s,
                                            lexicon),
                 u"Le ritme, les rythmes, ce ouikènde et qu'aujourdui"_s);
    }

    void malformedLexiconIsAnError_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("where");
        QTest::newRow("no equals") << u"rythme ritme"_s << u"lexicon.txt:2: "_s;
        QTest::newRow("no respelling") << u"rythme ="_s << u"lexicon.txt:2: "_s;
        QTest::newRow("twice") << u"Roy = Roi\nroy = roi"_s << u"lexicon.txt:3: "_s;
    }
    void malformedLexiconIsAnError() {
        QFETCH(QString, text);
        QFETCH(QString, where);
        try {
            // A valid first line is prepended, so the expected numbers 2 and 3 prove that lines
            // past the first are counted, and counted from 1.
            Lexicon::parse(u"ok = ok\n"_s + text, u"lexicon.txt"_s);
            // This is reached only when parse returned without throwing.
            QFAIL("no error");
        } catch (const ToolError& error) {
            // Only the location prefix is checked; the wording after it may change freely.
            QVERIFY2(error.message.startsWith(where), qPrintable(error.message));
        }
    }

    // Commas, the semicolon and the final full stop are dropped, while apostrophes and hyphens
    // stay inside words. Forms that differ only in case, such as "Qu'il" and "qu'il", are kept as
    // separate entries, in the order they first appear.
    void spokenWordsAreDistinct() {
        QCOMPARE(spokenWords(u"Qu'il vienne, qu'il parte ; week-end, Week-end."_s),
                 (QStringList{u"Qu'il"_s, u"vienne"_s, u"qu'il"_s, u"parte"_s, u"week-end"_s,
                              u"Week-end"_s}));
    }

    // Four propositions lettered A to D in order make a picture item. clipScript reads the stem
    // first. Then, for each proposition, it reads the letter's French name and the text without
    // its "A. " prefix, passed through spokenText, so "3 °C" becomes "trois degrés".
    void pictureItemSaysStemThenLetteredPropositions() {
        MediaQuestion question;
        question.number = 2;
        question.stem = u"Quelle phrase correspond à l'image ?"_s;
        for (const QString& line :
             {u"A. Il fait 3 °C."_s, u"B. Il pleut."_s, u"C. Il neige."_s, u"D. Il vente."_s})
            question.lines.append({line, u"N"_s});
        const QList<Utterance> script = clipScript(question, {});
        QStringList texts;
        for (const Utterance& utterance : script)
            texts.append(utterance.text);
        QCOMPARE(texts,
                 (QStringList{question.stem, u"a"_s, u"Il fait trois degrés."_s, u"bé"_s,
                              u"Il pleut."_s, u"cé"_s, u"Il neige."_s, u"dé"_s, u"Il vente."_s}));
        // A pause between a letter and its proposition, a longer one between
        // propositions.
        QVERIFY(script[1].pauseAfterMs > 0);
        QVERIFY(script[2].pauseAfterMs > script[1].pauseAfterMs);
    }

    // None of these rows is a picture item: dialogue lines, letters out of order, and only three
    // propositions.
    void dialogueComesBeforeTheStem_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("dialogue") << QStringList{u"— Bonjour !"_s, u"— Bonsoir."_s};
        QTest::newRow("letters out of order")
            << QStringList{u"B. Un."_s, u"A. Deux."_s, u"C. Trois."_s, u"D. Quatre."_s};
        QTest::newRow("three propositions")
            << QStringList{u"A. Un."_s, u"B. Deux."_s, u"C. Trois."_s};
    }
    void dialogueComesBeforeTheStem() {
        QFETCH(QStringList, lines);
        MediaQuestion question;
        question.stem = u"Que dit-il ?"_s;
        for (const QString& line : lines)
            question.lines.append({line, u"M1"_s});
        // Because no propositions are found, the question is read as a dialogue, not with the
        // lettered layout of the test above.
        QVERIFY(pictureItemPropositions(question.lines).isEmpty());
        const QList<Utterance> script = clipScript(question, {});
        // Each line becomes one utterance, and one more is added for the stem, which comes last.
        QCOMPARE(script.size(), lines.size() + 1);
        QCOMPARE(script.last().text, question.stem);
        // Lines are read in their speaker's voice, and the stem in the voice for tag N.
        QCOMPARE(script.first().voice, voiceForSpeaker(u"M1"_s));
        QCOMPARE(script.last().voice, voiceForSpeaker(u"N"_s));
    }

    // A phoneme string that switches to "(en)" counts as foreign, and one without a switch does
    // not. foreignWords reports only the flagged words, in input order. So the respelling "ritme"
    // passes while "rythme" and "wifi" are reported.
    void englishPhonemesAreFound() {
        QVERIFY(readsAsForeign(u"(en)r'ITm(fr)"_s));
        QVERIFY(!readsAsForeign(u"bO~Z'ur"_s));
        PronunciationCheck check;
        const QList<PronunciationCheck::Finding> findings =
            check.foreignWords({u"bonjour"_s, u"rythme"_s, u"ritme"_s, u"wifi"_s});
        QStringList words;
        for (const PronunciationCheck::Finding& finding : findings)
            words.append(finding.word);
        QCOMPARE(words, (QStringList{u"rythme"_s, u"wifi"_s}));
        // The finding carries the phoneme string that caused it, so a failure message can show why
        // a word was flagged.
        QVERIFY(findings.first().phonemes.contains(u"(en)"_s));
    }

    // This checks the lexicon file shipped in the source tree, through the MEDIA_SOURCE_DIR
    // definition given at build time, in two steps. First, the listed words no longer reach the
    // voice. Second, neither the respellings nor the words of the finished line are themselves
    // read with English phonemes.
    void shippedLexiconRespellsIntoFrench() {
        const Lexicon lexicon =
            Lexicon::load(QStringLiteral(MEDIA_SOURCE_DIR) + u"/pronunciation.txt"_s);
        // The words the voice is known to misread are covered ...
        const QString known = marlevo::media::spokenText(
            u"Un rythme enthousiaste qu'aujourd'hui, le wifi, M. Roy, ce week-end"_s, lexicon);
        QVERIFY2(!known.contains(u"rythme"_s) && !known.contains(u"wifi"_s), qPrintable(known));
        // ... and no respelling is itself read with foreign phonemes.
        QStringList respellings;
        // spokenWords splits multi-word respellings, so each word is checked on its own.
        for (const Lexicon::Entry& entry : lexicon.entries())
            respellings += spokenWords(entry.respelling);
        PronunciationCheck check;
        QStringList foreign;
        for (const PronunciationCheck::Finding& finding :
             check.foreignWords(respellings + spokenWords(known)))
            foreign.append(finding.word + u' ' + finding.phonemes);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(u", "_s)));
    }

    // The rows cover where a letter splits. A closing sentence and a name on one line split at the
    // last sentence end. A final line with no sentence end is the whole signature. A first line
    // that is a sentence means there is no salutation. In "M. Diallo" the full stop after the
    // abbreviation does not end a sentence.
    void splitLetter_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("salutation");
        QTest::addColumn<QString>("lastBody");
        QTest::addColumn<QString>("signature");
        QTest::newRow("closing and name on one line")
            << QStringList{u"Madame, Monsieur,"_s, u"Je vous écris."_s,
                           u"Veuillez agréer mes salutations. Inès Caron"_s}
            << u"Madame, Monsieur,"_s << u"Veuillez agréer mes salutations."_s << u"Inès Caron"_s;
        QTest::newRow("signature line")
            << QStringList{u"Chers parents,"_s, u"La sortie a lieu jeudi."_s,
                           u"Mme Lefort, professeure de sciences"_s}
            << u"Chers parents,"_s << u"La sortie a lieu jeudi."_s
            << u"Mme Lefort, professeure de sciences"_s;
        QTest::newRow("short closing line")
            << QStringList{u"Chère Mamie,"_s, u"Il neige."_s,
                           u"Nous rentrons le 2 mars. Gros bisous ! Lucas"_s}
            << u"Chère Mamie,"_s << u"Nous rentrons le 2 mars. Gros bisous !"_s << u"Lucas"_s;
        QTest::newRow("last line is a sentence")
            << QStringList{u"Félicitations, votre candidature est acceptée."_s,
                           u"Votre carte vous sera remise le 2 septembre."_s}
            << QString() << u"Votre carte vous sera remise le 2 septembre."_s << QString();
        QTest::newRow("abbreviation is no sentence end")
            << QStringList{u"Bonjour,"_s, u"Rendez-vous ici."_s,
                           u"Merci de votre confiance. M. Diallo"_s}
            << u"Bonjour,"_s << u"Merci de votre confiance."_s << u"M. Diallo"_s;
    }
    void splitLetter() {
        QFETCH(QStringList, lines);
        QFETCH(QString, salutation);
        QFETCH(QString, lastBody);
        QFETCH(QString, signature);
        const LetterParts parts = marlevo::media::splitLetter(lines);
        QCOMPARE(parts.salutation, salutation);
        // Only the last body line is compared, and every row has at least one body line, so
        // body.last() always has an element.
        QCOMPARE(parts.body.last(), lastBody);
        QCOMPARE(parts.signature, signature);
    }

    // The counts give the number of sentences in each paragraph, joined with single spaces. With 1
    // + 3 + 2 = 6 counts and six sentences, this yields three paragraphs.
    void articleParagraphsJoinTheirSentences() {
        const QStringList sentences{u"Un."_s,     u"Deux."_s, u"Trois."_s,
                                    u"Quatre."_s, u"Cinq."_s, u"Six."_s};
        QCOMPARE(articleParagraphs(sentences, {1, 3, 2}),
                 (QStringList{u"Un."_s, u"Deux. Trois. Quatre."_s, u"Cinq. Six."_s}));
        // Without counts each line is a paragraph.
        QCOMPARE(articleParagraphs(sentences, {}), sentences);
        // The counts {1, 3} sum to 4, not 6.
        QVERIFY_THROWS_EXCEPTION(ToolError, articleParagraphs(sentences, {1, 3}));
        // These counts sum to 6 but include a zero, and the zero is rejected.
        QVERIFY_THROWS_EXCEPTION(ToolError, articleParagraphs(sentences, {1, 0, 5}));
        // These counts also sum to 6, but 7 exceeds the six sentences and -1 is negative.
        QVERIFY_THROWS_EXCEPTION(ToolError, articleParagraphs(sentences, {7, -1}));
    }

    // With steps of 4, each channel stays within 0 to 252, and 64 × 64 gives 4096 distinct
    // colours. That is more than an 8-bit palette holds, so the image must be quantised and
    // dithered.
    void compactPngIsANearPalettePng() {
        // 4096 colours: a smooth ramp in red and green.
        QImage image(64, 64, QImage::Format_RGB32);
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y)
                image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
        }
        const QByteArray bytes = compactPng(image);
        // Encoding the same image twice must give the same bytes.
        QCOMPARE(compactPng(image), bytes);
        QImage back;
        QVERIFY(back.loadFromData(bytes, "PNG"));
        // The file reloads as an 8-bit indexed image, which confirms that a palette PNG was
        // written.
        QCOMPARE(back.format(), QImage::Format_Indexed8);
        QCOMPARE(back.size(), image.size());
        back = back.convertToFormat(QImage::Format_RGB32);
        // Dithering spreads the error: small on average, bounded everywhere.
        int worst = 0;
        qint64 total = 0;
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                // A pixel's error is its largest channel difference.
                const int error = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                            qAbs(qBlue(a) - qBlue(b))});
                worst = std::max(worst, error);
                total += error;
            }
        }
        // The worst pixel may be off by at most 32 in one channel.
        QVERIFY2(worst <= 32, qPrintable(QString::number(worst)));
        // The total bound of 8 × 4096 keeps the mean error per pixel at 8 or below.
        QVERIFY2(total <= 8 * 64 * 64, qPrintable(QString::number(total)));
    }

    void pharmacySignShowsAGreenCross() {
        // Counts strongly saturated, bright pixels with a green hue in the top 110 rows only.
        // hsvHue gives -1 for grey, and that value falls outside the range.
        const auto greenPixels = [](const QImage& image) {
            int green = 0;
            for (int y = 0; y < 110; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor color = image.pixelColor(x, y);
                    if (color.hsvHue() >= 110 && color.hsvHue() <= 160 &&
                        color.hsvSaturation() > 150 && color.value() > 100)
                        ++green;
                }
            }
            return green;
        };
        const QStringList emoji{u"💊"_s, u"👩‍⚕️"_s};
        const QImage plain = renderPicture(emoji, {}, 0);
        const QImage pharmacy = renderPicture(emoji, {u"Pharmacie"_s, u"cross"_s}, 0);
        // Without a sign, the emoji alone give no green pixels, so any green must come from the
        // cross.
        QCOMPARE(greenPixels(plain), 0);
        QVERIFY2(greenPixels(pharmacy) > 2000, qPrintable(QString::number(greenPixels(pharmacy))));
        // Rendering is deterministic: the same input gives an identical image.
        QCOMPARE(renderPicture(emoji, {u"Pharmacie"_s, u"cross"_s}, 0), pharmacy);
        // "star" is not an accepted sign symbol, and an empty sign label is also rejected.
        QVERIFY_THROWS_EXCEPTION(ToolError, renderPicture(emoji, {u"Pharmacie"_s, u"star"_s}, 0));
        QVERIFY_THROWS_EXCEPTION(ToolError, renderPicture(emoji, {QString(), u"cross"_s}, 0));
    }

    // The seven kinds listed here all render. The unknown-kind test below shows that anything else
    // throws.
    void documentsFollowTheirText_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind :
             {"notice", "letter", "email", "advertisement", "article", "form", "message"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void documentsFollowTheirText() {
        QFETCH(QString, kind);
        const QString sentence = u"Les visites sont autorisées tous les jours de 13 h à 20 h, "
                                 u"sauf pendant les soins du matin."_s;
        // The short page has two copies of the sentence. The long page has six copies plus a form
        // line built from the QStringList count constructor.
        const QImage shortPage = renderDocument(readingQuestion(kind, {sentence, sentence}));
        const QImage longPage = renderDocument(
            readingQuestion(kind, QStringList(6, sentence) << u"Nom : ____   Prénom : ____"_s));
        // The page width is fixed at 900 pixels, so only the height follows the text.
        QCOMPARE(shortPage.width(), 900);
        QCOMPARE(longPage.width(), 900);
        // The extra four sentences and the form line must add more than 100 pixels of height.
        QVERIFY2(longPage.height() > shortPage.height() + 100,
                 qPrintable(u"%1 -> %2"_s.arg(shortPage.height()).arg(longPage.height())));
        // Dark text on a light page.
        const QColor corner = shortPage.pixelColor(shortPage.width() / 2, shortPage.height() - 2);
        QVERIFY(corner.lightness() > 200);
        QImage compact;
        // The page must also survive palette compression and reload at its own size.
        QVERIFY(compact.loadFromData(compactPng(shortPage), "PNG"));
        QCOMPARE(compact.size(), shortPage.size());
    }

    void unknownDocumentKindIsAnError() {
        // "poster" is not among the kinds above.
        QVERIFY_THROWS_EXCEPTION(ToolError,
                                 renderDocument(readingQuestion(u"poster"_s, {u"Texte."_s})));
    }
};

// Because QtGui is included, QTEST_MAIN runs the slots under a QGuiApplication, which drawing text
// into images needs.
QTEST_MAIN(TestMediaMaker)
#include "tst_media_maker.moc"
