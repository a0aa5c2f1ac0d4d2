/*
 * Registers platform plugins into a PluginRegistry and checks the services it hands back. Each
 * test first points XDG_DATA_HOME at a temporary directory, so any support directory the plugins
 * create lands there. Registration is two steps: plugins named one by one through registerPlugin,
 * then registerLibraryPlugins, and only after both are the services read. The second test blocks
 * the data directory with a file and expects two named registrations to throw while the rest still
 * register.
 */
#include "app/platform_registration.h"
#include "core/platform/platform_services.h"

#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

class TestPlatformPlugins : public QObject {
    Q_OBJECT
private slots:
    void everyPluginAddsItsService();
    void aFailingPluginLetsTheOthersRegister();
};

void TestPlatformPlugins::everyPluginAddsItsService() {
    QTemporaryDir home;
    // Set before the registry is built, so whatever reads the data location sees the temporary
    // directory.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QMainWindow window;
    PluginRegistry registry(&window);
    for (const QString& name :
         {u"AudioPlayerPlugin"_s, u"ScreenInformationPlugin"_s, u"KeyValueStorePlugin"_s,
          u"UrlLauncherPlugin"_s, u"WindowManagerPlugin"_s})
        registry.registerPlugin(name);
    registry.registerLibraryPlugins();
    // All ten services must be set once the named plugins and the library plugins have registered.
    const PlatformServices s = registry.services();
    QVERIFY(s.audioPlayers && s.screenInformation && s.keyValueStore && s.urlLauncher &&
            s.windowManager && s.fileSystem && s.assets && s.clock && s.httpClients &&
            s.systemLanguages);
    QVERIFY(s.fileSystem->applicationSupportDirectory().startsWith(home.path()));
    QVERIFY(QFileInfo(s.fileSystem->applicationSupportDirectory()).isDir());
    // Only the schemes a learner may be sent to are opened.
    QVERIFY(!s.urlLauncher->openUrl(QUrl(u"javascript:alert(1)"_s)));
    QVERIFY(!s.urlLauncher->openUrl(QUrl()));
}

void TestPlatformPlugins::aFailingPluginLetsTheOthersRegister() {
    QTemporaryDir home;
    // The support directory cannot be created: a file stands where it goes.
    QFile blocker(home.filePath(u"data"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());

    PluginRegistry registry(nullptr);
    // The window manager plugin throws here, and so does a name no plugin has.
    QVERIFY_THROWS_EXCEPTION(std::exception, registry.registerPlugin(u"WindowManagerPlugin"_s));
    QVERIFY_THROWS_EXCEPTION(std::exception, registry.registerPlugin(u"NoSuchPlugin"_s));
    registry.registerLibraryPlugins();
    const PlatformServices s = registry.services();
    QVERIFY(!s.windowManager);
    // The directories failed; the URL launcher after them still registered.
    QVERIFY(s.urlLauncher);
    // Either no file system service registered, or the directory it reports does not exist.
    QVERIFY(!s.fileSystem || !QFileInfo(s.fileSystem->applicationSupportDirectory()).isDir());
}

QTEST_MAIN(TestPlatformPlugins)
#include "tst_platform_plugins.moc"
