/*
 * Builds the next audio state as a copy of the current one whose playing flag is always set from
 * the argument and whose other fields change only where the change set holds a value.
 */
#include "application/quiz_audio_state.h"

namespace marlevo {

// clearError is checked before errorMessage, so a change set with both ends with no error.
QuizAudioState QuizAudioState::copyWith(bool playing_, QuizAudioStateChanges changes) const {
    QuizAudioState next = *this;
    next.playing = playing_;
    if (changes.currentQuestionNumber)
        next.currentQuestionNumber = *changes.currentQuestionNumber;
    if (changes.currentAssetPath)
        next.currentAssetPath = std::move(*changes.currentAssetPath);
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    if (changes.hasPlayedCurrent)
        next.hasPlayedCurrent = *changes.hasPlayedCurrent;
    if (changes.locked)
        next.locked = *changes.locked;
    if (changes.playedQuestionNumbers)
        next.playedQuestionNumbers = std::move(*changes.playedQuestionNumbers);
    if (changes.clearError)
        next.errorMessage.reset();
    else if (changes.errorMessage)
        next.errorMessage = std::move(*changes.errorMessage);
    return next;
}

} // namespace marlevo
