// marlevo-content: the content author's tool.
//
//   marlevo-content dump PAPER.json
//       prints the paper as the application reads it, in the content layout
//   marlevo-content score PAPER.json ANSWERS.json
//       scores a set of answers (question uuid -> option key) with the
//       paper's scoring profile
//
// Exit status: 0 on success, 1 when a file cannot be read, 2 on a usage error.

#include "core/utils/lenient_json.h"
#include "domain/models/listening_paper.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <cstdio>
#include <optional>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

struct ToolError {
    QString message;
};

void printError(const QString& line) {
    std::fputs(qUtf8Printable(u"marlevo-content: "_s + line + u'\n'), stderr);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError{path + u": cannot read: "_s + file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ToolError{path + u": cannot read: "_s + file.errorString()};
    return bytes;
}

ListeningPaper readPaper(const QString& path) {
    const QByteArray bytes = readFile(path);
    try {
        return ListeningPaper::fromJsonBytes(bytes);
    } catch (const FormatError& e) {
        throw ToolError{path + u": "_s + e.message()};
    }
}

QHash<QString, QString> readAnswers(const QString& path) {
    const QByteArray bytes = readFile(path);
    QJsonObject object;
    try {
        object = json::decodeObject(bytes);
    } catch (const FormatError& e) {
        throw ToolError{path + u": "_s + e.message()};
    }
    QHash<QString, QString> answers;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        answers.insert(it.key(), json::text(it.value()));
    return answers;
}

QByteArray dump(const QString& paperPath) {
    return QJsonDocument(readPaper(paperPath).toJson()).toJson(QJsonDocument::Indented);
}

QByteArray score(const QString& paperPath, const QString& answersPath) {
    const ListeningPaper paper = readPaper(paperPath);
    const QHash<QString, QString> answers = readAnswers(answersPath);

    // Answers count once per question uuid of the paper; keys of other
    // papers are ignored.
    QSet<QString> answered;
    int correct = 0;
    for (const ListeningQuestion& question : paper.questions) {
        const auto answer = answers.constFind(question.uuid);
        if (answer == answers.cend())
            continue;
        answered.insert(question.uuid);
        if (question.isCorrectAnswer(*answer))
            ++correct;
    }
    const ListeningScoreSummary summary = paper.scoring.evaluate(answers, paper.questions);
    const QJsonObject out{
        {u"weighted_score"_s, summary.weightedScore},
        {u"max_score"_s, summary.maxScore},
        {u"clb_level"_s, summary.clbLevel},
        {u"cefr_level"_s, summary.cefrLevel},
        {u"correct_count"_s, correct},
        {u"answered_count"_s, static_cast<int>(answered.size())},
        {u"total_questions"_s, static_cast<int>(paper.questionCount())},
    };
    return QJsonDocument(out).toJson(QJsonDocument::Indented);
}

int usage() {
    std::fputs("usage: marlevo-content dump PAPER.json\n"
               "       marlevo-content score PAPER.json ANSWERS.json\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();

    const QString& command = args.first();
    std::optional<QByteArray> output;
    try {
        if (command == u"dump" && args.size() == 2)
            output = dump(args.at(1));
        else if (command == u"score" && args.size() == 3)
            output = score(args.at(1), args.at(2));
        else
            return usage();
    } catch (const ToolError& e) {
        printError(e.message);
        return 1;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    // The whole output is written at once, after everything was read.
    std::fwrite(output->constData(), 1, static_cast<size_t>(output->size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
