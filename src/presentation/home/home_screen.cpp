/*
 * Builds the module hub: an app bar with a user menu and a display-language drop-down, and a
 * centred grid with one card per entry of homeModuleEntries. The constructor creates every widget
 * once. render fills the texts from the current language and session, and it runs again on
 * preference and authentication changes. layoutGrid sizes the cards from the scroll viewport's
 * width and runs on viewport resizes; the event filter catches those resizes and also clicks on
 * enabled cards. Card buttons and card clicks go through openModule, and the menu's logout goes
 * through signOut.
 */
#include "presentation/home/home_screen.h"

#include "core/i18n/app_strings.h"
#include "core/i18n/language_support.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/app_bar.h"
#include "presentation/widgets/card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcHome, "marlevo.home")

namespace {

AppIcon iconOf(ModuleEntry::Icon icon) {
    switch (icon) {
    case ModuleEntry::Icon::headphones:
        return AppIcon::headphones;
    case ModuleEntry::Icon::openBook:
        return AppIcon::openBook;
    case ModuleEntry::Icon::speakingPerson:
        return AppIcon::speakingPerson;
    case ModuleEntry::Icon::penAndNote:
        return AppIcon::penAndNote;
    }
    // This is reached only for a value outside the four enumerators, and such a value gets the
    // info icon.
    return AppIcon::info;
}

// A round tile with an icon or a letter on it.
QPixmap roundBadge(const QColor& fill, const QColor& ink, int size, qreal dpr,
                   std::optional<AppIcon> icon, const QString& letter, const QFont& font) {
    // The pixmap holds size × dpr physical pixels but is drawn in logical units because its device
    // pixel ratio is set; for example, size 48 at ratio 2 gives 96 pixels drawn as 48.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, size, size));
    if (icon) {
        // The icon fills 11/20 of the badge, so a size of 48 gives an inner size of 26 and an
        // offset of 11.
        const int inner = size * 11 / 20;
        const int offset = (size - inner) / 2;
        p.drawPixmap(offset, offset, appIconPixmap(*icon, ink, inner, dpr));
    } else {
        QFont f = font;
        // The letter is half the badge height, which is 14 px on the 28 px menu badge.
        f.setPixelSize(size / 2);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, letter);
    }
    return pixmap;
}

// The text cut to at most two lines of the given width, with an ellipsis.
QString twoLineElided(const QString& text, const QFont& font, int width) {
    // Without a known width, as before the label is laid out, the text stays whole.
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int lineNo = 0; lineNo < 2; ++lineNo) {
        QTextLine line = layout.createLine();
        // Text that fits on one line yields no valid second line, so the loop ends with just the
        // first.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lineNo == 1) {
            // The second line takes everything from its start onward and elides it to the width,
            // so a third line or more folds into the ellipsis.
            const QString rest = text.mid(line.textStart());
            out += QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
        } else {
            out += text.mid(line.textStart(), line.textLength());
        }
    }
    layout.endLayout();
    return out;
}

} // namespace

HomeScreen::HomeScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(u"home_screen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_appBar = new AppBar(this);
    outer->addWidget(m_appBar);
    buildUserMenu();
    m_languageLabel = new QLabel;
    m_languageLabel->setObjectName(u"language_label"_s);
    m_appBar->addAction(m_languageLabel);
    m_languageSelect = new QComboBox;
    m_languageSelect->setObjectName(u"language_select"_s);
    // Each item keeps its language code as data, which the activated handler and render both use.
    for (const QString& code : homeLanguageCodes())
        m_languageSelect->addItem(LanguageSupport::languageLabel(code), code);
    m_languageLabel->setBuddy(m_languageSelect);
    m_appBar->addAction(m_languageSelect);
    // activated fires only on the user's choices; the preference provider's change signal then
    // calls render.
    connect(m_languageSelect, &QComboBox::activated, this, [this](int index) {
        const QString code = m_languageSelect->itemData(index).toString();
        m_context.registry->userPreferencesProvider()->setDisplayLanguage(code);
    });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"home_scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* body = new QWidget;
    scroll->setWidget(body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 24, 24, 24);
    auto* bodyLayout = new QHBoxLayout;
    bodyColumn->addLayout(bodyLayout);
    bodyColumn->addStretch(1);
    m_gridHost = new QWidget(body);
    m_gridHost->setObjectName(u"module_grid"_s);
    m_gridHost->setMaximumWidth(kHomeGridMaxWidth);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(16);
    // The stretches at 1 and 100 keep the grid host centred and nearly full width, up to
    // kHomeGridMaxWidth.
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(m_gridHost, 100);
    bodyLayout->addStretch(1);
    // The viewport's width can change without this screen resizing, as when a vertical scroll bar
    // appears, so its resize events are filtered too.
    m_viewport = scroll->viewport();
    m_viewport->installEventFilter(this);

    const ColorScheme& colors = lightColorScheme();
    // Card i belongs to entry i, and render and openModule rely on m_cards keeping that order.
    for (int i = 0; i < homeModuleEntries().size(); ++i) {
        const ModuleEntry& entry = homeModuleEntries().at(i);
        ModuleCardWidgets w;
        w.card = new Card(m_gridHost);
        w.card->setObjectName(u"module_card_"_s + QString::number(i));
        w.card->setProperty("enabled_module", entry.enabled);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        w.icon = new QLabel;
        const QColor fill =
            entry.enabled ? colors.primaryContainer : colors.surfaceContainerHighest;
        const QColor ink = entry.enabled ? colors.primary : colors.onSurfaceVariant;
        w.icon->setPixmap(
            roundBadge(fill, ink, 48, devicePixelRatioF(), iconOf(entry.icon), QString(), font()));
        w.icon->setFixedSize(48, 48);
        row->addWidget(w.icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        w.title = new QLabel;
        w.title->setObjectName(u"module_title_"_s + QString::number(i));
        QFont titleFont = typeFont(TypeRole::titleLarge, w.title->font());
        titleFont.setWeight(QFont::Bold);
        w.title->setFont(titleFont);
        setTone(w.title, entry.enabled ? "primary" : "muted");
        texts->addWidget(w.title);
        w.description = new QLabel;
        w.description->setObjectName(u"module_description_"_s + QString::number(i));
        w.description->setFont(typeFont(TypeRole::bodyMedium, w.description->font()));
        w.description->setWordWrap(true);
        setTone(w.description, "muted");
        texts->addWidget(w.description);
        texts->addStretch(1);
        row->addLayout(texts, 1);
        w.card->layout()->addLayout(row);
        w.button = new QPushButton;
        w.button->setObjectName(u"module_button_"_s + QString::number(i));
        w.button->setEnabled(entry.enabled);
        setRole(w.button, entry.enabled ? "filled" : "outlined");
        w.button->setIcon(entry.enabled ? appIcon(AppIcon::forwardArrow, colors.onPrimary)
                                        : appIcon(AppIcon::lock, colors.onSurfaceVariant));
        // Right-to-left places the forward arrow after the text on enabled buttons; the lock icon
        // on reserved buttons stays before the text.
        w.button->setLayoutDirection(entry.enabled ? Qt::RightToLeft : Qt::LeftToRight);
        auto* buttonRow = new QHBoxLayout;
        buttonRow->addStretch(1);
        buttonRow->addWidget(w.button);
        w.card->layout()->addLayout(buttonRow);
        // Only enabled cards react to clicks, through the event filter, and only their buttons are
        // connected.
        if (entry.enabled) {
            w.card->setCursor(Qt::PointingHandCursor);
            w.card->installEventFilter(this);
            connect(w.button, &QPushButton::clicked, this, [this, i] { openModule(i); });
        }
        m_cards.append(w);
    }

    connect(m_context.registry->userPreferencesProvider(), &Observable::changed, this,
            &HomeScreen::render);
    // The auth signal is connected only if a backend exists when the screen is built; it redraws
    // the user menu on sign-in and sign-out.
    if (BackendClient* client = m_context.backendClient()) {
        connect(client, &BackendClient::authStateChanged, this,
                [this](const AuthStateEvent&) { render(); });
    }
    layoutGrid();
    render();
}

void HomeScreen::buildUserMenu() {
    const ColorScheme& colors = lightColorScheme();
    m_userMenuButton = new QToolButton;
    m_userMenuButton->setObjectName(u"user_menu_button"_s);
    // InstantPopup opens the menu on any press of the button.
    m_userMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_userMenuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_userMenuButton->setIconSize(QSize(28, 28));
    setRole(m_userMenuButton, "userMenu");
    auto* menu = new QMenu(m_userMenuButton);
    menu->setObjectName(u"user_menu"_s);
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 8, 16, 8);
    m_userMenuName = new QLabel;
    m_userMenuName->setObjectName(u"user_menu_name"_s);
    QFont bold = m_userMenuName->font();
    bold.setBold(true);
    m_userMenuName->setFont(bold);
    m_userMenuEmail = new QLabel;
    m_userMenuEmail->setObjectName(u"user_menu_email"_s);
    setTone(m_userMenuEmail, "muted");
    headerLayout->addWidget(m_userMenuName);
    headerLayout->addWidget(m_userMenuEmail);
    // The name and e-mail sit in a disabled widget action, so they are shown but cannot be chosen.
    auto* headerAction = new QWidgetAction(menu);
    headerAction->setDefaultWidget(header);
    headerAction->setEnabled(false);
    menu->addAction(headerAction);
    menu->addSeparator();
    m_profileAction = menu->addAction(appIcon(AppIcon::settings, colors.onSurface), QString());
    m_profileAction->setObjectName(u"menu_profile"_s);
    m_logoutAction = menu->addAction(appIcon(AppIcon::logout, colors.onSurface), QString());
    m_logoutAction->setObjectName(u"menu_logout"_s);
    connect(m_profileAction, &QAction::triggered, this,
            [this] { m_context.navigator->push(u"/profile"_s); });
    connect(m_logoutAction, &QAction::triggered, this, [this] { signOut(); });
    m_userMenuButton->setMenu(menu);
    m_appBar->addAction(m_userMenuButton);
}

void HomeScreen::renderUserMenu(const QString& language) {
    BackendClient* client = m_context.backendClient();
    const std::optional<BackendSession> session =
        client ? client->currentSession() : std::optional<BackendSession>();
    // Without a client or a current session, the whole menu button is hidden.
    m_userMenuButton->setVisible(session.has_value());
    if (!session)
        return;
    const ColorScheme& colors = lightColorScheme();
    const QString name = userMenuDisplayName(session->user);
    // With no display name and no e-mail, the button reads the "nickname" text and the avatar
    // falls back to the person icon.
    const QString shown = name.isEmpty() ? AppStrings::text(language, u"nickname"_s) : name;
    const QString letter = avatarLetter(name);
    // The letter comes from the real name, not from the fallback text, so the badge shows either
    // that letter or the icon.
    m_userMenuButton->setIcon(QIcon(roundBadge(
        colors.primary, colors.onPrimary, 28, devicePixelRatioF(),
        letter.isEmpty() ? std::optional<AppIcon>(AppIcon::person) : std::optional<AppIcon>(),
        letter, font())));
    // The name (at most 120 px) and the drop-down arrow after it.
    m_userMenuButton->setText(fontMetrics().elidedText(shown, Qt::ElideRight, 120) + u" \u25BE"_s);
    m_userMenuButton->setToolTip(AppStrings::text(language, u"user_menu"_s));
    m_userMenuButton->setAccessibleName(AppStrings::text(language, u"user_menu"_s));
    m_userMenuName->setText(shown);
    const QString email = userMenuEmail(session->user);
    m_userMenuEmail->setText(email);
    m_userMenuEmail->setVisible(!email.isEmpty());
    m_profileAction->setText(AppStrings::text(language, u"settings_personal_module"_s));
    m_logoutAction->setText(AppStrings::text(language, u"logout_action"_s));
}

void HomeScreen::render() {
    const QString language = m_context.language();
    m_appBar->setTitle(AppStrings::text(language, u"module_hub_title"_s));
    renderUserMenu(language);
    m_languageLabel->setText(AppStrings::text(language, u"display_language"_s));
    const int index = m_languageSelect->findData(language);
    // setCurrentIndex does not emit activated, so syncing the drop-down here cannot write the
    // preference back; a code not in the list leaves the selection as it is.
    if (index >= 0 && index != m_languageSelect->currentIndex())
        m_languageSelect->setCurrentIndex(index);
    m_languageSelect->setAccessibleName(AppStrings::text(language, u"display_language"_s));
    for (int i = 0; i < m_cards.size(); ++i) {
        const ModuleEntry& entry = homeModuleEntries().at(i);
        ModuleCardWidgets& w = m_cards[i];
        w.title->setText(AppStrings::text(language, entry.titleKey));
        // The full description is kept here; the label only gets the elided form.
        w.fullDescription = AppStrings::text(language, entry.descriptionKey);
        w.button->setText(AppStrings::text(
            language, entry.enabled ? u"enter_module"_s : u"global_wrongbook_reserved"_s));
        w.card->setAccessibleName(w.title->text());
    }
    // Eliding runs after every description is set, because it needs each label's current width.
    elideDescriptions();
}

void HomeScreen::elideDescriptions() {
    for (ModuleCardWidgets& w : m_cards) {
        const QString shown =
            twoLineElided(w.fullDescription, w.description->font(), w.description->width());
        if (w.description->text() != shown)
            w.description->setText(shown);
        // The tooltip carries the full text only when the shown text was cut.
        w.description->setToolTip(shown == w.fullDescription ? QString() : w.fullDescription);
    }
}

void HomeScreen::layoutGrid() {
    // For example, a 1200 px viewport gives two columns; after the body's 48 px of side margins
    // the grid is min(1152, 1100) = 1100 wide, and cards are (1100 − 16) / 2 = 542 wide and 542 /
    // 2.8 = 193 high. A width of 800 gives one column 752 wide and 313 high.
    const int available = m_viewport->width();
    const int columns = homeGridColumns(available);
    const int gridWidth = std::min(available - 48, kHomeGridMaxWidth);
    const int cardWidth = (gridWidth - (columns - 1) * m_grid->horizontalSpacing()) / columns;
    const int cardHeight = static_cast<int>(cardWidth / homeCardAspectRatio(columns));
    // Cards move only when the column count changes; with two columns, the four cards fill (0,0),
    // (0,1), (1,0) and (1,1).
    if (columns != m_columns) {
        m_columns = columns;
        for (int i = 0; i < m_cards.size(); ++i) {
            m_grid->removeWidget(m_cards[i].card);
            m_grid->addWidget(m_cards[i].card, i / columns, i % columns);
        }
    }
    // The card's minimum size hint wins when the ratio would make a card too short for its
    // content.
    for (ModuleCardWidgets& w : m_cards)
        w.card->setFixedHeight(std::max(cardHeight, w.card->minimumSizeHint().height()));
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
    // Descriptions are cut again after the grid is resized, since their width may have changed.
    elideDescriptions();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_viewport) {
        layoutGrid();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < m_cards.size(); ++i) {
            // A release counts only with the left button and inside the card, so pressing and then
            // dragging out cancels the open.
            if (watched == m_cards[i].card && mouse->button() == Qt::LeftButton &&
                m_cards[i].card->rect().contains(mouse->position().toPoint())) {
                openModule(i);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::openModule(int index) {
    const ModuleEntry& entry = homeModuleEntries().at(index);
    // Reserved modules have no route, so nothing is pushed for them.
    if (entry.enabled)
        m_context.navigator->push(entry.route);
}

QCoro::Task<> HomeScreen::signOut() {
    if (m_signingOut)
        co_return;
    QPointer<HomeScreen> self(this);
    // The navigator is read before the wait, so it is never taken from a destroyed screen
    // afterwards.
    Navigator* navigator = m_context.navigator;
    BackendClient* client = m_context.backendClient();
    m_signingOut = true;
    bool failed = false;
    try {
        // Without a backend nothing is awaited, and the screen goes straight to the login route.
        if (client != nullptr)
            co_await client->signOut();
    } catch (const std::exception& e) {
        // The router's redirect still applies on the next authentication event.
        qCWarning(lcHome) << "sign-out failed:" << e.what();
        failed = true;
    }
    // If the screen was destroyed during the wait, nothing more is touched.
    if (!self)
        co_return;
    self->m_signingOut = false;
    // Only a screen still shown moves on; the router may have left it already.
    if (!failed && self->isVisible())
        navigator->go(u"/login"_s);
}

} // namespace marlevo
