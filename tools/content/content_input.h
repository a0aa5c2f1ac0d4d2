#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace marlevo {

// Bounds on the files the content tool reads (papers, answers, catalogues,
// the media manifest), so that a hostile or broken file costs memory in
// proportion to its size. A shipped paper is under 1 MiB and holds about
// 1 700 objects and arrays.
inline constexpr qint64 kMaxInputBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxJsonContainers = 20'000;
// A paper is read only within these counts (a real one has 39 questions of
// four options and a dozen transcript lines).
inline constexpr qsizetype kMaxQuestions = 500;
inline constexpr qsizetype kMaxOptions = 26;
inline constexpr qsizetype kMaxTranscriptLines = 1'000;

// The bytes of a regular file (a symbolic link to one is followed) of at most
// kMaxInputBytes whose JSON holds at most kMaxJsonContainers objects and
// arrays; otherwise, or when it cannot be read, empty bytes and the reason
// ("cannot read: ...", "not a regular file", ...). FIFOs, devices and
// folders are refused before they are opened.
struct BoundedFile {
    QByteArray bytes;
    QString problem;
};
BoundedFile readBoundedJsonFile(const QString& path);

// Why the top-level object of a paper file holds more questions, options
// per question or transcript lines per question than the bounds above;
// empty when it does not.
QString paperBoundsProblem(const QJsonObject& paper);

// The number of objects and arrays a JSON text opens, counted without
// decoding it (brackets inside strings do not count); stops counting once
// it passes `limit`.
qsizetype countJsonContainers(const QByteArray& bytes, qsizetype limit);

} // namespace marlevo
