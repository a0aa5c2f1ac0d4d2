/*
 * Qt Test suite for the application shell. It first runs table-driven checks of pure rules:
 * sign-in redirects, route matching, the bootstrap text formatters and the bootstrap chip looks.
 * It then runs end-to-end checks through AppHarness, which starts the app, waits out the media
 * gate and finds screens and widgets by object name, and finally checks start-up and foreground
 * syncing against FakeBackendClient. Each data-driven slot is paired with a `_data` function whose
 * rows QtTest runs one by one through QFETCH. Harness tests must call start() and then wait with
 * QTRY_VERIFY for the router, because it stays null while the media bundle is missing.
 */
#include "app/media_bootstrap_rules.h"
#include "app/route_table.h"
#include "core/i18n/app_strings.h"
#include "core/media/media_bundle_manifest.h"
#include "presentation/home/home_screen.h"
#include "support/app_harness.h"
#include "support/fake_backend_client.h"

#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

// QtTest runs every private slot as a test function, and a slot named `x_data` supplies the rows
// for the slot `x`.
class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void redirect_data();
    void redirect();
    void routeParameters_data();
    void routeParameters();
    void bootstrapFormatters_data();
    void bootstrapFormatters();
    void bootstrapChips();

    void mediaGateOpensWhenTheBundleIsInPlace();
    void mediaGateRetriesAfterAFailure();
    void unknownLocationLeadsHome();
    void homeLanguageSwitchChangesEverythingAtOnce();
    void homeGridColumnsFollowTheWidth();
    void homeReservedModulesDoNothing();
    void homeUserMenuFollowsTheSession();
    void routerGuardsWithTheBackend();

    void startupSyncsByAccountState();
    void oneSyncPerReturnToTheForeground();
};

// ---------------------------------------------------------------------------
// Rules

void TestAppShell::redirect_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("backend");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("expected"); // empty: no redirect

    // Without a configured backend there is never a redirect, not even on the sign-in page itself.
    QTest::newRow("no backend, any route") << u"/analysis?q=3"_s << false << false << QString();
    QTest::newRow("no backend, sign-in page") << u"/login"_s << false << false << QString();
    // When signed out, the whole current location, query included, is percent-encoded into `from`:
    // "/analysis?q=3" becomes "%2Fanalysis%3Fq%3D3".
    QTest::newRow("signed out, query encoded")
        << u"/analysis?q=3"_s << true << false << u"/login?from=%2Fanalysis%3Fq%3D3"_s;
    // A blank is encoded as '+' in the form style, while the slash is still encoded as %2F.
    QTest::newRow("signed out, blanks as plus")
        << u"/intro/a b"_s << true << false << u"/login?from=%2Fintro%2Fa+b"_s;
    // Unknown locations are guarded the same way, so a signed-out user never reaches the
    // unknown-route page.
    QTest::newRow("signed out, unknown location")
        << u"/nowhere"_s << true << false << u"/login?from=%2Fnowhere"_s;
    // Being already on the sign-in page yields no redirect, which keeps the guard from looping on
    // /login.
    QTest::newRow("signed out, at sign-in")
        << u"/login?from=%2Fquiz"_s << true << false << QString();
    // A signed-in user on /login is sent to the decoded `from` location.
    QTest::newRow("signed in, from quiz") << u"/login?from=%2Fquiz"_s << true << true << u"/quiz"_s;
    QTest::newRow("signed in, from with query")
        << u"/login?from=%2Fanalysis%3Fq%3D3"_s << true << true << u"/analysis?q=3"_s;
    // Decoding turns '+' back into a blank, which mirrors the signed-out encoding row.
    QTest::newRow("signed in, from decoded plus")
        << u"/login?from=%2Fintro%2Fa+b"_s << true << true << u"/intro/a b"_s;
    QTest::newRow("signed in, no from") << u"/login"_s << true << true << u"/"_s;
    // A `from` that points back at the sign-in page, here carrying its own doubly encoded `from`,
    // falls back to "/".
    QTest::newRow("signed in, from the sign-in page")
        << u"/login?from=%2Flogin%3Ffrom%3D%252F"_s << true << true << u"/"_s;
    // A `from` that is an absolute web address is refused and gives "/" instead.
    QTest::newRow("signed in, web address")
        << u"/login?from=https%3A%2F%2Fexample.org%2F"_s << true << true << u"/"_s;
    // An empty `from` is treated the same as a missing one.
    QTest::newRow("signed in, empty from") << u"/login?from="_s << true << true << u"/"_s;
    QTest::newRow("signed in, elsewhere") << u"/profile"_s << true << true << QString();
}

void TestAppShell::redirect() {
    QFETCH(QString, location);
    QFETCH(bool, backend);
    QFETCH(bool, signedIn);
    QFETCH(QString, expected);
    // redirectFor returns an optional, and value_or maps "no redirect" to an empty string so that
    // it compares with the empty `expected` cells.
    QCOMPARE(redirectFor(location, backend, signedIn).value_or(QString()), expected);
}

void TestAppShell::routeParameters_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("route"); // -1: no route
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<int>("q");

    // Sentinel for rows that matchRoute must reject; routeParameters turns it into the has_value
    // check.
    const int none = -1;
    QTest::newRow("home") << u"/"_s << int(RouteId::home) << QString() << QString() << 0;
    QTest::newRow("listening intro")
        << u"/intro/test7"_s << int(RouteId::intro) << u"test7"_s << u"listening"_s << 0;
    QTest::newRow("reading intro") << u"/reading/intro/test7"_s << int(RouteId::readingIntro)
                                   << u"test7"_s << u"reading"_s << 0;
    // A bare /intro still matches, with paperId defaulting to "test1" and the module to
    // "listening".
    QTest::newRow("intro without id")
        << u"/intro"_s << int(RouteId::intro) << u"test1"_s << u"listening"_s << 0;
    QTest::newRow("reading home") << u"/reading"_s << int(RouteId::reading) << QString()
                                  << QString() << 0;
    QTest::newRow("analysis q") << u"/analysis?q=3"_s << int(RouteId::analysis) << QString()
                                << QString() << 3;
    // A negative q is kept as parsed.
    QTest::newRow("analysis negative q")
        << u"/analysis?q=-2"_s << int(RouteId::analysis) << QString() << QString() << -2;
    // A q that does not parse as a number becomes 0 rather than failing the match.
    QTest::newRow("analysis bad q")
        << u"/analysis?q=abc"_s << int(RouteId::analysis) << QString() << QString() << 0;
    QTest::newRow("analysis no q")
        << u"/analysis"_s << int(RouteId::analysis) << QString() << QString() << 0;
    // A q that overflows int also becomes 0.
    QTest::newRow("analysis q beyond int")
        << u"/analysis?q=99999999999"_s << int(RouteId::analysis) << QString() << QString() << 0;
    QTest::newRow("login with from")
        << u"/login?from=%2Fquiz"_s << int(RouteId::login) << QString() << QString() << 0;
    QTest::newRow("unknown") << u"/nowhere"_s << none << QString() << QString() << 0;
    // Extra path segments beyond a route's pattern mean no match.
    QTest::newRow("too deep") << u"/intro/test1/more"_s << none << QString() << QString() << 0;
    // A location without a leading slash matches no route.
    QTest::newRow("not a path") << u"quiz"_s << none << QString() << QString() << 0;
}

void TestAppShell::routeParameters() {
    QFETCH(QString, location);
    QFETCH(int, route);
    QFETCH(QString, paperId);
    QFETCH(QString, moduleKey);
    QFETCH(int, q);
    const std::optional<RouteMatch> match = matchRoute(location);
    // Whether a match exists must agree with the sentinel; when there is none, the field checks
    // below are skipped.
    QCOMPARE(match.has_value(), route >= 0);
    if (!match)
        return;
    QCOMPARE(int(match->id), route);
    QCOMPARE(match->paperId, paperId);
    QCOMPARE(match->moduleKey, moduleKey);
    QCOMPARE(match->q, q);
}

void TestAppShell::bootstrapFormatters_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    // Durations are given in seconds and shown without an hours unit, so 3600 gives "60m 00s" with
    // the seconds zero-padded.
    QTest::newRow("duration 5") << u"duration"_s << qint64(5) << u"5s"_s;
    QTest::newRow("duration 75") << u"duration"_s << qint64(75) << u"1m 15s"_s;
    QTest::newRow("duration 3600") << u"duration"_s << qint64(3600) << u"60m 00s"_s;
    // Zero and negative durations both display as "--".
    QTest::newRow("duration 0") << u"duration"_s << qint64(0) << u"--"_s;
    QTest::newRow("duration -1") << u"duration"_s << qint64(-1) << u"--"_s;
    // Below 1024 the speed stays in B/s; 1048575 / 1024 ≈ 1023.999, which rounds to "1024 KB/s"
    // and stays in KB/s until a full 1048576.
    QTest::newRow("speed 1023") << u"speed"_s << qint64(1023) << u"1023 B/s"_s;
    QTest::newRow("speed 1024") << u"speed"_s << qint64(1024) << u"1 KB/s"_s;
    QTest::newRow("speed 1048575") << u"speed"_s << qint64(1048575) << u"1024 KB/s"_s;
    // From one MiB per second upward, MB/s is shown with one decimal place.
    QTest::newRow("speed 1048576") << u"speed"_s << qint64(1048576) << u"1.0 MB/s"_s;
    QTest::newRow("mb 50") << u"mb"_s << qint64(50) * 1048576 << u"50.0"_s;
    // 50 MiB keeps one decimal ("50.0"), while 150 MiB has none, so larger values drop the
    // decimal.
    QTest::newRow("mb 150") << u"mb"_s << qint64(150) * 1048576 << u"150"_s;
    // 104815575 bytes is about 99.96 MiB, which still takes the one-decimal form and rounds up to
    // "100.0".
    QTest::newRow("mb 99.96") << u"mb"_s << qint64(104815575) << u"100.0"_s;
    QTest::newRow("mb 0") << u"mb"_s << qint64(0) << u"0.0"_s;
}

void TestAppShell::bootstrapFormatters() {
    QFETCH(QString, kind);
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    // Any kind other than "duration" or "speed" falls through to the megabyte formatter.
    const QString got = kind == u"duration" ? _formatDuration(value)
                        : kind == u"speed"  ? _formatSpeed(value)
                                            : _formatMegabytes(value);
    QCOMPARE(got, expected);
}

void TestAppShell::bootstrapChips() {
    using P = MediaBundleBootstrapPhase;
    using L = BootstrapChipLook;
    // Each row gives a phase, the expected looks of the prepare and download chips, and the
    // AppStrings key for the status line.
    const struct {
        P phase;
        L prepare;
        L download;
        const char* status;
    } table[] = {
        {P::preparing, L::active, L::muted, "media_bootstrap_preparing"},
        {P::downloading, L::done, L::active, "media_bootstrap_downloading"},
        {P::completed, L::done, L::done, "loading"},
        {P::failed, L::muted, L::muted, "media_bootstrap_failed"},
        {P::notRequired, L::muted, L::muted, "loading"},
    };
    for (const auto& row : table) {
        QCOMPARE(prepareChipLook(row.phase), row.prepare);
        QCOMPARE(downloadChipLook(row.phase), row.download);
        QCOMPARE(bootstrapStatusKey(row.phase), QString::fromLatin1(row.status));
    }
    // A default-constructed state has no item counts, and the percentage then reads "--".
    MediaBundleBootstrapState state;
    QCOMPARE(bootstrapPercentText(state), u"--"_s);
    state.totalItems = 3;
    state.completedItems = 2;
    // 2 of 3 items is 66.67%, which is rounded to "67%".
    QCOMPARE(bootstrapPercentText(state), u"67%"_s);
}

// ---------------------------------------------------------------------------
// Root and screens

namespace {

// A manifest of one real file, downloaded through file://.
QByteArray oneItemManifest(const QString& url, qint64 size) {
    // The item's public_url is filled in through %1 and its size_bytes through %2, so a test can
    // point the download at a local file of a known size.
    return QStringLiteral(R"({"bundle_version": "v1", "items": [{"module": "listening",
        "display_id": "test1", "question_number": 1, "kind": "audio",
        "relative_path": "listening/test1/q01/audio/q01.mp3", "public_url": "%1",
        "size_bytes": %2}]})")
        .arg(url)
        .arg(size)
        .toUtf8();
}

// Marks the media as not ready, so start() shows the bootstrap screen and runs the download before
// any route exists.
AppHarness::Options mediaMissing() {
    AppHarness::Options options;
    options.mediaReady = false;
    return options;
}

// The backend always reports itself as configured, and the client lambda captures by reference, so
// the FakeBackendClient must outlive the harness; each test declares it first for this reason.
AppHarness::Options withBackend(FakeBackendClient& client) {
    AppHarness::Options options;
    options.backend =
        BackendAccess{.isConfigured = [] { return true; }, .client = [&client] { return &client; }};
    return options;
}

// userMetadata is left empty so that no display name exists, which makes the UI fall back to the
// e-mail address; email is optional and is absent by default.
BackendSession sessionOf(const QString& userId, std::optional<QString> email = std::nullopt) {
    BackendSession session;
    session.user.id = userId;
    session.user.email = std::move(email);
    session.user.userMetadata = QJsonObject{};
    return session;
}

} // namespace

// The 4096-byte file matches the manifest's size_bytes; the inner scope closes the QFile so its
// bytes are on disk before the download starts.
void TestAppShell::mediaGateOpensWhenTheBundleIsInPlace() {
    QTemporaryDir source;
    const QString file = source.filePath(u"q01.mp3"_s);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, 'x'));
    }
    AppHarness app(mediaMissing());
    // The manifest must be in the fake asset store before start(), because the bootstrap reads it
    // during start-up.
    app.platform.assets->setFile(QString::fromLatin1(MediaBundleManifest::assetPath),
                                 oneItemManifest(QUrl::fromLocalFile(file).toString(), 4096));
    app.start();
    // While the bundle is not in place, no route is reachable.
    QVERIFY(app.router() == nullptr);
    QVERIFY(app.find<QWidget>(u"media_bootstrap_screen"_s)->isVisible());
    // QTRY polls until the download finishes and the router is built, and home at "/" is then the
    // first screen.
    QTRY_VERIFY(app.router() != nullptr);
    QCOMPARE(app.router()->currentLocation(), u"/"_s);
    QVERIFY(qobject_cast<HomeScreen*>(app.currentScreen()) != nullptr);
    QVERIFY(!app.find<QWidget>(u"media_bootstrap_screen"_s)->isVisible());
}

// Only the path is taken here, and the file is not written yet, so the first download fails and
// the retry button appears.
void TestAppShell::mediaGateRetriesAfterAFailure() {
    QTemporaryDir source;
    const QString file = source.filePath(u"q01.mp3"_s);
    AppHarness app(mediaMissing());
    app.platform.assets->setFile(QString::fromLatin1(MediaBundleManifest::assetPath),
                                 oneItemManifest(QUrl::fromLocalFile(file).toString(), 4096));
    app.start();
    auto* retry = app.find<QPushButton>(u"bootstrap_retry"_s);
    QTRY_VERIFY(retry->isVisible());
    QVERIFY(app.router() == nullptr);
    QVERIFY(app.find<QWidget>(u"bootstrap_error"_s)->isVisible());
    QCOMPARE(app.find<QProgressBar>(u"bootstrap_progress"_s)->maximum(), 0); // indeterminate
    {
        // Creating the file after the failure lets the retry succeed with the same manifest.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, 'x'));
    }
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(app.router() != nullptr);
}

void TestAppShell::unknownLocationLeadsHome() {
    AppHarness app;
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    // push stacks the unknown page on top of home, which is why canPop holds below.
    app.router()->push(u"/nowhere/at/all"_s);
    QCOMPARE(app.currentScreen()->objectName(), u"unknown_route_page"_s);
    QVERIFY(app.router()->canPop());
    // The home button replaces the whole stack with "/" instead of pushing, leaving nothing to
    // pop.
    QTest::mouseClick(app.currentScreen()->findChild<QPushButton*>(u"unknown_route_home"_s),
                      Qt::LeftButton);
    QCOMPARE(app.router()->locations(), QStringList{u"/"_s});
    QVERIFY(!app.router()->canPop());
}

void TestAppShell::homeLanguageSwitchChangesEverythingAtOnce() {
    AppHarness app;
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    QWidget* home = app.currentScreen();
    auto* title = home->findChild<QLabel*>(u"app_bar_title"_s);
    auto* card = home->findChild<QLabel*>(u"module_title_0"_s);
    QCOMPARE(app.window()->windowTitle(), u"Marlevo Practice System"_s);
    QCOMPARE(title->text(), u"Modules"_s);
    QCOMPARE(card->text(), u"Listening"_s);

    auto* select = home->findChild<QComboBox*>(u"language_select"_s);
    QCOMPARE(select->count(), 4);
    const QStringList order = {u"en"_s, u"zh"_s, u"es"_s, u"ar"_s};
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(select->itemData(i).toString(), order.at(i));

    const int arabic = select->findData(u"ar"_s);
    // Setting the index alone does not emit activated, so the test emits the signal itself, just
    // as a user's choice would.
    select->setCurrentIndex(arabic);
    emit select->activated(arabic);
    // The choice is stored as the display-language preference, and every text is expected to
    // change within the same call, without waiting.
    QCOMPARE(app.registry()->userPreferencesProvider()->state().displayLanguage, u"ar"_s);
    QCOMPARE(app.window()->windowTitle(), AppStrings::text(u"ar"_s, u"app_title"_s));
    QCOMPARE(title->text(), AppStrings::text(u"ar"_s, u"module_hub_title"_s));
    QCOMPARE(card->text(), AppStrings::text(u"ar"_s, u"module_listening"_s));
    // Arabic switches both the application and the home screen to right-to-left.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(home->layoutDirection(), Qt::RightToLeft);

    const int chinese = select->findData(u"zh"_s);
    // Only activated is emitted here; the combo box's current index follows the stored preference,
    // and the layout returns to left-to-right.
    emit select->activated(chinese);
    QCOMPARE(title->text(), AppStrings::text(u"zh"_s, u"module_hub_title"_s));
    QCOMPARE(select->currentIndex(), chinese);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

void TestAppShell::homeGridColumnsFollowTheWidth() {
    // The grid switches to two columns at a width of 1024 and above.
    QCOMPARE(homeGridColumns(1023), 1);
    QCOMPARE(homeGridColumns(1024), 2);
    AppHarness::Options wide;
    wide.windowSize = {1400, 900};
    AppHarness app(wide);
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    auto* home = qobject_cast<HomeScreen*>(app.currentScreen());
    QTRY_COMPARE(home->gridColumns(), 2);
    // Shrinking the window below the threshold drops the live grid back to one column, and QTRY
    // waits for the resize to take effect.
    app.window()->resize(900, 700);
    QTRY_COMPARE(home->gridColumns(), 1);
}

void TestAppShell::homeReservedModulesDoNothing() {
    AppHarness app;
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    QWidget* home = app.currentScreen();
    for (const QString& card : {u"module_card_2"_s, u"module_card_3"_s}) {
        QTest::mouseClick(home->findChild<QWidget*>(card), Qt::LeftButton);
        // The button name is built from the card's last character, for example "module_button_2"
        // for "module_card_2", and the reserved modules' buttons are disabled.
        QVERIFY(!home->findChild<QPushButton*>(u"module_button_"_s + card.back())->isEnabled());
    }
    QCOMPARE(app.router()->locations(), QStringList{u"/"_s});
    // Only card 1 navigates, pushing /reading onto home.
    QTest::mouseClick(home->findChild<QWidget*>(u"module_card_1"_s), Qt::LeftButton);
    QCOMPARE(app.router()->locations(), (QStringList{u"/"_s, u"/reading"_s}));
}

void TestAppShell::homeUserMenuFollowsTheSession() {
    FakeBackendClient client;
    AppHarness app(withBackend(client));
    // The session exists before start(); the padded e-mail checks that the displayed name is
    // trimmed.
    client.session = sessionOf(u"u1"_s, u"  lea@example.org "_s);
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    QWidget* home = app.currentScreen();
    auto* menu = home->findChild<QToolButton*>(u"user_menu_button"_s);
    QVERIFY(menu->isVisible());
    // No display name: the e-mail address names the user.
    QCOMPARE(home->findChild<QLabel*>(u"user_menu_name"_s)->text(), u"lea@example.org"_s);
    QCOMPARE(avatarLetter(u"lea@example.org"_s), u"L"_s);
    QCOMPARE(menu->toolTip(), u"User Menu"_s);

    // Signing out from the menu lands on the sign-in page with `from`.
    menu->menu()->findChild<QAction*>(u"menu_logout"_s)->trigger();
    QTRY_COMPARE(app.router()->currentLocation(), u"/login?from=%2F"_s);
}

void TestAppShell::routerGuardsWithTheBackend() {
    FakeBackendClient client;
    AppHarness app(withBackend(client));
    app.start();
    QTRY_VERIFY(app.router() != nullptr);
    // Not signed in: the first location is the sign-in page.
    QCOMPARE(app.router()->currentLocation(), u"/login?from=%2F"_s);
    app.router()->go(u"/analysis?q=3"_s);
    QCOMPARE(app.router()->currentLocation(), u"/login?from=%2Fanalysis%3Fq%3D3"_s);
    // A session arriving sends the learner back where they were going.
    client.session = sessionOf(u"u1"_s);
    // A signedIn auth event makes the guard re-evaluate /login and follow `from` back to the
    // intended location.
    emit client.authStateChanged({AuthStateEvent::Kind::signedIn, client.session});
    QCOMPARE(app.router()->currentLocation(), u"/analysis?q=3"_s);
}

// ---------------------------------------------------------------------------
// Start-up

void TestAppShell::startupSyncsByAccountState() {
    // Not configured: the snapshot is loaded and saved locally, nothing else.
    {
        AppHarness app;
        app.start();
        // Without a backend, start-up still writes the snapshot to the key-value store.
        QTRY_VERIFY(app.platform.keyValueStore->writeCount() > 0);
    }
    // Configured, signed out: local save, no request to the backend.
    {
        FakeBackendClient client;
        AppHarness app(withBackend(client));
        app.start();
        QTRY_VERIFY(app.platform.keyValueStore->writeCount() > 0);
        // The short wait gives any stray backend request time to arrive before the emptiness
        // check; QVERIFY2 lists the requests if it fails.
        QTest::qWait(50);
        QVERIFY2(client.requests.isEmpty(), qPrintable(client.requests.join(u", "_s)));
    }
    // Signed in: a full sync pulls the learner's rows.
    {
        FakeBackendClient client;
        client.session = sessionOf(u"u1"_s);
        AppHarness app(withBackend(client));
        app.start();
        // A signed-in start-up issues the snapshot select as part of its full sync.
        QTRY_VERIFY(client.requests.contains(u"select user_paper_snapshots"_s));
    }
}

void TestAppShell::oneSyncPerReturnToTheForeground() {
    FakeBackendClient client;
    client.session = sessionOf(u"u1"_s);
    AppHarness app(withBackend(client));
    app.start();
    // Counts the snapshot selects, each of which marks one sync.
    const auto syncs = [&client] {
        return client.requests.count(u"select user_paper_snapshots"_s);
    };
    QTRY_VERIFY(syncs() >= 1);
    // Waiting until syncing stops makes the baseline stable before the foreground transitions are
    // driven.
    QTRY_VERIFY(!app.registry()->userSyncServiceProvider()->isSyncing());
    const qsizetype before = syncs();

    MarlevoApp* root = app.root();
    // The app is already active, so this transition must not start a sync.
    root->handleApplicationStateChange(Qt::ApplicationActive); // already active: nothing
    QTest::qWait(20);
    QCOMPARE(syncs(), before);
    // Leaving the foreground, whether inactive or hidden, never syncs.
    for (Qt::ApplicationState away : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        root->handleApplicationStateChange(away);
        QTest::qWait(20);
        QCOMPARE(syncs(), before);
    }
    // Returning to active after being away starts exactly one sync.
    root->handleApplicationStateChange(Qt::ApplicationActive);
    QTRY_COMPARE(syncs(), before + 1);
    QTRY_VERIFY(!app.registry()->userSyncServiceProvider()->isSyncing());
    // After the previous sync has finished, another away-and-back cycle adds exactly one more.
    root->handleApplicationStateChange(Qt::ApplicationInactive);
    root->handleApplicationStateChange(Qt::ApplicationActive);
    QTRY_COMPARE(syncs(), before + 2);
}

// QTEST_MAIN supplies main() with a QApplication, and the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
