// The sign-in screen and the settings centre, driven through their widgets
// over a scripted backend.

#include "core/i18n/app_strings.h"
#include "presentation/auth/login_screen.h"
#include "presentation/profile/profile_screen.h"
#include "presentation/widgets/segmented_selector.h"
#include "presentation/widgets/toggle_switch.h"
#include "support/fake_backend_client.h"
#include "support/fake_platform.h"
#include "support/scripted_ui_helpers.h"
#include "support/test_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <stdexcept>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Looks up the English text for a key, so the tests compare against the string table and not
// against hard-coded wording.
QString en(const QString& key) {
    return AppStrings::text(u"en"_s, key);
}

// Stands in for the router. It turns each navigation into one string, such as "go /login", and
// keeps them in call order, so a test can compare the whole list at once. canPop always answers
// false.
class RecordingNavigator final : public Navigator {
public:
    // Entries are appended in call order. That is why signedOut can compare the exact list {"go
    // /login", "go /"} after two clicks.
    QStringList calls;
    void go(const QString& location) override { calls << u"go "_s + location; }
    void push(const QString& location) override { calls << u"push "_s + location; }
    void pop() override { calls << u"pop"_s; }
    bool canPop() const override { return false; }
};

// A registry of fakes whose backend is the scripted one (or none).
struct Harness {
    // The configured flag is captured by value. The client lambda captures this and returns the
    // address of this harness's own backend member, so the registry talks to the same fake that
    // each test scripts.
    explicit Harness(bool configured = true) {
        AppRegistry::Overrides overrides;
        overrides.backendAccess =
            BackendAccess{.isConfigured = [configured] { return configured; },
                          .client = [this]() -> BackendClient* { return &backend; }};
        registry = std::make_unique<AppRegistry>(platform.services(), overrides);
    }
    // Hands out raw pointers to the registry, navigator and ui helpers. The harness keeps
    // ownership of all three.
    ScreenContext context() { return {registry.get(), &navigator, &ui}; }

    // These members are declared before registry, so they are constructed before the constructor
    // body builds the registry. Members are destroyed in reverse order, so the registry is
    // destroyed first, while the fakes it was given still exist.
    FakePlatform platform;
    FakeBackendClient backend;
    ScriptedUiHelpers ui;
    RecordingNavigator navigator;
    std::unique_ptr<AppRegistry> registry;
};

// Builds a screen of the requested type on the harness context, sizes it and shows it. Showing
// matters because isVisible is false for any widget whose window was never shown, and shownText
// depends on that.
template <class Screen> std::unique_ptr<Screen> shown(Harness& h) {
    auto screen = std::make_unique<Screen>(h.context());
    screen->resize(1280, 800);
    screen->show();
    return screen;
}

// findChild searches all descendants by objectName. A missing name aborts the whole run with
// qFatal, so a renamed widget is reported by name instead of crashing later on a null pointer.
template <class T> T* child(QWidget* screen, const char* name) {
    T* found = screen->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no widget %s", name);
    return found;
}

// Selects everything and inserts the new text, so the field's old content is replaced. Calling it
// twice on one field leaves only the second text, which is how the tests refill a field.
void type(QWidget* screen, const char* field, const QString& text) {
    auto* edit = child<QLineEdit>(screen, field);
    edit->selectAll();
    edit->insert(text); // as typed (keyClicks takes only Latin-1)
}

// Accepts any QAbstractButton subclass. A disabled button ignores the click, and
// failuresAndTheRunningRequest relies on that when it clicks submit during a running request.
void click(QWidget* screen, const char* name) {
    QTest::mouseClick(child<QAbstractButton>(screen, name), Qt::LeftButton);
}

// The label's text when it is shown, else empty.
QString shownText(QWidget* screen, const char* name) {
    auto* label = child<QLabel>(screen, name);
    // isVisible also requires every ancestor to be shown. A label on a hidden card or page
    // therefore reads as empty, just like a shown label with no text.
    return label->isVisible() ? label->text() : QString();
}

// Builds a finished attempt with a fixed completion time and one wrong question whose uuid comes
// from the paper id. For example, paper "test1" gives "test1-q1". Only moduleKey matters to
// modulesOf.
PaperAttemptSummary attempt(const QString& module, const QString& paper) {
    PaperAttemptSummary a;
    a.moduleKey = module;
    a.paperId = paper;
    a.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
    a.wrongQuestionUuids = {paper + u"-q1"_s};
    return a;
}

// The paper id is fixed to "p", and the uuid tells entries apart. Only moduleKey matters to
// modulesOf.
GlobalWrongBookEntry wrongEntry(const QString& module, const QString& uuid) {
    GlobalWrongBookEntry e;
    e.questionUuid = uuid;
    e.moduleKey = module;
    e.paperId = u"p"_s;
    return e;
}

// Builds the smallest paper startSession is given here: one question with one correct option "A".
// The category decides which module's reset is expected to stop the session.
ListeningPaper paperOf(QuestionCategory category) {
    ListeningPaper paper;
    paper.id = u"paper"_s;
    ListeningQuestion q;
    q.uuid = u"q1"_s;
    q.category = category;
    QuestionOption option;
    option.key = u"A"_s;
    option.isCorrect = true;
    q.options = {option};
    paper.questions = {q};
    return paper;
}

// Flattens both stores into one list. Attempt-history modules come first, then wrong-book modules
// prefixed with "wrong:". For example, two attempts and two wrong entries give {"listening",
// "reading", "wrong:listening", "wrong:reading"}, and resetDialog's expected lists assume that
// order.
QStringList modulesOf(AppRegistry* registry) {
    QStringList modules;
    for (const PaperAttemptSummary& a :
         registry->paperAttemptHistoryProvider()->state().entries.values())
        modules << a.moduleKey;
    for (const GlobalWrongBookEntry& e :
         registry->globalWrongBookProvider()->state().entries.values())
        modules << u"wrong:"_s + e.moduleKey;
    return modules;
}

} // namespace

// Each slot with a _data companion runs once per row that the companion adds, and QFETCH reads
// that row's columns by name.
class TestAccountScreens : public QObject {
    Q_OBJECT

private slots:
    // Sign-in screen.
    void validation_data();
    void validation();
    void switchingModeClearsMessagesAndKeepsInput();
    void accountCreation_data();
    void accountCreation();
    void failuresAndTheRunningRequest_data();
    void failuresAndTheRunningRequest();
    void screenClosedDuringRequest();
    void withoutBackend();

    // Settings centre.
    void loadsTheNickname_data();
    void loadsTheNickname();
    void signedOut();
    void savingTheNickname();
    void blankNicknameSendsNothing();
    void resetDialog_data();
    void resetDialog();
    void resetStopsOnlyThatModulesSession();
    void autoPlaySwitch();
};

// An empty errorKey means validation passes, and request then holds the label the fake backend
// records for the call. The rows also fix the order of the checks. "no @, short password" reports
// the e-mail before the length. "five characters in blanks" shows the password is trimmed to 5
// characters before the length check. "sign-up, short password before nickname" shows the password
// is checked before the nickname.
void TestAccountScreens::validation_data() {
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("errorKey"); // empty: the request is sent
    QTest::addColumn<QString>("request");

    QTest::newRow("blank e-mail") << false << u"   "_s << u"secret1"_s << QString()
                                  << u"login_fields_required"_s << QString();
    QTest::newRow("blank password") << false << u"a@b.org"_s << u"    "_s << QString()
                                    << u"login_fields_required"_s << QString();
    QTest::newRow("no @, short password") << false << u"learner.example.org"_s << u"12345"_s
                                          << QString() << u"login_email_invalid"_s << QString();
    QTest::newRow("five characters") << false << u"a@b.org"_s << u"12345"_s << QString()
                                     << u"login_password_too_short"_s << QString();
    QTest::newRow("five characters in blanks")
        << false << u"a@b.org"_s << u"  12345  "_s << QString() << u"login_password_too_short"_s
        << QString();
    QTest::newRow("sign-up without nickname")
        << true << u"a@b.org"_s << u"123456"_s << u"   "_s << u"nickname_required"_s << QString();
    QTest::newRow("sign-up, short password before nickname")
        << true << u"a@b.org"_s << u"12345"_s << QString() << u"login_password_too_short"_s
        << QString();
    QTest::newRow("sign-in ignores the nickname") << false << u"  a@b.org "_s << u" 123456 "_s
                                                  << QString() << QString() << u"sign-in a@b.org"_s;
    QTest::newRow("sign-up") << true << u"a@b.org"_s << u"123456"_s << u" Amina "_s << QString()
                             << u"sign-up a@b.org"_s;
}

// Sign-up mode is reached through the text button before any field is typed, and the mode is
// confirmed before input begins.
void TestAccountScreens::validation() {
    QFETCH(bool, signUp);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, nickname);
    QFETCH(QString, errorKey);
    QFETCH(QString, request);
    Harness h;
    auto screen = shown<LoginScreen>(h);
    if (signUp)
        click(screen.get(), "login_switch_mode");
    QCOMPARE(screen->isSignUp(), signUp);
    type(screen.get(), "login_email", email);
    type(screen.get(), "login_password", password);
    if (signUp)
        type(screen.get(), "login_nickname", nickname);
    // Enter in the password field submits in the current mode.
    QTest::keyClick(child<QLineEdit>(screen.get(), "login_password"), Qt::Key_Return);

    // Sending is asynchronous, so the test waits until submitting ends before reading what the
    // fake recorded. The recorded password and display name are the trimmed input.
    if (errorKey.isEmpty()) {
        QTRY_VERIFY(!screen->isSubmitting());
        QCOMPARE(h.backend.requests.value(0), request);
        QCOMPARE(h.backend.lastPassword, password.trimmed());
        QCOMPARE(shownText(screen.get(), "login_error"), QString());
        if (signUp)
            QCOMPARE(h.backend.lastSignUpMetadata.value(u"display_name"_s).toString(),
                     nickname.trimmed());
    } else {
        // A validation error shows no info message and sends nothing. The e-mail field still holds
        // the untrimmed text the learner typed.
        QCOMPARE(shownText(screen.get(), "login_error"), en(errorKey));
        QCOMPARE(shownText(screen.get(), "login_info"), QString());
        QVERIFY(h.backend.requests.isEmpty());
        // The input stays for the learner to correct.
        QCOMPARE(child<QLineEdit>(screen.get(), "login_email")->text(), email);
    }
}

// Both ways of switching mode are exercised, the segmented selector and the text button, and each
// starts from a pending validation error.
void TestAccountScreens::switchingModeClearsMessagesAndKeepsInput() {
    Harness h;
    auto screen = shown<LoginScreen>(h);
    auto* selector = child<SegmentedSelector>(screen.get(), "login_mode_selector");
    auto* nickname = child<QLineEdit>(screen.get(), "login_nickname");
    QVERIFY(!nickname->isVisible());
    QCOMPARE(child<QPushButton>(screen.get(), "login_submit")->text(), en(u"login_action"_s));

    type(screen.get(), "login_email", u"a@b.org"_s);
    type(screen.get(), "login_password", u"short"_s);
    // "short" has 5 characters, so submitting in sign-in mode fails the length check first.
    click(screen.get(), "login_submit");
    QCOMPARE(shownText(screen.get(), "login_error"), en(u"login_password_too_short"_s));

    // By the selector.
    QTest::mouseClick(selector->segment(1), Qt::LeftButton);
    QVERIFY(screen->isSignUp());
    QVERIFY(!screen->errorMessage());
    QCOMPARE(shownText(screen.get(), "login_error"), QString());
    QVERIFY(nickname->isVisible());
    QCOMPARE(shownText(screen.get(), "login_subtitle"), en(u"signup_subtitle"_s));
    QCOMPARE(child<QPushButton>(screen.get(), "login_submit")->text(), en(u"signup_action"_s));
    QCOMPARE(child<QPushButton>(screen.get(), "login_switch_mode")->text(),
             en(u"switch_to_signin"_s));
    QCOMPARE(child<QLineEdit>(screen.get(), "login_email")->text(), u"a@b.org"_s);
    QCOMPARE(child<QLineEdit>(screen.get(), "login_password")->text(), u"short"_s);

    // By the text button, after an error of the other mode.
    click(screen.get(), "login_submit");
    QCOMPARE(shownText(screen.get(), "login_error"), en(u"login_password_too_short"_s));
    click(screen.get(), "login_switch_mode");
    QVERIFY(!screen->isSignUp());
    QCOMPARE(selector->currentIndex(), 0);
    QCOMPARE(shownText(screen.get(), "login_error"), QString());
    QCOMPARE(child<QLineEdit>(screen.get(), "login_password")->text(), u"short"_s);
    // Every submit in this test stopped at validation, so the backend saw no request.
    QVERIFY(h.backend.requests.isEmpty());
}

// Without a session (e-mail confirmation needed), only the sign-up request is made and the screen
// stays in sign-up mode. With a session, a profile upsert follows and the screen leaves sign-up
// mode. A refused profile write changes nothing visible: the same success info appears and no
// error is shown.
void TestAccountScreens::accountCreation_data() {
    QTest::addColumn<bool>("givesSession");
    QTest::addColumn<bool>("profileWriteFails");
    QTest::addColumn<bool>("staysInSignUp");
    QTest::addColumn<QString>("infoKey");
    QTest::addColumn<QStringList>("requests");

    const QStringList withProfile{u"sign-up a@b.org"_s, u"upsert user_profiles user_id"_s};
    QTest::newRow("e-mail to confirm")
        << false << false << true << u"signup_email_confirmation_hint"_s
        << QStringList{u"sign-up a@b.org"_s};
    QTest::newRow("signed in at once")
        << true << false << false << u"signup_success_signed_in"_s << withProfile;
    QTest::newRow("profile row refused, silently")
        << true << true << false << u"signup_success_signed_in"_s << withProfile;
}

// The fields are filled in a different order from validation, with the nickname before the
// password. No test checks whether the order matters.
void TestAccountScreens::accountCreation() {
    QFETCH(bool, givesSession);
    QFETCH(bool, profileWriteFails);
    QFETCH(bool, staysInSignUp);
    QFETCH(QString, infoKey);
    QFETCH(QStringList, requests);
    Harness h;
    // Decides whether the fake's sign-up returns a session at once.
    h.backend.signUpGivesSession = givesSession;
    if (profileWriteFails)
        h.backend.failOn(u"upsert user_profiles user_id"_s,
                         BackendTableError(u"permission denied"_s, u"42501"_s, 403));
    auto screen = shown<LoginScreen>(h);
    click(screen.get(), "login_switch_mode");
    type(screen.get(), "login_email", u"a@b.org"_s);
    type(screen.get(), "login_nickname", u"Amina"_s);
    type(screen.get(), "login_password", u"123456"_s);
    click(screen.get(), "login_submit");

    QTRY_VERIFY(!screen->isSubmitting());
    QCOMPARE(h.backend.requests, requests);
    QCOMPARE(screen->isSignUp(), staysInSignUp);
    QCOMPARE(shownText(screen.get(), "login_info"), en(infoKey));
    QCOMPARE(shownText(screen.get(), "login_error"), QString());
    // The row is read only when the upsert went through. It carries the typed nickname, the
    // session user's id and a non-empty updated_at.
    if (givesSession && !profileWriteFails) {
        const QJsonObject row = h.backend.profileUpserts.value(0);
        QCOMPARE(row.value(u"display_name"_s).toString(), u"Amina"_s);
        QCOMPARE(row.value(u"user_id"_s).toString(), h.backend.session->user.id);
        QVERIFY(!row.value(u"updated_at"_s).toString().isEmpty());
    }
    // The screen reports; the router (not the screen) leaves it.
    QVERIFY(h.navigator.calls.isEmpty());
}

// The two rows cover an authentication error from the service and a plain std::runtime_error. In
// both cases the screen shows the message text unchanged.
void TestAccountScreens::failuresAndTheRunningRequest_data() {
    QTest::addColumn<bool>("authError");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused by the service") << true << u"Invalid login credentials"_s;
    QTest::newRow("network") << false << u"Connection refused"_s;
}

// holdNext makes the fake pause the request with this label until release, so the test can inspect
// the screen while the request runs.
void TestAccountScreens::failuresAndTheRunningRequest() {
    QFETCH(bool, authError);
    QFETCH(QString, message);
    Harness h;
    const QString label = u"sign-in a@b.org"_s;
    h.backend.holdNext = label;
    if (authError)
        h.backend.failOn(label, BackendAuthError(message, u"invalid_credentials"_s, 400));
    else
        h.backend.failOn(label, std::runtime_error(message.toStdString()));
    auto screen = shown<LoginScreen>(h);
    type(screen.get(), "login_email", u"a@b.org"_s);
    type(screen.get(), "login_password", u"123456"_s);
    click(screen.get(), "login_submit");

    // Waits until the held request has actually reached the fake before checking the submitting
    // state.
    QTRY_VERIFY(h.backend.holding);
    QVERIFY(screen->isSubmitting());
    // Every control that could start or change a request is disabled, including the nickname field
    // hidden in sign-in mode.
    for (const char* name : {"login_mode_selector", "login_email", "login_nickname",
                             "login_password", "login_submit", "login_switch_mode"})
        QVERIFY2(!child<QWidget>(screen.get(), name)->isEnabled(), name);
    // Neither Enter nor a second click starts another request.
    QTest::keyClick(child<QLineEdit>(screen.get(), "login_password"), Qt::Key_Return);
    click(screen.get(), "login_submit");
    // The request count staying at 1 proves that neither the Return key nor the extra click
    // reached the backend.
    QCOMPARE(h.backend.requests.size(), 1);

    // Lets the held request finish with the failure set up above.
    h.backend.release();
    QTRY_VERIFY(!screen->isSubmitting());
    QCOMPARE(shownText(screen.get(), "login_error"), message);
    QCOMPARE(shownText(screen.get(), "login_info"), QString());
    // After the failure, the controls are enabled again and the password is kept, so the learner
    // can retry at once.
    QVERIFY(child<QPushButton>(screen.get(), "login_submit")->isEnabled());
    QCOMPARE(child<QLineEdit>(screen.get(), "login_password")->text(), u"123456"_s);

    // Corrected, the next attempt signs in and says so.
    h.backend.clearFailure(label);
    click(screen.get(), "login_submit");
    QTRY_VERIFY(h.backend.session.has_value());
    QTRY_COMPARE(shownText(screen.get(), "login_info"), en(u"signin_success"_s));
    QCOMPARE(shownText(screen.get(), "login_error"), QString());
}

// The screen is destroyed while the sign-up is held. After release, the profile upsert still
// arrives, so the operation does not depend on the screen staying alive.
void TestAccountScreens::screenClosedDuringRequest() {
    Harness h;
    h.backend.holdNext = u"sign-up a@b.org"_s;
    auto screen = shown<LoginScreen>(h);
    click(screen.get(), "login_switch_mode");
    type(screen.get(), "login_email", u"a@b.org"_s);
    type(screen.get(), "login_nickname", u"Amina"_s);
    type(screen.get(), "login_password", u"123456"_s);
    click(screen.get(), "login_submit");
    QTRY_VERIFY(h.backend.holding);
    screen.reset();
    h.backend.release();
    // The operation still runs to its end (the nickname reaches the profile).
    QTRY_COMPARE(h.backend.profileUpserts.size(), 1);
}

// Harness(false) makes isConfigured return false. The screen then shows the not-configured card
// instead of the login form, and its home button navigates to "/".
void TestAccountScreens::withoutBackend() {
    Harness h(false);
    auto screen = shown<LoginScreen>(h);
    QVERIFY(child<QWidget>(screen.get(), "auth_not_configured_card")->isVisible());
    QVERIFY(!child<QWidget>(screen.get(), "login_card")->isVisible());
    QCOMPARE(shownText(screen.get(), "auth_not_configured_title"),
             en(u"auth_not_configured_title"_s));
    QCOMPARE(shownText(screen.get(), "auth_not_configured_hint"),
             en(u"auth_not_configured_hint"_s));
    click(screen.get(), "login_home_button");
    QCOMPARE(h.navigator.calls, QStringList{u"go /"_s});
}

// The row's trimmed name wins when it is non-blank. A blank row, a missing row or a table error
// all fall back to the trimmed metadata name " Amina ". Only the network failure shows its
// message; the table error stays silent.
void TestAccountScreens::loadsTheNickname_data() {
    QTest::addColumn<QString>("rowName"); // "-" : no row
    QTest::addColumn<int>("failure");     // 0 none, 1 table error, 2 network
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("error");

    QTest::newRow("row wins") << u" Béatrice "_s << 0 << u"Béatrice"_s << QString();
    QTest::newRow("blank row keeps the metadata") << u"   "_s << 0 << u"Amina"_s << QString();
    QTest::newRow("no row") << u"-"_s << 0 << u"Amina"_s << QString();
    QTest::newRow("table error") << u"Béatrice"_s << 1 << u"Amina"_s << QString();
    QTest::newRow("network failure") << u"Béatrice"_s << 2 << u"Amina"_s << u"network down"_s;
}

void TestAccountScreens::loadsTheNickname() {
    QFETCH(QString, rowName);
    QFETCH(int, failure);
    QFETCH(QString, nickname);
    QFETCH(QString, error);
    Harness h;
    // The session supplies the fallback metadata name and the e-mail, and the e-mail is shown in
    // every row.
    h.backend.session = FakeBackendClient::sessionOf(
        u"u-1"_s, QJsonObject{{u"display_name"_s, u" Amina "_s}}, u"amina@example.org"_s);
    if (rowName != u"-")
        h.backend.profileRow = QJsonObject{{u"user_id"_s, u"u-1"_s}, {u"display_name"_s, rowName}};
    if (failure == 1)
        h.backend.failOn(u"single user_profiles"_s,
                         BackendTableError(u"column does not exist"_s, u"42703"_s, 400));
    if (failure == 2)
        h.backend.failOn(u"single user_profiles"_s, std::runtime_error("network down"));
    // Holding the profile read keeps the screen in its loading state long enough to check that the
    // loading page is shown.
    h.backend.holdNext = u"single user_profiles"_s;
    auto screen = shown<ProfileScreen>(h);
    auto* pages = child<QStackedWidget>(screen.get(), "profile_pages");
    QTRY_VERIFY(h.backend.holding);
    QVERIFY(screen->isLoading());
    QVERIFY(child<QWidget>(screen.get(), "profile_loading")->isVisible());

    h.backend.release();
    QTRY_VERIFY(!screen->isLoading());
    // When loading ends, the stacked widget switches to the scroll page whatever the outcome,
    // including the network-failure row.
    QCOMPARE(pages->currentWidget()->objectName(), u"profile_scroll"_s);
    QCOMPARE(child<QLineEdit>(screen.get(), "profile_nickname_field")->text(), nickname);
    QCOMPARE(child<QLineEdit>(screen.get(), "profile_email_field")->text(), u"amina@example.org"_s);
    QCOMPARE(shownText(screen.get(), "profile_header_name"), nickname);
    QCOMPARE(shownText(screen.get(), "profile_error"), error);
}

// With no session, the screen finishes loading without any backend request and shows the
// signed-out card. Its two buttons navigate in the order they are clicked.
void TestAccountScreens::signedOut() {
    Harness h;
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(child<QWidget>(screen.get(), "profile_signed_out_card")->isVisible());
    QCOMPARE(shownText(screen.get(), "profile_not_signed_in"), en(u"profile_not_signed_in"_s));
    click(screen.get(), "profile_login_button");
    click(screen.get(), "profile_home_button");
    QCOMPARE(h.navigator.calls, (QStringList{u"go /login"_s, u"go /"_s}));
    QVERIFY(h.backend.requests.isEmpty());
}

// The header follows the field while typing and shows the trimmed name. The request list is
// cleared first, so later checks see only what the save causes.
void TestAccountScreens::savingTheNickname() {
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    type(screen.get(), "profile_nickname_field", u"  Chloé "_s);
    QCOMPARE(shownText(screen.get(), "profile_header_name"), u"Chloé"_s);
    h.backend.requests.clear();
    // Holds the metadata update so the test can see the field and save button disabled while
    // saving.
    h.backend.holdNext = u"metadata"_s;
    click(screen.get(), "profile_save_button");

    QTRY_VERIFY(h.backend.holding);
    QVERIFY(!child<QWidget>(screen.get(), "profile_save_button")->isEnabled());
    QVERIFY(!child<QWidget>(screen.get(), "profile_nickname_field")->isEnabled());
    h.backend.release();
    QTRY_VERIFY(!screen->isSaving());
    // Both the session metadata and the profile row receive the trimmed name. Afterwards the field
    // is usable again.
    QCOMPARE(shownText(screen.get(), "profile_info"), en(u"profile_saved"_s));
    QCOMPARE(h.backend.session->user.userMetadata->value(u"display_name"_s).toString(), u"Chloé"_s);
    QCOMPARE(h.backend.profileUpserts.value(0).value(u"display_name"_s).toString(), u"Chloé"_s);
    QVERIFY(child<QWidget>(screen.get(), "profile_nickname_field")->isEnabled());
    // Then a full sync, not waited for.
    QTRY_VERIFY(h.backend.requests.contains(u"select user_paper_snapshots"_s));

    // A refused write shows the service's message and keeps the input.
    h.backend.failOn(u"upsert user_profiles user_id"_s,
                     BackendTableError(u"value too long"_s, u"22001"_s, 400));
    click(screen.get(), "profile_save_button");
    QTRY_COMPARE(shownText(screen.get(), "profile_error"), u"value too long"_s);
    QCOMPARE(shownText(screen.get(), "profile_info"), QString());
    QCOMPARE(child<QLineEdit>(screen.get(), "profile_nickname_field")->text(), u"  Chloé "_s);
}

void TestAccountScreens::blankNicknameSendsNothing() {
    Harness h;
    h.backend.session =
        FakeBackendClient::sessionOf(u"u-1"_s, QJsonObject{{u"display_name"_s, u"Amina"_s}});
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    h.backend.requests.clear();
    // Three blanks count as empty once trimmed.
    type(screen.get(), "profile_nickname_field", u"   "_s);
    // The header falls back to the e-mail's letter and the "Nickname" text.
    QCOMPARE(shownText(screen.get(), "profile_header_name"), en(u"nickname"_s));
    // Validation stops the save before any request. qWait gives any stray asynchronous request
    // time to appear before the test asserts there was none, and the stored metadata name stays
    // "Amina".
    click(screen.get(), "profile_save_button");
    QCOMPARE(shownText(screen.get(), "profile_error"), en(u"nickname_required"_s));
    QTest::qWait(50);
    QVERIFY(h.backend.requests.isEmpty());
    QCOMPARE(h.backend.session->user.userMetadata->value(u"display_name"_s).toString(), u"Amina"_s);
}

// answer holds the dialog result: 0 is cancel, no value means the dialog closed without a choice,
// and 1 confirms. Cancelling or closing keeps all four module entries. Confirming removes that
// module from both the history and the wrong book. This happens even when the backend delete
// fails, in which case the failure text replaces the done message.
void TestAccountScreens::resetDialog_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<std::optional<int>>("answer");
    QTest::addColumn<bool>("backendFails");
    QTest::addColumn<QStringList>("modulesLeft");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("error");

    const QStringList all{u"listening"_s, u"reading"_s, u"wrong:listening"_s, u"wrong:reading"_s};
    QTest::newRow("cancelled") << u"listening"_s << std::optional<int>(0) << false << all
                               << QString() << QString();
    QTest::newRow("closed") << u"reading"_s << std::optional<int>() << false << all << QString()
                            << QString();
    QTest::newRow("listening confirmed") << u"listening"_s << std::optional<int>(1) << false
                                         << QStringList{u"reading"_s, u"wrong:reading"_s}
                                         << en(u"settings_reset_done_listening"_s) << QString();
    QTest::newRow("reading confirmed, backend unreachable")
        << u"reading"_s << std::optional<int>(1) << true
        << QStringList{u"listening"_s, u"wrong:listening"_s} << QString()
        << u"Connection refused"_s;
}

void TestAccountScreens::resetDialog() {
    QFETCH(QString, module);
    QFETCH(std::optional<int>, answer);
    QFETCH(bool, backendFails);
    QFETCH(QStringList, modulesLeft);
    QFETCH(QString, info);
    QFETCH(QString, error);
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    // The learner's records are in memory, as after the start-up sync.
    QCOMPARE(runVoid(h.registry->userSyncServiceProvider()->hydrateFromLocalSnapshot()), QString());
    h.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"listening"_s, u"test1"_s), attempt(u"reading"_s, u"rdg-test1"_s)});
    h.registry->globalWrongBookProvider()->replaceWithEntries(
        {wrongEntry(u"listening"_s, u"l-q1"_s), wrongEntry(u"reading"_s, u"r-q1"_s)});
    // Only the delete of the module's snapshots fails, with a plain runtime error.
    if (backendFails)
        h.backend.failOn(u"delete user_paper_snapshots module_key"_s,
                         std::runtime_error("Connection refused"));
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    h.backend.requests.clear();
    // The scripted answer is queued but held, so the dialog stays pending and its specification
    // can be checked before it is answered.
    h.ui.answers = {answer};
    h.ui.holdAnswers = true;
    const bool reading = module == u"reading";
    click(screen.get(),
          reading ? "profile_reset_reading_button" : "profile_reset_listening_button");

    // Exactly one dialog is pending. It has two actions: cancel returns 0, and the filled confirm
    // action returns 1 with the module-specific label.
    QTRY_COMPARE(h.ui.pendingCount(), 1);
    const DialogSpec spec = h.ui.asked.value(0);
    QCOMPARE(spec.objectName, u"reset_dialog"_s);
    QCOMPARE(spec.title, en(u"settings_reset_confirm_title"_s));
    QCOMPARE(spec.text, en(reading ? u"settings_reset_confirm_desc_reading"_s
                                   : u"settings_reset_confirm_desc_listening"_s));
    QCOMPARE(spec.actions.size(), 2);
    QCOMPARE(spec.actions[0].text, en(u"cancel_action"_s));
    QCOMPARE(spec.actions[0].result, 0);
    QCOMPARE(spec.actions[1].text, en(reading ? u"settings_reset_reading_button"_s
                                              : u"settings_reset_listening_button"_s));
    QCOMPARE(spec.actions[1].result, 1);
    QCOMPARE(spec.actions[1].kind, DialogAction::Kind::filled);

    // Releasing the answer lets the reset go on. The module list is polled because the removal
    // happens asynchronously.
    h.ui.releaseAnswer();
    QTRY_COMPARE(h.ui.pendingCount(), 0);
    // Locally the module is gone at once, whatever the backend does.
    QTRY_COMPARE(modulesOf(h.registry.get()), modulesLeft);
    QTRY_VERIFY(!screen->isResetting());
    // A short wait lets any late message update land before the info and error labels are
    // compared.
    QTest::qWait(20);
    QCOMPARE(shownText(screen.get(), "profile_info"), info);
    QCOMPARE(shownText(screen.get(), "profile_error"), error);
    // An empty optional is not equal to 1, so both the cancelled and the closed rows expect no
    // backend request at all.
    if (answer != 1)
        QVERIFY(h.backend.requests.isEmpty());
    else
        QCOMPARE(h.backend.requests.value(0), u"delete user_paper_snapshots module_key"_s);
}

// A listening reset leaves a running reading session alone. Once a listening session is running,
// the same reset returns the session to idle with no questions.
void TestAccountScreens::resetStopsOnlyThatModulesSession() {
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    ExamSessionNotifier* session = h.registry->examSessionProvider();
    session->startSession(PracticeMode::relaxed, paperOf(QuestionCategory::reading));

    // The answer is not held here, so the dialog is answered as soon as it is asked.
    h.ui.answers = {1};
    click(screen.get(), "profile_reset_listening_button");
    QTRY_VERIFY(!screen->isResetting());
    QTRY_COMPARE(shownText(screen.get(), "profile_info"), en(u"settings_reset_done_listening"_s));
    QCOMPARE(session->state().status, ExamSessionStatus::running); // a reading session stays

    session->startSession(PracticeMode::relaxed, paperOf(QuestionCategory::listening));
    h.ui.answers = {1};
    click(screen.get(), "profile_reset_listening_button");
    QTRY_COMPARE(session->state().status, ExamSessionStatus::idle);
    QVERIFY(session->state().questions.isEmpty());
}

// Flipping the switch changes the local preference at once, before the sync runs.
void TestAccountScreens::autoPlaySwitch() {
    Harness h;
    h.backend.session = FakeBackendClient::sessionOf(u"u-1"_s);
    auto screen = shown<ProfileScreen>(h);
    QTRY_VERIFY(!screen->isLoading());
    auto* toggle = child<ToggleSwitch>(screen.get(), "profile_auto_play_switch");
    auto* resetListening = child<QPushButton>(screen.get(), "profile_reset_listening_button");
    auto* resetReading = child<QPushButton>(screen.get(), "profile_reset_reading_button");
    UserPreferencesNotifier* preferences = h.registry->userPreferencesProvider();
    const bool before = preferences->state().listeningAutoPlayEnabled;
    QCOMPARE(toggle->isChecked(), before);

    // Holding the sync's first profile read keeps the update running, so the test can check which
    // controls are disabled. Only the listening reset button is locked; the reading one stays
    // enabled.
    h.backend.holdNext = u"single user_profiles"_s; // the sync's first read
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(h.backend.holding);
    QVERIFY(screen->isUpdatingAutoPlay());
    QCOMPARE(preferences->state().listeningAutoPlayEnabled, !before); // switched locally at once
    QCOMPARE(toggle->isChecked(), !before);
    QVERIFY(!toggle->isEnabled());
    QVERIFY(!resetListening->isEnabled());
    QVERIFY(resetReading->isEnabled());

    // When the sync finishes, the settings-saved info appears, the controls are enabled again, and
    // the flipped flag is written to both the profile row and the session metadata.
    h.backend.release();
    QTRY_VERIFY(!screen->isUpdatingAutoPlay());
    QCOMPARE(shownText(screen.get(), "profile_info"), en(u"settings_saved"_s));
    QVERIFY(toggle->isEnabled());
    QVERIFY(resetListening->isEnabled());
    // The sync pushed the flag to the profile row and the metadata.
    QCOMPARE(h.backend.profileRow->value(u"listening_auto_play_enabled"_s), QJsonValue(!before));
    QCOMPARE(h.backend.session->user.userMetadata->value(u"listening_auto_play_enabled"_s),
             QJsonValue(!before));
}

// QTEST_MAIN creates the application object and runs every private slot. Because the test class
// with Q_OBJECT is defined in this .cpp file, the generated moc file is included after it.
QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
