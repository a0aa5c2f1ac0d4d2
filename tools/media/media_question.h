#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace marlevo::media {

// A failure that stops the tool; the message names the file or question.
struct ToolError {
    QString message;
};

struct TranscriptLine {
    QString text;
    QString speaker;
};

// A shop sign: its text on a board, with a symbol on each side: "cross" (the
// green cross of a pharmacy) or an emoji.
struct PictureSign {
    QString text;
    QString symbol;
};

// What the media of one question are made from.
struct MediaQuestion {
    QString paperId;
    int number = 0;
    QString stem;
    QString audioRef;
    QString imageRef;
    QList<TranscriptLine> lines;
    // The picture of a listening question: emoji standing in a row, and an
    // optional shop sign above them.
    bool hasPicture = false;
    QStringList emoji;
    PictureSign sign;
    QString documentKind;
    QString documentHeading;
    // Number of transcript lines (sentences) in each paragraph of an article;
    // empty when the document does not say.
    QList<int> paragraphs;
};

} // namespace marlevo::media
