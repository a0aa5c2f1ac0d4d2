/*
 * Checks a content tree rooted at a directory and gathers every problem as an error or warning
 * finding, instead of stopping at the first one. Checker::run first loads the media bundle
 * manifest, then reads each module's catalogue, each paper it lists and each question in it. While
 * doing so it fills member sets shared across papers: uuids seen, papers checked and media paths
 * used. The closing passes (unlisted papers, unused manifest items, the media tree on disk) read
 * those sets, so they must run after every catalogue. checkContentTree builds a new Checker for
 * each call.
 */
#include "content_check.h"

#include "content_input.h"
#include "content_pack.h"
#include "content_tool_error.h"
#include "core/media/media_bundle_manifest.h"
#include "core/media/media_cache.h"
#include "core/utils/localized_content_guard.h"
#include "domain/models/listening_paper.h"
#include "domain/models/listening_tests_metadata.h"
#include "domain/text/explanation_formatter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

// Formats "SEVERITY: FILE WHERE: MESSAGE" and drops WHERE and its space when it is empty; a
// warning for "assets/data/p.json", "q03", "has no audio" gives "warning: assets/data/p.json q03:
// has no audio".
QString CheckFinding::line() const {
    QString out = severity == Severity::error ? u"error: "_s : u"warning: "_s;
    out += file;
    if (!where.isEmpty())
        out += u' ' + where;
    return out + u": "_s + message;
}

namespace {

// Every question needs a non-empty text in each of these languages for each localized field;
// checkTranslations reports one error per language.
const std::array<QString, 4> kLanguages = {u"zh"_s, u"en"_s, u"es"_s, u"ar"_s};
// Each module names its catalogue "assets/data/<module>_tests_metadata.json". It also sets the
// question category expected and whether audio or an image is expected.
const std::array<QString, 2> kModules = {u"listening"_s, u"reading"_s};
const QString kDataFolder = u"assets/data"_s;
// The manifest sits in the data folder but is not a paper, so checkUnlistedPapers excludes it by
// this path.
const QString kManifestFile = u"assets/data/media_bundle_manifest.json"_s;

// Below this probability under a uniformly drawn key, the sequence of
// correct keys of a paper looks arranged.
constexpr double kKeyPatternThreshold = 0.01;

// Wraps the text in double quotes as it is, without escaping any quote inside it.
QString quote(const QString& text) {
    return u'"' + text + u'"';
}

// Counts 0 to 4 become words, so zero correct options read "no options marked correct"; 5 and
// above stay digits ("5").
QString countWord(qsizetype n) {
    static const std::array<QString, 5> words = {u"no"_s, u"one"_s, u"two"_s, u"three"_s,
                                                 u"four"_s};
    return n < qsizetype(words.size()) ? words.at(std::size_t(n)) : QString::number(n);
}

// A positive number gives "q" and at least two zero-padded digits (7 -> "q07", 123 -> "q123").
// Otherwise the 1-based position is used, so index 2 gives "question 3".
QString questionLabel(const ListeningQuestion& question, qsizetype index) {
    if (question.number > 0)
        return u"q"_s + QStringLiteral("%1").arg(question.number, 2, 10, QChar(u'0'));
    return u"question "_s + QString::number(index + 1);
}

// A CEFR level and the TCF scores that give it. Scores below the scale
// (0-99) count as A1; none is negative (such a range is not read).
struct TcfBand {
    QString cefr;
    int minScore;
    // Both bounds are inclusive; int max marks the open top band, and label() looks for it.
    int maxScore;

    // "C1 (500-599)"; the top band is open: "C2 (600 and above)".
    QString label() const {
        // Builds "B1 (300-399)" from the bounds, or "C2 (600 and above)" when maxScore is int max.
        return cefr + u" ("_s + QString::number(minScore) +
               (maxScore == std::numeric_limits<int>::max() ? u" and above"_s
                                                            : u'-' + QString::number(maxScore)) +
               u')';
    }
};

// Bands are in ascending order, so the first whose maxScore is at least the score is the band: 450
// -> B2, 600 -> C2, and a negative score -> A1. The result refers into the static array, so
// checkScoring can compare two results by address.
const TcfBand& tcfBandForScore(int score) {
    static const std::array<TcfBand, 6> bands = {{
        {u"A1"_s, 0, 199},
        {u"A2"_s, 200, 299},
        {u"B1"_s, 300, 399},
        {u"B2"_s, 400, 499},
        {u"C1"_s, 500, 599},
        {u"C2"_s, 600, std::numeric_limits<int>::max()},
    }};
    for (const TcfBand& band : bands) {
        if (score <= band.maxScore)
            return band;
    }
    return bands.back();
}

// "0.42 %"
QString percent(double probability) {
    // Uses two significant digits: 0.0042 gives "0.42 %", and kKeyPatternThreshold (0.01) gives "1
    // %".
    return QString::number(probability * 100.0, 'g', 2) + u" %"_s;
}

// One localized text of a question, with what the guard needs to judge it.
struct LocalizedField {
    // The name is used as is in messages, both in "no LANG translation of ..." and in the per-text
    // warnings.
    QString name;
    // Points into the ListeningQuestion the field was built from, so the field is only valid while
    // that question lives.
    const TextMap* translations;
    // The untranslated text a transcript line is measured against; empty
    // for texts the guard does not check for truncation.
    QString truncationSource;
    // For the text of an option without text (a picture item): its key,
    // whose translated transcript line stands in for a missing translation.
    QString transcriptKey;
};

// Used for a single run: each member below gathers state across all catalogues and papers of that
// run.
class Checker {
public:
    explicit Checker(const QString& root)
        : m_root(root) {}

    // The order matters: catalogue checks need m_manifestItems from loadManifest. The final three
    // passes need m_checkedPapers and m_usedMediaPaths, which the catalogue checks fill.
    QList<CheckFinding> run() {
        // A root that is not a directory yields exactly this one finding; no other check runs.
        if (!QFileInfo(m_root.path()).isDir()) {
            error(m_root.path(), {}, u"not a directory"_s);
            return m_findings;
        }
        loadManifest();
        for (const QString& module : kModules)
            checkCatalogue(module);
        checkUnlistedPapers();
        checkUnusedManifestItems();
        checkMediaTree();
        return m_findings;
    }

private:
    QDir m_root;
    QList<CheckFinding> m_findings;
    // Stays empty when the manifest cannot be read, or is not a manifest even item by item. Checks
    // that compare against the manifest are then skipped.
    std::optional<MediaBundleManifest> m_manifest;
    // Usable manifest items by relative path, and those a question uses.
    QHash<QString, qsizetype> m_manifestItems;
    QSet<QString> m_usedMediaPaths;
    // Trimmed uuid -> "FILE qNN" of the first question that has it.
    QHash<QString, QString> m_uuidOwners;
    // Cleaned asset paths of papers already checked, across both catalogues. Used to catch a paper
    // listed twice and to find data files no catalogue lists.
    QSet<QString> m_checkedPapers;

    void error(const QString& file, const QString& where, const QString& message) {
        m_findings.append({CheckFinding::Severity::error, file, where, message});
    }
    void warning(const QString& file, const QString& where, const QString& message) {
        m_findings.append({CheckFinding::Severity::warning, file, where, message});
    }

    // On failure, the reader's problem text gets the listedBy suffix and is reported under
    // relativePath. That way a missing paper names the catalogue item that points to it.
    std::optional<QByteArray> read(const QString& relativePath, const QString& listedBy = {}) {
        BoundedFile file = readBoundedJsonFile(m_root.filePath(relativePath));
        if (!file.problem.isEmpty()) {
            error(relativePath, {}, file.problem + listedBy);
            return std::nullopt;
        }
        return std::move(file.bytes);
    }

    // Turns a manifest-relative path into a root-relative one under kMediaFolder.
    static QString mediaPath(const QString& relativePath) {
        return QString::fromLatin1(kMediaFolder) + u'/' + relativePath;
    }

    // Returns nothing when the path is absent or is not a regular file (a directory, for
    // instance).
    std::optional<qint64> mediaFileSize(const QString& relativePath) const {
        const QFileInfo info(m_root.filePath(mediaPath(relativePath)));
        if (!info.isFile())
            return std::nullopt;
        return info.size();
    }

    // --- media bundle manifest ------------------------------------------

    void loadManifest() {
        // An unreadable manifest has already been reported by read(); m_manifest stays empty.
        const std::optional<QByteArray> bytes = read(kManifestFile);
        if (!bytes)
            return;
        std::optional<QString> readerError;
        try {
            m_manifest = MediaBundleManifest::parse(*bytes);
        } catch (const FormatError& e) {
            readerError = e.message();
        }
        // The strict parse threw, so the manifest is rebuilt without the checks across items. The
        // reader's message is reported alone only if even that fails.
        if (readerError) {
            // The application refuses this manifest. Its items are still
            // read one by one so that every other problem is reported too.
            m_manifest = itemsReadOneByOne(*bytes);
            if (!m_manifest) {
                error(kManifestFile, {}, *readerError);
                return;
            }
        }
        // Counts the findings so far. The reader's message is added at the end only if the item
        // loop below found nothing to explain the refusal.
        const qsizetype findingsBefore = m_findings.size();
        for (qsizetype i = 0; i < m_manifest->items.size(); ++i) {
            const QString where = u"item "_s + QString::number(i + 1);
            const QString& path = m_manifest->items.at(i).relativePath;
            // An item with a bad path is reported and left out of m_manifestItems. Questions that
            // point to that path then count as not listed.
            if (const QString problem = mediaRelativePathProblem(path); !problem.isEmpty()) {
                error(kManifestFile, where, u"relative_path "_s + quote(path) + u": "_s + problem);
                continue;
            }
            // A repeated path keeps the first item's index; "*first + 1" turns it into the 1-based
            // item number shown in messages.
            if (const auto first = m_manifestItems.constFind(path);
                first != m_manifestItems.cend()) {
                error(kManifestFile, where,
                      u"relative_path "_s + quote(path) + u" is already listed by item "_s +
                          QString::number(*first + 1) +
                          u" (the application refuses the manifest)"_s);
                continue;
            }
            m_manifestItems.insert(path, i);
        }
        // The item lines above name the repeats; any other reason of the
        // reader is reported as it is.
        if (readerError && m_findings.size() == findingsBefore)
            error(kManifestFile, {}, *readerError);
    }

    // The manifest's items without the reader's checks across items, or
    // nothing when the file is no manifest at all.
    static std::optional<MediaBundleManifest> itemsReadOneByOne(const QByteArray& bytes) {
        // Entries of "items" that are not objects are dropped silently, and an absent "items"
        // gives an empty list. Any FormatError inside the try, even from one item, throws away the
        // whole result.
        try {
            const QJsonObject top = json::decodeObject(bytes);
            MediaBundleManifest manifest;
            manifest.bundleVersion = json::text(top.value(u"bundle_version"_s));
            const QJsonArray items =
                json::requireArrayOrAbsent(top.value(u"items"_s), QLatin1StringView("items"));
            for (const QJsonValue& item : items) {
                if (item.isObject())
                    manifest.items.append(MediaBundleItem::fromJson(item.toObject()));
            }
            return manifest;
        } catch (const FormatError&) {
            return std::nullopt;
        }
    }

    // --- catalogues and papers --------------------------------------------

    void checkCatalogue(const QString& module) {
        // For example, "assets/data/reading_tests_metadata.json".
        const QString file = kDataFolder + u'/' + module + u"_tests_metadata.json"_s;
        const std::optional<QByteArray> bytes = read(file);
        if (!bytes)
            return;
        ListeningTestsMetadata catalogue;
        try {
            // A catalogue that does not parse gives one error, and none of its papers is checked.
            catalogue = ListeningTestsMetadata::fromJsonBytes(*bytes);
        } catch (const FormatError& e) {
            error(file, {}, e.message());
            return;
        }
        // An empty catalogue only warns; the loop below then has nothing to do.
        if (catalogue.items.isEmpty())
            warning(file, {}, u"lists no papers"_s);

        // Maps each non-empty display id to the first item that used it. The item's paper is still
        // checked when its display id is empty or repeated.
        QHash<QString, qsizetype> displayIds;
        for (qsizetype i = 0; i < catalogue.items.size(); ++i) {
            const ListeningTestMetadata& entry = catalogue.items.at(i);
            const QString where = u"item "_s + QString::number(i + 1);
            if (entry.displayId.isEmpty()) {
                error(file, where, u"display_id is empty"_s);
            } else if (const auto first = displayIds.constFind(entry.displayId);
                       first != displayIds.cend()) {
                error(file, where,
                      u"display id "_s + quote(entry.displayId) + u" is already used by item "_s +
                          QString::number(*first + 1));
            } else {
                displayIds.insert(entry.displayId, i);
            }
            checkPaper(module, entry, file, where);
        }
    }

    void checkPaper(const QString& module, const ListeningTestMetadata& entry,
                    const QString& catalogue, const QString& where) {
        // The asset store reads paths relative to its root; only
        // assets/data/*.json are compiled into the application.
        QString path = QDir::cleanPath(entry.assetPath);
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        if (path.isEmpty() || path == u".." || path.startsWith(u"../")) {
            error(catalogue, where,
                  u"asset_path "_s + quote(entry.assetPath) + u" is outside the assets"_s);
            return;
        }
        // QFileInfo::path() gives the directory part, so "assets/data/sub/p.json" gives
        // "assets/data/sub" and is reported. The paper is still read and checked afterwards.
        const QFileInfo asShipped(path);
        if (asShipped.path() != kDataFolder || asShipped.suffix() != u"json") {
            error(catalogue, where,
                  u"asset_path "_s + quote(entry.assetPath) +
                      u" is not a shipped asset (assets/data/*.json)"_s);
        }
        // Compared after normalization, so "assets/data/p.json" and "./assets/data/p.json" count
        // as the same paper, which is checked only once.
        if (m_checkedPapers.contains(path)) {
            error(catalogue, where,
                  u"asset_path "_s + quote(entry.assetPath) + u" is already listed"_s);
            return;
        }
        // Recorded before reading, so a listed but unreadable paper is not also reported as
        // unlisted.
        m_checkedPapers.insert(path);

        const std::optional<QByteArray> bytes =
            read(path, u" (listed by "_s + catalogue + u' ' + where + u')');
        if (!bytes)
            return;
        ListeningPaper paper;
        QJsonObject top;
        try {
            top = json::decodeObject(*bytes);
            // paperBoundsProblem vets the decoded object before ListeningPaper::fromJson runs on
            // it.
            if (const QString problem = paperBoundsProblem(top); !problem.isEmpty()) {
                error(path, {}, problem);
                return;
            }
            paper = ListeningPaper::fromJson(top);
        } catch (const FormatError& e) {
            error(path, {}, e.message());
            return;
        }
        if (paper.questions.isEmpty())
            error(path, {}, u"has no questions"_s);

        // Numbers must run 1, 2, 3 and so on. A number of zero or less moves the expectation on by
        // one so one slip does not cascade. With 1, 2, 5, 6, only 5 is reported ("5 where 3 was
        // expected"), because 6 follows 5. With 1, 0, 3, only 0 is reported.
        int previousNumber = 0;
        for (qsizetype i = 0; i < paper.questions.size(); ++i) {
            const ListeningQuestion& question = paper.questions.at(i);
            const QString label = questionLabel(question, i);
            if (question.number != previousNumber + 1) {
                error(path, label,
                      u"number "_s + QString::number(question.number) + u" where "_s +
                          QString::number(previousNumber + 1) + u" was expected"_s);
            }
            previousNumber = question.number > 0 ? question.number : previousNumber + 1;
            checkQuestion(module, entry, path, label, question);
        }
        // The raw "paper" object lets checkScoring tell an absent scoring apart from one that was
        // written but is unusable.
        checkScoring(path, paper.scoring, json::object(top.value(u"paper"_s)));
        checkKeyPattern(path, paper.questions);
        checkLongestOptions(path, paper.questions);
    }

    void checkQuestion(const QString& module, const ListeningTestMetadata& entry,
                       const QString& file, const QString& label,
                       const ListeningQuestion& question) {
        // Whitespace is trimmed before comparing. Uniqueness spans every paper of both modules,
        // and the first owner is recorded as "FILE qNN" for the message.
        const QString uuid = question.uuid.trimmed();
        if (uuid.isEmpty()) {
            error(file, label, u"uuid is empty"_s);
        } else if (const auto owner = m_uuidOwners.constFind(uuid); owner != m_uuidOwners.cend()) {
            error(file, label, u"uuid "_s + quote(uuid) + u" is already used by "_s + *owner);
        } else {
            m_uuidOwners.insert(uuid, file + u' ' + label);
        }

        // A category that does not match the catalogue's module only warns.
        const QString category = questionCategoryName(question.category);
        if (category != module) {
            warning(file, label, u"category is "_s + category + u", the catalogue is "_s + module);
        }

        checkOptions(file, label, question);
        checkTranslations(file, label, question);
        checkMedia(module, entry, file, label, question);
    }

    void checkOptions(const QString& file, const QString& label,
                      const ListeningQuestion& question) {
        // Correct marks are counted on every option, including those whose key is empty or
        // repeated.
        qsizetype correct = 0;
        QSet<QString> keys;
        for (qsizetype i = 0; i < question.options.size(); ++i) {
            const QuestionOption& option = question.options.at(i);
            if (option.isCorrect)
                ++correct;
            // Answers are compared upper-cased, so "a" and "A" are one key.
            const QString key = option.key.trimmed().toUpper();
            if (key.isEmpty()) {
                error(file, label, u"option "_s + QString::number(i + 1) + u" has no key"_s);
            } else if (keys.contains(key)) {
                error(file, label, u"option key "_s + option.key + u" is used twice"_s);
            }
            keys.insert(key);
            // A picture item's propositions are transcript lines "A. ...".
            if (!key.isEmpty() && option.text.trimmed().isEmpty() &&
                _optionFromTranscript(key, question).isEmpty()) {
                error(file, label,
                      u"option "_s + option.key + u" has no text and no transcript line "_s +
                          quote(option.key.trimmed() + u". ..."_s));
            }
        }
        if (correct != 1) {
            error(file, label,
                  countWord(correct) + (correct == 1 ? u" option"_s : u" options"_s) +
                      u" marked correct"_s);
        }
    }

    // Only transcript lines get a truncationSource (their original text). Only options without
    // text get a transcriptKey: the upper-cased key whose translated transcript line may stand in
    // for them.
    QList<LocalizedField> localizedFields(const ListeningQuestion& question) const {
        QList<LocalizedField> fields{{u"stem"_s, &question.stemTranslations, {}, {}}};
        for (const QuestionOption& option : question.options) {
            const bool picture = option.text.trimmed().isEmpty();
            // For an option without text, the name says the transcript line is also missing, so
            // the "no translation" error explains both alternatives.
            fields.append({u"option "_s + option.key +
                               (picture ? u" text (nor a transcript line \""_s +
                                              option.key.trimmed() + u". ...\")"_s
                                        : u" text"_s),
                           &option.textTranslations,
                           {},
                           picture ? option.key.trimmed().toUpper() : QString()});
            fields.append(
                {u"option "_s + option.key + u" reason"_s, &option.reasonTranslations, {}, {}});
        }
        fields.append({u"explanation"_s, &question.explanations, {}, {}});
        fields.append({u"summary"_s, &question.explanationSummaries, {}, {}});
        fields.append({u"keywords"_s, &question.keywords, {}, {}});
        fields.append({u"key sentence translation"_s, &question.keySentenceTranslations, {}, {}});
        fields.append({u"full translation"_s, &question.passageTranslations, {}, {}});
        for (qsizetype i = 0; i < question.transcriptLines.size(); ++i) {
            const TranscriptLine& line = question.transcriptLines.at(i);
            fields.append({u"transcript line "_s + QString::number(i + 1),
                           &line.translations,
                           line.original,
                           {}});
        }
        return fields;
    }

    void checkTranslations(const QString& file, const QString& label,
                           const ListeningQuestion& question) {
        const QList<LocalizedField> fields = localizedFields(question);
        // Missing fields for one language are collected into a single error. A present text is
        // first tested for the wrong language and only then for truncation, so each field gets at
        // most one warning.
        for (const QString& language : kLanguages) {
            QStringList missing;
            for (const LocalizedField& field : fields) {
                const QString text = field.translations->value(language).trimmed();
                if (text.isEmpty()) {
                    // A missing option text is accepted when a translated transcript line for its
                    // key exists in that language.
                    if (field.transcriptKey.isEmpty() ||
                        _optionFromTranslatedTranscript(language, field.transcriptKey, question)
                            .isEmpty()) {
                        missing.append(field.name);
                    }
                    continue;
                }
                const QString what = language + u' ' + field.name;
                if (LocalizedContentGuard::looksWrongLanguage(text, language)) {
                    warning(file, label, what + u" looks like the wrong language"_s);
                } else if (!field.truncationSource.isEmpty() &&
                           LocalizedContentGuard::looksSeverelyTruncated(
                               language, field.truncationSource, text)) {
                    warning(file, label, what + u" looks severely truncated"_s);
                }
            }
            if (!missing.isEmpty()) {
                error(file, label,
                      u"no "_s + language + u" translation of "_s + missing.join(u", "_s));
            }
        }
    }

    void checkMedia(const QString& module, const ListeningTestMetadata& entry, const QString& file,
                    const QString& label, const ListeningQuestion& question) {
        // Listening questions are expected to have audio and reading questions an image; a missing
        // one only warns. A question with neither stops here.
        if (module == u"listening" && question.audioRef.isEmpty())
            warning(file, label, u"has no audio"_s);
        if (module == u"reading" && question.imageRef.isEmpty())
            warning(file, label, u"has no image"_s);
        if (question.audioRef.isEmpty() && question.imageRef.isEmpty())
            return;

        // The warning fires only when paper_id yields a non-empty display id whose module or
        // display id differs from the catalogue entry's.
        const QString mediaModule = mediaModuleForPaperId(question.paperId);
        const QString mediaDisplayId = mediaDisplayIdForPaperId(question.paperId);
        if (!mediaDisplayId.isEmpty() &&
            (mediaModule != module || mediaDisplayId != entry.displayId)) {
            warning(file, label,
                    u"paper_id "_s + quote(question.paperId) + u" places its media under "_s +
                        mediaModule + u'/' + mediaDisplayId + u", not "_s + module + u'/' +
                        entry.displayId);
        }

        const std::array<std::pair<QString, QString>, 2> references = {
            std::pair{u"audio"_s, question.audioRef}, std::pair{u"image"_s, question.imageRef}};
        for (const auto& [kind, reference] : references) {
            if (reference.isEmpty())
                continue;
            // The cache path comes from the kind, paper_id, question number and reference. An
            // empty result means no path can be derived, so nothing else is checked for that
            // reference.
            const QString relativePath = desktopMediaCacheRelativePathByQuestion(
                kind, question.paperId, question.number, reference);
            if (relativePath.isEmpty()) {
                error(file, label,
                      kind + u" reference "_s + quote(reference) +
                          u" has no media cache path (paper_id "_s + quote(question.paperId) +
                          u", number "_s + QString::number(question.number) + u')');
                continue;
            }
            // Recorded before the manifest lookup, so checkUnusedManifestItems skips the item even
            // when this question reports it or its file.
            m_usedMediaPaths.insert(relativePath);
            const auto item = m_manifestItems.constFind(relativePath);
            const bool listed = item != m_manifestItems.cend();
            // The "not in the manifest" error needs a loaded manifest, but the file on disk is
            // checked either way.
            if (m_manifest && !listed) {
                error(file, label,
                      kind + u' ' + quote(reference) +
                          u" is not in the media bundle manifest (relative_path "_s + relativePath +
                          u')');
            }
            const std::optional<qint64> size = mediaFileSize(relativePath);
            if (!size) {
                error(file, label, kind + u" file "_s + mediaPath(relativePath) + u" is missing"_s);
                continue;
            }
            // listed implies a loaded manifest, since m_manifestItems is only filled after
            // m_manifest is set. The stored index selects the first item with this path.
            if (listed) {
                const qint64 expected = m_manifest->items.at(*item).sizeBytes;
                if (*size != expected) {
                    error(file, label,
                          kind + u" file "_s + mediaPath(relativePath) + u" has "_s +
                              QString::number(*size) + u" bytes, the manifest says "_s +
                              QString::number(expected));
                }
            }
        }
    }

    // --- paper-wide checks ---------------------------------------------------

    // The CEFR labels of a written profile must follow the TCF bands of its
    // scores; the built-in default profile's do not, so relying on it warns.
    void checkScoring(const QString& file, const ListeningScoringProfile& scoring,
                      const QJsonObject& paper) {
        // Equal to the default profile means nothing usable was read. The raw "scoring" value
        // decides the message: a non-empty object was written but rejected; anything else counts
        // as no scoring.
        if (scoring == ListeningScoringProfile::defaultProfile()) {
            const QJsonValue written = paper.value(u"scoring"_s);
            warning(file, {},
                    written.isObject() && !written.toObject().isEmpty()
                        ? u"scoring is not usable (an invalid band, a value of the wrong kind "
                          u"or an empty list): the built-in default profile applies"_s
                        : u"has no scoring: the built-in default profile applies"_s);
            return;
        }
        for (qsizetype i = 0; i < scoring.clbBands.size(); ++i) {
            const ListeningClbBand& band = scoring.clbBands.at(i);
            const QString where = u"scoring range "_s + QString::number(i + 1);
            const QString range = QString::number(band.minScore) + u'-' +
                                  QString::number(band.maxScore) + u" (CLB "_s + band.clbLevel +
                                  u')';
            // Both ends are mapped to TCF bands and compared by address. 450-549 spans B2 and C1
            // and must be split; 500-599 labelled "B2" is mislabelled as C1. The label is trimmed
            // before comparing.
            const TcfBand& low = tcfBandForScore(band.minScore);
            const TcfBand& high = tcfBandForScore(band.maxScore);
            if (&low != &high) {
                error(file, where,
                      range + u" spans "_s + low.label() + u" and "_s + high.label() +
                          u": split it into one range per CEFR level, each with CLB "_s +
                          band.clbLevel);
            } else if (band.cefrLevel.trimmed() != low.cefr) {
                error(file, where,
                      range + u" is labelled "_s + quote(band.cefrLevel) +
                          u", but its scores are "_s + low.label());
            }
        }
    }

    // The correct key of each question, upper-cased, and its number of
    // options; an empty key for a question without exactly one.
    static QList<std::pair<QString, qsizetype>>
    correctKeys(const QList<ListeningQuestion>& questions) {
        QList<std::pair<QString, qsizetype>> keys;
        for (const ListeningQuestion& question : questions) {
            const auto correct = std::count_if(question.options.cbegin(), question.options.cend(),
                                               [](const QuestionOption& o) { return o.isCorrect; });
            // A question with no single correct option, or fewer than two options, gets an empty
            // key; checkKeyPattern skips every pair it is part of.
            const bool usable = correct == 1 && question.options.size() >= 2;
            keys.append({usable ? question.correctOptionKey().trimmed().toUpper() : QString(),
                         question.options.size()});
        }
        return keys;
    }

    // Under a key drawn uniformly and independently for every question, two
    // consecutive questions share their key with probability 1/k (k options),
    // independently of the other pairs; the number of repeats follows the
    // binomial distribution (Poisson-binomial when k varies). A count in
    // either tail below kKeyPatternThreshold warns.
    void checkKeyPattern(const QString& file, const QList<ListeningQuestion>& questions) {
        const QList<std::pair<QString, qsizetype>> keys = correctKeys(questions);
        std::vector<double> chances;
        qsizetype repeats = 0;
        // Each usable consecutive pair adds one chance. With the larger option count of the two,
        // four options give 0.25.
        for (qsizetype i = 1; i < keys.size(); ++i) {
            const auto& [previous, previousOptions] = keys.at(i - 1);
            const auto& [key, options] = keys.at(i);
            if (previous.isEmpty() || key.isEmpty())
                continue;
            chances.push_back(1.0 / double(std::max(previousOptions, options)));
            if (key == previous)
                ++repeats;
        }
        // With fewer than two usable pairs, no count can be rare enough to judge, so the check is
        // skipped.
        if (chances.size() < 2)
            return;
        // distribution[r]: the probability of r repeats.
        std::vector<double> distribution{1.0};
        // Adds one pair at a time: r repeats either stay at r (probability 1 - p) or become r + 1
        // (probability p). With two pairs at 0.25, [1] becomes [0.75, 0.25], then [0.5625, 0.375,
        // 0.0625].
        for (const double p : chances) {
            std::vector<double> next(distribution.size() + 1, 0.0);
            for (std::size_t r = 0; r < distribution.size(); ++r) {
                next[r] += distribution[r] * (1.0 - p);
                next[r + 1] += distribution[r] * p;
            }
            distribution = std::move(next);
        }
        const auto observed = std::size_t(repeats);
        double atMost = 0.0;
        double atLeast = 0.0;
        // Both tails include the observed count. In the example above, 2 repeats give atLeast
        // 0.0625, which is not below 0.01, so nothing warns. The smaller tail decides whether the
        // message says "few" or "many".
        for (std::size_t r = 0; r < distribution.size(); ++r) {
            if (r <= observed)
                atMost += distribution[r];
            if (r >= observed)
                atLeast += distribution[r];
        }
        const bool few = atMost < atLeast;
        const double tail = std::min(atMost, atLeast);
        if (tail >= kKeyPatternThreshold)
            return;
        // The expected number of repeats is the sum of the per-pair chances; four pairs at 0.25
        // give 1.0.
        double expected = 0.0;
        for (const double p : chances)
            expected += p;
        warning(file, {},
                u"the correct key repeats between consecutive questions "_s +
                    QString::number(repeats) + u" times in "_s +
                    QString::number(qsizetype(chances.size())) +
                    u" pairs, where a random key repeats "_s + QString::number(expected, 'f', 1) +
                    u" times on average; "_s + (few ? u"so few"_s : u"so many"_s) +
                    u" repeats have a probability of "_s + percent(tail) + u" (below "_s +
                    percent(kKeyPatternThreshold) +
                    u"): the keys look arranged, draw the option order again"_s);
    }

    // Test takers learn that the longest option tends to be right: the key
    // should not be the strictly longest option in more than a third of the
    // questions whose options all have a written text.
    void checkLongestOptions(const QString& file, const QList<ListeningQuestion>& questions) {
        qsizetype considered = 0;
        qsizetype longest = 0;
        for (const ListeningQuestion& question : questions) {
            const auto correct = std::count_if(question.options.cbegin(), question.options.cend(),
                                               [](const QuestionOption& o) { return o.isCorrect; });
            const bool written =
                std::all_of(question.options.cbegin(), question.options.cend(),
                            [](const QuestionOption& o) { return !o.text.trimmed().isEmpty(); });
            // Only questions with one correct option, at least two options and a written text for
            // every option count.
            if (correct != 1 || question.options.size() < 2 || !written)
                continue;
            ++considered;
            // Keeps the longest trimmed text among correct options and the longest among the
            // others. A tie does not count as the key being the longest.
            qsizetype correctLength = 0;
            qsizetype otherLength = 0;
            for (const QuestionOption& option : question.options) {
                const qsizetype length = option.text.trimmed().size();
                (option.isCorrect ? correctLength : otherLength) =
                    std::max(option.isCorrect ? correctLength : otherLength, length);
            }
            if (correctLength > otherLength)
                ++longest;
        }
        // Integer test for "more than a third": 4 of 10 gives 12 > 10 and warns; 3 of 9 gives 9 <=
        // 9 and does not. With no questions considered it never warns.
        if (longest * 3 <= considered)
            return;
        warning(file, {},
                u"the correct option is the strictly longest in "_s + QString::number(longest) +
                    u" of "_s + QString::number(considered) +
                    u" questions with written options (more than a third): the length gives "
                    u"the key away"_s);
    }

    // Only top-level *.json files of assets/data are scanned. They are compared with the cleaned
    // paths in m_checkedPapers, so this must run after every catalogue.
    void checkUnlistedPapers() {
        const QSet<QString> notPapers = {kManifestFile,
                                         kDataFolder + u"/listening_tests_metadata.json"_s,
                                         kDataFolder + u"/reading_tests_metadata.json"_s};
        const QStringList names =
            QDir(m_root.filePath(kDataFolder)).entryList({u"*.json"_s}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            const QString path = kDataFolder + u'/' + name;
            if (!notPapers.contains(path) && !m_checkedPapers.contains(path))
                warning(path, {}, u"not listed in any catalogue"_s);
        }
    }

    // --- manifest items and media files -----------------------------------

    void checkUnusedManifestItems() {
        // Without a manifest there are no items to judge; checkMediaTree likewise skips its
        // manifest comparisons.
        if (!m_manifest)
            return;
        for (qsizetype i = 0; i < m_manifest->items.size(); ++i) {
            const MediaBundleItem& item = m_manifest->items.at(i);
            const auto usable = m_manifestItems.constFind(item.relativePath);
            // Skips items with a bad path, later repeats of a path (their index is not the one
            // stored) and paths a question uses. Only the remaining unused items have their file
            // and size checked here.
            if (usable == m_manifestItems.cend() || *usable != i ||
                m_usedMediaPaths.contains(item.relativePath))
                continue; // reported above, or by the question that uses it
            const QString where = u"item "_s + QString::number(i + 1);
            const std::optional<qint64> size = mediaFileSize(item.relativePath);
            if (!size) {
                error(kManifestFile, where, mediaPath(item.relativePath) + u" is missing"_s);
            } else if (*size != item.sizeBytes) {
                error(kManifestFile, where,
                      mediaPath(item.relativePath) + u" has "_s + QString::number(*size) +
                          u" bytes, size_bytes is "_s + QString::number(item.sizeBytes));
            } else {
                warning(kManifestFile, where,
                        item.relativePath + u" is not used by any question"_s);
            }
        }
    }

    // A ToolError from scanning the media folder becomes one error against that folder. Entries
    // the scan skipped warn whether or not a manifest loaded.
    void checkMediaTree() {
        MediaTree tree;
        try {
            tree = scanMediaTree(m_root.path(), {});
        } catch (const ToolError& e) {
            error(QString::fromLatin1(kMediaFolder), {}, e.message);
            return;
        }
        for (const MediaTree::Skipped& skipped : std::as_const(tree.skipped))
            warning(skipped.path, {}, skipped.reason);
        if (!m_manifest)
            return;
        for (const MediaBundleItem& item : std::as_const(tree.items)) {
            if (!m_manifestItems.contains(item.relativePath)) {
                warning(mediaPath(item.relativePath), {},
                        u"not listed in the media bundle manifest"_s);
            }
        }
        // Compares the manifest's bundle_version with the one computed from the scanned files.
        if (m_manifest->bundleVersion != tree.bundleVersion) {
            warning(kManifestFile, {},
                    u"bundle_version does not match the files under assets/media "
                    u"(run marlevo-content pack)"_s);
        }
    }
};

} // namespace

// Each call builds a new Checker, so no findings or sets carry over between calls.
QList<CheckFinding> checkContentTree(const QString& root) {
    return Checker(root).run();
}

} // namespace marlevo
