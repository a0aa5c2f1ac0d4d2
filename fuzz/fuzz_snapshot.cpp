// Stored local snapshots: any text decodes without failing, and a decoded
// snapshot saved again through the cache reads back the same.

#include "fuzz_support.h"

#include "core/i18n/language_support.h"
#include "data/local/user_snapshot_cache.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/memory_key_value_store.h"

#include <QHash>

#include <memory>
#include <optional>

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

// Records how far the coroutine got, because the harness starts it without awaiting it.
struct RoundTrip {
    bool saved = false;
    std::optional<LocalUserSnapshot> loaded;
    bool finished = false;
};

// The snapshot and scope are taken by value, so the coroutine frame holds its own copies across
// each suspension.
QCoro::Task<> saveAndLoad(UserSnapshotCache& cache, LocalUserSnapshot snapshot, QString scope,
                          RoundTrip& out) {
    co_await cache.save(snapshot.attempts, snapshot.wrongBookEntries, snapshot.preferences, scope);
    out.saved = true;
    out.loaded = co_await cache.load(scope);
    out.finished = true;
}

// Local times can be ambiguous around a clock change; the fields that do
// not depend on it are compared.
LocalUserSnapshot withoutTimes(LocalUserSnapshot s) {
    // Clears every stored time on a copy, so snapshots compare on the fields that do not depend on
    // the local clock.
    for (PaperAttemptSummary& a : s.attempts)
        a.completedAt = Timestamp::epoch();
    for (GlobalWrongBookEntry& e : s.wrongBookEntries) {
        e.firstWrongAt = Timestamp::epoch();
        e.lastWrongAt = Timestamp::epoch();
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    auto system = std::make_shared<test::FakeSystemLanguages>(QStringList{u"zh-Hans-CN"_s});
    // Text that does not decode gives no snapshot, and the run ends without any check.
    const std::optional<LocalUserSnapshot> decoded =
        UserSnapshotCache::_decodeSnapshotRaw(text, *system);
    if (!decoded)
        return 0;
    // A decoded display language must be one the app supports as a display language.
    fuzz::check(LanguageSupport::displayLanguages().contains(decoded->preferences.displayLanguage),
                "the display language is a display language", decoded->preferences.displayLanguage);

    auto store = std::make_shared<test::MemoryKeyValueStore>();
    // Backed by an in-memory store and a fake clock, so saving and loading touch nothing outside
    // the process.
    UserSnapshotCache cache(store, std::make_shared<test::FakeClock>(), system);
    RoundTrip trip;
    // The task is not awaited; finished being true afterwards shows the whole save and load ran at
    // once.
    saveAndLoad(cache, *decoded, u"user:fuzz"_s, trip);
    fuzz::check(trip.finished, "an in-memory save and load finish at once");
    // On failure, the log shows the first 400 characters stored under this scope's key.
    fuzz::check(trip.loaded.has_value(), "a saved snapshot loads",
                store->contents().value(u"user_snapshot_v2::user:fuzz"_s).left(400));
    fuzz::check(withoutTimes(*trip.loaded) == withoutTimes(*decoded),
                "a snapshot reads back as saved",
                store->contents().value(u"user_snapshot_v2::user:fuzz"_s).left(400));
    return 0;
}
