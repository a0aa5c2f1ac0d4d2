#pragma once

#include "domain/models/listening_question.h"
#include "domain/models/listening_scoring_profile.h"

namespace marlevo {

// One complete practice test of a module. Immutable once read.
struct ListeningPaper {
    QString id;
    QString title;
    QString category;
    int durationMinutes = 39;
    QList<ListeningQuestion> questions;
    ListeningScoringProfile scoring = ListeningScoringProfile::defaultProfile();

    qsizetype questionCount() const { return questions.size(); }

    // Reads the top-level object of a paper file. Throws FormatError when
    // `paper` or its `scoring` is not an object, or `questions` or a
    // question's `options` is not an array (absent or null is allowed).
    static ListeningPaper fromJson(const QJsonObject& json);
    // Decodes a paper file's bytes and reads them; throws FormatError.
    static ListeningPaper fromJsonBytes(const QByteArray& bytes);
    // The paper in the content file layout; reading it back gives an equal paper.
    QJsonObject toJson() const;

    friend bool operator==(const ListeningPaper&, const ListeningPaper&) = default;
};

} // namespace marlevo
