/*
 * Bundles the fakes for every platform service behind shared pointers, plus a real Qt file system
 * in a temporary directory and a real HTTP client. The test keeps typed access to each fake, and
 * services() hands the same objects to the application, so changes made by the test are seen by
 * the code under test.
 */
#pragma once

#include "core/platform/platform_services.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_http_client.h"
#include "support/fake_asset_store.h"
#include "support/fake_audio_player.h"
#include "support/fake_clock.h"
#include "support/memory_key_value_store.h"

#include <QTemporaryDir>

namespace marlevo::test {

// Fixed preferred languages.
class FakeSystemLanguages final : public SystemLanguages {
public:
    // The default list holds one language; AppHarness replaces it with its own option.
    explicit FakeSystemLanguages(QStringList languages = {QStringLiteral("en-US")})
        : m_languages(std::move(languages)) {}
    QStringList preferredLanguages() const override { return m_languages; }
    void setLanguages(QStringList languages) { m_languages = std::move(languages); }

private:
    QStringList m_languages;
};

// Real local files below a fresh temporary support directory, removed at the end.
class TempFileSystem final : public FileSystem {
public:
    TempFileSystem();

    QString applicationSupportDirectory() const override;
    bool exists(const QString& path) const override { return m_files.exists(path); }
    qint64 fileSize(const QString& path) const override { return m_files.fileSize(path); }
    bool ensureDirectory(const QString& path) override { return m_files.ensureDirectory(path); }
    bool removeFile(const QString& path) override { return m_files.removeFile(path); }
    bool replaceFile(const QString& from, const QString& to) override {
        return m_files.replaceFile(from, to);
    }

private:
    // Declared before m_files so that it is constructed first; the constructor of m_files uses its
    // path.
    QTemporaryDir m_dir;
    QtFileSystem m_files;
};

// Every platform service faked, with typed access for the test.
struct FakePlatform {
    std::shared_ptr<FakeAssetStore> assets = std::make_shared<FakeAssetStore>();
    std::shared_ptr<MemoryKeyValueStore> keyValueStore = std::make_shared<MemoryKeyValueStore>();
    std::shared_ptr<TempFileSystem> fileSystem = std::make_shared<TempFileSystem>();
    std::shared_ptr<FakeSystemLanguages> systemLanguages = std::make_shared<FakeSystemLanguages>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeAudioPlayerFactory> audioPlayers =
        std::make_shared<FakeAudioPlayerFactory>();
    // Real HTTP (tests talk to a server on 127.0.0.1); a silent server fails fast.
    std::shared_ptr<QtHttpClientFactory> httpClients = std::make_shared<QtHttpClientFactory>(
        QtHttpClientFactory::Options{.idleTimeout = std::chrono::milliseconds(2000)});

    // Each field is copied as a shared pointer, so the services and the test refer to the same
    // instances.
    PlatformServices services() const {
        return {
            .assets = assets,
            .keyValueStore = keyValueStore,
            .fileSystem = fileSystem,
            .systemLanguages = systemLanguages,
            .clock = clock,
            .audioPlayers = audioPlayers,
            .httpClients = httpClients,
        };
    }
};

} // namespace marlevo::test
