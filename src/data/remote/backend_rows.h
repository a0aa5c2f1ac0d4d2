#pragma once

#include "domain/records/paper_attempt_history.h"
#include "domain/records/user_preferences.h"

#include <QJsonObject>
#include <QList>

#include <optional>

// Rows of the two backend tables, in the current and the legacy layout.
// Reading is lenient: a row with missing members or members of the wrong
// kind gives defaults, never an error.
namespace marlevo::backend_rows {

// "listening" or "reading": a known module key (trimmed, lower-cased) as
// is, otherwise the module the paper id names ("rdg-" or "reading").
QString normalizeModuleKey(const QString& paperId, const QString& moduleKey);

std::optional<UserPreferences> preferencesFromRow(const std::optional<QJsonObject>& row,
                                                  bool legacy);
PaperAttemptSummary summaryFromRow(const QJsonObject& row, bool legacy);
QList<PaperAttemptSummary> summariesFromRows(const QList<QJsonObject>& rows, bool legacy);

QJsonObject profileRow(const QString& userId, const UserPreferences& preferences,
                       const QString& now, bool legacy);
QList<QJsonObject> attemptRows(const QList<PaperAttemptSummary>& attempts, const QString& userId,
                               const QString& now, bool legacy);

} // namespace marlevo::backend_rows
