#pragma once

#include "application/registry/notifier.h"
#include "core/platform/system_languages.h"
#include "domain/records/user_preferences.h"

#include <QString>

#include <memory>
#include <optional>

namespace marlevo {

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
