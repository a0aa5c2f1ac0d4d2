#pragma once

#include "media_question.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QTextLayout>

#include <functional>
#include <memory>

class QPainter;

namespace marlevo::media {

// Font families the images are drawn with; requireFonts() checks that they
// are installed so that rendering never falls back to the machine's default.
inline constexpr auto kSansFamily = u"DejaVu Sans";
inline constexpr auto kSerifFamily = u"DejaVu Serif";
inline constexpr auto kEmojiFamily = u"Noto Color Emoji";

void requireFonts();

// A font of the given family at a pixel size, with fixed rendering hints.
QFont fixedFont(QStringView family, int pixelSize, bool bold = false, bool italic = false);

struct TextStyle {
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal lineHeight = 1.3; // line distance as a multiple of the font height
    qreal firstLineIndent = 0;
    // When set, the part of the text up to and including the first " : " is bold.
    bool boldLabel = false;
};

// One word-wrapped paragraph laid out for a fixed width.
class TextBlock {
public:
    TextBlock(const QString& text, const TextStyle& style, qreal width);

    qreal height() const { return m_height; }
    qreal width() const { return m_width; }
    // Width of the widest line (for boxes that hug their text).
    qreal naturalWidth() const { return m_naturalWidth; }
    void draw(QPainter& painter, QPointF topLeft) const;

private:
    std::shared_ptr<QTextLayout> m_layout;
    QColor m_color;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_naturalWidth = 0;
};

// A page built from top to bottom: each element reserves its height and later
// paints itself at its position. The page height follows the content.
class Page {
public:
    using Painter = std::function<void(QPainter&, qreal top)>;
    using Backdrop = std::function<void(QPainter&, QSizeF size)>;

    Page(int width, QColor background)
        : m_width(width)
        , m_background(background) {}

    int width() const { return m_width; }
    void setBackdrop(Backdrop backdrop) { m_backdrop = std::move(backdrop); }
    void add(qreal height, Painter painter);
    void addSpace(qreal height) { add(height, {}); }
    // A text block at horizontal offset x.
    void addText(const TextBlock& block, qreal x);

    QImage render() const;

private:
    struct Element {
        qreal top;
        Painter painter;
    };
    int m_width;
    QColor m_background;
    Backdrop m_backdrop;
    QList<Element> m_elements;
    qreal m_height = 0;
};

// A blank opaque image with fixed metadata (96 dpi), ready to paint on.
QImage blankImage(QSize size, QColor background);

} // namespace marlevo::media
