/*
 * Gives a subscriber the current session at once, then each later auth-state change, run in the
 * context object's thread until that object is destroyed.
 */
#include "core/config/backend_client.h"

namespace marlevo {

Subscription BackendClient::subscribeAuthState(QObject* context,
                                               std::function<void(const AuthStateEvent&)> onEvent) {
    onEvent(AuthStateEvent{AuthStateEvent::Kind::initialSession, currentSession()});
    return Subscription(
        connect(this, &BackendClient::authStateChanged, context,
                [onEvent = std::move(onEvent)](const AuthStateEvent& event) { onEvent(event); }));
}

} // namespace marlevo
