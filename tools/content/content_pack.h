#pragma once

#include "core/media/media_bundle_manifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace marlevo {

// The media files of a content tree (ROOT/assets/media), as the media bundle
// manifest lists them. Every file lies at the media cache layout path:
//   module/display id/qNN/kind/file name
struct MediaTree {
    // One item per file, sorted by relative path.
    QList<MediaBundleItem> items;
    // SHA-256 (hex) over every file's relative path, size and contents, in
    // item order: any added, removed, renamed or changed file changes it.
    QString bundleVersion;
    // Files that are not at a layout path and are left out.
    struct Skipped {
        QString path; // "assets/media/..."
        QString reason;
    };
    QList<Skipped> skipped;
};

// The media folder of a content tree, relative to its root.
inline constexpr const char* kMediaFolder = "assets/media";

// Scans ROOT/assets/media (hidden files are ignored; a missing folder gives no
// items). Public URLs are baseUrl + "/" + the relative path with each segment
// percent-encoded, or the relative path itself when baseUrl is empty. Throws
// ToolError when a file cannot be read, or is a symbolic link or anything
// else that is not a regular file or a folder.
MediaTree scanMediaTree(const QString& root, const QString& baseUrl);

QString mediaPublicUrl(const QString& baseUrl, const QString& relativePath);

// The manifest document: members in a fixed order, two-space indentation.
// generated_at is empty so that the same files always give the same bytes.
QByteArray mediaManifestJson(const MediaTree& tree);

} // namespace marlevo
