/*
 * Reads the build-time settings, trimmed, and holds the one client that start-up registers.
 */
#include "core/config/cloud_backend_config.h"

#include "cloud_backend_local_settings.h"

#include <QPointer>

namespace marlevo {

namespace {

// A function-local static; the QPointer reads null once the registered client is destroyed.
QPointer<BackendClient>& clientSlot() {
    static QPointer<BackendClient> client;
    return client;
}

} // namespace

QString CloudBackendConfig::supabaseUrl() {
    return QString::fromUtf8(kSupabaseUrl).trimmed();
}

QString CloudBackendConfig::supabasePublishableKey() {
    return QString::fromUtf8(kSupabasePublishableKey).trimmed();
}

bool CloudBackendConfig::isSupabaseReady() {
    return !supabaseUrl().isEmpty() && !supabasePublishableKey().isEmpty();
}

BackendClient* CloudBackendConfig::supabaseClientOrNull() {
    // With blank settings, even a registered client is hidden.
    return isSupabaseReady() ? clientSlot().data() : nullptr;
}

void CloudBackendConfig::setClient(BackendClient* client) {
    clientSlot() = client;
}

} // namespace marlevo
