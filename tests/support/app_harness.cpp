/*
 * Runs the real application over FakePlatform. The constructor seeds the fake assets and
 * languages, start() builds the registry and root inside a shown window, and the destructor tears
 * the window down before the registry. Tests must adjust the fakes before start(), because that is
 * when the registry reads platform.services().
 */
#include "support/app_harness.h"

#include "core/media/media_bundle_manifest.h"

namespace marlevo::test {

AppHarness::AppHarness(Options options)
    : m_options(std::move(options)) {
    if (m_options.mediaReady) {
        // The empty manifest is written only when mediaReady is set; otherwise the test has to
        // place its own manifest before start().
        platform.assets->setFile(QString::fromLatin1(MediaBundleManifest::assetPath),
                                 R"({"bundle_version": "empty", "items": []})");
    }
    // The fake's languages are replaced by the single language from the options.
    platform.systemLanguages->setLanguages({m_options.language});
}

AppHarness::~AppHarness() {
    // The root goes first: its screens watch the registry's holders.
    m_window.reset();
    m_registry.reset();
}

void AppHarness::start() {
    AppRegistry::Overrides overrides;
    // Without a backend in the options, the registry gets one that reports it is not configured
    // and hands out a null client.
    overrides.backendAccess = m_options.backend.value_or(
        BackendAccess{.isConfigured = [] { return false; },
                      .client = [] { return static_cast<BackendClient*>(nullptr); }});
    m_registry = std::make_unique<AppRegistry>(platform.services(), std::move(overrides));
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(m_options.windowSize);
    // The window takes ownership of the root through setCentralWidget, so m_root stays a plain
    // pointer.
    m_root = new MarlevoApp(m_registry.get(), &ui);
    m_window->setCentralWidget(m_root);
    m_window->show();
}

QWidget* AppHarness::currentScreen() const {
    AppRouter* r = router();
    return r ? r->currentScreen() : nullptr;
}

} // namespace marlevo::test
