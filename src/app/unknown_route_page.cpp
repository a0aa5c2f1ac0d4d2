/*
 * Builds the page shown for a location that matches no route: an app bar over a centred card with
 * a title, a description, the raw location and a home button. The constructor lays everything out
 * once and fills in the location. render sets the translated texts and runs again whenever user
 * preferences change.
 */
#include "app/unknown_route_page.h"

#include "core/i18n/app_strings.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/app_bar.h"
#include "presentation/widgets/card.h"

#include <QVBoxLayout>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

UnknownRoutePage::UnknownRoutePage(ScreenContext context, QString location, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_location(std::move(location))
    , m_appBar(new AppBar(this))
    , m_title(new QLabel)
    , m_description(new QLabel)
    , m_locationLabel(new QLabel)
    , m_home(new QPushButton) {
    setObjectName(u"unknown_route_page"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_appBar);
    auto* card = new Card;
    card->setMaximumWidth(520);
    m_title->setObjectName(u"unknown_route_title"_s);
    m_title->setFont(typeFont(TypeRole::titleLarge, m_title->font()));
    m_description->setWordWrap(true);
    m_locationLabel->setObjectName(u"unknown_route_location"_s);
    // Plain text, so a location is shown as typed and never read as markup.
    m_locationLabel->setTextFormat(Qt::PlainText);
    m_locationLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_locationLabel->setText(m_location);
    // A location is Latin text: it keeps its own direction, on the reading side.
    alignToReadingSide(m_locationLabel);
    setTone(m_locationLabel, "muted");
    m_home->setObjectName(u"unknown_route_home"_s);
    m_home->setIcon(appIcon(AppIcon::home, lightColorScheme().onPrimary));
    setRole(m_home, "filled");
    // The button grows to the card's width: without an explicit text
    // alignment Qt 6.4 draws its text at the far end from the icon in
    // right-to-left layouts.
    m_home->setStyleSheet(u"text-align: center;"_s);
    card->layout()->addWidget(m_title);
    card->layout()->addWidget(m_description);
    card->layout()->addWidget(m_locationLabel);
    card->layout()->addWidget(m_home);
    // Stretches of 1, 10 and 1 keep the card centred with margins on wide windows, and its width
    // is capped at 520.
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(card, 10);
    middle->addStretch(1);
    // With stretch 1 above and 2 below, spare height is split one third over the card and two
    // thirds under it.
    outer->addStretch(1);
    outer->addLayout(middle);
    outer->addStretch(2);
    connect(m_home, &QPushButton::clicked, this, [this] { m_context.navigator->go(u"/"_s); });
    // render reads the language anew each time, so a preference change retranslates the page in
    // place.
    connect(m_context.registry->userPreferencesProvider(), &Observable::changed, this,
            &UnknownRoutePage::render);
    render();
}

void UnknownRoutePage::render() {
    const QString language = m_context.language();
    m_appBar->setTitle(AppStrings::text(language, u"app_title"_s));
    m_title->setText(AppStrings::text(language, u"route_not_found_title"_s));
    m_description->setText(AppStrings::text(language, u"route_not_found_desc"_s));
    m_home->setText(AppStrings::text(language, u"back_home"_s));
}

} // namespace marlevo
