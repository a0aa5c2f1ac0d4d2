/*
 * Lays out one horizontal row: an optional leading widget at index 0, then the title label with
 * stretch 1, then actions appended in order. Because the title takes the spare width, the actions
 * sit at the trailing end.
 */
#include "presentation/widgets/app_bar.h"

#include "presentation/theme/app_theme.h"

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

AppBar::AppBar(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_title(new QLabel(this)) {
    setObjectName(u"app_bar"_s);
    setAttribute(Qt::WA_StyledBackground, true);
    setRole(this, "appBar");
    m_layout->setContentsMargins(16, 8, 16, 8);
    m_layout->setSpacing(12);
    m_title->setObjectName(u"app_bar_title"_s);
    m_title->setFont(typeFont(TypeRole::titleLarge, m_title->font()));
    m_title->setTextFormat(Qt::PlainText);
    // Stretch factor 1 lets the title absorb all spare width, pushing later actions to the right.
    m_layout->addWidget(m_title, 1);
    setMinimumHeight(64);
}

void AppBar::setTitle(const QString& title) {
    m_title->setText(title);
}

void AppBar::setLeading(QWidget* widget) {
    // The previous leading widget is scheduled for deletion rather than deleted at once, then the
    // new one takes index 0.
    if (m_leading != nullptr)
        m_leading->deleteLater();
    m_leading = widget;
    widget->setParent(this);
    m_layout->insertWidget(0, widget);
}

void AppBar::addAction(QWidget* widget) {
    widget->setParent(this);
    m_layout->addWidget(widget);
}

} // namespace marlevo
