#include "host/main_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace marlevo {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("main_window"));
    // The frame the window has before the library maximises it.
    resize(1280, 800);
    setMinimumSize(640, 480);
}

} // namespace marlevo
