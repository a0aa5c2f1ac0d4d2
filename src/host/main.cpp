// The host program: the application object, the main window, the native
// halves of the platform plug-ins, and the start of the application library.

#include "app/startup.h"
#include "host/main_window.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

// The native plug-ins, in order. The deep-link handler and the audio
// session configuration have no desktop counterpart.
void registerGeneratedPlugins(marlevo::PluginRegistry& registry) {
    for (const char* name : {"AudioPlayerPlugin", "ScreenInformationPlugin", "KeyValueStorePlugin",
                             "UrlLauncherPlugin", "WindowManagerPlugin"}) {
        try {
            registry.registerPlugin(QString::fromLatin1(name));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name, e.what());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marlevo"));
    QApplication::setOrganizationName(QStringLiteral("Marlevo"));
    QApplication::setDesktopFileName(QStringLiteral("marlevo"));
    // Closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    marlevo::MainWindow window;
    marlevo::PluginRegistry plugins(&window);
    registerGeneratedPlugins(plugins);
    marlevo::startMarlevo(plugins);
    return QApplication::exec();
}
