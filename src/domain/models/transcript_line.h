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

    friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

QJsonObject textMapToJson(const TextMap& map);

} // namespace marlevo
