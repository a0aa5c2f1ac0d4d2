#pragma once

// Finished sessions built directly as ExamSessionState values, for the
// tests of the learner records.

#include "application/exam_session_state.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace marlevo::test {

// A question with the options a, b, c, d, of which correctKey is right.
inline ListeningQuestion question(const QString& uuid,
                                  const QString& correctKey = QStringLiteral("a"),
                                  QuestionCategory category = QuestionCategory::listening) {
    ListeningQuestion q;
    q.uuid = uuid;
    q.category = category;
    for (const char* key : {"a", "b", "c", "d"}) {
        QuestionOption option;
        option.key = QString::fromLatin1(key);
        option.isCorrect = option.key == correctKey;
        q.options.append(option);
    }
    return q;
}

// 2025-03-01 at the given local time.
inline QDateTime localTime(int hour, int minute = 0, int second = 0, int msec = 0) {
    return QDateTime(QDate(2025, 3, 1), QTime(hour, minute, second, msec));
}

struct SessionPlan {
    QString paperId = QStringLiteral("test1");
    QList<ListeningQuestion> questions;
    QHash<QString, QString> answers;
    std::optional<QDateTime> submittedAt = localTime(10);
    PracticeMode mode = PracticeMode::mockExam;
    ExamSessionStatus status = ExamSessionStatus::submitted;
};

inline ExamSessionState finishedSession(const SessionPlan& plan) {
    ExamSessionState s;
    s.paperId = plan.paperId;
    s.paperTitle = plan.paperId;
    s.questions = plan.questions;
    // Numbered 1, 2, ... so that the scoring bands apply.
    for (qsizetype i = 0; i < s.questions.size(); ++i) {
        if (s.questions[i].number == 0)
            s.questions[i].number = static_cast<int>(i + 1);
    }
    s.answersByQuestionUuid = plan.answers;
    s.startedAt = localTime(9);
    s.submittedAt = plan.submittedAt;
    s.status = plan.status;
    s.mode = plan.mode;
    s.isMockExam = plan.mode == PracticeMode::mockExam;
    return s;
}

// A session of `total` questions q01, q02, ... (correct key "a"): the first
// `unanswered` have no answer, the next `wrong` are answered "b", the rest
// are answered "A" (correct, in the other case).
inline SessionPlan sessionOf(int total, int unanswered, int wrong,
                             QuestionCategory category = QuestionCategory::listening) {
    SessionPlan plan;
    for (int i = 1; i <= total; ++i) {
        const QString uuid = QStringLiteral("q%1").arg(i, 2, 10, QLatin1Char('0'));
        plan.questions.append(question(uuid, QStringLiteral("a"), category));
        if (i <= unanswered)
            continue;
        plan.answers.insert(uuid,
                            i <= unanswered + wrong ? QStringLiteral("b") : QStringLiteral("A"));
    }
    return plan;
}

} // namespace marlevo::test
