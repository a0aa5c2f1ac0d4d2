#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace marlevo {

// Debug log of question audio: the player and the quiz audio controller.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)

// Where the player is in handling its source.
enum class AudioProcessingState {
    idle,      // no source, or the source failed
    loading,   // a source is being opened
    buffering, // waiting for data while playing
    ready,     // loaded, playing or paused
    completed, // playback reached the end of the source
};

// One state report of a player.
struct AudioPlayerReport {
    bool playing = false;
    AudioProcessingState processingState = AudioProcessingState::idle;

    friend bool operator==(const AudioPlayerReport&, const AudioPlayerReport&) = default;
};

// A player of local audio files. Operations fail by throwing
// std::runtime_error with a readable text; after dispose every operation
// fails. Reports and completions arrive on the thread's event loop.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Stops playback (the position returns to the start).
    virtual QCoro::Task<> stop() = 0;
    // Loads a local file as the source; completes once it is ready to play,
    // fails when it cannot be opened or decoded. A later load, a stop or a
    // dispose interrupts a load still in progress (it fails).
    virtual QCoro::Task<> setFilePath(QString path) = 0;
    // Starts playback of the loaded source; completes once playback is under
    // way (or already over, or stopped or paused before it got going), fails
    // when it cannot start.
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    // Speed of the following playback (1.0 is normal).
    virtual void setPlaybackRate(double rate) = 0;
    virtual bool isPlaying() const = 0;
    // Releases the player; operations still in progress fail.
    virtual QCoro::Task<> dispose() = 0;

signals:
    // A change of the playing flag or of the processing state.
    void stateReported(const marlevo::AudioPlayerReport& report);
    void durationChanged(std::chrono::milliseconds duration);
    void positionChanged(std::chrono::milliseconds position);
};

// Creates fresh players.
class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    virtual std::shared_ptr<AudioPlayer> create() = 0;
};

// An interrupted-operation failure of a player ("Operation Stopped", code
// -11849 on some platforms): the player is stuck and a new one is needed.
bool isOperationStoppedError(const QString& errorText);

} // namespace marlevo
