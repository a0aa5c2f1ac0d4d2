/*
 * Defines the audio log category and recognises a player's interrupted-operation failure by its
 * error text, ignoring letter case.
 */
#include "core/platform/audio_player.h"

namespace marlevo {

Q_LOGGING_CATEGORY(lcAudio, "marlevo.audio")

bool isOperationStoppedError(const QString& errorText) {
    const QString text = errorText.toLower();
    return text.contains(QLatin1String("operation stopped")) ||
           text.contains(QLatin1String("-11849"));
}

} // namespace marlevo
