#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace marlevo {

// The title bar of a screen: an optional leading button, the title, and
// actions at the trailing end.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title->text(); }
    // Puts a widget before the title (a back or home button).
    void setLeading(QWidget* widget);
    // Adds a widget at the trailing end, after the ones added before.
    void addAction(QWidget* widget);

private:
    QHBoxLayout* m_layout;
    QLabel* m_title;
    QWidget* m_leading = nullptr;
};

} // namespace marlevo
