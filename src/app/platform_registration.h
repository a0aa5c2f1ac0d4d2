#pragma once

#include "core/platform/platform_services.h"
#include "marlevo_app_export.h"

namespace marlevo {

// The Qt implementations of every platform service: assets from the
// compiled-in resources, the key-value store in the application support
// directory, local files, the system's languages and the wall clock.
MARLEVO_APP_EXPORT PlatformServices createQtPlatformServices();

// File name of the key-value store below the application support directory.
inline constexpr char kKeyValueStoreFileName[] = "marlevo_store.sqlite";

} // namespace marlevo
