/*
 * Guards the content tool's JSON input before anything decodes it. readBoundedJsonFile refuses
 * paths that are missing or not regular files, files over kMaxInputBytes and texts that open more
 * than kMaxJsonContainers objects and arrays, and reports the reason instead of throwing.
 * countJsonContainers makes that last count by scanning raw bytes. paperBoundsProblem then checks
 * a decoded top-level paper object before a model is built from it.
 */
#include "content_input.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

// Only two flags are kept: whether the scan is inside a string and whether the previous string
// byte was a backslash, so an escaped quote does not end the string. Example: {"a":"[x]"} counts
// 1.
qsizetype countJsonContainers(const QByteArray& bytes, qsizetype limit) {
    qsizetype containers = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if ((c == '{' || c == '[') && ++containers > limit) {
            break;
        }
    }
    return containers;
}

QString paperBoundsProblem(const QJsonObject& paper) {
    const QJsonArray questions = paper.value(u"questions"_s).toArray();
    if (questions.size() > kMaxQuestions)
        return u"more than "_s + QString::number(kMaxQuestions) + u" questions"_s;
    // The first bound broken is reported, with questions numbered from 1; a question that is not
    // an object reads as empty and passes.
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const QJsonObject question = questions.at(i).toObject();
        const QString which = u"question "_s + QString::number(i + 1) + u" has more than "_s;
        if (question.value(u"options"_s).toArray().size() > kMaxOptions)
            return which + QString::number(kMaxOptions) + u" options"_s;
        // Either place the reader takes transcript lines from.
        const qsizetype lines = std::max(
            question.value(u"analysis"_s).toObject().value(u"transcript_lines"_s).toArray().size(),
            question.value(u"question"_s).toObject().value(u"transcript"_s).toArray().size());
        if (lines > kMaxTranscriptLines)
            return which + QString::number(kMaxTranscriptLines) + u" transcript lines"_s;
    }
    return {};
}

BoundedFile readBoundedJsonFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, u"cannot read: No such file or directory"_s};
    // A FIFO would block the open and a device never ends: regular files only.
    if (!info.isFile())
        return {{}, u"cannot read: not a regular file"_s};
    const QString limit = u"the limit of "_s + QString::number(kMaxInputBytes) + u" bytes"_s;
    if (info.size() > kMaxInputBytes)
        return {{}, QString::number(info.size()) + u" bytes, more than "_s + limit};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, u"cannot read: "_s + file.errorString()};
    // The file may have grown since it was measured: read one byte past the
    // limit to notice.
    QByteArray bytes = file.read(kMaxInputBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, u"cannot read: "_s + file.errorString()};
    if (bytes.size() > kMaxInputBytes)
        return {{}, u"more than "_s + limit};
    // The count runs on the raw bytes before any parse, so a deeply nested text is refused without
    // decoding it.
    if (countJsonContainers(bytes, kMaxJsonContainers) > kMaxJsonContainers) {
        return {{},
                u"more than "_s + QString::number(kMaxJsonContainers) +
                    u" JSON objects and arrays"_s};
    }
    return {std::move(bytes), {}};
}

} // namespace marlevo
