/*
 * Builds a module's listening-test catalogue from JSON and looks entries up in it. fromJson takes
 * the item list from a `data` object or, when `data` is absent, from the top level. It skips items
 * that are not objects and derives a title and asset path from the display id when those members
 * are absent. fromJsonBytes decodes bytes first, and findByDisplayId scans the result in file
 * order.
 */
#include "domain/models/listening_tests_metadata.h"

#include "core/utils/lenient_json.h"

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

ListeningTestsMetadata ListeningTestsMetadata::fromJson(const QJsonObject& json) {
    const QJsonValue data = json.value("data"_L1);
    // A present `data` must be an object; only its absence makes the top-level object the source
    // of `items`.
    const QJsonObject source =
        json::isAbsent(data) ? json : json::requireObjectOrAbsent(data, "data"_L1);
    const QJsonArray items = json::requireArrayOrAbsent(source.value("items"_L1), "items"_L1);

    ListeningTestsMetadata out;
    out.items.reserve(items.size());
    for (const QJsonValue& element : items) {
        // Items that are not objects are dropped silently, so the list can be shorter than the
        // array.
        if (!element.isObject())
            continue;
        const QJsonObject e = element.toObject();
        ListeningTestMetadata entry{
            .paperId = json::text(e.value("paper_id"_L1)),
            .displayId = json::text(e.value("display_id"_L1)),
            .displayText = json::text(e.value("display_text"_L1)),
            .title = {},
            .assetPath = {},
        };
        const QJsonValue title = e.value("title"_L1);
        // An absent title becomes a fixed prefix plus the display id; a present title, even an
        // empty one, is kept as its text.
        entry.title =
            json::isAbsent(title) ? u"ZUZ Erivez-"_s + entry.displayId : json::text(title);
        const QJsonValue assetPath = e.value("asset_path"_L1);
        // An absent path is derived from the display id: "12" gives "assets/data/12.json".
        entry.assetPath = json::isAbsent(assetPath)
                              ? u"assets/data/"_s + entry.displayId + u".json"_s
                              : json::text(assetPath);
        out.items.append(std::move(entry));
    }
    return out;
}

ListeningTestsMetadata ListeningTestsMetadata::fromJsonBytes(const QByteArray& bytes) {
    return fromJson(json::decodeObject(bytes));
}

std::optional<ListeningTestMetadata>
ListeningTestsMetadata::findByDisplayId(const QString& displayId) const {
    // With duplicate display ids, the earliest entry in file order wins.
    for (const ListeningTestMetadata& entry : items) {
        if (entry.displayId == displayId)
            return entry;
    }
    return std::nullopt;
}

} // namespace marlevo
