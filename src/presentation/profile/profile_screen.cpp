/*
 * Builds and drives the settings screen: a stack of three pages (a spinner while loading, a
 * sign-in prompt, and a scrolling column of cards) that render() picks from m_isLoading and the
 * backend session. render() refreshes every text, enabled flag and busy icon. It runs on
 * construction, on preference and auth changes, and after each action. The save, auto-play and
 * reset coroutines each raise a busy flag, clear the messages and await the backend or sync
 * service. Then, only if the widget still exists, they store an info or error message, drop the
 * flag and render again.
 */
#include "presentation/profile/profile_screen.h"

#include "core/i18n/app_strings.h"
#include "core/utils/time_text.h"
#include "domain/models/question_category.h"
#include "presentation/auth/login_rules.h"
#include "presentation/profile/profile_rules.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/app_bar.h"
#include "presentation/widgets/card.h"
#include "presentation/widgets/progress_circle.h"
#include "presentation/widgets/toggle_switch.h"
#include "presentation/widgets/ui_helpers.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcProfile, "marlevo.profile")

namespace {

// Side of the square avatar in logical pixels; the pixmap itself holds this size times the device
// pixel ratio.
constexpr int kAvatarSize = 56;
// Result values of the reset dialog's two actions; only kConfirmResult goes on to the reset.
constexpr int kConfirmResult = 1;
constexpr int kCancelResult = 0;

// Profile texts (names, e-mail addresses) line up on the reading side.
QLabel* profileLabel(const QString& objectName, TypeRole role) {
    QLabel* label = wrappedLabel(objectName, role);
    alignToReadingSide(label);
    return label;
}

// A card's title line: the icon, then the title in bold.
QHBoxLayout* titleRow(AppIcon icon, QLabel* title, qreal dpr) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* iconLabel = new QLabel;
    // The icon is rendered for the given device pixel ratio so it stays sharp on high-density
    // screens.
    iconLabel->setPixmap(appIconPixmap(icon, lightColorScheme().primary, 24, dpr));
    iconLabel->setFixedSize(24, 24);
    row->addWidget(iconLabel);
    QFont font = typeFont(TypeRole::titleMedium, title->font());
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title, 1);
    return row;
}

QPixmap avatarPixmap(const QString& letter, const QFont& base, qreal dpr) {
    const ColorScheme& colors = lightColorScheme();
    // At dpr 2 the pixmap holds 112 by 112 device pixels but paints and lays out as 56 by 56,
    // since every coordinate below is in logical units.
    QPixmap pixmap(QSize(kAvatarSize, kAvatarSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.primaryContainer);
    p.drawEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    // An empty letter means neither nickname nor e-mail gave one. A person icon of half the size,
    // 28 px, is then drawn at offset 14 so it sits centred.
    if (letter.isEmpty()) {
        const int inner = kAvatarSize / 2;
        const int offset = (kAvatarSize - inner) / 2;
        p.drawPixmap(offset, offset,
                     appIconPixmap(AppIcon::person, colors.onPrimaryContainer, inner, dpr));
    } else {
        QFont font = base;
        // 56 * 2 / 5 in integer arithmetic gives a 22 px letter.
        font.setPixelSize(kAvatarSize * 2 / 5);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(colors.onPrimaryContainer);
        p.drawText(QRectF(0, 0, kAvatarSize, kAvatarSize), Qt::AlignCenter, letter);
    }
    return pixmap;
}

// A button that grows wider than its content. Without an explicit text
// alignment Qt 6.4 draws such a button's text at the far end from its icon
// in right-to-left layouts; with one, icon and text stay together, centred.
void keepIconAndTextTogether(QPushButton* button) {
    button->setStyleSheet(QStringLiteral("text-align: center;"));
}

QPushButton* resetButton(const QString& objectName) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    setRole(button, "outlined");
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    keepIconAndTextTogether(button);
    return button;
}

// Runs a task that nobody waits for; a failure is logged.
QCoro::Task<> detached(QCoro::Task<> task, const char* what) {
    // The task is moved in, so this coroutine's frame holds it until it finishes even though the
    // caller keeps nothing.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcProfile) << what << "failed:" << e.what();
    }
}

} // namespace

ProfileScreen::ProfileScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(u"profile_screen"_s);
    const ColorScheme& colors = lightColorScheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new AppBar(this);
    outer->addWidget(m_appBar);
    m_homeButton = new QToolButton;
    m_homeButton->setObjectName(u"profile_home_button"_s);
    setRole(m_homeButton, "icon");
    m_homeButton->setIcon(appIcon(AppIcon::home, colors.onSurfaceVariant));
    m_homeButton->setIconSize(QSize(24, 24));
    // The home and login buttons leave the screen through the navigator by route path.
    connect(m_homeButton, &QToolButton::clicked, this, [this] { m_context.navigator->go(u"/"_s); });
    m_appBar->addAction(m_homeButton);

    // Page order in the stack does not matter, because render() selects pages by pointer, not by
    // index.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(u"profile_pages"_s);
    outer->addWidget(m_pages, 1);

    m_loadingPage = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loadingPage);
    auto* loading = new ProgressCircle(40);
    loading->setObjectName(u"profile_loading"_s);
    loadingLayout->addWidget(loading, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loadingPage);

    m_signedOutPage = new QWidget;
    auto* signedOutLayout = new QVBoxLayout(m_signedOutPage);
    signedOutLayout->setContentsMargins(24, 24, 24, 24);
    auto* signedOutCard = new Card;
    signedOutCard->setObjectName(u"profile_signed_out_card"_s);
    signedOutCard->setMaximumWidth(kProfileMaxWidth);
    m_signedOutText = profileLabel(u"profile_not_signed_in"_s, TypeRole::bodyLarge);
    signedOutCard->layout()->addWidget(m_signedOutText);
    m_loginButton = new QPushButton;
    m_loginButton->setObjectName(u"profile_login_button"_s);
    setRole(m_loginButton, "filled");
    m_loginButton->setIcon(appIcon(AppIcon::login, colors.onPrimary));
    connect(m_loginButton, &QPushButton::clicked, this,
            [this] { m_context.navigator->go(u"/login"_s); });
    auto* loginRow = new QHBoxLayout;
    loginRow->addWidget(m_loginButton);
    loginRow->addStretch(1);
    signedOutCard->layout()->addLayout(loginRow);
    // The stretch 1, card 100, stretch 1 row centres the card and lets it take nearly the whole
    // width up to kProfileMaxWidth; the content column uses the same pattern.
    auto* signedOutRow = new QHBoxLayout;
    signedOutRow->addStretch(1);
    signedOutRow->addWidget(signedOutCard, 100);
    signedOutRow->addStretch(1);
    signedOutLayout->addLayout(signedOutRow);
    signedOutLayout->addStretch(1);
    m_pages->addWidget(m_signedOutPage);

    m_pages->addWidget(buildContent());

    // Preference and auth changes re-render, so the page switches between the sign-in prompt and
    // the form as the session comes and goes.
    connect(m_context.registry->userPreferencesProvider(), &Observable::changed, this,
            &ProfileScreen::render);
    if (BackendClient* client = m_context.backendClient()) {
        connect(client, &BackendClient::authStateChanged, this,
                [this](const AuthStateEvent&) { render(); });
    }
    // The first render shows the page for the current state before the load starts. _loadProfile
    // then clears m_isLoading, fills the e-mail and nickname and renders again.
    render();
    detached(_loadProfile(), "loading the profile");
}

QWidget* ProfileScreen::buildContent() {
    m_contentPage = new QScrollArea;
    m_contentPage->setObjectName(u"profile_scroll"_s);
    // widgetResizable makes the body take the viewport's width, which the centring stretches below
    // rely on.
    m_contentPage->setWidgetResizable(true);
    m_contentPage->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    m_contentPage->setWidget(body);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget;
    column->setObjectName(u"profile_column"_s);
    column->setMaximumWidth(kProfileMaxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(buildHeaderCard());
    columnLayout->addWidget(buildPersonalCard());
    columnLayout->addWidget(buildListeningCard());
    columnLayout->addWidget(buildReadingCard());
    // The info and error labels sit under the cards; render() hides each while its message is
    // nullopt.
    m_info = profileLabel(u"profile_info"_s, TypeRole::bodyMedium);
    setTone(m_info, "primary");
    columnLayout->addWidget(m_info);
    m_error = profileLabel(u"profile_error"_s, TypeRole::bodyMedium);
    setTone(m_error, "error");
    columnLayout->addWidget(m_error);
    columnLayout->addStretch(1);
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(column, 100);
    bodyLayout->addStretch(1);
    return m_contentPage;
}

Card* ProfileScreen::buildHeaderCard() {
    auto* card = new Card;
    card->setObjectName(u"profile_header_card"_s);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // renderHeader() fills this, not render() directly, so the header can follow the nickname
    // field as it is typed.
    m_avatar = new QLabel;
    m_avatar->setObjectName(u"profile_avatar"_s);
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    row->addWidget(m_avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_headerName = profileLabel(u"profile_header_name"_s, TypeRole::titleLarge);
    QFont bold = m_headerName->font();
    bold.setBold(true);
    m_headerName->setFont(bold);
    texts->addWidget(m_headerName);
    m_headerEmail = profileLabel(u"profile_header_email"_s, TypeRole::bodyMedium);
    setTone(m_headerEmail, "muted");
    texts->addWidget(m_headerEmail);
    row->addLayout(texts, 1);
    card->layout()->addLayout(row);
    return card;
}

Card* ProfileScreen::buildPersonalCard() {
    const ColorScheme& colors = lightColorScheme();
    auto* card = new Card;
    card->setObjectName(u"profile_personal_card"_s);
    QVBoxLayout* layout = card->layout();
    m_personalTitle = profileLabel(u"profile_personal_title"_s, TypeRole::titleMedium);
    layout->addLayout(titleRow(AppIcon::badge, m_personalTitle, devicePixelRatioF()));
    m_personalSubtitle = profileLabel(u"profile_subtitle"_s, TypeRole::bodyMedium);
    setTone(m_personalSubtitle, "muted");
    layout->addWidget(m_personalSubtitle);

    // Stacks a label above its field and sets the buddy, so the label's mnemonic moves focus to
    // the field.
    const auto addField = [layout](QLabel* label, QLineEdit* edit) {
        label->setBuddy(edit);
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(label);
        pair->addWidget(edit);
        layout->addLayout(pair);
    };
    m_emailLabel = profileLabel(u"profile_email_label"_s, TypeRole::labelLarge);
    m_emailField = new QLineEdit;
    m_emailField->setObjectName(u"profile_email_field"_s);
    // The e-mail comes from the session and is only displayed; the nickname is the only value
    // saved.
    m_emailField->setReadOnly(true);
    addField(m_emailLabel, m_emailField);
    m_nicknameLabel = profileLabel(u"profile_nickname_label"_s, TypeRole::labelLarge);
    m_nicknameField = new QLineEdit;
    m_nicknameField->setObjectName(u"profile_nickname_field"_s);
    // The length cap applies to typing, pasting and setText alike, so _saveProfile never reads a
    // longer nickname from this field.
    m_nicknameField->setMaxLength(kMaxNicknameLength);
    // Each keystroke redraws the avatar letter and header name from the unsaved text.
    connect(m_nicknameField, &QLineEdit::textChanged, this, &ProfileScreen::renderHeader);
    // While a save runs, render() disables this field. The m_isSaving test here and the one in
    // _saveProfile still drop a second start.
    connect(m_nicknameField, &QLineEdit::returnPressed, this, [this] {
        if (!m_isSaving)
            detached(_saveProfile(), "saving the profile");
    });
    addField(m_nicknameLabel, m_nicknameField);

    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(u"profile_save_button"_s);
    setRole(m_saveButton, "filled");
    m_saveBusy = new ButtonBusyIcon(m_saveButton, colors.primary);
    m_saveBusy->setIdleIcon(appIcon(AppIcon::save, colors.onPrimary));
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { detached(_saveProfile(), "saving the profile"); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_saveButton);
    layout->addLayout(buttonRow);
    return card;
}

Card* ProfileScreen::buildListeningCard() {
    const ColorScheme& colors = lightColorScheme();
    auto* card = new Card;
    card->setObjectName(u"profile_listening_card"_s);
    QVBoxLayout* layout = card->layout();
    m_listeningTitle = profileLabel(u"profile_listening_title"_s, TypeRole::titleMedium);
    layout->addLayout(titleRow(AppIcon::headphones, m_listeningTitle, devicePixelRatioF()));

    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(16);
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    m_autoPlayTitle = profileLabel(u"profile_auto_play_title"_s, TypeRole::bodyLarge);
    switchTexts->addWidget(m_autoPlayTitle);
    m_autoPlayDesc = profileLabel(u"profile_auto_play_desc"_s, TypeRole::bodyMedium);
    setTone(m_autoPlayDesc, "muted");
    switchTexts->addWidget(m_autoPlayDesc);
    switchRow->addLayout(switchTexts, 1);
    m_autoPlaySwitch = new ToggleSwitch;
    m_autoPlaySwitch->setObjectName(u"profile_auto_play_switch"_s);
    // Only the learner's flips: render() sets the state without a click.
    connect(m_autoPlaySwitch, &ToggleSwitch::clicked, this, [this](bool checked) {
        detached(_updateListeningAutoPlay(checked), "switching auto-play");
    });
    switchRow->addWidget(m_autoPlaySwitch, 0, Qt::AlignVCenter);
    layout->addLayout(switchRow);

    m_resetListeningButton = resetButton(u"profile_reset_listening_button"_s);
    m_resetListeningBusy = new ButtonBusyIcon(m_resetListeningButton, colors.primary);
    m_resetListeningBusy->setIdleIcon(appIcon(AppIcon::restart, colors.primary));
    // Both reset buttons pass a fixed module key; it decides the dialog texts and which data is
    // cleared.
    connect(m_resetListeningButton, &QPushButton::clicked, this, [this] {
        detached(_confirmAndResetModule(u"listening"_s), "resetting the listening module");
    });
    layout->addWidget(m_resetListeningButton);
    return card;
}

Card* ProfileScreen::buildReadingCard() {
    const ColorScheme& colors = lightColorScheme();
    auto* card = new Card;
    card->setObjectName(u"profile_reading_card"_s);
    QVBoxLayout* layout = card->layout();
    m_readingTitle = profileLabel(u"profile_reading_title"_s, TypeRole::titleMedium);
    layout->addLayout(titleRow(AppIcon::openBook, m_readingTitle, devicePixelRatioF()));
    m_readingDesc = profileLabel(u"profile_reading_desc"_s, TypeRole::bodyMedium);
    setTone(m_readingDesc, "muted");
    layout->addWidget(m_readingDesc);
    m_resetReadingButton = resetButton(u"profile_reset_reading_button"_s);
    m_resetReadingBusy = new ButtonBusyIcon(m_resetReadingButton, colors.primary);
    m_resetReadingBusy->setIdleIcon(appIcon(AppIcon::restart, colors.primary));
    connect(m_resetReadingButton, &QPushButton::clicked, this, [this] {
        detached(_confirmAndResetModule(u"reading"_s), "resetting the reading module");
    });
    layout->addWidget(m_resetReadingButton);
    return card;
}

void ProfileScreen::render() {
    const QString language = m_context.language();
    // Strings are looked up for the current language on every render, so a language change needs
    // only another render().
    const auto text = [&language](const QString& key) { return AppStrings::text(language, key); };
    m_appBar->setTitle(text(u"settings_center_title"_s));
    m_homeButton->setToolTip(text(u"back_home"_s));
    m_homeButton->setAccessibleName(text(u"back_home"_s));

    BackendClient* client = m_context.backendClient();
    const bool signedIn = client != nullptr && client->currentSession().has_value();
    // Loading takes precedence. Otherwise a live session shows the form, and a missing client or
    // session shows the sign-in card.
    m_pages->setCurrentWidget(m_isLoading ? m_loadingPage
                              : signedIn  ? static_cast<QWidget*>(m_contentPage)
                                          : m_signedOutPage);

    m_signedOutText->setText(text(u"profile_not_signed_in"_s));
    m_loginButton->setText(text(u"login_action"_s));

    renderHeader();
    m_personalTitle->setText(text(u"settings_personal_module"_s));
    m_personalSubtitle->setText(text(u"profile_subtitle"_s));
    m_emailLabel->setText(text(u"profile_email"_s));
    m_emailField->setAccessibleName(m_emailLabel->text());
    // Setting the text only when it changed keeps QLineEdit from resetting its cursor and
    // selection on every render.
    if (m_emailField->text() != m_email)
        m_emailField->setText(m_email);
    m_nicknameLabel->setText(text(u"profile_nickname"_s));
    m_nicknameField->setAccessibleName(m_nicknameLabel->text());
    // The nickname field and save button are locked while m_isSaving is set, so the text being
    // saved cannot change under it.
    m_nicknameField->setEnabled(!m_isSaving);
    m_saveButton->setText(text(u"settings_update_username"_s));
    m_saveButton->setEnabled(!m_isSaving);
    m_saveBusy->setBusy(m_isSaving);

    m_listeningTitle->setText(text(u"settings_listening_module"_s));
    m_autoPlayTitle->setText(text(u"settings_listening_auto_play_title"_s));
    m_autoPlayDesc->setText(text(u"settings_listening_auto_play_desc"_s));
    m_autoPlaySwitch->setAccessibleName(m_autoPlayTitle->text());
    m_autoPlaySwitch->setAccessibleDescription(m_autoPlayDesc->text());
    {
        // The blocker keeps setChecked from emitting the switch's signals while its state is
        // mirrored from the preferences.
        const QSignalBlocker blocker(m_autoPlaySwitch);
        m_autoPlaySwitch->setChecked(
            m_context.registry->userPreferencesProvider()->state().listeningAutoPlayEnabled);
    }
    m_autoPlaySwitch->setEnabled(!m_isUpdatingAutoPlay);
    m_resetListeningButton->setText(text(u"settings_reset_listening_button"_s));
    // The listening reset is also held back while auto-play is being saved; the reading reset
    // waits only on another reset.
    m_resetListeningButton->setEnabled(!m_isUpdatingAutoPlay && !m_isResetting);
    // m_isResetting is not per module, so both reset buttons show busy during either reset.
    m_resetListeningBusy->setBusy(m_isResetting);

    m_readingTitle->setText(text(u"settings_reading_module"_s));
    m_readingDesc->setText(text(u"settings_reading_reset_desc"_s));
    m_resetReadingButton->setText(text(u"settings_reset_reading_button"_s));
    m_resetReadingButton->setEnabled(!m_isResetting);
    m_resetReadingBusy->setBusy(m_isResetting);

    // A message shows whenever its optional holds a value; even an empty string held in it makes
    // the label visible.
    m_info->setText(m_infoMessage.value_or(QString()));
    m_info->setVisible(m_infoMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
}

void ProfileScreen::renderHeader() {
    // Uses the field's live text, not a saved nickname. With the field blank, the avatar takes the
    // e-mail's first letter and the name shows the text for the nickname key.
    const QString nickname = m_nicknameField->text().trimmed();
    m_avatar->setPixmap(
        avatarPixmap(profileAvatarLetter(nickname, m_email), font(), devicePixelRatioF()));
    m_headerName->setText(nickname.isEmpty() ? AppStrings::text(m_context.language(), u"nickname"_s)
                                             : nickname);
    m_headerEmail->setText(m_email);
    // Hidden rather than left blank when there is no address, as after a load without a session.
    m_headerEmail->setVisible(!m_email.isEmpty());
}

// Replaces both messages at once (nullopt clears one) and re-renders. The actions pass two
// nullopts when they start so that earlier results disappear.
void ProfileScreen::setMessages(std::optional<QString> info, std::optional<QString> error) {
    m_infoMessage = std::move(info);
    m_errorMessage = std::move(error);
    render();
}

QCoro::Task<> ProfileScreen::_loadProfile() {
    // Every access to the widget after a suspension goes through this pointer, because the screen
    // can be destroyed while the select is awaited.
    QPointer<ProfileScreen> self(this);
    BackendClient* client = m_context.backendClient();
    const std::optional<BackendSession> session =
        client ? client->currentSession() : std::optional<BackendSession>();
    // Without a session nothing is fetched: the e-mail is cleared, loading ends, and render()
    // falls through to the sign-in page.
    if (!session) {
        m_isLoading = false;
        m_email.clear();
        render();
        co_return;
    }
    const BackendUser user = session->user;
    // The nickname starts as the display_name from the session's user metadata; a non-blank
    // display_name in the profiles row below replaces it.
    QString nickname =
        user.userMetadata.value_or(QJsonObject()).value(u"display_name"_s).toString().trimmed();
    std::optional<QString> failure;
    try {
        const QString table = UserSyncService::kProfilesTable;
        const QStringList columns{u"display_name"_s};
        const QString column = u"user_id"_s;
        // With metadata "alpha", a row holding "  " keeps "alpha", a row holding "beta" gives
        // "beta", and no row keeps "alpha".
        const std::optional<QJsonObject> row =
            co_await client->selectSingleRow(table, columns, column, user.id);
        if (row) {
            const QString stored = row->value(u"display_name"_s).toString().trimmed();
            if (!stored.isEmpty())
                nickname = stored;
        }
    } catch (const BackendTableError& e) {
        // An older table layout: the nickname of the metadata stands.
        qCInfo(lcProfile) << "profile row not read:" << e.what();
    } catch (const std::exception& e) {
        // Unreachable or failing backend: show the form with the metadata's
        // nickname and say why the stored one is missing.
        qCWarning(lcProfile) << "profile row not read:" << e.what();
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    self->m_isLoading = false;
    self->m_email = user.email.value_or(QString());
    // setText fires textChanged, which already refreshes the header; render() then refreshes the
    // rest.
    self->m_nicknameField->setText(nickname);
    // Only a failed read sets an error; otherwise the current error message is left as it was.
    if (failure)
        self->m_errorMessage = failure;
    self->render();
}

QCoro::Task<> ProfileScreen::_saveProfile() {
    // A second save while one is in flight is dropped.
    if (m_isSaving)
        co_return;
    QPointer<ProfileScreen> self(this);
    const QString language = m_context.language();
    BackendClient* backend = m_context.backendClient();
    const std::optional<BackendSession> session =
        backend ? backend->currentSession() : std::optional<BackendSession>();
    // Validation failures report through the error label and return before m_isSaving is set.
    if (!session) {
        setMessages(std::nullopt, AppStrings::text(language, u"profile_not_signed_in"_s));
        co_return;
    }
    const QString nickname = m_nicknameField->text().trimmed();
    if (nickname.isEmpty()) {
        setMessages(std::nullopt, AppStrings::text(language, u"nickname_required"_s));
        co_return;
    }
    m_isSaving = true;
    setMessages(std::nullopt, std::nullopt);

    // Tracks the client across the first await, so its loss during the metadata update is caught
    // by the check below and turned into an error.
    QPointer<BackendClient> client(backend);
    AppRegistry* registry = m_context.registry;
    const QString userId = session->user.id;
    std::optional<QString> failure;
    try {
        const QJsonObject metadata{{u"display_name"_s, nickname}};
        // The auth metadata is updated first, then the profiles row is upserted on user_id, so
        // _loadProfile finds the same name in either place. If the first step throws, the second
        // is skipped.
        co_await client->updateUserMetadata(metadata);
        if (!client)
            throw std::runtime_error("the backend client is gone");
        // updated_at is the app clock's current time, taken in local time and formatted by
        // formatTimestamp.
        const QString now = formatTimestamp(
            Timestamp::fromDateTime(registry->services().clock->now().toLocalTime()));
        const QList<QJsonObject> rows{QJsonObject{
            {u"user_id"_s, userId}, {u"display_name"_s, nickname}, {u"updated_at"_s, now}}};
        const QString table = UserSyncService::kProfilesTable;
        const QString conflict = u"user_id"_s;
        co_await client->upsertRows(table, rows, conflict);
    } catch (const BackendAuthError& e) {
        failure = e.message();
    } catch (const BackendTableError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_errorMessage = failure;
    } else {
        self->m_infoMessage = AppStrings::text(language, u"profile_saved"_s);
        // A full sync follows only a successful save. It runs detached, so the busy state ends
        // without waiting for it.
        detached(registry->userSyncServiceProvider()->syncFullSnapshot(),
                 "sync after the nickname change");
    }
    self->m_isSaving = false;
    self->render();
}

QCoro::Task<> ProfileScreen::_updateListeningAutoPlay(bool value) {
    // A flip made while the previous one is still syncing is dropped; render() disables the switch
    // during that time.
    if (m_isUpdatingAutoPlay)
        co_return;
    QPointer<ProfileScreen> self(this);
    const QString language = m_context.language();
    AppRegistry* registry = m_context.registry;
    m_isUpdatingAutoPlay = true;
    setMessages(std::nullopt, std::nullopt);
    std::optional<QString> failure;
    try {
        // The preference is written locally first, then the full snapshot sync is awaited; an
        // exception from either becomes the error message.
        registry->userPreferencesProvider()->setListeningAutoPlayEnabled(value);
        co_await registry->userSyncServiceProvider()->syncFullSnapshot();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure)
        self->m_errorMessage = failure;
    else
        self->m_infoMessage = AppStrings::text(language, u"settings_saved"_s);
    self->m_isUpdatingAutoPlay = false;
    self->render();
}

QCoro::Task<> ProfileScreen::_confirmAndResetModule(QString moduleKey) {
    // Only one reset runs at a time. The check is repeated after the dialog because the flag can
    // be raised while the dialog is open.
    if (m_isResetting)
        co_return;
    QPointer<ProfileScreen> self(this);
    const QString language = m_context.language();
    // Any key other than reading, after trimming and lower-casing, gets the listening texts.
    const bool reading = isReadingResetModule(moduleKey);
    DialogSpec spec;
    spec.objectName = u"reset_dialog"_s;
    spec.title = AppStrings::text(language, u"settings_reset_confirm_title"_s);
    spec.text = AppStrings::text(language, reading ? u"settings_reset_confirm_desc_reading"_s
                                                   : u"settings_reset_confirm_desc_listening"_s);
    spec.actions = {
        DialogAction{AppStrings::text(language, u"cancel_action"_s), DialogAction::Kind::text,
                     kCancelResult},
        DialogAction{AppStrings::text(language, reading ? u"settings_reset_reading_button"_s
                                                        : u"settings_reset_listening_button"_s),
                     DialogAction::Kind::filled, kConfirmResult}};
    UiHelpers* ui = m_context.ui;
    // The answer is empty when the dialog closes without an action. That, a cancel, or a destroyed
    // screen all end here without resetting.
    const std::optional<int> answer = co_await ui->showDialog(this, spec);
    if (!self || answer != kConfirmResult || self->m_isResetting)
        co_return;
    // moduleKey is taken by value in both coroutines, so the string outlives their suspensions.
    co_await self->_resetModuleData(moduleKey);
}

QCoro::Task<> ProfileScreen::_resetModuleData(QString moduleKey) {
    const QString key = normalizedResetModuleKey(moduleKey);
    // A blank key matches no module, so nothing is cleared and no flag is raised.
    if (key.isEmpty())
        co_return;
    QPointer<ProfileScreen> self(this);
    const QString language = m_context.language();
    AppRegistry* registry = m_context.registry;
    // The paper ids are collected before the local history is cleared below; afterwards the
    // module's attempts are gone and the remote clear would get no ids.
    const QStringList paperIds =
        moduleResetPaperIds(registry->paperAttemptHistoryProvider()->state().entries.values(), key);

    m_isResetting = true;
    setMessages(std::nullopt, std::nullopt);

    // Local data is cleared first and synchronously, so it is gone even if the remote steps below
    // fail.
    registry->paperAttemptHistoryProvider()->clearByModule(key);
    registry->globalWrongBookProvider()->clearByModule(key);
    const ExamSessionState& session = registry->examSessionProvider()->state();
    // The running exam session and its audio are reset only when the first question belongs to
    // this module. For example, the key "listening" resets a session whose first question's
    // category name is "listening" and leaves a reading session alone.
    if (!session.questions.isEmpty() &&
        questionCategoryName(session.questions.first().category) == key) {
        registry->examSessionProvider()->reset();
        registry->quizAudioProvider()->reset();
    }

    std::optional<QString> failure;
    try {
        UserSyncService* sync = registry->userSyncServiceProvider();
        // The module's remote attempts are deleted by paper id, then a full snapshot sync follows;
        // the sync runs only if the delete succeeds.
        co_await sync->clearModuleAttemptsRemote(key, paperIds);
        co_await sync->syncFullSnapshot();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_errorMessage = failure;
    } else {
        // The key is already normalised here, so a reset started with "Reading" still gets the
        // reading text.
        self->m_infoMessage =
            AppStrings::text(language, key == u"reading"_s ? u"settings_reset_done_reading"_s
                                                           : u"settings_reset_done_listening"_s);
    }
    self->m_isResetting = false;
    self->render();
}

} // namespace marlevo
