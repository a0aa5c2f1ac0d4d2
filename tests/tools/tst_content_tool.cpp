#include "domain/models/listening_paper.h"
#include "support/test_helpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MARLEVO_CONTENT_TOOL), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString fixturePath(const QString& name) {
    return qEnvironmentVariable("MARLEVO_TEST_DATA") + u'/' + name;
}

} // namespace

class TestContentTool : public QObject {
    Q_OBJECT

private slots:
    void dumpPrintsTheModelAsRead();
    void scorePrintsTheSummary();
    void unreadableFilesFailCleanly_data();
    void unreadableFilesFailCleanly();
    void usageErrors();

private:
    QTemporaryDir m_dir;
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
};

void TestContentTool::dumpPrintsTheModelAsRead() {
    const ToolRun dump = runTool({u"dump"_s, fixturePath(u"paper_small.json"_s)});
    QCOMPARE(dump.exitCode, 0);
    QVERIFY(dump.err.isEmpty());
    const ListeningPaper original =
        ListeningPaper::fromJsonBytes(test::fixture(u"paper_small.json"_s));
    QCOMPARE(ListeningPaper::fromJsonBytes(dump.out), original);

    const QJsonObject q1 =
        json::decodeObject(dump.out).value(u"questions"_s).toArray().at(0).toObject();
    QCOMPARE(q1.value(u"correct_option_key"_s).toString(), u"A"_s);
    QCOMPARE(q1.value(u"question"_s).toObject().value(u"category"_s).toString(), u"listening"_s);
    QCOMPARE(q1.value(u"question"_s).toObject().value(u"audio_ref"_s).toString(), u"q01.mp3"_s);

    // A dump is already normal: dumping it again gives the same bytes.
    const ToolRun again = runTool({u"dump"_s, write(u"dumped.json"_s, dump.out)});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, dump.out);
}

void TestContentTool::scorePrintsTheSummary() {
    const ToolRun score = runTool(
        {u"score"_s, fixturePath(u"paper_small.json"_s), fixturePath(u"answers_small.json"_s)});
    QCOMPARE(score.exitCode, 0);
    const QJsonObject summary = json::decodeObject(score.out);
    // q-001 "a" is right (10), q-002 wrong, q-003 (number 3.7 read as 3) right (20),
    // q-004 has no correct option; the answer for an unknown uuid is ignored.
    QCOMPARE(summary, (QJsonObject{{u"weighted_score"_s, 30},
                                   {u"max_score"_s, 60},
                                   {u"clb_level"_s, u"2"_s},
                                   {u"cefr_level"_s, u"A1"_s},
                                   {u"correct_count"_s, 2},
                                   {u"answered_count"_s, 4},
                                   {u"total_questions"_s, 4}}));

    const ToolRun none =
        runTool({u"score"_s, fixturePath(u"paper_small.json"_s), write(u"none.json"_s, "{}")});
    QCOMPARE(json::decodeObject(none.out).value(u"answered_count"_s).toInt(), 0);
    QCOMPARE(json::decodeObject(none.out).value(u"clb_level"_s).toString(), u"2"_s);
}

void TestContentTool::unreadableFilesFailCleanly_data() {
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QByteArray>("paperBytes");
    QTest::addColumn<QByteArray>("answersBytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing paper")
        << u"missing.json"_s << QByteArray() << QByteArray() << u"cannot read"_s;
    QTest::newRow("invalid json") << u"bad.json"_s << QByteArray("{\"paper\": {\"id\": 1,}")
                                  << QByteArray() << u"invalid JSON at offset 20"_s;
    QTest::newRow("not utf-8") << u"latin1.json"_s << QByteArray("{\"paper\": {\"id\": \"\xe9\"}}")
                               << QByteArray() << u"invalid JSON at offset"_s;
    QTest::newRow("wrong kind") << u"kind.json"_s << QByteArray("{\"questions\": 3}")
                                << QByteArray() << u"\"questions\" must be an array"_s;
    QTest::newRow("answers not an object")
        << u"good.json"_s << test::fixture(u"paper_small.json"_s) << QByteArray("[\"A\"]")
        << u"answers.json: the top level must be a JSON object"_s;
}

void TestContentTool::unreadableFilesFailCleanly() {
    QFETCH(QString, paper);
    QFETCH(QByteArray, paperBytes);
    QFETCH(QByteArray, answersBytes);
    QFETCH(QString, reason);
    const QString paperPath =
        paperBytes.isEmpty() ? m_dir.filePath(paper) : write(paper, paperBytes);
    const QString answersPath = answersBytes.isEmpty() ? fixturePath(u"answers_small.json"_s)
                                                       : write(u"answers.json"_s, answersBytes);
    const QList<QStringList> commands =
        answersBytes.isEmpty()
            ? QList<QStringList>{{u"dump"_s, paperPath}, {u"score"_s, paperPath, answersPath}}
            : QList<QStringList>{{u"score"_s, paperPath, answersPath}};
    for (const QStringList& command : commands) {
        const ToolRun r = runTool(command);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        const QString err = QString::fromUtf8(r.err);
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY2(err.contains(answersBytes.isEmpty() ? paperPath : answersPath), qPrintable(err));
    }
}

void TestContentTool::usageErrors() {
    for (const QStringList& args : {QStringList{}, QStringList{u"dump"_s},
                                    QStringList{u"score"_s, u"a.json"_s}, QStringList{u"x"_s}}) {
        const ToolRun r = runTool(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.startsWith("usage: "));
    }
}

QTEST_GUILESS_MAIN(TestContentTool)
#include "tst_content_tool.moc"
