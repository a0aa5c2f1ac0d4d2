// The sign-in screen and the settings centre against marlevo-devbackend on a
// real PostgreSQL: the real client, registry and router, with the screens.

#include "app/app_router.h"
#include "application/registry/app_registry.h"
#include "core/i18n/app_strings.h"
#include "data/remote/supabase_client.h"
#include "platform/qt/qt_clock.h"
#include "presentation/auth/login_screen.h"
#include "presentation/profile/profile_screen.h"
#include "presentation/widgets/toggle_switch.h"
#include "support/fake_platform.h"
#include "support/memory_credential_store.h"
#include "support/scripted_ui_helpers.h"
#include "support/test_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// One password for every account these tests create.
const QString kPassword = u"correct horse"_s;

// Twelve characters of a random UUID keep emails distinct across tests and runs on the same
// database.
QString uniqueEmail() {
    return u"account-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@example.org"_s;
}

// English texts, used to compare what the screens show.
QString en(const QString& key) {
    return AppStrings::text(u"en"_s, key);
}

// One learner's machine: its records, its client, its router and window.
struct Machine {
    // Each machine has its own platform fakes, credential store, client and registry. Passing an
    // existing store lets a new machine start from a session stored by an earlier client, as
    // resetWithUnreachableBackend does. The backend always counts as configured, and the client is
    // read from the member each time it is asked for.
    explicit Machine(
        const QString& url, const QString& key,
        std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>())
        : credentials(std::move(store))
        , client(std::make_unique<SupabaseClient>(QUrl(url), key, std::make_shared<QtClock>(),
                                                  credentials)) {
        const BackendAccess access{.isConfigured = [] { return true; },
                                   .client = [this]() -> BackendClient* { return client.get(); }};
        AppRegistry::Overrides overrides;
        overrides.backendAccess = access;
        registry = std::make_unique<AppRegistry>(platform.services(), overrides);
        // Login and profile routes get the real screens, and any other route a blank widget. The
        // second factory, taking a string, also returns a blank widget. The lambdas capture this,
        // so they rely on registry, router and ui living as long as the router.
        router = std::make_unique<AppRouter>(
            access,
            [this](const RouteMatch& match) -> QWidget* {
                const ScreenContext context{registry.get(), router.get(), &ui};
                switch (match.id) {
                case RouteId::login:
                    return new LoginScreen(context);
                case RouteId::profile:
                    return new ProfileScreen(context);
                default:
                    return new QWidget;
                }
            },
            [](const QString&) -> QWidget* { return new QWidget; });
        router->view()->resize(1280, 800);
        router->view()->show();
    }
    // The router's view is deleted while the router, registry and client still exist. The members
    // are then destroyed in reverse order, router first.
    ~Machine() { delete router->view(); }

    QWidget* screen() const { return router->currentScreen(); }
    // Null when no screen is shown or no child has that object name.
    template <class T> T* find(const char* name) const {
        return screen() ? screen()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Selecting everything before inserting replaces any earlier text in the field, so retyping a
    // password overwrites it.
    void type(const char* name, const QString& text) const {
        QLineEdit* edit = find<QLineEdit>(name);
        QVERIFY2(edit, name);
        edit->selectAll();
        edit->insert(text);
    }
    void click(const char* name) const {
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A hidden label reads as empty, so checks against QString() also pass when the label exists
    // but is not shown.
    QString label(const char* name) const {
        auto* shown = find<QLabel>(name);
        return shown && shown->isVisible() ? shown->text() : QString();
    }

    FakePlatform platform;
    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<AppRegistry> registry;
    ScriptedUiHelpers ui;
    std::unique_ptr<AppRouter> router;
};

// A relaxed attempt: 39 questions, 30 answered, 20 correct, and one wrong question whose uuid is
// the paper id plus "-q3".
PaperAttemptSummary attempt(const QString& module, const QString& paper) {
    PaperAttemptSummary a;
    a.moduleKey = module;
    a.paperId = paper;
    a.mode = PracticeMode::relaxed;
    a.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(9, 30)));
    a.totalQuestions = 39;
    a.answeredCount = 30;
    a.correctCount = 20;
    a.wrongQuestionUuids = {paper + u"-q3"_s};
    return a;
}

} // namespace

class TestAccountFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signUpSignedInAtOnce();
    void signUpWithEmailConfirmation();
    void signInReturnsToTheProfile();
    void resetWithUnreachableBackend();

private:
    QHash<QString, QString> m_env;
    QString url(const char* name) const { return m_env.value(QString::fromLatin1(name)); }
    QString key() const { return m_env.value(u"MARLEVO_DEVBACKEND_KEY"_s); }
    // An account made on another machine, signed out again there.
    QString existingAccount(const QString& displayName);
};

// Each "KEY=VALUE" line is stored. Lines without '=' or starting with it are skipped, and the
// value keeps everything after the first '='.
void TestAccountFlow::initTestCase() {
    QFile file(qEnvironmentVariable("MARLEVO_DEVBACKEND_ENV"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("MARLEVO_DEVBACKEND_ENV is not set; run through ctest (fixture devbackend)");
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
}

// This client has no credential store, so its session is not stored where a Machine would find it.
// An empty result means sign-up gave no session or sign-out failed; callers check for empty.
QString TestAccountFlow::existingAccount(const QString& displayName) {
    SupabaseClient other(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(), std::make_shared<QtClock>(),
                         nullptr);
    const QString email = uniqueEmail();
    const auto made =
        run(other.signUpWithEmail(email, kPassword, {{u"display_name"_s, displayName}}));
    if (!made.value || !made.value->session)
        return {};
    if (!runVoid(other.signOut()).isEmpty())
        return {};
    return email;
}

// /profile needs a session, so the router redirects to login with the target encoded in from. The
// nickname is typed with surrounding spaces and comes back trimmed, both in the form and in the
// profile row.
void TestAccountFlow::signUpSignedInAtOnce() {
    Machine m(url("MARLEVO_DEVBACKEND_URL"), key());
    m.router->go(u"/profile"_s);
    QCOMPARE(m.router->currentLocation(), u"/login?from=%2Fprofile"_s);
    QVERIFY(qobject_cast<LoginScreen*>(m.screen()));

    const QString email = uniqueEmail();
    m.click("login_switch_mode");
    m.type("login_email", email);
    m.type("login_nickname", u" Amina "_s);
    m.type("login_password", kPassword);
    m.click("login_submit");

    // Signed in by the answer: the router leaves for where the learner was
    // going, and the settings show the nickname of the new account.
    QTRY_COMPARE_WITH_TIMEOUT(m.router->currentLocation(), u"/profile"_s, 20000);
    auto* profile = qobject_cast<ProfileScreen*>(m.screen());
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isLoading(), 20000);
    QCOMPARE(m.find<QLineEdit>("profile_nickname_field")->text(), u"Amina"_s);
    QCOMPARE(m.find<QLineEdit>("profile_email_field")->text(), email);

    const QString userId = m.client->currentSession()->user.id;
    // The row is read straight through the client, independently of what the screen shows.
    const auto row = run(m.client->selectSingleRow(UserSyncService::kProfilesTable,
                                                   {u"display_name"_s}, u"user_id"_s, userId));
    QVERIFY2(row.value, qPrintable(row.error));
    QVERIFY(row.value->has_value());
    QCOMPARE((*row.value)->value(u"display_name"_s).toString(), u"Amina"_s);
}

// This backend requires email confirmation. Sign-up gives no session: the screen stays in sign-up
// mode with the confirmation hint and no error, and the location is unchanged. Switching mode
// clears the hint. Return in the password field submits sign-in, and the service's refusal text is
// shown as is.
void TestAccountFlow::signUpWithEmailConfirmation() {
    Machine m(url("MARLEVO_DEVBACKEND_CONFIRM_URL"), key());
    m.router->go(u"/"_s);
    QCOMPARE(m.router->currentLocation(), u"/login?from=%2F"_s);
    auto* login = qobject_cast<LoginScreen*>(m.screen());
    QVERIFY(login);

    const QString email = uniqueEmail();
    m.click("login_switch_mode");
    m.type("login_email", email);
    m.type("login_nickname", u"Amina"_s);
    m.type("login_password", kPassword);
    m.click("login_submit");
    QTRY_VERIFY_WITH_TIMEOUT(!login->isSubmitting(), 20000);
    QCOMPARE(m.label("login_error"), QString());
    QCOMPARE(m.label("login_info"), en(u"signup_email_confirmation_hint"_s));
    QVERIFY(login->isSignUp());
    QVERIFY(!m.client->currentSession());
    QCOMPARE(m.router->currentLocation(), u"/login?from=%2F"_s);

    // Signing in before confirming shows the service's refusal.
    m.click("login_switch_mode");
    QCOMPARE(m.label("login_info"), QString());
    QTest::keyClick(m.find<QLineEdit>("login_password"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!login->isSubmitting(), 20000);
    QCOMPARE(m.label("login_error"), u"Email not confirmed"_s);
    QCOMPARE(m.screen(), login);
}

void TestAccountFlow::signInReturnsToTheProfile() {
    // The account's nickname exists only in its user metadata, since no profile row was written
    // for it.
    const QString email = existingAccount(u"Meta name"_s);
    QVERIFY(!email.isEmpty());
    Machine m(url("MARLEVO_DEVBACKEND_URL"), key());
    m.router->go(u"/login?from=%2Fprofile"_s);
    auto* login = qobject_cast<LoginScreen*>(m.screen());
    QVERIFY(login);

    m.type("login_email", email);
    m.type("login_password", u"wrong password"_s);
    m.click("login_submit");
    QTRY_VERIFY_WITH_TIMEOUT(!login->isSubmitting(), 20000);
    QCOMPARE(m.label("login_error"), u"Invalid login credentials"_s);

    m.type("login_password", kPassword);
    QTest::keyClick(m.find<QLineEdit>("login_password"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m.router->currentLocation(), u"/profile"_s, 20000);
    auto* profile = qobject_cast<ProfileScreen*>(m.screen());
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isLoading(), 20000);
    // No profile row yet (the account was made without the screen): the
    // metadata's nickname.
    QCOMPARE(m.find<QLineEdit>("profile_nickname_field")->text(), u"Meta name"_s);

    // Saving writes the metadata and the profile row.
    m.type("profile_nickname_field", u"Chloé"_s);
    m.click("profile_save_button");
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isSaving(), 20000);
    QCOMPARE(m.label("profile_error"), QString());
    QCOMPARE(m.label("profile_info"), en(u"profile_saved"_s));
    const QString userId = m.client->currentSession()->user.id;
    QCOMPARE(m.client->currentSession()->user.userMetadata->value(u"display_name"_s).toString(),
             u"Chloé"_s);
    const QStringList columns{u"display_name"_s, u"listening_auto_play_enabled"_s};
    auto row = run(
        m.client->selectSingleRow(UserSyncService::kProfilesTable, columns, u"user_id"_s, userId));
    QVERIFY2(row.value && row.value->has_value(), qPrintable(row.error));
    QCOMPARE((*row.value)->value(u"display_name"_s).toString(), u"Chloé"_s);

    // Auto-play switched: the sync pushes it to the row and the metadata.
    const bool before = m.registry->userPreferencesProvider()->state().listeningAutoPlayEnabled;
    // The toggle is clicked only once the sync service is idle. isUpdatingAutoPlay is true right
    // after the click and false once the change is saved.
    QTRY_VERIFY_WITH_TIMEOUT(!m.registry->userSyncServiceProvider()->isSyncing(), 20000);
    QTest::mouseClick(m.find<ToggleSwitch>("profile_auto_play_switch"), Qt::LeftButton);
    QVERIFY(profile->isUpdatingAutoPlay());
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isUpdatingAutoPlay(), 20000);
    QCOMPARE(m.label("profile_info"), en(u"settings_saved"_s));
    QCOMPARE(m.registry->userPreferencesProvider()->state().listeningAutoPlayEnabled, !before);
    row = run(
        m.client->selectSingleRow(UserSyncService::kProfilesTable, columns, u"user_id"_s, userId));
    QVERIFY2(row.value && row.value->has_value(), qPrintable(row.error));
    QCOMPARE((*row.value)->value(u"listening_auto_play_enabled"_s), QJsonValue(!before));
    QCOMPARE((*row.value)->value(u"display_name"_s).toString(), u"Chloé"_s); // kept by the sync

    // A fresh sign-in elsewhere reads the metadata the server keeps.
    SupabaseClient elsewhere(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(),
                             std::make_shared<QtClock>(), nullptr);
    QCOMPARE(runVoid(elsewhere.signInWithEmail(email, kPassword)), QString());
    const QJsonObject metadata = *elsewhere.currentSession()->user.userMetadata;
    QCOMPARE(metadata.value(u"display_name"_s).toString(), u"Chloé"_s);
    QCOMPARE(metadata.value(u"listening_auto_play_enabled"_s), QJsonValue(!before));

    // And a second visit loads the row's nickname over the metadata's.
    m.router->go(u"/profile"_s);
    auto* again = qobject_cast<ProfileScreen*>(m.screen());
    QVERIFY(again && again != profile);
    QTRY_VERIFY_WITH_TIMEOUT(!again->isLoading(), 20000);
    QCOMPARE(m.find<QLineEdit>("profile_nickname_field")->text(), u"Chloé"_s);
}

void TestAccountFlow::resetWithUnreachableBackend() {
    // A session made on the real backend, then the same machine's client
    // pointed at a port where nothing listens.
    auto credentials = std::make_shared<MemoryCredentialStore>();
    {
        SupabaseClient first(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(),
                             std::make_shared<QtClock>(), credentials);
        const auto made =
            run(first.signUpWithEmail(uniqueEmail(), kPassword, {{u"display_name"_s, u"Amina"_s}}));
        QVERIFY2(made.value && made.value->session, qPrintable(made.error));
    }
    // A free localhost port is taken and then released, so the client's requests to it fail.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString deadUrl = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
    closed.close();

    // The shared store lets initialize restore the earlier session without reaching the backend.
    Machine m(deadUrl, key(), credentials);
    QCOMPARE(runVoid(m.client->initialize()), QString());
    QVERIFY(m.client->currentSession().has_value());
    QCOMPARE(runVoid(m.registry->userSyncServiceProvider()->hydrateFromLocalSnapshot()), QString());
    // History holds one listening and one reading attempt, so the reset's effect on listening
    // alone can be seen.
    m.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"listening"_s, u"test1"_s), attempt(u"reading"_s, u"rdg-test1"_s)});

    m.router->go(u"/profile"_s);
    auto* profile = qobject_cast<ProfileScreen*>(m.screen());
    QVERIFY(profile);
    // The profile row cannot be read: the form with the metadata's nickname
    // and the reason, not a progress circle for ever.
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isLoading(), 20000);
    QCOMPARE(m.find<QLineEdit>("profile_nickname_field")->text(), u"Amina"_s);
    QVERIFY(!m.label("profile_error").isEmpty());

    // The scripted helper answers the next dialog with result 1, and it records each dialog it was
    // asked to show.
    m.ui.answers = {1};
    m.click("profile_reset_listening_button");
    // Cleared locally at once, before the backend answers.
    QTRY_COMPARE(m.registry->paperAttemptHistoryProvider()->state().entries.size(), 1);
    QCOMPARE(m.registry->paperAttemptHistoryProvider()->state().entries.values().value(0).moduleKey,
             u"reading"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->isResetting(), 20000);
    QVERIFY(!m.label("profile_error").isEmpty());
    QCOMPARE(m.label("profile_info"), QString());
    QCOMPARE(m.registry->paperAttemptHistoryProvider()->state().entries.size(), 1);
    QCOMPARE(m.ui.asked.value(0).objectName, u"reset_dialog"_s);
}

QTEST_MAIN(TestAccountFlow)
#include "tst_account_flow.moc"
