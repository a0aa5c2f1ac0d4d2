/*
 * Builds the sign-in screen as two cards and shows whichever fits: one explains that no backend is
 * configured, the other holds the e-mail form. The widgets are created once with empty texts.
 * render then sets every text, visibility and enabled state from m_isSignUp, m_isSubmitting and
 * the two messages, and it runs again on each preference change. Submitting goes through
 * startSubmit into the _submit coroutine, which validates the form, calls the backend and writes
 * the outcome back into those fields before rendering.
 */
#include "presentation/auth/login_screen.h"

#include "core/i18n/app_strings.h"
#include "core/utils/time_text.h"
#include "presentation/auth/login_rules.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/app_bar.h"
#include "presentation/widgets/card.h"
#include "presentation/widgets/progress_circle.h"
#include "presentation/widgets/segmented_selector.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcLogin, "marlevo.login")

namespace {

constexpr int kFormMaxWidth = 420;
constexpr int kNotConfiguredMaxWidth = 520;
constexpr int kSignInSegment = 0;
constexpr int kSignUpSegment = 1;

QLineEdit* field(const QString& objectName, QLabel* label) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    label->setBuddy(edit);
    return edit;
}

// A button that grows wider than its content. Without an explicit text
// alignment Qt 6.4 draws such a button's text at the far end from its icon
// in right-to-left layouts; with one, icon and text stay together, centred.
void keepIconAndTextTogether(QPushButton* button) {
    button->setStyleSheet(QStringLiteral("text-align: center;"));
}

// A column that centres `content` horizontally at most `maxWidth` wide.
QWidget* centred(QWidget* content, int maxWidth) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(maxWidth);
    // The 1:100 stretch ratio gives the content nearly all the spare width until maxWidth caps it,
    // and the two stretches then split the rest, which centres it.
    layout->addStretch(1);
    layout->addWidget(content, 100);
    layout->addStretch(1);
    return row;
}

} // namespace

LoginScreen::LoginScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(u"login_screen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new AppBar(this);
    outer->addWidget(m_appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"login_scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* body = new QWidget;
    scroll->setWidget(body);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 32, 24, 32);
    bodyLayout->setSpacing(0);

    buildNotConfiguredCard();
    buildFormCard();
    // Each card sits inside the row widget that centred() returns, and render shows or hides those
    // rows, not the cards.
    bodyLayout->addWidget(centred(m_notConfiguredCard, kNotConfiguredMaxWidth));
    bodyLayout->addWidget(centred(m_formCard, kFormMaxWidth));
    bodyLayout->addStretch(1);

    connect(m_context.registry->userPreferencesProvider(), &Observable::changed, this,
            &LoginScreen::render);
    render();
}

void LoginScreen::buildNotConfiguredCard() {
    const ColorScheme& colors = lightColorScheme();
    m_notConfiguredCard = new Card;
    m_notConfiguredCard->setObjectName(u"auth_not_configured_card"_s);
    QVBoxLayout* layout = m_notConfiguredCard->layout();
    m_notConfiguredTitle = wrappedLabel(u"auth_not_configured_title"_s, TypeRole::titleMedium);
    QFont bold = m_notConfiguredTitle->font();
    bold.setBold(true);
    m_notConfiguredTitle->setFont(bold);
    layout->addWidget(m_notConfiguredTitle);
    m_notConfiguredDesc = wrappedLabel(u"auth_not_configured_desc"_s, TypeRole::bodyMedium);
    layout->addWidget(m_notConfiguredDesc);
    m_notConfiguredHint = wrappedLabel(u"auth_not_configured_hint"_s, TypeRole::bodySmall);
    setTone(m_notConfiguredHint, "muted");
    layout->addWidget(m_notConfiguredHint);
    m_homeButton = new QPushButton;
    m_homeButton->setObjectName(u"login_home_button"_s);
    setRole(m_homeButton, "filled");
    m_homeButton->setIcon(appIcon(AppIcon::home, colors.onPrimary));
    connect(m_homeButton, &QPushButton::clicked, this, [this] { m_context.navigator->go(u"/"_s); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_homeButton);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
}

void LoginScreen::buildFormCard() {
    const ColorScheme& colors = lightColorScheme();
    m_formCard = new Card;
    m_formCard->setObjectName(u"login_card"_s);
    QVBoxLayout* layout = m_formCard->layout();

    m_modeSelector = new SegmentedSelector;
    m_modeSelector->setObjectName(u"login_mode_selector"_s);
    // Segment 0 is sign-in and segment 1 is account creation, matching kSignInSegment and
    // kSignUpSegment; render sets their texts.
    m_modeSelector->addSegment(AppIcon::login, QString());
    m_modeSelector->addSegment(AppIcon::personAdd, QString());
    // A pick by the user goes through setSignUp, which also clears any message; render keeps its
    // own index changes away from this handler.
    connect(m_modeSelector, &SegmentedSelector::currentIndexChanged, this,
            [this](int index) { setSignUp(index == kSignUpSegment); });
    layout->addWidget(m_modeSelector);

    m_subtitle = wrappedLabel(u"login_subtitle"_s, TypeRole::bodyMedium);
    setTone(m_subtitle, "muted");
    layout->addWidget(m_subtitle);

    // Each field under its label, the pair kept close together.
    const auto addField = [layout](QLabel* label, QLineEdit* edit) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(label);
        pair->addWidget(edit);
        layout->addLayout(pair);
    };
    m_emailLabel = wrappedLabel(u"login_email_label"_s, TypeRole::labelLarge);
    m_email = field(u"login_email"_s, m_emailLabel);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
    addField(m_emailLabel, m_email);

    m_nicknameLabel = wrappedLabel(u"login_nickname_label"_s, TypeRole::labelLarge);
    m_nickname = field(u"login_nickname"_s, m_nicknameLabel);
    m_nickname->setMaxLength(kMaxNicknameLength);
    addField(m_nicknameLabel, m_nickname);

    m_passwordLabel = wrappedLabel(u"login_password_label"_s, TypeRole::labelLarge);
    m_password = field(u"login_password"_s, m_passwordLabel);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Enter in the password field submits the form; Enter in the other fields does nothing.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::startSubmit);
    addField(m_passwordLabel, m_password);

    m_info = wrappedLabel(u"login_info"_s, TypeRole::bodyMedium);
    setTone(m_info, "primary");
    layout->addWidget(m_info);
    m_error = wrappedLabel(u"login_error"_s, TypeRole::bodyMedium);
    setTone(m_error, "error");
    layout->addWidget(m_error);

    m_submit = new QPushButton;
    m_submit->setObjectName(u"login_submit"_s);
    setRole(m_submit, "filled");
    keepIconAndTextTogether(m_submit);
    // Shows the busy state on the submit button; render gives it the idle icon for the current
    // mode and the m_isSubmitting flag.
    m_submitBusy = new ButtonBusyIcon(m_submit, colors.primary);
    connect(m_submit, &QPushButton::clicked, this, &LoginScreen::startSubmit);
    layout->addWidget(m_submit);

    m_switchMode = new QPushButton;
    m_switchMode->setObjectName(u"login_switch_mode"_s);
    setRole(m_switchMode, "text");
    connect(m_switchMode, &QPushButton::clicked, this, [this] { setSignUp(!m_isSignUp); });
    layout->addWidget(m_switchMode, 0, Qt::AlignHCenter);

    m_hint = wrappedLabel(u"login_hint"_s, TypeRole::bodySmall);
    m_hint->setAlignment(Qt::AlignHCenter);
    setTone(m_hint, "muted");
    layout->addWidget(m_hint);
}

void LoginScreen::render() {
    const QString language = m_context.language();
    const auto text = [&language](const QString& key) { return AppStrings::text(language, key); };
    const ColorScheme& colors = lightColorScheme();
    m_appBar->setTitle(text(u"login_title"_s));

    // A null backend client means no backend is configured, so only the explanation card is shown.
    const bool configured = m_context.backendClient() != nullptr;
    // The parent is the centring row built in the constructor, so hiding it also takes its stretch
    // space out of the column.
    m_notConfiguredCard->parentWidget()->setVisible(!configured);
    m_formCard->parentWidget()->setVisible(configured);

    m_notConfiguredTitle->setText(text(u"auth_not_configured_title"_s));
    m_notConfiguredDesc->setText(text(u"auth_not_configured_desc"_s));
    m_notConfiguredHint->setText(text(u"auth_not_configured_hint"_s));
    m_homeButton->setText(text(u"back_home"_s));

    m_modeSelector->setSegmentText(kSignInSegment, text(u"login_action"_s));
    m_modeSelector->setSegmentText(kSignUpSegment, text(u"signup_action"_s));
    {
        // Signals are blocked while the index is synced, for example after a successful sign-up
        // sets m_isSignUp to false; otherwise the change would reach setSignUp and clear the info
        // message that was just set.
        const QSignalBlocker blocker(m_modeSelector);
        m_modeSelector->setCurrentIndex(m_isSignUp ? kSignUpSegment : kSignInSegment);
    }
    m_subtitle->setText(text(m_isSignUp ? u"signup_subtitle"_s : u"login_subtitle"_s));
    m_emailLabel->setText(text(u"email"_s));
    m_email->setAccessibleName(m_emailLabel->text());
    m_nicknameLabel->setText(text(u"nickname"_s));
    m_nickname->setAccessibleName(m_nicknameLabel->text());
    // The nickname pair is shown only for account creation; a hidden field keeps its text, but
    // sign-in never uses it.
    m_nicknameLabel->setVisible(m_isSignUp);
    m_nickname->setVisible(m_isSignUp);
    m_passwordLabel->setText(text(u"password"_s));
    m_password->setAccessibleName(m_passwordLabel->text());

    m_info->setText(m_infoMessage.value_or(QString()));
    m_info->setVisible(m_infoMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());

    m_submit->setText(text(m_isSignUp ? u"signup_action"_s : u"login_action"_s));
    m_submitBusy->setIdleIcon(
        appIcon(m_isSignUp ? AppIcon::personAdd : AppIcon::login, colors.onPrimary));
    m_submitBusy->setBusy(m_isSubmitting);
    m_switchMode->setText(text(m_isSignUp ? u"switch_to_signin"_s : u"switch_to_signup"_s));
    m_hint->setText(text(u"login_hint"_s));

    // While a request runs every input is disabled, so neither a click nor Enter can start a
    // second submit or change the mode.
    const bool enabled = !m_isSubmitting;
    for (QWidget* control : std::initializer_list<QWidget*>{m_modeSelector, m_email, m_nickname,
                                                            m_password, m_submit, m_switchMode})
        control->setEnabled(enabled);
}

void LoginScreen::setSignUp(bool isSignUp) {
    // A mode change during a request is ignored, so the running _submit and the screen keep the
    // same mode.
    if (m_isSubmitting)
        return;
    m_isSignUp = isSignUp;
    m_infoMessage.reset();
    m_errorMessage.reset();
    render();
}

void LoginScreen::setMessages(std::optional<QString> info, std::optional<QString> error) {
    m_infoMessage = std::move(info);
    m_errorMessage = std::move(error);
    render();
}

// This guards against a second submit while one runs; _submit itself sets m_isSubmitting once the
// form passes its checks.
void LoginScreen::startSubmit() {
    if (m_isSubmitting)
        return;
    _submit(m_isSignUp);
}

QCoro::Task<> LoginScreen::_submit(bool isSignUp) {
    QPointer<LoginScreen> self(this);
    const QString language = m_context.language();
    BackendClient* backend = m_context.backendClient();
    if (backend == nullptr) {
        // With no backend, the explanation card's description becomes the form's error.
        setMessages(std::nullopt, AppStrings::text(language, u"auth_not_configured_desc"_s));
        co_return;
    }
    // These are trimmed the same way loginValidationErrorKey trims them, so the checked text is
    // the text that is sent; spaces around the password are dropped.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text().trimmed();
    const QString nickname = m_nickname->text().trimmed();
    // When a rule fails nothing is sent: the key's text becomes the error and m_isSubmitting stays
    // false.
    if (const std::optional<QString> key =
            loginValidationErrorKey(email, password, nickname, isSignUp)) {
        setMessages(std::nullopt, AppStrings::text(language, *key));
        co_return;
    }

    // The flag is set before setMessages, so that call's render already disables the form and
    // shows the busy icon.
    m_isSubmitting = true;
    setMessages(std::nullopt, std::nullopt);
    // The screen may close while a request runs (the router leaves it on the
    // sign-in event): what follows a wait reads only these locals.
    QPointer<BackendClient> client(backend);
    const std::shared_ptr<Clock> clock = m_context.registry->services().clock;
    std::optional<QString> info;
    std::optional<QString> failure;
    // This is set when account creation also signed the user in, so the form can go back to
    // sign-in mode.
    bool switchToSignIn = false;
    try {
        if (isSignUp) {
            // The nickname also goes into the account's user metadata as display_name, the key
            // that userMenuDisplayName reads.
            const QJsonObject metadata{{u"display_name"_s, nickname}};
            const SignUpResult result = co_await client->signUpWithEmail(email, password, metadata);
            // The profile row is written only when a user came back, a nickname was given, the
            // client still exists and a session is current; without a session the write is
            // skipped.
            if (result.user && !nickname.isEmpty() && client && client->currentSession()) {
                const QString now =
                    formatTimestamp(Timestamp::fromDateTime(clock->now().toLocalTime()));
                // Failures of the profile write never reach this handler, so the account counts as
                // created either way.
                co_await _upsertDisplayNameSafe(client, now, nickname, result.user->id);
            }
            // A session in the result means the new account is already signed in; without one the
            // user gets the e-mail confirmation hint.
            if (result.session) {
                switchToSignIn = true;
                info = AppStrings::text(language, u"signup_success_signed_in"_s);
            } else {
                info = AppStrings::text(language, u"signup_email_confirmation_hint"_s);
            }
        } else {
            // Any failure of this call lands in the catch clauses below; success only sets the
            // info text.
            co_await client->signInWithEmail(email, password);
            info = AppStrings::text(language, u"signin_success"_s);
        }
    } catch (const BackendAuthError& e) {
        // The backend's own auth error is tried first and keeps its message; any other standard
        // exception shows its what() text.
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Only locals are used up to here, so if the screen was destroyed during a wait nothing is
    // written to it.
    if (!self)
        co_return;
    if (failure) {
        qCInfo(lcLogin) << (isSignUp ? "account creation failed" : "sign-in failed");
        // The message is set directly rather than through setMessages, so the final render below
        // applies it together with the cleared busy flag.
        self->m_errorMessage = failure;
    } else {
        if (switchToSignIn)
            self->m_isSignUp = false;
        self->m_infoMessage = info;
    }
    self->m_isSubmitting = false;
    self->render();
}

QCoro::Task<> LoginScreen::_upsertDisplayNameSafe(QPointer<BackendClient> client, QString nowText,
                                                  QString nickname, QString userId) {
    if (!client)
        co_return;
    try {
        // The upsert sends one row keyed by user_id; with user_id as the conflict column, an
        // existing profile row is updated rather than duplicated.
        QList<QJsonObject> rows{QJsonObject{
            {u"user_id"_s, userId}, {u"display_name"_s, nickname}, {u"updated_at"_s, nowText}}};
        const QString conflict = u"user_id"_s;
        const QString table = UserSyncService::kProfilesTable;
        co_await client->upsertRows(table, rows, conflict);
    } catch (const std::exception& e) {
        // The error is logged at info level and swallowed, so account creation still reports
        // success.
        qCInfo(lcLogin) << "nickname not written to the profile row:" << e.what();
    }
}

} // namespace marlevo
