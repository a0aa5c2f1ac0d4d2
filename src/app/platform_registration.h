#pragma once

#include "marlevo_app_export.h"

#include <QString>

#include <memory>

class QMainWindow;

namespace marlevo {

struct PlatformServices;

// File name of the key-value store below the application support directory.
inline constexpr char kKeyValueStoreFileName[] = "marlevo_store.sqlite";

// Where the host registers the native halves of the platform plug-ins, by
// name. Each registration either adds its service or throws with the reason.
class MARLEVO_APP_EXPORT PluginRegistry {
public:
    explicit PluginRegistry(QMainWindow* window);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // "AudioPlayerPlugin", "ScreenInformationPlugin", "KeyValueStorePlugin",
    // "UrlLauncherPlugin", "WindowManagerPlugin".
    void registerPlugin(const QString& name);
    // The library-side halves: "ApplicationDirectoriesPlugin",
    // "KeyValueStorePlugin", "UrlLauncherPlugin", in this order, each on its
    // own: a failure is printed with the plug-in's name and the next goes on.
    void registerLibraryPlugins();

    // What has been registered, with the services that need no plug-in.
    PlatformServices services() const;
    QMainWindow* window() const { return m_window; }

private:
    QMainWindow* m_window;
    std::unique_ptr<PlatformServices> m_services;
};

} // namespace marlevo
