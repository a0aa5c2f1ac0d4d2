/*
 * Builds new progress states by copying the current one and overriding only the fields set in a
 * Changes value. It also derives a progress fraction from the item counts.
 */
#include "application/media_bundle_bootstrap_state.h"

namespace marlevo {

MediaBundleBootstrapState MediaBundleBootstrapState::copyWith(const Changes& changes) const {
    MediaBundleBootstrapState next = *this;
    next.phase = changes.phase.value_or(phase);
    next.completedItems = changes.completedItems.value_or(completedItems);
    next.completedBytes = changes.completedBytes.value_or(completedBytes);
    next.currentItemLabel = changes.currentItemLabel.value_or(currentItemLabel);
    next.activeConcurrency = changes.activeConcurrency.value_or(activeConcurrency);
    next.transferSpeedBytesPerSecond =
        changes.transferSpeedBytesPerSecond.value_or(transferSpeedBytesPerSecond);
    next.estimatedRemainingSeconds =
        changes.estimatedRemainingSeconds.value_or(estimatedRemainingSeconds);
    // clearError wins when both it and errorMessage are set.
    if (changes.clearError)
        next.errorMessage.reset();
    else if (changes.errorMessage)
        next.errorMessage = changes.errorMessage;
    return next;
}

double MediaBundleBootstrapState::progress() const {
    // Example: 3 of 12 items completed gives 0.25.
    if (totalItems > 0)
        return static_cast<double>(completedItems) / static_cast<double>(totalItems);
    return phase == MediaBundleBootstrapPhase::notRequired ||
                   phase == MediaBundleBootstrapPhase::completed
               ? 1.0
               : 0.0;
}

} // namespace marlevo
