// marlevo-media: makes the media of the sample content pack from its texts.
//
//   marlevo-media ROOT [--only PAPER_ID[/qNN]]... [--output DIR] [--lexicon FILE]
//                      [--print-speech]
//
// Reads the papers listed in ROOT/assets/data/{listening,reading}_tests_metadata.json
// and writes, under ROOT/assets/media (or DIR):
//   listening/testN/qNN/audio/qNN.mp3  the clip spoken by espeak-ng: the transcript, then
//                                      the stem; for a picture item the stem, then the
//                                      propositions A to D
//   listening/testN/qNN/image/qNN.png  a picture of the scene (questions with a picture)
//   reading/testN/qNN/image/qNN.png    the passage drawn as its document
// Before speaking anything it asks espeak-ng how it reads each word and stops
// when a word would be read with English phonemes and the pronunciation
// lexicon (ROOT/tools/media/pronunciation.txt) does not respell it. It prints
// each clip's duration and warns about C1/C2 clips outside 60-120 s.
// The output depends only on the inputs: running it twice gives the same bytes.
//
// Exit status: 0 on success, 1 when a medium cannot be made, 2 on a usage error.

#include "compact_png.h"
#include "documents.h"
#include "media_question.h"
#include "page.h"
#include "pictures.h"
#include "speech.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace marlevo::media;
using namespace Qt::Literals::StringLiterals;

namespace {

// Kept apart from ToolError so run can print the usage line and exit with status 2 instead of 1.
struct UsageError {
    QString message;
};

struct Options {
    QString root;
    QString output;
    QString lexicon;
    bool printSpeech = false;
    // PAPER_ID -> question numbers (empty: the whole paper).
    QMap<QString, QSet<int>> only;
};

struct Paper {
    QString id;
    QList<MediaQuestion> questions;
};

// Appends the newline and writes UTF-8, so accented text reaches the terminal intact.
void printLine(FILE* stream, const QString& line) {
    std::fputs(qUtf8Printable(line + u'\n'), stream);
}

// --help prints the help and ends the process here with status 0.
Options parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Makes the audio and images of the sample content pack from its papers."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"ROOT"_s, u"The repository (assets/data, assets/media)."_s);
    const QCommandLineOption only(u"only"_s, u"Make only this paper or question (repeatable)."_s,
                                  u"PAPER_ID[/qNN]"_s);
    const QCommandLineOption output(u"output"_s, u"Write here instead of ROOT/assets/media."_s,
                                    u"DIR"_s);
    const QCommandLineOption lexicon(
        u"lexicon"_s, u"Pronunciation lexicon (default ROOT/tools/media/pronunciation.txt)."_s,
        u"FILE"_s);
    const QCommandLineOption printSpeech(
        u"print-speech"_s,
        u"Print what each clip says, as handed to espeak-ng, and make nothing."_s);
    parser.addOptions({only, output, lexicon, printSpeech});
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(u"help"_s)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        std::exit(0);
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError{u"ROOT is missing"_s};
    if (positional.size() > 1)
        throw UsageError{u"unexpected argument "_s + positional[1]};

    Options options;
    options.root = positional.first();
    options.printSpeech = parser.isSet(printSpeech);
    // "reading3/q07" selects question 7 of paper "reading3", while "reading3" alone leaves an
    // empty set, meaning the whole paper. Repeats for one paper add to the same set, so once any
    // qNN is given for a paper only the listed numbers are made.
    static const QRegularExpression onlyPattern(u"^([A-Za-z0-9_]+)(?:/q(\\d{1,3}))?$"_s);
    for (const QString& value : parser.values(only)) {
        const QRegularExpressionMatch match = onlyPattern.match(value);
        if (!match.hasMatch())
            throw UsageError{u"--only takes PAPER_ID or PAPER_ID/qNN, not "_s + value};
        QSet<int>& numbers = options.only[match.captured(1)];
        if (match.hasCaptured(2))
            numbers.insert(match.captured(2).toInt());
    }
    // The output directory and lexicon default to paths under ROOT.
    options.output = parser.isSet(output) ? parser.value(output)
                                          : QDir(options.root).filePath(u"assets/media"_s);
    options.lexicon = parser.isSet(lexicon)
                          ? parser.value(lexicon)
                          : QDir(options.root).filePath(u"tools/media/pronunciation.txt"_s);
    return options;
}

QJsonObject readJsonObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError{path + u": cannot read: "_s + file.errorString()};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ToolError{path + u": not a JSON object: "_s + error.errorString()};
    return document.object();
}

// The paper files listed by the two catalogues, in catalogue order.
QList<std::pair<QString, QString>> cataloguedPapers(const QDir& root) {
    // The listening catalogue is read before the reading one. Each asset_path is resolved against
    // ROOT.
    QList<std::pair<QString, QString>> papers;
    for (const QString& name :
         {u"listening_tests_metadata.json"_s, u"reading_tests_metadata.json"_s}) {
        const QString path = root.filePath(u"assets/data/"_s + name);
        const QJsonArray items = readJsonObject(path).value(u"items"_s).toArray();
        for (const QJsonValue& item : items) {
            const QString paperId = item[u"paper_id"_s].toString();
            const QString assetPath = item[u"asset_path"_s].toString();
            if (paperId.isEmpty() || assetPath.isEmpty())
                throw ToolError{path + u": an item lacks paper_id or asset_path"_s};
            papers.append({paperId, root.filePath(assetPath)});
        }
    }
    return papers;
}

// Absent fields read as empty strings, 0 or empty lists, because indexing a JSON value by a
// missing key yields an undefined value and the chain continues on it.
Paper readPaper(const QString& paperId, const QString& path) {
    const QJsonObject object = readJsonObject(path);
    Paper paper{paperId, {}};
    const QJsonArray questions = object.value(u"questions"_s).toArray();
    for (const QJsonValue& entry : questions) {
        const QJsonObject question = entry[u"question"_s].toObject();
        MediaQuestion media;
        media.paperId = paperId;
        media.number = question.value(u"number"_s).toInt();
        media.stem = question.value(u"stem"_s).toString();
        media.audioRef = question.value(u"audio_ref"_s).toString();
        media.imageRef = question.value(u"image_ref"_s).toString();
        const QJsonArray lines = entry[u"analysis"_s][u"transcript_lines"_s].toArray();
        for (const QJsonValue& line : lines)
            media.lines.append({line[u"original"_s].toString(), line[u"speaker"_s].toString()});
        const QJsonValue picture = entry[u"picture"_s];
        // Set for any picture object, even one without emoji. makeMedia refuses an image_ref whose
        // listening question has no emoji.
        media.hasPicture = picture.isObject();
        const QJsonArray emoji = picture[u"emoji"_s].toArray();
        for (const QJsonValue& e : emoji)
            media.emoji.append(e.toString());
        media.sign = {picture[u"sign"_s][u"text"_s].toString(),
                      picture[u"sign"_s][u"symbol"_s].toString()};
        const QJsonValue document = entry[u"document"_s];
        media.documentKind = document[u"kind"_s].toString();
        media.documentHeading = document[u"heading"_s].toString();
        // A count that is not a whole number reads as -1, which the layout rejects.
        const QJsonArray paragraphs = document[u"paragraphs"_s].toArray();
        for (const QJsonValue& count : paragraphs)
            media.paragraphs.append(count.toInt(-1));
        // A missing number reads as 0 and is rejected here.
        if (media.number <= 0)
            throw ToolError{path + u": a question has no number"_s};
        paper.questions.append(media);
    }
    return paper;
}

// Any id containing "reading" belongs to the reading module; every other id is listening.
QString moduleOf(const QString& paperId) {
    return paperId.contains(u"reading"_s) ? u"reading"_s : u"listening"_s;
}

// Keeps only the digits, so "reading_12" becomes "test12".
QString displayIdOf(const QString& paperId) {
    static const QRegularExpression digits(u"\\D"_s);
    return u"test"_s + QString(paperId).remove(digits);
}

// Paper "listening_2", question 7 gives "listening/test2/q07". Numbers of 100 and more keep their
// three digits.
QString questionDir(const MediaQuestion& question) {
    return moduleOf(question.paperId) + u'/' + displayIdOf(question.paperId) + u"/q"_s +
           QString::number(question.number).rightJustified(2, u'0');
}

// A reference must be a bare file name without path separators or a leading dot, so every file
// lands inside its question's folder.
QString checkedFileName(const MediaQuestion& question, const QString& reference) {
    if (reference.isEmpty() || reference.contains(u'/') || reference.contains(u'\\') ||
        reference.startsWith(u'.'))
        throw ToolError{question.paperId + u" q"_s + QString::number(question.number) +
                        u": unusable media reference \""_s + reference + u'"'};
    return reference;
}

class Writer {
public:
    explicit Writer(QString output)
        : m_output(std::move(output)) {}

    // Writes the file unless it already holds these bytes.
    void write(const QString& relativePath, const QByteArray& bytes) {
        const QString path = QDir(m_output).filePath(relativePath);
        QFile existing(path);
        // When the file does not exist, the open fails and the bytes are written.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
            ++m_unchanged;
            return;
        }
        existing.close();
        // Creates any missing parent folders of the target.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw ToolError{path + u": cannot create its directory"_s};
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the previous file in place.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw ToolError{path + u": cannot write: "_s + file.errorString()};
        ++m_written;
        printLine(stdout, u"wrote "_s + relativePath);
    }

    int written() const { return m_written; }
    int unchanged() const { return m_unchanged; }

private:
    QString m_output;
    int m_written = 0;
    int m_unchanged = 0;
};

QString where(const MediaQuestion& question) {
    return question.paperId + u" q"_s + QString::number(question.number);
}

bool isListening(const MediaQuestion& question) {
    return moduleOf(question.paperId) == u"listening";
}

// C1/C2 questions of a listening paper, whose clips last 60 to 120 s.
constexpr int kFirstLongClip = 30;
constexpr int kLastLongClip = 39;
constexpr double kShortestLongClip = 60;
constexpr double kLongestLongClip = 120;

struct Counts {
    int warnings = 0;
};

// Makes the audio before the image. Any ToolError is thrown again with the paper and question in
// front of its message.
void makeMedia(const MediaQuestion& question, const Lexicon& lexicon, Writer& writer,
               Counts& counts) {
    const QString dir = questionDir(question);
    try {
        if (!question.audioRef.isEmpty()) {
            const QString name = checkedFileName(question, question.audioRef);
            const Clip clip = renderQuestionAudio(question, lexicon);
            writer.write(dir + u"/audio/"_s + name, clip.mp3);
            const QString seconds = QString::number(clip.seconds, 'f', 1);
            printLine(stdout, where(question) + u": clip "_s + seconds + u" s"_s);
            // Only listening questions 30 to 39 are checked. For example, a 58.4 s clip prints a
            // warning and adds to counts.warnings but is still written.
            if (isListening(question) && question.number >= kFirstLongClip &&
                question.number <= kLastLongClip &&
                (clip.seconds < kShortestLongClip || clip.seconds > kLongestLongClip)) {
                ++counts.warnings;
                printLine(stdout, u"warning: "_s + where(question) + u": the clip lasts "_s +
                                      seconds + u" s; C1/C2 clips last 60 to 120 s"_s);
            }
        }
        if (!question.imageRef.isEmpty()) {
            const QString name = checkedFileName(question, question.imageRef);
            QImage image;
            // Reading questions draw their document. Listening questions draw their emoji picture,
            // given the zero-based question index.
            if (!isListening(question))
                image = renderDocument(question);
            else if (!question.emoji.isEmpty())
                image = renderPicture(question.emoji, question.sign, question.number - 1);
            else
                throw ToolError{u"image_ref without a picture to draw"_s};
            writer.write(dir + u"/image/"_s + name, compactPng(image));
        }
    } catch (const ToolError& error) {
        throw ToolError{where(question) + u": "_s + error.message};
    }
}

// Takes the first language switch in the phonemes that is not "(fr)". "(en)" reads as English, and
// any other code is shown in quotes.
QString languageOf(const QString& phonemes) {
    static const QRegularExpression languageSwitch(u"\\((?!fr\\))([a-z-]+)\\)"_s);
    const QString code = languageSwitch.match(phonemes).captured(1);
    return code == u"en" ? u"English"_s : u"\""_s + code + u"\""_s;
}

// Asks espeak-ng how it reads every word the clips will say, before any clip
// is made; prints each word it would read with foreign phonemes. Returns the
// number of such words.
int checkSpeech(const QList<const MediaQuestion*>& questions, const Lexicon& lexicon,
                const QString& lexiconPath, Counts& counts) {
    // Each question's word list is kept, so every finding names the question that says the word.
    QList<std::pair<const MediaQuestion*, QStringList>> wordsOf;
    QStringList allWords;
    for (const MediaQuestion* question : questions) {
        if (question->audioRef.isEmpty())
            continue;
        // Counted as a warning only; checking goes on.
        if (question->hasPicture && pictureItemPropositions(question->lines).isEmpty()) {
            ++counts.warnings;
            printLine(stdout, u"warning: "_s + where(*question) +
                                  u": a picture whose transcript is not the four propositions "
                                  u"\"A. \" to \"D. \": the clip reads it as a dialogue"_s);
        }
        QStringList words;
        try {
            for (const Utterance& utterance : clipScript(*question, lexicon))
                words += spokenWords(utterance.text);
        } catch (const ToolError& error) {
            throw ToolError{where(*question) + u": "_s + error.message};
        }
        // Duplicates are removed within one question only. A word shared by two questions is
        // reported, and counted, once for each.
        words.removeDuplicates();
        allWords += words;
        wordsOf.append({question, words});
    }
    allWords.removeDuplicates();
    PronunciationCheck check;
    check.foreignWords(allWords); // one espeak-ng run for the whole selection
    int foreign = 0;
    for (const auto& [question, words] : wordsOf) {
        for (const PronunciationCheck::Finding& finding : check.foreignWords(words)) {
            ++foreign;
            printLine(stderr, u"error: "_s + where(*question) + u": espeak-ng reads \""_s +
                                  finding.word + u"\" with "_s + languageOf(finding.phonemes) +
                                  u" phonemes ("_s + finding.phonemes + u"); respell it in "_s +
                                  lexiconPath);
        }
    }
    return foreign;
}

int run(const QStringList& arguments) {
    Options options;
    try {
        options = parseOptions(arguments);
    } catch (const UsageError& error) {
        printLine(stderr, u"marlevo-media: "_s + error.message);
        printLine(stderr, u"usage: marlevo-media ROOT [--only PAPER_ID[/qNN]]... [--output DIR] "
                          u"[--lexicon FILE] [--print-speech]"_s);
        // Only a usage error leads to exit status 2 here. The --only checks below return 2 as
        // well.
        return 2;
    }
    try {
        requireFonts();
        const QDir root(options.root);
        QList<Paper> papers;
        for (const auto& [paperId, path] : cataloguedPapers(root)) {
            // Without --only every catalogued paper is read; otherwise only the named ones are.
            if (options.only.isEmpty() || options.only.contains(paperId))
                papers.append(readPaper(paperId, path));
        }
        // Every --only must name something that exists.
        for (auto it = options.only.constBegin(); it != options.only.constEnd(); ++it) {
            const auto paper = std::find_if(papers.cbegin(), papers.cend(),
                                            [&](const Paper& p) { return p.id == it.key(); });
            if (paper == papers.cend()) {
                printLine(stderr,
                          u"marlevo-media: no paper "_s + it.key() + u" in the catalogues"_s);
                // An unknown paper or question stops the run before anything is read aloud or
                // written.
                return 2;
            }
            for (int number : it.value()) {
                if (std::none_of(paper->questions.cbegin(), paper->questions.cend(),
                                 [&](const MediaQuestion& q) { return q.number == number; })) {
                    printLine(stderr, u"marlevo-media: "_s + it.key() + u" has no question "_s +
                                          QString::number(number));
                    return 2;
                }
            }
        }
        // These are pointers into papers, which must not change while selected is in use.
        QList<const MediaQuestion*> selected;
        for (const Paper& paper : papers) {
            const QSet<int> numbers = options.only.value(paper.id);
            for (const MediaQuestion& question : paper.questions) {
                if (numbers.isEmpty() || numbers.contains(question.number))
                    selected.append(&question);
            }
        }

        // The timer covers loading the lexicon, the speech check and making the media.
        QElapsedTimer timer;
        timer.start();
        const Lexicon lexicon = Lexicon::load(options.lexicon);
        // Prints each clip's script and returns 0 without checking pronunciation or writing any
        // file.
        if (options.printSpeech) {
            for (const MediaQuestion* question : selected) {
                if (question->audioRef.isEmpty())
                    continue;
                try {
                    for (const Utterance& utterance : clipScript(*question, lexicon))
                        printLine(stdout, where(*question) + u": "_s + utterance.text);
                } catch (const ToolError& error) {
                    throw ToolError{where(*question) + u": "_s + error.message};
                }
            }
            return 0;
        }
        Counts counts;
        const int foreign = checkSpeech(selected, lexicon, options.lexicon, counts);
        // Any foreign word stops the run before a single file is written.
        if (foreign > 0) {
            printLine(stderr, u"marlevo-media: "_s + QString::number(foreign) +
                                  u" word(s) would be read with foreign phonemes; nothing made"_s);
            return 1;
        }
        Writer writer(options.output);
        for (const MediaQuestion* question : selected)
            makeMedia(*question, lexicon, writer, counts);
        printLine(stdout, QString::number(writer.written()) + u" written, "_s +
                              QString::number(writer.unchanged()) + u" unchanged, "_s +
                              QString::number(counts.warnings) + u" warning(s) in "_s +
                              QString::number(double(timer.elapsed()) / 1000.0, 'f', 1) + u" s"_s);
        return 0;
    } catch (const ToolError& error) {
        printLine(stderr, u"marlevo-media: "_s + error.message);
        return 1;
    }
}

} // namespace

// The offscreen platform is set only when none is chosen in the environment, and before
// QGuiApplication is built, so a user's own choice still wins.
int main(int argc, char** argv) {
    // Drawing needs a GUI application but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(QCoreApplication::arguments());
}
