/*
 * Serves UI texts from per-language tables, falling back to English and then to the key itself.
 */
#include "core/i18n/app_strings.h"

#include "core/i18n/app_strings_tables.h"

namespace marlevo::AppStrings {

namespace tables {

// Copies each entry into a hash; a repeated key keeps the last entry's text.
StringMap buildMap(std::span<const Entry> entries) {
    StringMap map;
    map.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries)
        map.insert(entry.key.toString(), entry.text.toString());
    return map;
}

} // namespace tables

const QStringList& keys() {
    return tables::keyOrder();
}

const QHash<QString, QString>* mapFor(const QString& language) {
    if (language == u"en")
        return &tables::english();
    if (language == u"zh")
        return &tables::chinese();
    if (language == u"es")
        return &tables::spanish();
    if (language == u"ar")
        return &tables::arabic();
    return nullptr;
}

QString text(const QString& language, const QString& key) {
    const tables::StringMap& english = tables::english();
    const tables::StringMap* map = mapFor(language);
    // English is left out here because the lookup below reads the same map; a code such as "fr"
    // has no map and goes straight to English.
    if (map != nullptr && map != &english) {
        const auto found = map->constFind(key);
        if (found != map->constEnd())
            return *found;
    }
    const auto found = english.constFind(key);
    return found != english.constEnd() ? *found : key;
}

} // namespace marlevo::AppStrings
