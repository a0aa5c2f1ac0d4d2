#pragma once

#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractButton;

namespace marlevo {

// An indeterminate progress circle: a turning arc in the primary colour.
// It turns only while visible.
class ProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCircle(int diameter = 40, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // One frame of the circle, for places that show an icon (a button's).
    static QPixmap framePixmap(int angle, const QColor& color, int size, qreal dpr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

// Shows a small turning progress circle as a button's icon while busy, and
// the button's own icon otherwise.
class ButtonBusyIcon : public QObject {
    Q_OBJECT
public:
    ButtonBusyIcon(QAbstractButton* button, QColor color);

    // The icon shown when not busy.
    void setIdleIcon(const QIcon& icon);
    void setBusy(bool busy);
    bool isBusy() const { return m_timer.isActive(); }

private:
    void showFrame();

    QPointer<QAbstractButton> m_button;
    QColor m_color;
    QIcon m_idle;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace marlevo
