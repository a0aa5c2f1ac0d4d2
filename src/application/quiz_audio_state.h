#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace marlevo {

// The fields a QuizAudioState::copyWith call changes; an absent one keeps
// its value. clearError empties errorMessage (and wins over errorMessage).
struct QuizAudioStateChanges {
    std::optional<int> currentQuestionNumber{};
    std::optional<QString> currentAssetPath{};
    std::optional<bool> isLoading{};
    std::optional<bool> hasPlayedCurrent{};
    std::optional<bool> locked{};
    std::optional<QSet<int>> playedQuestionNumbers{};
    std::optional<QString> errorMessage{};
    bool clearError = false;
};

// What the question audio is doing, published whole on every change.
struct QuizAudioState {
    // Number (not position) of the question the state describes.
    std::optional<int> currentQuestionNumber{};
    // The question's audio reference while loading or locked, the source
    // that worked once playing, empty for a question without audio.
    QString currentAssetPath;
    bool isLoading = false;
    bool playing = false;
    // The current recording has played to its end (or counts as heard).
    bool hasPlayedCurrent = false;
    // The current recording may not be played again.
    bool locked = true;
    // Questions whose recording completed while single play was on.
    QSet<int> playedQuestionNumbers;
    std::optional<QString> errorMessage{};

    // The state of a fresh controller, and after reset.
    static QuizAudioState initial() { return {}; }

    QuizAudioState copyWith(bool playing_, QuizAudioStateChanges changes = {}) const;

    friend bool operator==(const QuizAudioState&, const QuizAudioState&) = default;
};

} // namespace marlevo
