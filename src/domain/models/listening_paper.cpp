/*
 * Converts a paper file to and from ListeningPaper. fromJsonBytes decodes the bytes and passes the
 * object to fromJson, which reads the header fields, the scoring profile and each question in
 * turn; toJson writes the same layout back.
 */
#include "domain/models/listening_paper.h"

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

ListeningPaper ListeningPaper::fromJson(const QJsonObject& json) {
    const QJsonObject paper = json::requireObjectOrAbsent(json.value("paper"_L1), "paper"_L1);
    const QJsonArray questions =
        json::requireArrayOrAbsent(json.value("questions"_L1), "questions"_L1);

    ListeningPaper out;
    out.id = json::text(paper.value("id"_L1));
    out.title = json::text(paper.value("title"_L1));
    out.category = json::text(paper.value("category"_L1));
    const int duration = json::integer(paper.value("duration_minutes"_L1));
    // A duration below 1 falls back to the same default as the field initializer: 0 or -5 gives
    // 39, while 45 stays 45.
    out.durationMinutes = duration < 1 ? 39 : duration;

    const QJsonValue scoring = paper.value("scoring"_L1);
    // An absent or null scoring keeps the default profile from the member initializer; any other
    // non-object value throws before ListeningScoringProfile::fromJson is reached.
    if (!json::isAbsent(scoring)) {
        json::requireObjectOrAbsent(scoring, "paper.scoring"_L1);
        out.scoring = ListeningScoringProfile::fromJson(scoring);
    }

    out.questions.reserve(questions.size());
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const QJsonValue element = questions.at(i);
        // Non-object elements are skipped silently, while i still counts them, so the error names
        // the position in the file: a failure in the fourth element reads "questions[3]: ...".
        if (!element.isObject())
            continue;
        try {
            out.questions.append(ListeningQuestion::fromJson(element.toObject()));
        } catch (const FormatError& e) {
            throw FormatError(u"questions[%1]: %2"_s.arg(i).arg(e.message()));
        }
    }
    return out;
}

ListeningPaper ListeningPaper::fromJsonBytes(const QByteArray& bytes) {
    return fromJson(json::decodeObject(bytes));
}

QJsonObject ListeningPaper::toJson() const {
    QJsonArray questionArray;
    for (const ListeningQuestion& q : questions)
        questionArray.append(q.toJson());
    // Scoring is always written, even when it is the default profile.
    return {
        {u"paper"_s, QJsonObject{{u"id"_s, id},
                                 {u"title"_s, title},
                                 {u"category"_s, category},
                                 {u"duration_minutes"_s, durationMinutes},
                                 {u"scoring"_s, scoring.toJson()}}},
        {u"questions"_s, questionArray},
    };
}

} // namespace marlevo
