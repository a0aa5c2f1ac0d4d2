#pragma once

#include "application/registry/notifier.h"
#include "core/platform/system_languages.h"

#include <QString>

#include <memory>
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
};

// Holds the current preferences; publishes only when a field really changes.
// Persisting them is the snapshot writer's job, not this holder's.
class UserPreferencesNotifier : public Notifier<UserPreferences> {
    Q_OBJECT
public:
    explicit UserPreferencesNotifier(std::shared_ptr<SystemLanguages> system,
                                     QObject* parent = nullptr);

    void setDisplayLanguage(const QString& code);
    void setListeningAutoPlayEnabled(bool enabled);
    // Takes a record from storage or the backend: the display language is
    // normalised (the platform default for an unsupported one) and a blank
    // target language becomes "fr".
    void hydrate(const UserPreferences& record);

private:
    QString platformDefault() const;

    std::shared_ptr<SystemLanguages> m_system;
};

} // namespace marlevo
