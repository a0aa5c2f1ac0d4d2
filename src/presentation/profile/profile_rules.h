#pragma once

#include "domain/records/paper_attempt_history.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace marlevo {

// The widest the settings column gets, in logical pixels.
inline constexpr int kProfileMaxWidth = 900;

// A module key as the reset compares it: trimmed and lower-cased.
QString normalizedResetModuleKey(const QString& moduleKey);
// Whether the reset texts of the reading module apply (else listening's).
bool isReadingResetModule(const QString& moduleKey);

// The paper ids of the attempts of the module (the normalised key), trimmed,
// each once, in first-seen order; attempts with a blank paper id are left out.
QStringList moduleResetPaperIds(const QList<PaperAttemptSummary>& attempts,
                                const QString& moduleKey);

// The letter of the account avatar: the first character, upper-cased, of the
// trimmed nickname, or of the e-mail when the nickname is empty; empty when
// both are (a person icon is shown then).
QString profileAvatarLetter(const QString& nickname, const QString& email);

} // namespace marlevo
