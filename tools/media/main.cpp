// marlevo-media: makes the media of the sample content pack from its texts.
//
//   marlevo-media ROOT [--only PAPER_ID[/qNN]]... [--output DIR]
//
// Reads the papers listed in ROOT/assets/data/{listening,reading}_tests_metadata.json
// and writes, under ROOT/assets/media (or DIR):
//   listening/testN/qNN/audio/qNN.mp3  the transcript spoken by espeak-ng, then the stem
//   listening/testN/qNN/image/qNN.png  a picture of the scene (questions with emoji)
//   reading/testN/qNN/image/qNN.png    the passage drawn as its document
// The output depends only on the inputs: running it twice gives the same bytes.
//
// Exit status: 0 on success, 1 when a medium cannot be made, 2 on a usage error.

#include "compact_png.h"
#include "documents.h"
#include "media_question.h"
#include "page.h"
#include "pictures.h"
#include "speech.h"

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
#include <optional>

using namespace marlevo::media;
using namespace Qt::Literals::StringLiterals;

namespace {

struct UsageError {
    QString message;
};

struct Options {
    QString root;
    QString output;
    // PAPER_ID -> question numbers (empty: the whole paper).
    QMap<QString, QSet<int>> only;
};

struct Paper {
    QString id;
    QList<MediaQuestion> questions;
};

void printLine(FILE* stream, const QString& line) {
    std::fputs(qUtf8Printable(line + u'\n'), stream);
}

Options parseOptions(const QStringList& arguments) {
    Options options;
    static const QRegularExpression onlyPattern(u"^([A-Za-z0-9_]+)(?:/q(\\d{1,3}))?$"_s);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--only" || argument == u"--output") {
            if (i + 1 >= arguments.size())
                throw UsageError{argument + u" needs a value"_s};
            const QString value = arguments[++i];
            if (argument == u"--output") {
                options.output = value;
                continue;
            }
            const QRegularExpressionMatch match = onlyPattern.match(value);
            if (!match.hasMatch())
                throw UsageError{u"--only takes PAPER_ID or PAPER_ID/qNN, not "_s + value};
            QSet<int>& numbers = options.only[match.captured(1)];
            if (match.hasCaptured(2))
                numbers.insert(match.captured(2).toInt());
        } else if (argument.startsWith(u'-')) {
            throw UsageError{u"unknown option "_s + argument};
        } else if (options.root.isEmpty()) {
            options.root = argument;
        } else {
            throw UsageError{u"unexpected argument "_s + argument};
        }
    }
    if (options.root.isEmpty())
        throw UsageError{u"ROOT is missing"_s};
    if (options.output.isEmpty())
        options.output = QDir(options.root).filePath(u"assets/media"_s);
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

Paper readPaper(const QString& paperId, const QString& path) {
    const QJsonObject object = readJsonObject(path);
    Paper paper{paperId, {}};
    for (const QJsonValue& entry : object.value(u"questions"_s).toArray()) {
        const QJsonObject question = entry[u"question"_s].toObject();
        MediaQuestion media;
        media.paperId = paperId;
        media.number = question.value(u"number"_s).toInt();
        media.stem = question.value(u"stem"_s).toString();
        media.audioRef = question.value(u"audio_ref"_s).toString();
        media.imageRef = question.value(u"image_ref"_s).toString();
        for (const QJsonValue& line : entry[u"analysis"_s][u"transcript_lines"_s].toArray())
            media.lines.append({line[u"original"_s].toString(), line[u"speaker"_s].toString()});
        for (const QJsonValue& emoji : entry[u"picture"_s][u"emoji"_s].toArray())
            media.emoji.append(emoji.toString());
        media.documentKind = entry[u"document"_s][u"kind"_s].toString();
        media.documentHeading = entry[u"document"_s][u"heading"_s].toString();
        if (media.number <= 0)
            throw ToolError{path + u": a question has no number"_s};
        paper.questions.append(media);
    }
    return paper;
}

QString moduleOf(const QString& paperId) {
    return paperId.contains(u"reading"_s) ? u"reading"_s : u"listening"_s;
}

QString displayIdOf(const QString& paperId) {
    static const QRegularExpression digits(u"\\D"_s);
    return u"test"_s + QString(paperId).remove(digits);
}

QString questionDir(const MediaQuestion& question) {
    return moduleOf(question.paperId) + u'/' + displayIdOf(question.paperId) + u"/q"_s +
           QString::number(question.number).rightJustified(2, u'0');
}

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
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
            ++m_unchanged;
            return;
        }
        existing.close();
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw ToolError{path + u": cannot create its directory"_s};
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

void makeMedia(const MediaQuestion& question, Writer& writer) {
    const QString dir = questionDir(question);
    const bool reading = moduleOf(question.paperId) == u"reading";
    const auto where = [&]() -> QString {
        return question.paperId + u" q"_s + QString::number(question.number);
    };
    try {
        if (!question.audioRef.isEmpty()) {
            const QString name = checkedFileName(question, question.audioRef);
            writer.write(dir + u"/audio/"_s + name, renderQuestionAudio(question));
        }
        if (!question.imageRef.isEmpty()) {
            const QString name = checkedFileName(question, question.imageRef);
            QImage image;
            if (reading)
                image = renderDocument(question);
            else if (!question.emoji.isEmpty())
                image = renderPicture(question.emoji, question.number - 1);
            else
                throw ToolError{u"image_ref without a picture to draw"_s};
            writer.write(dir + u"/image/"_s + name, compactPng(image));
        }
    } catch (const ToolError& error) {
        throw ToolError{where() + u": "_s + error.message};
    }
}

int run(const QStringList& arguments) {
    Options options;
    try {
        options = parseOptions(arguments);
    } catch (const UsageError& error) {
        printLine(stderr, u"marlevo-media: "_s + error.message);
        printLine(stderr, u"usage: marlevo-media ROOT [--only PAPER_ID[/qNN]]... [--output DIR]"_s);
        return 2;
    }
    try {
        requireFonts();
        const QDir root(options.root);
        QList<Paper> papers;
        for (const auto& [paperId, path] : cataloguedPapers(root)) {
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

        QElapsedTimer timer;
        timer.start();
        Writer writer(options.output);
        for (const Paper& paper : papers) {
            const QSet<int> numbers = options.only.value(paper.id);
            for (const MediaQuestion& question : paper.questions) {
                if (numbers.isEmpty() || numbers.contains(question.number))
                    makeMedia(question, writer);
            }
        }
        printLine(stdout, QString::number(writer.written()) + u" written, "_s +
                              QString::number(writer.unchanged()) + u" unchanged in "_s +
                              QString::number(double(timer.elapsed()) / 1000.0, 'f', 1) + u" s"_s);
        return 0;
    } catch (const ToolError& error) {
        printLine(stderr, u"marlevo-media: "_s + error.message);
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Drawing needs a GUI application but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(QCoreApplication::arguments());
}
