/*
 * Paints an on/off switch on a checkable button that has no child widgets. QAbstractButton
 * supplies the check state, clicks and keyboard toggling. paintEvent rebuilds the whole look on
 * each paint from isChecked, isEnabled, hasFocus and the layout direction. The track keeps a fixed
 * size centred in whatever rectangle the widget gets.
 */
#include "presentation/widgets/toggle_switch.h"

#include "presentation/theme/color_scheme.h"

#include <QPainter>

namespace marlevo {

namespace {

constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // The 2 px spare on each side holds the focus ring, which is drawn 1.5 px outside the track
    // with a 2 px pen.
    return {kTrackWidth + 4, kTrackHeight + 4};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    // The whole widget counts as the hit area, including the margin around the track.
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ColorScheme& c = lightColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth,
                       kTrackHeight);
    const qreal radius = kTrackHeight / 2.0;
    const bool on = isChecked();
    // This opacity is used only for the thumb of a switch that is off.
    const qreal opacity = isEnabled() ? 1.0 : 0.38;
    // The thumb sits at the end the switch points to, mirrored right to left.
    const bool thumbRight = on != (layoutDirection() == Qt::RightToLeft);

    if (hasFocus()) {
        p.setPen(QPen(c.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(faded(isEnabled() ? c.primary : c.onSurface, isEnabled() ? 1.0 : 0.12));
        p.drawRoundedRect(track, radius, radius);
    } else {
        p.setPen(QPen(faded(isEnabled() ? c.outline : c.onSurface, isEnabled() ? 1.0 : 0.12), 2));
        p.setBrush(faded(c.surfaceContainerHighest, isEnabled() ? 1.0 : 0.12));
        // The outline is inset by 1 px so the 2 px pen stays within the track's bounds.
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    // The thumb is 24 px when on and 16 px when off, centred 16 px (the radius) in from its end of
    // the track.
    const qreal thumb = on ? 24 : 16;
    const qreal centreX = thumbRight ? track.right() - radius : track.left() + radius;
    const QRectF thumbRect(centreX - thumb / 2, track.center().y() - thumb / 2, thumb, thumb);
    p.setPen(Qt::NoPen);
    if (on)
        p.setBrush(isEnabled() ? c.onPrimary : c.surface);
    else
        p.setBrush(faded(isEnabled() ? c.outline : c.onSurface, opacity));
    p.drawEllipse(thumbRect);
}

} // namespace marlevo
