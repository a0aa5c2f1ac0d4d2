#pragma once

#include "application/paper_attempt_history_notifier.h"
#include "application/user_preferences_notifier.h"

#include <QJsonObject>
#include <QList>

#include <optional>

// Rows of the two backend tables, in the current and the legacy layout.
// Reading is lenient: a row with missing members or members of the wrong
// kind gives defaults, never an error.
namespace marlevo::backend_rows {

std::optional<UserPreferences> preferencesFromRow(const std::optional<QJsonObject>& row,
                                                  bool legacy);
PaperAttemptSummary summaryFromRow(const QJsonObject& row, bool legacy);
QList<PaperAttemptSummary> summariesFromRows(const QList<QJsonObject>& rows, bool legacy);

QJsonObject profileRow(const QString& userId, const UserPreferences& preferences,
                       const QString& now, bool legacy);
QList<QJsonObject> attemptRows(const QList<PaperAttemptSummary>& attempts, const QString& userId,
                               const QString& now, bool legacy);

} // namespace marlevo::backend_rows
