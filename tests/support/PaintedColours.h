#pragma once
// Colours read back from painted pictures: the contrast ratio of two colours as WCAG 2 defines it
// (relative luminance of sRGB), the colour an area is mostly filled with, and the colour in it that
// stands out most from that fill (the ink of a text drawn on it).
//
//   const QImage image = view->viewport()->grab().toImage();
//   const QColor fill = MostCommonColour(image, textArea);
//   EXPECT_GE(ContrastRatio(StrongestInk(image, textArea, fill), fill), 4.5);

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

inline double RelativeLuminance(const QColor& c)
{
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

inline double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have (the area clipped to the picture).
inline QColor MostCommonColour(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The colour of the area that has the highest contrast with `fill`: where a text is drawn on the
// fill, a pixel its stroke covers whole, so the text's own colour.
inline QColor StrongestInk(const QImage& image, const QRect& area, const QColor& fill)
{
    QColor best = fill;
    double most = 1;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            const double contrast = ContrastRatio(c, fill);
            if (contrast > most) {
                most = contrast;
                best = c;
            }
        }
    return best;
}

inline int CountColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += QColor::fromRgb(image.pixel(x, y)) == colour.toRgb();
    return n;
}

// A clearly red colour: red strong, green and blue at most a third of it.
inline bool IsRed(const QColor& c) { return c.red() >= 120 && 3 * c.green() <= c.red() && 3 * c.blue() <= c.red(); }

// The pixels of the area that are clearly red.
inline int CountRed(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += IsRed(QColor::fromRgb(image.pixel(x, y)));
    return n;
}
