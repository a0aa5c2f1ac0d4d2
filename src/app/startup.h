#pragma once

#include "app/platform_registration.h"
#include "marlevo_app_export.h"

namespace marlevo {

// Starts the application in the host's main window: registers the
// library-side plug-ins, applies the theme, then runs the start-up steps
// (window, media cache root, backend client when configured, root view).
// Returns at once; the steps run on the event loop. A failure of a step is
// printed, and the window still opens.
MARLEVO_APP_EXPORT void startMarlevo(PluginRegistry& plugins);

} // namespace marlevo
