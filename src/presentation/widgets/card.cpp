/*
 * Gives the frame a vertical layout for its content. setSelected changes the style property only
 * on a real change, and removes it when deselected instead of storing false.
 */
#include "presentation/widgets/card.h"

#include "presentation/theme/app_theme.h"

#include <QVBoxLayout>

namespace marlevo {

Card::Card(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this)) {
    setRole(this, "card");
    setPadding(24, 16);
    m_layout->setSpacing(12);
}

void Card::setPadding(int horizontal, int vertical) {
    m_layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void Card::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    // An invalid QVariant clears the property.
    setStyleProperty(this, "selected", selected ? QVariant(true) : QVariant());
}

} // namespace marlevo
