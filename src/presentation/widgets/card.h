#pragma once

#include <QFrame>

class QVBoxLayout;

namespace marlevo {

// A surface that groups related content: 12 px corners, the low surface
// container colour and a hairline outline. Its content goes into layout().
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    // The card's vertical layout (24 px at the sides, 16 px above and below,
    // 12 px between items).
    QVBoxLayout* layout() const { return m_layout; }
    void setPadding(int horizontal, int vertical);
    // Marks the card as the selected one of a group (primary outline).
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

private:
    QVBoxLayout* m_layout;
    bool m_selected = false;
};

} // namespace marlevo
