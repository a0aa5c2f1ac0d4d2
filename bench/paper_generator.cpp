/*
 * Builds a synthetic listening-test paper as compact JSON from a seed and a question count, with
 * French transcripts and stems plus text in four display languages. One Rng is created per paper
 * and passed by reference to every helper, so the output depends only on the seed, the count and
 * the order in which the helpers draw; changing any draw shifts everything after it. question()
 * builds each question's head, transcript-based analysis and four options, adding its transcript
 * lines and options to a shared QuestionCounts. generatePaper() wraps the questions with a fixed
 * paper header and scoring profile and returns the JSON together with those totals.
 */
#include "paper_generator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>

namespace marlevo::bench {

namespace {

using namespace Qt::Literals::StringLiterals;

// splitmix64: tiny, and its sequence is the same on every compiler and
// standard library (std::uniform_int_distribution is not).
class Rng {
public:
    explicit Rng(quint64 seed)
        : m_state(seed) {}

    // Only the addition changes the state, so each call advances it by exactly one step; the
    // xor-shifts and multiplies work on a copy and never feed back into the state.
    quint64 next() {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % quint64(hi - lo + 1)); }
    // Takes the draw modulo the list's length, so any std::array works, and returns a reference
    // into the list rather than a copy. For example, with 14 subjects a draw of 30 picks index 2.
    template <class List> const auto& pick(const List& list) {
        return list[static_cast<qsizetype>(next() % quint64(std::size(list)))];
    }

private:
    // Seeded once per paper in generatePaper(); every helper below advances this same state.
    quint64 m_state;
};

// --- Word lists -------------------------------------------------------------

// French: sentences built as subject, verb, object, complement.
constexpr std::array kFrSubjects = {u"Le train de Bordeaux",
                                    u"Madame Dubois",
                                    u"Nous",
                                    u"Les étudiants",
                                    u"Mon voisin",
                                    u"La réunion",
                                    u"Le directeur",
                                    u"Vous",
                                    u"Cette boulangerie",
                                    u"Les enfants",
                                    u"L'hôtel",
                                    u"Le médecin",
                                    u"La mairie",
                                    u"Notre professeur"};
constexpr std::array kFrVerbs = {u"partira",   u"a réservé", u"doit confirmer", u"préfère",
                                 u"annonce",   u"cherche",   u"propose",        u"a oublié",
                                 u"organise",  u"attendra",  u"reporte",        u"a déjà payé",
                                 u"recommande"};
constexpr std::array kFrObjects = {
    u"une chambre pour deux nuits", u"le rendez-vous de jeudi",    u"un billet aller-retour",
    u"les résultats de l'examen",   u"la clé du bureau",           u"un café au lait",
    u"le dossier d'inscription",    u"une visite guidée du musée", u"la réparation du chauffage",
    u"un abonnement mensuel",       u"la fête de fin d'année",     u"une place au premier rang"};
constexpr std::array kFrComplements = {
    u"avant midi",           u"à la gare de Lyon",      u"dès la semaine prochaine",
    u"malgré la grève",      u"près de la mairie",      u"à cause de la pluie",
    u"pendant les vacances", u"sans prévenir personne", u"pour la deuxième fois",
    u"au début du mois",     u"en raison des travaux",  u"jusqu'à dix-huit heures"};
constexpr std::array kFrStems = {
    u"Pourquoi la personne appelle-t-elle ?", u"Que doit faire l'auditeur avant vendredi ?",
    u"Où se trouve le rendez-vous ?",         u"Quel est le problème mentionné ?",
    u"Que propose la femme à son collègue ?", u"À quelle heure le magasin ferme-t-il ?",
    u"Quelle est l'intention de l'annonce ?", u"Qu'apprend-on sur le nouveau directeur ?"};

// Chinese words, concatenated without blanks.
constexpr std::array kZhWords = {
    u"火车", u"明天", u"上午", u"会议", u"取消",   u"因为",   u"下雨",   u"我们", u"需要",
    u"预订", u"房间", u"两个", u"晚上", u"医生",   u"建议",   u"休息",   u"一周", u"学生",
    u"考试", u"结果", u"已经", u"公布", u"博物馆", u"周末",   u"开放",   u"票价", u"便宜",
    u"邻居", u"搬家", u"问题", u"答案", u"录音",   u"说话人", u"提到",   u"时间", u"地点",
    u"原因", u"所以", u"但是", u"可能", u"车站",   u"面包店", u"市政府", u"老师", u"通知"};
// Three headings per language, used in order by explanation() as the analysis, key-information and
// distractor sections.
constexpr std::array kZhHeadings = {u"## 题目分析", u"## 关键信息", u"## 干扰项排除"};

// Arabic words, joined by blanks.
constexpr std::array kArWords = {
    u"القطار",  u"غدا",    u"صباحا",   u"الاجتماع", u"ألغي",    u"بسبب",    u"المطر",
    u"نحن",     u"نحتاج",  u"حجز",     u"غرفة",     u"ليلتين",  u"الطبيب",  u"ينصح",
    u"بالراحة", u"أسبوع",  u"الطلاب",  u"الامتحان", u"النتائج", u"نشرت",    u"المتحف",
    u"مفتوح",   u"نهاية",  u"الأسبوع", u"التذكرة",  u"رخيصة",   u"الجار",   u"انتقل",
    u"السؤال",  u"الجواب", u"التسجيل", u"المتحدث",  u"يذكر",    u"الوقت",   u"المكان",
    u"السبب",   u"لذلك",   u"لكن",     u"ربما",     u"المحطة",  u"البلدية", u"المعلم"};
constexpr std::array kArHeadings = {u"## التحليل", u"## المعلومات الأساسية",
                                    u"## استبعاد الخيارات الخاطئة"};

// Spanish entries, like the English ones below, are joined by blanks, and some entries are already
// several words long.
constexpr std::array kEsWords = {
    u"el tren",         u"mañana",       u"por la mañana",    u"la reunión",
    u"se canceló",      u"porque",       u"llueve",           u"nosotros",
    u"necesitamos",     u"reservar",     u"una habitación",   u"dos noches",
    u"el médico",       u"recomienda",   u"descansar",        u"una semana",
    u"los estudiantes", u"el examen",    u"los resultados",   u"ya",
    u"publicados",      u"el museo",     u"el fin de semana", u"abierto",
    u"la entrada",      u"barata",       u"el vecino",        u"se mudó",
    u"la pregunta",     u"la respuesta", u"la grabación",     u"el hablante",
    u"menciona",        u"la hora",      u"el lugar",         u"la razón",
    u"por eso",         u"pero",         u"quizás",           u"la estación",
    u"también",         u"según",        u"el ayuntamiento",  u"la panadería"};
constexpr std::array kEsHeadings = {u"## Análisis", u"## Información clave",
                                    u"## Descartar las opciones"};

constexpr std::array kEnWords = {u"the train",
                                 u"tomorrow",
                                 u"in the morning",
                                 u"the meeting",
                                 u"was cancelled",
                                 u"because",
                                 u"it rains",
                                 u"we",
                                 u"need",
                                 u"to book",
                                 u"a room",
                                 u"two nights",
                                 u"the doctor",
                                 u"recommends",
                                 u"resting",
                                 u"one week",
                                 u"the students",
                                 u"the exam",
                                 u"the results",
                                 u"already",
                                 u"published",
                                 u"the museum",
                                 u"the weekend",
                                 u"open",
                                 u"the ticket",
                                 u"cheap",
                                 u"the neighbour",
                                 u"moved out",
                                 u"the question",
                                 u"the answer",
                                 u"the recording",
                                 u"the speaker",
                                 u"mentions",
                                 u"the time",
                                 u"the place",
                                 u"the reason",
                                 u"so",
                                 u"but",
                                 u"perhaps",
                                 u"the station",
                                 u"also",
                                 u"according to",
                                 u"the town hall",
                                 u"the bakery"};
constexpr std::array kEnHeadings = {u"## Analysis", u"## Key information",
                                    u"## Ruling out the distractors"};

// The codes are in the same order as the Lang enumerators, so index i names Lang i in
// perLanguage() and in the loops of question().
constexpr std::array kLanguages = {u"zh", u"en", u"es", u"ar"};
// The order is also relied on by reasonFor(), whose arrays are indexed directly by a Lang value.
enum Lang { Zh, En, Es, Ar };

// QStringView measures the literal up to its terminating null, so entries of any length convert
// without a separate size.
QString str(const char16_t* text) {
    return QStringView(text).toString();
}

// Uppercases only the first character and leaves an empty string as it is; Chinese and Arabic text
// have no case, so only English and Spanish pass through here.
QString capitalised(QString s) {
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// Draws are sequenced one statement at a time: the order in which the
// operands of a + are evaluated is up to the compiler.
QString frenchSentence(Rng& rng) {
    // The subject, verb and object are always drawn; the range draw is always consumed as well, so
    // the complement, added on a 0 out of 0..2 (one chance in three), changes the text but not how
    // many draws come before it.
    QString out = str(rng.pick(kFrSubjects));
    out += u' ' + str(rng.pick(kFrVerbs));
    out += u' ' + str(rng.pick(kFrObjects));
    if (rng.range(0, 2) == 0)
        out += u' ' + str(rng.pick(kFrComplements));
    // Always ends in a single period, whether or not a complement was added.
    return out + u'.';
}

// Two draws in a fixed order, a capitalised object followed by a complement, with no closing
// punctuation; used as option text.
QString frenchPhrase(Rng& rng) {
    QString out = capitalised(str(rng.pick(kFrObjects)));
    out += u' ' + str(rng.pick(kFrComplements));
    return out;
}

// A sentence of `words` words in the given language, with its punctuation.
QString sentence(Rng& rng, Lang lang, int words, bool question = false) {
    QString out;
    for (int i = 0; i < words; ++i) {
        switch (lang) {
        case Zh:
            out += str(rng.pick(kZhWords));
            // Because && short-circuits, the comma draw is skipped after the last word, so a
            // sentence of n words consumes n word draws plus n-1 comma draws.
            if (i + 1 < words && rng.range(0, 5) == 0)
                out += u'，';
            break;
        case Ar:
            if (i > 0)
                out += u' ';
            out += str(rng.pick(kArWords));
            break;
        case Es:
            if (i > 0)
                out += u' ';
            out += str(rng.pick(kEsWords));
            break;
        case En:
            if (i > 0)
                out += u' ';
            out += str(rng.pick(kEnWords));
            break;
        }
    }
    switch (lang) {
    case Zh:
        // Each language gets its own full stop and question mark; the Chinese ones are full-width
        // characters.
        return out + (question ? u'？' : u'。');
    case Ar:
        return out + (question ? u'؟' : u'.');
    case Es:
        // Spanish questions also get the inverted opening mark, placed before the capitalised
        // text.
        return (question ? u"¿"_s : QString()) + capitalised(out) + (question ? u'?' : u'.');
    case En:
        return capitalised(out) + (question ? u'?' : u'.');
    }
    // Reached only for a value outside the four enumerators.
    return out;
}

QString paragraph(Rng& rng, Lang lang, int sentences) {
    QStringList parts;
    for (int i = 0; i < sentences; ++i)
        parts.append(sentence(rng, lang, rng.range(3, 6)));
    // Chinese sentences are run together with no separator; the other languages get one blank
    // between sentences.
    return parts.join(lang == Zh ? QString() : u" "_s);
}

QString keywordList(Rng& rng, Lang lang) {
    QStringList words;
    // Three or four keywords, drawn from the same word list the sentences use.
    const int n = rng.range(3, 4);
    for (int i = 0; i < n; ++i) {
        switch (lang) {
        case Zh:
            words.append(str(rng.pick(kZhWords)));
            break;
        case Ar:
            words.append(str(rng.pick(kArWords)));
            break;
        case Es:
            words.append(str(rng.pick(kEsWords)));
            break;
        case En:
            words.append(str(rng.pick(kEnWords)));
            break;
        }
    }
    // Chinese uses its enumeration comma with no blank, Arabic uses its own comma followed by a
    // blank, and English and Spanish use a comma followed by a blank.
    return words.join(lang == Zh ? u"、"_s : (lang == Ar ? u"، "_s : u", "_s));
}

// Yields markdown: the first heading with a two-sentence paragraph, the second with two bulleted
// bold-label entries, and the third with a one-sentence paragraph.
template <class Headings> QString explanation(Rng& rng, Lang lang, const Headings& headings) {
    // Three level-2 sections: analysis, key points as a list, distractors.
    QString md = str(headings[0]) + u"\n\n"_s + paragraph(rng, lang, 2) + u"\n\n"_s;
    md += str(headings[1]) + u"\n\n"_s;
    for (int i = 0; i < 2; ++i) {
        // chopped(1) removes the closing punctuation mark so the bold label ends cleanly; for
        // example, the English "The doctor resting." becomes "- **The doctor resting**: " followed
        // by a sentence of 2 to 5 words.
        md += u"- **"_s + sentence(rng, lang, 2).chopped(1) + u"**: "_s;
        md += sentence(rng, lang, rng.range(2, 5)) + u'\n';
    }
    md += u'\n' + str(headings[2]) + u"\n\n"_s + paragraph(rng, lang, 1);
    return md;
}

QString explanationFor(Rng& rng, Lang lang) {
    switch (lang) {
    case Zh:
        return explanation(rng, lang, kZhHeadings);
    case En:
        return explanation(rng, lang, kEnHeadings);
    case Es:
        return explanation(rng, lang, kEsHeadings);
    case Ar:
        return explanation(rng, lang, kArHeadings);
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

QString reasonFor(Rng& rng, Lang lang, bool correct) {
    // Both arrays are indexed by Lang, so their entries follow the zh, en, es, ar order. The
    // Chinese labels end in their own full stop with no blank, and the others end in a blank
    // before the sentence.
    static const std::array<QString, 4> right = {u"**正确**。"_s, u"**Correct.** "_s,
                                                 u"**Correcta.** "_s, u"**صحيح.** "_s};
    static const std::array<QString, 4> wrong = {u"**错误**。"_s, u"**Wrong.** "_s,
                                                 u"**Incorrecta.** "_s, u"**خطأ.** "_s};
    return (correct ? right : wrong)[lang] + sentence(rng, lang, rng.range(2, 5));
}

// A text map with one generated value per display language.
template <class Make> QJsonObject perLanguage(Make make) {
    // Languages are filled in index order, so the draws made inside make() follow zh, en, es, ar;
    // QJsonObject sorts its keys, but that does not change the order of the draws.
    QJsonObject out;
    for (int i = 0; i < int(kLanguages.size()); ++i)
        out.insert(str(kLanguages[i]), make(static_cast<Lang>(i)));
    return out;
}

QString uuid(Rng& rng) {
    // A 64-bit draw gives up to 16 hex digits, and padding each draw to 16 keeps the string at
    // exactly 32 characters, so the fixed offsets below always hold.
    QString hex = QString::number(rng.next(), 16).rightJustified(16, u'0');
    hex += QString::number(rng.next(), 16).rightJustified(16, u'0');
    // Groups the 32 digits as 8-4-4-4-12, with the third group beginning with a literal "4" in
    // place of digit 12. For example, "0123456789abcdef0123456789abcdef" becomes
    // "01234567-89ab-4def-0123-456789abcdef".
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u"-4"_s + hex.mid(13, 3) + u'-' + hex.mid(16, 4) +
           u'-' + hex.mid(20, 12);
}

// Makes no draws: the same table goes into every paper, with each row copied field by field into a
// JSON object.
QJsonObject scoringProfile() {
    struct Band {
        const char16_t* level;
        int start, end, points;
    };
    struct Clb {
        const char16_t* clb;
        const char16_t* cefr;
        int min, max;
    };
    constexpr Band bands[] = {{u"A1", 1, 4, 3},    {u"A2", 5, 10, 9},   {u"B1", 11, 19, 15},
                              {u"B2", 20, 29, 21}, {u"C1", 30, 35, 26}, {u"C2", 36, 39, 33}};
    constexpr Clb clbs[] = {
        {u"10+", u"C1-C2", 549, 699}, {u"9", u"C1", 523, 548}, {u"8", u"B2", 503, 522},
        {u"7", u"B2", 458, 502},      {u"6", u"B1", 398, 457}, {u"5", u"B1", 331, 397},
        {u"4", u"A2", 248, 330},      {u"3", u"A2", 181, 247}, {u"2", u"A1", 125, 180},
        {u"1", u"A1", 100, 124},      {u"0", u"A1", 0, 99}};
    QJsonArray bandArray;
    for (const Band& b : bands) {
        bandArray.append(QJsonObject{{u"level"_s, str(b.level)},
                                     {u"question_start"_s, b.start},
                                     {u"question_end"_s, b.end},
                                     {u"points_per_question"_s, b.points}});
    }
    QJsonArray clbArray;
    for (const Clb& c : clbs) {
        clbArray.append(QJsonObject{{u"clb"_s, str(c.clb)},
                                    {u"cefr"_s, str(c.cefr)},
                                    {u"min_score"_s, c.min},
                                    {u"max_score"_s, c.max}});
    }
    return {{u"bands"_s, bandArray}, {u"clb_mapping"_s, clbArray}};
}

// Running totals shared by every question of a paper; generatePaper() copies them into its result.
struct QuestionCounts {
    int lines = 0;
    int options = 0;
};

QJsonObject question(Rng& rng, const QString& paperId, int number, QuestionCounts& counts) {
    const QString stem = str(rng.pick(kFrStems));
    // Elements of a braced initialiser list are evaluated left to right, so the uuid draws come
    // before the stem translations on every compiler; the stem itself was drawn just above.
    const QJsonObject head{
        {u"uuid"_s, uuid(rng)},
        {u"number"_s, number},
        {u"category"_s, u"listening"_s},
        {u"paper_id"_s, paperId},
        {u"stem"_s, stem},
        {u"audio_ref"_s, u"audio/%1/q%2.mp3"_s.arg(paperId).arg(number, 2, 10, QChar(u'0'))},
        {u"stem_i18n"_s,
         perLanguage([&](Lang l) { return sentence(rng, l, rng.range(3, 5), true); })},
    };

    // The transcript: French lines, each translated; the full translation is
    // the translated lines end to end, as the authors write it.
    const int lineCount = rng.range(8, 11);
    QJsonArray lines;
    std::array<QStringList, 4> translatedLines;
    QStringList spokenLines;
    for (int i = 0; i < lineCount; ++i) {
        const QString spoken = frenchSentence(rng);
        // Speakers alternate by line, starting with "Homme" at index 0; spokenLines keeps the
        // sentence without the speaker prefix.
        const QString original = (i % 2 == 0 ? u"Homme : "_s : u"Femme : "_s) + spoken;
        QJsonObject translations;
        for (int l = 0; l < int(kLanguages.size()); ++l) {
            // For each line, translations are drawn in language order, and each is stored both in
            // the line's JSON and in translatedLines[l], which the full translation and key
            // sentence reuse unchanged.
            const QString t = sentence(rng, static_cast<Lang>(l), rng.range(2, 5));
            translations.insert(str(kLanguages[l]), t);
            translatedLines[l].append(t);
        }
        spokenLines.append(spoken);
        lines.append(QJsonObject{{u"original"_s, original}, {u"translations"_s, translations}});
    }
    counts.lines += lineCount;

    // Any line can be the key line; its French text and each language's translation are taken from
    // the lists filled above, so they match the transcript exactly.
    const int keyLine = rng.range(0, lineCount - 1);
    QJsonObject keySentences;
    for (int l = 0; l < int(kLanguages.size()); ++l) {
        keySentences.insert(str(kLanguages[l]),
                            QJsonObject{{u"original"_s, spokenLines.at(keyLine)},
                                        {u"translation"_s, translatedLines[l].at(keyLine)}});
    }

    // Again evaluated left to right, so all explanations are drawn before the summaries and the
    // summaries before the keywords; the last three entries make no draws.
    const QJsonObject analysis{
        {u"explanation_md_i18n"_s, perLanguage([&](Lang l) { return explanationFor(rng, l); })},
        {u"summary_i18n"_s, perLanguage([&](Lang l) { return sentence(rng, l, rng.range(3, 5)); })},
        {u"keywords_i18n"_s, perLanguage([&](Lang l) { return keywordList(rng, l); })},
        {u"full_translation_i18n"_s, perLanguage([&](Lang l) {
             // Joined the same way as paragraph(): without blanks for Chinese and with one blank
             // otherwise.
             return translatedLines[l].join(l == Zh ? QString() : u" "_s);
         })},
        {u"key_sentence_i18n"_s, keySentences},
        {u"transcript_lines"_s, lines},
    };

    // The index of the correct option, 0 to 3, which the loop turns into the letters A to D.
    const int correct = rng.range(0, 3);
    QJsonArray options;
    for (int i = 0; i < 4; ++i) {
        const bool isCorrect = i == correct;
        // Within each option the French text is drawn first, then its translations, then the
        // per-language reasons, whose label depends on isCorrect.
        options.append(QJsonObject{
            {u"key"_s, QString(QChar(u'A' + i))},
            {u"text"_s, frenchPhrase(rng)},
            {u"is_correct"_s, isCorrect},
            {u"text_i18n"_s,
             perLanguage([&](Lang l) { return sentence(rng, l, rng.range(2, 3)); })},
            {u"reason_md_i18n"_s,
             perLanguage([&](Lang l) { return reasonFor(rng, l, isCorrect); })},
        });
    }
    // Every question has exactly four options, so after n questions the total is 4n.
    counts.options += 4;

    return {{u"question"_s, head}, {u"analysis"_s, analysis}, {u"options"_s, options}};
}

} // namespace

// The paper id is always "test1", so every question's paper_id and audio path share it; a count of
// zero or less loops no times and gives an empty question list with zero totals.
GeneratedPaper generatePaper(quint64 seed, int questionCount) {
    Rng rng(seed);
    const QString paperId = u"test1"_s;
    QuestionCounts counts;
    QJsonArray questions;
    for (int n = 1; n <= questionCount; ++n)
        questions.append(question(rng, paperId, n, counts));

    const QJsonObject paper{
        {u"id"_s, paperId},
        {u"title"_s, u"Compréhension orale — Test 1"_s},
        {u"category"_s, u"listening"_s},
        {u"duration_minutes"_s, 35},
        {u"scoring"_s, scoringProfile()},
    };
    const QJsonObject root{{u"paper"_s, paper}, {u"questions"_s, questions}};

    // The question count is returned as given, while the line and option totals come from the
    // generation itself.
    return {
        .json = QJsonDocument(root).toJson(QJsonDocument::Compact),
        .questionCount = questionCount,
        .transcriptLines = counts.lines,
        .optionCount = counts.options,
    };
}

} // namespace marlevo::bench
