/*
 * Runs the content tool binary as a separate process and checks its exit code, standard output and
 * standard error for the dump, score, check and pack commands. Inputs are fixture files or files
 * made in temporary folders: oversized, malformed or special files, and a complete content tree
 * built by ContentTree. Most check tests pack a clean tree so the manifest matches its media,
 * change one value with withValue, run check, and compare the report lines. The tests expect exit
 * code 0 on success, 1 for bad content and 2 for usage errors.
 */
#include "core/media/media_bundle_manifest.h"
#include "domain/models/listening_paper.h"
#include "support/test_helpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <variant>

#include <sys/stat.h>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

// exitCode stays -1 when the process crashed, so it never equals an expected 0, 1 or 2.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MARLEVO_CONTENT_TOOL), arguments);
    // Waits at most 30 seconds; a tool still running then also yields whatever output it produced
    // so far.
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString fixturePath(const QString& name) {
    return QStringLiteral(MARLEVO_TEST_DATA_DIR "/") + name;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An unreadable file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same text in every display language, each in its own script.
QJsonObject localized() {
    return {{u"zh"_s, u"中文内容"_s},
            {u"en"_s, u"English text"_s},
            {u"es"_s, u"Texto en español"_s},
            {u"ar"_s, u"نص عربي"_s}};
}

// A question with every translation, option A correct, and one media file.
QJsonObject question(const QString& paperId, const QString& category, int number,
                     const QString& mediaKey, const QString& mediaRef) {
    // Option text is French ("Réponse A" and so on), and is_correct is true only for key A.
    QJsonArray options;
    for (const QString& key : {u"A"_s, u"B"_s, u"C"_s}) {
        options.append(QJsonObject{{u"key"_s, key},
                                   {u"text"_s, QString(u"Réponse "_s + key)},
                                   {u"is_correct"_s, key == u"A"},
                                   {u"text_i18n"_s, localized()},
                                   {u"reason_md_i18n"_s, localized()}});
    }
    QJsonObject keySentence;
    // Each language key of the localized texts gets its own {original, translation} pair, e.g.
    // "en" maps to {"Bonjour.", "English text"}.
    const QJsonObject translations = localized();
    for (auto it = translations.constBegin(); it != translations.constEnd(); ++it) {
        keySentence.insert(
            it.key(), QJsonObject{{u"original"_s, u"Bonjour."_s}, {u"translation"_s, it.value()}});
    }
    // The uuid is the paper id plus "-q" and the number, e.g. "listening_test1-q1"; mediaKey is
    // "audio_ref" or "image_ref".
    return {
        {u"question"_s,
         QJsonObject{{u"uuid"_s, QString(paperId + u"-q"_s + QString::number(number))},
                     {u"number"_s, number},
                     {u"category"_s, category},
                     {u"paper_id"_s, paperId},
                     {u"stem"_s, u"Que dit-il ?"_s},
                     {u"stem_i18n"_s, localized()},
                     {mediaKey, mediaRef}}},
        {u"analysis"_s, QJsonObject{{u"transcript_lines"_s,
                                     QJsonArray{QJsonObject{{u"original"_s, u"Bonjour."_s},
                                                            {u"translations"_s, localized()}}}},
                                    {u"full_translation_i18n"_s, localized()},
                                    {u"explanation_md_i18n"_s, localized()},
                                    {u"summary_i18n"_s, localized()},
                                    {u"keywords_i18n"_s, localized()},
                                    {u"key_sentence_i18n"_s, keySentence}}},
        {u"options"_s, options},
    };
}

// A member path inside a JSON document: object keys and array indices.
using JsonPath = QList<std::variant<QString, int>>;

// `node` with the value at `path` replaced; an undefined value removes it.
QJsonValue withValue(const QJsonValue& node, JsonPath path, const QJsonValue& value) {
    // Rebuilds copies down the path and puts them back, since QJson values are changed by value;
    // e.g. {"questions", 1, "options", 1, "is_correct"} replaces one flag and keeps everything
    // else.
    if (path.isEmpty())
        return value;
    const auto step = path.takeFirst();
    if (const int* index = std::get_if<int>(&step)) {
        QJsonArray array = node.toArray();
        // An index at or past the end appends one element, so index 3 on a three-item array adds a
        // fourth.
        if (*index < array.size())
            array[*index] = withValue(array.at(*index), path, value);
        else
            array.append(withValue({}, path, value));
        return array;
    }
    QJsonObject object = node.toObject();
    const QString& key = std::get<QString>(step);
    // Removal applies only when the last step is an object key.
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object[key] = withValue(object.value(key), path, value);
    return object;
}

// A scoring profile whose CEFR labels follow the TCF bands of its scores.
QJsonObject scoring() {
    // One CLB/CEFR range of scores, both bounds included.
    const auto range = [](const char* clb, const char* cefr, int min, int max) {
        return QJsonObject{{u"clb"_s, QString::fromLatin1(clb)},
                           {u"cefr"_s, QString::fromLatin1(cefr)},
                           {u"min_score"_s, min},
                           {u"max_score"_s, max}};
    };
    // A single band covers questions 1 to 39 at 18 points each; the mapping runs from the top
    // range (600-702) down to 0-199.
    return {{u"bands"_s, QJsonArray{QJsonObject{{u"question_start"_s, 1},
                                                {u"question_end"_s, 39},
                                                {u"points_per_question"_s, 18}}}},
            {u"clb_mapping"_s, QJsonArray{range("8", "C2", 600, 702), range("8", "C1", 500, 599),
                                          range("7", "B2", 400, 499), range("5", "B1", 300, 399),
                                          range("3", "A2", 200, 299), range("0", "A1", 0, 199)}}};
}

// A clean content tree in a temporary folder: listening test1 with two
// questions (audio), reading test1 with one question (image), their media,
// and no manifest until pack() writes it.
class ContentTree {
public:
    static constexpr const char* listening = "assets/data/listening_test1.json";
    static constexpr const char* reading = "assets/data/reading_test1.json";
    static constexpr const char* manifest = "assets/data/media_bundle_manifest.json";

    // Each module gets a catalogue file with one item, display id test1, pointing at its paper.
    ContentTree() {
        for (const QString& module : {u"listening"_s, u"reading"_s}) {
            const QString paperId = module + u"_test1"_s;
            const QJsonObject entry{
                {u"display_id"_s, u"test1"_s},
                {u"paper_id"_s, paperId},
                {u"asset_path"_s, QString(u"assets/data/"_s + paperId + u".json"_s)}};
            writeJson(u"assets/data/"_s + module + u"_tests_metadata.json"_s,
                      {{u"items"_s, QJsonArray{entry}}});
        }
        // q01 refers to a bare file name and q02 to a longer path, so both reference forms are
        // read.
        writeJson(
            QString::fromLatin1(listening),
            {{u"paper"_s, QJsonObject{{u"id"_s, u"listening_test1"_s}, {u"scoring"_s, scoring()}}},
             {u"questions"_s, QJsonArray{question(u"listening_test1"_s, u"listening"_s, 1,
                                                  u"audio_ref"_s, u"q01.mp3"_s),
                                         question(u"listening_test1"_s, u"listening"_s, 2,
                                                  u"audio_ref"_s, u"audio/test1/q02.mp3"_s)}}});
        writeJson(
            QString::fromLatin1(reading),
            {{u"paper"_s, QJsonObject{{u"id"_s, u"reading_test1"_s}, {u"scoring"_s, scoring()}}},
             {u"questions"_s, QJsonArray{question(u"reading_test1"_s, u"reading"_s, 1,
                                                  u"image_ref"_s, u"q01.png"_s)}}});
        // Sizes matter to the manifest: "audio q01 " and "audio q02 " are 10 bytes each and "image
        // q01" is 9, the sizes the packed manifest lists.
        write(u"assets/media/listening/test1/q01/audio/q01.mp3"_s, "audio q01 ");
        write(u"assets/media/listening/test1/q02/audio/q02.mp3"_s, "audio q02 ");
        write(u"assets/media/reading/test1/q01/image/q01.png"_s, "image q01");
    }

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) const {
        // Creates the parent folders first, since media sit several levels deep.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        // A failed QVERIFY or QCOMPARE records the failure and returns from this helper only; the
        // caller goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    void writeJson(const QString& relative, const QJsonObject& object) const {
        write(relative, QJsonDocument(object).toJson());
    }
    QJsonObject readJson(const QString& relative) const {
        QFile file(path(relative));
        // A missing file reads as an empty object, so set() on it writes a file holding just the
        // new value.
        return file.open(QIODevice::ReadOnly) ? json::decodeObject(file.readAll()) : QJsonObject();
    }
    void set(const char* relative, const JsonPath& at, const QJsonValue& value) const {
        const QString file = QString::fromLatin1(relative);
        // Rewrites the whole file in indented form; a tree packed before still has a matching
        // manifest because only data files change.
        writeJson(file, withValue(readJson(file), at, value).toObject());
    }
    // Fails the test when the file is not there to remove.
    void remove(const QString& relative) const { QVERIFY(QFile::remove(path(relative))); }

    ToolRun pack(const QStringList& options = {}) const {
        // Extra options follow the root argument, e.g. pack ROOT --output FILE.
        return runTool(QStringList{u"pack"_s, root()} + options);
    }
    ToolRun check() const { return runTool({u"check"_s, root()}); }

private:
    QTemporaryDir m_dir;
};

QStringList lines(const QByteArray& output) {
    // Dropping empty parts hides the trailing newline, so the last element is the summary line.
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

using TreeEdit = std::function<void(const ContentTree&)>;
// QFETCH can carry a std::function column only once its type is declared as a metatype.
Q_DECLARE_METATYPE(TreeEdit)
// Makes a file in the folder given and returns its path.
using FileMaker = std::function<QString(const QString&)>;
Q_DECLARE_METATYPE(FileMaker)

namespace {

// The path is returned even when the file could not be opened.
QString makeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// `count` copies of `element`, comma separated.
QByteArray repeated(const QByteArray& element, int count) {
    // e.g. repeated("{}", 3) gives "{},{},{}"; a count of 0 gives empty bytes.
    QByteArrayList elements;
    elements.fill(element, count);
    return elements.join(',');
}

// A listening paper whose question i has its correct option at keys[i]; the
// correct option's text is the strictly longest where longest[i] is 'L'.
QJsonObject keyedPaper(const QString& keys, const QString& longest = {}) {
    // e.g. keys "ABBC" makes four questions whose correct options are A, B, B and C; media names
    // are padded to two digits, so question 1 refers to "q01.mp3".
    QJsonArray questions;
    for (int i = 0; i < keys.size(); ++i) {
        QJsonObject q = question(u"listening_test1"_s, u"listening"_s, i + 1, u"audio_ref"_s,
                                 u"q%1.mp3"_s.arg(i + 1, 2, 10, QChar(u'0')));
        QJsonArray options = q.value(u"options"_s).toArray();
        for (qsizetype o = 0; o < options.size(); ++o) {
            QJsonObject option = options.at(o).toObject();
            const bool correct = option.value(u"key"_s).toString() == keys.at(i);
            option[u"is_correct"_s] = correct;
            // The default texts "Réponse A", "Réponse B" and "Réponse C" have equal length, so no
            // option is strictly longest unless this line lengthens the correct one; a short or
            // empty `longest` leaves the rest alone.
            if (correct && i < longest.size() && longest.at(i) == u'L')
                option[u"text"_s] = u"Réponse bien plus longue"_s;
            options[o] = option;
        }
        q[u"options"_s] = options;
        questions.append(q);
    }
    return {{u"paper"_s, QJsonObject{{u"id"_s, u"listening_test1"_s}, {u"scoring"_s, scoring()}}},
            {u"questions"_s, questions}};
}

// The lines of a check that contain `text`.
QStringList linesWith(const ToolRun& run, const QString& text) {
    // Only standard output is searched; lines from other checks are left out.
    return lines(run.out).filter(text);
}

} // namespace

class TestContentTool : public QObject {
    Q_OBJECT

private slots:
    void dumpPrintsTheModelAsRead();
    void scorePrintsTheSummary();
    void unreadableFilesFailCleanly_data();
    void unreadableFilesFailCleanly();
    void refusesFilesBeyondTheBounds_data();
    void refusesFilesBeyondTheBounds();
    void usageErrors();
    void helpStatesTheLimits();
    void checkReportsEveryProblem();
    void checkReportsEachFault_data();
    void checkReportsEachFault();
    void packThenCheckPasses();
    void packListsTheMediaTree();
    void packRefusesFilesThatAreNotRegular();
    void checkWarnsOfArrangedKeys_data();
    void checkWarnsOfArrangedKeys();
    void checkAcceptsPictureItems();

private:
    // Shared by every test function of this class; rows use distinct file names so they do not
    // overwrite each other's files.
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
    // The dump must read back as the same paper model as the fixture itself.
    const ToolRun dump = runTool({u"dump"_s, fixturePath(u"paper_small.json"_s)});
    QCOMPARE(dump.exitCode, 0);
    QVERIFY(dump.err.isEmpty());
    const ListeningPaper original =
        ListeningPaper::fromJsonBytes(test::fixture(u"paper_small.json"_s));
    QCOMPARE(ListeningPaper::fromJsonBytes(dump.out), original);

    const QJsonObject q1 =
        json::decodeObject(dump.out).value(u"questions"_s).toArray().at(0).toObject();
    // correct_option_key appears only in the dump, derived from the option flagged correct.
    QCOMPARE(q1.value(u"correct_option_key"_s).toString(), u"A"_s);
    QCOMPARE(q1.value(u"question"_s).toObject().value(u"category"_s).toString(), u"listening"_s);
    QCOMPARE(q1.value(u"question"_s).toObject().value(u"audio_ref"_s).toString(), u"q01.mp3"_s);

    // A dump is already normal: dumping it again gives the same bytes.
    const ToolRun again = runTool({u"dump"_s, write(u"dumped.json"_s, dump.out)});
    QCOMPARE(again.exitCode, 0);
    // Byte equality means dump output is a fixed point.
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
    // reason is matched as a substring of the single error line, so the invalid UTF-8 row leaves
    // the offset open.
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

// An empty paperBytes leaves the paper file uncreated, giving the missing-file case.
void TestContentTool::unreadableFilesFailCleanly() {
    QFETCH(QString, paper);
    QFETCH(QByteArray, paperBytes);
    QFETCH(QByteArray, answersBytes);
    QFETCH(QString, reason);
    const QString paperPath =
        paperBytes.isEmpty() ? m_dir.filePath(paper) : write(paper, paperBytes);
    const QString answersPath = answersBytes.isEmpty() ? fixturePath(u"answers_small.json"_s)
                                                       : write(u"answers.json"_s, answersBytes);
    // With good answers both commands must fail on the paper; with bad answers only score reads
    // them.
    const QList<QStringList> commands =
        answersBytes.isEmpty()
            ? QList<QStringList>{{u"dump"_s, paperPath}, {u"score"_s, paperPath, answersPath}}
            : QList<QStringList>{{u"score"_s, paperPath, answersPath}};
    for (const QStringList& command : commands) {
        const ToolRun r = runTool(command);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        const QString err = QString::fromUtf8(r.err);
        // Exactly one line of error text, naming the faulty file.
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY2(err.contains(answersBytes.isEmpty() ? paperPath : answersPath), qPrintable(err));
    }
}

void TestContentTool::usageErrors() {
    // Each case exits with 2, prints the reason after the program name, then a usage line.
    const QList<std::pair<QStringList, QString>> cases = {
        {{}, u"no command given"_s},
        {{u"dump"_s}, u"dump takes 1 argument, not 0"_s},
        {{u"score"_s, u"a.json"_s}, u"score takes 2 arguments, not 1"_s},
        {{u"x"_s}, u"unknown command x"_s},
        {{u"check"_s}, u"check takes 1 argument, not 0"_s},
        {{u"check"_s, u"a"_s, u"b"_s}, u"check takes 1 argument, not 2"_s},
        {{u"pack"_s}, u"pack takes 1 argument, not 0"_s},
        {{u"pack"_s, u"a"_s, u"--base-url"_s}, u"Missing value after '--base-url'."_s},
        {{u"pack"_s, u"a"_s, u"--zip"_s, u"b"_s}, u"Unknown option 'zip'."_s},
        {{u"dump"_s, u"a.json"_s, u"--output"_s, u"b"_s},
         u"--base-url and --output belong to pack"_s},
    };
    for (const auto& [args, reason] : cases) {
        const ToolRun r = runTool(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        const QStringList err = QString::fromUtf8(r.err).split(u'\n');
        QCOMPARE(err.first(), u"marlevo-content: "_s + reason);
        QVERIFY2(err.at(1).startsWith(u"usage: marlevo-content dump PAPER.json"_s),
                 r.err.constData());
    }
}

void TestContentTool::helpStatesTheLimits() {
    const ToolRun r = runTool({u"--help"_s});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    // The "at\nmost" text expects the help to break its line at that point.
    for (const char* text : {"at most 16777216 bytes (16 MiB)", "at\nmost 20000 JSON objects",
                             "--base-url <URL>", "--output <FILE>", "pack ROOT"})
        QVERIFY2(r.out.contains(text), text);
}

void TestContentTool::refusesFilesBeyondTheBounds_data() {
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<QString>("reason");
    // Every row's file is tried both as a paper for dump and as answers for score.
    QTest::newRow("folder") << FileMaker([](const QString& dir) { return dir; })
                            << u"cannot read: not a regular file"_s;
    // A FIFO without a writer would block the open forever.
    QTest::newRow("fifo") << FileMaker([](const QString& dir) {
        const QString path = dir + u"/fifo.json"_s;
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }) << u"cannot read: not a regular file"_s;
    QTest::newRow("device") << FileMaker([](const QString&) { return u"/dev/zero"_s; })
                            << u"cannot read: not a regular file"_s;
    // 16 MiB plus one byte is 16777217, one over the limit; resize makes the file that large
    // without writing data.
    QTest::newRow("too large") << FileMaker([](const QString& dir) {
        QFile file(dir + u"/large.json"_s);
        if (file.open(QIODevice::WriteOnly))
            file.resize(16 * 1024 * 1024 + 1); // sparse: nothing is written
        return file.fileName();
    }) << u"16777217 bytes, more than the limit of 16777216 bytes"_s;
    // Brackets inside strings do not count.
    QTest::newRow("too many containers") << FileMaker([](const QString& dir) {
        // Containers are the outer object, the array and 19999 empty objects: 20001, one over the
        // limit, while the brackets inside the "x" string add none.
        return makeFile(dir + u"/empty.json"_s,
                        "{\"x\": \"[[{{\", \"questions\": [" + repeated("{}", 19999) + "]}");
    }) << u"more than 20000 JSON objects and arrays"_s;
    QTest::newRow("too many questions") << FileMaker([](const QString& dir) {
        // 501 questions, one over 500; the elements are plain numbers since the count is refused
        // before their content is read.
        return makeFile(dir + u"/questions.json"_s,
                        "{\"questions\": [" + repeated("1", 501) + "]}");
    }) << u"more than 500 questions"_s;
    QTest::newRow("too many options") << FileMaker([](const QString& dir) {
        // The 27 options sit in the second question, so the message names question 2.
        return makeFile(dir + u"/options.json"_s,
                        "{\"questions\": [{}, {\"options\": [" + repeated("{}", 27) + "]}]}");
    }) << u"question 2 has more than 26 options"_s;
    QTest::newRow("too many transcript lines") << FileMaker([](const QString& dir) {
        // 1001 transcript lines, one over 1000.
        return makeFile(dir + u"/lines.json"_s,
                        "{\"questions\": [{\"question\": {\"transcript\": [" +
                            repeated("{}", 1001) + "]}}]}");
    }) << u"question 1 has more than 1000 transcript lines"_s;
}

void TestContentTool::refusesFilesBeyondTheBounds() {
    QFETCH(FileMaker, make);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = make(dir.path());
    const QString paper = fixturePath(u"paper_small.json"_s);
    const QList<QStringList> commands = {{u"dump"_s, path}, {u"score"_s, paper, path}};
    for (const QStringList& command : commands) {
        // The question limits are paper rules, so score is run only for the file-level faults.
        if (command.first() == u"score" && reason.contains(u"question"))
            continue; // an answers file has no questions
        const ToolRun r = runTool(command);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        // The whole error text is compared: program name, path, reason and one newline.
        QCOMPARE(QString::fromUtf8(r.err),
                 u"marlevo-content: "_s + path + u": "_s + reason + u'\n');
    }
}

void TestContentTool::checkReportsEveryProblem() {
    ContentTree tree;
    // Packing first makes the manifest match the media, so the report holds only faults introduced
    // below.
    QCOMPARE(tree.pack().exitCode, 0);
    const char* listening = ContentTree::listening;
    // The reading question takes the uuid of listening q01, a clash across papers.
    tree.set(ContentTree::reading, {u"questions"_s, 0, u"question"_s, u"uuid"_s},
             u"listening_test1-q1"_s);
    // Option B of q02 also becomes correct, next to A.
    tree.set(listening, {u"questions"_s, 1, u"options"_s, 1, u"is_correct"_s}, true);
    // Both q01 gaps, a removed ar option reason and a blank ar summary, are reported on a single
    // line.
    tree.set(listening, {u"questions"_s, 0, u"options"_s, 2, u"reason_md_i18n"_s, u"ar"_s},
             QJsonValue::Undefined);
    tree.set(listening, {u"questions"_s, 0, u"analysis"_s, u"summary_i18n"_s, u"ar"_s}, u"  "_s);
    tree.set(listening, {u"questions"_s, 1, u"question"_s, u"stem_i18n"_s, u"zh"_s},
             u"Que dit-il ?"_s);
    // "audio q02 (longer)" is 18 bytes against the 10 the manifest recorded.
    tree.write(u"assets/media/listening/test1/q02/audio/q02.mp3"_s, "audio q02 (longer)");
    tree.remove(u"assets/media/reading/test1/q01/image/q01.png"_s);

    const ToolRun r = tree.check();
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.isEmpty());
    // Lines come ordered by file and question, then the manifest warning, then the total: 5 errors
    // and 2 warnings.
    const QStringList expected = {
        u"error: assets/data/listening_test1.json q01: no ar translation of option C reason, "
        u"summary"_s,
        u"error: assets/data/listening_test1.json q02: two options marked correct"_s,
        u"warning: assets/data/listening_test1.json q02: zh stem looks like the wrong language"_s,
        u"error: assets/data/listening_test1.json q02: audio file "
        u"assets/media/listening/test1/q02/audio/q02.mp3 has 18 bytes, the manifest says 10"_s,
        u"error: assets/data/reading_test1.json q01: uuid \"listening_test1-q1\" is already "
        u"used by assets/data/listening_test1.json q01"_s,
        u"error: assets/data/reading_test1.json q01: image file "
        u"assets/media/reading/test1/q01/image/q01.png is missing"_s,
        u"warning: assets/data/media_bundle_manifest.json: bundle_version does not match the "
        u"files under assets/media (run marlevo-content pack)"_s,
        u"5 errors, 2 warnings"_s,
    };
    QCOMPARE(lines(r.out), expected);
}

void TestContentTool::checkReportsEachFault_data() {
    QTest::addColumn<TreeEdit>("edit");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("errors");
    const char* listening = ContentTree::listening;
    // Captures by value, so the edit still has its path and value when the row runs later.
    const auto set = [](const char* file, const JsonPath& at, const QJsonValue& value) {
        return TreeEdit([=](const ContentTree& t) { t.set(file, at, value); });
    };

    // The string "true" is not a boolean, so with A's flag replaced no option counts as correct.
    QTest::newRow("no correct option")
        << set(listening, {u"questions"_s, 0, u"options"_s, 0, u"is_correct"_s}, u"true"_s)
        << u"error: assets/data/listening_test1.json q01: no options marked correct"_s << 1;
    // The expected line treats lower-case b as a repeat of B.
    QTest::newRow("repeated option key")
        << set(listening, {u"questions"_s, 0, u"options"_s, 2, u"key"_s}, u"b"_s)
        << u"error: assets/data/listening_test1.json q01: option key b is used twice"_s << 1;
    // A uuid of only whitespace counts as empty.
    QTest::newRow("empty uuid") << set(listening, {u"questions"_s, 1, u"question"_s, u"uuid"_s},
                                       u" "_s)
                                << u"error: assets/data/listening_test1.json q02: uuid is empty"_s
                                << 1;
    // The question's media move to q03 too, where nothing is.
    QTest::newRow("numbers out of order")
        << set(listening, {u"questions"_s, 1, u"question"_s, u"number"_s}, 3)
        << u"error: assets/data/listening_test1.json q03: number 3 where 2 was expected"_s << 3;
    // Index 1 appends a second catalogue item reusing test1; the row expects 2 errors in all.
    QTest::newRow("repeated display id")
        << set("assets/data/reading_tests_metadata.json", {u"items"_s, 1},
               QJsonObject{{u"display_id"_s, u"test1"_s},
                           {u"asset_path"_s, u"assets/data/listening_test1.json"_s}})
        << u"error: assets/data/reading_tests_metadata.json item 2: display id \"test1\" is "
           u"already used by item 1"_s
        << 2;
    // The expected message names the kind of value found, here a number.
    QTest::newRow("catalogue of the wrong kind")
        << set("assets/data/reading_tests_metadata.json", {u"items"_s}, 3)
        << u"error: assets/data/reading_tests_metadata.json: \"items\" must be an array, found a number"_s
        << 1;
    QTest::newRow("paper of the wrong kind")
        << set(ContentTree::reading, {u"questions"_s}, u"none"_s)
        << u"error: assets/data/reading_test1.json: \"questions\" must be an array, found text"_s
        << 1;
    QTest::newRow("paper missing")
        << TreeEdit([](const ContentTree& t) { t.remove(u"assets/data/reading_test1.json"_s); })
        << u"error: assets/data/reading_test1.json: cannot read: No such file or directory "
           u"(listed by assets/data/reading_tests_metadata.json item 1)"_s
        << 1;
    // With paper_id "listening" the reference no longer resolves to a media cache path.
    QTest::newRow("reference without a cache path")
        << set(listening, {u"questions"_s, 0, u"question"_s, u"paper_id"_s}, u"listening"_s)
        << u"error: assets/data/listening_test1.json q01: audio reference \"q01.mp3\" has no "
           u"media cache path (paper_id \"listening\", number 1)"_s
        << 1;
    // The manifest item moves to another file name, so q01's audio is unmatched; 2 errors are
    // expected in all.
    QTest::newRow("reference not in the manifest")
        << set(ContentTree::manifest, {u"items"_s, 0, u"relative_path"_s},
               u"listening/test1/q01/audio/other.mp3"_s)
        << u"error: assets/data/listening_test1.json q01: audio \"q01.mp3\" is not in the "
           u"media bundle manifest (relative_path listening/test1/q01/audio/q01.mp3)"_s
        << 2;
    // The packed tree has three manifest items, so index 3 adds a fourth, whose path climbs out of
    // the cache with "..".
    QTest::newRow("manifest path leaves the cache")
        << set(ContentTree::manifest, {u"items"_s, 3},
               QJsonObject{{u"relative_path"_s, u"listening/../../x.mp3"_s}})
        << u"error: assets/data/media_bundle_manifest.json item 4: relative_path "
           u"\"listening/../../x.mp3\": the relative path leaves the media cache"_s
        << 1;
    QTest::newRow("manifest item repeated")
        << TreeEdit([](const ContentTree& t) {
               // Copies item 1 whole, then appends it as item 4.
               const QJsonObject first = t.readJson(QString::fromLatin1(ContentTree::manifest))
                                             .value(u"items"_s)
                                             .toArray()
                                             .at(0)
                                             .toObject();
               t.set(ContentTree::manifest, {u"items"_s, 3}, first);
           })
        << u"error: assets/data/media_bundle_manifest.json item 4: relative_path "
           u"\"listening/test1/q01/audio/q01.mp3\" is already listed by item 1 (the application "
           u"refuses the manifest)"_s
        << 1;
    QTest::newRow("paper is a fifo")
        << TreeEdit([](const ContentTree& t) {
               // The paper is replaced by a FIFO at the same path, which the catalogue still
               // lists.
               t.remove(u"assets/data/reading_test1.json"_s);
               ::mkfifo(QFile::encodeName(t.path(u"assets/data/reading_test1.json"_s)).constData(),
                        0600);
           })
        << u"error: assets/data/reading_test1.json: cannot read: not a regular file (listed by "
           u"assets/data/reading_tests_metadata.json item 1)"_s
        << 1;
    // The bound checks of dump also apply inside check, which reports them as the paper's error.
    QTest::newRow("paper beyond the bounds")
        << set(ContentTree::reading, {u"questions"_s, 0, u"options"_s},
               QJsonArray::fromVariantList(QVariantList(27, QVariantMap())))
        << u"error: assets/data/reading_test1.json: question 1 has more than 26 options"_s << 1;
    // Ranges are indexed from 0: index 1 is C1 500-599, 2 is B2 400-499, 4 is A2 200-299.
    const JsonPath ranges{u"paper"_s, u"scoring"_s, u"clb_mapping"_s};
    // Raising range 3's top to 500 reaches into C1, which starts at 500.
    QTest::newRow("range across two CEFR levels")
        << set(listening, ranges + JsonPath{2, u"max_score"_s}, 500)
        << u"error: assets/data/listening_test1.json scoring range 3: 400-500 (CLB 7) spans "
           u"B2 (400-499) and C1 (500-599): split it into one range per CEFR level, each with "
           u"CLB 7"_s
        << 1;
    // Raising range 2's top to 600 reaches C2.
    QTest::newRow("range across the top level")
        << set(listening, ranges + JsonPath{1, u"max_score"_s}, 600)
        << u"error: assets/data/listening_test1.json scoring range 2: 500-600 (CLB 8) spans "
           u"C1 (500-599) and C2 (600 and above): split it into one range per CEFR level, each "
           u"with "
           u"CLB 8"_s
        << 1;
    // Range 5 keeps 200-299 but gets the A1 label.
    QTest::newRow("range with the wrong CEFR level")
        << set(listening, ranges + JsonPath{4, u"cefr"_s}, u"A1"_s)
        << u"error: assets/data/listening_test1.json scoring range 5: 200-299 (CLB 3) is "
           u"labelled \"A1\", but its scores are A2 (200-299)"_s
        << 1;
    // The appended item points at a file that does not exist under assets/media.
    QTest::newRow("manifest item without its file")
        << set(ContentTree::manifest, {u"items"_s, 3},
               QJsonObject{{u"relative_path"_s, u"reading/test1/q09/image/q09.png"_s},
                           {u"size_bytes"_s, 4}})
        << u"error: assets/data/media_bundle_manifest.json item 4: "
           u"assets/media/reading/test1/q09/image/q09.png is missing"_s
        << 1;
}

void TestContentTool::checkReportsEachFault() {
    QFETCH(TreeEdit, edit);
    QFETCH(QString, line);
    QFETCH(int, errors);
    ContentTree tree;
    // A clean pack first, so the edit is the only change.
    QCOMPARE(tree.pack().exitCode, 0);
    edit(tree);
    const ToolRun r = tree.check();
    QCOMPARE(r.exitCode, 1);
    const QStringList out = lines(r.out);
    QVERIFY2(out.contains(line), r.out.constData());
    // The summary line must start with the row's exact error count.
    QVERIFY2(out.last().startsWith(QString::number(errors) + u" errors, "_s), r.out.constData());
}

void TestContentTool::packThenCheckPasses() {
    ContentTree tree;
    // Before any pack there is no manifest, which alone makes check fail.
    const ToolRun before = tree.check();
    QCOMPARE(before.exitCode, 1);
    QVERIFY(
        lines(before.out)
            .contains(
                u"error: assets/data/media_bundle_manifest.json: cannot read: No such file or directory"_s));

    QCOMPARE(tree.pack().exitCode, 0);
    const QByteArray packed = readAll(tree.path(QString::fromLatin1(ContentTree::manifest)));
    const ToolRun clean = tree.check();
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(lines(clean.out), QStringList{u"0 errors, 0 warnings"_s});

    // The same size with other bytes: the check still passes, but warns that
    // the manifest is stale, and packing again gives another version.
    tree.write(u"assets/media/listening/test1/q02/audio/q02.mp3"_s, "audio Q02 ");
    // "audio Q02 " differs from the packed bytes but keeps their 10-byte length, so only the
    // stale-version warning is raised.
    const ToolRun stale = tree.check();
    QCOMPARE(stale.exitCode, 0);
    QCOMPARE(lines(stale.out).last(), u"0 errors, 1 warnings"_s);
    QCOMPARE(tree.pack().exitCode, 0);
    const QByteArray repacked = readAll(tree.path(QString::fromLatin1(ContentTree::manifest)));
    const MediaBundleManifest first = MediaBundleManifest::parse(packed);
    const MediaBundleManifest second = MediaBundleManifest::parse(repacked);
    // The same items with a new bundle_version show that the version depends on file contents, not
    // only on paths and sizes.
    QCOMPARE(second.items, first.items);
    QVERIFY(second.bundleVersion != first.bundleVersion);
    QCOMPARE(tree.check().exitCode, 0);

    // A guard failure alone is a warning.
    tree.set(ContentTree::listening,
             {u"questions"_s, 0, u"analysis"_s, u"keywords_i18n"_s, u"ar"_s},
             u"Bonjour, bonjour, bonjour"_s);
    // French repeated under the ar keywords trips the language guard, a warning only, so the exit
    // code stays 0.
    const ToolRun guarded = tree.check();
    QCOMPARE(guarded.exitCode, 0);
    QCOMPARE(lines(guarded.out),
             (QStringList{u"warning: assets/data/listening_test1.json q01: ar keywords looks "
                          u"like the wrong language"_s,
                          u"0 errors, 1 warnings"_s}));

    // Below the TCF scale (0-99) A1 is right too; a paper without a usable
    // profile falls back to the built-in one, whose labels are not checked.
    tree.set(
        ContentTree::listening, {u"paper"_s, u"scoring"_s, u"clb_mapping"_s, 5},
        QJsonObject{
            {u"clb"_s, u"0"_s}, {u"cefr"_s, u" A1 "_s}, {u"min_score"_s, 0}, {u"max_score"_s, 99}});
    // An empty bands list makes the reading scoring unusable.
    tree.set(ContentTree::reading, {u"paper"_s, u"scoring"_s, u"bands"_s}, QJsonArray());
    // Restoring the translations removes the guard warning left from above.
    tree.set(ContentTree::listening, {u"questions"_s, 0, u"analysis"_s, u"keywords_i18n"_s},
             localized());
    QCOMPARE(lines(tree.check().out),
             (QStringList{u"warning: assets/data/reading_test1.json: scoring is not usable (an "
                          u"invalid band, a value of the wrong kind or an empty list): the "
                          u"built-in default profile applies"_s,
                          u"0 errors, 1 warnings"_s}));
    // Removing scoring altogether gives a different warning from an unusable profile.
    tree.set(ContentTree::reading, {u"paper"_s, u"scoring"_s}, QJsonValue::Undefined);
    QCOMPARE(lines(tree.check().out).first(),
             u"warning: assets/data/reading_test1.json: has no scoring: the built-in default "
             u"profile applies"_s);
}

void TestContentTool::packListsTheMediaTree() {
    ContentTree tree;
    // A name with a space and a non-ASCII letter checks URL encoding.
    tree.write(u"assets/media/listening/test1/q02/image/Plan B é.png"_s, "plan");
    // "q2" is not padded to two digits, so the file is left out with a warning.
    tree.write(u"assets/media/listening/test1/q2/audio/q02.mp3"_s, "unpadded");
    // A hidden file is skipped without any message.
    tree.write(u"assets/media/.hidden"_s, "ignored");

    const QString output = tree.path(u"out/manifest.json"_s);
    const QStringList options{u"--base-url"_s, u"https://cdn.example.org/tcf/"_s, u"--output"_s,
                              output};
    const ToolRun r = tree.pack(options);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.err),
             u"marlevo-content: warning: assets/media/listening/test1/q2/audio/q02.mp3: not at "
             u"a media layout path (listening|reading/testN/qNN/audio|image/FILE), left out\n"_s);
    // With --output the manifest goes only to the given path.
    QVERIFY(!QFile::exists(tree.path(QString::fromLatin1(ContentTree::manifest))));

    const QByteArray bytes = readAll(output);
    const MediaBundleManifest manifest = MediaBundleManifest::parse(bytes);
    const auto item = [](const char* module, int number, const char* kind, const QString& path,
                         const QString& url, qint64 size) {
        return MediaBundleItem{.module = QString::fromLatin1(module),
                               .displayId = u"test1"_s,
                               .questionNumber = number,
                               .kind = QString::fromLatin1(kind),
                               .relativePath = path,
                               .publicUrl = u"https://cdn.example.org/tcf/"_s + url,
                               .sizeBytes = size};
    };
    // Items come in path order, and the public URL is the base URL plus the percent-encoded path,
    // e.g. "Plan B é.png" becomes "Plan%20B%20%C3%A9.png".
    QCOMPARE(manifest.items,
             (QList<MediaBundleItem>{
                 item("listening", 1, "audio", u"listening/test1/q01/audio/q01.mp3"_s,
                      u"listening/test1/q01/audio/q01.mp3"_s, 10),
                 item("listening", 2, "audio", u"listening/test1/q02/audio/q02.mp3"_s,
                      u"listening/test1/q02/audio/q02.mp3"_s, 10),
                 item("listening", 2, "image", u"listening/test1/q02/image/Plan B é.png"_s,
                      u"listening/test1/q02/image/Plan%20B%20%C3%A9.png"_s, 4),
                 item("reading", 1, "image", u"reading/test1/q01/image/q01.png"_s,
                      u"reading/test1/q01/image/q01.png"_s, 9)}));
    QCOMPARE(manifest.bundleVersion.size(), 64);
    // No generation time is written, which keeps repeated packs byte-identical.
    QCOMPARE(manifest.generatedAt, QString());
    QVERIFY(bytes.startsWith("{\n  \"bundle_version\": \""));

    // Reproducible: the same tree gives the same bytes.
    QCOMPARE(tree.pack(options).exitCode, 0);
    QCOMPARE(readAll(output), bytes);

    // Without a base URL the public URL is the relative path.
    QCOMPARE(tree.pack().exitCode, 0);
    const MediaBundleManifest plain =
        MediaBundleManifest::parse(readAll(tree.path(QString::fromLatin1(ContentTree::manifest))));
    QCOMPARE(plain.items.at(2).publicUrl, u"listening/test1/q02/image/Plan B é.png"_s);
    // The version stays the same without a base URL, so it does not depend on the public URLs.
    QCOMPARE(plain.bundleVersion, manifest.bundleVersion);
}

void TestContentTool::packRefusesFilesThatAreNotRegular() {
    // Each case puts something other than a regular file where q02's audio belongs; pack must
    // fail, write no manifest, and check must report the same reason.
    const QList<std::pair<QString, std::function<void(const ContentTree&, const QString&)>>> cases =
        {
            {u"a symbolic link; media files must be regular files"_s,
             [](const ContentTree& t, const QString& path) {
                 // A link to a regular file is refused as well.
                 QVERIFY(QFile::link(t.path(u"assets/data/listening_test1.json"_s), path));
             }},
            // A link to a folder is refused too, not followed.
            {u"a symbolic link; media files must be regular files"_s,
             [](const ContentTree& t, const QString& path) {
                 QVERIFY(QFile::link(t.path(u"assets/data"_s), path));
             }},
            {u"not a regular file"_s,
             [](const ContentTree&, const QString& path) {
                 QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             }},
        };
    for (const auto& [reason, make] : cases) {
        ContentTree tree;
        const QString relative = u"assets/media/listening/test1/q02/audio/q02.mp3"_s;
        tree.remove(relative);
        make(tree, tree.path(relative));
        const ToolRun r = tree.pack();
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 u"marlevo-content: "_s + relative + u": "_s + reason + u'\n');
        QVERIFY(!QFile::exists(tree.path(QString::fromLatin1(ContentTree::manifest))));
        // check reports media faults under "assets/media".
        QVERIFY(lines(tree.check().out)
                    .contains(u"error: assets/media: "_s + relative + u": "_s + reason));
    }
    // Nor is the manifest written over anything but a regular file.
    ContentTree tree;
    const QString fifo = tree.path(u"manifest.fifo"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The --output path is a FIFO, so pack must refuse to write there.
    const ToolRun r = tree.pack({u"--output"_s, fifo});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err),
             u"marlevo-content: "_s + fifo + u": cannot write: not a regular file\n"_s);
}

void TestContentTool::checkWarnsOfArrangedKeys_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("longest");
    QTest::addColumn<QStringList>("warnings");
    // Each row has 20 questions, so 19 consecutive pairs, and a third of them, about 6.3, repeat
    // on average; the random-looking row has 5 repeats.
    const QString prefix = u"warning: assets/data/listening_test1.json: "_s;
    // Three options: two consecutive keys match with probability 1/3.
    QTest::newRow("random-looking") << u"ABBCACCABAABCBBACAAB"_s << QString() << QStringList();
    // No key ever repeats, so the repeat count is 0.
    QTest::newRow("never repeating")
        << u"ABCABCABCABCABCABCAB"_s << QString()
        << QStringList{prefix + u"the correct key repeats between consecutive questions 0 "
                                u"times in 19 pairs, where a random key repeats 6.3 times on "
                                u"average; so few repeats have a probability of 0.045 % (below "
                                u"1 %): the keys look arranged, draw the option order again"_s};
    // All 19 pairs repeat.
    QTest::newRow("always the same")
        << u"CCCCCCCCCCCCCCCCCCCC"_s << QString()
        << QStringList{prefix + u"the correct key repeats between consecutive questions 19 "
                                u"times in 19 pairs, where a random key repeats 6.3 times on "
                                u"average; so many repeats have a probability of 8.6e-08 % "
                                u"(below 1 %): the keys look arranged, draw the option order "
                                u"again"_s};
    // Two in six is a third, not more.
    QTest::newRow("longest a third") << u"ABBCAC"_s << u"L..L.."_s << QStringList();
    // 3 of 6 is more than a third; the row above has 2 of 6, exactly a third, and gets no warning.
    QTest::newRow("longest more than a third")
        << u"ABBCAC"_s << u"L..LL."_s
        << QStringList{prefix + u"the correct option is the strictly longest in 3 of 6 "
                                u"questions with written options (more than a third): the "
                                u"length gives the key away"_s};
}

void TestContentTool::checkWarnsOfArrangedKeys() {
    QFETCH(QString, keys);
    QFETCH(QString, longest);
    QFETCH(QStringList, warnings);
    ContentTree tree;
    // Overwrites the listening paper with the keyed one; the tree is not packed, so other report
    // lines are ignored.
    tree.writeJson(QString::fromLatin1(ContentTree::listening), keyedPaper(keys, longest));
    const ToolRun r = tree.check();
    // Only the two warnings under test are compared, in the order the tool prints them.
    QStringList found = linesWith(r, u"correct key repeats"_s);
    found += linesWith(r, u"strictly longest"_s);
    QCOMPARE(found, warnings);
}

void TestContentTool::checkAcceptsPictureItems() {
    ContentTree tree;
    // Packs first so the only changes are to q01's options and transcript.
    QCOMPARE(tree.pack().exitCode, 0);
    // q01 becomes a picture item: its options have no text, the transcript
    // holds the propositions.
    const char* listening = ContentTree::listening;
    // Transcript index 0 keeps the original line; the A, b and C propositions become indices 1, 2
    // and 3.
    QJsonArray transcript{tree.readJson(QString::fromLatin1(listening))
                              .value(u"questions"_s)[0][u"analysis"_s][u"transcript_lines"_s]
                              .toArray()
                              .at(0)};
    for (const QString& key : {u"A"_s, u"b"_s, u"C"_s}) {
        // Any separator and either case of the key, as the review screen reads them.
        const QString separator = key == u"b" ? u") "_s : u". "_s;
        transcript.append(QJsonObject{
            {u"original"_s, QString(key + separator + u"Il pleut sur la ville."_s)},
            {u"translations"_s,
             QJsonObject{{u"zh"_s, QString(key + separator + u"城里在下雨。"_s)},
                         {u"en"_s, QString(key + separator + u"It is raining in town."_s)},
                         {u"es"_s, QString(key + separator + u"Llueve en la ciudad."_s)},
                         {u"ar"_s, QString(key + separator + u"إنها تمطر في المدينة."_s)}}}});
    }
    // The options lose their text and translations, so each must be found through a transcript
    // line starting with its key.
    tree.set(listening, {u"questions"_s, 0, u"analysis"_s, u"transcript_lines"_s}, transcript);
    for (int o = 0; o < 3; ++o) {
        tree.set(listening, {u"questions"_s, 0, u"options"_s, o, u"text"_s}, u""_s);
        tree.set(listening, {u"questions"_s, 0, u"options"_s, o, u"text_i18n"_s},
                 QJsonValue::Undefined);
    }
    // "b) " and "A. " both count as proposition prefixes, so the picture item passes.
    QCOMPARE(lines(tree.check().out), QStringList{u"0 errors, 0 warnings"_s});

    // Without the line of C in French, nor its Spanish translation.
    transcript[3] = QJsonObject{{u"original"_s, u"Il pleut sur la ville."_s},
                                {u"translations"_s, transcript.at(3)[u"translations"_s]}};
    // Index 3, option C's line, loses its "C. " prefix, so option C has no text from anywhere.
    tree.set(listening, {u"questions"_s, 0, u"analysis"_s, u"transcript_lines"_s}, transcript);
    // B's es translation loses its prefix, so B lacks an es text while its other languages still
    // match.
    tree.set(
        listening,
        {u"questions"_s, 0, u"analysis"_s, u"transcript_lines"_s, 2, u"translations"_s, u"es"_s},
        u"Llueve en la ciudad."_s);
    const ToolRun r = tree.check();
    QCOMPARE(r.exitCode, 1);
    // Only the q01 lines are compared, C's error first, then B's.
    QCOMPARE(linesWith(r, u" q01: "_s),
             (QStringList{u"error: assets/data/listening_test1.json q01: option C has no text "
                          u"and no transcript line \"C. ...\""_s,
                          u"error: assets/data/listening_test1.json q01: no es translation of "
                          u"option B text (nor a transcript line \"B. ...\")"_s}));
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestContentTool)
#include "tst_content_tool.moc"
