#pragma once

#include "core/utils/lenient_json.h"

namespace marlevo {

// One line of a recording's transcript or of a reading passage.
struct TranscriptLine {
    QString original;
    TextMap translations;

    // `original` (else `text`), `translations` (else `text_i18n`).
    static TranscriptLine fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The translation for exactly this code, trimmed; empty when missing,
    // in the wrong language or severely truncated against `original`.
    QString translationForExact(const QString& code) const;

    friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

QJsonObject textMapToJson(const TextMap& map);

} // namespace marlevo
