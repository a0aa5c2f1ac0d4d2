// The measured program of bench_startup: starts the application the way the
// host program does (same application settings, same plug-in registrations,
// same start-up) and prints the first-frame line (see first_frame_probe.h)
// once the home screen has painted, then ends.

#include "app/startup.h"
#include "first_frame_probe.h"
#include "host/generated_plugin_registrant.h"
#include "host/main_window.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QElapsedTimer mainTimer;
    mainTimer.start();
    QApplication app(argc, argv);
    marlevo::bench::FirstFrameProbe probe(QStringLiteral("home_screen"), mainTimer);
    app.installEventFilter(&probe);

    QApplication::setApplicationName(QStringLiteral("Marlevo"));
    QApplication::setOrganizationName(QStringLiteral("Marlevo"));
    QApplication::setDesktopFileName(QStringLiteral("marlevo"));
    QApplication::setQuitOnLastWindowClosed(true);

    marlevo::MainWindow window;
    marlevo::PluginRegistry plugins(&window);
    marlevo::registerGeneratedPlugins(plugins);
    marlevo::startMarlevo(plugins);
    return QApplication::exec();
}
