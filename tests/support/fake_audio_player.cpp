/*
 * Plays scripted outcomes instead of sound. Each operation first refuses a disposed player, then
 * either completes at once or parks a PendingOperation that the test later ends with
 * releaseLoad(), finishPlay() or failPlay(). State changes reach listeners only through report(),
 * which keeps isPlaying() in step with the emitted reports. The factory hands each new player a
 * copy of its script and keeps every player alive.
 */
#include "support/fake_audio_player.h"

#include <stdexcept>

namespace marlevo::test {

namespace {

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

std::exception_ptr errorWithText(const QString& text) {
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

} // namespace

FakeAudioPlayer::FakeAudioPlayer(FakeAudioScript script, QObject* parent)
    : AudioPlayer(parent)
    , m_script(std::move(script)) {}

// Both held-operation members are emptied before their operations are failed, so each waiter is
// failed exactly once.
FakeAudioPlayer::~FakeAudioPlayer() {
    // Waiters must not hang on a player that is gone.
    const auto loads = std::exchange(m_heldLoads, {});
    for (const std::shared_ptr<PendingOperation>& load : loads)
        load->fail(errorWithText(QStringLiteral("Audio player disposed")));
    if (const auto started = std::exchange(m_heldPlay, nullptr))
        started->fail(errorWithText(QStringLiteral("Audio player disposed")));
}

void FakeAudioPlayer::throwIfDisposed() const {
    if (m_disposed)
        fail(QStringLiteral("Audio player disposed"));
}

QCoro::Task<> FakeAudioPlayer::stop() {
    throwIfDisposed();
    // The count goes up before the scripted error, so failed stops are counted too.
    ++m_stopCount;
    if (!m_script.stopError.isEmpty())
        fail(m_script.stopError);
    // A stop while already stopped reports nothing.
    if (m_playing) {
        m_playing = false;
        report(false, AudioProcessingState::ready);
    }
    co_return;
}

QCoro::Task<> FakeAudioPlayer::setFilePath(QString path) {
    throwIfDisposed();
    // The path is recorded before any hold or error, which is why loadAttempts() also lists failed
    // loads.
    m_loadAttempts.append(path);
    if (m_script.heldLoads.contains(path)) {
        auto load = std::make_shared<PendingOperation>();
        m_heldLoads.insert(path, load);
        co_await load->wait();
    }
    // Checked again because dispose() may have run while the load was held.
    throwIfDisposed();
    // A blanket loadError wins over a per-path error. After any failure m_loadedPath keeps the
    // previous path.
    if (!m_script.loadError.isEmpty())
        fail(m_script.loadError);
    if (m_script.loadErrors.contains(path))
        fail(m_script.loadErrors.value(path));
    m_loadedPath = path;
}

QCoro::Task<> FakeAudioPlayer::play() {
    throwIfDisposed();
    // Counted before the hold and before the scripted error.
    ++m_playCount;
    if (m_script.holdPlay) {
        auto started = std::make_shared<PendingOperation>();
        m_heldPlay = started;
        co_await started->wait();
    }
    if (!m_script.playError.isEmpty())
        fail(m_script.playError);
    m_playing = true;
    report(true, AudioProcessingState::ready);
}

QCoro::Task<> FakeAudioPlayer::pause() {
    throwIfDisposed();
    m_playing = false;
    report(false, AudioProcessingState::ready);
    co_return;
}

QCoro::Task<> FakeAudioPlayer::seek(std::chrono::milliseconds position) {
    throwIfDisposed();
    emit positionChanged(position);
    co_return;
}

QCoro::Task<> FakeAudioPlayer::dispose() {
    // The disposed flag is set first, so any held load that resumes afterwards meets the second
    // disposal check in setFilePath().
    m_disposed = true;
    m_playing = false;
    const auto loads = std::exchange(m_heldLoads, {});
    for (const std::shared_ptr<PendingOperation>& load : loads)
        load->fail(errorWithText(QStringLiteral("Audio player disposed")));
    if (const auto started = std::exchange(m_heldPlay, nullptr))
        started->fail(errorWithText(QStringLiteral("Audio player disposed")));
    co_return;
}

void FakeAudioPlayer::releaseLoad(const QString& path, const QString& error) {
    // take() removes the entry, so releasing a path twice, or a path that was never held, does
    // nothing.
    const std::shared_ptr<PendingOperation> load = m_heldLoads.take(path);
    if (!load)
        return;
    if (error.isEmpty())
        load->finish();
    else
        load->fail(errorWithText(error));
}

void FakeAudioPlayer::finishPlay() {
    if (const auto started = std::exchange(m_heldPlay, nullptr))
        started->finish();
}

void FakeAudioPlayer::failPlay(const QString& error) {
    if (const auto started = std::exchange(m_heldPlay, nullptr))
        started->fail(errorWithText(error));
}

void FakeAudioPlayer::report(bool playing, AudioProcessingState state) {
    m_playing = playing;
    emit stateReported(AudioPlayerReport{.playing = playing, .processingState = state});
}

std::shared_ptr<AudioPlayer> FakeAudioPlayerFactory::create() {
    const int index = createdCount();
    // For example, with two scripts the first and second players get scripts[0] and scripts[1],
    // and the third and later players get defaultScript.
    auto player = std::make_shared<FakeAudioPlayer>(index < scripts.size() ? scripts.at(index)
                                                                           : defaultScript);
    m_players.append(player);
    return player;
}

} // namespace marlevo::test
