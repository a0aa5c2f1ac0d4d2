#pragma once

#include <QString>

namespace marlevo {

// The module a question belongs to; its value name is the module key of
// the learner's records.
enum class QuestionCategory { listening, reading, grammar, unknown };

// Lower-cases the text (no trimming): "listening" / "comprehension_orale",
// "reading" / "comprehension_ecrite", "grammar" / "structures_de_langue";
// anything else is unknown.
QuestionCategory questionCategoryFromRaw(const QString& raw);

// "listening", "reading", "grammar" or "unknown".
QString questionCategoryName(QuestionCategory category);

} // namespace marlevo
