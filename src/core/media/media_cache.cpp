/*
 * Locates a question's media file on the local disk. The cache root is created once below the
 * application support directory and then kept in the object. The layout functions build
 * module/display id/qNN/kind/base name from a paper id, a question number and a reference, without
 * touching the disk. Resolution tries the cached file first, then a local or web reference, and
 * then a development checkout; web URLs of the form .../tcf/v1/module/id/qN/kind/file map into
 * that checkout, which is looked up and checked once and then remembered. Each resolution step
 * writes a debug trace line.
 */
#include "core/media/media_cache.h"

#include "core/media/media_log.h"
#include "media_source_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace marlevo {

// Info is the category's default level, so the qCDebug traces below stay silent unless debug
// output for marlevo.media is enabled.
Q_LOGGING_CATEGORY(lcMedia, "marlevo.media", QtInfoMsg)

namespace {

void trace(const QString& line) {
    qCDebug(lcMedia).noquote() << line;
}

// Percent-decodes a text as UTF-8; gives the text unchanged when it holds
// a malformed escape or the bytes are not UTF-8.
QString percentDecodedOrKept(const QString& text) {
    if (!text.contains(u'%'))
        return text;
    // A '%' not followed by two hex digits, as in "100%" or "%zz", means the text is not really
    // percent-encoded. Such text is returned as is rather than half-decoded.
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (badEscape.match(text).hasMatch())
        return text;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString decoded = decoder(bytes);
    // A decoding error, such as a lone "%FF" that is not valid UTF-8, keeps the original text
    // instead of returning replacement characters.
    return decoder.hasError() ? text : decoded;
}

// The path segments of a URL, percent-encoded as they stand in it.
QStringList encodedPathSegments(const QUrl& url) {
    // FullyEncoded leaves an encoded "%2F" as an escape, so the split on '/' never cuts inside a
    // name. Decoding happens per segment afterwards.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    // An empty path gives no segments, so callers fall back instead of using an empty name.
    if (path.isEmpty())
        return {};
    return path.split(u'/');
}

// A name that may be used as one path element: not empty, not "." or "..",
// and without a separator.
bool isPlainPathElement(const QString& name) {
    // Backslashes are refused too, so the name cannot act as a Windows separator once it is joined
    // into a path.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\');
}

QString kindFolder(const QString& kind) {
    // Every kind other than exactly "image" maps to the audio folder.
    return kind == QLatin1String("image") ? QStringLiteral("image") : QStringLiteral("audio");
}

bool fileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

bool directoryExists(const QString& path) {
    return QFileInfo(path).isDir();
}

// The files directly inside a directory (links followed), in the order the
// file system gives them; empty when the directory cannot be read.
QStringList listFiles(const QString& directory) {
    QStringList out;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries)
        out.append(entry.absoluteFilePath());
    return out;
}

// The checkout folder of a question's media, or empty.
QString checkoutFolder(const QString& root, const QString& module, const QString& displayId,
                       const QString& kind, int number) {
    if (root.isEmpty())
        return {};
    // Checkout folders number questions without padding ("q7"), unlike the cache's "q07".
    return root + QStringLiteral("/tests/") + module + u'/' + displayId +
           QStringLiteral("/assets/") + kindFolder(kind) + QStringLiteral("/q") +
           QString::number(number);
}

// The first file of the folder with the expected safe name, else the first
// file; empty when the folder is missing or empty.
QString pickCheckoutFile(const QString& folder, const QString& wantedName, const QString& label) {
    const QStringList files = listFiles(folder);
    if (files.isEmpty()) {
        trace(label + QStringLiteral(" checkout folder empty or missing -> ") + folder);
        return {};
    }
    if (!wantedName.isEmpty()) {
        // Both sides pass through _safeFileName before comparison, so "Track 7.MP3" matches a file
        // named "track-7.mp3".
        const QString wanted = _safeFileName(wantedName);
        for (const QString& file : files) {
            if (_safeFileName(QFileInfo(file).fileName()) == wanted) {
                trace(label + QStringLiteral(" used checkout file -> ") + file);
                return file;
            }
        }
    }
    // A missing or unmatched preferred name still yields a file, as long as the folder has one.
    trace(label + QStringLiteral(" used first checkout file -> ") + files.first());
    return files.first();
}

} // namespace

// --- cache root ---------------------------------------------------------------

MediaCache::MediaCache(std::shared_ptr<FileSystem> fileSystem, QString configuredSourceRoot)
    : m_fileSystem(std::move(fileSystem))
    , m_configuredSourceRoot(std::move(configuredSourceRoot)) {}

QString MediaCache::buildTimeSourceRoot() {
    return QString::fromUtf8(kMediaSourceRoot);
}

QCoro::Task<QString> MediaCache::ensureDesktopMediaCacheRoot() {
    // Once established, the root is reused without touching the file system again.
    if (!m_cacheRoot.trimmed().isEmpty())
        co_return QString(m_cacheRoot); // a copy: co_return would move from the member
    if (!m_fileSystem)
        throw std::runtime_error("No file system");
    const QString support = m_fileSystem->applicationSupportDirectory();
    if (support.trimmed().isEmpty())
        throw std::runtime_error("No application support directory");
    const QString root = support + QStringLiteral("/media_bundle");
    if (!m_fileSystem->ensureDirectory(root))
        throw std::runtime_error(
            QString(QStringLiteral("Cannot create the media cache directory ") + root)
                .toStdString());
    const QString absolute = QDir::cleanPath(QDir(root).absolutePath());
    // The member is set only after creation succeeded. A throw leaves it empty, so the next call
    // tries again.
    m_cacheRoot = absolute;
    co_return absolute;
}

// --- layout -------------------------------------------------------------------

QString mediaModuleForPaperId(const QString& paperId) {
    const QString id = paperId.trimmed().toLower();
    // This is a substring test on the lower-cased id. "TCF-RDG-test2" gives "reading", and any id
    // without "rdg-" or "reading" counts as listening.
    return id.contains(QLatin1String("rdg-")) || id.contains(QLatin1String("reading"))
               ? QStringLiteral("reading")
               : QStringLiteral("listening");
}

QString mediaDisplayIdForPaperId(const QString& paperId) {
    static const QRegularExpression pattern(QStringLiteral("(test\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The first "test" followed by digits wins and is lower-cased: "Paper_Test12b" gives "test12".
    const QRegularExpressionMatch match = pattern.match(paperId.trimmed());
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QString desktopMediaCacheRelativePathByQuestion(const QString& kind, const QString& paperId,
                                                int questionNumber, const QString& reference) {
    const QString displayId = mediaDisplayIdForPaperId(paperId);
    if (displayId.isEmpty() || questionNumber <= 0)
        return {};
    const QString baseName = _extractBaseName(reference);
    // A decoded name such as ".." or "a/../b" would leave the question's folder.
    if (!isPlainPathElement(baseName))
        return {};
    // The number is zero-padded to two digits: 7 gives "q07", while 123 stays "q123".
    const QString folder =
        QStringLiteral("q") + QStringLiteral("%1").arg(questionNumber, 2, 10, QChar(u'0'));
    return mediaModuleForPaperId(paperId) + u'/' + displayId + u'/' + folder + u'/' +
           kindFolder(kind) + u'/' + baseName;
}

QString MediaCache::desktopMediaCacheFilePathByQuestion(const QString& kind, const QString& paperId,
                                                        int questionNumber,
                                                        const QString& reference) const {
    // This reads the root without establishing it, so the result stays empty until
    // ensureDesktopMediaCacheRoot has finished.
    const QString root = m_cacheRoot;
    if (root.trimmed().isEmpty())
        return {};
    const QString relative =
        desktopMediaCacheRelativePathByQuestion(kind, paperId, questionNumber, reference);
    if (relative.isEmpty())
        return {};
    return root + u'/' + relative;
}

QString _extractBaseName(const QString& reference) {
    QString rest = reference.trimmed();
    if (rest.isEmpty())
        return {};
    // The query is cut off before parsing, so "a.mp3?x=1" gives "a.mp3".
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0)
        rest.truncate(query);
    // Texts that QUrl refuses in strict mode take the plain split below, which does no
    // percent-decoding.
    const QUrl url(rest, QUrl::StrictMode);
    if (url.isValid()) {
        const QStringList segments = encodedPathSegments(url);
        if (!segments.isEmpty())
            return percentDecodedOrKept(segments.last());
    }
    // Backslashes become separators, so "C:\media\a.mp3" gives "a.mp3". A text without any
    // separator is returned whole, because lastIndexOf gives -1 and mid starts at 0.
    rest.replace(u'\\', u'/');
    return rest.mid(rest.lastIndexOf(u'/') + 1);
}

QString _safeFileName(const QString& name) {
    // Example: " Track 7 (Final).MP3" is trimmed and lower-cased, and its unsafe characters become
    // dashes, giving "track-7--final-.mp3". The run of dashes then collapses, giving
    // "track-7-final-.mp3".
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9._-]"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    QString out = name.trimmed().toLower();
    out.replace(unsafe, QStringLiteral("-"));
    out.replace(dashes, QStringLiteral("-"));
    // Only an empty or all-whitespace name gets the fixed placeholder, so the result is never
    // empty.
    return out.isEmpty() ? QStringLiteral("file.bin") : out;
}

// --- local references -----------------------------------------------------------

bool _isAbsolutePath(const QString& path) {
    // Either slash kind may follow the drive letter. "C:foo", which has no separator, is not
    // treated as absolute.
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return path.startsWith(u'/') || drive.match(path).hasMatch();
}

bool isLocalFileReference(const QString& reference) {
    const QString value = reference.trimmed();
    return !value.isEmpty() &&
           (value.startsWith(QLatin1String("file://")) || _isAbsolutePath(value));
}

QString normalizeLocalFilePath(const QString& path) {
    if (!path.startsWith(QLatin1String("file://")))
        return path;
    const QUrl url(path, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return path;
    return url.toLocalFile();
}

// --- development checkout ------------------------------------------------------------

bool _looksLikeCloneRoot(const QString& path) {
    // A checkout is recognized only by a tests folder that contains a listening or a reading
    // subfolder.
    if (path.trimmed().isEmpty() || !directoryExists(path))
        return false;
    const QString tests = path + QStringLiteral("/tests");
    return directoryExists(tests) && (directoryExists(tests + QStringLiteral("/listening")) ||
                                      directoryExists(tests + QStringLiteral("/reading")));
}

QString MediaCache::_findSourceRoot() const {
    // The result is stored in the mutable optional even when it is empty, so a checkout that
    // appears later is not noticed by this object.
    if (!m_sourceRoot) {
        const QString configured = m_configuredSourceRoot.trimmed();
        if (!configured.isEmpty() && _looksLikeCloneRoot(configured))
            m_sourceRoot = QDir::cleanPath(QDir(configured).absolutePath());
        else
            m_sourceRoot = QString();
    }
    return *m_sourceRoot;
}

// --- resolution ---------------------------------------------------------------------

QString MediaCache::resolveDesktopMediaFilePath(const QString& reference,
                                                const QString& kind) const {
    const QString value = reference.trimmed();
    if (value.isEmpty())
        return {};
    // Local references are returned without any check that the file exists.
    if (value.startsWith(QLatin1String("file://"))) {
        const QString path = normalizeLocalFilePath(value);
        trace(QStringLiteral("resolveDesktopMediaFilePath file url -> ") + path);
        return path;
    }
    if (_isAbsolutePath(value)) {
        trace(QStringLiteral("resolveDesktopMediaFilePath absolute path -> ") + value);
        return value;
    }
    const QUrl url(value, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        trace(QStringLiteral("resolveDesktopMediaFilePath not a web url: ") + value);
        return {};
    }
    QStringList segments;
    for (const QString& encoded : encodedPathSegments(url)) {
        const QString segment = percentDecodedOrKept(encoded);
        // Empty and whitespace-only segments are dropped before "tcf" is located, so "tcf//v1"
        // still matches.
        if (!segment.trimmed().isEmpty())
            segments.append(segment);
    }
    const qsizetype tcf = segments.indexOf(QStringLiteral("tcf"));
    if (tcf < 0 || segments.size() - tcf - 1 < 6) {
        trace(QStringLiteral("resolveDesktopMediaFilePath no tcf/v1 path in ") + value);
        return {};
    }
    if (segments.at(tcf + 1) != QLatin1String("v1")) {
        trace(QStringLiteral("resolveDesktopMediaFilePath unknown version ") +
              segments.at(tcf + 1));
        return {};
    }
    const QStringList parts = segments.mid(tcf + 2, 5);
    for (const QString& part : parts) {
        // These segments are decoded and then joined into a disk path, so a "..", a "." or an
        // embedded separator must be refused here.
        if (!isPlainPathElement(part)) {
            trace(QStringLiteral("resolveDesktopMediaFilePath refused path segment ") + part);
            return {};
        }
    }
    const QString& module = parts.at(0);
    const QString& displayId = parts.at(1);
    const QString& label = parts.at(2);
    const QString& urlKind = parts.at(3);
    const QString& fileName = parts.at(4);
    // The kind must match exactly, including case.
    if (urlKind != kind) {
        trace(QStringLiteral("resolveDesktopMediaFilePath mediaKind mismatch expected=") + kind +
              QStringLiteral(" actual=") + urlKind);
        return {};
    }
    static const QRegularExpression labelPattern(QStringLiteral("^q(\\d+)$"));
    const QRegularExpressionMatch labelMatch = labelPattern.match(label);
    if (!labelMatch.hasMatch()) {
        trace(QStringLiteral("resolveDesktopMediaFilePath bad question label ") + label);
        return {};
    }
    bool ok = false;
    // toInt fails on digit strings too large for an int, and that ends resolution here.
    const int number = labelMatch.captured(1).toInt(&ok);
    if (!ok)
        return {};
    const QString folder = checkoutFolder(_findSourceRoot(), module, displayId, kind, number);
    if (folder.isEmpty()) {
        trace(QStringLiteral("resolveDesktopMediaFilePath no source root for ") + value);
        return {};
    }
    // The file name from the URL is only a preference. When no file matches it, the folder's first
    // file is returned.
    return pickCheckoutFile(folder, fileName, QStringLiteral("resolveDesktopMediaFilePath"));
}

QString MediaCache::resolveDesktopMediaFilePathByQuestion(const QString& kind,
                                                          const QString& paperId,
                                                          int questionNumber,
                                                          const QString& reference) const {
    const QString cached =
        desktopMediaCacheFilePathByQuestion(kind, paperId, questionNumber, reference);
    // The cache path counts only if it exists as a regular file.
    if (!cached.isEmpty() && fileExists(cached)) {
        trace(QStringLiteral("resolveByQuestion used media cache -> ") + cached);
        return cached;
    }
    const QString byReference = resolveDesktopMediaFilePath(reference, kind);
    if (!byReference.isEmpty()) {
        trace(QStringLiteral("resolveByQuestion used reference -> ") + byReference);
        return byReference;
    }
    const QString displayId = mediaDisplayIdForPaperId(paperId.trimmed().toLower());
    if (questionNumber <= 0 || displayId.isEmpty()) {
        trace(QStringLiteral("resolveByQuestion no question folder for ") + paperId);
        return {};
    }
    const QString folder = checkoutFolder(_findSourceRoot(), mediaModuleForPaperId(paperId),
                                          displayId, kind, questionNumber);
    if (folder.isEmpty()) {
        trace(QStringLiteral("resolveByQuestion no source root"));
        return {};
    }
    // Unlike _extractBaseName, this decodes the whole reference and keeps any query. The name
    // serves only as the preferred match for pickCheckoutFile.
    QString lastPart = percentDecodedOrKept(reference.trimmed());
    lastPart.replace(u'\\', u'/');
    lastPart = lastPart.mid(lastPart.lastIndexOf(u'/') + 1);
    return pickCheckoutFile(folder, lastPart, QStringLiteral("resolveByQuestion"));
}

} // namespace marlevo
