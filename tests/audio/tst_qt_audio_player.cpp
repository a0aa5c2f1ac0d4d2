// The Qt Multimedia player, alone and under the quiz audio controller, on a
// short spoken clip made at test time.

#include "application/quiz_audio_notifier.h"
#include "platform/qt/qt_audio_player.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace marlevo;
using namespace marlevo::test;

namespace {

// Real players at double speed, to keep the test short.
class QuickQtPlayers final : public AudioPlayerFactory {
public:
    std::shared_ptr<AudioPlayer> create() override {
        auto player = std::make_shared<QtAudioPlayer>();
        player->setPlaybackRate(2.0);
        return player;
    }
};

// Builds a question with only its number, paper id and audio reference set. Here the reference is
// an absolute path in the temporary directory, so the controllers below can be built with nullptr
// for the media cache.
ListeningQuestion question(int number, const QString& audioRef) {
    ListeningQuestion q;
    q.number = number;
    q.paperId = QStringLiteral("listening-test1");
    q.audioRef = audioRef;
    return q;
}

} // namespace

class TestQtAudioPlayer : public QObject {
    Q_OBJECT

private:
    // Owns the generated clip and the text file; both are removed when the test object goes, after
    // every test function has run.
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_notAudio;

private slots:
    // The clip is synthesized by espeak-ng as one spoken French word written to a WAV file. The
    // size check above 1000 bytes rejects an empty or header-only result. Without the tool, every
    // test in the case is skipped. notes.mp3 holds plain text under an audio extension, for the
    // decoding-failure cases.
    void initTestCase() {
        const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        if (espeak.isEmpty())
            QSKIP("espeak-ng is not installed: no clip to play (apt-get install espeak-ng)");
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath(QStringLiteral("clip.wav"));
        QProcess speak;
        speak.start(espeak, {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"),
                             m_clip, QStringLiteral("Bonjour")});
        // waitForFinished returns false both on the 30-second timeout and when the process could
        // not start.
        QVERIFY(speak.waitForFinished(30000));
        QCOMPARE(speak.exitCode(), 0);
        QVERIFY(QFile(m_clip).size() > 1000);

        m_notAudio = m_dir.filePath(QStringLiteral("notes.mp3"));
        QFile notes(m_notAudio);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("These are plain notes, not a recording.\n");
    }

    // Relaxed practice: the clip plays to its end, and again when asked.
    void controllerPlaysTheClipToTheEnd() {
        QuizAudioNotifier audio(std::make_shared<QuickQtPlayers>(), nullptr);
        int completions = 0;
        bool heard = false;
        // The counter rises only on a false-to-true edge of hasPlayedCurrent, so repeated
        // publications while it stays true count once. heard is refreshed on every publication, so
        // a later reset to false arms the next count.
        const Subscription counting = listen(&audio, &audio, [&] {
            if (audio.state().hasPlayedCurrent && !heard)
                ++completions;
            heard = audio.state().hasPlayedCurrent;
        });
        const ListeningQuestion q = question(1, m_clip);

        // Three rounds show that relaxed practice (singlePlay false) lets a completed question
        // play again. Round n waits until completions reaches n.
        for (int round = 1; round <= 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            // runVoid yields an empty string when the task ended without error. playQuestionOnce
            // returns once playback has started, not at the end of the clip.
            QCOMPARE(runVoid(audio.playQuestionOnce(q, false)), QString());
            QCOMPARE(audio.state().errorMessage, std::nullopt);
            QCOMPARE(audio.state().currentAssetPath, m_clip);
            QTRY_COMPARE_WITH_TIMEOUT(completions, round, 15000);
            const QuizAudioState& done = audio.state();
            QVERIFY(!done.playing);
            QVERIFY(!done.isLoading);
            QVERIFY(!done.locked);
            QVERIFY(done.playedQuestionNumbers.isEmpty());
            QCOMPARE(done.errorMessage, std::nullopt);
            // The recording (about 0.7 s) was really played, not skipped.
            QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
        }
    }

    // A decoding failure ends as an error in the published state, not as a failed task. It leaves
    // no playing, loading or locked flag behind, even with singlePlay true.
    void controllerReportsADecodingFailure() {
        QuizAudioNotifier audio(std::make_shared<QuickQtPlayers>(), nullptr);
        QCOMPARE(runVoid(audio.playQuestionOnce(question(2, m_notAudio), true)), QString());
        const QuizAudioState& s = audio.state();
        QVERIFY(s.errorMessage.has_value());
        QVERIFY(!s.errorMessage->isEmpty());
        QVERIFY(!s.playing);
        QVERIFY(!s.isLoading);
        QVERIFY(!s.locked);
    }

    void playerRefusesWhatItCannotPlay_data() {
        QTest::addColumn<QString>("file");
        // Checked with contains, so the player's message may carry more text around this part.
        QTest::addColumn<QString>("expectedError"); // a part of the error text
        QTest::newRow("missing file")
            << QStringLiteral("missing.wav") << QStringLiteral("Cannot open audio file");
        QTest::newRow("not audio")
            << QStringLiteral("notes.mp3") << QStringLiteral("Cannot decode audio file notes.mp3");
    }
    // A failed load leaves nothing to play: play then also returns an error, and the player stays
    // stopped.
    void playerRefusesWhatItCannotPlay() {
        QFETCH(QString, file);
        QFETCH(QString, expectedError);
        QtAudioPlayer player;
        const QString error = runVoid(player.setFilePath(m_dir.filePath(file)));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(expectedError), qPrintable(error));
        QVERIFY(!runVoid(player.play()).isEmpty());
        QVERIFY(!player.isPlaying());
    }

    // A load still in progress fails when it is cut short.
    void interruptedLoad_data() {
        QTest::addColumn<bool>("dispose");
        QTest::newRow("stop") << false;
        QTest::newRow("dispose") << true;
    }
    // The load task is created but not awaited. stop or dispose runs while it is pending, and the
    // load then completes with a message that depends on which call cut it short.
    void interruptedLoad() {
        QFETCH(bool, dispose);
        QtAudioPlayer player;
        QCoro::Task<> load = player.setFilePath(m_clip);
        QCOMPARE(runVoid(dispose ? player.dispose() : player.stop()), QString());
        QCOMPARE(runVoid(std::move(load)), dispose ? QStringLiteral("Audio player disposed")
                                                   : QStringLiteral("Loading interrupted"));
    }

    // Once disposed, both play and stop fail with the same message, even though a clip had loaded
    // successfully before.
    void disposedPlayerFailsEveryOperation() {
        QtAudioPlayer player;
        QCOMPARE(runVoid(player.setFilePath(m_clip)), QString());
        QCOMPARE(runVoid(player.dispose()), QString());
        QCOMPARE(runVoid(player.play()), QStringLiteral("Audio player disposed"));
        QCOMPARE(runVoid(player.stop()), QStringLiteral("Audio player disposed"));
    }
};

QTEST_GUILESS_MAIN(TestQtAudioPlayer)
#include "tst_qt_audio_player.moc"
