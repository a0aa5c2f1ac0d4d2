#include "content_check.h"

#include "content_pack.h"
#include "content_tool_error.h"
#include "core/media/media_bundle_manifest.h"
#include "core/media/media_cache.h"
#include "core/utils/localized_content_guard.h"
#include "domain/models/listening_paper.h"
#include "domain/models/listening_tests_metadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <array>
#include <optional>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

QString CheckFinding::line() const {
    QString out = severity == Severity::error ? u"error: "_s : u"warning: "_s;
    out += file;
    if (!where.isEmpty())
        out += u' ' + where;
    return out + u": "_s + message;
}

namespace {

const std::array<QString, 4> kLanguages = {u"zh"_s, u"en"_s, u"es"_s, u"ar"_s};
const std::array<QString, 2> kModules = {u"listening"_s, u"reading"_s};
const QString kDataFolder = u"assets/data"_s;
const QString kManifestFile = u"assets/data/media_bundle_manifest.json"_s;

QString quote(const QString& text) {
    return u'"' + text + u'"';
}

QString countWord(qsizetype n) {
    static const std::array<QString, 5> words = {u"no"_s, u"one"_s, u"two"_s, u"three"_s,
                                                 u"four"_s};
    return n < qsizetype(words.size()) ? words.at(std::size_t(n)) : QString::number(n);
}

QString questionLabel(const ListeningQuestion& question, qsizetype index) {
    if (question.number > 0)
        return u"q"_s + QStringLiteral("%1").arg(question.number, 2, 10, QChar(u'0'));
    return u"question "_s + QString::number(index + 1);
}

// One localized text of a question, with what the guard needs to judge it.
struct LocalizedField {
    QString name;
    const TextMap* translations;
    // The untranslated text a transcript line is measured against; empty
    // for texts the guard does not check for truncation.
    QString truncationSource;
};

class Checker {
public:
    explicit Checker(const QString& root)
        : m_root(root) {}

    QList<CheckFinding> run() {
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
    std::optional<MediaBundleManifest> m_manifest;
    // Usable manifest items by relative path, and those a question uses.
    QHash<QString, qsizetype> m_manifestItems;
    QSet<QString> m_usedMediaPaths;
    // Trimmed uuid -> "FILE qNN" of the first question that has it.
    QHash<QString, QString> m_uuidOwners;
    QSet<QString> m_checkedPapers;

    void error(const QString& file, const QString& where, const QString& message) {
        m_findings.append({CheckFinding::Severity::error, file, where, message});
    }
    void warning(const QString& file, const QString& where, const QString& message) {
        m_findings.append({CheckFinding::Severity::warning, file, where, message});
    }

    std::optional<QByteArray> read(const QString& relativePath, const QString& listedBy = {}) {
        QFile file(m_root.filePath(relativePath));
        if (!file.open(QIODevice::ReadOnly)) {
            error(relativePath, {}, u"cannot read: "_s + file.errorString() + listedBy);
            return std::nullopt;
        }
        return file.readAll();
    }

    static QString mediaPath(const QString& relativePath) {
        return QString::fromLatin1(kMediaFolder) + u'/' + relativePath;
    }

    std::optional<qint64> mediaFileSize(const QString& relativePath) const {
        const QFileInfo info(m_root.filePath(mediaPath(relativePath)));
        if (!info.isFile())
            return std::nullopt;
        return info.size();
    }

    // --- media bundle manifest ------------------------------------------

    void loadManifest() {
        const std::optional<QByteArray> bytes = read(kManifestFile);
        if (!bytes)
            return;
        try {
            m_manifest = MediaBundleManifest::parse(*bytes);
        } catch (const FormatError& e) {
            error(kManifestFile, {}, e.message());
            return;
        }
        for (qsizetype i = 0; i < m_manifest->items.size(); ++i) {
            const QString where = u"item "_s + QString::number(i + 1);
            const QString& path = m_manifest->items.at(i).relativePath;
            if (const QString problem = mediaRelativePathProblem(path); !problem.isEmpty()) {
                error(kManifestFile, where, u"relative_path "_s + quote(path) + u": "_s + problem);
                continue;
            }
            if (const auto first = m_manifestItems.constFind(path);
                first != m_manifestItems.cend()) {
                error(kManifestFile, where,
                      u"relative_path "_s + quote(path) + u" is already listed by item "_s +
                          QString::number(*first + 1));
                continue;
            }
            m_manifestItems.insert(path, i);
        }
    }

    // --- catalogues and papers --------------------------------------------

    void checkCatalogue(const QString& module) {
        const QString file = kDataFolder + u'/' + module + u"_tests_metadata.json"_s;
        const std::optional<QByteArray> bytes = read(file);
        if (!bytes)
            return;
        ListeningTestsMetadata catalogue;
        try {
            catalogue = ListeningTestsMetadata::fromJsonBytes(*bytes);
        } catch (const FormatError& e) {
            error(file, {}, e.message());
            return;
        }
        if (catalogue.items.isEmpty())
            warning(file, {}, u"lists no papers"_s);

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
        const QFileInfo asShipped(path);
        if (asShipped.path() != kDataFolder || asShipped.suffix() != u"json") {
            error(catalogue, where,
                  u"asset_path "_s + quote(entry.assetPath) +
                      u" is not a shipped asset (assets/data/*.json)"_s);
        }
        if (m_checkedPapers.contains(path)) {
            error(catalogue, where,
                  u"asset_path "_s + quote(entry.assetPath) + u" is already listed"_s);
            return;
        }
        m_checkedPapers.insert(path);

        const std::optional<QByteArray> bytes =
            read(path, u" (listed by "_s + catalogue + u' ' + where + u')');
        if (!bytes)
            return;
        ListeningPaper paper;
        try {
            paper = ListeningPaper::fromJsonBytes(*bytes);
        } catch (const FormatError& e) {
            error(path, {}, e.message());
            return;
        }
        if (paper.questions.isEmpty())
            error(path, {}, u"has no questions"_s);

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
    }

    void checkQuestion(const QString& module, const ListeningTestMetadata& entry,
                       const QString& file, const QString& label,
                       const ListeningQuestion& question) {
        const QString uuid = question.uuid.trimmed();
        if (uuid.isEmpty()) {
            error(file, label, u"uuid is empty"_s);
        } else if (const auto owner = m_uuidOwners.constFind(uuid); owner != m_uuidOwners.cend()) {
            error(file, label, u"uuid "_s + quote(uuid) + u" is already used by "_s + *owner);
        } else {
            m_uuidOwners.insert(uuid, file + u' ' + label);
        }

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
        }
        if (correct != 1) {
            error(file, label,
                  countWord(correct) + (correct == 1 ? u" option"_s : u" options"_s) +
                      u" marked correct"_s);
        }
    }

    QList<LocalizedField> localizedFields(const ListeningQuestion& question) const {
        QList<LocalizedField> fields{{u"stem"_s, &question.stemTranslations, {}}};
        for (const QuestionOption& option : question.options) {
            fields.append({u"option "_s + option.key + u" text"_s, &option.textTranslations, {}});
            fields.append(
                {u"option "_s + option.key + u" reason"_s, &option.reasonTranslations, {}});
        }
        fields.append({u"explanation"_s, &question.explanations, {}});
        fields.append({u"summary"_s, &question.explanationSummaries, {}});
        fields.append({u"keywords"_s, &question.keywords, {}});
        fields.append({u"key sentence translation"_s, &question.keySentenceTranslations, {}});
        fields.append({u"full translation"_s, &question.passageTranslations, {}});
        for (qsizetype i = 0; i < question.transcriptLines.size(); ++i) {
            const TranscriptLine& line = question.transcriptLines.at(i);
            fields.append({u"transcript line "_s + QString::number(i + 1), &line.translations,
                           line.original});
        }
        return fields;
    }

    void checkTranslations(const QString& file, const QString& label,
                           const ListeningQuestion& question) {
        const QList<LocalizedField> fields = localizedFields(question);
        for (const QString& language : kLanguages) {
            QStringList missing;
            for (const LocalizedField& field : fields) {
                const QString text = field.translations->value(language).trimmed();
                if (text.isEmpty()) {
                    missing.append(field.name);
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
        if (module == u"listening" && question.audioRef.isEmpty())
            warning(file, label, u"has no audio"_s);
        if (module == u"reading" && question.imageRef.isEmpty())
            warning(file, label, u"has no image"_s);
        if (question.audioRef.isEmpty() && question.imageRef.isEmpty())
            return;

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
            const QString relativePath = desktopMediaCacheRelativePathByQuestion(
                kind, question.paperId, question.number, reference);
            if (relativePath.isEmpty()) {
                error(file, label,
                      kind + u" reference "_s + quote(reference) +
                          u" has no media cache path (paper_id "_s + quote(question.paperId) +
                          u", number "_s + QString::number(question.number) + u')');
                continue;
            }
            m_usedMediaPaths.insert(relativePath);
            const auto item = m_manifestItems.constFind(relativePath);
            const bool listed = item != m_manifestItems.cend();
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
        if (!m_manifest)
            return;
        for (qsizetype i = 0; i < m_manifest->items.size(); ++i) {
            const MediaBundleItem& item = m_manifest->items.at(i);
            const auto usable = m_manifestItems.constFind(item.relativePath);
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
        if (m_manifest->bundleVersion != tree.bundleVersion) {
            warning(kManifestFile, {},
                    u"bundle_version does not match the files under assets/media "
                    u"(run marlevo-content pack)"_s);
        }
    }
};

} // namespace

QList<CheckFinding> checkContentTree(const QString& root) {
    return Checker(root).run();
}

} // namespace marlevo
