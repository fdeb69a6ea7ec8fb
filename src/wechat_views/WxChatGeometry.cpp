/*
 * Turns messages and cell sizes into text estimates, row heights, frames and the bubble outline,
 * in coordinates whose y grows upwards. WxContentKindOf sorts message kinds into the layout groups
 * that both WxMessageRowHeight and WxMessageFrames switch on, so a new group needs a case in each.
 * Text frames fill the row height they are given, while the other groups take their height from
 * the content or the card. WxBubbleOutline understands the position numbers that WxMessageFrames
 * sets.
 */
#include "WxChatGeometry.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

#include "app/AppImages.h"
#include "app/NSLanguageText.h"
#include "app/ShownText.h"
#include "bridge/WxRecordObjects.h"

namespace {

constexpr char16_t kHanFirst = 0x4E00;
constexpr char16_t kHanLast = 0x9FFF;

bool IsWideUnit(char16_t c) { return c > kHanFirst && c < kHanLast; }

double Truncated(double v) { return std::trunc(v); }

}  // namespace

// ---- texts --------------------------------------------------------------------------------------

float getFontPixelWidth(QStringView text)
{
    // Counts UTF-16 units, 18 for a wide one and 11 for any other: two narrow and one wide give
    // 40, and a surrogate pair counts as two narrow ones. A line break counts 11 here too.
    float width = 0;
    for (QChar c : text) width += IsWideUnit(c.unicode()) ? 18.f : 11.f;
    return std::min(width, float(kWxTextCap));
}

// An estimate: 80 for one line, plus 18 for each line break and each further line of width. The
// width runs on across breaks, so 30 narrow units (330) and one break give 80 + 18 + 18 = 116.
float WxTextRowHeight(QStringView text)
{
    double height = 40;
    double width = 0;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (IsWideUnit(c)) width += 18;
        else if (c == u'\n') height += 18;
        else width += 11;
    }
    // Whole lines of 250 at once: a long text costs no loop per line.
    if (width > kWxTextCap) {
        // A width of 600 leaves 350 beyond the first line, which is 1.4 lines, rounded up to 2,
        // and adds 36; exactly 250 adds nothing.
        const double lines = std::ceil((width - kWxTextCap) / kWxTextCap);
        height += 18 * lines;
    }
    return float(40 + height);
}

// Minutes do not roll over into hours: 3725 seconds give 62 minutes and 5 seconds.
WxCallLength SplitCallLength(qint64 seconds)
{
    if (seconds <= 0) return {};
    return {seconds / 60, seconds % 60};
}

QString WxCallLine(qint64 callTime)
{
    if (callTime < 1) return NSLanguageText::TitleText("WXSMSCancel");
    const WxCallLength l = SplitCallLength(callTime);
    return QStringLiteral("%1:%2:%3").arg(NSLanguageText::TitleText("WXSMSTimeLength")).arg(l.Minutes).arg(l.Seconds);
}

QString WxDisplayText(const NSWXChatSMSData& message)
{
    if (message.eType == WXMSG_CALL) return WxCallLine(message.Details().CallTime);
    return message.Content;
}

QString WxShownText(const NSWXChatSMSData& message) { return ShownTextPrefix(WxDisplayText(message)); }

QString WxRedPacketImage(qint64 edition)
{
    return edition == 1 ? QStringLiteral("wx_Redpack.png") : QStringLiteral("redpack_cf.png");
}

// ---- rows ---------------------------------------------------------------------------------------

QSize WxShownPictureSize(const QSize& natural)
{
    if (!natural.isValid() || natural.isEmpty()) return natural;
    if (natural.width() <= kWxPictureBox.width() && natural.height() <= kWxPictureBox.height()) return natural;
    // Pictures are only ever scaled down. The short side of a very long, thin one could round to
    // zero, and the minimum of 1 keeps the size from becoming empty.
    return natural.scaled(kWxPictureBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

float WxMessageRowHeight(const NSWXChatSMSData& message, const WxPictureSize& pictureSize, qint64 edition)
{
    // Returns -1 when the size cannot be told (no path, no size function or an invalid size),
    // which selects the fallback height. A picture shown 120 tall gives a row of 160.
    const auto shownHeight = [&](const QString& path) -> int {
        if (path.isEmpty() || !pictureSize) return -1;
        const QSize s = WxShownPictureSize(pictureSize(path));
        return s.isValid() ? s.height() : -1;
    };
    switch (WxContentKindOf(message.eType)) {
    case WxContentKind::Picture: {
        const int h = shownHeight(message.Content);
        return h < 0 ? 40.f : float(40 + h);
    }
    case WxContentKind::Video: {
        const int h = shownHeight(message.Content);
        // A video of unknown size still keeps 100 for its content, where a picture of unknown size
        // keeps nothing.
        return h < 0 ? 140.f : float(40 + h);
    }
    case WxContentKind::RedPacket: {
        const QSize s = AppImageSize(WxRedPacketImage(edition));
        return float(40 + (s.isValid() ? s.height() : 0));
    }
    case WxContentKind::ContactCard:
    // Fixed whatever the texts need; the extra height of a link card with large fonts comes from
    // WxLinkCardHeight and is not in this figure.
    case WxContentKind::LinkCard: return 140.f;
    case WxContentKind::Text: break;
    }
    // Stickers, voice messages, locations, calls and kinds without a layout of their own are all
    // sized by their text here.
    return WxTextRowHeight(WxShownText(message));
}

// ---- frames -------------------------------------------------------------------------------------

WxContentKind WxContentKindOf(qint64 kind)
{
    switch (kind) {
    case WXMSG_PICTURE: return WxContentKind::Picture;
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO: return WxContentKind::Video;
    case WXMSG_RED_PACKET: return WxContentKind::RedPacket;
    case WXMSG_CARD: return WxContentKind::ContactCard;
    case WXMSG_LINK: return WxContentKind::LinkCard;
    default: return WxContentKind::Text;
    }
}

namespace {

// Lines of a text that can show in a column height (0 for a font without height).
int LinesIn(double height, double line)
{
    // Negated comparisons make NaN return 0 as well. The small addend below keeps a quotient such
    // as 2.9999999999 from losing a line that fits.
    if (!(line > 0) || !(height > 0)) return 0;
    return int(std::floor(height / line + 1e-9));
}

// What the texts of a link card need of its column: one line of each text present.
double LinkColumnNeed(const WxLinkCardText& t)
{
    // The gap counts only between two texts that are both present; a text without lines or line
    // height needs nothing.
    const bool title = t.titleLines > 0 && t.titleLine > 0;
    const bool text = t.textLines > 0 && t.textLine > 0;
    return (title ? t.titleLine : 0) + (title && text ? kWxCardTextGap : 0) + (text ? t.textLine : 0);
}

// The column of a card's texts: from below the bubble's top margin down to the strip's margin.
double LinkColumnHeight(double bubbleHeight)
{
    return bubbleHeight - kWxCardTopMargin - kWxCardStripMargin - kWxCardStripHeight;
}

// Shares the column in three steps: one title line, then as many description lines as fit, then
// further title lines. Suppose 80 is left after the gap, for a title of 3 lines at 20 and a
// description of 2 at 15: the title takes 20, the description 30, and the remaining 30 gives the
// title a second line. The first title line is placed without a check, relying on a card height
// from WxLinkCardHeight.
void LayOutLinkTexts(const QRectF& b, const WxLinkCardText& t, WxCellFrames& f)
{
    const double column = LinkColumnHeight(b.height());
    const bool hasTitle = t.titleLines > 0 && t.titleLine > 0;
    const bool hasText = t.textLines > 0 && t.textLine > 0;
    int titleLines = hasTitle ? 1 : 0;
    double used = titleLines * t.titleLine + (hasTitle && hasText ? kWxCardTextGap : 0);
    const int textLines = hasText ? std::min(t.textLines, LinesIn(column - used, t.textLine)) : 0;
    used += textLines * t.textLine;
    // Room the description leaves goes to the title.
    if (hasTitle) {
        const int more = std::min(t.titleLines - 1, LinesIn(column - used, t.titleLine));
        titleLines += std::max(0, more);
    }
    const double x = b.x() + 20;
    const double top = b.y() + b.height() - kWxCardTopMargin;  // y-up: the column's top edge
    const double titleHeight = titleLines * t.titleLine;
    if (titleLines > 0) f.cardTitle = QRectF(x, top - titleHeight, kWxCardTextWidth, titleHeight);
    // Worked downwards from the column's top, so each frame's y is its upper edge minus its
    // height. A text that got no line keeps its default frame.
    const double textTop = top - titleHeight - (titleLines > 0 && textLines > 0 ? kWxCardTextGap : 0);
    const double textHeight = textLines * t.textLine;
    if (textLines > 0) f.cardText = QRectF(x, textTop - textHeight, kWxCardTextWidth, textHeight);
    f.cardTitleLines = titleLines;
    f.cardTextLines = textLines;
}

}  // namespace

// The reverse of LinkColumnHeight: it adds back the margins and the strip, so that the column of
// the resulting bubble holds one line of each text present. The result is rounded up and never
// falls below the normal card height.
double WxLinkCardHeight(const WxLinkCardText& text)
{
    // The bubble is 10 taller than the content.
    const double need = LinkColumnNeed(text) + kWxCardTopMargin + kWxCardStripMargin + kWxCardStripHeight - 10;
    return std::max(kWxCardSize.height(), std::ceil(need));
}

WxCellFrames WxMessageFrames(const WxCellInput& in)
{
    WxCellFrames f;
    f.kind = WxContentKindOf(in.eType);
    const double wc = in.width;
    const double hc = in.height;
    const double wi = Truncated(wc);
    // Received content starts at a fixed offset from the left; sent content keeps that offset from
    // the right edge, with its x truncated to a whole number.
    const auto x0 = [&](double w) { return in.sent ? Truncated(wc - w - kWxContentX) : kWxContentX; };

    switch (f.kind) {
    case WxContentKind::Picture:
    case WxContentKind::Video: {
        const double w = in.content.width(), h = in.content.height();
        f.content = QRectF(x0(w), kWxContentY, w, h);
        f.bubble = QRectF(f.content.x() - 5, 5, w + 10, h + 10);
        f.button = f.content;
        break;
    }
    case WxContentKind::RedPacket: {
        const double w = in.content.width(), h = in.content.height();
        f.content = QRectF(x0(w), kWxContentY, w, h);
        // There is no padding: the picture itself is the bubble, so the avatar and sender line are
        // placed from the picture's top.
        f.bubble = f.content;
        break;
    }
    case WxContentKind::ContactCard:
    case WxContentKind::LinkCard: {
        const bool link = f.kind == WxContentKind::LinkCard;
        const double x = in.sent ? Truncated(wc - 295) : kWxContentX;
        const double h = link ? WxLinkCardHeight(in.link) : kWxCardSize.height();
        f.content = QRectF(x, kWxContentY, kWxCardSize.width(), h);
        f.bubble = QRectF(f.content.x() - 5, 5, kWxCardSize.width() + 10, h + 10);
        const QRectF& b = f.bubble;
        f.caption = QRectF(b.x() - 2, b.y(), 254, kWxCardStripHeight);
        if (!link) {
            // As y grows upwards, the title at +70 sits above this text at +40.
            f.cardText = QRectF(b.x() + 70, b.y() + 40, 160, 20);
            f.cardTitle = QRectF(b.x() + 70, b.y() + 70, 160, 20);
            f.cardImage = QRectF(b.x() + 15, 50, 40, 40);
        } else {
            LayOutLinkTexts(b, in.link, f);
            // The picture sits in the middle of the card above the strip (at y 50 in a card of 100).
            const double above = b.height() - kWxCardStripHeight;
            f.cardImage = QRectF(f.content.x() + 185, b.y() + kWxCardStripHeight + (above - 40) / 2, 40, 40);
            f.button = f.content;
        }
        break;
    }
    case WxContentKind::Text: {
        const double w = in.content.width();
        // The text takes what the row leaves, so raising a row's height for more lines makes the
        // bubble taller without any change here.
        f.content = QRectF(x0(w), kWxContentY, w, (hc - kWxSenderLine) - 20);
        f.bubble = QRectF(f.content.x() - 5, 5, w + 10, f.content.height() + 10);
        if (in.eType == WXMSG_VOICE || in.eType == WXMSG_LOCATION || in.eType == WXMSG_CALL) {
            QRectF& c = f.content;
            QRectF& b = f.bubble;
            // With the bubble starting at y 5 this comes to its height minus 20: a bubble 40 tall
            // spans 5 to 45 and the icon 20 to 40, which is 5 below the bubble's top.
            const double iconY = b.height() - (b.y() + 10) - 5;
            if (!in.sent) {
                c.translate(kWxIconSlot, 0);
                b.setWidth(b.width() + kWxIconSlot);
                f.icon = QRectF(b.x() + 5, iconY, 20, 20);
            } else {
                // The bubble moves left by the slot and then widens by it, so its right edge stays
                // where it was and the slot opens between text and edge. The icon frame needs the
                // widened bubble, so it comes last. On the received side the left edge stays and
                // the text moves right.
                c.translate(-kWxIconSlot, 0);
                b.translate(-kWxIconSlot, 0);
                b.setWidth(b.width() + kWxIconSlot);
                f.icon = QRectF(b.x() + b.width() - 25, iconY, 20, 20);
            }
            // Locations and calls show an icon too, but get no click area.
            if (in.eType == WXMSG_VOICE) f.button = f.icon;
        }
        break;
    }
    }

    // Avatar and sender line start 15 below the bubble's top: a bubble from 5 to 45 puts both at
    // 30. This needs the final bubble, so it follows the switch.
    const double y = f.bubble.y() + f.bubble.height() - 15;
    if (!in.sent) {
        f.avatar = QRectF(5, y, kWxAvatarSide, kWxAvatarSide);
        f.name = QRectF(40, y, wi, kWxSenderLine);
        f.bubblePosition = 1;
    } else {
        f.avatar = QRectF(Truncated(wc - 35), y, kWxAvatarSide, kWxAvatarSide);
        f.name = QRectF(0, y, wi - 40, kWxSenderLine);
        f.nameRightAligned = true;
        f.bubblePosition = 3;
    }
    return f;
}

// ---- the bubble ---------------------------------------------------------------------------------

double WxBubbleHookAngle(const QRectF& r, double corner)
{
    // Returns how many degrees of the corner arc the tail's base covers, or 0 for a tail on the
    // straight side. The radius is held to half the short side, so the ratio q never exceeds 0.5.
    const double shortSide = std::min(r.width(), r.height());
    if (!(shortSide > 0)) return 0;
    const double radius = corner <= 0 ? 0 : std::min(corner, shortSide / 2);
    const double q = radius / shortSide;
    if (shortSide < 30) return (q > 0.33 && q <= 0.5) ? 40 : 0;
    // For a short side of 40, a corner of 10 gives q 0.25 and 40 degrees, a corner of 18 gives
    // 0.45 and 10 degrees, and a corner of 8 gives 0.2, which is not above the limit, and so 0.
    if (shortSide <= 50) {
        if (q > 0.2 && q < 0.4) return 40;
        if (q >= 0.4 && q <= 0.5) return 10;
        return 0;
    }
    // Above 50 the corner itself decides and not the ratio: 8 gives 0, 12 gives 40 and 20 gives
    // 10.
    if (corner < 10) return 0;
    return corner <= 15 ? 40 : 10;
}

// Builds a closed outline that starts at the tail's tip, 10 outside the bubble, runs clockwise
// round the four corners and closes back to the tip. The hook angle decides whether the tail grows
// from a corner or from a side.
std::vector<OutlineStep> WxBubbleOutline(const QRectF& r, double corner, int position)
{
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();  // y-up: top() is minY
    const double w = r.width(), h = r.height();
    const double shortSide = std::max(0.0, std::min(w, h));
    const double rad = corner <= 0 ? 0 : std::min(corner, shortSide / 2);
    const double hook = WxBubbleHookAngle(r, corner);
    // Position 1 is upper left, 2 lower left, 3 upper right and 4 lower right; any other value
    // acts as 1.
    const bool right = position == 3 || position == 4;
    const bool bottom = position == 2 || position == 4;
    const auto MoveTo = &OutlineStep::MoveTo;
    const auto LineTo = &OutlineStep::LineTo;
    const auto ArcAround = &OutlineStep::ArcAround;

    const QPointF lb(minX + rad, minY + rad), lt(minX + rad, maxY - rad), rt(maxX - rad, maxY - rad),
        rb(maxX - rad, minY + rad);
    // Each corner arc runs clockwise, so every variant below must list them in clockwise order, or
    // the outline would cross itself.
    const auto cornerLB = [&] { return ArcAround(lb, rad, -90, -180); };
    const auto cornerLT = [&] { return ArcAround(lt, rad, 180, 90); };
    const auto cornerRT = [&] { return ArcAround(rt, rad, 90, 0); };
    const auto cornerRB = [&] { return ArcAround(rb, rad, 0, 270); };

    std::vector<OutlineStep> out;
    if (hook == 0) {
        double yU = 0, yL = 0;
        if (h > 30) {
            // The tail's base is 10 tall and sits just past the corner, at most 10 away from it.
            // With a height of 100 and a radius of 5, t is 3, so an upper tail runs from 8 to 18
            // below the top.
            const double t = std::min((h - 2 * rad) / 30, 10.0);
            if (!bottom) {
                yU = maxY - rad - t;
                yL = yU - 10;
            } else {
                yL = minY + rad + t;
                yU = yL + 10;
            }
        } else {
            // A low bubble has its tail at mid-height whatever the position says: a height of 30
            // and a radius of 5 give d = 5, which leaves 10 between yU and yL.
            const double d = (h - 2 * rad - 10) / 2;
            yU = maxY - rad - d;
            yL = minY + rad + d;
        }
        const double mid = (yU + yL) / 2;
        if (!right) {
            out = {MoveTo({minX - 10, mid}), LineTo({minX, yU}), cornerLT(), cornerRT(), cornerRB(), cornerLB(),
                   LineTo({minX, yL})};
        } else {
            out = {MoveTo({maxX + 10, mid}), LineTo({maxX, yL}), cornerRB(), cornerLB(), cornerLT(), cornerRT(),
                   LineTo({maxX, yU})};
        }
    } else if (!right && !bottom) {
        // The tail cuts the corner arc between 130 and 130 + hook degrees. The first arc goes on
        // from 130 and the last one stops at the far end of the cut, so with a hook of 40 the
        // piece from 170 to 130 is left out.
        out = {MoveTo({minX - 10, maxY}),
               LineTo(PointOnCircle(lt, rad, 130)),
               ArcAround(lt, rad, 130, 90),
               cornerRT(),
               cornerRB(),
               cornerLB(),
               ArcAround(lt, rad, 180, 130 + hook)};
    } else if (!right) {
        // The line's end and the next arc's start are the same direction written in two ways: with
        // a hook of 40 they are 190 and -170. They must change together or the outline gets a gap.
        out = {MoveTo({minX - 10, minY}),
               LineTo(PointOnCircle(lb, rad, 230 - hook)),
               ArcAround(lb, rad, -(130 + hook), 180),
               cornerLT(),
               cornerRT(),
               cornerRB(),
               ArcAround(lb, rad, -90, -130)};
    } else if (!bottom) {
        out = {MoveTo({maxX + 10, maxY}),
               LineTo(PointOnCircle(rt, rad, 50 - hook)),
               ArcAround(rt, rad, 50 - hook, 0),
               cornerRB(),
               cornerLB(),
               cornerLT(),
               ArcAround(rt, rad, 90, 50)};
    } else {
        // The cut here lies between -50 and hook - 50, so a hook of 40 leaves out the piece from
        // -10 to -50.
        out = {MoveTo({maxX + 10, minY}),
               LineTo(PointOnCircle(rb, rad, -50)),
               ArcAround(rb, rad, -50, -90),
               cornerLB(),
               cornerLT(),
               cornerRT(),
               ArcAround(rb, rad, 0, hook - 50)};
    }
    out.push_back(OutlineStep::Closing());
    return out;
}
