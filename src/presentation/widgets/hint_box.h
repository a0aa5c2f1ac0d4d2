#pragma once

#include <QByteArray>
#include <QFrame>

class QLabel;

namespace marlevo {

// A quiet box of explanatory text: an optional title over a body, on a tone
// ("muted" by default, "primary" or "error"). The text can be made
// selectable and copyable.
class HintBox : public QFrame {
    Q_OBJECT
public:
    explicit HintBox(QWidget* parent = nullptr);

    // An empty title hides the title line.
    void setTitle(const QString& title);
    QString title() const;
    void setText(const QString& text);
    QString text() const;
    void setTone(const char* tone);
    QByteArray tone() const { return m_tone; }
    // Selectable by mouse and keyboard (Tab reaches it), copyable with the
    // usual shortcut and the context menu.
    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_title;
    QLabel* m_text;
    QByteArray m_tone;
    bool m_selectable = false;
};

} // namespace marlevo
