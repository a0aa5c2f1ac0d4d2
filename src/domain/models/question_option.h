#pragma once

#include "core/utils/lenient_json.h"

namespace marlevo {

// One answer option of a question.
struct QuestionOption {
    QString key;
    QString text;
    bool isCorrect = false;
    TextMap textTranslations;
    TextMap reasonTranslations;

    static QuestionOption fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The translation of `text` for exactly this code, trimmed; empty when
    // missing or when it is in the wrong language for the code.
    QString textForExact(const QString& code) const;
    // The reason for exactly this code, checked like textForExact.
    QString reasonForExact(const QString& code) const;

    friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
};

} // namespace marlevo
