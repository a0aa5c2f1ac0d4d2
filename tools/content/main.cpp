// marlevo-content: the content author's tool.
//
//   marlevo-content dump PAPER.json
//       prints the paper as the application reads it, in the content layout
//   marlevo-content score PAPER.json ANSWERS.json
//       scores a set of answers (question uuid -> option key) with the
//       paper's scoring profile
//   marlevo-content check ROOT
//       checks a content tree (ROOT/assets/data and ROOT/assets/media) and
//       prints every problem found, one per line, then "N errors, M warnings"
//   marlevo-content pack ROOT [--base-url URL] [--output FILE]
//       writes the media bundle manifest of ROOT/assets/media (by default to
//       ROOT/assets/data/media_bundle_manifest.json); public URLs are URL +
//       "/" + the relative path, or the relative path without --base-url
//
// Exit status: 0 on success, 1 when a file cannot be read or written or the
// check found an error, 2 on a usage error.

#include "content_check.h"
#include "content_pack.h"
#include "content_tool_error.h"
#include "core/utils/lenient_json.h"
#include "domain/models/listening_paper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <cstdio>
#include <optional>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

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

struct CheckResult {
    QByteArray report;
    bool failed = false;
};

CheckResult check(const QString& root) {
    qsizetype errors = 0;
    qsizetype warnings = 0;
    QString report;
    for (const CheckFinding& finding : checkContentTree(root)) {
        ++(finding.severity == CheckFinding::Severity::error ? errors : warnings);
        report += finding.line() + u'\n';
    }
    report +=
        QString::number(errors) + u" errors, "_s + QString::number(warnings) + u" warnings\n"_s;
    return {report.toUtf8(), errors > 0};
}

struct PackArguments {
    QString root;
    QString baseUrl;
    QString output;
};

std::optional<PackArguments> packArguments(const QStringList& args) {
    PackArguments out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if ((arg == u"--base-url" || arg == u"--output") && i + 1 < args.size()) {
            (arg == u"--base-url" ? out.baseUrl : out.output) = args.at(++i);
        } else if (!arg.startsWith(u"--") && out.root.isEmpty()) {
            out.root = arg;
        } else {
            return std::nullopt;
        }
    }
    if (out.root.isEmpty())
        return std::nullopt;
    if (out.output.isEmpty())
        out.output = QDir(out.root).filePath(QString::fromLatin1(MediaBundleManifest::assetPath));
    return out;
}

QByteArray pack(const PackArguments& args) {
    if (!QFileInfo(args.root).isDir())
        throw ToolError{args.root + u": not a directory"_s};
    const MediaTree tree = scanMediaTree(args.root, args.baseUrl);
    for (const MediaTree::Skipped& skipped : tree.skipped)
        printError(u"warning: "_s + skipped.path + u": "_s + skipped.reason + u", left out"_s);

    const QByteArray json = mediaManifestJson(tree);
    const QFileInfo target(args.output);
    // An unchanged manifest is left alone, so that the build does not
    // recompile the resources that hold it.
    if (QFile existing(target.filePath());
        !existing.open(QIODevice::ReadOnly) || existing.readAll() != json) {
        QSaveFile file(target.filePath());
        if (!QDir().mkpath(target.absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(json) != json.size() || !file.commit()) {
            throw ToolError{args.output + u": cannot write: "_s + file.errorString()};
        }
    }
    return (u"wrote "_s + QString::number(tree.items.size()) + u" items to "_s + args.output +
            u" (bundle_version "_s + tree.bundleVersion.left(12) + u")\n"_s)
        .toUtf8();
}

int usage() {
    std::fputs("usage: marlevo-content dump PAPER.json\n"
               "       marlevo-content score PAPER.json ANSWERS.json\n"
               "       marlevo-content check ROOT\n"
               "       marlevo-content pack ROOT [--base-url URL] [--output FILE]\n",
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
    bool failed = false;
    try {
        if (command == u"dump" && args.size() == 2) {
            output = dump(args.at(1));
        } else if (command == u"score" && args.size() == 3) {
            output = score(args.at(1), args.at(2));
        } else if (command == u"check" && args.size() == 2) {
            const CheckResult result = check(args.at(1));
            output = result.report;
            failed = result.failed;
        } else if (const auto packArgs =
                       command == u"pack" ? packArguments(args.mid(1)) : std::nullopt) {
            output = pack(*packArgs);
        } else {
            return usage();
        }
    } catch (const ToolError& e) {
        printError(e.message);
        return 1;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    // The whole output is written at once, after everything was read.
    std::fwrite(output->constData(), 1, static_cast<size_t>(output->size()), stdout);
    return std::fflush(stdout) == 0 && !failed ? 0 : 1;
}
