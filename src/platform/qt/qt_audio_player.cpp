/*
 * Plays local audio files through a QMediaPlayer and turns its signals into awaitable operations.
 * setFilePath and play each create a PendingOperation, stored in m_load or m_play, which later
 * status, position and error signals finish or fail. Each operation is taken out of its field with
 * exchange before it resolves, so it resolves once. Outside disposal, it resolves on the next
 * event-loop turn. Each new source gets a fresh media player and audio output. After disposal,
 * every async method except dispose throws, and state changes reach listeners as queued,
 * deduplicated stateReported signals.
 */
#include "platform/qt/qt_audio_player.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace marlevo {

namespace {

// Wraps the text in a std::runtime_error held by an exception_ptr, the form that fail() takes
// here.
std::exception_ptr errorWithText(const QString& text) {
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

// Runs fn on the next turn of the event loop.
template <class Fn> void later(Fn fn) {
    // Queued on the application object, so fn runs only after the current signal handler has
    // returned, even when later() is called from inside a media-player signal.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

AudioProcessingState processingStateOf(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::LoadingMedia:
        return AudioProcessingState::loading;
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::BufferingMedia:
        return AudioProcessingState::buffering;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        return AudioProcessingState::ready;
    case QMediaPlayer::EndOfMedia:
        return AudioProcessingState::completed;
    // No media and invalid media both map to idle. Load and play failures reach callers through
    // the pending operations, not through this state.
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::InvalidMedia:
        break;
    }
    return AudioProcessingState::idle;
}

} // namespace

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent) {
    // A single-shot timer, armed for each load in setFilePath and stopped by finishLoad, failLoad
    // and disposal.
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(kLoadTimeout);
    connect(&m_loadTimer, &QTimer::timeout, this, &QtAudioPlayer::onLoadTimeout);
    // The constructor creates the first player, so m_player is set from construction until
    // disposal.
    replaceMediaPlayer();
}

void QtAudioPlayer::replaceMediaPlayer() {
    if (m_player) {
        // The old player is disconnected before it is stopped, so its last status changes no
        // longer reach this object.
        m_player->disconnect(this);
        m_player->stop();
    }
    m_player = std::make_unique<QMediaPlayer>();
    m_output = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_output.get());
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, &QtAudioPlayer::onMediaStatus);
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this,
            &QtAudioPlayer::onPlaybackState);
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, &QtAudioPlayer::onError);
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, &QtAudioPlayer::onPosition);
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, [this](qint64 durationMs) {
        emit durationChanged(std::chrono::milliseconds(durationMs));
    });
}

QtAudioPlayer::~QtAudioPlayer() {
    disposeNow();
}

void QtAudioPlayer::throwIfDisposed() const {
    if (m_disposed)
        throw std::runtime_error("Audio player disposed");
}

QCoro::Task<> QtAudioPlayer::stop() {
    throwIfDisposed();
    // A pending load is failed and a pending play is finished before stopping, so no awaiter stays
    // suspended.
    if (m_load)
        failLoad(QStringLiteral("Loading interrupted"));
    finishPlay();
    m_player->stop();
    co_return;
}

QCoro::Task<> QtAudioPlayer::setFilePath(QString path) {
    throwIfDisposed();
    const QFileInfo file(path);
    // The file is checked before any state changes, so a bad path leaves the current load and
    // playback untouched.
    if (!file.isFile() || !file.isReadable())
        throw std::runtime_error(
            QStringLiteral("Cannot open audio file: %1").arg(path).toStdString());
    if (m_load)
        failLoad(QStringLiteral("Loading interrupted"));
    finishPlay();

    auto load = std::make_shared<PendingOperation>();
    m_load = load;
    m_loadPath = path;
    m_lastError.clear();
    // Every source gets a media player of its own: Qt 6.4's GStreamer player,
    // given a new source after it reached an end, now and then reports the
    // end of the new one at once, without playing it (measured: 5 in 30).
    // A fresh one costs about 10 ms.
    replaceMediaPlayer();
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    // setSource may already have finished or failed this load through a direct status signal. The
    // timer starts only while this same load is still pending.
    if (m_load == load)
        m_loadTimer.start();
    // Resumes on loaded or buffered media. Fails on invalid media, a player error, the timeout, a
    // newer load, stop or disposal.
    co_await load->wait();
}

QCoro::Task<> QtAudioPlayer::play() {
    throwIfDisposed();
    // play needs a loaded source. Invalid or still-loading media throws the first recorded error
    // when there is one.
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::NoMedia)
        throw std::runtime_error("No audio source is loaded");
    if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::LoadingMedia) {
        throw std::runtime_error(
            (m_lastError.isEmpty() ? QStringLiteral("Audio source is not ready") : m_lastError)
                .toStdString());
    }
    finishPlay();
    // The await ends when playback has started: at the first position above zero, at end of media,
    // or on pause, stop or another play. Invalid media or an error fails it.
    auto started = std::make_shared<PendingOperation>();
    m_play = started;
    m_lastError.clear();
    m_player->play();
    // The rate takes effect only once the pipeline plays.
    if (m_rate != 1.0)
        m_player->setPlaybackRate(m_rate);
    co_await started->wait();
}

QCoro::Task<> QtAudioPlayer::pause() {
    throwIfDisposed();
    finishPlay();
    m_player->pause();
    co_return;
}

QCoro::Task<> QtAudioPlayer::seek(std::chrono::milliseconds position) {
    throwIfDisposed();
    // Seeking leaves pending operations alone. A later non-zero position can still finish a
    // pending play.
    m_player->setPosition(position.count());
    co_return;
}

void QtAudioPlayer::setPlaybackRate(double rate) {
    // The rate is stored even while not playing, and play() applies it after starting.
    m_rate = rate;
    if (!m_disposed && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->setPlaybackRate(rate);
}

bool QtAudioPlayer::isPlaying() const {
    return !m_disposed && m_player->playbackState() == QMediaPlayer::PlayingState;
}

QCoro::Task<> QtAudioPlayer::dispose() {
    disposeNow();
    co_return;
}

// Runs once: the destructor and dispose() share it, and the flag makes repeated calls do nothing.
void QtAudioPlayer::disposeNow() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_loadTimer.stop();
    const std::shared_ptr<PendingOperation> load = std::exchange(m_load, nullptr);
    const std::shared_ptr<PendingOperation> started = std::exchange(m_play, nullptr);
    m_player->disconnect(this);
    m_player->stop();
    m_player.reset();
    m_output.reset();
    // The waiters resume here, after the media player is gone.
    if (load)
        load->fail(errorWithText(QStringLiteral("Audio player disposed")));
    if (started)
        started->fail(errorWithText(QStringLiteral("Audio player disposed")));
}

void QtAudioPlayer::onMediaStatus(QMediaPlayer::MediaStatus status) {
    // A load finishes only on loaded or buffered media and fails only on invalid media. Other
    // statuses leave it pending until the timeout.
    if (m_load) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            finishLoad();
        } else if (status == QMediaPlayer::InvalidMedia) {
            failLoad(loadFailureText());
        }
    }
    if (m_play) {
        if (status == QMediaPlayer::EndOfMedia)
            finishPlay();
        else if (status == QMediaPlayer::InvalidMedia)
            failPlay(m_lastError.isEmpty() ? QStringLiteral("Playback failed") : m_lastError);
    }
    // Every status change queues a report, whether or not an operation was pending.
    queueReport();
}

void QtAudioPlayer::onPlaybackState(QMediaPlayer::PlaybackState) {
    queueReport();
}

void QtAudioPlayer::onError(QMediaPlayer::Error error, const QString& text) {
    if (error == QMediaPlayer::NoError)
        return;
    const QString message =
        text.isEmpty() ? QStringLiteral("Audio playback error %1").arg(error) : text;
    qCDebug(lcAudio) << "player error" << error << message;
    // The first error of an attempt is the telling one; later ones echo it.
    if (m_lastError.isEmpty())
        m_lastError = message;
    if (m_load)
        failLoad(loadFailureText());
    if (m_play)
        failPlay(m_lastError);
}

void QtAudioPlayer::onPosition(qint64 positionMs) {
    // A position of zero does not count as started.
    if (positionMs > 0 && m_play)
        finishPlay();
    emit positionChanged(std::chrono::milliseconds(positionMs));
}

void QtAudioPlayer::onLoadTimeout() {
    // Fires only while a load is still pending. The message names the file, not its full path.
    if (m_load) {
        failLoad(QStringLiteral("Timed out loading audio file: %1")
                     .arg(QFileInfo(m_loadPath).fileName()));
    }
}

QString QtAudioPlayer::loadFailureText() const {
    const QString name = QFileInfo(m_loadPath).fileName();
    // Example: with m_loadPath "/a/x.mp3" and no recorded error, the text is "Cannot decode audio
    // file x.mp3".
    return m_lastError.isEmpty()
               ? QStringLiteral("Cannot decode audio file %1").arg(name)
               : QStringLiteral("Cannot decode audio file %1: %2").arg(name, m_lastError);
}

void QtAudioPlayer::finishLoad() {
    m_loadTimer.stop();
    // Taking the load out with exchange first means a second finish or fail call finds nothing to
    // resolve.
    if (std::shared_ptr<PendingOperation> load = std::exchange(m_load, nullptr))
        later([load] { load->finish(); });
}

void QtAudioPlayer::failLoad(const QString& text) {
    m_loadTimer.stop();
    if (std::shared_ptr<PendingOperation> load = std::exchange(m_load, nullptr))
        later([load, error = errorWithText(text)] { load->fail(error); });
}

void QtAudioPlayer::finishPlay() {
    if (std::shared_ptr<PendingOperation> started = std::exchange(m_play, nullptr))
        later([started] { started->finish(); });
}

void QtAudioPlayer::failPlay(const QString& text) {
    if (std::shared_ptr<PendingOperation> started = std::exchange(m_play, nullptr))
        later([started, error = errorWithText(text)] { started->fail(error); });
}

void QtAudioPlayer::queueReport() {
    if (m_disposed)
        return;
    // The snapshot is taken now, while emitting waits for the next event-loop turn.
    const AudioPlayerReport report{
        .playing = m_player->playbackState() == QMediaPlayer::PlayingState,
        .processingState = processingStateOf(m_player->mediaStatus()),
    };
    // Reports leave on the next turn of the event loop, so that a listener
    // may drive the player without re-entering the media player's signals.
    QMetaObject::invokeMethod(
        this,
        [this, report] {
            // Disposal may happen between queueing and running. Equal reports are dropped, so two
            // status changes that both map to buffering emit once.
            if (m_disposed || m_lastReport == report)
                return;
            m_lastReport = report;
            emit stateReported(report);
        },
        Qt::QueuedConnection);
}

// Each call returns a new, parentless player owned by the shared_ptr.
std::shared_ptr<AudioPlayer> QtAudioPlayerFactory::create() {
    return std::make_shared<QtAudioPlayer>();
}

} // namespace marlevo
