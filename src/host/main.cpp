// The host program: the application object, the main window, the native
// halves of the platform plug-ins, and the start of the application library.

#include "app/startup.h"
#include "host/generated_plugin_registrant.h"
#include "host/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marlevo"));
    QApplication::setOrganizationName(QStringLiteral("Marlevo"));
    QApplication::setDesktopFileName(QStringLiteral("marlevo"));
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    marlevo::MainWindow window;
    marlevo::PluginRegistry plugins(&window);
    marlevo::registerGeneratedPlugins(plugins);
    marlevo::startMarlevo(plugins);
    return QApplication::exec();
}
