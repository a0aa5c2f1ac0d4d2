/*
 * Holds the user's preferences as one published record, starting from the platform's default
 * display language. Each setter normalises or compares its input against the current state and
 * publishes a new record only when a field really differs. hydrate applies the same normalisation
 * to a whole incoming record before comparing.
 */
#include "application/user_preferences_notifier.h"

#include "core/i18n/language_support.h"

namespace marlevo {

namespace {

// Only the display language comes from the platform here; every other field keeps the default of
// UserPreferences.
UserPreferences initialPreferences(const SystemLanguages& system) {
    UserPreferences initial;
    initial.displayLanguage = LanguageSupport::defaultDisplayLanguageForCurrentPlatform(system);
    return initial;
}

} // namespace

// The base is built first, so it reads system before the move into m_system; system must not be
// null.
UserPreferencesNotifier::UserPreferencesNotifier(std::shared_ptr<SystemLanguages> system,
                                                 QObject* parent)
    : Notifier(initialPreferences(*system), parent)
    , m_system(std::move(system)) {}

QString UserPreferencesNotifier::platformDefault() const {
    return LanguageSupport::defaultDisplayLanguageForCurrentPlatform(*m_system);
}

void UserPreferencesNotifier::setDisplayLanguage(const QString& code) {
    // An unsupported code becomes the platform default, so two different inputs can give the same
    // language and then publish nothing.
    const QString language = LanguageSupport::normalizeDisplayLanguage(code, platformDefault());
    if (language == state().displayLanguage)
        return;
    publish(state().copyWith(language));
}

void UserPreferencesNotifier::setListeningAutoPlayEnabled(bool enabled) {
    if (enabled == state().listeningAutoPlayEnabled)
        return;
    publish(state().copyWith(std::nullopt, enabled));
}

void UserPreferencesNotifier::hydrate(const UserPreferences& record) {
    const QString display =
        LanguageSupport::normalizeDisplayLanguage(record.displayLanguage, platformDefault());
    // Only a blank or whitespace-only target becomes "fr"; any other target is kept as given,
    // untrimmed.
    const QString target =
        record.targetLanguage.trimmed().isEmpty() ? QStringLiteral("fr") : record.targetLanguage;
    const UserPreferences& current = state();
    // The normalised values are compared, so hydrating the same stored record twice publishes
    // nothing the second time.
    if (display == current.displayLanguage && target == current.targetLanguage &&
        record.listeningAutoPlayEnabled == current.listeningAutoPlayEnabled) {
        return;
    }
    // The incoming record is the base, so its remaining fields replace the current ones whole.
    publish(record.copyWith(display, std::nullopt, target));
}

} // namespace marlevo
