#include "content_pack.h"

#include "content_tool_error.h"
#include "core/media/media_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace marlevo {

namespace {

using namespace Qt::Literals::StringLiterals;

// The item of a file at `relativePath`, or an empty relative path when the
// path is not one the media cache layout gives to a question's media.
MediaBundleItem itemForLayoutPath(const QString& relativePath) {
    static const QRegularExpression folder(u"^q(\\d+)$"_s);
    const QStringList segments = relativePath.split(u'/');
    if (segments.size() != 5 || !mediaRelativePathProblem(relativePath).isEmpty())
        return {};
    const QRegularExpressionMatch number = folder.match(segments.at(2));
    if (!number.hasMatch())
        return {};
    MediaBundleItem item{.module = segments.at(0),
                         .displayId = segments.at(1),
                         .questionNumber = number.captured(1).toInt(),
                         .kind = segments.at(3),
                         .relativePath = relativePath,
                         .publicUrl = {},
                         .sizeBytes = 0};
    // The path must be the one the layout gives back for these elements;
    // this refuses unknown modules and kinds, unpadded or zero numbers and
    // names the layout would spell differently.
    const QString reference = QString::fromLatin1(QUrl::toPercentEncoding(segments.at(4)));
    const QString layout = desktopMediaCacheRelativePathByQuestion(
        item.kind, item.module + u'_' + item.displayId, item.questionNumber, reference);
    if (layout != relativePath || (item.kind != u"audio" && item.kind != u"image"))
        return {};
    return item;
}

void hashFile(QCryptographicHash& hash, const QString& path, const QString& shownPath) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw ToolError{shownPath + u": cannot read: "_s + file.errorString()};
}

QByteArray quoted(const QString& text) {
    // A one-element array is the simplest way to have Qt escape a string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString mediaPublicUrl(const QString& baseUrl, const QString& relativePath) {
    if (baseUrl.isEmpty())
        return relativePath;
    QString url = baseUrl;
    while (url.endsWith(u'/'))
        url.chop(1);
    for (const QString& segment : relativePath.split(u'/'))
        url += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return url;
}

MediaTree scanMediaTree(const QString& root, const QString& baseUrl) {
    // relativeFilePath works on absolute paths only.
    const QString mediaRoot = QDir(root).absoluteFilePath(QString::fromLatin1(kMediaFolder));
    const QDir mediaDir(mediaRoot);
    MediaTree tree;
    // Every entry but hidden ones, so that links, FIFOs, sockets and devices
    // are seen and refused; links to folders are not followed.
    QDirIterator files(mediaRoot, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relativePath = mediaDir.relativeFilePath(files.next());
        const QFileInfo info = files.fileInfo();
        const QString shownPath = QString::fromLatin1(kMediaFolder) + u'/' + relativePath;
        if (info.isSymLink())
            throw ToolError{shownPath + u": a symbolic link; media files must be regular files"_s};
        if (info.isDir())
            continue;
        if (!info.isFile())
            throw ToolError{shownPath + u": not a regular file"_s};
        MediaBundleItem item = itemForLayoutPath(relativePath);
        if (item.relativePath.isEmpty()) {
            tree.skipped.append({shownPath, u"not at a media layout path "
                                            u"(listening|reading/testN/qNN/audio|image/FILE)"_s});
            continue;
        }
        item.sizeBytes = info.size();
        item.publicUrl = mediaPublicUrl(baseUrl, relativePath);
        tree.items.append(item);
    }
    std::sort(tree.items.begin(), tree.items.end(),
              [](const MediaBundleItem& a, const MediaBundleItem& b) {
                  return a.relativePath < b.relativePath;
              });
    std::sort(
        tree.skipped.begin(), tree.skipped.end(),
        [](const MediaTree::Skipped& a, const MediaTree::Skipped& b) { return a.path < b.path; });

    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const MediaBundleItem& item : std::as_const(tree.items)) {
        // Path and size frame the contents, so no two trees hash alike by
        // moving bytes from one file to the next.
        hash.addData(item.relativePath.toUtf8());
        hash.addData(QByteArrayView("\n"));
        hash.addData(QByteArray::number(item.sizeBytes));
        hash.addData(QByteArrayView("\n"));
        hashFile(hash, mediaDir.filePath(item.relativePath),
                 QString::fromLatin1(kMediaFolder) + u'/' + item.relativePath);
    }
    tree.bundleVersion = QString::fromLatin1(hash.result().toHex());
    return tree;
}

QByteArray mediaManifestJson(const MediaTree& tree) {
    QByteArray out;
    out += "{\n";
    out += "  \"bundle_version\": " + quoted(tree.bundleVersion) + ",\n";
    out += "  \"generated_at\": \"\",\n";
    if (tree.items.isEmpty()) {
        out += "  \"items\": []\n}\n";
        return out;
    }
    out += "  \"items\": [\n";
    for (qsizetype i = 0; i < tree.items.size(); ++i) {
        const MediaBundleItem& item = tree.items.at(i);
        out += "    {\n";
        out += "      \"module\": " + quoted(item.module) + ",\n";
        out += "      \"display_id\": " + quoted(item.displayId) + ",\n";
        out += "      \"question_number\": " + QByteArray::number(item.questionNumber) + ",\n";
        out += "      \"kind\": " + quoted(item.kind) + ",\n";
        out += "      \"relative_path\": " + quoted(item.relativePath) + ",\n";
        out += "      \"public_url\": " + quoted(item.publicUrl) + ",\n";
        out += "      \"size_bytes\": " + QByteArray::number(item.sizeBytes) + "\n";
        out += i + 1 < tree.items.size() ? "    },\n" : "    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

} // namespace marlevo
