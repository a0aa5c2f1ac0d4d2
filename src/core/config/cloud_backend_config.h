#pragma once

#include "core/config/backend_client.h"

#include <QString>

namespace marlevo {

// The hosted backend's settings, fixed at build time, and the client once
// start-up has initialised it. The settings are never shown or logged.
class CloudBackendConfig {
public:
    static QString supabaseUrl();
    static QString supabasePublishableKey();

    // Both settings are non-blank.
    static bool isSupabaseReady();
    // The initialised client; nullptr when the backend is not configured or
    // the client could not be had.
    static BackendClient* supabaseClientOrNull();
    static bool isSupabaseRuntimeReady() { return supabaseClientOrNull() != nullptr; }

    // Set by start-up once the client is initialised (and by tests).
    static void setClient(BackendClient* client);
};

} // namespace marlevo
