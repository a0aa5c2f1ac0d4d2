/*
 * Pure helpers behind the profile screen's module reset and avatar: key normalisation, the
 * deduplicated list of paper ids handed to a reset, and the avatar's initial.
 */
#include "presentation/profile/profile_rules.h"

#include <QSet>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

QString normalizedResetModuleKey(const QString& moduleKey) {
    return moduleKey.trimmed().toLower();
}

bool isReadingResetModule(const QString& moduleKey) {
    return normalizedResetModuleKey(moduleKey) == u"reading"_s;
}

QStringList moduleResetPaperIds(const QList<PaperAttemptSummary>& attempts,
                                const QString& moduleKey) {
    const QString key = normalizedResetModuleKey(moduleKey);
    QStringList ids;
    // Tracks the ids already taken while the list keeps first-seen order. For example, attempts
    // under module "Reading" with paper ids " p1", "p2" and "p1 ", and the key "reading", give
    // ["p1", "p2"].
    QSet<QString> seen;
    for (const PaperAttemptSummary& attempt : attempts) {
        const QString id = attempt.paperId.trimmed();
        if (id.isEmpty() || normalizedResetModuleKey(attempt.moduleKey) != key)
            continue;
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    return ids;
}

QString profileAvatarLetter(const QString& nickname, const QString& email) {
    const QString name = nickname.trimmed().isEmpty() ? email.trimmed() : nickname.trimmed();
    if (name.isEmpty())
        return {};
    // A whole character, also beyond the basic plane.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace marlevo
