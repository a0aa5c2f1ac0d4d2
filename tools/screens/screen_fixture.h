#pragma once

#include "app/marlevo_app.h"
#include "application/media_bundle_bootstrap_state.h"
#include "core/media/media_bundle_manifest.h"
#include "support/fake_backend_client.h"
#include "support/scripted_ui_helpers.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

namespace marlevo::screens {

// A failure of the tool: printed, and the run ends with status 1.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Who uses the application: nobody with accounts off, a learner signed out
// of a configured backend, or the signed-in learner Léa Martin.
enum class Account { noBackend, signedOut, signedIn };

// What every picture shares: the shipped media bundle put in place once in
// a scratch support directory (so that the media gate opens as after a
// finished first launch), and the facts of its manifest.
class MediaFixture {
public:
    // The media files are copied from mediaSource (a checkout's assets/media).
    explicit MediaFixture(const QString& mediaSource);

    QString supportDirectory() const { return m_support.path(); }
    const MediaBundleManifest& manifest() const { return m_manifest; }

private:
    QTemporaryDir m_support;
    MediaBundleManifest m_manifest;
};

// The fixed moment every picture is taken at.
QDateTime fixtureNow();

// One run of the whole application in a window of a given size, in a display
// language: the real root, router and screens over a registry of fakes and
// the compiled-in sample pack.
class AppFixture {
public:
    AppFixture(const MediaFixture& media, const QString& language, Account account, QSize size);
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    // Shows the window and waits until the media gate opened.
    void start();
    // Goes to the location and waits until its screen settled; fails when
    // the router ends elsewhere (a redirect) or another screen is shown.
    QWidget* open(const QString& location, const QString& screenObjectName);

    QMainWindow* window() const { return m_window.get(); }
    MarlevoApp* root() const { return m_root; }

private:
    Account m_account;
    QSize m_size;
    PlatformServices m_services;
    test::FakeBackendClient m_backend;
    test::ScriptedUiHelpers m_ui;
    std::unique_ptr<AppRegistry> m_registry;
    std::unique_ptr<QMainWindow> m_window;
    MarlevoApp* m_root = nullptr;
};

// The layout direction of a display language, applied to the application
// (right to left for Arabic), as the root view does it.
void applyLanguageDirection(const QString& language);

// Shows the window at its size and waits until it is exposed.
void showWindow(QMainWindow* window, QSize size);

// Delivers events until the window is quiet (for a short spell nothing but
// timers and repaints of animations) and ready() holds; fails with what
// after the deadline.
void settle(QWidget* window, const std::function<bool()>& ready, const QString& what);

// The window's picture, checked to be of the expected size.
QPixmap grabWindow(QMainWindow* window, QSize size);

} // namespace marlevo::screens
