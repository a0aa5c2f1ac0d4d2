#pragma once

#include "core/platform/audio_player.h"
#include "core/utils/pending_operation.h"

#include <QMediaPlayer>
#include <QTimer>

#include <memory>
#include <optional>

class QAudioOutput;

namespace marlevo {

// The audio player on Qt Multimedia: a QMediaPlayer with a QAudioOutput
// attached (without one, playback fails), a new pair for every source.
// Playback does not depend on the listed output devices: on a machine
// without any, the backend plays into a silent sink in real time.
class QtAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    // How long a load may take before it fails.
    static constexpr std::chrono::milliseconds kLoadTimeout{15000};

    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    QCoro::Task<> stop() override;
    QCoro::Task<> setFilePath(QString path) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    void setPlaybackRate(double rate) override;
    bool isPlaying() const override;
    QCoro::Task<> dispose() override;

private:
    void throwIfDisposed() const;
    void replaceMediaPlayer();
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onPlaybackState(QMediaPlayer::PlaybackState state);
    void onError(QMediaPlayer::Error error, const QString& text);
    void onPosition(qint64 positionMs);
    void onLoadTimeout();
    QString loadFailureText() const;
    // Ends the load or play in progress on the next turn of the event loop,
    // outside the media player's own notifications.
    void finishLoad();
    void failLoad(const QString& text);
    void finishPlay();
    void failPlay(const QString& text);
    void queueReport();
    void disposeNow();

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    std::shared_ptr<PendingOperation> m_load;
    std::shared_ptr<PendingOperation> m_play;
    QString m_loadPath;
    QString m_lastError;
    double m_rate = 1.0;
    QTimer m_loadTimer;
    std::optional<AudioPlayerReport> m_lastReport;
    bool m_disposed = false;
};

// Creates QtAudioPlayer instances.
class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::shared_ptr<AudioPlayer> create() override;
};

} // namespace marlevo
