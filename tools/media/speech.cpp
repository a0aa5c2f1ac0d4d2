#include "speech.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kBytesPerSample = 2;
constexpr int kEdgeSilenceMs = 300;
constexpr int kLineGapMs = 600;
constexpr int kStemGapMs = 1000;
// Samples quieter than this at either end of an utterance count as silence.
constexpr int kSilenceThreshold = 64;
constexpr int kProgramTimeoutMs = 120'000;

// Runs a helper program with input on its standard input; returns its
// standard output.
QByteArray runProgram(const QString& program, const QStringList& arguments,
                      const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw ToolError{program +
                        u" cannot be started (install it with scripts/setup-debian.sh)"_s};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kProgramTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw ToolError{program + u" did not finish"_s};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw ToolError{program + u" failed: "_s +
                        QString::fromUtf8(process.readAllStandardError()).trimmed()};
    return process.readAllStandardOutput();
}

QByteArray silence(int milliseconds) {
    return QByteArray(qsizetype(kSampleRate) * milliseconds / 1000 * kBytesPerSample, '\0');
}

qint16 sampleAt(const QByteArray& pcm, qsizetype index) {
    return qFromLittleEndian<qint16>(pcm.constData() + index * kBytesPerSample);
}

// The utterance without the silence espeak-ng puts around it.
QByteArray trimSilence(const QByteArray& pcm) {
    const qsizetype count = pcm.size() / kBytesPerSample;
    qsizetype first = 0;
    while (first < count && std::abs(sampleAt(pcm, first)) <= kSilenceThreshold)
        ++first;
    qsizetype end = count;
    while (end > first && std::abs(sampleAt(pcm, end - 1)) <= kSilenceThreshold)
        --end;
    return pcm.mid(first * kBytesPerSample, (end - first) * kBytesPerSample);
}

QByteArray speak(const QString& text, const QString& voice, int wordsPerMinute) {
    const QStringList arguments{u"-v"_s, voice,  u"-s"_s,      QString::number(wordsPerMinute),
                                u"-b"_s, u"1"_s, u"--stdout"_s};
    return trimSilence(pcmFromWav(runProgram(u"espeak-ng"_s, arguments, text.toUtf8())));
}

void appendLittleEndian32(QByteArray& bytes, quint32 value) {
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void appendLittleEndian16(QByteArray& bytes, quint16 value) {
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

} // namespace

QString voiceForSpeaker(const QString& speaker) {
    if (speaker == u"F1")
        return u"fr+f3"_s;
    if (speaker == u"F2")
        return u"fr+f4"_s;
    if (speaker == u"M1")
        return u"fr+m3"_s;
    if (speaker == u"M2")
        return u"fr+m1"_s;
    return u"fr"_s;
}

QString spokenText(const QString& line) {
    static const QRegularExpression dash(u"^\\s*[\u2014\u2013-]\\s*"_s);
    // "19 h 30", "8 h": the synthesiser would spell the letter h.
    static const QRegularExpression clockTime(u"\\b(\\d{1,2})\\s*h(?:\\s*(\\d{2}))?\\b"_s,
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString text = line;
    text.remove(dash);
    QString spoken;
    qsizetype done = 0;
    for (auto it = clockTime.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString hour = match.captured(1);
        spoken += QStringView(text).mid(done, match.capturedStart() - done);
        spoken += hour + (hour.toInt() <= 1 ? u" heure"_s : u" heures"_s);
        if (match.hasCaptured(2))
            spoken += u' ' + match.captured(2);
        done = match.capturedEnd();
    }
    spoken += QStringView(text).mid(done);
    return spoken.trimmed();
}

QByteArray pcmFromWav(const QByteArray& wav) {
    const auto fail = [](const QString& why) { return ToolError{u"unexpected WAV: "_s + why}; };
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        throw fail(u"no RIFF/WAVE header"_s);
    bool formatSeen = false;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        const qsizetype body = offset + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > wav.size())
                throw fail(u"short fmt chunk"_s);
            const char* fmt = wav.constData() + body;
            if (qFromLittleEndian<quint16>(fmt) != 1 || qFromLittleEndian<quint16>(fmt + 2) != 1 ||
                qFromLittleEndian<quint32>(fmt + 4) != quint32(kSampleRate) ||
                qFromLittleEndian<quint16>(fmt + 14) != 16)
                throw fail(u"not 16-bit mono PCM at 22050 Hz"_s);
            formatSeen = true;
        } else if (id == "data") {
            if (!formatSeen)
                throw fail(u"data before fmt"_s);
            // A streamed header holds a placeholder size: the data runs to the end.
            const qsizetype available = wav.size() - body;
            qsizetype length = qMin(qsizetype(size), available);
            length -= length % kBytesPerSample;
            return wav.mid(body, length);
        }
        offset = body + qsizetype(size) + (size % 2);
    }
    throw fail(u"no data chunk"_s);
}

QByteArray wavFromPcm(const QByteArray& pcm) {
    QByteArray wav;
    wav.reserve(44 + pcm.size());
    wav.append("RIFF");
    appendLittleEndian32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    appendLittleEndian32(wav, 16);
    appendLittleEndian16(wav, 1); // PCM
    appendLittleEndian16(wav, 1); // mono
    appendLittleEndian32(wav, kSampleRate);
    appendLittleEndian32(wav, kSampleRate * kBytesPerSample);
    appendLittleEndian16(wav, kBytesPerSample);
    appendLittleEndian16(wav, 16);
    wav.append("data");
    appendLittleEndian32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

QByteArray renderQuestionAudio(const MediaQuestion& question) {
    // Questions 1-10 (A1-A2) are read a little more slowly.
    const int wordsPerMinute = question.number <= 10 ? 150 : 160;
    QByteArray pcm = silence(kEdgeSilenceMs);
    bool first = true;
    for (const TranscriptLine& line : question.lines) {
        const QString text = spokenText(line.text);
        if (text.isEmpty())
            continue;
        if (!first)
            pcm += silence(kLineGapMs);
        first = false;
        pcm += speak(text, voiceForSpeaker(line.speaker), wordsPerMinute);
    }
    const QString stem = spokenText(question.stem);
    if (!stem.isEmpty()) {
        pcm += silence(kStemGapMs);
        pcm += speak(stem, voiceForSpeaker(u"N"_s), wordsPerMinute);
    }
    pcm += silence(kEdgeSilenceMs);

    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw ToolError{u"cannot create a temporary directory"_s};
    const QString wavPath = scratch.filePath(u"speech.wav"_s);
    const QString mp3Path = scratch.filePath(u"speech.mp3"_s);
    QFile wavFile(wavPath);
    if (!wavFile.open(QIODevice::WriteOnly) || wavFile.write(wavFromPcm(pcm)) < 0)
        throw ToolError{wavPath + u": cannot write: "_s + wavFile.errorString()};
    wavFile.close();
    // Mono, constant 32 kbit/s, no tag of any kind: the bytes depend on the
    // samples only.
    runProgram(u"lame"_s,
               {u"--silent"_s, u"-m"_s, u"m"_s, u"-b"_s, u"32"_s, u"--cbr"_s, u"--noreplaygain"_s,
                u"-t"_s, wavPath, mp3Path},
               {});
    QFile mp3File(mp3Path);
    if (!mp3File.open(QIODevice::ReadOnly))
        throw ToolError{mp3Path + u": cannot read: "_s + mp3File.errorString()};
    return mp3File.readAll();
}

} // namespace marlevo::media
