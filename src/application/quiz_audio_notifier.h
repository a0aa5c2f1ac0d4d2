#pragma once

#include "application/quiz_audio_state.h"
#include "application/registry/notifier.h"
#include "core/media/media_cache.h"
#include "core/platform/audio_player.h"
#include "core/utils/lifetime_guard.h"
#include "domain/models/listening_question.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace marlevo {

// A request that cannot be served in the controller's current state (no
// player, no playable source).
class AudioStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Plays the recording of the current listening question and publishes what
// the audio is doing. In single play (the mock exam) a recording that played
// to its end is not played again until reset. Every request (play, stop,
// transition) supersedes the earlier ones: a superseded request publishes
// nothing after its next wait.
//
// The player is created with the holder and replaced only when it has to be
// recovered; destroying the holder releases it.
class QuizAudioNotifier : public Notifier<QuizAudioState> {
    Q_OBJECT
public:
    // Without a factory (or when it fails) there is no player, and every play
    // request ends with the "not initialized" error.
    // mediaCache resolves a question's audio to a local file; without one,
    // only references that are local files themselves resolve.
    explicit QuizAudioNotifier(std::shared_ptr<AudioPlayerFactory> players,
                               std::shared_ptr<MediaCache> mediaCache, QObject* parent = nullptr);
    ~QuizAudioNotifier() override;

    // Plays the question's recording; never throws (failures go to the state).
    QCoro::Task<> playQuestionOnce(ListeningQuestion question, bool singlePlay);
    // Stops before the session moves to another question.
    QCoro::Task<> stopForQuestionTransition(bool singlePlay);
    // Stops playing and keeps the single-play bookkeeping.
    QCoro::Task<> stop();
    // Starts stop without waiting and returns to the initial state.
    void reset();

private:
    enum class AudioSourceType { file };
    struct AudioSourceCandidate {
        AudioSourceType type = AudioSourceType::file;
        QString reference;
        QString identity() const;
    };
    struct AudioSourceResult {
        QString reference;
    };

    void _initializePlayer();
    QCoro::Task<> _recreatePlayer();
    static QList<AudioSourceCandidate> _buildAudioCandidates(const QString& audioRef,
                                                             const QString& localPath);
    static QCoro::Task<AudioSourceResult> _prepareAudioSource(QString audioRef, QString localPath,
                                                              std::shared_ptr<AudioPlayer> player);
    QCoro::Task<bool> _recoverFromStoppedOperation(QString audioRef, QString localPath, int token);
    void _onPlayerState(const AudioPlayerReport& report);
    void _handlePlaybackError(int questionNumber, int token, const QString& error);
    // The error handler attached to a play started without waiting.
    QCoro::Task<> _watchPlayCompletion(QCoro::Task<> play, int questionNumber, int token,
                                       QString audioRef, QString localPath);
    QCoro::Task<> _stopQuietly();
    // Stops the current player, if any; a failing stop is logged, not thrown.
    QCoro::Task<> _stopPlayerLogged();

    std::shared_ptr<AudioPlayerFactory> m_players;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::shared_ptr<AudioPlayer> _player;
    Subscription _playerStateSubscription;
    bool _playerReady = false;
    int _playToken = 0;
    bool _singlePlayMode = true;
    // Cleared by the destructor; coroutines check it after each wait.
    LifetimeGuard m_lifetime;
};

} // namespace marlevo
