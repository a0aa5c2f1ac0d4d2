/*
 * Holds the scoring tables of a paper: question-number bands with points per correct answer, and
 * score ranges mapped to CLB and CEFR labels. fromJson reads them from a paper file and returns
 * the built-in default whenever any part is malformed, so a partial profile is never returned.
 * evaluate adds up the points of the correct answers band by band and labels the total through
 * clbBandForScore.
 */
#include "domain/models/listening_scoring_profile.h"

#include <limits>
#include <optional>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

const ListeningScoringProfile& ListeningScoringProfile::defaultProfile() {
    // Built once on first use; the default bands add up to 12 + 54 + 135 + 210 + 156 + 132 = 699,
    // the top of the highest score range.
    static const ListeningScoringProfile profile{
        .bands =
            {
                {u"A1"_s, 1, 4, 3},
                {u"A2"_s, 5, 10, 9},
                {u"B1"_s, 11, 19, 15},
                {u"B2"_s, 20, 29, 21},
                {u"C1"_s, 30, 35, 26},
                {u"C2"_s, 36, 39, 33},
            },
        .clbBands =
            {
                {u"10+"_s, u"C1-C2"_s, 549, 699},
                {u"9"_s, u"C1"_s, 523, 548},
                {u"8"_s, u"B2"_s, 503, 522},
                {u"7"_s, u"B2"_s, 458, 502},
                {u"6"_s, u"B1"_s, 398, 457},
                {u"5"_s, u"B1"_s, 331, 397},
                {u"4"_s, u"A2"_s, 248, 330},
                {u"3"_s, u"A2"_s, 181, 247},
                {u"2"_s, u"A1"_s, 125, 180},
                {u"1"_s, u"A1"_s, 100, 124},
                {u"0"_s, u"A1"_s, 0, 99},
            },
    };
    return profile;
}

namespace {

// An array, or empty when absent or null; nothing when of another kind.
std::optional<QJsonArray> arrayOrAbsent(const QJsonValue& v) {
    // Absent or null becomes an empty array, which then triggers the fallback in the emptiness
    // check below.
    if (json::isAbsent(v))
        return QJsonArray();
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

} // namespace

ListeningScoringProfile ListeningScoringProfile::fromJson(const QJsonValue& value) {
    // A non-object or an empty object falls back to the default profile.
    if (!value.isObject() || value.toObject().isEmpty())
        return defaultProfile();
    const QJsonObject o = value.toObject();

    const auto bandArray = arrayOrAbsent(json::firstPresent(o, {"bands"_L1, "score_bands"_L1}));
    const auto clbArray = arrayOrAbsent(json::firstPresent(o, {"clb_mapping"_L1, "clb_bands"_L1}));
    // A bands or score-range value of the wrong kind discards the whole file profile.
    if (!bandArray || !clbArray)
        return defaultProfile();

    ListeningScoringProfile profile;
    for (const QJsonValue& element : *bandArray) {
        if (!element.isObject())
            continue;
        const QJsonObject b = element.toObject();
        ListeningScoreBand band{
            .level = json::text(json::firstPresent(b, {"level"_L1, "name"_L1})),
            .questionStart = json::integer(
                json::firstPresent(b, {"question_start"_L1, "start_question"_L1, "start"_L1})),
            .questionEnd = json::integer(
                json::firstPresent(b, {"question_end"_L1, "end_question"_L1, "end"_L1})),
            .pointsPerQuestion = json::integer(
                json::firstPresent(b, {"points_per_question"_L1, "points"_L1, "weight"_L1})),
        };
        // One invalid band, such as points 0 or end 3 before start 5, discards the whole profile
        // rather than just that band.
        if (band.questionStart < 1 || band.questionEnd < band.questionStart ||
            band.pointsPerQuestion < 1) {
            return defaultProfile();
        }
        profile.bands.append(std::move(band));
    }
    for (const QJsonValue& element : *clbArray) {
        if (!element.isObject())
            continue;
        const QJsonObject c = element.toObject();
        ListeningClbBand band{
            .clbLevel = json::text(json::firstPresent(c, {"clb"_L1, "clb_level"_L1})),
            .cefrLevel = json::text(json::firstPresent(c, {"cefr"_L1, "cefr_level"_L1})),
            .minScore = json::integer(c.value("min_score"_L1)),
            .maxScore = json::integer(c.value("max_score"_L1)),
        };
        // A negative minimum or a maximum below the minimum discards the whole profile.
        if (band.minScore < 0 || band.maxScore < band.minScore)
            return defaultProfile();
        profile.clbBands.append(std::move(band));
    }
    // Reached with empty lists when the arrays were absent or held only non-objects.
    if (profile.bands.isEmpty() || profile.clbBands.isEmpty())
        return defaultProfile();
    return profile;
}

QJsonObject ListeningScoringProfile::toJson() const {
    QJsonArray bandArray;
    for (const ListeningScoreBand& b : bands) {
        bandArray.append(QJsonObject{{u"level"_s, b.level},
                                     {u"question_start"_s, b.questionStart},
                                     {u"question_end"_s, b.questionEnd},
                                     {u"points_per_question"_s, b.pointsPerQuestion}});
    }
    QJsonArray clbArray;
    for (const ListeningClbBand& c : clbBands) {
        clbArray.append(QJsonObject{{u"clb"_s, c.clbLevel},
                                    {u"cefr"_s, c.cefrLevel},
                                    {u"min_score"_s, c.minScore},
                                    {u"max_score"_s, c.maxScore}});
    }
    return {{u"bands"_s, bandArray}, {u"clb_mapping"_s, clbArray}};
}

ListeningScoreSummary
ListeningScoringProfile::evaluate(const QHash<QString, QString>& answersByQuestionUuid,
                                  const QList<ListeningQuestion>& questions) const {
    // Sums are kept in 64 bits: a file may give huge weights.
    qint64 score = 0;
    // A question is counted once for each band whose range holds its number, so overlapping bands
    // count it twice, and a question outside every band earns nothing. A missing answer counts as
    // wrong.
    for (const ListeningScoreBand& band : bands) {
        for (const ListeningQuestion& question : questions) {
            if (question.number < band.questionStart || question.number > band.questionEnd)
                continue;
            const auto answer = answersByQuestionUuid.constFind(question.uuid);
            if (answer == answersByQuestionUuid.cend() || !question.isCorrectAnswer(*answer))
                continue;
            score += band.pointsPerQuestion;
        }
    }
    // The 64-bit sum is capped at the int maximum before the range lookup.
    const int weighted = static_cast<int>(qMin<qint64>(score, std::numeric_limits<int>::max()));
    const ListeningClbBand clb = clbBandForScore(weighted);
    return {weighted, maxScore(), clb.clbLevel, clb.cefrLevel};
}

int ListeningScoringProfile::maxScore() const {
    // Saturates instead of overflowing on absurd weights.
    constexpr qint64 kLimit = std::numeric_limits<int>::max();
    qint64 total = 0;
    for (const ListeningScoreBand& band : bands) {
        // Counted in 64 bits so end - start + 1 cannot overflow: band 1..4 at 3 points gives a
        // term of 12.
        const qint64 count = qint64(band.questionEnd) - band.questionStart + 1;
        const qint64 term = qBound(qint64(0), count * band.pointsPerQuestion, kLimit);
        total = qMin(total + term, kLimit);
    }
    return static_cast<int>(total);
}

ListeningClbBand ListeningScoringProfile::clbBandForScore(int score) const {
    // The first range in list order that holds the score wins when ranges overlap.
    for (const ListeningClbBand& band : clbBands) {
        if (band.minScore <= score && score <= band.maxScore)
            return band;
    }
    // With no bands at all, an empty band is returned, with blank labels.
    if (clbBands.isEmpty())
        return {};
    // When no range holds the score, the band with the lowest minimum is returned; starting from
    // the last one and using a strict '<' means ties keep the later band.
    ListeningClbBand lowest = clbBands.last();
    for (const ListeningClbBand& band : clbBands) {
        if (band.minScore < lowest.minScore)
            lowest = band;
    }
    return lowest;
}

} // namespace marlevo
