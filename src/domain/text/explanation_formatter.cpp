/*
 * Turns a question's stored explanation into Markdown with level-2 headings for one display
 * language. resolveStructuredExplanationMarkdown trims the explanation stored for the code and
 * rewrites known English headings into zh, es or ar. Text with two or more headings that is not
 * flagged as wrong-language is returned as it is. Any other text goes to _buildWrappedMarkdown,
 * which writes five fixed sections from the question's options and transcript and may add the
 * stored text as notes. _optionDisplayText names both the correct answer and each eliminated
 * option. It looks at the options first and falls back to transcript lines through
 * firstOptionCapture.
 */
#include "domain/text/explanation_formatter.h"

#include "core/utils/localized_content_guard.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

// "\s" and "\S" follow Unicode white space, as trimming does.
constexpr QRegularExpression::PatternOptions kUnicode =
    QRegularExpression::UseUnicodePropertiesOption;

// One heading, written in English and in each of the three translated languages.
// _localizeKnownEnglishHeadings picks one column through a pointer to member.
struct HeadingTranslation {
    QString english;
    QString zh;
    QString es;
    QString ar;
};

// Headings that authors write in English above translated bodies, in the
// order in which they are replaced.
const std::array<HeadingTranslation, 6>& knownEnglishHeadings() {
    // Replacement is a plain substring search over the whole text, so a heading is replaced
    // wherever it appears, not only at a line start. Each entry works on the output of the entries
    // before it.
    static const std::array<HeadingTranslation, 6> headings{{
        {u"## Correct Option"_s, u"## 正确答案"_s, u"## Opción correcta"_s,
         u"## الإجابة الصحيحة"_s},
        {u"## Core Evidence (FR)"_s, u"## 核心证据（法语原句）"_s, u"## Evidencia clave (FR)"_s,
         u"## الدليل الأساسي (FR)"_s},
        {u"## Option-by-Option Elimination"_s, u"## 选项逐项排除"_s,
         u"## Eliminación opción por opción"_s, u"## استبعاد الخيارات واحداً واحداً"_s},
        {u"## Common Trap"_s, u"## 常见误区"_s, u"## Trampa común"_s, u"## فخ شائع"_s},
        {u"## Exam Strategy"_s, u"## 考试策略"_s, u"## Estrategia de examen"_s,
         u"## استراتيجية الامتحان"_s},
        {u"## Key French Expressions"_s, u"## 法语关键词"_s, u"## Expresiones clave en francés"_s,
         u"## تعبيرات فرنسية أساسية"_s},
    }};
    return headings;
}

// A line that starts with the option key, an optional separator and a
// blank: "B) ...", "b. ...", "B：...", "B - ...". Captures the rest.
QRegularExpression optionLinePattern(const QString& key) {
    // The key is escaped, so it is matched literally. The separator is at most one of . ) 、 ： : -
    // and at least one blank must follow it. So "b. Oui" captures "Oui", while "Bonjour" does not
    // match because "o" is neither a separator nor a blank.
    return QRegularExpression(u"^\\s*"_s + QRegularExpression::escape(key) +
                                  u"\\s*[.)、：:\\-]?\\s+(.+)$"_s,
                              QRegularExpression::CaseInsensitiveOption | kUnicode);
}

// The first non-blank capture of the pattern in the lines given by
// lineAt(i), each trimmed; empty when none matches.
template <class LineAt>
QString firstOptionCapture(const QString& key, qsizetype lineCount, LineAt lineAt) {
    // The pattern is compiled once per call and reused for every line.
    const QRegularExpression pattern = optionLinePattern(key);
    for (qsizetype i = 0; i < lineCount; ++i) {
        const QString line = lineAt(i).trimmed();
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        // A match whose capture trims to empty is skipped, and the search goes on with the next
        // line.
        QString captured = match.captured(1).trimmed();
        if (!captured.isEmpty())
            return captured;
    }
    // An empty string means that no line matched. Callers treat it as "not found".
    return {};
}

} // namespace

// Codes are compared exactly and case-sensitively, so "ZH" or "zh-CN" gets the English set. The
// four sets are function-local statics, built on first use.
const ExplanationLabels& _labelsFor(const QString& code) {
    static const ExplanationLabels en{
        .correctAnswerHeading = u"Correct Answer"_s,
        .coreEvidenceHeading = u"Core Evidence (FR)"_s,
        .whyCorrectHeading = u"Why This Is Correct"_s,
        .optionEliminationHeading = u"Option Elimination"_s,
        .examStrategyHeading = u"Exam Strategy"_s,
        .originalNotesHeading = u"Original Notes (Auto-Organized)"_s,
        .whyCorrectBody =
            u"Based on the stem intent and French evidence, this option best matches the question."_s,
        .examStrategyBody = u"Identify the intent first, then confirm with key French phrases."_s,
        .noQuoteText = u"No direct quote available."_s,
        .matchesPromptText = u"Matches the prompt:"_s,
        .eliminatedText = u"Can be eliminated:"_s,
        .noOptionText = u"No option text available."_s,
    };
    static const ExplanationLabels zh{
        .correctAnswerHeading = u"正确答案"_s,
        .coreEvidenceHeading = u"核心证据（法语原句）"_s,
        .whyCorrectHeading = u"为什么正确"_s,
        .optionEliminationHeading = u"选项排除思路"_s,
        .examStrategyHeading = u"答题策略"_s,
        .originalNotesHeading = u"原始说明（自动整理）"_s,
        .whyCorrectBody = u"结合题干与法语证据，正确项与题目意图最匹配。"_s,
        .examStrategyBody = u"先抓题干核心意图，再用法语原句核对关键动作和逻辑关系。"_s,
        .noQuoteText = u"暂无可引用原句。"_s,
        .matchesPromptText = u"与题干匹配："_s,
        .eliminatedText = u"可排除："_s,
        .noOptionText = u"暂无可用选项文本。"_s,
    };
    static const ExplanationLabels es{
        .correctAnswerHeading = u"Respuesta correcta"_s,
        .coreEvidenceHeading = u"Evidencia clave (FR)"_s,
        .whyCorrectHeading = u"Por qué es correcta"_s,
        .optionEliminationHeading = u"Eliminación de opciones"_s,
        .examStrategyHeading = u"Estrategia de examen"_s,
        .originalNotesHeading = u"Notas originales (reorganizadas)"_s,
        .whyCorrectBody =
            u"Con base en el enunciado y la evidencia en francés, esta opción coincide mejor."_s,
        .examStrategyBody =
            u"Identifica primero la intención central y valida con frases clave en francés."_s,
        .noQuoteText = u"No hay cita disponible."_s,
        .matchesPromptText = u"Coincide con el enunciado:"_s,
        .eliminatedText = u"Se descarta:"_s,
        .noOptionText = u"No hay texto de opción disponible."_s,
    };
    static const ExplanationLabels ar{
        .correctAnswerHeading = u"الإجابة الصحيحة"_s,
        .coreEvidenceHeading = u"الدليل الأساسي (FR)"_s,
        .whyCorrectHeading = u"لماذا هذه الإجابة صحيحة"_s,
        .optionEliminationHeading = u"استبعاد الخيارات"_s,
        .examStrategyHeading = u"استراتيجية الامتحان"_s,
        .originalNotesHeading = u"ملاحظات أصلية (منظّمة تلقائيًا)"_s,
        .whyCorrectBody = u"استنادًا إلى السؤال والدليل الفرنسي، هذا الخيار هو الأكثر تطابقًا."_s,
        .examStrategyBody = u"ابدأ بفهم المقصود، ثم تحقّق عبر العبارات الفرنسية المفتاحية."_s,
        .noQuoteText = u"لا توجد جملة فرنسية متاحة."_s,
        .matchesPromptText = u"متوافق مع المطلوب:"_s,
        .eliminatedText = u"يُستبعد:"_s,
        .noOptionText = u"لا يوجد نص خيار متاح."_s,
    };
    if (code == u"zh")
        return zh;
    if (code == u"es")
        return es;
    if (code == u"ar")
        return ar;
    return en;
}

QString _localizeKnownEnglishHeadings(const QString& markdown, const QString& code) {
    // Pointer to the translation column. Any code other than zh, es or ar returns the text
    // untouched before this pointer is used.
    QString HeadingTranslation::*translation = nullptr;
    if (code == u"zh")
        translation = &HeadingTranslation::zh;
    else if (code == u"es")
        translation = &HeadingTranslation::es;
    else if (code == u"ar")
        translation = &HeadingTranslation::ar;
    else
        return markdown;
    QString out = markdown;
    for (const HeadingTranslation& heading : knownEnglishHeadings())
        out.replace(heading.english, heading.*translation);
    return out;
}

bool _looksStructuredMarkdown(const QString& markdown) {
    // With MultilineOption, ^ matches at each line start. The "##" must begin the line and be
    // followed by whitespace, so "  ## A" and "##A" do not count.
    static const QRegularExpression heading(u"^##\\s+\\S"_s,
                                            QRegularExpression::MultilineOption | kUnicode);
    QRegularExpressionMatchIterator it = heading.globalMatch(markdown);
    // Counting stops at the second match, so the rest of a long text is not scanned.
    for (int found = 0; it.hasNext();) {
        it.next();
        if (++found == 2)
            return true;
    }
    return false;
}

bool _looksWrongLanguageMarkdown(const QString& markdown, const QString& code) {
    // Only zh and ar are checked. For es and every other code the result is false, so a stored
    // text in those languages is never dropped as wrong-language.
    if (code != u"zh" && code != u"ar")
        return false;
    return LocalizedContentGuard::looksWrongLanguage(markdown.trimmed(), code);
}

QString _optionFromTranscript(const QString& key, const ListeningQuestion& question) {
    const QList<TranscriptLine>& lines = question.transcriptLines;
    return firstOptionCapture(key, lines.size(),
                              [&](qsizetype i) -> QString { return lines.at(i).original; });
}

QString _optionFromTranslatedTranscript(const QString& code, const QString& key,
                                        const ListeningQuestion& question) {
    const QList<TranscriptLine>& lines = question.transcriptLines;
    return firstOptionCapture(key, lines.size(), [&](qsizetype i) -> QString {
        return lines.at(i).translationForExact(code);
    });
}

QString _optionDisplayText(const QString& code, const QString& optionFallbackPrefix,
                           const QString& key, const ListeningQuestion& question) {
    // Keys are trimmed and upper-cased on both sides, so " b " finds option "B".
    const QString k = key.trimmed().toUpper();
    if (k.isEmpty())
        return {};
    QString original;
    QString translated;
    // Only the first option with a matching key is used.
    for (const QuestionOption& option : question.options) {
        if (option.key.trimmed().toUpper() == k) {
            original = option.text.trimmed();
            translated = option.textForExact(code).trimmed();
            break;
        }
    }
    // Each missing half is looked up in the transcript on its own. The original can come from the
    // option while the translation comes from the transcript.
    if (original.isEmpty())
        original = _optionFromTranscript(k, question);
    if (translated.isEmpty())
        translated = _optionFromTranslatedTranscript(code, k, question);

    // Example: with prefix "Option" and key "C", and no text anywhere, the result is "Option C".
    if (original.isEmpty() && translated.isEmpty())
        return optionFallbackPrefix + u' ' + k;
    // Example: "Le train" with "The train" gives "Le train / The train". "Paris" with "paris" is
    // equal ignoring case, falls through and gives "Paris".
    if (!translated.isEmpty() && original.compare(translated, Qt::CaseInsensitive) != 0) {
        if (original.isEmpty())
            return translated;
        return original + u" / "_s + translated;
    }
    return original.isEmpty() ? translated : original;
}

QString _buildWrappedMarkdown(const QString& code, const QString& optionFallbackPrefix,
                              const ListeningQuestion& question, const QString& notes) {
    const ExplanationLabels& labels = _labelsFor(code);
    // The correct key is normalised the same way as the option keys below, so the comparison in
    // the option loop matches.
    const QString correctKey = question.correctOptionKey().trimmed().toUpper();
    const QString correctText =
        _optionDisplayText(code, optionFallbackPrefix, correctKey, question);

    QStringList quotes;
    // At most two original transcript lines that are not blank become French quotes, in transcript
    // order.
    for (const TranscriptLine& line : question.transcriptLines) {
        const QString original = line.original.trimmed();
        if (original.isEmpty())
            continue;
        quotes.append(u"- «"_s + original + u'»');
        if (quotes.size() == 2)
            break;
    }
    if (quotes.isEmpty())
        quotes.append(u"- "_s + labels.noQuoteText);

    QStringList optionLines;
    // Every option gets a line, the correct one included. It is marked as matching or eliminated
    // by comparing its normalised key with correctKey.
    for (const QuestionOption& option : question.options) {
        const QString k = option.key.trimmed().toUpper();
        optionLines.append(u"- **"_s + k + u"**: "_s +
                           (k == correctKey ? labels.matchesPromptText : labels.eliminatedText) +
                           u' ' +
                           _optionDisplayText(code, optionFallbackPrefix, k, question).trimmed());
    }
    if (optionLines.isEmpty())
        optionLines.append(u"- "_s + labels.noOptionText);

    QString out;
    // Example: key B with text "Le train / The train" gives "**B. Le train / The train**". With no
    // display text, only the key is bolded.
    out += u"## "_s + labels.correctAnswerHeading + u"\n**"_s + correctKey;
    if (!correctText.isEmpty())
        out += u". "_s + correctText;
    out += u"**\n\n## "_s + labels.coreEvidenceHeading + u'\n' + quotes.join(u'\n');
    out += u"\n\n## "_s + labels.whyCorrectHeading + u'\n' + labels.whyCorrectBody;
    out += u"\n\n## "_s + labels.optionEliminationHeading + u'\n' + optionLines.join(u'\n');
    out += u"\n\n## "_s + labels.examStrategyHeading + u'\n' + labels.examStrategyBody + u'\n';
    // Notes are added only when they are not blank. The final trimmed() removes the trailing
    // newline.
    if (!notes.trimmed().isEmpty())
        out += u"\n\n## "_s + labels.originalNotesHeading + u'\n' + notes + u'\n';
    return out.trimmed();
}

QString resolveStructuredExplanationMarkdown(const QString& code,
                                             const QString& optionFallbackPrefix,
                                             const ListeningQuestion& question,
                                             const QString& unavailableText) {
    // A text that is blank after trimming yields unavailableText unchanged, and no wrapper is
    // built.
    QString explanation = question.explanationForExact(code).trimmed();
    if (explanation.isEmpty())
        return unavailableText;
    // Headings are localised before the structure test. Both the returned text and any notes
    // appended by the wrapper carry the translated headings.
    explanation = _localizeKnownEnglishHeadings(explanation, code);
    const bool structured = _looksStructuredMarkdown(explanation);
    const bool wrongLanguage = _looksWrongLanguageMarkdown(explanation, code);
    // Structured text in the right language is shown as written. Unstructured text or
    // wrong-language text gets the rebuilt layout.
    if (structured && !wrongLanguage)
        return explanation;
    // Wrong-language text is dropped and not shown as notes. Unstructured text in the right
    // language is kept as notes below the rebuilt sections.
    return _buildWrappedMarkdown(code, optionFallbackPrefix, question,
                                 wrongLanguage ? QString() : explanation);
}

} // namespace marlevo
