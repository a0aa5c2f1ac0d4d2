// The quiz audio controller on a fake player: single play, sources,
// superseded requests, recovery of a stuck player and errors.

#include "application/quiz_audio_notifier.h"
#include "application/registry/app_registry.h"
#include "core/media/media_cache.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Registered so FakeAudioScript values can be used as QTest data columns in
// recoveryFromAStoppedOperation_data.
Q_DECLARE_METATYPE(marlevo::test::FakeAudioScript)

using namespace marlevo;
using namespace marlevo::test;

namespace {

const QString kPaper = QStringLiteral("listening-test1");

// The uuid is "q-<number>" (for example "q-5") and the paper is always kPaper, so within these
// tests the cache path depends only on the number and the reference.
ListeningQuestion question(int number, const QString& audioRef) {
    ListeningQuestion q;
    q.uuid = QStringLiteral("q-%1").arg(number);
    q.number = number;
    q.paperId = kPaper;
    q.audioRef = audioRef;
    return q;
}

// Every state the holder publishes, in order.
struct Published {
    // Listening starts on construction, so only states published afterwards are recorded. states
    // is declared before subscription: it exists before the listener is attached and is destroyed
    // after the listener is gone.
    explicit Published(QuizAudioNotifier* holder)
        : subscription(listen(holder, holder, [this, holder] { states.append(holder->state()); })) {
    }
    QList<QuizAudioState> states;
    Subscription subscription;
};

} // namespace

class TestQuizAudio : public QObject {
    Q_OBJECT

private:
    // Writes a file in the media cache for the question's reference.
    QString cacheFile(int number, const QString& reference) {
        // The cache path comes from the kind "audio", kPaper, the question number and the
        // reference. The file holds only four bytes; these tests rely on the file existing, not on
        // its content.
        const QString path = m_mediaCache->desktopMediaCacheFilePathByQuestion(
            QStringLiteral("audio"), kPaper, number, reference);
        writeFile(path);
        return path;
    }
    // Writes a file outside the cache.
    QString localFile(const QString& name) {
        const QString path = m_files.filePath(name);
        writeFile(path);
        return path;
    }
    // A failing QVERIFY here only returns from this helper. The calling test goes on and fails
    // later on its own checks.
    static void writeFile(const QString& path) {
        QVERIFY(!path.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    // The player most recently created by the current factory. init() makes a new factory, so this
    // is the notifier's player for the running test.
    FakeAudioPlayer* player() const { return m_platform->audioPlayers->last(); }

    std::unique_ptr<FakePlatform> m_platform;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::unique_ptr<QuizAudioNotifier> m_audio;
    QTemporaryDir m_files;

private slots:
    // The cache and its root are shared by every test, so files written by earlier tests stay
    // there. sourceCandidates removes its cache path first for that reason.
    void initTestCase() {
        m_platform = std::make_unique<FakePlatform>();
        m_mediaCache = std::make_shared<MediaCache>(m_platform->fileSystem, QString());
        const Outcome<QString> root = run(m_mediaCache->ensureDesktopMediaCacheRoot());
        QVERIFY2(root.value, qPrintable(root.error));
    }

    // A fresh factory and notifier for every test, so player(), createdCount and the play and stop
    // counts start from that test's own players.
    void init() {
        m_platform->audioPlayers = std::make_shared<FakeAudioPlayerFactory>();
        m_audio = std::make_unique<QuizAudioNotifier>(m_platform->audioPlayers, m_mediaCache);
    }

    // The notifier is destroyed before the next init replaces the factory it was built with.
    void cleanup() { m_audio.reset(); }

    // The first published state carries the reference as given ("Track 5.mp3") and isLoading. The
    // final state carries the resolved cache path. Exactly one stop happens before the single load
    // and play.
    void playsAndPublishesTheLoadingStateFirst() {
        const QString cached = cacheFile(5, QStringLiteral("Track 5.mp3"));
        Published published(m_audio.get());

        QCOMPARE(
            runVoid(m_audio->playQuestionOnce(question(5, QStringLiteral("Track 5.mp3")), true)),
            QString());

        // At least the loading state and then the playing state; further publications are allowed.
        QVERIFY(published.states.size() >= 2);
        const QuizAudioState& loading = published.states.first();
        QCOMPARE(loading.currentQuestionNumber, 5);
        QCOMPARE(loading.currentAssetPath, QStringLiteral("Track 5.mp3"));
        QVERIFY(loading.isLoading);
        QVERIFY(!loading.playing);
        QVERIFY(!loading.locked);
        QVERIFY(!loading.hasPlayedCurrent);

        const QuizAudioState& now = m_audio->state();
        QVERIFY(now.playing);
        QVERIFY(!now.isLoading);
        QCOMPARE(now.currentAssetPath, cached);
        QCOMPARE(now.errorMessage, std::nullopt);
        QCOMPARE(player()->loadAttempts(), QStringList{cached});
        QCOMPARE(player()->stopCount(), 1);
        QCOMPARE(player()->playCount(), 1);
    }

    void completionAndReplay_data() {
        QTest::addColumn<bool>("singlePlay");
        QTest::newRow("mock exam locks") << true;
        QTest::newRow("relaxed replays") << false;
    }
    // In mock exam mode (singlePlay true), completion locks the question and records number 5. A
    // second request then publishes exactly one state and leaves the player's counts at one stop
    // and one play. In relaxed mode the same request plays again, so playCount reaches 2.
    void completionAndReplay() {
        QFETCH(bool, singlePlay);
        cacheFile(5, QStringLiteral("Track 5.mp3"));
        const ListeningQuestion q5 = question(5, QStringLiteral("Track 5.mp3"));
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q5, singlePlay)), QString());
        player()->complete();

        QuizAudioState done = m_audio->state();
        QVERIFY(!done.playing);
        QVERIFY(done.hasPlayedCurrent);
        QCOMPARE(done.locked, singlePlay);
        QCOMPARE(done.playedQuestionNumbers.contains(5), singlePlay);

        // Subscribed only after the first play and its completion, so the count covers the second
        // request alone.
        Published published(m_audio.get());
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q5, singlePlay)), QString());
        if (singlePlay) {
            QCOMPARE(published.states.size(), 1);
            const QuizAudioState& locked = m_audio->state();
            QVERIFY(locked.locked);
            QVERIFY(locked.hasPlayedCurrent);
            QVERIFY(!locked.playing);
            QCOMPARE(locked.currentAssetPath, QStringLiteral("Track 5.mp3"));
            // The player is not touched.
            QCOMPARE(player()->stopCount(), 1);
            QCOMPARE(player()->playCount(), 1);
        } else {
            QVERIFY(m_audio->state().playing);
            QVERIFY(!m_audio->state().locked);
            QCOMPARE(player()->playCount(), 2);
        }
    }

    // A question left before its end plays again; a completed one stays
    // locked across questions until reset.
    void singlePlayBookkeepingLastsUntilReset() {
        cacheFile(1, QStringLiteral("a.mp3"));
        cacheFile(2, QStringLiteral("b.mp3"));
        const ListeningQuestion q1 = question(1, QStringLiteral("a.mp3"));
        const ListeningQuestion q2 = question(2, QStringLiteral("b.mp3"));

        // q1 completes before its transition, so it is recorded. q2 is left before completing, so
        // it is not. Replaying then gives q2 a second play while q1 stays locked: plays go q1, q2,
        // q2, giving a count of 3.
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q1, true)), QString());
        player()->complete();
        QCOMPARE(runVoid(m_audio->stopForQuestionTransition(true)), QString());
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q2, true)), QString());
        QCOMPARE(runVoid(m_audio->stopForQuestionTransition(true)), QString()); // left early
        QCOMPARE(m_audio->state().playedQuestionNumbers, QSet<int>{1});

        QCOMPARE(runVoid(m_audio->playQuestionOnce(q2, true)), QString());
        QVERIFY(m_audio->state().playing);
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q1, true)), QString());
        QVERIFY(m_audio->state().locked);
        QCOMPARE(player()->playCount(), 3); // q1, q2, q2 again; not q1 again

        // Reset during playback: the player stops and the bookkeeping is gone.
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q2, true)), QString());
        QVERIFY(m_audio->state().playing);
        const int stops = player()->stopCount();
        // reset returns the state to initial and stops the playing player once more. With the
        // played numbers cleared, q1 can play again afterwards.
        m_audio->reset();
        QCOMPARE(m_audio->state(), QuizAudioState::initial());
        QCOMPARE(player()->stopCount(), stops + 1);
        QVERIFY(!player()->isPlaying());
        QCOMPARE(runVoid(m_audio->playQuestionOnce(q1, true)), QString());
        QVERIFY(m_audio->state().playing);
    }

    void transitionPublishesTheModesFlags_data() {
        QTest::addColumn<bool>("singlePlay");
        QTest::newRow("mock exam") << true;
        QTest::newRow("relaxed") << false;
    }
    // The play uses !singlePlay, the opposite mode to the transition. This shows that locked and
    // hasPlayedCurrent follow the argument given to stopForQuestionTransition. With true, both
    // flags are set although the clip never completed.
    void transitionPublishesTheModesFlags() {
        QFETCH(bool, singlePlay);
        cacheFile(3, QStringLiteral("c.mp3"));
        QCOMPARE(
            runVoid(m_audio->playQuestionOnce(question(3, QStringLiteral("c.mp3")), !singlePlay)),
            QString());
        // A failing stop is only logged: the session can still move on.
        player()->script().stopError = QStringLiteral("device busy");
        QCOMPARE(runVoid(m_audio->stopForQuestionTransition(singlePlay)), QString());
        const QuizAudioState& s = m_audio->state();
        QVERIFY(!s.playing);
        QVERIFY(!s.isLoading);
        QCOMPARE(s.locked, singlePlay);
        QCOMPARE(s.hasPlayedCurrent, singlePlay);
        // A "device busy" stop error does not replace the player: the factory still reports a
        // single creation.
        QCOMPARE(m_platform->audioPlayers->createdCount(), 1);
    }

    void missingAudioReference_data() {
        QTest::addColumn<bool>("singlePlay");
        QTest::newRow("mock exam") << true;
        QTest::newRow("relaxed") << false;
    }
    // With an empty reference, nothing is stopped or loaded. The error names question 7. In mock
    // exam mode the question still counts as played and locked, so it cannot be retried.
    void missingAudioReference() {
        QFETCH(bool, singlePlay);
        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(7, QString()), singlePlay)), QString());
        const QuizAudioState& s = m_audio->state();
        QCOMPARE(s.currentQuestionNumber, 7);
        QCOMPARE(s.currentAssetPath, QString());
        QCOMPARE(s.errorMessage, QStringLiteral("Audio asset missing for question 7"));
        QCOMPARE(s.hasPlayedCurrent, singlePlay);
        QCOMPARE(s.locked, singlePlay);
        QVERIFY(!s.isLoading);
        QCOMPARE(player()->stopCount(), 0);
        QVERIFY(player()->loadAttempts().isEmpty());
    }

    // Which sources are tried, in which order, and what comes of it.
    void sourceCandidates_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("cached");
        // Source names are keys that sourceCandidates resolves to real paths through its paths
        // table.
        QTest::addColumn<QStringList>("failingSources"); // "cache", "local"
        QTest::addColumn<QStringList>("expectedAttempts");
        QTest::addColumn<QString>("expectedResult"); // source that played, or the error

        const QString local = QStringLiteral("local");
        const QString cache = QStringLiteral("cache");
        QTest::newRow("cached file name") << QStringLiteral("Track 9.mp3") << true << QStringList()
                                          << QStringList{cache} << cache;
        QTest::newRow("local file as path and reference is tried once")
            << local << false << QStringList() << QStringList{local} << local;
        QTest::newRow("local file after a failing cached copy")
            << local << true << QStringList{cache} << QStringList{cache, local} << local;
        QTest::newRow("file URL after a failing cached copy")
            << QStringLiteral("url") << true << QStringList{cache} << QStringList{cache, local}
            << QStringLiteral("url");
        QTest::newRow("every source fails: the last error")
            << local << true << QStringList{cache, local} << QStringList{cache, local}
            << QStringLiteral("error local");
        // For a web reference only a cached copy can play. Without one, no load is attempted and
        // the error quotes the reference.
        QTest::newRow("cached web URL") << QStringLiteral("https://cdn.example.org/a/Track%209.mp3")
                                        << true << QStringList() << QStringList{cache} << cache;
        QTest::newRow("web URL not cached")
            << QStringLiteral("https://cdn.example.org/a/Track%209.mp3") << false << QStringList()
            << QStringList()
            << QStringLiteral("No playable source for audio reference: "
                              "https://cdn.example.org/a/Track%209.mp3 (desktop requires local "
                              "media source for listening papers).");
    }
    void sourceCandidates() {
        QFETCH(QString, reference);
        QFETCH(bool, cached);
        QFETCH(QStringList, failingSources);
        QFETCH(QStringList, expectedAttempts);
        QFETCH(QString, expectedResult);

        // "local" and "url" stand for a file outside the cache.
        const QString localPath = localFile(QStringLiteral("Track 9.mp3"));
        QString audioRef = reference;
        if (reference == QLatin1String("local"))
            audioRef = localPath;
        else if (reference == QLatin1String("url"))
            audioRef = QUrl::fromLocalFile(localPath).toString();
        // The cache path is computed and removed before deciding, so a copy written by an earlier
        // row never counts as cached in a row that expects none.
        QString cachePath = m_mediaCache->desktopMediaCacheFilePathByQuestion(
            QStringLiteral("audio"), kPaper, 9, audioRef);
        QFile::remove(cachePath);
        if (cached)
            cachePath = cacheFile(9, audioRef);
        const QHash<QString, QString> paths{{QStringLiteral("cache"), cachePath},
                                            {QStringLiteral("local"), localPath},
                                            {QStringLiteral("url"), audioRef}};
        // Load errors are keyed by path. A failing source's load returns "error <source>", for
        // example "error cache".
        for (const QString& source : failingSources) {
            player()->script().loadErrors.insert(paths.value(source),
                                                 QStringLiteral("error ") + source);
        }

        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(9, audioRef), true)), QString());

        QStringList attempts;
        for (const QString& source : expectedAttempts)
            attempts.append(paths.value(source));
        QCOMPARE(player()->loadAttempts(), attempts);
        const QuizAudioState& s = m_audio->state();
        // expectedResult names a source when playback succeeded, and is otherwise the error text.
        // In "every source fails", both loads fail and the state holds "error local", the error of
        // the last source tried.
        if (paths.contains(expectedResult)) {
            QCOMPARE(s.errorMessage, std::nullopt);
            QVERIFY(s.playing);
            QCOMPARE(s.currentAssetPath, paths.value(expectedResult));
        } else {
            QCOMPARE(s.errorMessage, expectedResult);
            QVERIFY(!s.playing);
            QVERIFY(!s.isLoading);
            QVERIFY(!s.locked);
            QVERIFY(!s.hasPlayedCurrent);
            QCOMPARE(player()->playCount(), 0);
        }
    }

    // A request overtaken while its source loads publishes nothing more,
    // whatever the load's outcome, and leaves the player alone.
    void supersededLoadPublishesNothing_data() {
        QTest::addColumn<QString>("loadError");
        QTest::newRow("load succeeds") << QString();
        QTest::newRow("load fails") << QStringLiteral("Decoder error");
        QTest::newRow("load interrupted") << QStringLiteral("Operation Stopped");
    }
    // The first request is held inside its load while a transition and a second request complete.
    // Releasing the held load then, with success, failure or an interruption text, must publish
    // nothing. It must also leave playCount at the second request's single play and create no new
    // player.
    void supersededLoadPublishesNothing() {
        QFETCH(QString, loadError);
        const QString slow = cacheFile(1, QStringLiteral("slow.mp3"));
        const QString fast = cacheFile(2, QStringLiteral("fast.mp3"));
        player()->script().heldLoads.insert(slow);

        QCoro::Task<> first =
            m_audio->playQuestionOnce(question(1, QStringLiteral("slow.mp3")), true);
        QVERIFY(player()->hasHeldLoad(slow));
        QVERIFY(m_audio->state().isLoading);
        QCOMPARE(runVoid(m_audio->stopForQuestionTransition(true)), QString());
        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(2, QStringLiteral("fast.mp3")), true)),
                 QString());
        const QuizAudioState expected = m_audio->state();
        QVERIFY(expected.playing);

        Published published(m_audio.get());
        player()->releaseLoad(slow, loadError);
        // The overtaken request still finishes without an error of its own.
        QCOMPARE(runVoid(std::move(first)), QString());
        QCOMPARE(published.states.size(), 0);
        QCOMPARE(m_audio->state(), expected);
        QCOMPARE(player()->playCount(), 1);
        QCOMPARE(m_platform->audioPlayers->createdCount(), 1);
    }

    // A player stuck with an interrupted operation is replaced once.
    void recoveryFromAStoppedOperation_data() {
        QTest::addColumn<FakeAudioScript>("firstPlayer");
        QTest::addColumn<FakeAudioScript>("secondPlayer");
        QTest::addColumn<QString>("expectedError"); // empty: recovered and playing
        QTest::addColumn<int>("expectedPlayers");

        // Rows that recover fail with this stuck message on stop, or with an "operation stopped"
        // text on load or play. The "device busy" row is not such a failure and keeps one player.
        // When the replacement fails too, the first player's error is reported, and no third
        // player is made.
        const QString stuck =
            QStringLiteral("The operation couldn't be completed. (OSStatus error -11849.)");
        QTest::newRow("stop stuck, recovered")
            << FakeAudioScript{.stopError = stuck} << FakeAudioScript{} << QString() << 2;
        QTest::newRow("stop stuck, recovery fails: first error")
            << FakeAudioScript{.stopError = stuck}
            << FakeAudioScript{.loadError = QStringLiteral("Decoder error")} << stuck << 2;
        QTest::newRow("load stopped, recovered")
            << FakeAudioScript{.loadError = QStringLiteral("Operation Stopped")}
            << FakeAudioScript{} << QString() << 2;
        QTest::newRow("play stopped, recovered")
            << FakeAudioScript{.playError = QStringLiteral("operation stopped")}
            << FakeAudioScript{} << QString() << 2;
        QTest::newRow("play stopped, recovery stopped too: first error")
            << FakeAudioScript{.playError = QStringLiteral("operation stopped")}
            << FakeAudioScript{.playError = QStringLiteral("-11849 again")}
            << QStringLiteral("operation stopped") << 2;
        QTest::newRow("other failure: no recovery")
            << FakeAudioScript{.stopError = QStringLiteral("device busy")} << FakeAudioScript{}
            << QStringLiteral("device busy") << 1;
    }
    // Built with its own factory, whose two scripts go to the first and second created players in
    // order. This replaces the notifier made in init().
    void recoveryFromAStoppedOperation() {
        QFETCH(FakeAudioScript, firstPlayer);
        QFETCH(FakeAudioScript, secondPlayer);
        QFETCH(QString, expectedError);
        QFETCH(int, expectedPlayers);
        auto factory = std::make_shared<FakeAudioPlayerFactory>();
        factory->scripts = {firstPlayer, secondPlayer};
        m_audio = std::make_unique<QuizAudioNotifier>(factory, m_mediaCache);
        const QString cached = cacheFile(4, QStringLiteral("d.mp3"));

        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(4, QStringLiteral("d.mp3")), true)),
                 QString());

        QCOMPARE(factory->createdCount(), expectedPlayers);
        // The first player is disposed exactly in the rows where a replacement was created.
        QCOMPARE(factory->player(0)->isDisposed(), expectedPlayers > 1);
        const QuizAudioState& s = m_audio->state();
        if (expectedError.isEmpty()) {
            QVERIFY(s.playing);
            QVERIFY(!s.isLoading);
            QCOMPARE(s.errorMessage, std::nullopt);
            QCOMPARE(s.currentAssetPath, cached);
            QCOMPARE(factory->last()->playCount(), 1);
            // The new player's reports reach the controller, the old one's do not.
            factory->player(0)->complete();
            QVERIFY(!m_audio->state().hasPlayedCurrent);
            factory->last()->complete();
            QVERIFY(m_audio->state().hasPlayedCurrent);
        } else {
            QCOMPARE(s.errorMessage, expectedError);
            QVERIFY(!s.playing);
            QVERIFY(!s.isLoading);
            QVERIFY(!s.locked);
        }
    }

    // A play that fails after it was started is reported while its request
    // is the current one, and dropped after that.
    void laterPlayFailure_data() {
        QTest::addColumn<bool>("superseded");
        QTest::newRow("current request") << false;
        QTest::newRow("after a transition") << true;
    }
    // holdPlay keeps the play pending, so its failure can arrive after playQuestionOnce has
    // returned with playing set. A current request turns that failure into an error and clears
    // playing and locked, even in mock exam mode. A superseded one leaves the state exactly as it
    // was.
    void laterPlayFailure() {
        QFETCH(bool, superseded);
        cacheFile(6, QStringLiteral("e.mp3"));
        player()->script().holdPlay = true;
        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(6, QStringLiteral("e.mp3")), true)),
                 QString());
        QVERIFY(m_audio->state().playing);
        QVERIFY(player()->hasHeldPlay());
        if (superseded)
            QCOMPARE(runVoid(m_audio->stopForQuestionTransition(true)), QString());
        const QuizAudioState before = m_audio->state();

        player()->failPlay(QStringLiteral("Internal data stream error."));

        if (superseded) {
            QCOMPARE(m_audio->state(), before);
        } else {
            QCOMPARE(m_audio->state().errorMessage, QStringLiteral("Internal data stream error."));
            QVERIFY(!m_audio->state().playing);
            QVERIFY(!m_audio->state().locked);
        }
    }

    void playerReportsFollowThePlayingFlag() {
        cacheFile(8, QStringLiteral("f.mp3"));
        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(8, QStringLiteral("f.mp3")), true)),
                 QString());
        Published published(m_audio.get());
        // A report that keeps playing true publishes nothing. Turning it false publishes once and
        // clears playing, but does not count as completion: hasPlayedCurrent stays false and the
        // asset path is unchanged.
        player()->report(true, AudioProcessingState::buffering); // no change of the flag
        QCOMPARE(published.states.size(), 0);
        player()->report(false, AudioProcessingState::ready);
        QCOMPARE(published.states.size(), 1);
        QVERIFY(!m_audio->state().playing);
        QVERIFY(!m_audio->state().hasPlayedCurrent);
        QCOMPARE(m_audio->state().currentAssetPath, published.states.first().currentAssetPath);
    }

    // With no factory, a play request ends with an error and no loading flag, while stop still
    // succeeds.
    void withoutAPlayer() {
        m_audio = std::make_unique<QuizAudioNotifier>(nullptr, m_mediaCache);
        cacheFile(2, QStringLiteral("b.mp3"));
        QCOMPARE(runVoid(m_audio->playQuestionOnce(question(2, QStringLiteral("b.mp3")), true)),
                 QString());
        QCOMPARE(m_audio->state().errorMessage, QStringLiteral("Audio player is not initialized"));
        QVERIFY(!m_audio->state().isLoading);
        QCOMPARE(runVoid(m_audio->stop()), QString());
        QVERIFY(!m_audio->state().playing);
    }

    // The registry creates the holder once, with a player, and releases the
    // player when it goes.
    void registryHolder() {
        FakePlatform platform;
        FakeAudioPlayer* created = nullptr;
        {
            AppRegistry registry(platform.services());
            QuizAudioNotifier* audio = registry.quizAudioProvider();
            QCOMPARE(registry.quizAudioProvider(), audio);
            QCOMPARE(audio->state(), QuizAudioState::initial());
            QCOMPARE(platform.audioPlayers->createdCount(), 1);
            created = platform.audioPlayers->last();
            QVERIFY(!created->isDisposed());
        }
        QVERIFY(created->isDisposed());
    }

    // A request still waiting when the holder goes ends without touching it.
    void destroyedWhileLoading() {
        // Destroying the notifier while its load is held disposes the player. The pending task
        // then ends without an error.
        const QString slow = cacheFile(1, QStringLiteral("slow.mp3"));
        FakeAudioPlayer* fake = player();
        fake->script().heldLoads.insert(slow);
        QCoro::Task<> pending =
            m_audio->playQuestionOnce(question(1, QStringLiteral("slow.mp3")), true);
        QVERIFY(fake->hasHeldLoad(slow));
        m_audio.reset();
        QVERIFY(fake->isDisposed());
        QCOMPARE(runVoid(std::move(pending)), QString());
    }
};

QTEST_GUILESS_MAIN(TestQuizAudio)
#include "tst_quiz_audio.moc"
