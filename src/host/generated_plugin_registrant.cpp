/*
 * Registers the five native plug-ins by name, in a fixed order. Each registration has its own try
 * block, so a std::exception is printed to stderr and the next plug-in is still registered.
 */
#include "host/generated_plugin_registrant.h"

#include <QString>

#include <cstdio>
#include <exception>

namespace marlevo {

void registerGeneratedPlugins(PluginRegistry& registry) {
    for (const char* name : {"AudioPlayerPlugin", "ScreenInformationPlugin", "KeyValueStorePlugin",
                             "UrlLauncherPlugin", "WindowManagerPlugin"}) {
        try {
            registry.registerPlugin(QString::fromLatin1(name));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name, e.what());
        }
    }
}

} // namespace marlevo
