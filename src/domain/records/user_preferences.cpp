/*
 * Returns a changed copy of the preferences. Each argument that holds a value replaces its field,
 * and each empty argument keeps the current field, so copyWith() with no arguments returns an
 * equal copy.
 */
#include "domain/records/user_preferences.h"

namespace marlevo {

UserPreferences UserPreferences::copyWith(std::optional<QString> displayLanguage_,
                                          std::optional<bool> listeningAutoPlayEnabled_,
                                          std::optional<QString> targetLanguage_) const {
    UserPreferences next = *this;
    if (displayLanguage_)
        next.displayLanguage = *displayLanguage_;
    if (listeningAutoPlayEnabled_)
        next.listeningAutoPlayEnabled = *listeningAutoPlayEnabled_;
    if (targetLanguage_)
        next.targetLanguage = *targetLanguage_;
    return next;
}

} // namespace marlevo
