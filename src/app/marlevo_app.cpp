#include "app/marlevo_app.h"

#include "app/unknown_route_page.h"
#include "core/i18n/app_strings.h"
#include "presentation/auth/login_screen.h"
#include "presentation/home/home_screen.h"
#include "presentation/profile/profile_screen.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcRoot, "marlevo.root")

namespace {

// Runs a task that nobody waits for; a failure is logged, never thrown on.
QCoro::Task<> detached(QCoro::Task<> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcRoot) << what << "failed:" << e.what();
    }
}

bool gateIsOpen(MediaBundleBootstrapPhase phase) {
    return phase == MediaBundleBootstrapPhase::notRequired ||
           phase == MediaBundleBootstrapPhase::completed;
}

} // namespace

MarlevoApp::MarlevoApp(AppRegistry* registry, UiHelpers* ui, QWidget* parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_ui(ui)
    , m_stack(new QStackedLayout(this)) {
    setObjectName(u"marlevo_app"_s);
    m_stack->setContentsMargins(0, 0, 0, 0);
    initialise();
    build();
}

MarlevoApp::~MarlevoApp() {
    dispose();
}

void MarlevoApp::initialise() {
    // 1. Application lifecycle.
    m_lifecycle = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                          &MarlevoApp::handleApplicationStateChange);
    if (qGuiApp->applicationState() == Qt::ApplicationActive)
        m_hasBeenActive = true;

    // 2. Every published change of the three record holders saves locally.
    m_preferencesListener =
        Subscription(connect(m_registry->userPreferencesProvider(), &Observable::changed, this,
                             &MarlevoApp::persistLocalSnapshot));
    m_historyListener =
        Subscription(connect(m_registry->paperAttemptHistoryProvider(), &Observable::changed, this,
                             &MarlevoApp::persistLocalSnapshot));
    m_wrongBookListener =
        Subscription(connect(m_registry->globalWrongBookProvider(), &Observable::changed, this,
                             &MarlevoApp::persistLocalSnapshot));

    // 3. Load the local snapshot, then save it or sync.
    detached(_bootstrapSync(), "start-up sync");

    // 4. Every authentication event with a session syncs.
    const BackendAccess access = m_registry->backendAccess();
    BackendClient* client =
        access.isConfigured && access.isConfigured() && access.client ? access.client() : nullptr;
    if (client != nullptr) {
        m_authSubscription = client->subscribeAuthState(this, [this](const AuthStateEvent& event) {
            if (event.session)
                detached(_syncSnapshot(), "sync after an authentication event");
        });
    }

    // The root is rebuilt when the display language or the bootstrap changes.
    connect(m_registry->userPreferencesProvider(), &Observable::changed, this, &MarlevoApp::build);
    connect(m_registry->mediaBundleBootstrapProvider(), &Observable::changed, this,
            &MarlevoApp::build);
}

void MarlevoApp::dispose() {
    disconnect(m_lifecycle);
    m_authSubscription.close();
    m_preferencesListener.close();
    m_historyListener.close();
    m_wrongBookListener.close();
    // Screens go before the holders they watch stop being reachable.
    m_router.reset();
}

void MarlevoApp::persistLocalSnapshot() {
    detached(m_registry->userSyncServiceProvider()->persistLocalSnapshot(), "local save");
}

QCoro::Task<> MarlevoApp::_bootstrapSync() {
    UserSyncService* sync = m_registry->userSyncServiceProvider();
    co_await sync->hydrateFromLocalSnapshot();
    const BackendAccess access = m_registry->backendAccess();
    BackendClient* client =
        access.isConfigured && access.isConfigured() && access.client ? access.client() : nullptr;
    if (client == nullptr || !client->currentSession())
        co_await sync->persistLocalSnapshot();
    else
        co_await sync->syncFullSnapshot();
}

QCoro::Task<> MarlevoApp::_syncSnapshot() {
    co_await m_registry->userSyncServiceProvider()->syncFullSnapshot();
}

void MarlevoApp::handleApplicationStateChange(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        if (m_hasBeenActive && m_leftForeground)
            detached(_syncSnapshot(), "sync on return to the foreground");
        m_hasBeenActive = true;
        m_leftForeground = false;
        return;
    }
    if (m_hasBeenActive && (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden ||
                            state == Qt::ApplicationSuspended))
        m_leftForeground = true;
}

void MarlevoApp::applyTitle() {
    if (QWidget* top = window(); top != this)
        top->setWindowTitle(m_title);
    setWindowTitle(m_title);
}

bool MarlevoApp::event(QEvent* event) {
    // Put into a window: the window takes the title.
    if (event->type() == QEvent::ParentChange)
        applyTitle();
    return QWidget::event(event);
}

void MarlevoApp::build() {
    // Starting the media bootstrap publishes its first states from inside
    // this call; a change published meanwhile is rendered by the outer call
    // once it is done, so that a bundle found in place opens the gate without
    // building the bootstrap screen first.
    if (m_building) {
        m_rebuildRequested = true;
        return;
    }
    m_building = true;
    do {
        m_rebuildRequested = false;
        buildOnce();
    } while (m_rebuildRequested);
    m_building = false;
}

void MarlevoApp::buildOnce() {
    const QString language = m_registry->userPreferencesProvider()->state().displayLanguage;
    const MediaBundleBootstrapState& bootstrap =
        m_registry->mediaBundleBootstrapProvider()->build();

    m_title = AppStrings::text(language, u"app_title"_s);
    applyTitle();
    // Arabic is read right to left; French and Latin texts keep their own
    // direction inside their paragraphs.
    const Qt::LayoutDirection direction = language == u"ar" ? Qt::RightToLeft : Qt::LeftToRight;
    if (QGuiApplication::layoutDirection() != direction)
        QGuiApplication::setLayoutDirection(direction);

    if (!gateIsOpen(bootstrap.phase) && !m_router) {
        // Built on first need: a launch whose bundle is in place opens the
        // gate at once and never shows it.
        if (m_bootstrap == nullptr) {
            m_bootstrap = new MediaBootstrapScreen([this] {
                detached(m_registry->mediaBundleBootstrapProvider()->retry(), "media retry");
            });
            m_stack->addWidget(m_bootstrap);
        }
        m_bootstrap->render(language, bootstrap);
        m_stack->setCurrentWidget(m_bootstrap);
        return;
    }
    if (!m_router) {
        m_router = std::make_unique<AppRouter>(
            m_registry->backendAccess(),
            [this](const RouteMatch& match) { return buildScreen(match); },
            [this](const QString& location) -> QWidget* {
                return new UnknownRoutePage({m_registry, m_router.get(), m_ui}, location);
            });
        m_stack->addWidget(m_router->view());
        m_stack->setCurrentWidget(m_router->view());
        m_router->go(u"/"_s);
        if (m_bootstrap != nullptr)
            m_bootstrap->hide();
        emit gateOpened();
    }
}

QWidget* MarlevoApp::buildScreen(const RouteMatch& match) {
    const ScreenContext context{m_registry, m_router.get(), m_ui};
    switch (match.id) {
    case RouteId::home:
        return new HomeScreen(context);
    case RouteId::login:
        return new LoginScreen(context);
    case RouteId::profile:
        return new ProfileScreen(context);
    default:
        // The practice screens come with the next pieces of the app.
        return nullptr;
    }
}

} // namespace marlevo
