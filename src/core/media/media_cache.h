#pragma once

#include "core/platform/file_system.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace marlevo {

// The local media cache and the resolution of a question's media reference
// (file name, relative path, file:// URL, absolute path or web URL) to the
// path of a local file.
//
// Layout below the cache root:
//   module / display id / question folder / kind / base name
//   e.g. listening/test3/q07/audio/Track 7.mp3
//
// The cache itself is a MediaCache object, owned by the registry: it holds the
// cache root once established and the development source root. The layout
// helpers below it are free functions without state.
class MediaCache {
public:
    // configuredSourceRoot: the development checkout the resolver falls back to
    // (the build-time setting by default; empty: no fallback).
    explicit MediaCache(std::shared_ptr<FileSystem> fileSystem,
                        QString configuredSourceRoot = buildTimeSourceRoot());

    // The build-time development source root (MARLEVO_MEDIA_SOURCE_ROOT).
    static QString buildTimeSourceRoot();

    // Returns the established cache root, or establishes it: the application
    // support directory + "/media_bundle", created with its parents when
    // missing. Failures of the support directory query or of the creation are
    // thrown (std::runtime_error).
    QCoro::Task<QString> ensureDesktopMediaCacheRoot();
    // The established cache root; empty until ensureDesktopMediaCacheRoot succeeded.
    QString desktopMediaCacheRoot() const { return m_cacheRoot; }

    // cache root + "/" + the relative path; empty without a cache root. No disk access.
    QString desktopMediaCacheFilePathByQuestion(const QString& kind, const QString& paperId,
                                                int questionNumber, const QString& reference) const;
    // The local file for a question's media: the cache, then the reference
    // itself, then the development checkout. Empty when nothing is found.
    // Never throws.
    QString resolveDesktopMediaFilePathByQuestion(const QString& kind, const QString& paperId,
                                                  int questionNumber,
                                                  const QString& reference) const;
    // The local file for a reference alone, or empty. Never throws.
    QString resolveDesktopMediaFilePath(const QString& reference, const QString& kind) const;

    // The configured development source root when it looks like a checkout,
    // else empty; looked up once.
    QString _findSourceRoot() const;

private:
    std::shared_ptr<FileSystem> m_fileSystem;
    QString m_cacheRoot;
    QString m_configuredSourceRoot;
    mutable std::optional<QString> m_sourceRoot;
};

// module/display id/qNN/kind/base name, or empty when an element is missing.
QString desktopMediaCacheRelativePathByQuestion(const QString& kind, const QString& paperId,
                                                int questionNumber, const QString& reference);

// Trimmed, non-empty, and a file:// URL or an absolute path.
bool isLocalFileReference(const QString& reference);
// The local path of a file:// URL (percent-decoded); other texts unchanged.
QString normalizeLocalFilePath(const QString& path);

// Helpers of the layout and the resolver, public for tests.
QString _extractBaseName(const QString& reference);
QString _safeFileName(const QString& name);
bool _isAbsolutePath(const QString& path);
bool _looksLikeCloneRoot(const QString& path);

// "reading" or "listening" for a paper id; the lower-cased "testN" display id
// of a paper id, or empty.
QString mediaModuleForPaperId(const QString& paperId);
QString mediaDisplayIdForPaperId(const QString& paperId);

} // namespace marlevo
