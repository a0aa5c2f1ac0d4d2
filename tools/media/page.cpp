/*
 * Draws word-wrapped text onto fixed-width images. fixedFont gives every font the same hinting and
 * antialiasing settings, and requireFonts checks up front that the three families resolve to
 * themselves. A TextBlock does all of its layout in the constructor, so its height and natural
 * width are known before anything is painted. A Page keeps a running height: each add records the
 * current height as the element's top and then grows it. Only afterwards does render size the
 * image to the total, paint the backdrop and then paint every element in the order it was added.
 */
#include "page.h"

#include <QFontInfo>
#include <QPainter>
#include <QTextOption>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kDotsPerMeter = 3780; // 96 dpi

} // namespace

QFont fixedFont(QStringView family, int pixelSize, bool bold, bool italic) {
    QFont font(family.toString());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(
        QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

void requireFonts() {
    for (QStringView family :
         {QStringView(kSansFamily), QStringView(kSerifFamily), QStringView(kEmojiFamily)}) {
        // QFontInfo reports the family actually matched, so a different name means Qt fell back to
        // another installed font.
        const QFontInfo info(fixedFont(family, 20));
        if (info.family() != family)
            throw ToolError{u"font \""_s + family + u"\" is not installed (found \""_s +
                            info.family() +
                            u"\"); install fonts-dejavu-core and fonts-noto-color-emoji "
                            u"with scripts/setup-debian.sh"_s};
    }
}

// The layout is held by a shared pointer, so copies of a block, such as the one captured by
// addText, draw the same laid-out text.
TextBlock::TextBlock(const QString& text, const TextStyle& style, qreal width)
    : m_layout(std::make_shared<QTextLayout>(text, style.font))
    , m_color(style.color)
    , m_width(width) {
    QTextOption option(style.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    if (style.boldLabel) {
        const qsizetype colon = text.indexOf(u" : "_s);
        // A label must start the text and sit within its first 40 characters; the bold range of
        // colon + 2 covers the space and the colon, so in "Nom : Jean" (colon 3) the five
        // characters "Nom :" are bold.
        if (colon > 0 && colon < 40) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            m_layout->setFormats({{0, int(colon + 2), bold}});
        }
    }
    const QFontMetricsF metrics(style.font);
    const qreal lineDistance = std::round(metrics.height() * style.lineHeight);
    // Each line gets a slot of lineDistance and the extra space is split above and below the
    // glyphs: a 20 px font height at 1.3 gives 26 px slots with the text 3 px down.
    const qreal leading = std::round((lineDistance - metrics.height()) / 2);
    qreal y = 0;
    m_layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        const qreal indent = first ? style.firstLineIndent : 0;
        line.setLineWidth(width - indent);
        line.setPosition(QPointF(indent, y + leading));
        // The natural width counts the first line's indent, so a box sized to it also fits an
        // indented first line.
        m_naturalWidth = qMax(m_naturalWidth, indent + line.naturalTextWidth());
        y += lineDistance;
    }
    m_layout->endLayout();
    m_height = y;
}

void TextBlock::draw(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setPen(m_color);
    m_layout->draw(&painter, topLeft);
    painter.restore();
}

void Page::add(qreal height, Painter painter) {
    m_elements.append({m_height, std::move(painter)});
    m_height += height;
}

void Page::addText(const TextBlock& block, qreal x) {
    add(block.height(),
        [block, x](QPainter& painter, qreal top) { block.draw(painter, QPointF(x, top)); });
}

QImage blankImage(QSize size, QColor background) {
    // Premultiplied ARGB keeps text antialiasing in grey levels (no subpixel
    // colour fringes), which also quantises well.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(background);
    return image;
}

QImage Page::render() const {
    const QSize size(m_width, int(std::ceil(m_height)));
    QImage image = blankImage(size, m_background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The backdrop is painted first so that every element lands on top of it; spacer elements from
    // addSpace have no painter and are skipped below.
    if (m_backdrop)
        m_backdrop(painter, QSizeF(size));
    for (const Element& element : m_elements) {
        if (element.painter)
            element.painter(painter, element.top);
    }
    painter.end();
    return image;
}

} // namespace marlevo::media
