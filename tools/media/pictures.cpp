#include "pictures.h"

#include "media_question.h"
#include "page.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 400;
constexpr int kMaxCell = 210;
// Under a sign the emoji are a little smaller, so that both fit.
constexpr int kMaxCellUnderSign = 170;
constexpr qreal kSignTop = 22;
constexpr qreal kSignHeight = 78;
constexpr int kSideMargin = 50;

// Soft backgrounds: sky, sand, meadow, lilac, lemon, lagoon.
constexpr std::array<QRgb, 6> kBackgrounds{0xffe3f0fb, 0xfffbeedc, 0xffe6f3e4,
                                           0xfff1e8f6, 0xfffdf8d8, 0xffdff4f4};

// Counts the pixels of the area that differ from the background and those
// that are clearly coloured (not a grey level).
struct InkCount {
    int drawn = 0;
    int coloured = 0;
};
InkCount countInk(const QImage& image, const QRect& area, QColor background) {
    InkCount count;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color == background)
                continue;
            ++count.drawn;
            if (color.hsvSaturation() > 120 && color.value() > 60)
                ++count.coloured;
        }
    }
    return count;
}

// The green cross of a pharmacy, centred on `center`.
void drawCross(QPainter& painter, QPointF center, qreal size) {
    const qreal arm = size / 3;
    QPainterPath cross;
    cross.addRect(QRectF(center.x() - arm / 2, center.y() - size / 2, arm, size));
    cross.addRect(QRectF(center.x() - size / 2, center.y() - arm / 2, size, arm));
    cross.setFillRule(Qt::WindingFill);
    painter.setPen(QPen(QColor(0x0b, 0x5d, 0x27), 2));
    painter.setBrush(QColor(0x1f, 0xa8, 0x4a));
    painter.drawPath(cross.simplified());
}

// A shop sign across the top: the text on a board with the symbol on both
// sides. A pharmacy (symbol "cross") has a white board with green letters and
// crosses; any other shop a wooden board with cream letters and its emoji.
void drawSign(QPainter& painter, const PictureSign& sign) {
    const bool pharmacy = sign.symbol == u"cross";
    const QColor board = pharmacy ? QColor(0xff, 0xff, 0xff) : QColor(0x7a, 0x4a, 0x21);
    const QColor edge = pharmacy ? QColor(0x1f, 0xa8, 0x4a) : QColor(0x4e, 0x2c, 0x10);
    const QColor ink = pharmacy ? QColor(0x12, 0x7a, 0x35) : QColor(0xff, 0xf4, 0xdc);
    const QFont font = fixedFont(kSansFamily, 36, true);
    const QString text = sign.text.toUpper();
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const qreal symbolSize = 50;
    const bool hasSymbol = !sign.symbol.isEmpty();
    const qreal padding = 28;
    const qreal width =
        textWidth + 2 * padding + (hasSymbol ? 2 * (symbolSize + padding * 0.6) : 0);
    const QRectF area((kWidth - width) / 2, kSignTop, width, kSignHeight);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(area.translated(0, 4), 10, 10);
    painter.setPen(QPen(edge, 5));
    painter.setBrush(board);
    painter.drawRoundedRect(area, 10, 10);

    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(area, Qt::AlignCenter, text);
    if (!hasSymbol)
        return;
    const qreal middle = area.center().y();
    const std::array<qreal, 2> centres{area.left() + padding * 0.8 + symbolSize / 2,
                                       area.right() - padding * 0.8 - symbolSize / 2};
    for (qreal x : centres) {
        if (pharmacy) {
            drawCross(painter, QPointF(x, middle), symbolSize);
        } else {
            painter.setFont(fixedFont(kEmojiFamily, int(symbolSize)));
            painter.drawText(
                QRectF(x - symbolSize, middle - symbolSize, 2 * symbolSize, 2 * symbolSize),
                Qt::AlignCenter, sign.symbol);
        }
    }
}

} // namespace

QImage renderPicture(const QStringList& emoji, const PictureSign& sign, int variant) {
    if (emoji.isEmpty())
        throw ToolError{u"a picture needs at least one emoji"_s};
    const QColor background = QColor::fromRgb(kBackgrounds[size_t(variant) % kBackgrounds.size()]);
    QImage image = blankImage(QSize(kWidth, kHeight), background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A slightly darker ground under the scene.
    const qreal horizon = kHeight * 0.75;
    painter.fillRect(QRectF(0, horizon, kWidth, kHeight - horizon), background.darker(108));

    const bool hasSign = !sign.text.isEmpty();
    static const QRegularExpression word(u"^[A-Za-z_-]+$"_s);
    if (!hasSign && !sign.symbol.isEmpty())
        throw ToolError{u"the sign has a symbol but no text"_s};
    if (sign.symbol != u"cross" && word.match(sign.symbol).hasMatch())
        throw ToolError{u"unknown sign symbol \""_s + sign.symbol +
                        u"\" (\"cross\" or an emoji)"_s};
    if (hasSign)
        drawSign(painter, sign);

    const qsizetype count = emoji.size();
    const int cell = int(qMin<qsizetype>(hasSign ? kMaxCellUnderSign : kMaxCell,
                                         (kWidth - 2 * kSideMargin) / count));
    const int glyphSize = cell * 86 / 100;
    const QFont font = fixedFont(kEmojiFamily, glyphSize);
    painter.setFont(font);
    const qreal rowWidth = qreal(cell) * qreal(count);
    const qreal left = (kWidth - rowWidth) / 2;
    QList<QRect> glyphAreas;
    for (qsizetype i = 0; i < count; ++i) {
        const qreal centerX = left + cell * (qreal(i) + 0.5);
        // Alternate heights a little so the row reads as a scene, not a list.
        const qreal centerY = horizon - glyphSize * 0.45 + (i % 2 == 0 ? 0 : -glyphSize * 0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 26));
        painter.drawEllipse(QPointF(centerX, horizon + glyphSize * 0.06), glyphSize * 0.42,
                            glyphSize * 0.09);
        const QRectF area(centerX - cell / 2.0, centerY - cell / 2.0, cell, cell);
        painter.setPen(Qt::black);
        painter.drawText(area, Qt::AlignCenter, emoji[i]);
        // Checked above the ground only, where nothing else is drawn.
        glyphAreas.append(area.toAlignedRect().intersected(QRect(0, 0, kWidth, int(horizon) - 1)));
    }
    painter.end();

    // Some emoji are black (a musical note), but a scene without any colour
    // means the font was not drawn in colour.
    int coloured = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const InkCount ink = countInk(image, glyphAreas[i], background);
        if (ink.drawn < glyphSize * glyphSize / 50)
            throw ToolError{u"the emoji "_s + emoji[i] + u" was not drawn"_s};
        coloured += ink.coloured;
    }
    if (coloured < glyphSize * glyphSize / 20)
        throw ToolError{u"\""_s + kEmojiFamily + u"\" did not draw in colour"_s};
    return image;
}

} // namespace marlevo::media
