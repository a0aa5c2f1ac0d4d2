#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace marlevo {

// One file of the media bundle.
struct MediaBundleItem {
    QString module;
    QString displayId;
    int questionNumber = 0;
    QString kind;
    // Path below the media cache root, "/" separated.
    QString relativePath;
    QString publicUrl;
    // 0 or less: the size is not known.
    qint64 sizeBytes = 0;

    static MediaBundleItem fromJson(const QJsonObject& json);

    // "module/displayId/qNN kind", as shown while the item downloads.
    QString label() const;

    friend bool operator==(const MediaBundleItem&, const MediaBundleItem&) = default;
};

// The list of media files shipped with the application
// (assets/data/media_bundle_manifest.json).
struct MediaBundleManifest {
    static constexpr const char* assetPath = "assets/data/media_bundle_manifest.json";

    QString bundleVersion;
    QString generatedAt;
    QList<MediaBundleItem> items;

    // Throws FormatError for bad JSON, a top level that is not an object,
    // "items" that is not an array, or two items with the same non-empty
    // relative_path (compared exactly); elements that are not objects are
    // skipped.
    static MediaBundleManifest fromJson(const QJsonObject& json);
    static MediaBundleManifest parse(const QByteArray& bytes);

    qint64 totalBytes() const;
    // bundleVersion trimmed, or generatedAt when that is empty.
    QString version() const;
};

// Why a relative path may not be written below the cache root, or empty when
// it may: absolute paths, drive letters, backslashes, "." and ".." elements
// and empty elements are refused.
QString mediaRelativePathProblem(const QString& relativePath);

} // namespace marlevo
