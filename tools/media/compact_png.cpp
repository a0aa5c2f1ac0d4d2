#include "compact_png.h"

#include "media_question.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

constexpr int kPaletteSize = 256;

struct ColorCount {
    QRgb rgb;
    quint64 count;
};

int channel(QRgb rgb, int index) {
    switch (index) {
    case 0:
        return qRed(rgb);
    case 1:
        return qGreen(rgb);
    default:
        return qBlue(rgb);
    }
}

// A range [begin, end) of the colour list.
struct Box {
    qsizetype begin;
    qsizetype end;
    int widestChannel = 0;
    int range = 0;
};

void measure(const std::vector<ColorCount>& colors, Box& box) {
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};
    for (qsizetype i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int value = channel(colors[size_t(i)].rgb, c);
            low[size_t(c)] = std::min(low[size_t(c)], value);
            high[size_t(c)] = std::max(high[size_t(c)], value);
        }
    }
    box.range = -1;
    for (int c = 0; c < 3; ++c) {
        if (high[size_t(c)] - low[size_t(c)] > box.range) {
            box.range = high[size_t(c)] - low[size_t(c)];
            box.widestChannel = c;
        }
    }
}

QList<QRgb> medianCut(std::vector<ColorCount> colors) {
    std::vector<Box> boxes{{0, qsizetype(colors.size())}};
    measure(colors, boxes.front());
    while (boxes.size() < size_t(kPaletteSize)) {
        // Split the box with the widest colour range (the first on a tie).
        Box* widest = nullptr;
        for (Box& box : boxes) {
            if (box.end - box.begin > 1 && (!widest || box.range > widest->range))
                widest = &box;
        }
        if (!widest || widest->range == 0)
            break;
        const int c = widest->widestChannel;
        std::sort(colors.begin() + widest->begin, colors.begin() + widest->end,
                  [c](const ColorCount& a, const ColorCount& b) {
                      const int ca = channel(a.rgb, c);
                      const int cb = channel(b.rgb, c);
                      return ca != cb ? ca < cb : a.rgb < b.rgb;
                  });
        quint64 total = 0;
        for (qsizetype i = widest->begin; i < widest->end; ++i)
            total += colors[size_t(i)].count;
        // Weighted median, leaving at least one colour on each side.
        qsizetype split = widest->begin + 1;
        quint64 below = colors[size_t(widest->begin)].count;
        while (split < widest->end - 1 && below * 2 < total) {
            below += colors[size_t(split)].count;
            ++split;
        }
        Box upper{split, widest->end};
        widest->end = split;
        measure(colors, *widest);
        measure(colors, upper);
        boxes.push_back(upper);
    }
    QList<QRgb> palette;
    for (const Box& box : boxes) {
        std::array<quint64, 3> sum{0, 0, 0};
        quint64 weight = 0;
        for (qsizetype i = box.begin; i < box.end; ++i) {
            const ColorCount& color = colors[size_t(i)];
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += quint64(channel(color.rgb, c)) * color.count;
            weight += color.count;
        }
        const auto mean = [&](int c) { return int((sum[size_t(c)] + weight / 2) / weight); };
        palette.append(qRgb(mean(0), mean(1), mean(2)));
    }
    return palette;
}

int nearest(const QList<QRgb>& palette, QRgb rgb) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(rgb);
        const int dg = qGreen(palette[i]) - qGreen(rgb);
        const int db = qBlue(palette[i]) - qBlue(rgb);
        // Weights of the eye's sensitivity to red, green and blue.
        const int distance = 3 * dr * dr + 6 * dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

QImage toIndexed(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> pixels;
    pixels.reserve(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(line[x] | 0xff000000u);
    }
    std::sort(pixels.begin(), pixels.end());
    std::vector<ColorCount> colors;
    for (QRgb rgb : pixels) {
        if (colors.empty() || colors.back().rgb != rgb)
            colors.push_back({rgb, 0});
        ++colors.back().count;
    }

    QList<QRgb> palette;
    std::vector<uchar> indexOf(colors.size());
    if (colors.size() <= size_t(kPaletteSize)) {
        for (size_t i = 0; i < colors.size(); ++i) {
            palette.append(colors[i].rgb);
            indexOf[i] = uchar(i);
        }
    } else {
        palette = medianCut(colors);
        for (size_t i = 0; i < colors.size(); ++i)
            indexOf[i] = uchar(nearest(palette, colors[i].rgb));
    }

    QImage indexed(image.size(), QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    indexed.setDotsPerMeterX(image.dotsPerMeterX());
    indexed.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = line[x] | 0xff000000u;
            const auto it = std::lower_bound(
                colors.begin(), colors.end(), rgb,
                [](const ColorCount& color, QRgb value) { return color.rgb < value; });
            out[x] = indexOf[size_t(it - colors.begin())];
        }
    }
    return indexed;
}

QByteArray compactPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 0 is zlib's highest compression level for Qt's PNG writer.
    if (!toIndexed(image).save(&buffer, "PNG", 0))
        throw ToolError{u"cannot encode a PNG image"_s};
    return bytes;
}

} // namespace marlevo::media
