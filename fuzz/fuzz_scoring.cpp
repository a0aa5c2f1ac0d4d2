// Scoring profiles: any decoded value gives a usable profile (or the default),
// and evaluating generated sessions with it keeps the score's invariants.

#include "fuzz_support.h"

#include "domain/models/listening_scoring_profile.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <limits>

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;
using fuzz::check;

// Small deterministic generator (splitmix64) seeded from the input.
class Random {
public:
    // Seeded from a hash of the input, so the same input always draws the same session and a crash
    // can be reproduced.
    explicit Random(quint64 seed)
        : m_state(seed) {}
    quint64 next() {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Takes n greater than zero and gives 0 to n - 1 by remainder; for example, below(5) gives 0
    // to 4.
    int below(int n) { return static_cast<int>(next() % static_cast<quint64>(n)); }
    template <class T> const T& pick(const QList<T>& list) { return list.at(below(list.size())); }

private:
    quint64 m_state;
};

// The text is just the key and there are no translations, since scoring looks only at the key and
// whether the option is correct.
QuestionOption option(const QString& key, bool correct) {
    return {.key = key,
            .text = key,
            .isCorrect = correct,
            .textTranslations = {},
            .reasonTranslations = {}};
}

// Only the uuid, number and options are set; every other question field keeps its default.
ListeningQuestion question(const QString& uuid, int number, QList<QuestionOption> options) {
    ListeningQuestion q;
    q.uuid = uuid;
    q.number = number;
    q.options = std::move(options);
    return q;
}

// Question numbers worth trying: the edges of every band and a few extremes.
QList<int> interestingNumbers(const ListeningScoringProfile& profile) {
    // Starts with fixed probes, including both int limits, then adds each band's ends, its
    // midpoint and the numbers just outside it.
    QList<int> out{0, 1, 39, 40, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (const ListeningScoreBand& band : profile.bands) {
        out << band.questionStart << band.questionEnd;
        // The midpoint is summed in 64 bits; for example, a start of 2147483000 and an end of
        // 2147483647 would overflow an int sum.
        out << static_cast<int>((qint64(band.questionStart) + band.questionEnd) / 2);
        // These guards keep start - 1 and end + 1 from overflowing at the int limits.
        if (band.questionStart > std::numeric_limits<int>::min())
            out << band.questionStart - 1;
        if (band.questionEnd < std::numeric_limits<int>::max())
            out << band.questionEnd + 1;
    }
    return out;
}

// Whatever the input, the profile must have non-empty band lists and valid bands, survive
// toJson/fromJson unchanged, and have a non-negative maxScore.
void checkProfile(const ListeningScoringProfile& profile) {
    check(!profile.bands.isEmpty() && !profile.clbBands.isEmpty(),
          "a profile always has bands and CLB bands");
    for (const ListeningScoreBand& b : profile.bands) {
        check(b.questionStart >= 1 && b.questionEnd >= b.questionStart && b.pointsPerQuestion >= 1,
              "every score band is valid");
    }
    for (const ListeningClbBand& c : profile.clbBands)
        check(c.minScore >= 0 && c.maxScore >= c.minScore, "every CLB band is valid");
    check(ListeningScoringProfile::fromJson(profile.toJson()) == profile,
          "toJson/fromJson round trip keeps the profile");
    check(profile.maxScore() >= 0, "maxScore is not negative");
}

// The band returned must be one of the profile's bands. If some band holds the score, it must be
// the first such band; if none does, it must have the lowest minimum. For example, with bands 0-10
// and 11-20, a score of 25 must give the 0-10 band.
void checkClbBand(const ListeningScoringProfile& profile, int score) {
    const ListeningClbBand band = profile.clbBandForScore(score);
    check(profile.clbBands.contains(band), "clbBandForScore returns one of the profile's bands");
    const auto containing = std::find_if(
        profile.clbBands.cbegin(), profile.clbBands.cend(),
        [score](const ListeningClbBand& b) { return b.minScore <= score && score <= b.maxScore; });
    if (containing != profile.clbBands.cend()) {
        check(band == *containing, "clbBandForScore takes the first band holding the score",
              QString::number(score));
        return;
    }
    // Several bands may share the lowest minimum, so only minScore is compared here.
    int lowest = std::numeric_limits<int>::max();
    for (const ListeningClbBand& b : profile.clbBands)
        lowest = std::min(lowest, b.minScore);
    check(band.minScore == lowest, "outside every band, the band with the lowest minimum",
          QString::number(score));
}

// A summary must never be negative, must carry the profile's maxScore, and must take its CLB and
// CEFR levels from the band for its own score.
void checkSummary(const ListeningScoringProfile& profile, const ListeningScoreSummary& summary) {
    check(summary.weightedScore >= 0, "the weighted score is not negative");
    check(summary.maxScore == profile.maxScore(), "the summary carries maxScore");
    const ListeningClbBand band = profile.clbBandForScore(summary.weightedScore);
    check(summary.clbLevel == band.clbLevel && summary.cefrLevel == band.cefrLevel,
          "the summary's levels are those of its score's band");
}

} // namespace

// Any input that parses as JSON builds a profile; bytes that do not parse end the run at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytesOf(data, size), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const QJsonValue top = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());

    const ListeningScoringProfile profile = ListeningScoringProfile::fromJson(top);
    checkProfile(profile);
    // An array, or an object with no members, must fall back to the default profile.
    if (!doc.isObject() || doc.object().isEmpty()) {
        check(profile == ListeningScoringProfile::defaultProfile(),
              "no object or an empty one gives the default profile");
    }

    // A small session drawn from the input: numbers at band edges, options
    // with zero, one or two correct keys, answers in either case or missing.
    Random random(qHashBits(data, size, 0));
    const QList<int> numbers = interestingNumbers(profile);
    const QStringList keys{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"b"_s};
    QList<ListeningQuestion> questions;
    QHash<QString, QString> answers;
    // Each session has 1 to 10 questions with 0 to 4 options. Option keys come only from A to D,
    // so the lower-case "b" can appear only as an answer.
    const int count = 1 + random.below(10);
    for (int i = 0; i < count; ++i) {
        QList<QuestionOption> options;
        const int optionCount = random.below(5);
        for (int k = 0; k < optionCount; ++k)
            options.append(option(keys.at(k), random.below(3) == 0));
        // About one question in eight reuses the previous uuid. The answers hash then keeps only
        // the last answer written for that uuid.
        const QString uuid =
            (i > 0 && random.below(8) == 0) ? questions.last().uuid : u"q%1"_s.arg(i);
        questions.append(question(uuid, random.pick(numbers), std::move(options)));
        const QString correct = questions.last().correctOptionKey();
        // There are five answer kinds: no answer, an empty answer, the correct key in lower case,
        // the exact correct key, or any key.
        switch (random.below(5)) {
        case 0:
            break; // not answered
        case 1:
            answers.insert(uuid, QString());
            break;
        case 2:
            answers.insert(uuid, correct.toLower());
            break;
        case 3:
            answers.insert(uuid, correct);
            break;
        default:
            answers.insert(uuid, random.pick(keys));
            break;
        }
    }

    const ListeningScoreSummary summary = profile.evaluate(answers, questions);
    checkSummary(profile, summary);
    // With no answers at all, the score must be zero.
    check(profile.evaluate({}, questions).weightedScore == 0, "no answers score nothing");

    // The maxScore bound and the all-right check apply only when no two questions share a number
    // or a uuid.
    bool distinct = true;
    for (qsizetype i = 0; i < questions.size() && distinct; ++i) {
        for (qsizetype j = i + 1; j < questions.size(); ++j) {
            if (questions.at(i).number == questions.at(j).number ||
                questions.at(i).uuid == questions.at(j).uuid) {
                distinct = false;
                break;
            }
        }
    }
    if (distinct) {
        check(summary.weightedScore <= summary.maxScore,
              "distinct questions never score above maxScore");
        // Answering every question correctly can only raise the score.
        QHash<QString, QString> allRight;
        // Answers every question with its correct key; this must score at least as much as the
        // drawn answers did.
        for (const ListeningQuestion& q : questions)
            allRight.insert(q.uuid, q.correctOptionKey());
        check(profile.evaluate(allRight, questions).weightedScore >= summary.weightedScore,
              "more correct answers never lower the score");
    }

    // A complete paper answered right scores exactly maxScore.
    int lastNumber = 0;
    // The full paper runs from question 1 up to the highest band end.
    for (const ListeningScoreBand& band : profile.bands)
        lastNumber = std::max(lastNumber, band.questionEnd);
    // The 300 cap keeps the paper small. Each question is answered with a lower-case "b" against a
    // correct option "B", so scoring it in full depends on the key match ignoring case.
    if (lastNumber <= 300) {
        QList<ListeningQuestion> full;
        QHash<QString, QString> right;
        for (int n = 1; n <= lastNumber; ++n) {
            const QString uuid = u"full%1"_s.arg(n);
            full.append(question(uuid, n, {option(u"A"_s, false), option(u"B"_s, true)}));
            right.insert(uuid, u"b"_s);
        }
        const ListeningScoreSummary best = profile.evaluate(right, full);
        checkSummary(profile, best);
        check(best.weightedScore == profile.maxScore(),
              "a full paper answered right gives maxScore",
              u"%1 vs %2"_s.arg(best.weightedScore).arg(profile.maxScore()));
    }

    // The probes include the int limits, a negative score, the session's own scores and one random
    // int.
    for (const int score :
         {0, -1, summary.weightedScore, summary.maxScore, std::numeric_limits<int>::min(),
          std::numeric_limits<int>::max(), static_cast<int>(random.next())}) {
        checkClbBand(profile, score);
    }
    return 0;
}
