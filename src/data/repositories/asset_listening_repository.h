#pragma once

#include "core/platform/asset_store.h"
#include "domain/repositories/listening_repository.h"

#include <QHash>

#include <memory>
#include <optional>

namespace marlevo {

// Reads a module's catalogue and papers from the application assets and
// keeps them for the rest of the run. Failures are not cached.
class AssetListeningRepository final : public ListeningRepository {
public:
    static inline const QString listeningCatalogPath =
        QStringLiteral("assets/data/listening_tests_metadata.json");
    static inline const QString readingCatalogPath =
        QStringLiteral("assets/data/reading_tests_metadata.json");

    AssetListeningRepository(std::shared_ptr<AssetStore> assets, QString catalogPath);

    QCoro::Task<ListeningTestsMetadata> loadMetadata() override;
    QCoro::Task<ListeningPaper> loadPaper(QString displayId) override;

    QString catalogPath() const { return m_catalogPath; }

private:
    std::shared_ptr<AssetStore> m_assets;
    QString m_catalogPath;
    std::optional<ListeningTestsMetadata> m_metadata;
    QHash<QString, ListeningPaper> m_papers;
};

} // namespace marlevo
