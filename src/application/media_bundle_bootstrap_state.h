#pragma once

#include <QString>

#include <optional>

namespace marlevo {

enum class MediaBundleBootstrapPhase { preparing, notRequired, downloading, completed, failed };

// Progress of the first-launch media download, published whole on every change.
struct MediaBundleBootstrapState {
    MediaBundleBootstrapPhase phase = MediaBundleBootstrapPhase::preparing;
    int totalItems = 0;
    int completedItems = 0;
    qint64 totalBytes = 0;
    qint64 completedBytes = 0;
    QString bundleVersion;
    // The item started last, or empty.
    QString currentItemLabel;
    // Parallel transfers allowed now; 0 when idle.
    int activeConcurrency = 0;
    // 0 when unknown.
    qint64 transferSpeedBytesPerSecond = 0;
    // -1 when unknown.
    qint64 estimatedRemainingSeconds = -1;
    std::optional<QString> errorMessage;

    static MediaBundleBootstrapState initial() { return {}; }

    // The fields a copy may change; totalItems, totalBytes and bundleVersion
    // are kept. An absent errorMessage keeps the old one; clearError drops it.
    struct Changes {
        std::optional<MediaBundleBootstrapPhase> phase;
        std::optional<int> completedItems;
        std::optional<qint64> completedBytes;
        std::optional<QString> currentItemLabel;
        std::optional<int> activeConcurrency;
        std::optional<qint64> transferSpeedBytesPerSecond;
        std::optional<qint64> estimatedRemainingSeconds;
        std::optional<QString> errorMessage;
        bool clearError = false;
    };
    MediaBundleBootstrapState copyWith(const Changes& changes) const;

    // completedItems / totalItems; without items 1 once nothing is left to
    // do (notRequired, completed), else 0.
    double progress() const;

    friend bool operator==(const MediaBundleBootstrapState&,
                           const MediaBundleBootstrapState&) = default;
};

} // namespace marlevo
