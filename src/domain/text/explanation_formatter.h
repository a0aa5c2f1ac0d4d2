#pragma once

#include "domain/models/listening_question.h"

#include <QString>

namespace marlevo {

// The explanation of a question for a display language, as structured
// Markdown (level-2 headings). A stored explanation with at least two
// headings is returned with its known English headings translated; any
// other one is rebuilt from the question's data (correct option, transcript
// quotes, one line per option, fixed advice), with the stored text appended
// as notes unless it is a zh or ar text in the wrong language. Without a
// stored explanation, `unavailableText`.
//
// The callers pass the UI texts "option_fallback_prefix" and
// "explanation_unavailable" of the display language.
QString resolveStructuredExplanationMarkdown(const QString& code,
                                             const QString& optionFallbackPrefix,
                                             const ListeningQuestion& question,
                                             const QString& unavailableText);

// Steps of resolveStructuredExplanationMarkdown, visible for its tests.

// Texts of the rebuilt explanation in one language.
struct ExplanationLabels {
    QString correctAnswerHeading;
    QString coreEvidenceHeading;
    QString whyCorrectHeading;
    QString optionEliminationHeading;
    QString examStrategyHeading;
    QString originalNotesHeading;
    QString whyCorrectBody;
    QString examStrategyBody;
    QString noQuoteText;
    QString matchesPromptText;
    QString eliminatedText;
    QString noOptionText;
};

// The set of zh, es or ar; the English set for every other code.
const ExplanationLabels& _labelsFor(const QString& code);

// For zh, es and ar, the known English headings ("## Correct Option", ...)
// replaced by their translations; for other codes the text unchanged.
QString _localizeKnownEnglishHeadings(const QString& markdown, const QString& code);

// At least two lines that start with "##", whitespace and a non-blank.
bool _looksStructuredMarkdown(const QString& markdown);

// The content guard's wrong-language test, for zh and ar only.
bool _looksWrongLanguageMarkdown(const QString& markdown, const QString& code);

QString _buildWrappedMarkdown(const QString& code, const QString& optionFallbackPrefix,
                              const ListeningQuestion& question, const QString& notes);

// How an option is named: its French text and its translation ("A / B"),
// either one alone when the other is missing or they are equal ignoring
// case, taken from the transcript when the option has no text, and
// prefix + " " + key when nothing is found. Empty for an empty key.
QString _optionDisplayText(const QString& code, const QString& optionFallbackPrefix,
                           const QString& key, const ListeningQuestion& question);

// The text after the first transcript line that starts with the key
// ("B) Le train part à huit heures."): in the originals, or in the lines'
// usable translations for the code.
QString _optionFromTranscript(const QString& key, const ListeningQuestion& question);
QString _optionFromTranslatedTranscript(const QString& code, const QString& key,
                                        const ListeningQuestion& question);

} // namespace marlevo
