/*
 * Builds the fixed surroundings a screen picture is taken in, and the waits that make each picture
 * come out the same. MediaFixture is built once: it copies every file named by the compiled-in
 * media manifest into a scratch support directory. AppFixture is built per account, language and
 * size; it assembles platform services around that directory, with a stopped clock, fake audio and
 * a store that already records the bundle's version, and it fills a fake backend when the learner
 * is signed in. The caller runs start() and then open(); both end in settle(), which pumps events
 * until the window is quiet, ready and shows no turning progress circle. grabWindow() then takes
 * the picture and checks its size.
 */
#include "screen_fixture.h"

#include "application/media_bundle_bootstrap_notifier.h"
#include "platform/qt/qt_asset_store.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_http_client.h"
#include "presentation/widgets/progress_circle.h"
#include "support/fake_audio_player.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/memory_key_value_store.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace marlevo::screens {

using namespace Qt::Literals::StringLiterals;

namespace {

// If a wait has not settled after 15000 ms, settle throws and that picture is lost.
constexpr int kSettleDeadlineMs = 15000;
// How long the window must stay quiet to count as settled.
constexpr int kQuietMs = 150;

const QString kUserId = u"9b1f3c52-7d7e-4c1b-a3f0-5e2d8c4b6a10"_s;
const QString kDisplayName = u"Léa Martin"_s;
const QString kEmail = u"lea.martin@example.org"_s;

// Counts the events that show work still going on: everything but timer
// ticks, style animation steps and repaints, which animations (a turning
// progress circle, an indeterminate bar) produce for as long as they are
// shown.
class ActivityCounter final : public QObject {
public:
    // The count only rises. settle compares it with the last value it saw to tell whether anything
    // happened.
    int count = 0;

protected:
    // Events are only counted, never consumed, because the base result is returned.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Timer:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Paint:
        case QEvent::StyleAnimationUpdate:
            break;
        default:
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A screen shows a turning progress circle while a holder it observes is
// loading.
bool noVisibleProgressCircle(QWidget* window) {
    // findChildren searches the whole widget tree below the window, not only the direct children.
    const QList<ProgressCircle*> circles = window->findChildren<ProgressCircle*>();
    for (const ProgressCircle* circle : circles) {
        if (circle->isVisible())
            return false;
    }
    return true;
}

} // namespace

// The one moment serves both the stopped clock and the profile's updated_at field, so the two
// agree.
QDateTime fixtureNow() {
    return QDateTime(QDate(2025, 3, 14), QTime(10, 30));
}

MediaFixture::MediaFixture(const QString& mediaSource) {
    if (!m_support.isValid())
        throw ToolError(u"cannot create a scratch directory: "_s + m_support.errorString());
    // The manifest compiled into the application, as the bootstrap reads it.
    QtAssetStore assets;
    const QString manifestPath = QString::fromLatin1(MediaBundleManifest::assetPath);
    try {
        m_manifest = MediaBundleManifest::parse(assets.readText(manifestPath));
    } catch (const std::exception& e) {
        throw ToolError(u"the compiled-in media manifest cannot be read: "_s +
                        QString::fromUtf8(e.what()));
    }
    // Each manifest item is copied to the same relative path under media_bundle. A missing source
    // or a failed copy stops the whole run.
    const QString cacheRoot = m_support.path() + u"/media_bundle"_s;
    for (const MediaBundleItem& item : std::as_const(m_manifest.items)) {
        const QString from = mediaSource + u'/' + item.relativePath;
        const QString to = cacheRoot + u'/' + item.relativePath;
        if (!QFileInfo(from).isFile())
            throw ToolError(u"media file missing: "_s + from);
        if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to))
            throw ToolError(u"cannot copy "_s + from + u" to "_s + to);
    }
}

void applyLanguageDirection(const QString& language) {
    // Only "ar" lays screens out right to left. The direction is set only when it differs from the
    // current one.
    const Qt::LayoutDirection direction = language == u"ar" ? Qt::RightToLeft : Qt::LeftToRight;
    if (QGuiApplication::layoutDirection() != direction)
        QGuiApplication::setLayoutDirection(direction);
}

void showWindow(QMainWindow* window, QSize size) {
    window->resize(size);
    window->show();
    // qWaitForWindowExposed returns false on timeout, which becomes a ToolError.
    if (!QTest::qWaitForWindowExposed(window))
        throw ToolError(u"the window was not shown"_s);
}

void settle(QWidget* window, const std::function<bool()>& ready, const QString& what) {
    ActivityCounter activity;
    qApp->installEventFilter(&activity);
    // Any counted event restarts the quiet timer. For example, after an event at 40 ms the loop
    // can return no earlier than 190 ms.
    const QDeadlineTimer deadline(kSettleDeadlineMs);
    QElapsedTimer quiet;
    quiet.start();
    int seen = -1;
    while (!deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (activity.count != seen) {
            seen = activity.count;
            quiet.restart();
            continue;
        }
        // An empty ready function leaves only quietness and the progress circles to decide.
        if (quiet.elapsed() >= kQuietMs && (!ready || ready()) && noVisibleProgressCircle(window)) {
            qApp->removeEventFilter(&activity);
            return;
        }
        // The short sleep keeps the loop from spinning while nothing is posted.
        QTest::qSleep(5);
    }
    // The filter is removed on both exits, so it never outlives this stack frame.
    qApp->removeEventFilter(&activity);
    throw ToolError(what + u" did not settle within "_s + QString::number(kSettleDeadlineMs) +
                    u" ms"_s);
}

QPixmap grabWindow(QMainWindow* window, QSize size) {
    const QPixmap picture = window->grab();
    // The picture must match the requested size exactly, so a file named WxH holds a picture of
    // that size.
    if (picture.size() != size) {
        throw ToolError(u"the window is "_s + QString::number(picture.width()) + u'x' +
                        QString::number(picture.height()) + u", not "_s +
                        QString::number(size.width()) + u'x' + QString::number(size.height()));
    }
    return picture;
}

AppFixture::AppFixture(const MediaFixture& media, const QString& language, Account account,
                       QSize size)
    : m_account(account)
    , m_size(size) {
    // The bundle of this manifest was completed before: the gate opens at
    // once, and screens find their media in the cache.
    auto store = std::make_shared<test::MemoryKeyValueStore>();
    // waitFor blocks until the version is stored, before the services that read it are built.
    QCoro::waitFor(store->setString(QString::fromLatin1(MediaBundleBootstrapNotifier::versionKey),
                                    media.manifest().version()));
    m_services = PlatformServices{
        .assets = std::make_shared<QtAssetStore>(),
        .keyValueStore = store,
        .fileSystem = std::make_shared<QtFileSystem>(media.supportDirectory()),
        .systemLanguages = std::make_shared<test::FakeSystemLanguages>(QStringList{language}),
        .clock = std::make_shared<test::FakeClock>(fixtureNow()),
        .audioPlayers = std::make_shared<test::FakeAudioPlayerFactory>(),
        // Nothing is downloaded (the bundle is in place); a transfer that
        // starts anyway fails fast.
        .httpClients = std::make_shared<QtHttpClientFactory>(
            QtHttpClientFactory::Options{.idleTimeout = std::chrono::milliseconds(2000)}),
    };
    // Only a signed-in account fills the fake backend. A signed-out account leaves it empty, and
    // noBackend is handled in start().
    if (account == Account::signedIn) {
        const QJsonObject metadata{{u"display_name"_s, kDisplayName}};
        m_backend.session = test::FakeBackendClient::sessionOf(kUserId, metadata, kEmail);
        m_backend.profileRow = QJsonObject{{u"user_id"_s, kUserId},
                                           {u"display_name"_s, kDisplayName},
                                           {u"updated_at"_s, fixtureNow().toString(Qt::ISODate)}};
    }
}

AppFixture::~AppFixture() {
    // The root goes first: its screens watch the registry's holders.
    m_window.reset();
    m_registry.reset();
}

void AppFixture::start() {
    AppRegistry::Overrides overrides;
    // With noBackend, the app is told that no backend is configured and gets a null client.
    if (m_account == Account::noBackend) {
        overrides.backendAccess =
            BackendAccess{.isConfigured = [] { return false; },
                          .client = [] { return static_cast<BackendClient*>(nullptr); }};
    } else {
        overrides.backendAccess =
            BackendAccess{.isConfigured = [] { return true; },
                          .client = [this]() -> BackendClient* { return &m_backend; }};
    }
    m_registry = std::make_unique<AppRegistry>(m_services, std::move(overrides));
    m_window = std::make_unique<QMainWindow>();
    // The root is created without a parent. setCentralWidget then gives it to the window, which
    // deletes it.
    m_root = new MarlevoApp(m_registry.get(), &m_ui);
    m_window->setCentralWidget(m_root);
    showWindow(m_window.get(), m_size);
    // Waits until the media gate is open as well as quiet.
    settle(
        m_window.get(), [this] { return m_root->isGateOpen(); }, u"the media gate"_s);
}

QWidget* AppFixture::open(const QString& location, const QString& screenObjectName) {
    AppRouter* router = m_root->router();
    router->go(location);
    settle(m_window.get(), {}, location);
    // The router can end on another location than the one asked for; the error points at the
    // fixture's account.
    if (router->currentLocation() != location) {
        throw ToolError(location + u" led to "_s + router->currentLocation() +
                        u" (check the account of the fixture)"_s);
    }
    QWidget* screen = router->currentScreen();
    const QString shown = screen ? screen->objectName() : QString();
    // The shown screen is identified by its object name, and a null screen counts as showing
    // nothing.
    if (shown != screenObjectName) {
        throw ToolError(location + u" shows "_s + (shown.isEmpty() ? u"nothing"_s : shown) +
                        u", not "_s + screenObjectName);
    }
    return screen;
}

} // namespace marlevo::screens
