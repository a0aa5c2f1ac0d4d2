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
// Input files must be regular files of at most 16 MiB holding at most 20 000
// JSON objects and arrays; a paper at most 500 questions of at most 26
// options and 1 000 transcript lines (content_input.h).
//
// Exit status: 0 on success, 1 when a file cannot be read or written or the
// check found an error, 2 on a usage error.

#include "content_check.h"
#include "content_input.h"
#include "content_pack.h"
#include "content_tool_error.h"
#include "core/utils/lenient_json.h"
#include "domain/models/listening_paper.h"

#include <QCommandLineParser>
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

// Every diagnostic goes to standard error behind the program name, so standard output carries only
// a command's result.
void printError(const QString& line) {
    std::fputs(qUtf8Printable(u"marlevo-content: "_s + line + u'\n'), stderr);
}

// Turns the problem reported by readBoundedJsonFile into a ToolError that starts with the path, so
// the command ends with one line naming the file.
QByteArray readFile(const QString& path) {
    BoundedFile file = readBoundedJsonFile(path);
    if (!file.problem.isEmpty())
        throw ToolError{path + u": "_s + file.problem};
    return std::move(file.bytes);
}

// Reads, decodes, checks the paper bounds and only then builds the ListeningPaper, so an oversized
// paper is refused before the model sees it; each FormatError is rethrown with the path in front.
ListeningPaper readPaper(const QString& path) {
    const QByteArray bytes = readFile(path);
    QJsonObject top;
    try {
        top = json::decodeObject(bytes);
    } catch (const FormatError& e) {
        throw ToolError{path + u": "_s + e.message()};
    }
    if (const QString problem = paperBoundsProblem(top); !problem.isEmpty())
        throw ToolError{path + u": "_s + problem};
    try {
        return ListeningPaper::fromJson(top);
    } catch (const FormatError& e) {
        throw ToolError{path + u": "_s + e.message()};
    }
}

// Each member of the top-level object maps a key to its value as text through json::text; no key
// is checked against a paper here.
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

// The paper is written back from the parsed model, not echoed from the input, so the output shows
// what fromJson kept.
QByteArray dump(const QString& paperPath) {
    return QJsonDocument(readPaper(paperPath).toJson()).toJson(QJsonDocument::Indented);
}

QByteArray score(const QString& paperPath, const QString& answersPath) {
    const ListeningPaper paper = readPaper(paperPath);
    const QHash<QString, QString> answers = readAnswers(answersPath);

    // Answers count once per question uuid of the paper; keys of other
    // papers are ignored.
    QSet<QString> answered;
    // The two counts are taken from the paper's own questions, while the scores come from the
    // scoring profile, which is handed the whole answer map.
    int correct = 0;
    for (const ListeningQuestion& question : paper.questions) {
        const auto answer = answers.constFind(question.uuid);
        if (answer == answers.cend())
            continue;
        // A set, so each uuid is counted once. Example: answers for q1 and for a uuid not in the
        // paper give answered_count 1.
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

// failed is true only when a finding was an error; warnings alone leave the exit status at 0.
struct CheckResult {
    QByteArray report;
    bool failed = false;
};

CheckResult check(const QString& root) {
    qsizetype errors = 0;
    qsizetype warnings = 0;
    QString report;
    for (const CheckFinding& finding : checkContentTree(root)) {
        // The conditional picks one of the two counters by reference and increments it.
        ++(finding.severity == CheckFinding::Severity::error ? errors : warnings);
        report += finding.line() + u'\n';
    }
    report +=
        QString::number(errors) + u" errors, "_s + QString::number(warnings) + u" warnings\n"_s;
    // Example: two errors and one warning give three finding lines, then "2 errors, 1 warnings",
    // and failed is true.
    return {report.toUtf8(), errors > 0};
}

struct PackArguments {
    QString root;
    QString baseUrl;
    QString output;
};

// Skipped media files are reported on standard error as warnings and left out of the manifest
// rather than ending the command; unreadable files and symbolic links still throw from
// scanMediaTree.
QByteArray pack(const PackArguments& args) {
    if (!QFileInfo(args.root).isDir())
        throw ToolError{args.root + u": not a directory"_s};
    const MediaTree tree = scanMediaTree(args.root, args.baseUrl);
    for (const MediaTree::Skipped& skipped : tree.skipped)
        printError(u"warning: "_s + skipped.path + u": "_s + skipped.reason + u", left out"_s);

    const QByteArray json = mediaManifestJson(tree);
    const QFileInfo target(args.output);
    // Opening a FIFO would block: only a regular file is replaced.
    if (target.exists() && !target.isFile())
        throw ToolError{args.output + u": cannot write: not a regular file"_s};
    // An unchanged manifest is left alone, so that the build does not
    // recompile the resources that hold it.
    if (QFile existing(target.filePath());
        !existing.open(QIODevice::ReadOnly) || existing.readAll() != json) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the previous manifest in place; the parent folder is created first for a
        // new tree.
        QSaveFile file(target.filePath());
        if (!QDir().mkpath(target.absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(json) != json.size() || !file.commit()) {
            throw ToolError{args.output + u": cannot write: "_s + file.errorString()};
        }
    }
    // Only the first 12 hex digits of the bundle version are shown; the manifest holds the full
    // value.
    return (u"wrote "_s + QString::number(tree.items.size()) + u" items to "_s + args.output +
            u" (bundle_version "_s + tree.bundleVersion.left(12) + u")\n"_s)
        .toUtf8();
}

const char* const kUsage = "usage: marlevo-content dump PAPER.json\n"
                           "       marlevo-content score PAPER.json ANSWERS.json\n"
                           "       marlevo-content check ROOT\n"
                           "       marlevo-content pack ROOT [--base-url URL] [--output FILE]\n"
                           "       marlevo-content --help\n";

// Prints the reason, then the short usage text; status 2 keeps usage errors apart from file and
// check failures, which give 1.
int usageError(const QString& reason) {
    printError(reason);
    std::fputs(kUsage, stderr);
    return 2;
}

// The limits are filled in from the constants in content_input.h, so the help text states the
// values the readers apply.
QString description() {
    return uR"(The content author's tool.

Commands:
  dump PAPER.json               print the paper as the application reads it
  score PAPER.json ANSWERS.json score answers (question uuid -> option key)
  check ROOT                    check the content tree ROOT/assets/data and
                                ROOT/assets/media; print every problem, then
                                "N errors, M warnings"
  pack ROOT                     write the media bundle manifest of
                                ROOT/assets/media (symbolic links and other
                                files that are not regular are refused)

Input files must be regular files of at most %1 bytes (16 MiB) holding at
most %2 JSON objects and arrays; a paper holds at most %3 questions, each
with at most %4 options and %5 transcript lines. Others are refused.

Exit status: 0 on success; 1 when a file cannot be read or written, is
refused, or the check found an error (one line on standard error names the
file and the reason); 2 on a usage error.)"_s.arg(kMaxInputBytes)
        .arg(kMaxJsonContainers)
        .arg(kMaxQuestions)
        .arg(kMaxOptions)
        .arg(kMaxTranscriptLines);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"marlevo-content"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption baseUrlOption(
        u"base-url"_s, u"pack: public URLs are URL/relative path (default: the path alone)."_s,
        u"URL"_s);
    const QCommandLineOption outputOption(u"output"_s,
                                          u"pack: write the manifest to FILE (default: "_s +
                                              QString::fromLatin1(MediaBundleManifest::assetPath) +
                                              u" below ROOT)."_s,
                                          u"FILE"_s);
    parser.addOptions({help, baseUrlOption, outputOption});
    parser.addPositionalArgument(u"command"_s, u"dump, score, check or pack"_s);
    parser.addPositionalArgument(u"arguments"_s, u"the command's files"_s, u"ARGUMENTS..."_s);
    // parse rather than process, so that an unknown option ends through usageError with status 2
    // and the usage text.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    // Help goes to standard output; a failed flush turns the status into 1.
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(u"no command given"_s);
    const QString& command = args.first();
    // Arguments each command takes after its name; args holds the command at index 0, hence
    // args.size() - 1 below. Example: "score P.json" gives 1 instead of 2 and a usage error.
    const QHash<QString, qsizetype> arity = {
        {u"dump"_s, 1}, {u"score"_s, 2}, {u"check"_s, 1}, {u"pack"_s, 1}};
    const auto expected = arity.constFind(command);
    if (expected == arity.cend())
        return usageError(u"unknown command "_s + command);
    if (args.size() - 1 != *expected) {
        return usageError(command + u" takes "_s + QString::number(*expected) +
                          (*expected == 1 ? u" argument"_s : u" arguments"_s) + u", not "_s +
                          QString::number(args.size() - 1));
    }
    // The pack options are refused with any other command rather than being ignored.
    const bool packOptions = parser.isSet(baseUrlOption) || parser.isSet(outputOption);
    if (packOptions && command != u"pack")
        return usageError(u"--base-url and --output belong to pack"_s);

    // Every branch below assigns output and every catch returns, so the dereference after the try
    // always finds a value.
    std::optional<QByteArray> output;
    bool failed = false;
    try {
        if (command == u"dump") {
            output = dump(args.at(1));
        } else if (command == u"score") {
            output = score(args.at(1), args.at(2));
        } else if (command == u"check") {
            const CheckResult result = check(args.at(1));
            output = result.report;
            failed = result.failed;
        } else {
            PackArguments packArgs{args.at(1), parser.value(baseUrlOption),
                                   parser.value(outputOption)};
            // With no --output, the manifest goes to the asset path below ROOT.
            if (packArgs.output.isEmpty()) {
                packArgs.output =
                    QDir(packArgs.root)
                        .filePath(QString::fromLatin1(MediaBundleManifest::assetPath));
            }
            output = pack(packArgs);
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
    // A failed flush of standard output, or a check that found an error, makes the status 1 even
    // though the report was written.
    return std::fflush(stdout) == 0 && !failed ? 0 : 1;
}
