#include "app/startup.h"

#include "app/marlevo_app.h"
#include "core/config/cloud_backend_config.h"
#include "core/platform/platform_services.h"
#include "data/remote/supabase_client.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/sqlite_key_value_store.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/ui_helpers.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>

#include <cstdio>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcStartup, "marlevo.startup")

namespace {

// What the running application owns, released when the application object goes.
class Runtime : public QObject {
public:
    using QObject::QObject;
    QtUiHelpers ui;
};

// A service whose plug-in failed gets a working stand-in, so that the
// learner can still practise (records then last for this run only).
PlatformServices completeServices(PlatformServices services) {
    if (!services.fileSystem)
        services.fileSystem = std::make_shared<QtFileSystem>();
    if (!services.keyValueStore) {
        std::fprintf(stderr, "marlevo: the key-value store is unavailable; records are kept "
                             "for this run only\n");
        services.keyValueStore = std::make_shared<SqliteKeyValueStore>(u":memory:"_s);
    }
    return services;
}

QCoro::Task<> configureDesktopWindow(std::shared_ptr<WindowManager> windows) {
    if (!windows)
        co_return;
    co_await windows->ensureInitialized();
    co_await windows->waitUntilReadyToShow();
    windows->maximize();
    windows->show();
    windows->focus();
}

QCoro::Task<> marlevoMain(QPointer<QMainWindow> window, PlatformServices services) {
    // 1. The toolkit's binding to the platform.
    if (QApplication::instance() == nullptr)
        throw std::runtime_error("no application object");
    auto* runtime = new Runtime(qApp);

    // 2. The window.
    try {
        co_await configureDesktopWindow(services.windowManager);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marlevo: window set-up failed: %s\n", e.what());
    }
    if (!window)
        co_return;

    // 3. The media cache root.
    auto* registry = new AppRegistry(completeServices(std::move(services)), {}, runtime);
    try {
        const QString root = co_await registry->mediaCache()->ensureDesktopMediaCacheRoot();
        qCDebug(lcStartup) << "media cache root" << root;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marlevo: cannot create the media cache: %s\n", e.what());
    }
    if (!window)
        co_return;

    // 4. The backend client, only when the backend is configured.
    if (CloudBackendConfig::isSupabaseReady()) {
        auto* client = new SupabaseClient(
            QUrl(CloudBackendConfig::supabaseUrl()), CloudBackendConfig::supabasePublishableKey(),
            registry->services().clock, std::make_shared<KeychainCredentialStore>(), runtime);
        try {
            co_await client->initialize();
        } catch (const std::exception& e) {
            // The client still works; the learner signs in again.
            std::fprintf(stderr, "marlevo: restoring the session failed: %s\n", e.what());
        }
        CloudBackendConfig::setClient(client);
    }
    if (!window)
        co_return;

    // 5. The root view.
    auto* root = new MarlevoApp(registry, &runtime->ui);
    window->setCentralWidget(root);
    root->setFocus();
}

QCoro::Task<> runMain(QPointer<QMainWindow> window, PlatformServices services) {
    try {
        co_await marlevoMain(window, std::move(services));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marlevo: start-up failed: %s\n", e.what());
    }
}

} // namespace

void startMarlevo(PluginRegistry& plugins) {
    plugins.registerLibraryPlugins();
    // Only English (United States) is declared to the toolkit: its own texts
    // stay English; every text of the app comes from the string table.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppTheme(*app);
    runMain(plugins.window(), plugins.services());
}

} // namespace marlevo
