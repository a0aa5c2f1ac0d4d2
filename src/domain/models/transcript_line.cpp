/*
 * Reads and writes a transcript line and turns text maps into JSON objects. translationForExact
 * looks up one language code with no fallback and passes the value to the content guard together
 * with the original line.
 */
#include "domain/models/transcript_line.h"

#include "core/utils/localized_content_guard.h"

namespace marlevo {

TranscriptLine TranscriptLine::fromJson(const QJsonObject& json) {
    using namespace Qt::Literals::StringLiterals;
    return {
        .original = json::firstText(json, {"original"_L1, "text"_L1}),
        .translations =
            json::textMap(json::firstPresent(json, {"translations"_L1, "text_i18n"_L1})),
    };
}

QJsonObject TranscriptLine::toJson() const {
    // Each field is written under the first name that fromJson tries, so the written object reads
    // back the same.
    return {{QStringLiteral("original"), original},
            {QStringLiteral("translations"), textMapToJson(translations)}};
}

QString TranscriptLine::translationForExact(const QString& code) const {
    const QString* value = translations.find(code);
    // A missing code returns empty without calling the guard.
    if (value == nullptr)
        return {};
    // The guard trims and gives empty for a blank value.
    return LocalizedContentGuard::sanitizeLineTranslation(*value, code, original);
}

QJsonObject textMapToJson(const TextMap& map) {
    // Members are inserted in map order, but QJsonObject keeps its keys sorted, so the output
    // order is alphabetical.
    QJsonObject out;
    for (const auto& [key, value] : map)
        out.insert(key, value);
    return out;
}

} // namespace marlevo
