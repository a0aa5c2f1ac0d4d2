/*
 * Reads and writes one question record, accepting several alternative key names per field and
 * taking the first one present, in the listed order. readQuestion fills the fields from the
 * "question" and "analysis" sub-objects and the top-level "options"; toJson writes back only the
 * first-choice names. Media references are reduced by _normalizeMediaRef, and the *ForExact
 * methods look up one language in the per-language maps. The correct answer is derived from the
 * options' isCorrect flags and is never read from the file.
 */
#include "domain/models/listening_question.h"

#include "core/i18n/language_support.h"

#include <QUrl>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

// Only the first flagged option counts; any later option also marked correct is ignored.
QString BaseQuestion::correctOptionKey() const {
    for (const QuestionOption& option : options) {
        if (option.isCorrect)
            return option.key;
    }
    return {};
}

bool BaseQuestion::isCorrectAnswer(const QString& answer) const {
    if (answer.isEmpty())
        return false;
    // Both sides are upper-cased, so "b" matches key "B"; with no correct option the key is empty
    // and no non-empty answer matches it.
    return answer.toUpper() == correctOptionKey().toUpper();
}

namespace {

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The scheme of a text that parses as an absolute URI (lower-cased), or
// empty. A text with a malformed percent escape does not parse.
QString uriScheme(const QString& text) {
    // Any '%' without two hex digits after it rejects the whole text: "a%4" and "a%zz" give no
    // scheme and so go on to the path rules in _normalizeMediaRef.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%' &&
            (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))) {
            return {};
        }
    }
    if (text.isEmpty() || !isAsciiLetter(text.front()))
        return {};
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u':')
            return text.left(i).toLower();
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return {};
    }
    // No ':' before the end means the text is not an absolute URI.
    return {};
}

QString percentDecode(const QString& text) {
    if (!text.contains(u'%'))
        return text;
    // Escapes are decoded as UTF-8 bytes, so "a%C3%A9" becomes "aé".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

ListeningQuestion readQuestion(const QJsonObject& json) {
    const QJsonObject q = json::object(json.value("question"_L1));
    const QJsonObject analysis = json::object(json.value("analysis"_L1));

    ListeningQuestion out;
    out.uuid = json::firstText(q, {"uuid"_L1});
    // Keys are tried in order, so "number" wins over "qnumber" when both are present.
    out.number = json::integer(json::firstPresent(q, {"number"_L1, "qnumber"_L1}));
    out.category = questionCategoryFromRaw(json::firstText(q, {"category"_L1, "qcategory"_L1}));
    out.paperId = json::firstText(q, {"paper_id"_L1, "qpaper_id"_L1});
    out.stem = json::firstText(q, {"stem"_L1, "content"_L1, "qtext"_L1, "qtitle"_L1});
    out.imageRef = _normalizeMediaRef(json::firstText(q, {"image_ref"_L1, "qimage_url"_L1}));
    out.audioRef = _normalizeMediaRef(json::firstText(q, {"audio_ref"_L1, "qaudio_url"_L1}));
    out.stemTranslations =
        json::textMap(json::firstPresent(q, {"stem_i18n"_L1, "content_translations"_L1}));

    const QJsonValue explanations = analysis.value("explanation_md_i18n"_L1);
    // The analysis explanations are used when present; otherwise the question's own "explanation"
    // is read.
    out.explanations =
        json::textMap(json::isAbsent(explanations) ? q.value("explanation"_L1) : explanations);
    out.explanationSummaries = json::textMap(analysis.value("summary_i18n"_L1));
    out.keywords = json::textMap(analysis.value("keywords_i18n"_L1));
    out.passageTranslations = json::textMap(analysis.value("full_translation_i18n"_L1));

    const QJsonObject keySentences = json::object(analysis.value("key_sentence_i18n"_L1));
    // Both parts are trimmed before storing; a language with both parts blank is skipped, and one
    // with only one part fills only that map.
    for (auto it = keySentences.constBegin(); it != keySentences.constEnd(); ++it) {
        const QJsonObject entry = json::object(it.value());
        const QString original = json::firstText(entry, {"original"_L1}).trimmed();
        const QString translation = json::firstText(entry, {"translation"_L1}).trimmed();
        if (original.isEmpty() && translation.isEmpty())
            continue;
        const QString language = it.key();
        if (!original.isEmpty())
            out.keySentenceOriginals.insert(language, original);
        if (!translation.isEmpty())
            out.keySentenceTranslations.insert(language, translation);
    }

    // analysis.transcript_lines is used only when it is an array; otherwise question.transcript is
    // tried.
    QJsonValue lines = analysis.value("transcript_lines"_L1);
    if (!lines.isArray())
        lines = q.value("transcript"_L1);
    if (lines.isArray()) {
        const QJsonArray array = lines.toArray();
        out.transcriptLines.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (!element.isObject())
                continue;
            TranscriptLine line = TranscriptLine::fromJson(element.toObject());
            // Lines whose original text is blank after trimming are dropped.
            if (!line.original.trimmed().isEmpty())
                out.transcriptLines.append(std::move(line));
        }
    }

    // Unlike the other fields, options throws when it is present but not an array; non-object
    // elements are skipped.
    const QJsonArray options = json::requireArrayOrAbsent(json.value("options"_L1), "options"_L1);
    out.options.reserve(options.size());
    for (const QJsonValue& element : options) {
        if (element.isObject())
            out.options.append(QuestionOption::fromJson(element.toObject()));
    }
    return out;
}

} // namespace

QString _normalizeMediaRef(const QString& raw) {
    // Trims the text, turns backslashes into slashes and cuts at the first '?': "
    // media\audio\q1.mp3?v=2" becomes "media/audio/q1.mp3", which has no scheme, so "q1.mp3" is
    // returned.
    QString ref = raw.trimmed();
    if (ref.isEmpty())
        return {};
    ref.replace(u'\\', u'/');
    const qsizetype query = ref.indexOf(u'?');
    if (query >= 0)
        ref.truncate(query);

    const QString scheme = uriScheme(ref);
    if (scheme == u"https" || scheme == u"http")
        return percentDecode(ref);
    if (scheme == u"file") {
        const QUrl url(ref, QUrl::TolerantMode);
        if (url.isValid())
            return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    }
    if (ref.startsWith(u'/'))
        return ref;
    // A drive path such as "C:/x.png" (or "C:\x.png" after the slash swap) has scheme "c", so it
    // is caught here and kept whole.
    if (ref.size() >= 3 && isAsciiLetter(ref.at(0)) && ref.at(1) == u':' && ref.at(2) == u'/')
        return ref;

    // The last non-empty path segment.
    qsizetype end = ref.size();
    // Trailing slashes are skipped, so "img/q1/" gives "q1"; with no slash left, lastIndexOf
    // returns -1 and the whole text up to end is kept.
    while (end > 0 && ref.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return {};
    const qsizetype slash = ref.lastIndexOf(u'/', end - 1);
    return ref.mid(slash + 1, end - slash - 1);
}

ListeningQuestion ListeningQuestion::fromJson(const QJsonObject& json) {
    return readQuestion(json);
}

QJsonObject ListeningQuestion::toJson() const {
    // Only the first-choice key names are written, with the category written as its name.
    QJsonObject question{
        {u"uuid"_s, uuid},
        {u"number"_s, number},
        {u"category"_s, questionCategoryName(category)},
        {u"paper_id"_s, paperId},
        {u"stem"_s, stem},
        {u"image_ref"_s, imageRef},
        {u"audio_ref"_s, audioRef},
        {u"stem_i18n"_s, textMapToJson(stemTranslations)},
    };

    // Originals and translations of one language are merged into one entry; a language with only a
    // translation gets an entry holding just "translation".
    QJsonObject keySentences;
    for (const auto& [language, original] : keySentenceOriginals)
        keySentences.insert(language, QJsonObject{{u"original"_s, original}});
    for (const auto& [language, translation] : keySentenceTranslations) {
        QJsonObject entry = keySentences.value(language).toObject();
        entry.insert(u"translation"_s, translation);
        keySentences.insert(language, entry);
    }
    QJsonArray lines;
    for (const TranscriptLine& line : transcriptLines)
        lines.append(line.toJson());

    const QJsonObject analysis{
        {u"explanation_md_i18n"_s, textMapToJson(explanations)},
        {u"summary_i18n"_s, textMapToJson(explanationSummaries)},
        {u"keywords_i18n"_s, textMapToJson(keywords)},
        {u"full_translation_i18n"_s, textMapToJson(passageTranslations)},
        {u"key_sentence_i18n"_s, keySentences},
        {u"transcript_lines"_s, lines},
    };

    QJsonArray optionArray;
    for (const QuestionOption& option : options)
        optionArray.append(option.toJson());

    // correct_option_key is written for readers of the file only; readQuestion never reads it back
    // and derives it from the options.
    return {
        {u"question"_s, question},
        {u"analysis"_s, analysis},
        {u"options"_s, optionArray},
        {u"correct_option_key"_s, correctOptionKey()},
    };
}

namespace {

QString exactValue(const TextMap& map, const QString& code) {
    // No fallback to another language: a missing code gives an empty string, and a present value
    // is trimmed.
    const QString* value = map.find(code);
    return value == nullptr ? QString() : value->trimmed();
}

} // namespace

QString ListeningQuestion::contentFor() const {
    return LanguageSupport::resolveLocalizedText(stemTranslations, stem);
}

QString ListeningQuestion::explanationForExact(const QString& code) const {
    return exactValue(explanations, code);
}

QString ListeningQuestion::explanationSummaryForExact(const QString& code) const {
    return exactValue(explanationSummaries, code);
}

QString ListeningQuestion::wordsForExact(const QString& code) const {
    return exactValue(keywords, code);
}

QString ListeningQuestion::passageTranslationForExact(const QString& code) const {
    return exactValue(passageTranslations, code);
}

QString ListeningQuestion::keySentenceOriginalForExact(const QString& code) const {
    return exactValue(keySentenceOriginals, code);
}

QString ListeningQuestion::keySentenceTranslationForExact(const QString& code) const {
    return exactValue(keySentenceTranslations, code);
}

bool ListeningQuestion::hasTranscriptTranslationForExact(const QString& code) const {
    // Stops at the first line with a non-empty translation for the code.
    for (const TranscriptLine& line : transcriptLines) {
        if (!line.translationForExact(code).isEmpty())
            return true;
    }
    return false;
}

} // namespace marlevo
