#pragma once

#include "media_question.h"
#include "spoken_text.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace marlevo::media {

// espeak-ng voice of a transcript speaker (F1, F2, M1, M2, N); unknown
// speakers get the narrator's voice.
QString voiceForSpeaker(const QString& speaker);

// One proposition of a picture item: "B. Il pleut." is letter B, text
// "Il pleut.".
struct Proposition {
    QChar letter;
    QString text;
    QString speaker;
};

// A picture item's transcript is exactly four lines "A. ...", "B. ...",
// "C. ...", "D. ..." in this order: the propositions the learner matches
// with the picture. Any other transcript gives an empty list.
QList<Proposition> pictureItemPropositions(const QList<TranscriptLine>& lines);

// One stretch of speech of a clip and the silence after it.
struct Utterance {
    QString text; // as handed to espeak-ng
    QString voice;
    int pauseAfterMs = 0;
};

// What a question's clip says, in order. A picture item: the stem, then each
// proposition introduced by its letter. Any other question: the transcript
// line by line, then the stem.
QList<Utterance> clipScript(const MediaQuestion& question, const Lexicon& lexicon);

// Whether espeak-ng's phoneme output switches to another language's phonemes
// ("(en)w'aIfaI(fr)").
bool readsAsForeign(const QString& phonemes);

// Asks espeak-ng how it reads words, each distinct word once per run.
class PronunciationCheck {
public:
    struct Finding {
        QString word;
        QString phonemes;
    };
    // The words espeak-ng reads with another language's phonemes.
    QList<Finding> foreignWords(const QStringList& words);

private:
    QHash<QString, QString> m_phonemes;
};

struct Clip {
    QByteArray mp3;
    double seconds = 0;
};

// Speaks the clip of a listening question and encodes it as MP3; throws
// ToolError when a helper program fails.
Clip renderQuestionAudio(const MediaQuestion& question, const Lexicon& lexicon);

} // namespace marlevo::media
