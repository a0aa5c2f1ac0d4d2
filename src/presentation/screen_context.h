#pragma once

#include "application/registry/app_registry.h"

#include <QString>

namespace marlevo {

class UiHelpers;

// Moving between screens, as the screens see it.
class Navigator {
public:
    virtual ~Navigator() = default;
    // Replaces the stack with the screen of the location.
    virtual void go(const QString& location) = 0;
    // Puts the screen of the location on top of the stack.
    virtual void push(const QString& location) = 0;
    // Removes the top screen.
    virtual void pop() = 0;
    // Whether there is a screen below the top one.
    virtual bool canPop() const = 0;
};

// What every screen is given: the holders, navigation and the dialogs.
struct ScreenContext {
    AppRegistry* registry = nullptr;
    Navigator* navigator = nullptr;
    UiHelpers* ui = nullptr;

    // The display language now.
    QString language() const {
        return registry->userPreferencesProvider()->state().displayLanguage;
    }
    // The backend client when the backend is configured and the client is
    // there; nullptr otherwise.
    BackendClient* backendClient() const {
        const BackendAccess access = registry->backendAccess();
        if (!access.isConfigured || !access.isConfigured() || !access.client)
            return nullptr;
        return access.client();
    }
};

} // namespace marlevo
