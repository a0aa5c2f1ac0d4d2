/*
 * Builds each AppIcon as painter paths on a 24-unit grid and draws them scaled into any rectangle
 * or pixmap. glyph() returns a Glyph of stroke and fill paths. paintAppIcon scales the painter so
 * the grid fills the shorter side of the target. It then either strokes the outline with a round
 * 2-unit pen, or merges that stroke's outline with the fill parts into one filled shape.
 * renderPixmap paints into a transparent pixmap and keeps it in QPixmapCache, keyed by icon,
 * colour, pixel size and ratio. AppIconEngine gives QIcon the same drawing and fades the colour's
 * alpha in Disabled mode.
 */
#include "presentation/theme/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTransform>

#include <cmath>
#include <numbers>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

namespace {

// Side of the design grid. paintAppIcon scales by side / kGrid, so a 48-px target draws every
// coordinate at twice its value. mirrored() also uses it as the flip offset.
constexpr qreal kGrid = 24.0;
// Pen width in grid units, so it scales with the icon: 2 px at 24 px, 4 px at 48 px.
constexpr qreal kStroke = 2.0;
// Multiplies the existing alpha rather than replacing it: opaque (alphaF 1.0) becomes 0.38, and a
// colour already at 0.5 becomes 0.19.
constexpr qreal kDisabledOpacity = 0.38;

// One icon on the 24 x 24 grid: the outline drawn with the 2 px pen, and
// the parts that are filled (dots, solid shapes).
struct Glyph {
    // Drawn with the round pen; when fill is empty, this path is all that is painted.
    QPainterPath stroke;
    // Filled with the icon colour and merged with the stroke outline; any non-empty fill switches
    // paintAppIcon to its single-shape branch.
    QPainterPath fill;
};

// moveTo starts a new subpath, so the segment is never joined to whatever the path drew before.
void line(QPainterPath& path, qreal x1, qreal y1, qreal x2, qreal y2) {
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
}

// The first point opens a new, unclosed subpath and the rest connect to it; an empty list adds
// nothing.
void polyline(QPainterPath& path, std::initializer_list<QPointF> points) {
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
}

// Dots belong in Glyph::fill, since a 1.25-radius circle stroked with a 2-unit pen would lose its
// shape.
void dot(QPainterPath& path, qreal x, qreal y, qreal radius = 1.25) {
    path.addEllipse(QPointF(x, y), radius, radius);
}

// arcMoveTo jumps to the arc's start, so arcTo draws no connecting line from the previous point.
// Angles follow Qt: degrees counter-clockwise from 3 o'clock, and a negative span runs clockwise.
void arc(QPainterPath& path, const QRectF& rect, qreal startDegrees, qreal spanDegrees) {
    path.arcMoveTo(rect, startDegrees);
    path.arcTo(rect, startDegrees, spanDegrees);
}

// Bounding square of a circle, e.g. centre (12, 12) radius 8 gives (4, 4, 16, 16).
QRectF circleRect(qreal cx, qreal cy, qreal radius) {
    return QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius);
}

// Head and shoulders of a person centred on `cx`, `width` wide at the shoulders.
void personShape(QPainterPath& path, qreal cx, qreal width) {
    // Head of radius 4 centred at y 8. The shoulders rise from y 21 at both edges to the neck
    // point (cx, 14). With cx 12 and width 16, half is 8 and they run from (4, 21) to (20, 21).
    path.addEllipse(QPointF(cx, 8), 4, 4);
    const qreal half = width / 2;
    path.moveTo(cx - half, 21);
    path.cubicTo(cx - half, 17, cx - half * 0.45, 14, cx, 14);
    path.cubicTo(cx + half * 0.45, 14, cx + half, 17, cx + half, 21);
}

// A clockwise circular arrow: an arc of 310 degrees with an open gap at the
// upper right and a chevron at its end (at the top) pointing along it.
void circularArrow(QPainterPath& path) {
    // The arc starts at 20 degrees (kEndDegrees - 50) and runs 310 degrees clockwise, ending at
    // -290, which is 70 degrees. That leaves the 50-degree gap between 20 and 70 degrees, at the
    // upper right.
    constexpr qreal kRadius = 8.0;
    constexpr qreal kEndDegrees = 70.0;
    arc(path, circleRect(12, 12, kRadius), kEndDegrees - 50.0, -310.0);
    // At 70 degrees the tip is about (14.74, 4.48); y is subtracted because screen y grows
    // downward.
    const qreal end = kEndDegrees * std::numbers::pi / 180.0;
    const QPointF tip(12 + kRadius * std::cos(end), 12 - kRadius * std::sin(end));
    // The clockwise direction of travel at the end, and its normal.
    const QPointF along(std::sin(end), std::cos(end));
    // Perpendicular to the travel direction; at 70 degrees along is about (0.94, 0.34) and across
    // about (-0.34, 0.94).
    const QPointF across(-along.y(), along.x());
    constexpr qreal kArm = 3.2;
    // Both arm ends lie 3.2 units back along the travel direction, one on each side, so the
    // chevron's point sits on the arc's end and faces the way the arrow turns.
    polyline(path, {tip + kArm * (across - along), tip, tip - kArm * (across + along)});
}

// Maps x to 24 - x, a flip about the grid's vertical centre line; (2, 4) becomes (22, 4).
QPainterPath mirrored(const QPainterPath& path) {
    return QTransform(-1, 0, 0, 1, kGrid, 0).map(path);
}

// Has a case for each enumerator. A value without a case returns both paths empty, and nothing is
// painted.
Glyph glyph(AppIcon icon) {
    Glyph g;
    QPainterPath& s = g.stroke;
    switch (icon) {
    case AppIcon::headphones:
        s.moveTo(3, 18);
        s.lineTo(3, 12);
        // (3, 12) is the 180-degree point of the 18 x 18 square, so the clockwise half-turn over
        // the top joins the left band to (21, 12) without an extra segment.
        s.arcTo(QRectF(3, 3, 18, 18), 180, -180);
        s.lineTo(21, 18);
        // The two ear cups are separate closed subpaths, added after the band.
        s.addRoundedRect(QRectF(3, 14, 5, 7), 2, 2);
        s.addRoundedRect(QRectF(16, 14, 5, 7), 2, 2);
        break;
    // Only the left page is built; its mirror forms the right page, and both share the spine at x
    // 12.
    case AppIcon::openBook: {
        QPainterPath page;
        page.moveTo(2, 4);
        page.lineTo(8, 4);
        page.cubicTo(10.2, 4, 12, 5.8, 12, 8);
        page.lineTo(12, 21);
        page.cubicTo(12, 19.3, 10.7, 18, 9, 18);
        page.lineTo(2, 18);
        page.closeSubpath();
        s.addPath(page);
        s.addPath(mirrored(page));
        break;
    }
    // Two arcs from -45 to 45 degrees around (13, 8), with radii 4.5 and 8.5, spread to the right
    // of the head as sound waves; arc() keeps them unconnected.
    case AppIcon::speakingPerson:
        s.addEllipse(QPointF(9, 8), 4, 4);
        s.moveTo(2, 21);
        s.cubicTo(2, 17.1, 5.1, 14, 9, 14);
        s.cubicTo(12.9, 14, 16, 17.1, 16, 21);
        arc(s, circleRect(13, 8, 4.5), -45, 90);
        arc(s, circleRect(13, 8, 8.5), -45, 90);
        break;
    // Three shrinking text lines, plus a pencil built along the +x axis with its point at the
    // origin.
    case AppIcon::penAndNote: {
        line(s, 3, 5, 18, 5);
        line(s, 3, 10, 12, 10);
        line(s, 3, 15, 7, 15);
        QPainterPath pencil;
        pencil.moveTo(0, 0);
        pencil.lineTo(3.5, -2.2);
        pencil.lineTo(12.5, -2.2);
        pencil.lineTo(12.5, 2.2);
        pencil.lineTo(3.5, 2.2);
        pencil.closeSubpath();
        line(pencil, 10, -2.2, 10, 2.2);
        QTransform place;
        place.translate(10.5, 21);
        // The point is rotated first, then translated, so the pencil's point lands on (10.5, 21)
        // and its back end (12.5, 0) lands near (19.3, 12.2), up and to the right.
        place.rotate(-45);
        s.addPath(place.map(pencil));
        break;
    }
    case AppIcon::forwardArrow:
        line(s, 4.5, 12, 19.5, 12);
        polyline(s, {QPointF(13, 5.5), QPointF(19.5, 12), QPointF(13, 18.5)});
        break;
    case AppIcon::back:
        line(s, 19.5, 12, 4.5, 12);
        polyline(s, {QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)});
        break;
    case AppIcon::lock:
        s.addRoundedRect(QRectF(4.5, 11, 15, 10), 2, 2);
        s.moveTo(8, 11);
        s.lineTo(8, 7);
        s.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        s.lineTo(16, 11);
        dot(g.fill, 12, 16, 1.5);
        break;
    case AppIcon::person:
        personShape(s, 12, 16);
        break;
    case AppIcon::personAdd:
        personShape(s, 9.5, 15);
        line(s, 19.5, 5, 19.5, 11);
        line(s, 16.5, 8, 22.5, 8);
        break;
    case AppIcon::dropDown:
        polyline(s, {QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5)});
        break;
    // Zero degrees is 3 o'clock, and positive angles turn clockwise on screen because y grows
    // downward.
    case AppIcon::settings: {
        // A gear of eight teeth around a hub.
        constexpr int kTeeth = 8;
        constexpr qreal kOuter = 9.5;
        constexpr qreal kInner = 7.0;
        const auto at = [](qreal degrees, qreal radius) {
            const qreal radians = degrees * std::numbers::pi / 180.0;
            return QPointF(12 + radius * std::cos(radians), 12 + radius * std::sin(radians));
        };
        for (int i = 0; i < kTeeth; ++i) {
            // Each tooth is 16 degrees wide at the outer radius and 26 at its base. Successive
            // bases are joined by straight lines across the 19-degree gaps, e.g. tooth 0 spans -13
            // to 13 and tooth 1 starts at 32.
            const qreal centre = i * 360.0 / kTeeth;
            const QPointF start = at(centre - 13, kInner);
            if (i == 0)
                s.moveTo(start);
            else
                s.lineTo(start);
            s.lineTo(at(centre - 8, kOuter));
            s.lineTo(at(centre + 8, kOuter));
            s.lineTo(at(centre + 13, kInner));
        }
        // Joins the last tooth's base at 328 degrees back to the first at 347 degrees, closing the
        // rim.
        s.closeSubpath();
        s.addEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case AppIcon::logout:
        polyline(s, {QPointF(9, 3.5), QPointF(5.5, 3.5), QPointF(3.5, 5.5), QPointF(3.5, 18.5),
                     QPointF(5.5, 20.5), QPointF(9, 20.5)});
        line(s, 9.5, 12, 20.5, 12);
        polyline(s, {QPointF(16, 7.5), QPointF(20.5, 12), QPointF(16, 16.5)});
        break;
    case AppIcon::login:
        polyline(s, {QPointF(15, 3.5), QPointF(18.5, 3.5), QPointF(20.5, 5.5), QPointF(20.5, 18.5),
                     QPointF(18.5, 20.5), QPointF(15, 20.5)});
        line(s, 3.5, 12, 14.5, 12);
        polyline(s, {QPointF(10, 7.5), QPointF(14.5, 12), QPointF(10, 16.5)});
        break;
    case AppIcon::home:
        polyline(s, {QPointF(3, 10.5), QPointF(12, 3.5), QPointF(21, 10.5)});
        polyline(s,
                 {QPointF(5.5, 8.5), QPointF(5.5, 20.5), QPointF(18.5, 20.5), QPointF(18.5, 8.5)});
        polyline(s, {QPointF(10, 20.5), QPointF(10, 14.5), QPointF(14, 14.5), QPointF(14, 20.5)});
        break;
    // Rounded base plus two puffs, merged so only the outer outline of the cloud is stroked.
    case AppIcon::cloudDownload: {
        QPainterPath cloud;
        cloud.addRoundedRect(QRectF(2.5, 11.5, 19, 8), 4, 4);
        QPainterPath puff;
        puff.addEllipse(QPointF(9.5, 10.5), 5.5, 5.5);
        puff.addEllipse(QPointF(16, 12), 4, 4);
        // With the default odd-even rule, the overlap of the two circles would count as a hole.
        // Winding makes both circles solid before the union.
        puff.setFillRule(Qt::WindingFill);
        // simplified() removes the interior edges left by the union, so no seams are drawn inside
        // the cloud.
        s.addPath(cloud.united(puff).simplified());
        line(s, 12, 9.5, 12, 16.5);
        polyline(s, {QPointF(9.5, 14), QPointF(12, 16.5), QPointF(14.5, 14)});
        break;
    }
    case AppIcon::inventory:
        s.addRoundedRect(QRectF(2.5, 3.5, 19, 5), 1.5, 1.5);
        polyline(s, {QPointF(4.5, 8.5), QPointF(4.5, 19), QPointF(6, 20.5), QPointF(18, 20.5),
                     QPointF(19.5, 19), QPointF(19.5, 8.5)});
        line(s, 10, 12.5, 14, 12.5);
        break;
    case AppIcon::downloading:
        // An open ring (an operation under way) around a downward arrow.
        arc(s, circleRect(12, 12, 9), 60, 300);
        line(s, 12, 7, 12, 16);
        polyline(s, {QPointF(8.5, 12.5), QPointF(12, 16), QPointF(15.5, 12.5)});
        break;
    case AppIcon::check:
        polyline(s, {QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 7)});
        break;
    case AppIcon::refresh:
        circularArrow(s);
        break;
    case AppIcon::restart: {
        QPainterPath arrow;
        circularArrow(arrow);
        // Mirroring the clockwise refresh arrow gives a counter-clockwise arrow with its gap at
        // the upper left.
        s.addPath(mirrored(arrow));
        break;
    }
    case AppIcon::save:
        // The outline's upper-right corner is cut on a diagonal from (16, 3.5) to (20.5, 8);
        // closeSubpath then joins (3.5, 5.5) back to the start.
        polyline(s,
                 {QPointF(5.5, 3.5), QPointF(16, 3.5), QPointF(20.5, 8), QPointF(20.5, 18.5),
                  QPointF(18.5, 20.5), QPointF(5.5, 20.5), QPointF(3.5, 18.5), QPointF(3.5, 5.5)});
        s.closeSubpath();
        polyline(
            s, {QPointF(7.5, 20.5), QPointF(7.5, 13.5), QPointF(16.5, 13.5), QPointF(16.5, 20.5)});
        polyline(s, {QPointF(7.5, 3.5), QPointF(7.5, 8), QPointF(14.5, 8)});
        break;
    case AppIcon::badge:
        s.addRoundedRect(QRectF(2.5, 6.5, 19, 14), 2, 2);
        polyline(s, {QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)});
        s.addEllipse(QPointF(8.5, 12), 2, 2);
        s.moveTo(5.5, 17.5);
        s.cubicTo(5.5, 15.3, 11.5, 15.3, 11.5, 17.5);
        line(s, 14.5, 11.5, 18.5, 11.5);
        line(s, 14.5, 15.5, 17.5, 15.5);
        break;
    case AppIcon::error:
        s.addEllipse(QPointF(12, 12), 9, 9);
        line(s, 12, 7.5, 12, 13);
        dot(g.fill, 12, 16.5);
        break;
    case AppIcon::info:
        s.addEllipse(QPointF(12, 12), 9, 9);
        line(s, 12, 11, 12, 16.5);
        dot(g.fill, 12, 7.5);
        break;
    case AppIcon::close:
        line(s, 6, 6, 18, 18);
        line(s, 18, 6, 6, 18);
        break;
    case AppIcon::play:
        polyline(s, {QPointF(7.5, 5), QPointF(18.5, 12), QPointF(7.5, 19)});
        s.closeSubpath();
        // The fill equals the outline, so paintAppIcon fills the triangle and widens it by the
        // round stroke.
        g.fill = s;
        break;
    case AppIcon::pause:
        s.addRoundedRect(QRectF(6.5, 5, 3, 14), 0.5, 0.5);
        s.addRoundedRect(QRectF(14.5, 5, 3, 14), 0.5, 0.5);
        g.fill = s;
        break;
    case AppIcon::language:
        s.addEllipse(QPointF(12, 12), 9, 9);
        // A 4 x 9 ellipse inside the 9-radius circle forms the meridians, and the horizontal line
        // forms the equator.
        s.addEllipse(QPointF(12, 12), 4, 9);
        line(s, 3, 12, 21, 12);
        break;
    }
    return g;
}

// Only Disabled mode alters the colour; Normal, Active and Selected all return it unchanged.
QColor modeColor(const QColor& color, QIcon::Mode mode) {
    if (mode != QIcon::Disabled)
        return color;
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * kDisabledOpacity);
    return disabled;
}

// Paints at device-pixel size with the pixmap still at ratio 1, then tags it with dpr, so its
// logical size is pixelSize / dpr. An empty size returns a null pixmap and caches nothing.
QPixmap renderPixmap(AppIcon icon, const QColor& color, const QSize& pixelSize, qreal dpr) {
    if (pixelSize.isEmpty())
        return {};
    // Every input that changes the pixels is in the key. Example: the settings icon (8) in opaque
    // black at 36 x 36 and ratio 1.5 gives "marlevo-icon-8-ff000000-36x36-1.5".
    const QString key = u"marlevo-icon-%1-%2-%3x%4-%5"_s.arg(static_cast<int>(icon))
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(dpr);
    QPixmap pixmap;
    // The cache may evict entries; a miss simply falls through and renders again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixelSize);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block, so painting ends before the ratio is set and the
        // pixmap is cached.
        QPainter painter(&pixmap);
        paintAppIcon(painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)), icon, color);
    }
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Ignores QIcon::State, so the On and Off states draw alike; each request draws from the stored
// icon and colour.
class AppIconEngine final : public QIconEngine {
public:
    AppIconEngine(AppIcon icon, const QColor& color)
        : m_icon(icon)
        , m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State /*state*/) override {
        // Draws straight into the caller's rect, bypassing the pixmap cache.
        paintAppIcon(*painter, QRectF(rect), m_icon, modeColor(m_color, mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
        // Treats size as device pixels at ratio 1.
        return renderPixmap(m_icon, modeColor(m_color, mode), size, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/,
                         qreal scale) override {
        // Size is logical and scaled to device pixels, e.g. 18 x 18 at 1.25 gives qRound(22.5) =
        // 23, so 23 x 23 pixels tagged 1.25.
        const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
        return renderPixmap(m_icon, modeColor(m_color, mode), pixels, scale);
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        // Any requested size can be drawn, so it is returned unchanged.
        return size;
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        // Reported sizes only; drawing is not limited to them.
        return {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QString key() const override { return u"marlevo.appIcon"_s; }

    // A new engine with the same icon and colour, so a copy draws identically.
    QIconEngine* clone() const override { return new AppIconEngine(m_icon, m_color); }

private:
    AppIcon m_icon;
    QColor m_color;
};

} // namespace

// Relies on the enumerators running from 0 to language with no gaps. An enumerator placed after
// language is left out unless the loop bound changes too. The list is built once, on the first
// call.
const QList<AppIcon>& allAppIcons() {
    static const QList<AppIcon> icons = [] {
        QList<AppIcon> all;
        for (int i = 0; i <= static_cast<int>(AppIcon::language); ++i)
            all.append(static_cast<AppIcon>(i));
        return all;
    }();
    return icons;
}

void paintAppIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color) {
    // A zero or negative side draws nothing. Otherwise a square of that side is centred in rect: a
    // 40 x 24 rect at the origin gives side 24, an offset of (8, 0) and scale 1.
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    const Glyph g = glyph(icon);
    // save/restore leave the caller's transform, pen and brush as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / kGrid, side / kGrid);
    const QPen pen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (g.fill.isEmpty()) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(g.stroke);
    } else {
        // One shape, so that a translucent colour does not darken where the
        // stroke and the filled parts overlap.
        QPainterPathStroker stroker(pen);
        // createStroke turns the pen's stroke into a fillable outline, which is united with the
        // fill parts and filled once.
        painter.fillPath(stroker.createStroke(g.stroke).united(g.fill), color);
    }
    painter.restore();
}

QIcon appIcon(AppIcon icon, const QColor& color) {
    // QIcon takes ownership of the engine.
    return QIcon(new AppIconEngine(icon, color));
}

QPixmap appIconPixmap(AppIcon icon, const QColor& color, int logicalSize, qreal dpr) {
    if (logicalSize <= 0 || dpr <= 0)
        return {};
    // E.g. 24 logical pixels at ratio 1.5 gives a 36 x 36 pixmap tagged 1.5, which is 24 logical
    // pixels wide. A zero or negative size or ratio returns a null pixmap.
    const int pixels = qRound(logicalSize * dpr);
    return renderPixmap(icon, color, QSize(pixels, pixels), dpr);
}

} // namespace marlevo
