#pragma once

#include "core/platform/audio_player.h"
#include "core/utils/pending_operation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>

namespace marlevo::test {

// What a fake player does when asked. An empty error text means success.
struct FakeAudioScript {
    QString stopError{};
    QString playError{};
    // Every load fails with this text ...
    QString loadError{};
    // ... or only the loads of these paths.
    QHash<QString, QString> loadErrors{};
    // Loads of these paths wait for releaseLoad().
    QSet<QString> heldLoads{};
    // play() waits for finishPlay() or failPlay().
    bool holdPlay = false;
};

// A scriptable player without sound. Successful operations complete at
// once; play() reports {playing, ready}, stop() and pause() report
// {not playing, ready}. complete() reports the end of the recording.
class FakeAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    explicit FakeAudioPlayer(FakeAudioScript script = {}, QObject* parent = nullptr);
    ~FakeAudioPlayer() override;

    QCoro::Task<> stop() override;
    QCoro::Task<> setFilePath(QString path) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    void setPlaybackRate(double rate) override { m_rate = rate; }
    bool isPlaying() const override { return m_playing; }
    QCoro::Task<> dispose() override;

    FakeAudioScript& script() { return m_script; }

    // Ends the held load of a path: successfully, or with the error text.
    void releaseLoad(const QString& path, const QString& error = {});
    bool hasHeldLoad(const QString& path) const { return m_heldLoads.contains(path); }
    // Ends the held play.
    void finishPlay();
    void failPlay(const QString& error);
    bool hasHeldPlay() const { return m_heldPlay != nullptr; }

    void report(bool playing, AudioProcessingState state);
    // The recording played to its end.
    void complete() { report(false, AudioProcessingState::completed); }

    int stopCount() const { return m_stopCount; }
    int playCount() const { return m_playCount; }
    // Every path given to setFilePath, in order, failed or not.
    QStringList loadAttempts() const { return m_loadAttempts; }
    QString loadedPath() const { return m_loadedPath; }
    double playbackRate() const { return m_rate; }
    bool isDisposed() const { return m_disposed; }

private:
    void throwIfDisposed() const;

    FakeAudioScript m_script;
    QHash<QString, std::shared_ptr<PendingOperation>> m_heldLoads;
    std::shared_ptr<PendingOperation> m_heldPlay;
    QStringList m_loadAttempts;
    QString m_loadedPath;
    int m_stopCount = 0;
    int m_playCount = 0;
    double m_rate = 1.0;
    bool m_playing = false;
    bool m_disposed = false;
};

// Creates fake players; the i-th creation takes scripts[i] when there is
// one, defaultScript otherwise. Keeps every player it made.
class FakeAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::shared_ptr<AudioPlayer> create() override;

    QList<FakeAudioScript> scripts;
    FakeAudioScript defaultScript;

    int createdCount() const { return static_cast<int>(m_players.size()); }
    FakeAudioPlayer* player(int index) const { return m_players.value(index).get(); }
    // The most recently created player, or nullptr.
    FakeAudioPlayer* last() const { return m_players.isEmpty() ? nullptr : m_players.last().get(); }

private:
    QList<std::shared_ptr<FakeAudioPlayer>> m_players;
};

} // namespace marlevo::test
