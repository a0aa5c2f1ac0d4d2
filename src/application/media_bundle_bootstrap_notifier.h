#pragma once

#include "application/media_bundle_bootstrap_state.h"
#include "application/registry/notifier.h"
#include "core/media/media_bundle_manifest.h"
#include "core/media/media_cache.h"
#include "core/platform/asset_store.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/key_value_store.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace marlevo {

// Brings the local media cache up to the shipped media bundle manifest on
// first launch: finds the files that are missing or of the wrong size and
// downloads them with an adaptive number of parallel transfers, publishing
// progress as it goes. Later launches with the same bundle version and all
// files present complete without network access.
class MediaBundleBootstrapNotifier : public Notifier<MediaBundleBootstrapState> {
    Q_OBJECT
public:
    static constexpr const char* versionKey = "media_bundle_version_v1";
    static constexpr const char* completedAtKey = "media_bundle_completed_at_v1";
    static constexpr const char* userAgent = "marlevo/1.0";

    // The files of a manifest already in the cache, and those still missing.
    struct ManifestPresence {
        int presentItems = 0;
        qint64 presentBytes = 0;
        QList<MediaBundleItem> missingItems;
    };

    MediaBundleBootstrapNotifier(std::shared_ptr<AssetStore> assets,
                                 std::shared_ptr<KeyValueStore> store,
                                 std::shared_ptr<FileSystem> fileSystem,
                                 std::shared_ptr<Clock> clock,
                                 std::shared_ptr<HttpClientFactory> http,
                                 std::shared_ptr<MediaCache> mediaCache, QObject* parent = nullptr);
    // Ends a running download at once; its files stay as they are.
    ~MediaBundleBootstrapNotifier() override;

    // Starts the bootstrap on the first call; always gives the current state.
    const MediaBundleBootstrapState& build();
    // Starts over from the initial state and completes when the run ends.
    QCoro::Task<> retry();

    // True while a run is in progress.
    bool isRunning() const { return m_running; }

    // Present: the file exists with the item's size (any size when the size
    // is not known). Items whose path is refused count as missing.
    ManifestPresence _measurePresence(const QString& root,
                                      const MediaBundleManifest& manifest) const;

signals:
    // After each run, whatever its outcome.
    void runFinished();

private:
    struct Run;

    QCoro::Task<> _ensureBundle();
    QCoro::Task<> _markCompleted(QString version);
    static QCoro::Task<> startDownload(std::shared_ptr<Run> run, MediaBundleItem item);
    static QCoro::Task<> _downloadItem(std::shared_ptr<Run> run, MediaBundleItem item);

    std::shared_ptr<AssetStore> m_assets;
    std::shared_ptr<KeyValueStore> m_store;
    std::shared_ptr<FileSystem> m_fileSystem;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<HttpClientFactory> m_http;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::shared_ptr<Run> m_run;
    bool m_started = false;
    bool m_running = false;
};

} // namespace marlevo
