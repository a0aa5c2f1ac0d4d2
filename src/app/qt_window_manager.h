/*
 * Drives the host's main window for WindowManager callers. The QPointer turns null when the window
 * is destroyed, so each method checks it before use.
 */
#pragma once

#include "core/platform/window_manager.h"

#include <QMainWindow>
#include <QPointer>

namespace marlevo {

// The host's main window.
class QtWindowManager final : public WindowManager {
public:
    explicit QtWindowManager(QMainWindow* window);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow() override;
    void maximize() override;
    void show() override;
    void focus() override;

private:
    QPointer<QMainWindow> m_window;
};

} // namespace marlevo
