/*
 * Collects the native platform services into one PlatformServices set that the host fills by
 * plug-in name. The constructor installs the services that need no plug-in. registerPlugin adds
 * the service for each known name and throws on an unknown name or a failed precondition.
 * registerLibraryPlugins registers three names in a fixed order and prints each failure.
 * services() hands out a copy of the set as it stands.
 */
#include "app/platform_registration.h"

#include "app/qt_window_manager.h"
#include "core/platform/platform_services.h"
#include "platform/qt/qt_asset_store.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_screen_information.h"
#include "platform/qt/qt_system_languages.h"
#include "platform/qt/qt_url_launcher.h"
#include "platform/qt/sqlite_key_value_store.h"

#include <QDir>

#include <cstdio>
#include <stdexcept>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

// Throws when the file system reports no support directory; otherwise the SQLite file sits inside
// that directory under kKeyValueStoreFileName.
std::shared_ptr<KeyValueStore> openKeyValueStore(const FileSystem& files) {
    const QString directory = files.applicationSupportDirectory();
    if (directory.isEmpty())
        throw std::runtime_error("no application support directory");
    return std::make_shared<SqliteKeyValueStore>(
        QDir(directory).filePath(QString::fromLatin1(kKeyValueStoreFileName)));
}

} // namespace

PluginRegistry::PluginRegistry(QMainWindow* window)
    : m_window(window)
    , m_services(std::make_unique<PlatformServices>()) {
    m_services->assets = std::make_shared<QtAssetStore>();
    m_services->systemLanguages = std::make_shared<QtSystemLanguages>();
    m_services->clock = std::make_shared<QtClock>();
    m_services->httpClients = std::make_shared<QtHttpClientFactory>();
}

PluginRegistry::~PluginRegistry() = default;

void PluginRegistry::registerPlugin(const QString& name) {
    PlatformServices& s = *m_services;
    if (name == u"AudioPlayerPlugin") {
        s.audioPlayers = std::make_shared<QtAudioPlayerFactory>();
    } else if (name == u"ScreenInformationPlugin") {
        s.screenInformation = std::make_shared<QtScreenInformation>();
    } else if (name == u"KeyValueStorePlugin") {
        // ApplicationDirectoriesPlugin leaves a file system whose directory exists; without it a
        // fresh one is made here. A second registration keeps the store that is already open.
        if (!s.fileSystem)
            s.fileSystem = std::make_shared<QtFileSystem>();
        if (!s.keyValueStore)
            s.keyValueStore = openKeyValueStore(*s.fileSystem);
    } else if (name == u"UrlLauncherPlugin") {
        if (!s.urlLauncher)
            s.urlLauncher = std::make_shared<QtUrlLauncher>();
    } else if (name == u"WindowManagerPlugin") {
        // Only this plug-in needs the window, so a registry built with a null window fails here
        // alone.
        if (m_window == nullptr)
            throw std::runtime_error("there is no main window");
        s.windowManager = std::make_shared<QtWindowManager>(m_window);
    } else if (name == u"ApplicationDirectoriesPlugin") {
        // The directory is created before fileSystem is set, so a failure leaves any earlier file
        // system in place.
        auto files = std::make_shared<QtFileSystem>();
        const QString directory = files->applicationSupportDirectory();
        if (directory.isEmpty() || !files->ensureDirectory(directory))
            throw std::runtime_error("cannot create the application support directory");
        s.fileSystem = files;
    } else {
        throw std::runtime_error("no such plug-in");
    }
}

void PluginRegistry::registerLibraryPlugins() {
    // This order lets KeyValueStorePlugin reuse the file system whose directory was just created.
    for (const QString& name :
         {u"ApplicationDirectoriesPlugin"_s, u"KeyValueStorePlugin"_s, u"UrlLauncherPlugin"_s}) {
        try {
            registerPlugin(name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), e.what());
        }
    }
}

// A copy of the set as it stands: later registrations do not reach a copy already handed out.
PlatformServices PluginRegistry::services() const {
    return *m_services;
}

} // namespace marlevo
