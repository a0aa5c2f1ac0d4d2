#pragma once

#include "domain/models/question_category.h"
#include "domain/models/question_option.h"
#include "domain/models/transcript_line.h"

#include <QList>

namespace marlevo {

// The part of a question that scoring and the learner's records need.
struct BaseQuestion {
    QString uuid;
    int number = 0;
    QuestionCategory category = QuestionCategory::unknown;
    QString paperId;
    QString stem;
    QString imageRef;
    QString audioRef;
    QList<QuestionOption> options;

    // Key of the first option marked correct; empty when none is.
    QString correctOptionKey() const;
    // False for an empty answer; otherwise a case-insensitive match with
    // the correct key (a question without a correct option accepts nothing).
    bool isCorrectAnswer(const QString& answer) const;

    friend bool operator==(const BaseQuestion&, const BaseQuestion&) = default;
};

// A question with its transcript and its per-language analysis. Reading
// questions use the same record, with a prompt image and passage instead
// of audio.
struct ListeningQuestion : BaseQuestion {
    QList<TranscriptLine> transcriptLines;
    TextMap explanations;
    TextMap explanationSummaries;
    TextMap keywords;
    TextMap keySentenceOriginals;
    TextMap keySentenceTranslations;
    TextMap stemTranslations;
    TextMap passageTranslations;

    // Reads one element of a paper's `questions`. Throws FormatError when
    // its `options` is neither an array nor absent.
    static ListeningQuestion fromJson(const QJsonObject& json);
    // The same layout, with the derived `correct_option_key` beside it.
    QJsonObject toJson() const;

    // The question text: the first translation of the fallback chain (en),
    // trimmed, when there is one; otherwise `stem`.
    QString contentFor() const;

    // Lookups in exactly one display language (no fallback): the map's value
    // for the code, trimmed; empty when the map has no such key.
    QString explanationForExact(const QString& code) const;
    QString explanationSummaryForExact(const QString& code) const;
    QString wordsForExact(const QString& code) const;
    QString passageTranslationForExact(const QString& code) const;
    QString keySentenceOriginalForExact(const QString& code) const;
    QString keySentenceTranslationForExact(const QString& code) const;
    // Whether at least one transcript line has a usable translation for
    // the code (TranscriptLine::translationForExact).
    bool hasTranscriptTranslationForExact(const QString& code) const;

    friend bool operator==(const ListeningQuestion&, const ListeningQuestion&) = default;
};

// Reduces a media reference to the form the media cache resolves: web and
// file addresses without their query, absolute paths as they are, and any
// other reference to its bare file name.
QString _normalizeMediaRef(const QString& raw);

} // namespace marlevo
