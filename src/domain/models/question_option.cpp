/*
 * Reads and writes one answer option and gives its text or reason in one language. For each field,
 * fromJson tries alternative member names in a fixed priority order. toJson writes each field
 * under the name fromJson tries first, so the written object reads back the same. The
 * exact-language accessors look up a single code with no fallback and blank out a value that the
 * content guard flags as being in the wrong language.
 */
#include "domain/models/question_option.h"

#include "core/utils/localized_content_guard.h"
#include "domain/models/transcript_line.h"

namespace marlevo {

QuestionOption QuestionOption::fromJson(const QJsonObject& json) {
    using namespace Qt::Literals::StringLiterals;
    // A string "true" or the number 1 leaves the option incorrect.
    const QJsonValue correct = json.value("is_correct"_L1);
    return {
        .key = json::firstText(json, {"key"_L1, "option_key"_L1}),
        .text = json::firstText(json, {"text"_L1, "option_text"_L1}),
        // Only the JSON literal true marks the correct option.
        .isCorrect = correct.isBool() && correct.toBool(),
        .textTranslations = json::textMap(json::firstPresent(
            json, {"text_i18n"_L1, "translations"_L1, "option_text_translations"_L1})),
        .reasonTranslations = json::textMap(json::firstPresent(
            json, {"reason_md_i18n"_L1, "reason_translations"_L1, "option_reason_i18n"_L1})),
    };
}

QJsonObject QuestionOption::toJson() const {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("text"), text},
            {QStringLiteral("is_correct"), isCorrect},
            {QStringLiteral("text_i18n"), textMapToJson(textTranslations)},
            {QStringLiteral("reason_md_i18n"), textMapToJson(reasonTranslations)}};
}

namespace {

// Options are short: they are checked for the wrong script, not for
// truncation.
QString _sanitizeOptionText(const QString& text, const QString& code) {
    // Trimming comes before the guard check, so the guard only ever sees the trimmed text.
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || LocalizedContentGuard::looksWrongLanguage(trimmed, code))
        return {};
    return trimmed;
}

QString exactOptionText(const TextMap& map, const QString& code) {
    const QString* value = map.find(code);
    // A missing code and a rejected value both give an empty string, so callers cannot tell the
    // two apart.
    return value == nullptr ? QString() : _sanitizeOptionText(*value, code);
}

} // namespace

QString QuestionOption::textForExact(const QString& code) const {
    return exactOptionText(textTranslations, code);
}

QString QuestionOption::reasonForExact(const QString& code) const {
    return exactOptionText(reasonTranslations, code);
}

} // namespace marlevo
