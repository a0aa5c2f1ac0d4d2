#pragma once

#include "domain/models/listening_question.h"

#include <QHash>
#include <QJsonValue>
#include <QList>

namespace marlevo {

// Points for each correctly answered question numbered start..end.
struct ListeningScoreBand {
    QString level;
    int questionStart = 1;
    int questionEnd = 1;
    int pointsPerQuestion = 1;

    friend bool operator==(const ListeningScoreBand&, const ListeningScoreBand&) = default;
};

// A range of weighted scores and the CLB and CEFR levels it gives.
struct ListeningClbBand {
    QString clbLevel;
    QString cefrLevel;
    int minScore = 0;
    int maxScore = 0;

    friend bool operator==(const ListeningClbBand&, const ListeningClbBand&) = default;
};

struct ListeningScoreSummary {
    int weightedScore = 0;
    int maxScore = 0;
    QString clbLevel;
    QString cefrLevel;

    friend bool operator==(const ListeningScoreSummary&, const ListeningScoreSummary&) = default;
};

// Turns answers into the weighted score of the TCF scale and its levels.
struct ListeningScoringProfile {
    QList<ListeningScoreBand> bands;
    QList<ListeningClbBand> clbBands;

    // The built-in profile (maximum 699) used whenever a paper has no usable one.
    static const ListeningScoringProfile& defaultProfile();

    // Reads a paper's `scoring` object. Never fails: no object, an empty
    // one, any invalid band or any value of the wrong kind gives the
    // default profile as a whole.
    static ListeningScoringProfile fromJson(const QJsonValue& json);
    QJsonObject toJson() const;

    ListeningScoreSummary evaluate(const QHash<QString, QString>& answersByQuestionUuid,
                                   const QList<ListeningQuestion>& questions) const;
    int maxScore() const;
    // The first band containing the score; else the band with the lowest
    // minimum (the last one among equals found first from the end).
    ListeningClbBand clbBandForScore(int score) const;

    friend bool operator==(const ListeningScoringProfile&,
                           const ListeningScoringProfile&) = default;
};

} // namespace marlevo
