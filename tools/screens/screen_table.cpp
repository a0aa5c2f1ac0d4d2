#include "screen_table.h"

#include "app/media_bootstrap_screen.h"
#include "presentation/auth/login_screen.h"
#include "presentation/widgets/segmented_selector.h"

#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace marlevo::screens {

using namespace Qt::Literals::StringLiterals;

namespace {

using Phase = MediaBundleBootstrapPhase;

// Something done on a screen after it settled, before the picture.
using ScreenAction = void (*)(QWidget* screen);

// --- the media bootstrap screen ----------------------------------------------

// A first launch a quarter of the way through the shipped bundle: 37 files
// done, four transfers running at 2.4 MB/s.
MediaBundleBootstrapState downloadingState(const MediaBundleManifest& manifest) {
    const QList<MediaBundleItem>& items = manifest.items;
    const int total = static_cast<int>(items.size());
    const int done = std::min(37, total);
    MediaBundleBootstrapState state;
    state.phase = Phase::downloading;
    state.totalItems = total;
    state.totalBytes = manifest.totalBytes();
    state.bundleVersion = manifest.version();
    state.completedItems = done;
    for (int i = 0; i < done; ++i)
        state.completedBytes += items.at(i).sizeBytes;
    state.activeConcurrency = 4;
    // The item started last: the fourth of those in flight.
    if (total > 0)
        state.currentItemLabel = items.at(std::min(done + 3, total - 1)).label();
    state.transferSpeedBytesPerSecond = 2516582; // 2.4 MiB/s
    const double left = static_cast<double>(state.totalBytes - state.completedBytes);
    state.estimatedRemainingSeconds = std::max<qint64>(
        1, std::llround(left / static_cast<double>(state.transferSpeedBytesPerSecond)));
    return state;
}

// The same run after a file could not be fetched: the bootstrap keeps the
// last progress and shows the first error with the retry button.
MediaBundleBootstrapState failedState(const MediaBundleManifest& manifest) {
    MediaBundleBootstrapState state = downloadingState(manifest);
    state.phase = Phase::failed;
    const QString path = state.completedItems < state.totalItems
                             ? manifest.items.at(state.completedItems).relativePath
                             : u"listening/test1/q01/audio/q01.mp3"_s;
    state.errorMessage = path + u": Connection refused"_s;
    return state;
}

// Before the manifest is read: nothing is known yet.
MediaBundleBootstrapState preparingState(const MediaBundleManifest&) {
    return MediaBundleBootstrapState::initial();
}

ScreenEntry bootstrap(QString name,
                      MediaBundleBootstrapState (*state)(const MediaBundleManifest& manifest)) {
    return {std::move(name),
            [state](const MediaFixture& media, const QString& language, QSize size) {
                // The bootstrap screen alone in the window, as the root shows
                // it before the bundle is in place.
                applyLanguageDirection(language);
                QMainWindow window;
                auto* screen = new MediaBootstrapScreen([] {});
                screen->render(language, state(media.manifest()));
                window.setCentralWidget(screen);
                showWindow(&window, size);
                settle(&window, {}, u"the media bootstrap screen"_s);
                return grabWindow(&window, size);
            }};
}

// --- routed screens ----------------------------------------------------------

ScreenEntry routed(QString name, Account account, QString location, QString screenObjectName,
                   ScreenAction then = nullptr) {
    return {std::move(name), [account, location, screenObjectName, then](
                                 const MediaFixture& media, const QString& language, QSize size) {
                AppFixture app(media, language, account, size);
                app.start();
                QWidget* screen = app.open(location, screenObjectName);
                if (then != nullptr) {
                    then(screen);
                    settle(app.window(), {}, location);
                }
                return grabWindow(app.window(), size);
            }};
}

// The create-account face of the sign-in screen, chosen with its selector.
void chooseSignUp(QWidget* screen) {
    auto* selector = screen->findChild<SegmentedSelector*>(u"login_mode_selector"_s);
    QToolButton* segment = selector ? selector->segment(1) : nullptr;
    if (segment == nullptr)
        throw ToolError(u"the sign-in screen has no create-account segment"_s);
    QTest::mouseClick(segment, Qt::LeftButton);
    auto* login = qobject_cast<LoginScreen*>(screen);
    if (login == nullptr || !login->isSignUp())
        throw ToolError(u"the create-account segment did not switch the sign-in screen"_s);
}

} // namespace

const QList<ScreenEntry>& screenTable() {
    static const QList<ScreenEntry> table{
        bootstrap(u"bootstrap-downloading"_s, downloadingState),
        bootstrap(u"bootstrap-failed"_s, failedState),
        bootstrap(u"bootstrap-preparing"_s, preparingState),
        routed(u"home"_s, Account::signedIn, u"/"_s, u"home_screen"_s),
        routed(u"login"_s, Account::signedOut, u"/login"_s, u"login_screen"_s),
        routed(u"login-signup"_s, Account::signedOut, u"/login"_s, u"login_screen"_s, chooseSignUp),
        routed(u"login-unconfigured"_s, Account::noBackend, u"/login"_s, u"login_screen"_s),
        routed(u"profile"_s, Account::signedIn, u"/profile"_s, u"profile_screen"_s),
        routed(u"unknown"_s, Account::signedIn, u"/nowhere"_s, u"unknown_route_page"_s),
    };
    return table;
}

} // namespace marlevo::screens
