/*
 * Turns one question into a spoken MP3 clip. clipScript orders the transcript, the stem and, for a
 * four-line A-D list, the spoken letters into utterances, each with a voice and the pause that
 * follows it. renderQuestionAudio speaks each utterance with espeak-ng into a scratch directory,
 * trims and pads it with sox, joins the parts in script order, measures the duration and encodes
 * the result with lame. PronunciationCheck works on its own: it caches the phonemes espeak-ng
 * gives each word and reports the words whose phonemes contain a language switch.
 */
#include "speech.h"

#include "helper_program.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kEdgeSilenceMs = 300;
constexpr int kLineGapMs = 600;
constexpr int kStemGapMs = 1000;
// Between a proposition's letter and its text, and between propositions.
constexpr int kLetterGapMs = 350;
constexpr int kPropositionGapMs = 1200;
// sox trims what is quieter than this at either end of an utterance.
const QString kSilenceThreshold = u"0.2%"_s;

// The letters as espeak-ng says their names when they stand alone.
QString letterSaid(QChar letter) {
    // Only A to D reach this switch, through the proposition pattern, so the default stands for D.
    switch (letter.unicode()) {
    case u'A':
        return u"a"_s;
    case u'B':
        return u"bé"_s;
    case u'C':
        return u"cé"_s;
    default:
        return u"dé"_s;
    }
}

// Formats a value for sox arguments: 1200 gives "1.200".
QString seconds(int milliseconds) {
    return QString::number(double(milliseconds) / 1000.0, 'f', 3);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError{path + u": cannot read: "_s + file.errorString()};
    return file.readAll();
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
    // Any other speaker, including the narrator "N", gets the plain French voice.
    return u"fr"_s;
}

QList<Proposition> pictureItemPropositions(const QList<TranscriptLine>& lines) {
    static const QRegularExpression proposition(u"^\\s*([A-D])\\.\\s+(\\S.*)$"_s);
    // Anything but exactly four lines, or a line out of A, B, C, D order, yields an empty list,
    // which makes clipScript read the lines as an ordinary transcript; "B.  Il pleut" at index 1
    // gives letter B and text "Il pleut".
    if (lines.size() != 4)
        return {};
    QList<Proposition> propositions;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = proposition.match(lines[i].text);
        if (!match.hasMatch() || match.captured(1).front() != QChar(char16_t(u'A' + i)))
            return {};
        propositions.append(
            {match.captured(1).front(), match.captured(2).trimmed(), lines[i].speaker});
    }
    return propositions;
}

QList<Utterance> clipScript(const MediaQuestion& question, const Lexicon& lexicon) {
    const QString narrator = voiceForSpeaker(u"N"_s);
    const QString stem = spokenText(question.stem, lexicon);
    QList<Utterance> script;
    const QList<Proposition> propositions = pictureItemPropositions(question.lines);
    // With propositions the stem is read first, then each letter by the narrator with a short gap,
    // then its text in the speaker's voice with a long gap.
    if (!propositions.isEmpty()) {
        if (!stem.isEmpty())
            script.append({stem, narrator, kStemGapMs});
        for (const Proposition& proposition : propositions) {
            script.append({letterSaid(proposition.letter), narrator, kLetterGapMs});
            script.append({spokenText(proposition.text, lexicon),
                           voiceForSpeaker(proposition.speaker), kPropositionGapMs});
        }
    } else {
        // Otherwise the transcript comes first, lines whose spoken text is empty are skipped, and
        // the last line gets the stem gap before the stem closes the clip.
        for (const TranscriptLine& line : question.lines) {
            const QString text = spokenText(line.text, lexicon);
            if (!text.isEmpty())
                script.append({text, voiceForSpeaker(line.speaker), kLineGapMs});
        }
        if (!script.isEmpty())
            script.last().pauseAfterMs = kStemGapMs;
        if (!stem.isEmpty())
            script.append({stem, narrator, 0});
    }
    // The final pause becomes the edge silence, matching the leading pad that renderQuestionAudio
    // gives the first part.
    if (!script.isEmpty())
        script.last().pauseAfterMs = kEdgeSilenceMs;
    return script;
}

bool readsAsForeign(const QString& phonemes) {
    // Matches a two- or three-letter code in brackets, with an optional suffix, unless it is
    // "(fr)": both "(en)" and "(en-us)" match.
    static const QRegularExpression languageSwitch(u"\\((?!fr\\))[a-z]{2,3}(?:-[a-z]+)?\\)"_s);
    return languageSwitch.match(phonemes).hasMatch();
}

QList<PronunciationCheck::Finding> PronunciationCheck::foreignWords(const QStringList& words) {
    QStringList unknown;
    for (const QString& word : words) {
        // Only words not yet cached are asked for, each once.
        if (!m_phonemes.contains(word) && !unknown.contains(word))
            unknown.append(word);
    }
    if (!unknown.isEmpty()) {
        const QStringList arguments{u"-v"_s, u"fr"_s, u"-q"_s, u"-x"_s, u"-b"_s, u"1"_s};
        // One word a line gives one line of phonemes a word; should espeak-ng
        // ever join lines, ask word by word.
        const QStringList lines =
            QString::fromUtf8(runProgram(u"espeak-ng"_s, arguments, unknown.join(u'\n').toUtf8()))
                .split(u'\n', Qt::SkipEmptyParts);
        // Output lines are paired with words by index only when the counts agree; otherwise each
        // word gets its own espeak-ng run.
        if (lines.size() == unknown.size()) {
            for (qsizetype i = 0; i < unknown.size(); ++i)
                m_phonemes.insert(unknown[i], lines[i].trimmed());
        } else {
            for (const QString& word : unknown) {
                m_phonemes.insert(
                    word, QString::fromUtf8(runProgram(u"espeak-ng"_s, arguments, word.toUtf8()))
                              .simplified());
            }
        }
    }
    QList<Finding> findings;
    // Findings follow the input order, so a word given twice is reported twice.
    for (const QString& word : words) {
        const QString phonemes = m_phonemes.value(word);
        if (readsAsForeign(phonemes))
            findings.append({word, phonemes});
    }
    return findings;
}

Clip renderQuestionAudio(const MediaQuestion& question, const Lexicon& lexicon) {
    const QList<Utterance> script = clipScript(question, lexicon);
    if (script.isEmpty())
        throw ToolError{u"nothing to say: no transcript and no stem"_s};
    // Questions 1-10 (A1-A2) are read a little more slowly.
    const QString wordsPerMinute = question.number <= 10 ? u"150"_s : u"160"_s;

    // The scratch directory and its files are removed when the function returns, so the MP3 is
    // read into memory before that.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw ToolError{u"cannot create a temporary directory"_s};
    const QDir dir(scratch.path());
    // -D: no dither, -R: repeatable; the samples depend on the input only.
    const QStringList soxOptions{u"-D"_s, u"-R"_s};
    QStringList parts;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const Utterance& utterance = script[i];
        const QString raw = dir.filePath(u"raw%1.wav"_s.arg(i));
        const QString part = dir.filePath(u"part%1.wav"_s.arg(i));
        // Each utterance gets its own raw and part file; only the first part gets the leading edge
        // silence, while every part ends with its own pause.
        runProgram(
            u"espeak-ng"_s,
            {u"-v"_s, utterance.voice, u"-s"_s, wordsPerMinute, u"-b"_s, u"1"_s, u"-w"_s, raw},
            utterance.text.toUtf8());
        // Trim the silence espeak-ng leaves around the words (the second
        // pass on the reversed sound trims the end), then add the pauses.
        runProgram(u"sox"_s,
                   soxOptions + QStringList{raw, part, u"silence"_s, u"1"_s, u"0"_s,
                                            kSilenceThreshold, u"reverse"_s, u"silence"_s, u"1"_s,
                                            u"0"_s, kSilenceThreshold, u"reverse"_s, u"pad"_s,
                                            seconds(i == 0 ? kEdgeSilenceMs : 0),
                                            seconds(utterance.pauseAfterMs)},
                   {});
        parts.append(part);
    }
    const QString wavPath = dir.filePath(u"clip.wav"_s);
    const QString mp3Path = dir.filePath(u"clip.mp3"_s);
    // Given several inputs before the output, sox joins the parts in script order.
    runProgram(u"sox"_s, soxOptions + parts + QStringList{wavPath}, {});
    bool ok = false;
    const double duration =
        QString::fromUtf8(runProgram(u"sox"_s, {u"--i"_s, u"-D"_s, wavPath}, {}))
            .trimmed()
            .toDouble(&ok);
    // sox --i -D prints the length in seconds; output that is not a number stops the tool.
    if (!ok)
        throw ToolError{u"sox cannot tell the duration of "_s + wavPath};
    // Mono, constant 32 kbit/s, no tag of any kind: the bytes depend on the
    // samples only.
    runProgram(u"lame"_s,
               {u"--silent"_s, u"-m"_s, u"m"_s, u"-b"_s, u"32"_s, u"--cbr"_s, u"--noreplaygain"_s,
                u"-t"_s, wavPath, mp3Path},
               {});
    return {readFile(mp3Path), duration};
}

} // namespace marlevo::media
