/*
 * Calculates the sizes, frames and outlines of conversation rows from plain numbers and text.
 * Messages and time rows get their sizes differently: messages from measured text, time rows from
 * a fixed width per character. Both then go through LayoutSMSCell, whose bubble rectangle and tail
 * side are what MakeBubble needs. Nothing is stored between calls.
 */
#include "SMSBubbleGeometry.h"

#include "app/ShownText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHanWidth = 20;
constexpr float kOtherWidth = 11;
constexpr float kLineWidth = 370;
constexpr double kLineHeight = 18;
constexpr double kOneLineHeight = 40;
constexpr double kTail = 10;
constexpr double kMinWrapWidth = 60;

// Surrogates lie outside the range, so a character made of two UTF-16 units counts as 22.
bool IsHan(char16_t c) { return c >= 0x4E01 && c <= 0x9FFE; }

}  // namespace

// A cell 500 wide gives 370, one of 300 gives 265, and one of 80 gives 60 instead of 45.
double SMSWrapWidth(double cellWidth) { return std::clamp(cellWidth - 35, kMinWrapWidth, double(kLineWidth)); }

// Rounding up keeps a fractional height from cutting the last line: 17.2 gives 38.
double SMSMessageRowHeight(double textHeight) { return std::ceil(textHeight) + 20; }

QString SMSShownText(QStringView whole)
{
    // The view below points into this string, so it must be kept in a local variable.
    const QString bounded = ShownTextPrefix(whole);
    const QStringView text(bounded);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // Skips the line feed of a \r\n pair, which would otherwise produce two breaks.
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += QChar::LineSeparator;
        } else if (c == u'\n') {
            out += QChar::LineSeparator;
        } else {
            out += c;
        }
    }
    return out;
}

float SMSRowHeight(QStringView text)
{
    double height = kOneLineHeight;
    float width = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (IsHan(c)) {
            width += kHanWidth;
        } else if (c == u'\n') {
            height += kLineHeight;
        } else {
            width += kOtherWidth;
        }
    }
    // Whole lines at once: the same as taking 370 away while more than 370 is left.
    if (width > kLineWidth) {
        // The first line is already in the starting height, hence the minus one. 37 Han characters
        // are 740 wide and add one line, giving 58; 38 are 760 wide and add two, giving 76.
        const double lines = std::ceil(double(width) / kLineWidth) - 1;
        height += lines * kLineHeight;
    }
    return static_cast<float>(height);
}

float SMSTextWidth(QStringView text)
{
    float width = 0;
    for (QChar ch : text) {
        width += IsHan(ch.unicode()) ? kHanWidth : kOtherWidth;
        // The total can only grow, so the rest of the text need not be read.
        if (width >= kLineWidth) return kLineWidth;
    }
    return width;
}

SMSCellLayout LayoutSMSCell(quint64 alignment, qint32 nType, float w, const QRectF& cell)
{
    const double fw = cell.width();
    const double fh = cell.height();
    SMSCellLayout out;
    if (alignment == 0) {
        out.TextFrame = QRectF(15, 10, w, fh - 20);
        out.HasBubble = true;
        // For w = 100 the text spans 15 to 115 and the bubble 10 to 120, which leaves 5 on either
        // side.
        out.Bubble = QRectF(10, 5, double(w) + 10, fh - 10);
        out.TailPosition = SMSTAIL_LEFT;
    } else if (alignment == 1) {
        // In a cell 400 wide with w = 100, the bubble spans 275 to 390 and the text 280 to 380.
        // The larger gap is on the tail side.
        const float wide = w + 15.0f;
        out.TextFrame = QRectF(fw - w - 20, 10, w, fh - 20);
        out.HasBubble = true;
        out.Bubble = QRectF(fw - wide - 10, 0, wide, fh);
        out.TailPosition = SMSTAIL_RIGHT;
    } else if (nType == 0) {
        out.TextFrame = QRectF(15, cell.y() - 5, double(w) - 20, fh - 20);
    } else {
        out.TextFrame = QRectF(fw - w + 5, cell.y() - 5, double(w) - 20, fh - 20);
    }
    return out;
}

std::vector<OutlineStep> MakeBubble(const QRectF& r, double corner, int position)
{
    const double minX = r.left();
    const double maxX = r.left() + r.width();
    const double minY = r.top();  // y-up: top() is the smallest y
    const double maxY = r.top() + r.height();
    const double h = r.height();
    const double shorter = std::min(r.width(), r.height());
    // Limiting the radius to half the shorter side keeps opposite corner arcs from overlapping.
    const double radius = corner <= 0 ? 0 : std::min(corner, shorter / 2);

    const QPointF lt(minX + radius, maxY - radius);
    const QPointF rt(maxX - radius, maxY - radius);
    const QPointF rb(maxX - radius, minY + radius);
    const QPointF lb(minX + radius, minY + radius);

    double lower = 0;
    double upper = 0;
    if (h <= 30) {
        // For h = 30 and radius 5, k is 5 and the tail's base runs from 10 to 20 above the bottom.
        // A small h makes k negative, and the base is still 10 high.
        const double k = (h - 2 * radius - kTail) / 2;
        lower = minY + radius + k;
        upper = maxY - radius - k;
    } else {
        // For h = 90 and radius 5, k is 80 / 30, about 2.7, so the base starts about 7.7 above the
        // bottom.
        const double k = std::min((h - 2 * radius) / 30, 10.0);
        lower = minY + radius + k;
        upper = lower + kTail;
    }
    const bool left = position == SMSTAIL_LEFT;
    const QPointF tip(left ? minX - kTail : maxX + kTail, (lower + upper) / 2);

    const auto move = OutlineStep::MoveTo;
    const auto line = OutlineStep::LineTo;
    // Angles are in degrees with y growing upwards, so each arc's falling angle means clockwise; 0
    // to 270 stands for 360 to 270.
    const OutlineStep leftTop = OutlineStep::ArcAround(lt, radius, 180, 90);
    const OutlineStep rightTop = OutlineStep::ArcAround(rt, radius, 90, 0);
    const OutlineStep rightBottom = OutlineStep::ArcAround(rb, radius, 0, 270);
    const OutlineStep leftBottom = OutlineStep::ArcAround(lb, radius, -90, -180);
    const OutlineStep close = OutlineStep::Closing();
    if (left) {
        // From a left tip, clockwise means going up first, so the base is entered at its upper
        // end. From a right tip it is entered at the lower end, and the corners follow from there.
        return {move(tip), line({minX, upper}), leftTop, rightTop, rightBottom, leftBottom, line({minX, lower}), close};
    }
    return {move(tip), line({maxX, lower}), rightBottom, leftBottom, leftTop, rightTop, line({maxX, upper}), close};
}
