/*
 * Checks the wrong book end to end: which finished sessions qualify, how ingesting a session
 * records each missed question by trimmed uuid with first and last miss times and a count, how
 * replace, remove and clear normalise keys and when they publish the changed signal, the state's
 * lookups, and the JSON read and write rules. Entries are built with the entry and at helpers, so
 * every first miss is at 08:00 and only the last miss varies. Sessions come from sessionOf and
 * finishedSession, whose defaults (listening, test1, submitted at 10:00) show up in the expected
 * entries. COMPARE_ENTRY prints both entries as JSON when they differ.
 */
#include "application/global_wrong_book_notifier.h"
#include "records/session_fixtures.h"
#include "support/fake_clock.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

// These types are used as QTest data columns and with QFETCH, which need them registered as
// metatypes.
Q_DECLARE_METATYPE(marlevo::GlobalWrongBookEntry)
Q_DECLARE_METATYPE(marlevo::ExamSessionStatus)
Q_DECLARE_METATYPE(marlevo::PracticeMode)
Q_DECLARE_METATYPE(marlevo::Timestamp)

namespace {

// A local time on the fixture day; at(10) writes as "2025-03-01T10:00:00.000", as the JSON rows
// below show.
Timestamp at(int hour, int minute = 0) {
    return Timestamp::fromDateTime(localTime(hour, minute));
}

// The first miss is always at(8), so entries built here differ only in lastWrongAt and count.
GlobalWrongBookEntry entry(const QString& uuid, const QString& moduleKey, const QString& paperId,
                           const Timestamp& lastWrongAt, int wrongCount = 1) {
    return {uuid, moduleKey, paperId, at(8), lastWrongAt, wrongCount};
}

QString describe(const GlobalWrongBookEntry& e) {
    return QString::fromUtf8(e.toJsonText());
}

// Prints both entries as JSON when they differ, since the entry type has no QTest printer.
#define COMPARE_ENTRY(actual, expected)                                                            \
    QVERIFY2((actual) == (expected), qPrintable(u"\n   actual: "_s + describe(actual) +            \
                                                u"\n expected: "_s + describe(expected)))

// "paper=uuid,uuid" per paper, in map order.
QStringList flatten(const OrderedMap<QString, QStringList>& byPaper) {
    QStringList out;
    for (const auto& [paper, uuids] : byPaper)
        out.append(paper + u"=" + uuids.join(u','));
    return out;
}

// A book with one entry per module key kind: plain, upper-cased, blank.
GlobalWrongBookState threeModules() {
    GlobalWrongBookState state;
    state.entries.insert(u"u1"_s, entry(u"u1"_s, u"listening"_s, u"test1"_s, at(10)));
    state.entries.insert(u"u2"_s, entry(u"u2"_s, u"READING "_s, u"test2"_s, at(10)));
    state.entries.insert(u"u3"_s, entry(u"u3"_s, QString(), u"test3"_s, at(10)));
    return state;
}

} // namespace

class TestWrongBook : public QObject {
    Q_OBJECT

private slots:
    void qualificationAndIngestion_data();
    void qualificationAndIngestion();
    void ingestAccumulatesAcrossSessions();
    void ingestSkipsBlankUuidsAndUnresolvablePapers();
    void resolvePaperId_data();
    void resolvePaperId();
    void replaceKeepsTheStrictlyLatest_data();
    void replaceKeepsTheStrictlyLatest();
    void replaceDropsIncompleteEntriesAndAlwaysPublishes();
    void removeQuestionUuid_data();
    void removeQuestionUuid();
    void clearByModule_data();
    void clearByModule();
    void containsQuestionUuid_data();
    void containsQuestionUuid();
    void questionIndexAndUuidsByPaper_data();
    void questionIndexAndUuidsByPaper();
    void readsJsonLeniently_data();
    void readsJsonLeniently();
    void writesJsonInOrder_data();
    void writesJsonInOrder();
};

void TestWrongBook::qualificationAndIngestion_data() {
    QTest::addColumn<ExamSessionStatus>("status");
    QTest::addColumn<PracticeMode>("mode");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<int>("wrong");
    // Five unanswered out of 39 fails while four passes; wrong-book practice, running and idle
    // sessions, and sessions with no questions never qualify; unanswered questions count as
    // missed, so 4 plus 3 gives 7.
    QTest::addColumn<int>("collected"); // -1: the session does not qualify

    using S = ExamSessionStatus;
    using M = PracticeMode;
    QTest::newRow("4 unanswered, 3 wrong") << S::submitted << M::mockExam << 39 << 4 << 3 << 7;
    QTest::newRow("5 unanswered") << S::submitted << M::mockExam << 39 << 5 << 0 << -1;
    QTest::newRow("relaxed practice") << S::submitted << M::relaxed << 39 << 4 << 1 << 5;
    QTest::newRow("timed out") << S::timeUp << M::mockExam << 10 << 0 << 2 << 2;
    QTest::newRow("wrong-book practice") << S::submitted << M::wrongBook << 39 << 0 << 3 << -1;
    QTest::newRow("still running") << S::running << M::mockExam << 39 << 0 << 3 << -1;
    QTest::newRow("idle") << S::idle << M::mockExam << 0 << 0 << 0 << -1;
    QTest::newRow("single wrong answer") << S::submitted << M::mockExam << 1 << 0 << 1 << 1;
    QTest::newRow("no questions") << S::submitted << M::relaxed << 0 << 0 << 0 << -1;
    // All correct qualifies yet collects nothing, and so publishes nothing.
    QTest::newRow("all correct") << S::submitted << M::mockExam << 10 << 0 << 0 << 0;
}

void TestWrongBook::qualificationAndIngestion() {
    QFETCH(ExamSessionStatus, status);
    QFETCH(PracticeMode, mode);
    QFETCH(int, total);
    QFETCH(int, unanswered);
    QFETCH(int, wrong);
    QFETCH(int, collected);

    SessionPlan plan = sessionOf(total, unanswered, wrong);
    plan.status = status;
    plan.mode = mode;
    const ExamSessionState session = finishedSession(plan);
    QCOMPARE(GlobalWrongBookNotifier::qualifies(session), collected >= 0);

    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    QSignalSpy changed(&book, &Observable::changed);
    book.ingestQualifiedSession(session);
    // changed fires once per ingest, and only when something was collected.
    QCOMPARE(changed.count(), collected > 0 ? 1 : 0);
    QCOMPARE(book.state().entries.size(), qMax(collected, 0));
    for (int i = 0; i < qMax(collected, 0); ++i) {
        const QString uuid = plan.questions.at(i).uuid; // the first ones are the missed ones
        // Every collected entry takes the fixture defaults: listening, test1, first and last miss
        // at the 10:00 submission, count 1.
        const GlobalWrongBookEntry expected{uuid, u"listening"_s, u"test1"_s, at(10), at(10), 1};
        COMPARE_ENTRY(book.state().entries.entries().at(i).second, expected);
    }
}

void TestWrongBook::ingestAccumulatesAcrossSessions() {
    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    QSignalSpy changed(&book, &Observable::changed);

    SessionPlan first;
    first.paperId = u"test3"_s;
    first.submittedAt = localTime(10);
    first.questions = {question(u"q1"_s), question(u"q2"_s), question(u"q3"_s)};
    // q2 is unanswered and q1 wrong, so both are missed; q3 is right.
    first.answers = {{u"q1"_s, u"c"_s}, {u"q3"_s, u"a"_s}};
    book.ingestQualifiedSession(finishedSession(first));

    // A reading session of another paper (named with a wrong-book suffix):
    // q3 is now wrong, q1 wrong again, q2 right in the other case.
    SessionPlan second;
    second.paperId = u"test4_wrongbook_local"_s;
    second.mode = PracticeMode::relaxed;
    second.submittedAt = localTime(11);
    const auto reading = QuestionCategory::reading;
    second.questions = {question(u"q3"_s, u"a"_s, reading), question(u"q1"_s, u"a"_s, reading),
                        question(u"q2"_s, u"b"_s, reading)};
    // Here q3 is wrong, q1 unanswered, and q2's "B" matches "b", so it is right.
    second.answers = {{u"q3"_s, u"d"_s}, {u"q2"_s, u"B"_s}};
    book.ingestQualifiedSession(finishedSession(second));

    QCOMPARE(changed.count(), 2);
    // Keys keep their first insertion: q1 and q2 from the first session, then the new q3.
    QCOMPARE(book.state().entries.keys(), (QStringList{u"q1"_s, u"q2"_s, u"q3"_s}));
    const auto& entries = book.state().entries;
    // Missed again, q1 keeps its first module and first time, takes the new paper with the suffix
    // stripped and the 11:00 time, and counts 2.
    COMPARE_ENTRY(*entries.find(u"q1"_s),
                  (GlobalWrongBookEntry{u"q1"_s, u"listening"_s, u"test4"_s, at(10), at(11), 2}));
    COMPARE_ENTRY(*entries.find(u"q2"_s),
                  (GlobalWrongBookEntry{u"q2"_s, u"listening"_s, u"test3"_s, at(10), at(10), 1}));
    COMPARE_ENTRY(*entries.find(u"q3"_s),
                  (GlobalWrongBookEntry{u"q3"_s, u"reading"_s, u"test4"_s, at(11), at(11), 1}));

    // A qualified session without a miss changes nothing.
    SessionPlan perfect = first;
    perfect.answers = {{u"q1"_s, u"a"_s}, {u"q2"_s, u"a"_s}, {u"q3"_s, u"a"_s}};
    const GlobalWrongBookState before = book.state();
    book.ingestQualifiedSession(finishedSession(perfect));
    // A session with no miss publishes nothing and leaves the state equal.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(book.state(), before);
}

void TestWrongBook::ingestSkipsBlankUuidsAndUnresolvablePapers() {
    auto clock = std::make_shared<FakeClock>(localTime(17, 45));
    GlobalWrongBookNotifier book(clock);
    QSignalSpy changed(&book, &Observable::changed);

    SessionPlan plan;
    // With no submission time, the clock's 17:45 becomes both the first and the last miss time.
    plan.submittedAt.reset(); // the clock gives the time
    plan.questions = {question(u"  "_s), question(u" q9 "_s)};
    book.ingestQualifiedSession(finishedSession(plan));
    QCOMPARE(changed.count(), 1);
    // The blank uuid is skipped and " q9 " is stored trimmed.
    QCOMPARE(book.state().entries.keys(), QStringList{u"q9"_s});
    COMPARE_ENTRY(
        *book.state().entries.find(u"q9"_s),
        (GlobalWrongBookEntry{u"q9"_s, u"listening"_s, u"test1"_s, at(17, 45), at(17, 45), 1}));

    // Only blank uuids missed: nothing collected.
    plan.questions = {question(u"  "_s), question(u"q9"_s)};
    plan.answers = {{u"q9"_s, u"a"_s}};
    book.ingestQualifiedSession(finishedSession(plan));
    QCOMPARE(changed.count(), 1);

    // A paper id that resolves to nothing.
    for (const QString& paperId : {QString(), u"   "_s}) {
        SessionPlan blank = sessionOf(3, 0, 3);
        blank.paperId = paperId;
        book.ingestQualifiedSession(finishedSession(blank));
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(book.state().entries.size(), 1);
}

void TestWrongBook::resolvePaperId_data() {
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("local suffix") << u"test3_wrongbook_local"_s << u"test3"_s;
    QTest::newRow("suffix, trimmed") << u" test3_wrongbook "_s << u"test3"_s;
    QTest::newRow("plain") << u" test1"_s << u"test1"_s;
    // Ids starting with global_wrongbook stay unchanged, even with a suffix; other ids are trimmed
    // and lose every _wrongbook and _wrongbook_local, and a blank id gives a null string.
    QTest::newRow("nothing left") << u"global_wrongbook_listening"_s
                                  << u"global_wrongbook_listening"_s;
    QTest::newRow("global reading, suffixed") << u"global_wrongbook_reading_wrongbook_local"_s
                                              << u"global_wrongbook_reading_wrongbook_local"_s;
    QTest::newRow("every occurrence") << u"a_wrongbook_wrongbook"_s << u"a"_s;
    QTest::newRow("blank") << u"  "_s << QString();
}

void TestWrongBook::resolvePaperId() {
    QFETCH(QString, paperId);
    QFETCH(QString, resolved);
    QCOMPARE(GlobalWrongBookNotifier::_resolvePaperId(paperId), resolved);
}

void TestWrongBook::replaceKeepsTheStrictlyLatest_data() {
    QTest::addColumn<Timestamp>("firstAt");
    QTest::addColumn<Timestamp>("secondAt");
    QTest::addColumn<int>("winner");
    QTest::newRow("later second wins") << at(10) << at(11) << 1;
    QTest::newRow("earlier second loses") << at(11) << at(10) << 0;
    QTest::newRow("equal times keep the first") << at(10) << at(10) << 0;
    // The second Timestamp field is false, as for the local times written without Z further down.
    QTest::newRow("one microsecond later wins")
        << at(10) << Timestamp{at(10).microsSinceEpoch + 1, false} << 1;
}

void TestWrongBook::replaceKeepsTheStrictlyLatest() {
    QFETCH(Timestamp, firstAt);
    QFETCH(Timestamp, secondAt);
    QFETCH(int, winner);
    // Both uuids trim to u1, so only one survives; the later lastWrongAt wins strictly, and a tie
    // keeps the first.
    const QList<GlobalWrongBookEntry> given = {
        entry(u"u1"_s, u"listening"_s, u"test1"_s, firstAt, 1),
        entry(u" u1 "_s, u"reading"_s, u"test2"_s, secondAt, 4),
    };
    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    book.replaceWithEntries(given);
    QCOMPARE(book.state().entries.keys(), QStringList{u"u1"_s});
    // The winner is stored exactly as given, untrimmed uuid and all, under the trimmed key.
    COMPARE_ENTRY(*book.state().entries.find(u"u1"_s), given.at(winner));
}

void TestWrongBook::replaceDropsIncompleteEntriesAndAlwaysPublishes() {
    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    QSignalSpy changed(&book, &Observable::changed);
    const GlobalWrongBookEntry untrimmed = entry(u" b "_s, u" Reading"_s, u" test2 "_s, at(9));
    const GlobalWrongBookEntry later = entry(u"a"_s, u"listening"_s, u"test1"_s, at(12), 3);
    // Entries with a blank uuid or a blank paper id are dropped; the untrimmed one is kept as
    // given under the key "b"; the later "a" replaces the earlier one in its slot.
    book.replaceWithEntries({
        entry(u"a"_s, u"listening"_s, u"test1"_s, at(10)),
        entry(u"  "_s, u"listening"_s, u"test1"_s, at(10)), // no uuid
        entry(u"c"_s, u"listening"_s, u" "_s, at(10)),      // no paper id
        untrimmed,
        later,
    });
    QCOMPARE(changed.count(), 1);
    // The later "a" takes the first position; entries are stored as given.
    QCOMPARE(book.state().entries.keys(), (QStringList{u"a"_s, u"b"_s}));
    COMPARE_ENTRY(*book.state().entries.find(u"a"_s), later);
    COMPARE_ENTRY(*book.state().entries.find(u"b"_s), untrimmed);

    // Replace publishes every time, even with identical content or an empty list.
    book.replaceWithEntries(book.state().entries.values());
    QCOMPARE(changed.count(), 2);
    book.replaceWithEntries({});
    QCOMPARE(changed.count(), 3);
    QVERIFY(book.state().entries.isEmpty());
}

void TestWrongBook::removeQuestionUuid_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QStringList>("remaining"); // empty: unchanged, nothing published

    // A blank module matches every entry; a given module is trimmed and lower-cased before
    // matching, and so is the stored key; an entry without a module matches only a blank module;
    // an unknown or blank uuid changes nothing.
    QTest::newRow("other module") << u"reading"_s << u"u1"_s << QStringList();
    QTest::newRow("blank module, trimmed uuid")
        << QString() << u" u1 "_s << QStringList{u"u2"_s, u"u3"_s};
    QTest::newRow("module normalised")
        << u" Listening"_s << u"u1"_s << QStringList{u"u2"_s, u"u3"_s};
    QTest::newRow("stored upper-cased") << u"reading"_s << u"u2"_s << QStringList{u"u1"_s, u"u3"_s};
    QTest::newRow("unknown uuid") << u"listening"_s << u"nope"_s << QStringList();
    QTest::newRow("blank uuid") << QString() << u"  "_s << QStringList();
    QTest::newRow("entry without module, module given")
        << u"listening"_s << u"u3"_s << QStringList();
    QTest::newRow("entry without module, no module")
        << u" "_s << u"u3"_s << QStringList{u"u1"_s, u"u2"_s};
}

void TestWrongBook::removeQuestionUuid() {
    QFETCH(QString, moduleKey);
    QFETCH(QString, uuid);
    QFETCH(QStringList, remaining);

    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    book.replaceWithEntries(threeModules().entries.values());
    const GlobalWrongBookState before = book.state();
    QSignalSpy changed(&book, &Observable::changed);
    book.removeQuestionUuid(moduleKey, uuid);
    if (remaining.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(book.state(), before);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(book.state().entries.keys(), remaining);
        // The index still finds the entries that follow the removed one.
        for (const QString& key : remaining)
            QCOMPARE(book.state().entries.find(key)->questionUuid, key);
    }
}

void TestWrongBook::clearByModule_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QStringList>("remaining"); // empty: unchanged, nothing published
    // The module is trimmed and lower-cased on both sides; unlike a removal, a blank key clears
    // nothing; u3, which has no module, survives both clears.
    QTest::newRow("capital R") << u"Reading"_s << QStringList{u"u1"_s, u"u3"_s};
    QTest::newRow("listening") << u" listening "_s << QStringList{u"u2"_s, u"u3"_s};
    QTest::newRow("blank key clears nothing") << u"  "_s << QStringList();
    QTest::newRow("no such module") << u"grammar"_s << QStringList();
}

void TestWrongBook::clearByModule() {
    QFETCH(QString, moduleKey);
    QFETCH(QStringList, remaining);

    GlobalWrongBookNotifier book(std::make_shared<FakeClock>());
    book.replaceWithEntries(threeModules().entries.values());
    const GlobalWrongBookState before = book.state();
    QSignalSpy changed(&book, &Observable::changed);
    book.clearByModule(moduleKey);
    if (remaining.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(book.state(), before);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(book.state().entries.keys(), remaining);
    }
}

void TestWrongBook::containsQuestionUuid_data() {
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<bool>("expected");
    // The uuid is trimmed but its case is kept; a blank module matches any entry, and a given one
    // matches only an entry with the same normalised module.
    QTest::newRow("any module, trimmed uuid") << u" u1 "_s << QString() << true;
    QTest::newRow("module normalised") << u"u1"_s << u"LISTENING "_s << true;
    QTest::newRow("stored upper-cased") << u"u2"_s << u"reading"_s << true;
    QTest::newRow("other module") << u"u1"_s << u"reading"_s << false;
    QTest::newRow("not in the book") << u"u9"_s << QString() << false;
    QTest::newRow("blank uuid") << u" "_s << QString() << false;
    QTest::newRow("entry without module") << u"u3"_s << u"listening"_s << false;
    QTest::newRow("uuid case kept") << u"U1"_s << QString() << false;
}

void TestWrongBook::containsQuestionUuid() {
    QFETCH(QString, uuid);
    QFETCH(QString, moduleKey);
    QFETCH(bool, expected);
    QCOMPARE(threeModules().containsQuestionUuid(uuid, moduleKey), expected);
}

void TestWrongBook::questionIndexAndUuidsByPaper_data() {
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<QStringList>("index");
    QTest::addColumn<QStringList>("byPaper");

    // Entry e has a blank paper and is left out; f's upper-cased module still counts as listening;
    // uuids and paper ids are listed trimmed. Within a paper, the latest miss comes first: d at
    // 13:00 before a at 10:00, and b at 12:00 before f at 9:00.
    QTest::newRow("listening") << u" Listening"_s
                               << QStringList{u"a=test1"_s, u"b=test2"_s, u"d=test1"_s,
                                              u"f=test2"_s}
                               << QStringList{u"test1=d,a"_s, u"test2=b,f"_s};
    QTest::newRow("every module") << QString()
                                  << QStringList{u"a=test1"_s, u"b=test2"_s, u"c=test3"_s,
                                                 u"d=test1"_s, u"f=test2"_s}
                                  << QStringList{u"test1=d,a"_s, u"test2=b,f"_s, u"test3=c"_s};
    QTest::newRow("reading") << u"reading"_s << QStringList{u"c=test3"_s}
                             << QStringList{u"test3=c"_s};
    QTest::newRow("no entries") << u"grammar"_s << QStringList() << QStringList();
}

void TestWrongBook::questionIndexAndUuidsByPaper() {
    QFETCH(QString, moduleKey);
    QFETCH(QStringList, index);
    QFETCH(QStringList, byPaper);

    GlobalWrongBookState state;
    state.entries.insert(u"a"_s, entry(u"a"_s, u"listening"_s, u"test1"_s, at(10)));
    state.entries.insert(u"b"_s, entry(u" b "_s, u"listening"_s, u" test2 "_s, at(12)));
    state.entries.insert(u"c"_s, entry(u"c"_s, u"reading"_s, u"test3"_s, at(11)));
    state.entries.insert(u"d"_s, entry(u"d"_s, u"listening"_s, u"test1"_s, at(13)));
    state.entries.insert(u"e"_s, entry(u"e"_s, u"listening"_s, u"  "_s, at(14)));
    state.entries.insert(u"f"_s, entry(u"f"_s, u"LISTENING"_s, u"test2"_s, at(9)));
    // Filed under another key with the same trimmed uuid: listed once.
    state.entries.insert(u"a2"_s, entry(u" a"_s, u"listening"_s, u"test1"_s, at(8)));

    QStringList actualIndex;
    for (const auto& [uuid, paperId] : state.questionIndex(moduleKey))
        actualIndex.append(uuid + u"=" + paperId);
    QCOMPARE(actualIndex, index);
    QCOMPARE(flatten(state.questionUuidsByPaper(moduleKey)), byPaper);
}

void TestWrongBook::readsJsonLeniently_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<GlobalWrongBookEntry>("expected");

    const GlobalWrongBookEntry base{u"u1"_s, u"listening"_s, u"test1"_s, at(10), at(11), 1};
    const QByteArray prefix =
        R"({"question_uuid":"u1","module_key":"listening","paper_id":"test1",)"
        R"("first_wrong_at":"2025-03-01T10:00:00.000","last_wrong_at":"2025-03-01T11:00:00.000",)";
    const auto withCount = [&base](int count) {
        GlobalWrongBookEntry e = base;
        e.wrongCount = count;
        return e;
    };
    // A count below 1 or a missing count reads as 1; a numeric string is parsed, and a real is
    // truncated, so 2.7 gives 2.
    QTest::newRow("wrong_count 0") << QByteArray(prefix + R"("wrong_count":0})") << withCount(1);
    QTest::newRow("wrong_count -2") << QByteArray(prefix + R"("wrong_count":-2})") << withCount(1);
    QTest::newRow("wrong_count as text")
        << QByteArray(prefix + R"("wrong_count":"3"})") << withCount(3);
    QTest::newRow("wrong_count real")
        << QByteArray(prefix + R"("wrong_count":2.7})") << withCount(2);
    QTest::newRow("wrong_count missing") << QByteArray(prefix + R"("other":1})") << withCount(1);

    GlobalWrongBookEntry noLast = base;
    noLast.lastWrongAt = noLast.firstWrongAt;
    // A missing or unreadable last_wrong_at takes the value of first_wrong_at.
    QTest::newRow("no last_wrong_at")
        << QByteArray(R"({"question_uuid":"u1","module_key":"listening","paper_id":"test1",)"
                      R"("first_wrong_at":"2025-03-01T10:00:00.000","wrong_count":1})")
        << noLast;
    QTest::newRow("unreadable last_wrong_at")
        << QByteArray(R"({"question_uuid":"u1","module_key":"listening","paper_id":"test1",)"
                      R"("first_wrong_at":"2025-03-01T10:00:00.000","last_wrong_at":"soon"})")
        << noLast;

    // An empty object gives null texts, epoch times and a count of 1.
    const GlobalWrongBookEntry empty{QString(),          QString(),          QString(),
                                     Timestamp::epoch(), Timestamp::epoch(), 1};
    QTest::newRow("empty object") << QByteArray("{}") << empty;
    // Texts are not trimmed, a null module reads as a null string, the number 12 becomes "12", a
    // trailing Z reads as UTC, and a non-string last_wrong_at falls back to first_wrong_at.
    QTest::newRow("texts as they are")
        << QByteArray(R"({"question_uuid":" u1 ","module_key":null,"paper_id":12,)"
                      R"("first_wrong_at":"2025-03-01T10:00:00Z","last_wrong_at":5})")
        << GlobalWrongBookEntry{u" u1 "_s,
                                QString(),
                                u"12"_s,
                                Timestamp::fromDateTime(
                                    QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc())),
                                Timestamp::fromDateTime(
                                    QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc())),
                                1};
}

void TestWrongBook::readsJsonLeniently() {
    QFETCH(QByteArray, json);
    QFETCH(GlobalWrongBookEntry, expected);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    COMPARE_ENTRY(GlobalWrongBookEntry::fromJson(doc.object()), expected);
}

void TestWrongBook::writesJsonInOrder_data() {
    QTest::addColumn<Timestamp>("time");
    QTest::addColumn<QString>("text");
    const Timestamp local = Timestamp::fromDateTime(localTime(14, 5, 9, 120));
    const Timestamp utc = Timestamp::fromDateTime(
        QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 120), QTimeZone::utc()));
    // Local times are written without a zone and with milliseconds; extra microseconds widen the
    // fraction to six digits, and UTC times end in Z.
    QTest::newRow("local") << local << u"2025-03-01T14:05:09.120"_s;
    QTest::newRow("local, microseconds")
        << Timestamp{local.microsSinceEpoch + 500, false} << u"2025-03-01T14:05:09.120500"_s;
    QTest::newRow("utc") << utc << u"2025-03-01T14:05:09.120Z"_s;
}

void TestWrongBook::writesJsonInOrder() {
    QFETCH(Timestamp, time);
    QFETCH(QString, text);
    const GlobalWrongBookEntry e{u"u1"_s, u"reading"_s, u"test2"_s, time, time, 4};
    const QByteArray written = e.toJsonText();

    // Member order is read off the raw text, because a parsed QJsonObject does not keep the
    // written order.
    QStringList keys;
    static const QRegularExpression memberName(uR"re([{,]"([a-z_]+)":)re"_s);
    for (const auto& m : memberName.globalMatch(QString::fromUtf8(written)))
        keys.append(m.captured(1));
    QCOMPARE(keys, (QStringList{u"question_uuid"_s, u"module_key"_s, u"paper_id"_s,
                                u"first_wrong_at"_s, u"last_wrong_at"_s, u"wrong_count"_s}));

    const QJsonObject object = QJsonDocument::fromJson(written).object();
    // The written text parses back to toJson's object, and fromJson turns that object into the
    // same entry.
    QCOMPARE(object, e.toJson());
    QCOMPARE(object.value("first_wrong_at"_L1).toString(), text);
    QCOMPARE(object.value("last_wrong_at"_L1).toString(), text);
    QCOMPARE(object.value("wrong_count"_L1).toInt(), 4);
    COMPARE_ENTRY(GlobalWrongBookEntry::fromJson(object), e);
}

QTEST_GUILESS_MAIN(TestWrongBook)
#include "tst_wrong_book.moc"
