#pragma once

#include "application/exam_session_notifier.h"
#include "application/global_wrong_book_notifier.h"
#include "application/media_bundle_bootstrap_notifier.h"
#include "application/paper_attempt_history_notifier.h"
#include "application/practice_mode_notifier.h"
#include "application/quiz_audio_notifier.h"
#include "application/registry/async_holder.h"
#include "application/registry/derived_holder.h"
#include "application/registry/holder_family.h"
#include "application/registry/plain_holder.h"
#include "application/user_preferences_notifier.h"
#include "application/user_sync_service.h"
#include "core/platform/platform_services.h"
#include "domain/repositories/listening_repository.h"

#include <QObject>

#include <functional>
#include <memory>

namespace marlevo {

// The container of every long-lived state holder, created at start-up and
// kept for the whole run. Holders are created on first use and handed out
// by their registry names.
class AppRegistry : public QObject {
    Q_OBJECT
public:
    // Replacements of holders' factories, for tests and tools.
    struct Overrides {
        std::function<std::shared_ptr<ListeningRepository>()> listeningRepository;
        std::function<std::shared_ptr<ListeningRepository>()> readingRepository;
        // Where the sync service finds the backend; the build-time settings
        // and the initialised client when not given.
        std::optional<BackendAccess> backendAccess;
    };

    explicit AppRegistry(PlatformServices services, Overrides overrides = {},
                         QObject* parent = nullptr);
    ~AppRegistry() override;

    const PlatformServices& services() const { return m_services; }
    // Whether the backend is configured, and its initialised client (or
    // nullptr): the build-time settings unless overridden.
    BackendAccess backendAccess() const;

    PlainHolder<ListeningRepository>* listeningRepositoryProvider();
    PlainHolder<ListeningRepository>* readingRepositoryProvider();
    AsyncHolder<ListeningTestsMetadata>* listeningMetadataProvider();
    AsyncHolder<ListeningTestsMetadata>* readingMetadataProvider();
    AsyncHolder<ListeningPaper>* listeningPaperProvider(const QString& displayId);
    AsyncHolder<ListeningPaper>* readingPaperProvider(const QString& displayId);

    UserSnapshotCache* userSnapshotCacheProvider();
    UserSyncService* userSyncServiceProvider();
    UserPreferencesNotifier* userPreferencesProvider();
    PracticeModeNotifier* practiceModeProvider();
    ReadingPromptViewNotifier* readingPromptViewModeProvider();
    ExamSessionNotifier* examSessionProvider();
    PaperAttemptHistoryNotifier* paperAttemptHistoryProvider();
    GlobalWrongBookNotifier* globalWrongBookProvider();
    // The local media cache: established by the media bootstrap, read by
    // every screen and controller that resolves a question's media.
    std::shared_ptr<MediaCache> mediaCache();
    QuizAudioNotifier* quizAudioProvider();
    MediaBundleBootstrapNotifier* mediaBundleBootstrapProvider();
    // The wrong book's question index (uuid -> paper id) of a module key, and its size.
    DerivedHolder<OrderedMap<QString, QString>>*
    moduleGlobalWrongQuestionIndexProvider(const QString& moduleKey);
    DerivedHolder<int>* moduleGlobalWrongQuestionCountProvider(const QString& moduleKey);

    // The repository, catalogue and paper holders of a module key
    // ("listening" or "reading"; anything else is read as listening).
    PlainHolder<ListeningRepository>* repositoryProviderFor(const QString& moduleKey);
    AsyncHolder<ListeningTestsMetadata>* metadataProviderFor(const QString& moduleKey);
    AsyncHolder<ListeningPaper>* paperProviderFor(const QString& moduleKey,
                                                  const QString& displayId);

private:
    template <class T> T* lazy(std::unique_ptr<T>& slot, std::function<std::unique_ptr<T>()> make) {
        if (!slot)
            slot = make();
        return slot.get();
    }

    PlatformServices m_services;
    Overrides m_overrides;

    std::unique_ptr<PlainHolder<ListeningRepository>> m_listeningRepository;
    std::unique_ptr<PlainHolder<ListeningRepository>> m_readingRepository;
    std::unique_ptr<AsyncHolder<ListeningTestsMetadata>> m_listeningMetadata;
    std::unique_ptr<AsyncHolder<ListeningTestsMetadata>> m_readingMetadata;
    std::unique_ptr<HolderFamily<AsyncHolder<ListeningPaper>>> m_listeningPapers;
    std::unique_ptr<HolderFamily<AsyncHolder<ListeningPaper>>> m_readingPapers;
    std::shared_ptr<UserSnapshotCache> m_userSnapshotCache;
    std::unique_ptr<UserSyncService> m_userSyncService;
    std::unique_ptr<UserPreferencesNotifier> m_userPreferences;
    std::unique_ptr<PracticeModeNotifier> m_practiceMode;
    std::unique_ptr<ReadingPromptViewNotifier> m_readingPromptViewMode;
    std::unique_ptr<ExamSessionNotifier> m_examSession;
    std::unique_ptr<PaperAttemptHistoryNotifier> m_paperAttemptHistory;
    std::unique_ptr<GlobalWrongBookNotifier> m_globalWrongBook;
    std::unique_ptr<HolderFamily<DerivedHolder<OrderedMap<QString, QString>>>> m_wrongQuestionIndex;
    std::unique_ptr<HolderFamily<DerivedHolder<int>>> m_wrongQuestionCount;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::unique_ptr<QuizAudioNotifier> m_quizAudio;
    std::unique_ptr<MediaBundleBootstrapNotifier> m_mediaBundleBootstrap;
};

} // namespace marlevo
