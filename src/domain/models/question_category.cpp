/*
 * Converts category text, either the English name or the matching French module name, to the enum,
 * and converts the enum back to its English name.
 */
#include "domain/models/question_category.h"

namespace marlevo {

QuestionCategory questionCategoryFromRaw(const QString& raw) {
    const QString lower = raw.toLower();
    if (lower == u"listening" || lower == u"comprehension_orale")
        return QuestionCategory::listening;
    if (lower == u"reading" || lower == u"comprehension_ecrite")
        return QuestionCategory::reading;
    if (lower == u"grammar" || lower == u"structures_de_langue")
        return QuestionCategory::grammar;
    // Unmatched or untrimmed text, e.g. " reading", gives unknown.
    return QuestionCategory::unknown;
}

QString questionCategoryName(QuestionCategory category) {
    switch (category) {
    case QuestionCategory::listening:
        return QStringLiteral("listening");
    case QuestionCategory::reading:
        return QStringLiteral("reading");
    case QuestionCategory::grammar:
        return QStringLiteral("grammar");
    case QuestionCategory::unknown:
        // unknown breaks out to share the fallback return, which gives "unknown".
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace marlevo
