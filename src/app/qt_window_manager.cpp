#include "app/qt_window_manager.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace marlevo {

QtWindowManager::QtWindowManager(QMainWindow* window)
    : m_window(window) {}

QCoro::Task<> QtWindowManager::ensureInitialized() {
    if (!m_window)
        throw std::runtime_error("the main window is gone");
    co_return;
}

QCoro::Task<> QtWindowManager::waitUntilReadyToShow() {
    if (!m_window)
        throw std::runtime_error("the main window is gone");
    // The native window exists once created; the events queued so far
    // (the host's own set-up) are handled before it is shown.
    m_window->winId();
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
}

void QtWindowManager::maximize() {
    if (m_window)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void QtWindowManager::show() {
    if (m_window)
        m_window->show();
}

void QtWindowManager::focus() {
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

} // namespace marlevo
