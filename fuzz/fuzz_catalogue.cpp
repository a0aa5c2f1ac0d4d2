// Catalogue files: reading arbitrary bytes either fails with FormatError or
// gives a catalogue whose lookups find the first entry with the exact id.

#include "fuzz_support.h"

#include "domain/models/listening_tests_metadata.h"

#include "core/utils/lenient_json.h"

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

void checkLookup(const ListeningTestsMetadata& catalogue, const QString& displayId) {
    const std::optional<ListeningTestMetadata> found = catalogue.findByDisplayId(displayId);
    for (const ListeningTestMetadata& entry : catalogue.items) {
        if (entry.displayId == displayId) {
            fuzz::check(found.has_value() && *found == entry,
                        "findByDisplayId gives the first entry with that id", displayId);
            return;
        }
    }
    fuzz::check(!found.has_value(), "findByDisplayId finds nothing for an unknown id", displayId);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListeningTestsMetadata catalogue;
    try {
        catalogue = ListeningTestsMetadata::fromJsonBytes(fuzz::bytesOf(data, size));
    } catch (const FormatError&) {
        return 0; // bad input is expected to be refused
    }

    QStringList ids{u"test1"_s, QString()};
    if (!catalogue.items.isEmpty()) {
        const QString first = catalogue.items.first().displayId;
        ids << first << first.toUpper() << (u' ' + first) << catalogue.items.last().displayId;
    }
    for (const QString& id : ids)
        checkLookup(catalogue, id);
    return 0;
}
