/*
 * A framed row holding an 18-px icon label and a plain-text label. The tone is kept as bytes,
 * applied to the frame and the text, and also picks the icon's colour. renderIcon redraws the icon
 * pixmap and resets the left margin whenever the icon, tone or enabled state changes.
 */
#include "presentation/widgets/chip.h"

#include "presentation/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace marlevo {

namespace {
constexpr int kIconSize = 18;
}

Chip::Chip(QWidget* parent)
    : QFrame(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(this)) {
    setRole(this, "chip");
    setRole(m_textLabel, "chipText");
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMinimumHeight(32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 12, 5);
    layout->setSpacing(6);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    m_iconLabel->hide();
    m_textLabel->setFont(typeFont(TypeRole::labelLarge, font()));
    m_textLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    // m_tone starts empty, so this call always applies "muted" and sets the margins.
    setTone("muted");
}

Chip::Chip(const QString& text, const char* tone, QWidget* parent)
    : Chip(parent) {
    setText(text);
    setTone(tone);
}

void Chip::setText(const QString& text) {
    m_textLabel->setText(text);
    setAccessibleName(text);
}

QString Chip::text() const {
    return m_textLabel->text();
}

void Chip::setIcon(AppIcon icon) {
    if (m_icon == icon)
        return;
    m_icon = icon;
    renderIcon();
}

void Chip::clearIcon() {
    if (!m_icon)
        return;
    m_icon.reset();
    renderIcon();
}

void Chip::setTone(const char* tone) {
    // A null or empty tone falls back to "muted". Setting the current tone again returns early,
    // with no re-render.
    const QByteArray value = (tone && *tone) ? QByteArray(tone) : QByteArrayLiteral("muted");
    if (value == m_tone)
        return;
    m_tone = value;
    marlevo::setTone(this, m_tone.constData());
    marlevo::setTone(m_textLabel, m_tone.constData());
    renderIcon();
}

void Chip::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The icon is a static pixmap, so it must be redrawn in the faded Disabled colour when the
    // enabled state flips.
    if (event->type() == QEvent::EnabledChange)
        renderIcon();
}

void Chip::renderIcon() {
    // The left padding is 8 px beside an icon and 12 px without one.
    layout()->setContentsMargins(m_icon ? 8 : 12, 5, 12, 5);
    m_iconLabel->setVisible(m_icon.has_value());
    if (!m_icon) {
        m_iconLabel->clear();
        return;
    }
    const QIcon icon = appIcon(*m_icon, toneForeground(m_tone.constData()));
    // Renders at the widget's pixel ratio, so the 18-px icon stays sharp on high-density screens.
    m_iconLabel->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF(),
                                       isEnabled() ? QIcon::Normal : QIcon::Disabled));
}

} // namespace marlevo
