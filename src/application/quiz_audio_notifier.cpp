/*
 * Drives one audio player for the listening quiz and turns its progress into published
 * QuizAudioState values. Each public request bumps _playToken and keeps its own number, and after
 * every wait a coroutine checks that number and its m_lifetime token, so a newer request or the
 * holder's destruction quietly ends it. A play stops the player, tries the candidate file sources
 * in order, starts playback and hands the unawaited play task to _watchPlayCompletion. A failure
 * that isOperationStoppedError recognises gets one recovery that recreates the player and retries;
 * other failures land in errorMessage through _handlePlaybackError, while player reports arrive
 * through _onPlayerState.
 */
#include "application/quiz_audio_notifier.h"

#include "core/media/media_cache.h"

#include <QSet>

namespace marlevo {

namespace {

// Media kind passed to the cache when resolving a question's recording.
constexpr QLatin1StringView kAudioKind("audio");

// Exception text is read as UTF-8 so non-ASCII messages survive into the state's errorMessage.
QString textOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Releases a player in the background; a failure is only logged.
QCoro::Task<> disposeQuietly(std::shared_ptr<AudioPlayer> player) {
    // The coroutine owns its copy of the player, so the player stays alive until dispose finishes
    // even after the holder is gone.
    try {
        co_await player->dispose();
    } catch (const std::exception& e) {
        qCDebug(lcAudio).noquote().nospace() << "dispose failed error=" << textOf(e);
    }
}

} // namespace

// Key used to drop duplicate candidates; only file candidates exist, so it is "file:" plus the
// trimmed reference, e.g. "file:/m/q3.mp3".
QString QuizAudioNotifier::AudioSourceCandidate::identity() const {
    Q_ASSERT(type == AudioSourceType::file);
    return QStringLiteral("file:") + reference;
}

QuizAudioNotifier::QuizAudioNotifier(std::shared_ptr<AudioPlayerFactory> players,
                                     std::shared_ptr<MediaCache> mediaCache, QObject* parent)
    : Notifier(QuizAudioState::initial(), parent)
    , m_players(std::move(players))
    , m_mediaCache(std::move(mediaCache)) {
    // _playerReady starts false, so construction always attempts to create the player.
    if (!_playerReady)
        _initializePlayer();
}

// The holder's disposal step.
QuizAudioNotifier::~QuizAudioNotifier() {
    // Ending the lifetime first makes every suspended coroutine see a dead token when it resumes,
    // and closing the subscription stops player reports from reaching a destroyed object.
    m_lifetime.end();
    _playerStateSubscription.close();
    std::shared_ptr<AudioPlayer> player = std::exchange(_player, nullptr);
    _playerReady = false;
    // Disposal runs in the background with its own reference to the player; the destructor does
    // not wait for it.
    if (player)
        disposeQuietly(std::move(player));
}

// Leaves _player null and _playerReady false when there is no factory, when create throws or when
// it returns null; play requests then report the not-initialized error.
void QuizAudioNotifier::_initializePlayer() {
    if (!m_players)
        return;
    try {
        _player = m_players->create();
    } catch (const std::exception& e) {
        qCWarning(lcAudio).noquote().nospace() << "player creation failed error=" << textOf(e);
        _player = nullptr;
    }
    if (!_player)
        return;
    // The subscription owns the connection, so closing it (destructor, recreation) detaches this
    // player's stateReported from _onPlayerState.
    _playerStateSubscription =
        Subscription(connect(_player.get(), &AudioPlayer::stateReported, this,
                             [this](const AudioPlayerReport& report) { _onPlayerState(report); }));
    _playerReady = true;
}

// Disconnects and drops the current player before disposing it, so reports from the old player
// never reach _onPlayerState and _player is null during the wait.
QCoro::Task<> QuizAudioNotifier::_recreatePlayer() {
    const LifetimeGuard::Token alive = m_lifetime.token();
    _playerStateSubscription.close();
    std::shared_ptr<AudioPlayer> old = std::exchange(_player, nullptr);
    _playerReady = false;
    if (old) {
        // A player that fails to go away is left behind; the new one is
        // created all the same.
        try {
            co_await old->dispose();
        } catch (const std::exception& e) {
            qCDebug(lcAudio).noquote().nospace() << "dispose failed error=" << textOf(e);
        }
        // If the holder died during disposal no new player is created; with no old player the new
        // one is created at once.
        if (!alive)
            co_return;
    }
    _initializePlayer();
}

QCoro::Task<> QuizAudioNotifier::playQuestionOnce(ListeningQuestion question, bool singlePlay) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    _singlePlayMode = singlePlay;
    // Claims the newest token; every earlier play or stop whose number differs now counts as
    // superseded after its next wait.
    const int token = ++_playToken;
    const int number = question.number;
    const QString audioRef = question.audioRef;
    const auto superseded = [&] { return !alive || _playToken != token; };

    // In single play an already completed question is shown as played and locked without touching
    // the player, e.g. question 3 heard once stays locked on a second request.
    if (singlePlay && state().playedQuestionNumbers.contains(number)) {
        publish(state().copyWith(false, {.currentQuestionNumber = number,
                                         .currentAssetPath = audioRef,
                                         .isLoading = false,
                                         .hasPlayedCurrent = true,
                                         .locked = true,
                                         .clearError = true}));
        co_return;
    }
    // A question without an audio reference publishes an error at once; hasPlayedCurrent and
    // locked follow single play so the mock exam does not wait on it.
    if (audioRef.isEmpty()) {
        publish(state().copyWith(
            false, {.currentQuestionNumber = number,
                    .currentAssetPath = QString(),
                    .isLoading = false,
                    .hasPlayedCurrent = _singlePlayMode,
                    .locked = _singlePlayMode,
                    .errorMessage = QStringLiteral("Audio asset missing for question ") +
                                    QString::number(number)}));
        co_return;
    }

    // The media cache resolves the question to a local file; without a cache only a reference that
    // is itself a local file is used, otherwise the fallback is empty.
    const QString localPath = m_mediaCache ? m_mediaCache->resolveDesktopMediaFilePathByQuestion(
                                                 kAudioKind, question.paperId, number, audioRef)
                              : isLocalFileReference(audioRef)
                                  ? normalizeLocalFilePath(audioRef.trimmed())
                                  : QString();
    qCDebug(lcAudio).noquote().nospace()
        << QStringLiteral("prepare q=") << number << QStringLiteral(" paper=") << question.paperId
        << QStringLiteral(" audioRef=") << audioRef << QStringLiteral(" localFallback=")
        << localPath;
    // The loading state goes out before any wait, so the screen switches to this question even if
    // a later step fails.
    publish(state().copyWith(false, {.currentQuestionNumber = number,
                                     .currentAssetPath = audioRef,
                                     .isLoading = true,
                                     .hasPlayedCurrent = false,
                                     .locked = false,
                                     .clearError = true}));

    // The token is still current and currentQuestionNumber was just set to this number, so the
    // error is published.
    if (!_player) {
        _handlePlaybackError(number, token,
                             textOf(AudioStateError("Audio player is not initialized")));
        co_return;
    }

    bool failed = false;
    QString failure;
    try {
        // A local copy keeps the player alive through the stop even if a recovery replaces _player
        // meanwhile.
        const std::shared_ptr<AudioPlayer> stopping = _player;
        co_await stopping->stop();
        if (superseded())
            co_return;
        const std::shared_ptr<AudioPlayer> player = _player;
        if (!player)
            throw AudioStateError("Audio player is not initialized");
        // Throws when no candidate loads; the exception falls to the catch below.
        const AudioSourceResult source = co_await _prepareAudioSource(audioRef, localPath, player);
        if (superseded())
            co_return;
        // Playback is started but not awaited here, so the playing state can be published right
        // away while the track runs.
        QCoro::Task<> started = player->play();
        if (!alive)
            co_return;
        // A superseded request still attaches the watcher, but publishes no playing state.
        if (_playToken == token) {
            publish(
                state().copyWith(true, {.currentAssetPath = source.reference, .isLoading = false}));
            qCDebug(lcAudio).noquote().nospace()
                << QStringLiteral("play started q=") << number << QStringLiteral(" resolved=")
                << source.reference;
        }
        // The error handler is attached after the playing state is out, so a
        // play that has already failed is reported over it, as a later
        // failure would be.
        _watchPlayCompletion(std::move(started), number, token, audioRef, localPath);
    } catch (const std::exception& e) {
        failed = true;
        failure = textOf(e);
    }
    // Success, or a destroyed holder, ends here; only live failures go on to recovery or the error
    // state.
    if (!failed || !alive)
        co_return;
    if (isOperationStoppedError(failure)) {
        // A successful recovery has already published the playing state, so nothing more is done.
        const bool recovered = co_await _recoverFromStoppedOperation(audioRef, localPath, token);
        if (!alive || recovered)
            co_return;
    }
    // Reported only if this request is still the current one for this question.
    _handlePlaybackError(number, token, failure);
}

QCoro::Task<> QuizAudioNotifier::_watchPlayCompletion(QCoro::Task<> play, int questionNumber,
                                                      int token, QString audioRef,
                                                      QString localPath) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    bool failed = false;
    QString failure;
    try {
        // Waits for the whole playback; a normal end returns quietly because completion is
        // reported through _onPlayerState.
        co_await std::move(play);
    } catch (const std::exception& e) {
        failed = true;
        failure = textOf(e);
    } catch (...) {
        failed = true;
        // Exceptions not derived from std::exception still produce an error message instead of
        // escaping the detached task.
        failure = QStringLiteral("Playback failed");
    }
    if (!failed || !alive)
        co_return;
    // A play interrupted by a stuck player gets the same single recovery as
    // an interrupted stop or load.
    if (isOperationStoppedError(failure)) {
        const bool recovered = co_await _recoverFromStoppedOperation(audioRef, localPath, token);
        if (!alive || recovered)
            co_return;
    }
    // A failure from an older request is dropped by the token check inside _handlePlaybackError.
    _handlePlaybackError(questionNumber, token, failure);
}

// Order is the resolved local path first, then the reference itself if it is a local file; empty
// or duplicate entries are skipped, so localPath "/m/q3.mp3" with audioRef "/m/q3.mp3" gives one
// candidate, and an empty localPath with a remote reference gives none.
QList<QuizAudioNotifier::AudioSourceCandidate>
QuizAudioNotifier::_buildAudioCandidates(const QString& audioRef, const QString& localPath) {
    QList<AudioSourceCandidate> candidates;
    QSet<QString> seen;
    const auto add = [&](const QString& reference) {
        const AudioSourceCandidate candidate{.type = AudioSourceType::file,
                                             .reference = reference.trimmed()};
        if (candidate.reference.isEmpty() || seen.contains(candidate.identity()))
            return;
        seen.insert(candidate.identity());
        candidates.append(candidate);
    };
    if (!localPath.isEmpty())
        add(localPath);
    if (isLocalFileReference(audioRef))
        add(audioRef);
    return candidates;
}

QCoro::Task<QuizAudioNotifier::AudioSourceResult>
QuizAudioNotifier::_prepareAudioSource(QString audioRef, QString localPath,
                                       std::shared_ptr<AudioPlayer> player) {
    // Candidates are tried in order and the first one the player accepts is used; the result
    // carries the candidate's reference, not its normalized path.
    const QList<AudioSourceCandidate> candidates = _buildAudioCandidates(audioRef, localPath);
    std::exception_ptr lastError;
    for (const AudioSourceCandidate& candidate : candidates) {
        QString failure;
        try {
            co_await player->setFilePath(normalizeLocalFilePath(candidate.reference));
            co_return AudioSourceResult{.reference = candidate.reference};
        } catch (const std::exception& e) {
            lastError = std::current_exception();
            failure = textOf(e);
        }
        qCDebug(lcAudio).noquote().nospace()
            << QStringLiteral("candidate failed type=file ref=") << candidate.reference
            << QStringLiteral(" error=") << failure;
    }
    // Set only when at least one candidate was tried, so the caller sees the last real load error
    // rather than the generic message.
    if (lastError)
        std::rethrow_exception(lastError);
    // Reached only with an empty candidate list, e.g. no cached file for a remote reference.
    const QString message = QStringLiteral("No playable source for audio reference: ") + audioRef +
                            QStringLiteral(" (desktop requires local media source for listening "
                                           "papers).");
    throw AudioStateError(message.toStdString());
}

// Returns true only when a fresh player has loaded a source and finished starting playback; any
// failure is logged and yields false so the caller reports the original error.
QCoro::Task<bool> QuizAudioNotifier::_recoverFromStoppedOperation(QString audioRef,
                                                                  QString localPath, int token) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    const auto superseded = [&] { return !alive || _playToken != token; };
    // A superseded request leaves the player alone: a newer one may be using it.
    if (superseded())
        co_return false;
    try {
        // Replaces the player and its report connection before loading again.
        co_await _recreatePlayer();
        if (superseded() || !_player)
            co_return false;
        const std::shared_ptr<AudioPlayer> player = _player;
        const AudioSourceResult source = co_await _prepareAudioSource(audioRef, localPath, player);
        if (superseded())
            co_return false;
        // Unlike the first attempt, this play is awaited, so a failing retry counts as a failed
        // recovery instead of a detached error.
        co_await player->play();
        if (superseded())
            co_return false;
        // Clears the error left by the first attempt as playing begins.
        publish(state().copyWith(
            true, {.currentAssetPath = source.reference, .isLoading = false, .clearError = true}));
        qCDebug(lcAudio).noquote().nospace()
            << QStringLiteral("play started after recovery resolved=") << source.reference;
        co_return true;
    } catch (const std::exception& e) {
        qCDebug(lcAudio).noquote().nospace()
            << QStringLiteral("recovery failed error=") << textOf(e);
    } catch (...) {
        qCDebug(lcAudio) << "recovery failed";
    }
    co_return false;
}

// Reports are applied to the state at hand, not to a particular request, so they can affect
// whichever question is current.
void QuizAudioNotifier::_onPlayerState(const AudioPlayerReport& report) {
    const QuizAudioState& current = state();
    // A completed track stops playing and is marked heard; in single play it is also locked and
    // its number joins playedQuestionNumbers, so a later play of it is refused.
    if (report.processingState == AudioProcessingState::completed) {
        QSet<int> played = current.playedQuestionNumbers;
        if (_singlePlayMode && current.currentQuestionNumber)
            played.insert(*current.currentQuestionNumber);
        publish(current.copyWith(false, {.isLoading = false,
                                         .hasPlayedCurrent = true,
                                         .locked = _singlePlayMode,
                                         .playedQuestionNumbers = played}));
        return;
    }
    // Other reports matter only for the playing flag, and publish only when it changes.
    if (report.playing != current.playing)
        publish(current.copyWith(report.playing));
}

void QuizAudioNotifier::_handlePlaybackError(int questionNumber, int token, const QString& error) {
    // Errors from a superseded request, or for a question no longer shown, are dropped.
    if (_playToken != token || state().currentQuestionNumber != questionNumber)
        return;
    qCDebug(lcAudio).noquote().nospace() << QStringLiteral("playback error q=") << questionNumber
                                         << QStringLiteral(" error=") << error;
    // Playing stops and the question is left unlocked and unheard, so even in single play the
    // recording can be tried again.
    publish(state().copyWith(false, {.isLoading = false,
                                     .hasPlayedCurrent = false,
                                     .locked = false,
                                     .playedQuestionNumbers = state().playedQuestionNumbers,
                                     .errorMessage = error}));
}

QCoro::Task<> QuizAudioNotifier::stopForQuestionTransition(bool singlePlay) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    _singlePlayMode = singlePlay;
    // Bumping the token supersedes any play still waiting, so it cannot publish over the
    // transition.
    const int token = ++_playToken;
    if (_player) {
        co_await _stopPlayerLogged();
        if (!alive || _playToken != token)
            co_return;
    }
    // In single play the next question starts counted as heard and locked; otherwise it starts
    // unlocked.
    publish(state().copyWith(
        false,
        {.isLoading = false, .hasPlayedCurrent = _singlePlayMode, .locked = _singlePlayMode}));
}

QCoro::Task<> QuizAudioNotifier::stop() {
    const LifetimeGuard::Token alive = m_lifetime.token();
    const int token = ++_playToken;
    // Without a player the new state is published without any wait.
    if (_player) {
        co_await _stopPlayerLogged();
        if (!alive || _playToken != token)
            co_return;
    }
    // Only playing and loading change; the played set and locks are kept.
    publish(state().copyWith(false, {.isLoading = false}));
}

QCoro::Task<> QuizAudioNotifier::_stopPlayerLogged() {
    // The player is held here, so it outlives this wait even if it is replaced.
    const std::shared_ptr<AudioPlayer> player = _player;
    if (!player)
        co_return;
    try {
        co_await player->stop();
    } catch (const std::exception& e) {
        qCDebug(lcAudio).noquote().nospace() << QStringLiteral("stop failed error=") << textOf(e);
    }
}

// Wraps stop so reset can start it without caring about its outcome.
QCoro::Task<> QuizAudioNotifier::_stopQuietly() {
    try {
        co_await stop();
    } catch (...) {
        // stop() reports nothing to its caller; nothing can arrive here.
    }
}

void QuizAudioNotifier::reset() {
    // The stop's token increment happens before its first wait, so an in-flight play is superseded
    // before the initial state goes out.
    _stopQuietly();
    publish(QuizAudioState::initial());
}

} // namespace marlevo
