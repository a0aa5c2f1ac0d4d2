#include "app/platform_registration.h"

#include "platform/qt/qt_asset_store.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_system_languages.h"
#include "platform/qt/sqlite_key_value_store.h"

#include <QDir>

namespace marlevo {

PlatformServices createQtPlatformServices() {
    auto fileSystem = std::make_shared<QtFileSystem>();
    const QString storePath = QDir(fileSystem->applicationSupportDirectory())
                                  .filePath(QString::fromLatin1(kKeyValueStoreFileName));
    return {
        .assets = std::make_shared<QtAssetStore>(),
        .keyValueStore = std::make_shared<SqliteKeyValueStore>(storePath),
        .fileSystem = fileSystem,
        .systemLanguages = std::make_shared<QtSystemLanguages>(),
        .clock = std::make_shared<QtClock>(),
        .audioPlayers = std::make_shared<QtAudioPlayerFactory>(),
        .httpClients = std::make_shared<QtHttpClientFactory>(),
    };
}

} // namespace marlevo
