#pragma once

#include "app/platform_registration.h"

namespace marlevo {

// The native plug-ins, in order, each registered on its own: a failure is
// printed with the plug-in's name and the next one goes on. The deep-link
// handler and the audio session configuration have no desktop counterpart.
void registerGeneratedPlugins(PluginRegistry& registry);

} // namespace marlevo
