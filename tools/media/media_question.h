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

// What the media of one question are made from.
struct MediaQuestion {
    QString paperId;
    int number = 0;
    QString stem;
    QString audioRef;
    QString imageRef;
    QList<TranscriptLine> lines;
    QStringList emoji;
    QString documentKind;
    QString documentHeading;
};

} // namespace marlevo::media
