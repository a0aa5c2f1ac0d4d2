/*
 * Loads one module's catalogue file through the asset store and keeps it in m_metadata, then loads
 * each paper by finding its asset path in that catalogue and keeps it in m_papers by display id.
 * loadPaper always goes through loadMetadata, so the catalogue is read before the first paper. A
 * parse failure is rethrown with the asset path in front of the message.
 */
#include "data/repositories/asset_listening_repository.h"

#include <QFileInfo>

#include <stdexcept>

namespace marlevo {

AssetListeningRepository::AssetListeningRepository(std::shared_ptr<AssetStore> assets,
                                                   QString catalogPath)
    : m_assets(std::move(assets))
    , m_catalogPath(std::move(catalogPath)) {}

QCoro::Task<ListeningTestsMetadata> AssetListeningRepository::loadMetadata() {
    // QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a
    // copy so the cache keeps its value.
    if (m_metadata)
        co_return ListeningTestsMetadata(*m_metadata);
    // Copied before the await so the error message names the same path that was passed to
    // loadText.
    const QString path = m_catalogPath;
    const QByteArray bytes = co_await m_assets->loadText(path);
    ListeningTestsMetadata metadata;
    try {
        metadata = ListeningTestsMetadata::fromJsonBytes(bytes);
    } catch (const FormatError& e) {
        // The message becomes, for example, "assets/data/listening_tests_metadata.json: <reason>";
        // m_metadata is left unset, so the next call reads the file again.
        throw FormatError(path + QStringLiteral(": ") + e.message());
    }
    m_metadata = metadata;
    co_return metadata;
}

QCoro::Task<ListeningPaper> AssetListeningRepository::loadPaper(QString displayId) {
    // A hit returns the stored paper, matched on the exact display id with no normalisation.
    if (const auto cached = m_papers.constFind(displayId); cached != m_papers.cend())
        co_return *cached;

    const ListeningTestsMetadata metadata = co_await loadMetadata();
    const std::optional<ListeningTestMetadata> entry = metadata.findByDisplayId(displayId);
    if (!entry) {
        // The module is the catalogue's: "reading" for the reading catalogue.
        const QString module = QFileInfo(m_catalogPath).fileName().startsWith(u"reading")
                                   ? QStringLiteral("reading")
                                   : QStringLiteral("listening");
        throw std::runtime_error(
            QString(QStringLiteral("Unknown ") + module + QStringLiteral(" paper: ") + displayId)
                .toStdString());
    }
    const QByteArray bytes = co_await m_assets->loadText(entry->assetPath);
    ListeningPaper paper;
    try {
        paper = ListeningPaper::fromJsonBytes(bytes);
    } catch (const FormatError& e) {
        throw FormatError(entry->assetPath + QStringLiteral(": ") + e.message());
    }
    // Stored only after a successful parse, so a failing paper is loaded and parsed again on every
    // request.
    m_papers.insert(displayId, paper);
    co_return paper;
}

} // namespace marlevo
