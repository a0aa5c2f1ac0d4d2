#pragma once

#include "media_question.h"

#include <QByteArray>
#include <QString>

namespace marlevo::media {

// Sample format of espeak-ng and of every WAV the tool writes.
inline constexpr int kSampleRate = 22050;

// espeak-ng voice of a transcript speaker (F1, F2, M1, M2, N); unknown
// speakers get the narrator's voice.
QString voiceForSpeaker(const QString& speaker);

// The text handed to the synthesiser: without the dialogue dash, with clock
// times ("19 h 30") written so that they are read as hours.
QString spokenText(const QString& line);

// The 16-bit mono PCM samples of a WAV file as espeak-ng writes it (the
// streamed header may carry placeholder sizes). Throws ToolError on any other
// format.
QByteArray pcmFromWav(const QByteArray& wav);

// A canonical 44-byte-header WAV file around 16-bit mono samples.
QByteArray wavFromPcm(const QByteArray& pcm);

// Speaks the transcript of a listening question followed by its stem and
// returns the MP3 bytes. Throws ToolError when a helper program fails.
QByteArray renderQuestionAudio(const MediaQuestion& question);

} // namespace marlevo::media
