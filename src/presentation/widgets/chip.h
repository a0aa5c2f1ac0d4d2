#pragma once

#include "presentation/theme/icons.h"

#include <QByteArray>
#include <QFrame>

#include <optional>

class QLabel;

namespace marlevo {

// A small tag: an optional leading icon and a short text on a tone
// ("primaryContainer", "secondaryContainer", "muted", "error", "success";
// "muted" by default, an outlined chip). The icon takes the tone's content
// colour.
class Chip : public QFrame {
    Q_OBJECT
public:
    explicit Chip(QWidget* parent = nullptr);
    Chip(const QString& text, const char* tone, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setIcon(AppIcon icon);
    void clearIcon();
    std::optional<AppIcon> icon() const { return m_icon; }
    void setTone(const char* tone);
    QByteArray tone() const { return m_tone; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void renderIcon();

    QLabel* m_iconLabel;
    QLabel* m_textLabel;
    std::optional<AppIcon> m_icon;
    QByteArray m_tone;
};

} // namespace marlevo
