// A full sync of 200 attempts against a running local backend, against five
// bare round trips to the same server, measured in the same run.
//
//   scripts/devbackend.sh            (in another terminal)
//   build/release/bench/bench_sync --url http://127.0.0.1:54321 --key <publishable key>

#include "application/registry/app_registry.h"
#include "bench_support.h"
#include "data/remote/supabase_client.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_system_languages.h"
#include "platform/qt/sqlite_key_value_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

using marlevo::bench::median;

// Runs a QCoro task to completion from plain code by pumping the event loop, and returns false
// after printing the message to stderr if the task threw a std::exception.
template <class T> bool finish(QCoro::Task<T> task) {
    bool done = false;
    bool ok = true;
    // Its arguments are kept in the coroutine frame; the done flag is set after the catch block on
    // both paths, so the wait below ends even when the task fails.
    auto wrapper = [](QCoro::Task<T> t, bool* d, bool* o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            *o = false;
        }
        *d = true;
    };
    // Keeps the started wrapper task alive while the loop below waits for it.
    auto running = wrapper(std::move(task), &done, &ok);
    // Each pass blocks for up to 20 ms waiting for events and then checks done again, so the wait
    // neither busy-spins nor stalls once the task is over.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return ok;
}

// Synthetic history: paper ids test0, test1 and so on; even indices are listening and odd ones
// reading; completion times step back one second per index; and each attempt has twelve
// wrong-question ids such as "test3-q0" to "test3-q11".
QList<PaperAttemptSummary> attempts(int count) {
    QList<PaperAttemptSummary> out;
    for (int i = 0; i < count; ++i) {
        PaperAttemptSummary a;
        a.paperId = u"test%1"_s.arg(i);
        a.moduleKey = i % 2 ? u"reading"_s : u"listening"_s;
        a.mode = PracticeMode::mockExam;
        a.completedAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-i));
        a.totalQuestions = 39;
        a.answeredCount = 37;
        a.correctCount = 25;
        for (int q = 0; q < 12; ++q)
            a.wrongQuestionUuids.append(u"%1-q%2"_s.arg(a.paperId).arg(q));
        a.weightedScore = 450;
        a.clbLevel = u"6"_s;
        a.cefrLevel = u"B1"_s;
        out.append(a);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"url"_s, u"Base URL of the backend"_s, u"url"_s});
    parser.addOption({u"key"_s, u"Publishable key"_s, u"key"_s});
    parser.addOption({u"rounds"_s, u"Rounds"_s, u"n"_s, u"7"_s});
    parser.process(app);
    // A missing url or key exits with 2; a failed sign-up, hydration or sync below exits with 1.
    if (!parser.isSet(u"url"_s) || !parser.isSet(u"key"_s)) {
        std::fprintf(stderr, "usage: bench_sync --url URL --key KEY\n");
        return 2;
    }
    const QUrl url(parser.value(u"url"_s));
    const QString key = parser.value(u"key"_s);
    // A value that is not a number, or is below 1, becomes 1 round.
    const int rounds = qMax(1, parser.value(u"rounds"_s).toInt());

    // Holds the key-value database and the file-system root for this run.
    QTemporaryDir dir;
    auto clock = std::make_shared<QtClock>();
    SupabaseClient client(url, key, clock, nullptr);
    // A fresh random account name on every run, so sign-up does not collide with an earlier run.
    if (!finish(client.signUpWithEmail(
            u"bench-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@example.org"_s,
            u"correct horse"_s, {})))
        return 1;

    PlatformServices services{
        .assets = nullptr,
        .keyValueStore = std::make_shared<SqliteKeyValueStore>(dir.filePath(u"kv.sqlite"_s)),
        .fileSystem = std::make_shared<QtFileSystem>(dir.path()),
        .systemLanguages = std::make_shared<QtSystemLanguages>(),
        .clock = clock,
        .audioPlayers = nullptr,
        .httpClients = nullptr};
    // Points the registry's backend at the already signed-in client, so the sync uses its session
    // and its request counter.
    AppRegistry::Overrides overrides;
    overrides.backendAccess =
        BackendAccess{.isConfigured = [] { return true; },
                      .client = [&client]() -> BackendClient* { return &client; }};
    AppRegistry registry(services, overrides);
    UserSyncService* sync = registry.userSyncServiceProvider();
    if (!finish(sync->hydrateFromLocalSnapshot()))
        return 1;
    registry.paperAttemptHistoryProvider()->replaceWithSummaries(attempts(200));

    QNetworkAccessManager bare;
    const QString userId = client.currentSession()->user.id;
    // One authenticated GET of the user's own profile row through a separate network manager,
    // waited on in a nested event loop; five of these form the baseline.
    const auto roundTrip = [&] {
        QNetworkRequest request(
            QUrl(url.toString() + u"/rest/v1/user_profiles?select=user_id&user_id=eq."_s + userId));
        request.setRawHeader("apikey", key.toUtf8());
        request.setRawHeader("Authorization",
                             "Bearer " + client.currentSession()->accessToken.toUtf8());
        QNetworkReply* reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
    };
    // The untimed first call keeps connection setup out of the measured rounds.
    roundTrip(); // warm the connection

    std::vector<double> syncTimes, bareTimes;
    int requestsPerSync = 0;
    // Each round times five bare trips first and then one full sync of the same history.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i)
            roundTrip();
        bareTimes.push_back(timer.nsecsElapsed() / 1e6);

        const int before = client.requestCount();
        timer.restart();
        if (!finish(sync->syncFullSnapshot()))
            return 1;
        syncTimes.push_back(timer.nsecsElapsed() / 1e6);
        // Only the last round's count is kept; it is the change in the client's counter across the
        // sync alone.
        requestsPerSync = client.requestCount() - before;
    }
    const double syncMs = median(syncTimes);
    const double bareMs = median(bareTimes);
    std::printf(
        "attempts synced: %lld\n",
        static_cast<long long>(registry.paperAttemptHistoryProvider()->state().entries.size()));
    std::printf("full sync: %.2f ms (median of %d), five bare round trips: %.2f ms\n", syncMs,
                rounds, bareMs);
    std::printf("figure sync_requests = %d (goal <= 5)\n", requestsPerSync);
    // Compares the median full sync with the median batch of five bare trips, not with a single
    // trip.
    std::printf("figure sync_ratio = %.2f (goal <= 4)\n", syncMs / bareMs);
    return 0;
}
