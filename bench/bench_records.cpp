// Cost of feeding one finished session into the learner records, against
// one plain deep copy of the same map measured in the same run.
//
// - history: a finished 39-question session recorded into an attempt
//   history of 1,000 papers (a paper not yet in it, so both the entry list
//   and the key index are copied; a re-attempt of a stored paper is timed
//   too, for information);
// - wrong book: the same kind of session (4 unanswered, 6 wrong; half of the
//   missed questions already in the book) ingested into a book of 10,000
//   entries.
//
// Each timed call is followed by putting the original state back, which
// frees the state the call published; the reference likewise copies the map,
// inserts one element (so the implicit sharing detaches and the list and
// the index are really copied) and frees the copy.

#include "application/global_wrong_book_notifier.h"
#include "application/paper_attempt_history_notifier.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace marlevo::bench;

using namespace Qt::Literals::StringLiterals;
using namespace marlevo;

// The holders with a way to put a saved state back between timed calls.
class BenchHistory final : public PaperAttemptHistoryNotifier {
public:
    using PaperAttemptHistoryNotifier::PaperAttemptHistoryNotifier;
    void restore(const PaperAttemptHistoryState& s) { publish(s); }
};
class BenchWrongBook final : public GlobalWrongBookNotifier {
public:
    using GlobalWrongBookNotifier::GlobalWrongBookNotifier;
    void restore(const GlobalWrongBookState& s) { publish(s); }
};

QString uuidOf(int paper, int question) {
    return u"%1-%2"_s.arg(paper, 4, 10, QLatin1Char('0')).arg(question, 2, 10, QLatin1Char('0'));
}

ListeningQuestion questionOf(const QString& uuid, int number) {
    ListeningQuestion q;
    q.uuid = uuid;
    q.number = number;
    q.category = QuestionCategory::listening;
    for (const char* key : {"a", "b", "c", "d"}) {
        QuestionOption option;
        option.key = QString::fromLatin1(key);
        option.isCorrect = option.key == u"a";
        q.options.append(option);
    }
    return q;
}

// 39 questions: the first 4 unanswered, the next 6 answered wrongly, the rest right.
ExamSessionState finishedSession(const QString& paperId, const QStringList& uuids) {
    ExamSessionState s;
    s.paperId = paperId;
    s.paperTitle = paperId;
    for (int i = 0; i < uuids.size(); ++i) {
        s.questions.append(questionOf(uuids.at(i), i + 1));
        if (i >= 4)
            s.answersByQuestionUuid.insert(uuids.at(i), i < 10 ? u"b"_s : u"a"_s);
    }
    s.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    s.submittedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 35));
    s.status = ExamSessionStatus::submitted;
    s.mode = PracticeMode::mockExam;
    return s;
}

struct Measurement {
    const char* name;
    std::function<void()> once;
    std::vector<double> perIterationMicros;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds =
        roundsFromCommandLine(app, u"Recording a session into the learner records"_s);
    auto clock = bench::fixedClock();

    // ---- History of 1,000 papers ----
    constexpr int kPapers = 1000;
    QList<PaperAttemptSummary> summaries;
    for (int p = 0; p < kPapers; ++p) {
        PaperAttemptSummary s;
        s.paperId = u"test%1"_s.arg(p);
        s.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(10, 0)));
        s.totalQuestions = 39;
        s.answeredCount = 35;
        s.correctCount = 29;
        for (int q = 0; q < 10; ++q)
            s.wrongQuestionUuids.append(uuidOf(p, q));
        s.weightedScore = 400;
        s.clbLevel = u"7"_s;
        s.cefrLevel = u"B2"_s;
        summaries.append(s);
    }
    BenchHistory history(clock);
    history.replaceWithSummaries(summaries);
    const PaperAttemptHistoryState historyBase = history.state();
    if (historyBase.entries.size() != kPapers) {
        std::fprintf(stderr, "history holds %lld papers\n",
                     static_cast<long long>(historyBase.entries.size()));
        return 1;
    }
    QStringList newPaperUuids;
    for (int q = 0; q < 39; ++q)
        newPaperUuids.append(uuidOf(kPapers, q));
    const ExamSessionState newPaperSession =
        finishedSession(u"test%1"_s.arg(kPapers), newPaperUuids);
    QStringList storedPaperUuids;
    for (int q = 0; q < 39; ++q)
        storedPaperUuids.append(uuidOf(500, q));
    const ExamSessionState storedPaperSession = finishedSession(u"test500"_s, storedPaperUuids);

    history.recordFromSession(newPaperSession);
    const PaperAttemptSummary* recorded =
        history.state().entries.find(u"listening::test%1"_s.arg(kPapers));
    if (history.state().entries.size() != kPapers + 1 || !recorded ||
        recorded->wrongCount() != 10) {
        std::fprintf(stderr, "the session was not recorded as expected\n");
        return 1;
    }
    history.restore(historyBase);

    // ---- Wrong book of 10,000 entries ----
    constexpr int kEntries = 10000;
    QList<GlobalWrongBookEntry> entries;
    for (int e = 0; e < kEntries; ++e) {
        const QString uuid = uuidOf(e / 39, e % 39);
        const Timestamp t = Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(10, 0)));
        entries.append({uuid, u"listening"_s, u"test%1"_s.arg(e / 39), t, t, 1});
    }
    BenchWrongBook book(clock);
    book.replaceWithEntries(entries);
    const GlobalWrongBookState bookBase = book.state();
    // The missed questions are the first ten: five stored ones, five new.
    QStringList ingestUuids;
    for (int q = 0; q < 5; ++q)
        ingestUuids.append(uuidOf(100, q));
    for (int q = 5; q < 39; ++q)
        ingestUuids.append(uuidOf(9000, q));
    const ExamSessionState ingestSession = finishedSession(u"test100"_s, ingestUuids);

    book.ingestQualifiedSession(ingestSession);
    if (bookBase.entries.size() != kEntries || book.state().entries.size() != kEntries + 5 ||
        book.state().entries.find(uuidOf(100, 0))->wrongCount != 2) {
        std::fprintf(stderr, "the session was not ingested as expected\n");
        return 1;
    }
    book.restore(bookBase);

    // ---- Measurements ----
    std::vector<Measurement> m;
    const auto add = [&m](const char* name, std::function<void()> once) {
        m.push_back({name, std::move(once), {}});
        return m.size() - 1;
    };
    const PaperAttemptSummary extraSummary = summaries.first();
    const size_t historyCopy = add("history map copy (1,000 papers)", [&] {
        OrderedMap<QString, PaperAttemptSummary> copy = historyBase.entries;
        copy.insert(u"listening::extra"_s, extraSummary);
        g_sink = g_sink + copy.size();
    });
    const size_t historyRecord = add("recordFromSession, new paper", [&] {
        history.recordFromSession(newPaperSession);
        g_sink = g_sink + history.state().entries.size();
        history.restore(historyBase);
    });
    const size_t historyReattempt = add("recordFromSession, stored paper", [&] {
        history.recordFromSession(storedPaperSession);
        g_sink = g_sink + history.state().entries.size();
        history.restore(historyBase);
    });
    const GlobalWrongBookEntry extraEntry = entries.first();
    const size_t bookCopy = add("wrong-book map copy (10,000 entries)", [&] {
        OrderedMap<QString, GlobalWrongBookEntry> copy = bookBase.entries;
        copy.insert(u"extra"_s, extraEntry);
        g_sink = g_sink + copy.size();
    });
    const size_t bookIngest = add("ingestQualifiedSession", [&] {
        book.ingestQualifiedSession(ingestSession);
        g_sink = g_sink + book.state().entries.size();
        book.restore(bookBase);
    });

    for (Measurement& x : m)
        timeIterations(x.once, 5);
    std::vector<int> iterations;
    for (Measurement& x : m) {
        const double once = timeIterations(x.once, 10);
        iterations.push_back(std::clamp(static_cast<int>(50000.0 / std::max(once, 0.01)), 10,
                                        100000)); // about 50 ms per round
    }
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < m.size(); ++k) {
            const size_t i = (r % 2 == 0) ? k : m.size() - 1 - k;
            m[i].perIterationMicros.push_back(timeIterations(m[i].once, iterations[i]));
        }
    }

    const auto roundRatio = [&m, rounds](size_t op, size_t reference) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(m[op].perIterationMicros[r] / m[reference].perIterationMicros[r]);
        return median(ratios);
    };

    std::printf("rounds: %d; median of the per-call mean of each round\n", rounds);
    for (size_t i = 0; i < m.size(); ++i) {
        const auto [lo, hi] =
            std::minmax_element(m[i].perIterationMicros.begin(), m[i].perIterationMicros.end());
        std::printf("%s: %.1f us (rounds %.1f..%.1f us, %d calls per round)\n", m[i].name,
                    median(m[i].perIterationMicros), *lo, *hi, iterations[i]);
    }
    std::printf("re-attempt of a stored paper, ratio to the copy: %.2f\n",
                roundRatio(historyReattempt, historyCopy));
    std::printf("figure history_record_ratio = %.2f (goal <= 3)\n",
                roundRatio(historyRecord, historyCopy));
    std::printf("figure wrongbook_ingest_ratio = %.2f (goal <= 3)\n",
                roundRatio(bookIngest, bookCopy));
    return 0;
}
