/*
 * Holds the learner's target language, display language and listening auto-play flag, which
 * default to fr, en and on. copyWith returns a changed copy, and the defaulted operator== compares
 * all three fields.
 */
#pragma once

#include <QString>

#include <optional>

namespace marlevo {

// The learner's small settings record.
struct UserPreferences {
    QString targetLanguage = QStringLiteral("fr");
    QString displayLanguage = QStringLiteral("en");
    bool listeningAutoPlayEnabled = true;

    UserPreferences copyWith(std::optional<QString> displayLanguage_ = std::nullopt,
                             std::optional<bool> listeningAutoPlayEnabled_ = std::nullopt,
                             std::optional<QString> targetLanguage_ = std::nullopt) const;

    friend bool operator==(const UserPreferences&, const UserPreferences&) = default;
};

} // namespace marlevo
