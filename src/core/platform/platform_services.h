#pragma once

#include "core/platform/asset_store.h"
#include "core/platform/audio_player.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/key_value_store.h"
#include "core/platform/screen_information.h"
#include "core/platform/system_languages.h"
#include "core/platform/url_launcher.h"
#include "core/platform/window_manager.h"

#include <memory>

namespace marlevo {

// The platform capabilities the application uses. The host fills it with
// the Qt implementations; tests fill it with fakes.
struct PlatformServices {
    std::shared_ptr<AssetStore> assets;
    std::shared_ptr<KeyValueStore> keyValueStore;
    std::shared_ptr<FileSystem> fileSystem;
    std::shared_ptr<SystemLanguages> systemLanguages;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AudioPlayerFactory> audioPlayers{};
    std::shared_ptr<HttpClientFactory> httpClients{};
    // Registered by the desktop host; absent in tests and tools.
    std::shared_ptr<ScreenInformation> screenInformation{};
    std::shared_ptr<UrlLauncher> urlLauncher{};
    std::shared_ptr<WindowManager> windowManager{};
};

} // namespace marlevo
