#pragma once

#include "app/marlevo_app.h"
#include "support/fake_platform.h"
#include "support/scripted_ui_helpers.h"

#include <QMainWindow>

#include <memory>
#include <optional>

namespace marlevo::test {

// The whole application in a window, on fake platform services: the real
// root, router and screens over a registry of fakes.
class AppHarness {
public:
    struct Options {
        // The media bundle is in place (an empty manifest): the gate opens at
        // once. Otherwise the test sets the manifest before start().
        bool mediaReady = true;
        // Where the backend is; none configured when absent.
        std::optional<BackendAccess> backend;
        QSize windowSize{1280, 800};
        QString language = QStringLiteral("en");
    };

    explicit AppHarness(Options options);
    AppHarness()
        : AppHarness(Options{}) {}
    ~AppHarness();

    // Creates the registry and the root and shows the window.
    void start();

    FakePlatform platform;
    ScriptedUiHelpers ui;
    AppRegistry* registry() const { return m_registry.get(); }
    MarlevoApp* root() const { return m_root; }
    QMainWindow* window() const { return m_window.get(); }
    // The router once the media gate opened, else nullptr.
    AppRouter* router() const { return m_root ? m_root->router() : nullptr; }
    QWidget* currentScreen() const;
    template <class T> T* find(const QString& objectName) const {
        return m_window->findChild<T*>(objectName);
    }

private:
    Options m_options;
    std::unique_ptr<AppRegistry> m_registry;
    std::unique_ptr<QMainWindow> m_window;
    MarlevoApp* m_root = nullptr;
};

} // namespace marlevo::test
