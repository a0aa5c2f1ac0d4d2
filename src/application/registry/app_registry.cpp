/*
 * Builds and caches the application's shared objects on first request: repositories, metadata and
 * paper holders for the listening and reading modules, the notifiers, the user snapshot cache and
 * sync service, and one media cache. Each holder receives the holders it reads from as its
 * Observable list, and factories call other providers, so requesting one object can create its
 * dependencies. Module keys are routed by isReading: "reading", trimmed and in any case, picks the
 * reading objects, and every other key, blank included, picks listening. Overrides can replace
 * either repository and the backend access.
 */
#include "application/registry/app_registry.h"

#include "core/config/cloud_backend_config.h"
#include "data/repositories/asset_listening_repository.h"

namespace marlevo {

namespace {

using RepositoryFactory = std::function<std::shared_ptr<ListeningRepository>()>;

// An override factory is used as given; otherwise the holder builds an AssetListeningRepository
// from the asset store and the catalog path captured by value.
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
    // Metadata is loaded through the repository holder's current repository, and the repository is
    // listed as its dependency.
    return std::make_unique<AsyncHolder<ListeningTestsMetadata>>(
        [repository] { return repository->get()->loadMetadata(); }, QList<Observable*>{repository});
}

std::unique_ptr<HolderFamily<AsyncHolder<ListeningPaper>>>
makePaperFamily(PlainHolder<ListeningRepository>* repository) {
    // The family gets a builder that makes one paper holder for a display id, each loading through
    // the repository and depending on it.
    return std::make_unique<HolderFamily<AsyncHolder<ListeningPaper>>>(
        [repository](const QString& displayId) {
            return std::make_unique<AsyncHolder<ListeningPaper>>(
                [repository, displayId] { return repository->get()->loadPaper(displayId); },
                QList<Observable*>{repository});
        });
}

// " Reading " and "READING" select reading; "listening", "" and anything else do not.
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
    // Listening and reading have separate repository holders that differ only in catalog path and
    // override.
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
    // The family is created once per module; the display id only selects a holder within it.
    return lazy<HolderFamily<AsyncHolder<ListeningPaper>>>(
               m_listeningPapers, [this] { return makePaperFamily(listeningRepositoryProvider()); })
        ->get(displayId);
}

AsyncHolder<ListeningPaper>* AppRegistry::readingPaperProvider(const QString& displayId) {
    return lazy<HolderFamily<AsyncHolder<ListeningPaper>>>(
               m_readingPapers, [this] { return makePaperFamily(readingRepositoryProvider()); })
        ->get(displayId);
}

UserSnapshotCache* AppRegistry::userSnapshotCacheProvider() {
    // The cache is held by shared pointer, so the sync service created below shares the same
    // instance.
    if (!m_userSnapshotCache) {
        m_userSnapshotCache = std::make_shared<UserSnapshotCache>(
            m_services.keyValueStore, m_services.clock, m_services.systemLanguages);
    }
    return m_userSnapshotCache.get();
}

UserSyncService* AppRegistry::userSyncServiceProvider() {
    if (m_userSyncService)
        return m_userSyncService.get();
    userSnapshotCacheProvider(); // read once, at creation
    // Each callback looks up its provider when it is called, so the notifiers are created on first
    // use and the sync service reads and writes the registry's current objects.
    UserSyncCallbacks callbacks{
        .readPreferences = [this] { return userPreferencesProvider()->state(); },
        .hydratePreferences =
            [this](const UserPreferences& p) { userPreferencesProvider()->hydrate(p); },
        .readAttempts = [this] { return paperAttemptHistoryProvider()->state().entries.values(); },
        .replaceAttempts =
            [this](const QList<PaperAttemptSummary>& attempts) {
                // replaceWithSummaries publishes even when nothing differs.
                paperAttemptHistoryProvider()->replaceWithSummaries(attempts);
            },
        .readWrongBookEntries =
            [this] { return globalWrongBookProvider()->state().entries.values(); },
        .replaceWrongBookEntries =
            [this](const QList<GlobalWrongBookEntry>& entries) {
                globalWrongBookProvider()->replaceWithEntries(entries);
            },
    };
    // Either the override or the default that consults CloudBackendConfig.
    BackendAccess backend = backendAccess();
    m_userSyncService = std::make_unique<UserSyncService>(m_userSnapshotCache, std::move(callbacks),
                                                          std::move(backend), m_services.clock);
    return m_userSyncService.get();
}

UserPreferencesNotifier* AppRegistry::userPreferencesProvider() {
    return lazy<UserPreferencesNotifier>(m_userPreferences, [this] {
        return std::make_unique<UserPreferencesNotifier>(m_services.systemLanguages);
    });
}

PracticeModeNotifier* AppRegistry::practiceModeProvider() {
    return lazy<PracticeModeNotifier>(m_practiceMode,
                                      [] { return std::make_unique<PracticeModeNotifier>(); });
}

ReadingPromptViewNotifier* AppRegistry::readingPromptViewModeProvider() {
    return lazy<ReadingPromptViewNotifier>(
        m_readingPromptViewMode, [] { return std::make_unique<ReadingPromptViewNotifier>(); });
}

ExamSessionNotifier* AppRegistry::examSessionProvider() {
    return lazy<ExamSessionNotifier>(
        m_examSession, [this] { return std::make_unique<ExamSessionNotifier>(m_services.clock); });
}

PaperAttemptHistoryNotifier* AppRegistry::paperAttemptHistoryProvider() {
    return lazy<PaperAttemptHistoryNotifier>(m_paperAttemptHistory, [this] {
        return std::make_unique<PaperAttemptHistoryNotifier>(m_services.clock);
    });
}

GlobalWrongBookNotifier* AppRegistry::globalWrongBookProvider() {
    return lazy<GlobalWrongBookNotifier>(m_globalWrongBook, [this] {
        return std::make_unique<GlobalWrongBookNotifier>(m_services.clock);
    });
}

BackendAccess AppRegistry::backendAccess() const {
    // The default's callbacks query the configuration each time they run, not when the registry is
    // built.
    return m_overrides.backendAccess.value_or(
        BackendAccess{.isConfigured = [] { return CloudBackendConfig::isSupabaseReady(); },
                      .client = [] { return CloudBackendConfig::supabaseClientOrNull(); }});
}

std::shared_ptr<MediaCache> AppRegistry::mediaCache() {
    // One cache for the whole registry; the audio notifier and the media bundle bootstrap receive
    // the same instance.
    if (!m_mediaCache)
        m_mediaCache = std::make_shared<MediaCache>(m_services.fileSystem);
    return m_mediaCache;
}

QuizAudioNotifier* AppRegistry::quizAudioProvider() {
    return lazy<QuizAudioNotifier>(m_quizAudio, [this] {
        return std::make_unique<QuizAudioNotifier>(m_services.audioPlayers, mediaCache());
    });
}

MediaBundleBootstrapNotifier* AppRegistry::mediaBundleBootstrapProvider() {
    return lazy<MediaBundleBootstrapNotifier>(m_mediaBundleBootstrap, [this] {
        return std::make_unique<MediaBundleBootstrapNotifier>(
            m_services.assets, m_services.keyValueStore, m_services.fileSystem, m_services.clock,
            m_services.httpClients, mediaCache());
    });
}

DerivedHolder<OrderedMap<QString, QString>>*
AppRegistry::moduleGlobalWrongQuestionIndexProvider(const QString& moduleKey) {
    using Index = DerivedHolder<OrderedMap<QString, QString>>;
    // The family is built once and captures the wrong-book notifier; each module key gets an index
    // derived from book->state().questionIndex(key), recomputed from the book as its dependency.
    return lazy<HolderFamily<Index>>(
               m_wrongQuestionIndex,
               [this] {
                   GlobalWrongBookNotifier* book = globalWrongBookProvider();
                   return std::make_unique<HolderFamily<Index>>([book](const QString& key) {
                       return std::make_unique<Index>(
                           [book, key] { return book->state().questionIndex(key); },
                           QList<Observable*>{book});
                   });
               })
        ->get(moduleKey);
}

DerivedHolder<int>* AppRegistry::moduleGlobalWrongQuestionCountProvider(const QString& moduleKey) {
    // A module's count is derived from that module's index holder, e.g. an index with 3 entries
    // gives 3.
    return lazy<HolderFamily<DerivedHolder<int>>>(
               m_wrongQuestionCount,
               [this] {
                   return std::make_unique<HolderFamily<DerivedHolder<int>>>(
                       [this](const QString& key) {
                           auto* index = moduleGlobalWrongQuestionIndexProvider(key);
                           return std::make_unique<DerivedHolder<int>>(
                               [index] { return static_cast<int>(index->value().size()); },
                               QList<Observable*>{index});
                       });
               })
        ->get(moduleKey);
}

// Routing follows isReading, so an unknown module key falls back to listening.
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
