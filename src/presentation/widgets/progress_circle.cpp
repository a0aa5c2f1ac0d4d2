/*
 * Draws a turning 270-degree arc over a faint full ring, both as a widget and as frames for a
 * button icon. ProgressCircle and ButtonBusyIcon each run a 40 ms timer that advances their angle
 * by 12 degrees per tick, so one full turn takes 30 frames, or 1.2 s. The widget repaints through
 * paintEvent. ButtonBusyIcon renders framePixmap at the button's icon size and pixel ratio and
 * sets the result as the button's icon. Both paths share paintArc.
 */
#include "presentation/widgets/progress_circle.h"

#include "presentation/theme/color_scheme.h"

#include <QAbstractButton>
#include <QPainter>

namespace marlevo {

namespace {

constexpr int kFrameMs = 40;
constexpr int kStepDegrees = 12;

void paintArc(QPainter& p, const QRectF& box, int angle, const QColor& color) {
    // The stroke is a tenth of the box width but at least 2: a 40 px box gives 4, an 18 px icon
    // gives 2.
    const qreal stroke = qMax(2.0, box.width() / 10.0);
    p.setRenderHint(QPainter::Antialiasing);
    // The track uses the arc's colour at alpha 40 of 255.
    QPen track(QColor(color.red(), color.green(), color.blue(), 40), stroke);
    // The ring is inset by half the stroke so the pen's outer edge stays inside the box.
    const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setPen(track);
    p.drawEllipse(ring);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts angles counter-clockwise in 1/16 degree; turn clockwise.
    p.drawArc(ring, -angle * 16, 270 * 16);
}

} // namespace

ProgressCircle::ProgressCircle(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

QSize ProgressCircle::sizeHint() const {
    return {m_diameter, m_diameter};
}

QPixmap ProgressCircle::framePixmap(int angle, const QColor& color, int size, qreal dpr) {
    // The pixmap is allocated in device pixels, so size 18 at ratio 2 gives 36 x 36; setting the
    // ratio then lets painting use logical coordinates.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new QPixmap has undefined contents, so it is cleared to transparent before the arc is
    // drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintArc(p, QRectF(0, 0, size, size), angle, color);
    return pixmap;
}

void ProgressCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This is the largest centred square: a 60 x 40 widget gives a side of 40 at x 10.
    const int side = qMin(width(), height());
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paintArc(p, box, m_angle, lightColorScheme().primary);
}

void ProgressCircle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only while the widget is shown.
    m_timer.start();
}

void ProgressCircle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

ButtonBusyIcon::ButtonBusyIcon(QAbstractButton* button, QColor color)
    : QObject(button)
    , m_button(button)
    , m_color(std::move(color)) {
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        showFrame();
    });
}

void ButtonBusyIcon::setIdleIcon(const QIcon& icon) {
    m_idle = icon;
    if (!isBusy() && m_button)
        m_button->setIcon(m_idle);
}

void ButtonBusyIcon::setBusy(bool busy) {
    // Nothing happens when the state is unchanged or when the button is gone, because the QPointer
    // reads null after the button's deletion.
    if (busy == isBusy() || !m_button)
        return;
    if (busy) {
        // Each busy period starts at angle 0 and shows its first frame at once, rather than after
        // the first 40 ms tick.
        m_angle = 0;
        m_timer.start();
        showFrame();
    } else {
        m_timer.stop();
        m_button->setIcon(m_idle);
    }
}

void ButtonBusyIcon::showFrame() {
    if (!m_button)
        return;
    const int size = m_button->iconSize().height();
    const QPixmap frame =
        ProgressCircle::framePixmap(m_angle, m_color, size, m_button->devicePixelRatioF());
    QIcon icon;
    // A disabled button would grey the icon out; the circle keeps its colour.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    m_button->setIcon(icon);
}

} // namespace marlevo
