/*
 * Draws the passage of a reading question as a picture of its document. renderDocument picks one
 * of seven renderers by documentKind. Each renderer builds a Page from top to bottom by adding
 * spaces, wrapped text blocks and lambdas that draw into a reserved height, optionally sets a
 * backdrop lambda that receives the page size, and returns page.render(). All renderers take their
 * text from originals; letters and e-mails pass it through splitLetter first, and articles through
 * articleParagraphs. The shared constants give a 900-pixel page with a 760-pixel text column
 * between 70-pixel margins.
 */
#include "documents.h"

#include "page.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

// The text column is 900 − 2 × 70 = 760 pixels wide, and most text blocks are wrapped to that
// width at x = kMargin.
constexpr int kPageWidth = 900;
constexpr qreal kMargin = 70;
constexpr qreal kTextWidth = kPageWidth - 2 * kMargin;

const QColor kInk(0x21, 0x25, 0x29);
const QColor kWhite(0xff, 0xff, 0xff);

// Transcript lines with surrounding whitespace trimmed and blank lines dropped. The speaker field
// is ignored, so a document shows only the text.
QStringList originals(const MediaQuestion& question) {
    QStringList lines;
    for (const TranscriptLine& line : question.lines) {
        const QString text = line.text.trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

// Only the font (from fixedFont) and the colour are set; every other TextStyle field keeps its
// default until aligned or a renderer changes it.
TextStyle style(QStringView family, int pixelSize, QColor color, bool bold = false,
                bool italic = false) {
    TextStyle result;
    result.font = fixedFont(family, pixelSize, bold, italic);
    result.color = color;
    return result;
}

// Takes the style by value and returns the changed copy, so it wraps a style(...) call directly,
// as in aligned(style(...), Qt::AlignHCenter).
TextStyle aligned(TextStyle base, Qt::Alignment alignment) {
    base.alignment = alignment;
    return base;
}

// A horizontal rule across [x0, x1].
void addRule(Page& page, qreal x0, qreal x1, qreal thickness, QColor color) {
    // The rule takes exactly `thickness` of vertical space in the page. The lambda captures the
    // coordinates and colour by copy, so it still holds them after addRule returns.
    page.add(thickness, [=](QPainter& painter, qreal top) {
        painter.fillRect(QRectF(x0, top, x1 - x0, thickness), color);
    });
}

// A full-width band of colour holding centred or left-aligned text.
void addBand(Page& page, const QString& text, const TextStyle& textStyle, QColor fill, qreal x0,
             qreal x1, qreal padding) {
    // The text wraps to the band width minus the padding on both sides, but only 0.8 of the
    // padding is used above and below. With padding 34, the text starts 34 pixels in from x0, and
    // the band is 27.2 + text height + 27.2 high.
    const TextBlock block(text, textStyle, x1 - x0 - 2 * padding);
    const qreal height = block.height() + 2 * padding * 0.8;
    page.add(height, [=](QPainter& painter, qreal top) {
        painter.fillRect(QRectF(x0, top, x1 - x0, height), fill);
        block.draw(painter, QPointF(x0 + padding, top + padding * 0.8));
    });
}

// The gap goes only between paragraphs, never before the first or after the last, so callers add
// their own space around the group.
void addParagraphs(Page& page, const QStringList& paragraphs, const TextStyle& textStyle, qreal x,
                   qreal width, qreal gap) {
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            page.addSpace(gap);
        page.addText(TextBlock(paragraphs[i], textStyle, width), x);
    }
}

// Empty check boxes in a form line.
const QRegularExpression& checkboxPattern() {
    // Compiled once. renderForm uses it to spot check-box lines, and addCheckboxes uses it to find
    // the first box and split the labels.
    static const QRegularExpression box(u"[\u25A1\u2610]"_s);
    return box;
}

// True when the text ends, ignoring trailing whitespace, with . ! ? an ellipsis, a closing
// guillemet or a closing parenthesis. splitLetter uses it to tell a closing sentence from a
// signature.
bool endsSentence(const QString& text) {
    static const QRegularExpression end(u"[.!?…»)]\\s*$"_s);
    return end.match(text).hasMatch();
}

// ---------------------------------------------------------------------------

QImage renderNotice(const MediaQuestion& question) {
    const QColor paper(0xff, 0xfb, 0xea);
    const QColor frame(0x26, 0x32, 0x38);
    const QColor accent(0xc6, 0x28, 0x28);
    Page page(kPageWidth, paper);
    // Two frames around the page, a 6-pixel one inset 16 pixels and a 1.5-pixel one inset 28
    // pixels.
    page.setBackdrop([=](QPainter& painter, QSizeF size) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(frame, 6));
        painter.drawRect(QRectF(QPointF(16, 16), size - QSizeF(32, 32)));
        painter.setPen(QPen(frame, 1.5));
        painter.drawRect(QRectF(QPointF(28, 28), size - QSizeF(56, 56)));
    });
    page.addSpace(62);
    page.addText(TextBlock(question.documentHeading,
                           aligned(style(kSansFamily, 34, frame, true), Qt::AlignHCenter),
                           kTextWidth),
                 kMargin);
    page.addSpace(20);
    // A 160-pixel accent rule centred on the page, from x 370 to x 530.
    addRule(page, kPageWidth / 2.0 - 80, kPageWidth / 2.0 + 80, 4, accent);
    page.addSpace(30);
    TextStyle body = style(kSansFamily, 21, kInk);
    body.boldLabel = true;
    addParagraphs(page, originals(question), body, kMargin, kTextWidth, 16);
    page.addSpace(64);
    return page.render();
}

QImage renderLetter(const MediaQuestion& question) {
    const QColor blue(0x1f, 0x4e, 0x79);
    // Splits before any drawing, so the salutation and signature get their own styles and spacing.
    const LetterParts parts = splitLetter(originals(question));
    Page page(kPageWidth, kWhite);
    // A single 8-pixel strip across the top of the page.
    page.setBackdrop([=](QPainter& painter, QSizeF size) {
        painter.fillRect(QRectF(0, 0, size.width(), 8), blue);
    });
    page.addSpace(50);
    page.addText(
        TextBlock(question.documentHeading, style(kSerifFamily, 22, blue, true), kTextWidth),
        kMargin);
    page.addSpace(12);
    addRule(page, kMargin, kPageWidth - kMargin, 1, blue);
    page.addSpace(34);
    const TextStyle body = aligned(style(kSerifFamily, 20, kInk), Qt::AlignJustify);
    // Each part is drawn only when splitLetter found it. The body is justified, and the signature
    // is italic and right-aligned in the column.
    if (!parts.salutation.isEmpty()) {
        page.addText(TextBlock(parts.salutation, body, kTextWidth), kMargin);
        page.addSpace(18);
    }
    addParagraphs(page, parts.body, body, kMargin, kTextWidth, 14);
    if (!parts.signature.isEmpty()) {
        page.addSpace(26);
        page.addText(TextBlock(parts.signature,
                               aligned(style(kSerifFamily, 20, kInk, false, true), Qt::AlignRight),
                               kTextWidth),
                     kMargin);
    }
    page.addSpace(60);
    return page.render();
}

QImage renderEmail(const MediaQuestion& question) {
    const QColor desk(0xe9, 0xec, 0xf1);
    const QColor header(0xf5, 0xf6, 0xf8);
    const QColor line(0xc9, 0xce, 0xd6);
    const QColor grey(0x5f, 0x66, 0x6e);
    constexpr qreal cardX = 30;
    constexpr qreal cardWidth = kPageWidth - 2 * cardX;

    // A mutable copy, because a subject line may be taken out of it before splitLetter sees it.
    QStringList lines = originals(question);
    // Header rows: "Objet : ..." as a field, any other heading as the title.
    QList<TextBlock> rows;
    TextStyle field = style(kSansFamily, 19, kInk);
    field.boldLabel = true;
    const auto isSubject = [](const QString& text) { return text.startsWith(u"Objet"_s); };
    // Heading "Objet : Réunion" gives one field row. A heading such as "Nouveau message", followed
    // by a first line starting with "Objet", gives a bold title row and a field row, and that line
    // leaves the body.
    if (isSubject(question.documentHeading)) {
        rows.append(TextBlock(question.documentHeading, field, kTextWidth));
    } else {
        rows.append(
            TextBlock(question.documentHeading, style(kSansFamily, 22, kInk, true), kTextWidth));
        if (!lines.isEmpty() && isSubject(lines.first()))
            rows.append(TextBlock(lines.takeFirst(), field, kTextWidth));
    }
    // Runs after the subject line has been removed, so the subject can never be taken for the
    // salutation.
    const LetterParts parts = splitLetter(lines);

    Page page(kPageWidth, desk);
    // A white rounded card 30 pixels in from each side, spanning the page height minus 30 pixels
    // at the top and 30 at the bottom.
    page.setBackdrop([=](QPainter& painter, QSizeF size) {
        painter.setPen(QPen(line, 1));
        painter.setBrush(kWhite);
        painter.drawRoundedRect(QRectF(cardX, 30, cardWidth, size.height() - 60), 10, 10);
    });
    page.addSpace(30);
    // Title bar with the three window dots, then the header rows.
    page.add(34, [=](QPainter& painter, qreal top) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(cardX + 0.5, top + 0.5, cardWidth - 1, 40), 10, 10);
        painter.fillPath(bar, QColor(0xdd, 0xe1, 0xe7));
        const QColor dots[] = {{0xec, 0x6a, 0x5e}, {0xf4, 0xbf, 0x4f}, {0x61, 0xc5, 0x54}};
        for (int i = 0; i < 3; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dots[i]);
            painter.drawEllipse(QPointF(cardX + 24 + i * 20, top + 17), 6, 6);
        }
    });
    // The header height is 24, plus the row height and 6 for each row, plus 18. For example, two
    // 30-pixel rows give 24 + 36 + 36 + 18 = 114. The rows are drawn from 20 pixels below the
    // block's top.
    qreal headerHeight = 24;
    for (const TextBlock& row : rows)
        headerHeight += row.height() + 6;
    headerHeight += 18;
    page.add(headerHeight, [=](QPainter& painter, qreal top) {
        painter.fillRect(QRectF(cardX + 1, top, cardWidth - 2, headerHeight), header);
        // A 1-pixel line along the bottom edge of the header separates it from the body.
        painter.fillRect(QRectF(cardX + 1, top + headerHeight - 1, cardWidth - 2, 1), line);
        qreal y = top + 20;
        for (const TextBlock& row : rows) {
            row.draw(painter, QPointF(kMargin, y));
            y += row.height() + 6;
        }
    });
    page.addSpace(30);
    const TextStyle body = style(kSansFamily, 19, kInk);
    if (!parts.salutation.isEmpty()) {
        page.addText(TextBlock(parts.salutation, body, kTextWidth), kMargin);
        page.addSpace(16);
    }
    addParagraphs(page, parts.body, body, kMargin, kTextWidth, 14);
    if (!parts.signature.isEmpty()) {
        page.addSpace(22);
        page.addText(
            TextBlock(parts.signature, style(kSansFamily, 19, grey, false, true), kTextWidth),
            kMargin);
    }
    // The 30 equals the bottom inset of the card in the backdrop. The 36 is the room left inside
    // the card below the last text.
    page.addSpace(36 + 30);
    return page.render();
}

// Case-insensitive, with Unicode rules for \d and \b. Matches include "12 €", "20 %", "gratuit",
// "Tél", an "@", five space-separated two-digit groups, and a 3-4 digit group joined by a hyphen.
bool isHighlighted(const QString& line) {
    // Prices, rates, free offers and contact details stand out on a flyer.
    static const QRegularExpression key(
        u"\\d\\s*[€$]|%|gratuit|\\bTél|@|\\b\\d{2}( \\d{2}){4}\\b|\\d{3}-\\d{4}"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return key.match(line).hasMatch();
}

QImage renderAdvertisement(const MediaQuestion& question) {
    const QColor orange(0xe8, 0x59, 0x0c);
    const QColor marker(0xff, 0xf3, 0xbf);
    const QColor markerEdge(0xf5, 0x9f, 0x00);
    Page page(kPageWidth, kWhite);
    page.setBackdrop([=](QPainter& painter, QSizeF size) {
        QPen dashed(orange, 3, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(14, 14), size - QSizeF(28, 28)));
    });
    page.addSpace(26);
    // The band is inset 26 pixels on both sides with 34 pixels of padding, so the heading wraps at
    // 900 − 52 − 68 = 780 pixels.
    addBand(page, question.documentHeading,
            aligned(style(kSansFamily, 32, kWhite, true), Qt::AlignHCenter), orange, 26,
            kPageWidth - 26, 34);
    page.addSpace(30);
    const QStringList lines = originals(question);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            page.addSpace(18);
        TextStyle textStyle =
            i == 0 ? style(kSansFamily, 23, kInk, true) : style(kSansFamily, 21, kInk);
        // The first line is always bold and plain, even when it matches isHighlighted.
        if (!isHighlighted(lines[i]) || i == 0) {
            page.addText(TextBlock(lines[i], textStyle, kTextWidth), kMargin);
            continue;
        }
        constexpr qreal pad = 10;
        // The text is narrowed by 2 × 10 pixels. The marker area then reaches 10 pixels outside
        // the column on each side while the text stays inside it, and a 6-pixel edge strip is
        // drawn down its left side.
        const TextBlock block(lines[i], textStyle, kTextWidth - 2 * pad);
        page.add(block.height() + 2 * pad, [=](QPainter& painter, qreal top) {
            const QRectF area(kMargin - pad, top, kTextWidth + 2 * pad, block.height() + 2 * pad);
            painter.fillRect(area, marker);
            painter.fillRect(QRectF(area.left(), area.top(), 6, area.height()), markerEdge);
            block.draw(painter, QPointF(kMargin + pad, top + pad));
        });
    }
    page.addSpace(48);
    return page.render();
}

QImage renderArticle(const MediaQuestion& question) {
    const QColor newsprint(0xfc, 0xfb, 0xf7);
    const QColor black(0x11, 0x11, 0x11);
    Page page(kPageWidth, newsprint);
    page.addSpace(44);
    // A double rule: 5 pixels thick, a 5-pixel gap, then 1 pixel.
    addRule(page, kMargin, kPageWidth - kMargin, 5, black);
    page.addSpace(5);
    addRule(page, kMargin, kPageWidth - kMargin, 1, black);
    page.addSpace(26);
    page.addText(
        TextBlock(question.documentHeading, style(kSerifFamily, 34, black, true), kTextWidth),
        kMargin);
    page.addSpace(18);
    addRule(page, kMargin, kPageWidth - kMargin, 1, black);
    page.addSpace(28);
    // Ragged right: justified lines of a narrow column open wide gaps.
    const QStringList paragraphs = articleParagraphs(originals(question), question.paragraphs);
    const TextStyle lead = style(kSerifFamily, 19, black, true);
    TextStyle body = style(kSerifFamily, 19, kInk);
    // Only the body paragraphs get the 28-pixel first-line indent. The first paragraph is the bold
    // lead, without an indent.
    body.firstLineIndent = 28;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            page.addSpace(14);
        page.addText(TextBlock(paragraphs[i], i == 0 ? lead : body, kTextWidth), kMargin);
    }
    page.addSpace(56);
    return page.render();
}

// "Je souhaite ... : □ oui □ non": the question, then each box drawn with its
// label on one row. A label too long for the rest of the row goes to the next
// row; one too long for a whole row wraps its own text beside its box.
void addCheckboxes(Page& page, const QString& line, const TextStyle& textStyle) {
    // The caller must have checked that the line contains a box, otherwise first would be -1. "Je
    // souhaite : □ oui □ non" gives the question "Je souhaite :" and the labels "oui" and "non".
    const QRegularExpression& box = checkboxPattern();
    const qsizetype first = line.indexOf(box);
    const QString question = line.left(first).trimmed();
    const QStringList labels = line.mid(first).split(box, Qt::SkipEmptyParts);
    if (!question.isEmpty()) {
        page.addText(TextBlock(question, textStyle, kTextWidth), kMargin);
        page.addSpace(10);
    }
    // The box side is the font ascent, rounded. Labels wrap to the column minus the box and its
    // gap.
    const qreal boxSize = std::round(QFontMetricsF(textStyle.font).ascent());
    constexpr qreal boxGap = 10;
    constexpr qreal optionGap = 36;
    struct Placed {
        TextBlock label;
        QPointF topLeft;
    };
    QList<Placed> placed;
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const QString& text : labels) {
        const QString label = text.trimmed();
        if (label.isEmpty())
            continue;
        const TextBlock block(label, textStyle, kTextWidth - boxSize - boxGap);
        const qreal width = boxSize + boxGap + block.naturalWidth();
        // The x > 0 test keeps an over-wide label on its own row instead of leaving an empty row
        // before it. For example, with a 15-pixel box and 300-pixel labels, each option is 325
        // wide and advances x by 361. The third option would end at 722 + 325 > 760, so it starts
        // a new row 8 pixels below the tallest label of the row.
        if (x > 0 && x + width > kTextWidth) {
            x = 0;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        placed.append({block, QPointF(x, y)});
        rowHeight = qMax(rowHeight, block.height());
        x += boxSize + boxGap + block.naturalWidth() + optionGap;
    }
    // As TextBlock spaces its lines.
    const qreal lineHeight =
        std::round(QFontMetricsF(textStyle.font).height() * textStyle.lineHeight);
    const QColor border(0x5a, 0x66, 0x73);
    // The reserved height runs to the bottom of the last row: its y offset plus its tallest label.
    page.add(y + rowHeight, [=](QPainter& painter, qreal top) {
        for (const Placed& option : placed) {
            const QPointF at(kMargin + option.topLeft.x(), top + option.topLeft.y());
            // The box sits on the first line of its label, centred on it.
            const QRectF square(at.x(), at.y() + (lineHeight - boxSize) / 2, boxSize, boxSize);
            painter.setPen(QPen(border, 1.5));
            painter.setBrush(kWhite);
            painter.drawRoundedRect(square, 3, 3);
            option.label.draw(painter, QPointF(at.x() + boxSize + boxGap, at.y()));
        }
    });
}

QImage renderForm(const MediaQuestion& question) {
    const QColor paper(0xf4, 0xf6, 0xfa);
    const QColor navy(0x1f, 0x3a, 0x5f);
    const QColor border(0x9a, 0xa5, 0xb1);
    Page page(kPageWidth, paper);
    addBand(page, question.documentHeading, style(kSansFamily, 28, kWhite, true), navy, 0,
            kPageWidth, kMargin - 20);
    page.addSpace(30);
    const TextStyle body = style(kSansFamily, 19, kInk);
    const TextStyle label = style(kSansFamily, 17, navy, true);
    // Three or more underscores mark a line with input fields. Two or more whitespace characters
    // separate its fields, so fields joined by a single space stay one field.
    static const QRegularExpression blank(u"_{3,}"_s);
    static const QRegularExpression fieldGap(u"\\s{2,}"_s);
    const QRegularExpression& checkbox = checkboxPattern();
    // Puts 14 pixels between lines but none before the first.
    bool first = true;
    for (const QString& line : originals(question)) {
        if (!first)
            page.addSpace(14);
        first = false;
        // Check boxes are tested first, so a line with both boxes and underscores is drawn as
        // check boxes.
        if (line.contains(checkbox)) {
            addCheckboxes(page, line, body);
            continue;
        }
        if (!line.contains(blank)) {
            page.addText(TextBlock(line, body, kTextWidth), kMargin);
            continue;
        }
        // "Nom : ____   Prénom : ____": labelled empty boxes, two a row.
        constexpr qreal gap = 24;
        // (760 − 24) / 2 = 368 pixels per column, so the second column starts at kMargin + 392.
        constexpr qreal columnWidth = (kTextWidth - gap) / 2;
        constexpr qreal boxHeight = 40;
        // "Nom : ____   Prénom : ____" gives two fields. Removing the underscores, the surrounding
        // spaces and the final colon leaves the labels "Nom" and "Prénom".
        const QStringList fields = line.split(fieldGap, Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < fields.size(); i += 2) {
            QList<TextBlock> labels;
            for (qsizetype j = i; j < qMin(i + 2, fields.size()); ++j) {
                QString name = fields[j];
                name.remove(blank);
                name = name.trimmed();
                if (name.endsWith(u':'))
                    name.chop(1);
                labels.append(TextBlock(name.trimmed(), label, columnWidth));
            }
            // The row height comes from the first label of the pair. A field left over from an odd
            // count gets a row with one column.
            const qreal rowHeight = labels.first().height() + 4 + boxHeight;
            if (i > 0)
                page.addSpace(12);
            page.add(rowHeight, [=](QPainter& painter, qreal top) {
                for (qsizetype j = 0; j < labels.size(); ++j) {
                    const qreal x = kMargin + qreal(j) * (columnWidth + gap);
                    labels[j].draw(painter, QPointF(x, top));
                    painter.setPen(QPen(border, 1.5));
                    painter.setBrush(kWhite);
                    painter.drawRoundedRect(
                        QRectF(x, top + labels[j].height() + 4, columnWidth, boxHeight), 4, 4);
                }
            });
        }
    }
    page.addSpace(44);
    return page.render();
}

QImage renderMessage(const MediaQuestion& question) {
    const QColor wallpaper(0xe7, 0xed, 0xf1);
    const QColor bar(0x2e, 0x6f, 0x63);
    const QColor bubble(0xff, 0xff, 0xff);
    const QColor shadow(0xc4, 0xcd, 0xd4);
    Page page(kPageWidth, wallpaper);
    addBand(page, question.documentHeading, style(kSansFamily, 24, kWhite, true), bar, 0,
            kPageWidth, kMargin - 20);
    page.addSpace(30);
    constexpr qreal padX = 20;
    constexpr qreal padY = 14;
    constexpr qreal left = 44;
    constexpr qreal maxText = 640;
    const QStringList lines = originals(question);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            page.addSpace(12);
        const TextBlock text(lines[i], style(kSansFamily, 20, kInk), maxText);
        const bool last = i == lines.size() - 1;
        // The bubble fits the text's natural width plus 20 pixels of padding on each side, so it
        // is at most 640 + 40 wide. It starts 44 pixels from the left.
        const QRectF box(left, 0, text.naturalWidth() + 2 * padX, text.height() + 2 * padY);
        // The extra 2 pixels make room for the shadow, which is drawn 2 pixels lower than the
        // bubble.
        page.add(box.height() + 2, [=](QPainter& painter, qreal top) {
            const QRectF area = box.translated(0, top);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(area.translated(0, 2), 16, 16);
            painter.setBrush(bubble);
            painter.drawRoundedRect(area, 16, 16);
            if (last) {
                // The tail of the last bubble of the conversation.
                QPainterPath tail;
                tail.moveTo(area.left() + 4, area.bottom() - 22);
                tail.lineTo(area.left() - 12, area.bottom());
                tail.lineTo(area.left() + 22, area.bottom());
                tail.closeSubpath();
                painter.fillPath(tail, bubble);
            }
            text.draw(painter, QPointF(area.left() + padX, area.top() + padY));
        });
    }
    page.addSpace(40);
    return page.render();
}

} // namespace

// Empty counts return the lines unchanged. Counts {2, 1} with three lines give ["s1 s2", "s3"].
// Counts {2, 2} with three lines throw.
QStringList articleParagraphs(const QStringList& sentences, const QList<int>& counts) {
    if (counts.isEmpty())
        return sentences;
    qsizetype total = 0;
    for (int count : counts) {
        // This also rejects the -1 that readPaper stores for a count that is not a whole number.
        if (count <= 0)
            throw ToolError{u"document.paragraphs holds "_s + QString::number(count) +
                            u": each paragraph counts at least one transcript line"_s};
        total += count;
    }
    if (total != sentences.size())
        throw ToolError{u"document.paragraphs counts "_s + QString::number(total) +
                        u" transcript lines, the transcript has "_s +
                        QString::number(sentences.size())};
    QStringList paragraphs;
    qsizetype next = 0;
    for (int count : counts) {
        paragraphs.append(sentences.mid(next, count).join(u' '));
        next += count;
    }
    return paragraphs;
}

LetterParts splitLetter(const QStringList& lines) {
    constexpr qsizetype kShortLine = 80;
    LetterParts parts;
    parts.body = lines;
    // The first line becomes the salutation only when it ends with a comma, has at most 80
    // characters and is not the only line.
    if (parts.body.size() > 1 && parts.body.first().endsWith(u',') &&
        parts.body.first().size() <= kShortLine)
        parts.salutation = parts.body.takeFirst();
    // With fewer than two body lines, no signature is taken, so a one-paragraph letter keeps its
    // whole text.
    if (parts.body.size() < 2)
        return parts;
    // A sentence ends at . ! or ? but not after an initial or "M." (Monsieur).
    static const QRegularExpression sentenceEnd(u"(?<!\\b[A-Z])[.!?]\\s+"_s);
    QString& last = parts.body.last();
    // A whole short last line that is neither a sentence nor contains one is taken as the
    // signature.
    if (last.size() <= kShortLine && !endsSentence(last) && !last.contains(sentenceEnd)) {
        parts.signature = parts.body.takeLast();
        return parts;
    }
    // "... salutations distinguées. Clara Meunier": the words after the last
    // sentence, when they do not form a sentence themselves.
    qsizetype tailStart = -1;
    // Keeps the end of the last match. In "Cordialement. Le directeur", tailStart points just past
    // ". ", giving the tail "Le directeur".
    for (auto it = sentenceEnd.globalMatch(last); it.hasNext();)
        tailStart = it.next().capturedEnd();
    if (tailStart <= 0)
        return parts;
    const QString tail = last.mid(tailStart).trimmed();
    // The tail is kept in the body when it is empty, longer than 80 characters, ends like a
    // sentence, or does not start with a capital letter.
    if (tail.isEmpty() || tail.size() > kShortLine || endsSentence(tail) || !tail.front().isUpper())
        return parts;
    parts.signature = tail;
    // last is a reference into parts.body, so this shortens the last paragraph itself, for example
    // to "Cordialement.".
    last = last.left(tailStart).trimmed();
    return parts;
}

// The kind is matched exactly, with case, against the seven names.
QImage renderDocument(const MediaQuestion& question) {
    const QString& kind = question.documentKind;
    if (kind == u"notice")
        return renderNotice(question);
    if (kind == u"letter")
        return renderLetter(question);
    if (kind == u"email")
        return renderEmail(question);
    if (kind == u"advertisement")
        return renderAdvertisement(question);
    if (kind == u"article")
        return renderArticle(question);
    if (kind == u"form")
        return renderForm(question);
    if (kind == u"message")
        return renderMessage(question);
    throw ToolError{u"unknown document kind \""_s + kind + u'"'};
}

} // namespace marlevo::media
