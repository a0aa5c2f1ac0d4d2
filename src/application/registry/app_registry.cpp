#include "application/registry/app_registry.h"

#include "data/repositories/asset_listening_repository.h"

namespace marlevo {

namespace {

using RepositoryFactory = std::function<std::shared_ptr<ListeningRepository>()>;

std::unique_ptr<PlainHolder<ListeningRepository>>
makeRepositoryHolder(const RepositoryFactory& override, std::shared_ptr<AssetStore> assets,
                     QString catalogPath) {
    if (override)
        return std::make_unique<PlainHolder<ListeningRepository>>(override);
    return std::make_unique<PlainHolder<ListeningRepository>>(
        [assets = std::move(assets), path = std::move(catalogPath)] {
            return std::make_shared<AssetListeningRepository>(assets, path);
        });
}

std::unique_ptr<AsyncHolder<ListeningTestsMetadata>>
makeMetadataHolder(PlainHolder<ListeningRepository>* repository) {
    return std::make_unique<AsyncHolder<ListeningTestsMetadata>>(
        [repository] { return repository->get()->loadMetadata(); }, QList<Observable*>{repository});
}

std::unique_ptr<HolderFamily<AsyncHolder<ListeningPaper>>>
makePaperFamily(PlainHolder<ListeningRepository>* repository) {
    return std::make_unique<HolderFamily<AsyncHolder<ListeningPaper>>>(
        [repository](const QString& displayId) {
            return std::make_unique<AsyncHolder<ListeningPaper>>(
                [repository, displayId] { return repository->get()->loadPaper(displayId); },
                QList<Observable*>{repository});
        });
}

bool isReading(const QString& moduleKey) {
    return moduleKey.trimmed().toLower() == QLatin1String("reading");
}

} // namespace

AppRegistry::AppRegistry(PlatformServices services, Overrides overrides, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_overrides(std::move(overrides)) {}

AppRegistry::~AppRegistry() = default;

PlainHolder<ListeningRepository>* AppRegistry::listeningRepositoryProvider() {
    return lazy<PlainHolder<ListeningRepository>>(m_listeningRepository, [this] {
        return makeRepositoryHolder(m_overrides.listeningRepository, m_services.assets,
                                    AssetListeningRepository::listeningCatalogPath);
    });
}

PlainHolder<ListeningRepository>* AppRegistry::readingRepositoryProvider() {
    return lazy<PlainHolder<ListeningRepository>>(m_readingRepository, [this] {
        return makeRepositoryHolder(m_overrides.readingRepository, m_services.assets,
                                    AssetListeningRepository::readingCatalogPath);
    });
}

AsyncHolder<ListeningTestsMetadata>* AppRegistry::listeningMetadataProvider() {
    return lazy<AsyncHolder<ListeningTestsMetadata>>(
        m_listeningMetadata, [this] { return makeMetadataHolder(listeningRepositoryProvider()); });
}

AsyncHolder<ListeningTestsMetadata>* AppRegistry::readingMetadataProvider() {
    return lazy<AsyncHolder<ListeningTestsMetadata>>(
        m_readingMetadata, [this] { return makeMetadataHolder(readingRepositoryProvider()); });
}

AsyncHolder<ListeningPaper>* AppRegistry::listeningPaperProvider(const QString& displayId) {
    return lazy<HolderFamily<AsyncHolder<ListeningPaper>>>(
               m_listeningPapers, [this] { return makePaperFamily(listeningRepositoryProvider()); })
        ->get(displayId);
}

AsyncHolder<ListeningPaper>* AppRegistry::readingPaperProvider(const QString& displayId) {
    return lazy<HolderFamily<AsyncHolder<ListeningPaper>>>(
               m_readingPapers, [this] { return makePaperFamily(readingRepositoryProvider()); })
        ->get(displayId);
}

PlainHolder<ListeningRepository>* AppRegistry::repositoryProviderFor(const QString& moduleKey) {
    return isReading(moduleKey) ? readingRepositoryProvider() : listeningRepositoryProvider();
}

AsyncHolder<ListeningTestsMetadata>* AppRegistry::metadataProviderFor(const QString& moduleKey) {
    return isReading(moduleKey) ? readingMetadataProvider() : listeningMetadataProvider();
}

AsyncHolder<ListeningPaper>* AppRegistry::paperProviderFor(const QString& moduleKey,
                                                           const QString& displayId) {
    return isReading(moduleKey) ? readingPaperProvider(displayId)
                                : listeningPaperProvider(displayId);
}

} // namespace marlevo
