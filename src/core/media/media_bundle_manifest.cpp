/*
 * Turns the bundled media manifest JSON into a list of items and checks relative paths before use.
 * Each field is read through the json:: helpers. Duplicate relative paths are rejected while the
 * list is built, and items keep their array order. The total size and the version are derived from
 * the parsed data afterwards, and the path check is a separate function without state.
 */
#include "core/media/media_bundle_manifest.h"

#include "core/utils/lenient_json.h"

#include <QHash>
#include <QJsonArray>

namespace marlevo {

MediaBundleItem MediaBundleItem::fromJson(const QJsonObject& json) {
    MediaBundleItem item;
    item.module = json::text(json.value(QLatin1String("module")));
    item.displayId = json::text(json.value(QLatin1String("display_id")));
    item.questionNumber = json::integer(json.value(QLatin1String("question_number")));
    item.kind = json::text(json.value(QLatin1String("kind")));
    item.relativePath = json::text(json.value(QLatin1String("relative_path")));
    item.publicUrl = json::text(json.value(QLatin1String("public_url")));
    item.sizeBytes = json::integer64(json.value(QLatin1String("size_bytes")));
    return item;
}

QString MediaBundleItem::label() const {
    // The question number is zero-padded to two digits. Module "listening", display id "test3",
    // number 7 and kind "audio" give "listening/test3/q07 audio"; number 123 stays "q123".
    return module + u'/' + displayId + QStringLiteral("/q") +
           QStringLiteral("%1").arg(questionNumber, 2, 10, QChar(u'0')) + u' ' + kind;
}

MediaBundleManifest MediaBundleManifest::fromJson(const QJsonObject& json) {
    MediaBundleManifest manifest;
    manifest.bundleVersion = json::text(json.value(QLatin1String("bundle_version")));
    manifest.generatedAt = json::text(json.value(QLatin1String("generated_at")));
    const QJsonArray items =
        json::requireArrayOrAbsent(json.value(QLatin1String("items")), QLatin1String("items"));
    // Element numbers (from 1) by relative path: two items for one file would
    // download to the same target at once.
    QHash<QString, qsizetype> elements;
    // i counts every array element, including skipped non-objects, so the numbers in the duplicate
    // error match positions in the file.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isObject())
            continue;
        MediaBundleItem item = MediaBundleItem::fromJson(items.at(i).toObject());
        // Items with an empty relative path are kept, and they never conflict with one another.
        if (!item.relativePath.isEmpty()) {
            const auto first = elements.constFind(item.relativePath);
            if (first != elements.cend()) {
                throw FormatError(
                    QStringLiteral("items %1 and %2 have the same relative_path \"%3\"")
                        .arg(*first)
                        .arg(i + 1)
                        .arg(item.relativePath));
            }
            elements.insert(item.relativePath, i + 1);
        }
        manifest.items.append(std::move(item));
    }
    return manifest;
}

MediaBundleManifest MediaBundleManifest::parse(const QByteArray& bytes) {
    return fromJson(json::decodeObject(bytes));
}

qint64 MediaBundleManifest::totalBytes() const {
    qint64 total = 0;
    // Sizes are added as stored, so items of unknown size (0 or less) count as their stored value.
    for (const MediaBundleItem& item : items)
        total += item.sizeBytes;
    return total;
}

QString MediaBundleManifest::version() const {
    const QString trimmed = bundleVersion.trimmed();
    return trimmed.isEmpty() ? generatedAt : trimmed;
}

QString mediaRelativePathProblem(const QString& relativePath) {
    if (relativePath.trimmed().isEmpty())
        return QStringLiteral("the relative path is empty");
    // Index 1 being ':' catches drive forms such as "C:x" and "C:/x". Backslashes are refused
    // outright rather than treated as separators.
    if (relativePath.startsWith(u'/') || relativePath.contains(u'\\') ||
        (relativePath.size() >= 2 && relativePath.at(1) == u':'))
        return QStringLiteral("the relative path is absolute or not \"/\" separated");
    // Splitting "a//b", "a/" or "/a" yields an empty element, so doubled, trailing and leading
    // slashes also fail here.
    const QStringList elements = relativePath.split(u'/');
    for (const QString& element : elements) {
        if (element.isEmpty() || element == QLatin1String(".") || element == QLatin1String(".."))
            return QStringLiteral("the relative path leaves the media cache");
    }
    // The NUL test comes after the element checks, so a path that fails both reports the earlier
    // reason.
    if (relativePath.contains(QChar(0)))
        return QStringLiteral("the relative path holds a NUL character");
    return {};
}

} // namespace marlevo
