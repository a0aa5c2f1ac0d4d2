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

    friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
};

} // namespace marlevo
