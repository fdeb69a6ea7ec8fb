// The chat page's geometry: text widths and row heights, the frames of a message cell by kind and
// side, the bubble outline (wedge and hook, mirrored sides) and its mapping to Qt's y-down path.

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

#include "AppImages.h"
#include "NSLanguageText.h"
#include "WidgetTestApp.h"
#include "WxChatGeometry.h"
#include "bridge/WxRecordObjects.h"

namespace {

// These tests pin the numbers behind the chat page's layout: text widths, row heights, the frames
// inside a message row, and the outline and painted path of a bubble. Most of them walk a table of
// named cases, and the case's name or position is streamed into the failure message so that a
// broken entry can be found. The numbers build on each other: a row's height goes into
// WxMessageFrames, the bubble frame that comes back has the shape WxBubbleOutline takes, and
// OutlinePainterPath turns that outline into a path. Frames and outlines are y-up, so a larger y
// is higher on the screen, until YDown or OutlinePainterPath flips them with the row's height.
QString Repeat(QChar c, int n) { return QString(n, c); }

// Shared by the width and the row height tests. In the latter, Width holds the expected height.
struct WidthCase {
    const char* Name;
    QString Text;
    float Width;
};

TEST(WxTextWidth, UnitsBetweenTheHanBoundsCountEighteenAndTheRestEleven)
{
    // A UTF-16 unit strictly between U+4E00 and U+9FFF counts 18 and any other tested one 11, so
    // both bounds themselves count 11. The sum stops at 250: 22 letters give 22 * 11 = 242, while
    // 23 would give 253 and are cut to 250.
    const WidthCase cases[] = {
        {"latin", QStringLiteral("abc"), 33},
        {"two ideographs", QStringLiteral("你好"), 36},
        {"U+4E00 itself", QString(QChar(0x4E00)), 11},
        {"U+9FFF itself", QString(QChar(0x9FFF)), 11},
        {"U+4E01", QString(QChar(0x4E01)), 18},
        {"U+9FFE", QString(QChar(0x9FFE)), 18},
        {"line feed", QStringLiteral("\n"), 11},
        {"23 letters cut", Repeat(QLatin1Char('a'), 23), 250},
        {"22 letters", Repeat(QLatin1Char('a'), 22), 242},
        {"empty", QString(), 0},
    };
    for (const WidthCase& c : cases) EXPECT_FLOAT_EQ(getFontPixelWidth(c.Text), c.Width) << c.Name;
}

TEST(WxTextRowHeight, LinesFromLineFeedsAndEachFurther250Points)
{
    const WidthCase cases[] = {
        {"empty", QString(), 80},
        {"five letters", QStringLiteral("hello"), 80},
        {"23 letters", Repeat(QLatin1Char('a'), 23), 98},
        {"nine ideographs and eight letters: exactly 250", Repeat(QChar(0x4F60), 9) + Repeat(QLatin1Char('b'), 8), 80},
        {"14 ideographs", Repeat(QChar(0x4F60), 14), 98},
        {"two letters around a line feed", QStringLiteral("a\nb"), 98},
        {"46 ideographs", Repeat(QChar(0x4F60), 46), 134},
        {"22 x U+4E00", Repeat(QChar(0x4E00), 22), 80},
        {"22 x U+4E01", Repeat(QChar(0x4E01), 22), 98},
        {"46 letters: two lines past the first", Repeat(QLatin1Char('a'), 500 / 11) + QStringLiteral("a"), 98 + 18},
    };
    for (const WidthCase& c : cases) EXPECT_FLOAT_EQ(WxTextRowHeight(c.Text), c.Width) << c.Name;
    // A very long text costs no time per line.
    EXPECT_FLOAT_EQ(WxTextRowHeight(Repeat(QLatin1Char('a'), 250000)), float(80 + 18 * 10999));
}

TEST(WxCallLine, MinutesAndSecondsUnpaddedAndNotFoldedIntoHours)
{
    const QString length = NSLanguageText::TitleText("WXSMSTimeLength");
    // Zero and negative lengths both show the cancelled text. Otherwise the line is the label, the
    // whole minutes and the remaining seconds, so 3725 gives 62:5 because 62 * 60 = 3720. The last
    // case is 4294967301 seconds, which is 71582788 minutes and 21 seconds; cut to 32 bits it
    // would read 0:5.
    const std::pair<qint64, QString> cases[] = {
        {0, NSLanguageText::TitleText("WXSMSCancel")},
        {-5, NSLanguageText::TitleText("WXSMSCancel")},
        {59, length + ":0:59"},
        {60, length + ":1:0"},
        {125, length + ":2:5"},
        {3600, length + ":60:0"},
        {3725, length + ":62:5"},
        // Past 32 bits: counted in full, not cut down or looped over.
        {(qint64(1) << 32) + 5, length + ":" + QString::number(((qint64(1) << 32) + 5) / 60) + ":" +
                                    QString::number(((qint64(1) << 32) + 5) % 60)},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(WxCallLine(seconds), text) << seconds;
    // The first two cases compare one lookup with another, so they would also pass if the text
    // were missing and both sides were empty.
    EXPECT_FALSE(NSLanguageText::TitleText("WXSMSCancel").isEmpty());
}

TEST(WxDisplayText, ACallShowsItsLineWithoutChangingTheRecord)
{
    // The call's Content is left null on purpose of the check below: the line has to be built from
    // CallTime on each request, and must not be written back into the record, where a search or an
    // export would take it for stored text.
    NSWXChatSMSData call;
    call.eType = WXMSG_CALL;
    call.EditDetails().CallTime = 125;
    EXPECT_EQ(WxDisplayText(call), WxCallLine(125));
    EXPECT_TRUE(call.Content.isNull());
    NSWXChatSMSData text;
    text.Content = QStringLiteral("hi");
    EXPECT_EQ(WxDisplayText(text), QStringLiteral("hi"));
}

TEST(WxMessageRowHeight, ByKindWithPictureSizesAndEditions)
{
    // Answers picture sizes by path, so the heights can be tested without image files. An unknown
    // path gets a default QSize, which is invalid and has a height of -1; the row must then count
    // 0 for the picture, not 39 in total.
    const auto sizes = [](const QString& path) -> QSize {
        if (path == "thumb-120x90") return {120, 90};
        if (path == "huge") return {1000, 4000};
        return {};
    };
    // Content means different things by kind: the thumbnail's path for pictures and videos, the
    // text for a text message, the description for a link.
    struct Case {
        const char* Name;
        qint64 Kind;
        QString Content;
        qint64 Edition;
        float Height;
    };
    // Each height is 40 plus the content. A 120x90 thumbnail gives 130, a missing one 40, and the
    // 1000x4000 picture is shrunk to a height of 400, which gives 440. Cards and the short video
    // without a thumbnail count 100 for their content. Voice and call rows take the height of a
    // one-line text.
    const Case cases[] = {
        {"picture", WXMSG_PICTURE, "thumb-120x90", 0, 130},
        {"picture missing", WXMSG_PICTURE, "", 0, 40},
        {"picture unreadable", WXMSG_PICTURE, "nothing", 0, 40},
        {"picture fitted into the box", WXMSG_PICTURE, "huge", 0, 440},
        {"video", WXMSG_VIDEO, "thumb-120x90", 0, 130},
        {"video 62 without thumbnail", WXMSG_SHORT_VIDEO, "", 0, 140},
        {"contact card", WXMSG_CARD, "", 0, 140},
        {"link", WXMSG_LINK, "a long description", 0, 140},
        {"voice", WXMSG_VOICE, "", 0, 80},
        {"call", WXMSG_CALL, "", 0, 80},
        {"text", WXMSG_TEXT, Repeat(QLatin1Char('a'), 23), 0, 98},
        {"red packet english", WXMSG_RED_PACKET, "", 0,
         float(40 + AppImageSize(QStringLiteral("redpack_cf.png")).height())},
        {"red packet simplified", WXMSG_RED_PACKET, "", 1,
         float(40 + AppImageSize(QStringLiteral("wx_Redpack.png")).height())},
        {"red packet traditional", WXMSG_RED_PACKET, "", 2,
         float(40 + AppImageSize(QStringLiteral("redpack_cf.png")).height())},
    };
    // The edition is handed in as an argument, so these cases do not depend on the edition set for
    // the test application.
    for (const Case& c : cases) {
        NSWXChatSMSData m;
        m.eType = c.Kind;
        m.Content = c.Content;
        EXPECT_FLOAT_EQ(WxMessageRowHeight(m, sizes, c.Edition), c.Height) << c.Name;
    }
    // The two red packet pictures differ, so the edition shows in the height.
    EXPECT_NE(AppImageSize(QStringLiteral("redpack_cf.png")).height(),
              AppImageSize(QStringLiteral("wx_Redpack.png")).height());
}

// ---- frames ---------------------------------------------------------------------------------------

struct FrameCase {
    // Name labels the case; Name_ below is the expected frame of the sender's name.
    const char* Name;
    // In order: the kind, whether it was sent, the cell's width, the row's height, the size of the
    // content, and the line data of a link card.
    WxCellInput In;
    // All in the cell's y-up coordinates. An entry left as {} expects the rectangle 0, 0, 0, 0,
    // which is stricter than expecting an empty one: the picture without a thumbnail has an empty
    // button too, but at 55, 10.
    QRectF Content, Bubble, Icon, Button, Avatar, Name_;
    // The side and end of the bubble's tail, as WxBubbleOutline takes it: 1 is left near the top,
    // 3 right near the top.
    int Position;
};

TEST(WxMessageFrames, ReceivedAndSentKinds)
{
    // Received content starts at x 55, and sent content ends 55 before the right edge: 600 - 55 -
    // 100 = 445. The bubble adds 5 on each side, except for a red packet, whose bubble is the
    // content itself. The avatar starts 15 below the bubble's top, so a bubble from 5 to 35 puts
    // it at 20. A cell 600.7 wide is laid out as 600, since rounding up would move sent frames by
    // one. Voice and location reserve 25 beside the content for a 20 point icon, placed on the
    // tail's side and level with the content's top.
    const FrameCase cases[] = {
        {"received one-line text",
         {WXMSG_TEXT, false, 600, 80, {40, 0}, {}},
         {55, 10, 40, 20},
         {50, 5, 50, 30},
         {},
         {},
         {5, 20, 30, 30},
         {40, 20, 600, 40},
         1},
        {"sent text 100 wide",
         {WXMSG_TEXT, true, 600, 98, {100, 0}, {}},
         {445, 10, 100, 38},
         {440, 5, 110, 48},
         {},
         {},
         {565, 38, 30, 30},
         {0, 38, 560, 40},
         3},
        {"sent text, fractional cell",
         {WXMSG_TEXT, true, 600.7, 80, {100, 0}, {}},
         {445, 10, 100, 20},
         {440, 5, 110, 30},
         {},
         {},
         {565, 20, 30, 30},
         {0, 20, 560, 40},
         3},
        {"received voice",
         {WXMSG_VOICE, false, 600, 80, {0, 0}, {}},
         {80, 10, 0, 20},
         {50, 5, 35, 30},
         {55, 10, 20, 20},
         {55, 10, 20, 20},
         {5, 20, 30, 30},
         {40, 20, 600, 40},
         1},
        {"sent voice",
         {WXMSG_VOICE, true, 600, 80, {0, 0}, {}},
         {520, 10, 0, 20},
         {515, 5, 35, 30},
         {525, 10, 20, 20},
         {525, 10, 20, 20},
         {565, 20, 30, 30},
         {0, 20, 560, 40},
         3},
        {"received location, two lines",
         {WXMSG_LOCATION, false, 600, 98, {250, 0}, {}},
         {80, 10, 250, 38},
         {50, 5, 285, 48},
         {55, 28, 20, 20},
         {},
         {5, 38, 30, 30},
         {40, 38, 600, 40},
         1},
        {"received picture 120x90",
         {WXMSG_PICTURE, false, 600, 130, {120, 90}, {}},
         {55, 10, 120, 90},
         {50, 5, 130, 100},
         {},
         {55, 10, 120, 90},
         {5, 90, 30, 30},
         {40, 90, 600, 40},
         1},
        {"sent picture 120x90",
         {WXMSG_PICTURE, true, 600, 130, {120, 90}, {}},
         {425, 10, 120, 90},
         {420, 5, 130, 100},
         {},
         {425, 10, 120, 90},
         {565, 90, 30, 30},
         {0, 90, 560, 40},
         3},
        {"picture without thumbnail",
         {WXMSG_PICTURE, false, 600, 40, {0, 0}, {}},
         {55, 10, 0, 0},
         {50, 5, 10, 10},
         {},
         {55, 10, 0, 0},
         {5, 0, 30, 30},
         {40, 0, 600, 40},
         1},
        {"received video",
         {WXMSG_VIDEO, false, 600, 130, {120, 90}, {}},
         {55, 10, 120, 90},
         {50, 5, 130, 100},
         {},
         {55, 10, 120, 90},
         {5, 90, 30, 30},
         {40, 90, 600, 40},
         1},
        {"red packet: the bubble is the picture",
         {WXMSG_RED_PACKET, false, 600, 150, {100, 110}, {}},
         {55, 10, 100, 110},
         {55, 10, 100, 110},
         {},
         {},
         {5, 105, 30, 30},
         {40, 105, 600, 40},
         1},
        {"received contact card",
         {WXMSG_CARD, false, 600, 140, {}, {}},
         {55, 10, 240, 100},
         {50, 5, 250, 110},
         {},
         {},
         {5, 100, 30, 30},
         {40, 100, 600, 40},
         1},
        {"sent contact card",
         {WXMSG_CARD, true, 600.5, 140, {}, {}},
         {305, 10, 240, 100},
         {300, 5, 250, 110},
         {},
         {},
         {565, 100, 30, 30},
         {0, 100, 560, 40},
         3},
        {"sent link card",
         {WXMSG_LINK, true, 600, 140, {}, {}},
         {305, 10, 240, 100},
         {300, 5, 250, 110},
         {},
         {305, 10, 240, 100},
         {565, 100, 30, 30},
         {0, 100, 560, 40},
         3},
    };
    // The checks are non-fatal, so a single run shows which frames of a case moved together.
    for (const FrameCase& c : cases) {
        const WxCellFrames f = WxMessageFrames(c.In);
        EXPECT_EQ(f.content, c.Content) << c.Name;
        EXPECT_EQ(f.bubble, c.Bubble) << c.Name;
        EXPECT_EQ(f.icon, c.Icon) << c.Name;
        EXPECT_EQ(f.button, c.Button) << c.Name;
        EXPECT_EQ(f.avatar, c.Avatar) << c.Name;
        EXPECT_EQ(f.name, c.Name_) << c.Name;
        EXPECT_EQ(f.bubblePosition, c.Position) << c.Name;
        // The name is aligned towards the side of its own avatar, so it follows the sent flag and
        // needs no column in the table.
        EXPECT_EQ(f.nameRightAligned, c.In.sent) << c.Name;
    }
}

TEST(WxMessageFrames, CardParts)
{
    // The caption strip lies along the bubble's bottom edge and is 2 wider than the bubble on each
    // side: the bubble runs from 50 to 300, the strip from 48 to 302.
    const WxCellFrames contact = WxMessageFrames({WXMSG_CARD, false, 600, 140, {}, {}});
    EXPECT_EQ(contact.kind, WxContentKind::ContactCard);
    EXPECT_EQ(contact.caption, QRectF(48, 5, 254, 20));
    EXPECT_EQ(contact.cardText, QRectF(120, 45, 160, 20));   // the id line
    // In y-up terms 75 is above 45, so the nickname stands over the id line.
    EXPECT_EQ(contact.cardTitle, QRectF(120, 75, 160, 20));  // the nickname
    EXPECT_EQ(contact.cardImage, QRectF(65, 50, 40, 40));
    EXPECT_TRUE(contact.button.isEmpty());  // nothing to open
    // A link card with a one-line title (lines of 21) over a one-line description (lines of 19).
    const WxCellFrames link = WxMessageFrames({WXMSG_LINK, false, 600, 140, {}, {21, 19, 1, 1}});
    EXPECT_EQ(link.kind, WxContentKind::LinkCard);
    // Same strip as the contact card's. The title's top is 84 + 21 = 105, against a bubble top of
    // 115, and the description's top is 61 + 19 = 80, against a title bottom of 84.
    EXPECT_EQ(link.caption, QRectF(48, 5, 254, 20));
    EXPECT_EQ(link.cardTitle, QRectF(70, 84, 160, 21));  // 10 below the bubble's top
    EXPECT_EQ(link.cardText, QRectF(70, 61, 160, 19));   // 4 below the title
    EXPECT_EQ(link.cardImage, QRectF(240, 50, 40, 40));
    // Unlike a contact card, the whole link card takes the click.
    EXPECT_EQ(link.button, link.content);
}

// ---- the link card ----------------------------------------------------------------------------------

struct LinkCase {
    const char* Name;
    // The height of a title line, the height of a description line, then the number of lines each
    // text would need if there were room for all of it.
    WxLinkCardText Text;
    int TitleLines, TextLines;  // shown
    double Height;              // the card's
};

TEST(WxLinkCard, WholeLinesClearOfEachOtherThePictureAndTheStrip)
{
    // A card of 100 leaves a column of 74: the bubble's top at 115 less 10, down to the strip's
    // top at 25 plus 6. One title line is set aside first, then the description takes what fits,
    // then the title gets the rest. With lines of 21 and 19, 21 + 4 + 2 * 19 = 63 fits but a third
    // line would make 82. The gap of 4 counts only when both texts show. Where one line of each
    // does not fit, the card grows by the shortfall: 40 + 4 + 38 = 82 is 8 over, giving 108.
    const LinkCase cases[] = {
        {"short title and description", {21, 19, 1, 1}, 1, 1, 100},
        {"long description: the lines that fit", {21, 19, 1, 6}, 1, 2, 100},
        {"long title and description: the description first", {21, 19, 3, 5}, 1, 2, 100},
        {"long title over a short description: the room left", {21, 19, 3, 1}, 2, 1, 100},
        {"no description: the title takes the column", {21, 19, 5, 0}, 3, 0, 100},
        {"no title: the description takes the column", {21, 19, 0, 6}, 0, 3, 100},
        {"neither", {21, 19, 0, 0}, 0, 0, 100},
        {"lines exactly filling the column", {22, 24, 1, 9}, 1, 2, 100},
        {"fonts too tall for the card: it grows to one line of each", {40, 38, 2, 4}, 1, 1, 108},
        {"one tall title line alone", {80, 19, 1, 0}, 1, 0, 106},
        {"a font without height shows nothing of its text", {0, 19, 2, 1}, 0, 1, 100},
    };
    // The sides are mirrored only in x, so both must show the same lines and heights.
    for (const bool sent : {false, true}) {
        for (const LinkCase& c : cases) {
            const std::string name = std::string(c.Name) + (sent ? " (sent)" : " (received)");
            EXPECT_DOUBLE_EQ(WxLinkCardHeight(c.Text), c.Height) << name;
            // The row is 40 higher than its card. Passing the height from WxLinkCardHeight's
            // expected value ties the two functions together: if they disagreed, the frames would
            // not fill the row.
            const WxCellFrames f = WxMessageFrames({WXMSG_LINK, sent, 600, 40 + c.Height, {}, c.Text});
            EXPECT_EQ(f.cardTitleLines, c.TitleLines) << name;
            EXPECT_EQ(f.cardTextLines, c.TextLines) << name;
            EXPECT_EQ(f.content.height(), c.Height) << name;
            EXPECT_EQ(f.bubble.height(), c.Height + 10) << name;
            // Every frame is exactly its whole lines: no line is cut.
            EXPECT_DOUBLE_EQ(f.cardTitle.height(), f.cardTitleLines * c.Text.titleLine) << name;
            EXPECT_DOUBLE_EQ(f.cardText.height(), f.cardTextLines * c.Text.textLine) << name;
            // A text without lines must have an empty frame, since an empty frame is how the
            // checks below tell that there is nothing to place.
            EXPECT_EQ(f.cardTitle.isEmpty(), f.cardTitleLines == 0) << name;
            EXPECT_EQ(f.cardText.isEmpty(), f.cardTextLines == 0) << name;
            // Nothing overlaps: title over description, both inside the bubble's top margin, clear of
            // the picture on their right and 6 or more above the strip.
            const QRectF& b = f.bubble;
            // The strip starts at the bubble's bottom edge, so its upper edge is what the texts
            // and the picture have to clear. For a bubble at 5 this is 5 + 20 = 25.
            const double stripTop = f.caption.y() + f.caption.height();
            EXPECT_EQ(f.caption.y(), b.y()) << name;
            for (const QRectF& r : {f.cardTitle, f.cardText}) {
                // A text that shows no lines has no position worth checking.
                if (r.isEmpty()) continue;
                EXPECT_GE(r.y(), stripTop + 6) << name;
                EXPECT_LE(r.y() + r.height(), b.y() + b.height() - 10) << name;
                EXPECT_GE(r.x(), b.x() + 5) << name;
                // The link card's picture is on the right of the texts on both sides, so a text
                // has to end where the picture begins.
                EXPECT_LE(r.x() + r.width(), f.cardImage.x()) << name;
            }
            if (!f.cardTitle.isEmpty() && !f.cardText.isEmpty()) {
                // y-up again: the title's y is its lower edge, which must be 4 or more above the
                // description's upper edge.
                EXPECT_GE(f.cardTitle.y(), f.cardText.y() + f.cardText.height() + 4) << name;
            }
            EXPECT_GE(f.cardImage.y(), stripTop) << name;
            EXPECT_LE(f.cardImage.y() + f.cardImage.height(), b.y() + b.height()) << name;
            EXPECT_LE(f.cardImage.x() + f.cardImage.width(), b.x() + b.width()) << name;
            // The sender line follows the card's top.
            EXPECT_EQ(f.avatar.y(), b.y() + b.height() - 15) << name;
        }
    }
}

TEST(WxYDown, MapsTheYUpFramesOfARow)
{
    // A received one-line text in a row of 80: sender line at the top, bubble near the bottom.
    const WxCellFrames f = WxMessageFrames({WXMSG_TEXT, false, 600, 80, {40, 0}, {}});
    // The flip is row height - y - height, because y names the lower edge before and the upper
    // edge after: the name goes to 80 - 20 - 40 = 20 and the bubble to 80 - 5 - 30 = 45. Leaving
    // out the height would shift each frame down by its own height.
    EXPECT_EQ(YDown(f.name, 80), QRectF(40, 20, 600, 40));
    EXPECT_EQ(YDown(f.avatar, 80), QRectF(5, 30, 30, 30));
    EXPECT_EQ(YDown(f.bubble, 80), QRectF(50, 45, 50, 30));
    EXPECT_EQ(YDown(f.content, 80), QRectF(55, 50, 40, 20));
}

// ---- bubble ---------------------------------------------------------------------------------------

struct HookCase {
    const char* Name;
    QRectF Rect;
    double Corner;
    // In degrees. The outline tests draw a plain wedge where this is 0 and a hook where it is not.
    double Angle;
};

TEST(WxBubbleHookAngle, SizingRule)
{
    // The corner alone does not decide: 5 gives 40 on a 10x30 rectangle and 0 on 21x30. Nor does
    // the angle grow steadily with the corner: on 100x100 the corners 9, 12 and 20 give 0, 40 and
    // 10. A corner beyond half the shorter side is cut to that half, so 30 on 40x40 counts as 20.
    // A zero corner or an empty rectangle must give 0 and not divide by zero.
    const HookCase cases[] = {
        {"card 250x110 corner 5", {0, 0, 250, 110}, 5, 0},
        {"10x10 corner 5", {0, 0, 10, 10}, 5, 40},
        {"10 wide 30 high corner 5", {0, 0, 10, 30}, 5, 40},
        {"21x30 corner 5", {0, 0, 21, 30}, 5, 0},
        {"40x40 corner 5", {0, 0, 40, 40}, 5, 0},
        {"100x100 corner 12", {0, 0, 100, 100}, 12, 40},
        {"100x100 corner 20", {0, 0, 100, 100}, 20, 10},
        {"100x100 corner 9", {0, 0, 100, 100}, 9, 0},
        {"40x40 corner 12", {0, 0, 40, 40}, 12, 40},
        {"40x40 corner 16: q 0.4", {0, 0, 40, 40}, 16, 10},
        {"40x40 corner 30: cut to 20", {0, 0, 40, 40}, 30, 10},
        {"corner 0", {0, 0, 10, 10}, 0, 0},
        {"empty rectangle", {0, 0, 0, 0}, 5, 0},
    };
    for (const HookCase& c : cases) EXPECT_DOUBLE_EQ(WxBubbleHookAngle(c.Rect, c.Corner), c.Angle) << c.Name;
}

void ExpectPoint(const QPointF& a, const QPointF& b, const char* what)
{
    // The expected points contain thirds and cosines, so exact equality would fail on the last
    // bits.
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

// The kinds of an outline in order: M move, L line, A arc, Z close.
std::string Shape(const std::vector<OutlineStep>& out)
{
    std::string s;
    // The kind is used as an index into the letters, so its values have to run from 0 to 3 in the
    // order move, line, arc, close.
    for (const OutlineStep& e : out) s += "MLAZ"[e.kind];
    return s;
}

TEST(WxBubbleOutline, WedgeOnACardBubbleLeftNearTheTop)
{
    const QRectF r(50, 5, 250, 110);  // y-up: minY 5, maxY 115
    const auto out = WxBubbleOutline(r, 5, 1);
    // Fatal, because the checks below read steps by fixed index: 0 is the tip, 1 and 6 the ends of
    // the wedge's base, 2 to 5 the corners.
    ASSERT_EQ(Shape(out), "MLAAAALZ");
    // The wedge's distance below the upper corner is a thirtieth of the straight side: (110 - 2 *
    // 5) / 30, about 3.33. The base is 10 high and the tip sits level with its middle, 10 outside
    // the bubble.
    const double t = 100.0 / 30;
    ExpectPoint(out[0].point, {40, 115 - 5 - t - 5}, "tip");
    ExpectPoint(out[1].point, {50, 115 - 5 - t}, "upper base");
    ExpectPoint(out[6].point, {50, 115 - 5 - t - 10}, "lower base");
    // The corners clockwise from the top left, each a quarter of radius 5.
    const struct {
        QPointF Center;
        double Start, End;
    } corners[] = {{{55, 110}, 180, 90}, {{295, 110}, 90, 0}, {{295, 10}, 0, 270}, {{55, 10}, -90, -180}};
    for (int i = 0; i < 4; ++i) {
        ExpectPoint(out[size_t(i + 2)].center, corners[i].Center, "corner");
        EXPECT_DOUBLE_EQ(out[size_t(i + 2)].radius, 5);
        EXPECT_DOUBLE_EQ(out[size_t(i + 2)].start, corners[i].Start);
        EXPECT_DOUBLE_EQ(out[size_t(i + 2)].end, corners[i].End);
        // The angles are written in different ranges, so the sweep has to be taken modulo a full
        // turn: from 0 to 270 clockwise is 90, the same as from -90 to -180.
        EXPECT_DOUBLE_EQ(out[size_t(i + 2)].Sweep(), 90);
    }
}

TEST(WxBubbleOutline, MirroredSidesAndEnds)
{
    const QRectF r(0, 0, 200, 60);  // H 60 > 30: t = 50 / 30
    const double t = 50.0 / 30;
    struct Case {
        int Position;
        QPointF Tip;
        QPointF First;        // the line from the tip
        QPointF Last;         // the line before the close
        const char* Corners;  // start angles of the four corners in order
    };
    // Positions 1 and 2 are on the left, 3 and 4 on the right; 1 and 3 are near the top, 2 and 4
    // near the bottom. The outline runs clockwise in all of them, so a left tail goes from the tip
    // to the upper end of its base and a right tail to the lower end. The corners then start at
    // the top left for a left tail and at the bottom right for a right one. An unknown position
    // such as 7 falls back to 1.
    const Case cases[] = {
        {1, {-10, 60 - 5 - t - 5}, {0, 60 - 5 - t}, {0, 60 - 5 - t - 10}, "180 90 0 -90"},
        {2, {-10, 5 + t + 5}, {0, 5 + t + 10}, {0, 5 + t}, "180 90 0 -90"},
        {3, {210, 60 - 5 - t - 5}, {200, 60 - 5 - t - 10}, {200, 60 - 5 - t}, "0 -90 180 90"},
        {4, {210, 5 + t + 5}, {200, 5 + t}, {200, 5 + t + 10}, "0 -90 180 90"},
        {7, {-10, 60 - 5 - t - 5}, {0, 60 - 5 - t}, {0, 60 - 5 - t - 10}, "180 90 0 -90"},  // like 1
    };
    for (const Case& c : cases) {
        const auto out = WxBubbleOutline(r, 5, c.Position);
        ASSERT_EQ(Shape(out), "MLAAAALZ") << c.Position;
        ExpectPoint(out[0].point, c.Tip, "tip");
        ExpectPoint(out[1].point, c.First, "first");
        ExpectPoint(out[6].point, c.Last, "last");
        std::string starts;
        // The start angles are joined into one string so that the order of the corners is compared
        // in one go. 270 and -90 are the same direction and are written alike.
        for (int i = 2; i < 6; ++i)
            starts +=
                (i > 2 ? " " : "") + std::to_string(int(out[size_t(i)].start == 270 ? -90 : out[size_t(i)].start));
        EXPECT_EQ(starts, c.Corners) << c.Position;
    }
}

TEST(WxBubbleOutline, LowBubbleCentresItsWedge)
{
    // At a height of 30 the base is centred instead of set near the top: (30 - 2 * 5 - 10) / 2 = 5
    // remains on either side of it, so it runs from 15 to 25 and the tip is at 20.
    const QRectF r(50, 5, 40, 30);
    const auto out = WxBubbleOutline(r, 5, 1);
    ExpectPoint(out[1].point, {50, 35 - 10}, "upper base");
    ExpectPoint(out[6].point, {50, 5 + 10}, "lower base");
    ExpectPoint(out[0].point, {40, 20}, "tip halfway up");
    // H = 15, r = 4: the base reaches into the corners (d = -1.5) and the formulas still hold.
    const auto low = WxBubbleOutline(QRectF(0, 0, 40, 15), 4, 1);
    ExpectPoint(low[1].point, {0, 15 - 4 + 1.5}, "upper base in the corner");
    ExpectPoint(low[6].point, {0, 4 - 1.5}, "lower base in the corner");
}

TEST(WxBubbleOutline, TallBubbleStopsTheWedgeOffsetAtTen)
{
    // A thirtieth of the straight side would be 390 / 30 = 13 here; the offset stops at 10.
    const auto out = WxBubbleOutline(QRectF(0, 0, 100, 400), 5, 1);
    ExpectPoint(out[1].point, {0, 400 - 5 - 10}, "offset 10");
}

TEST(WxBubbleOutline, HooksOnEveryPosition)
{
    // 10 x 10 with corner 5: radius 5, hook angle 40; every circle is the same circle.
    const QRectF r(50, 5, 10, 10);
    struct Case {
        int Position;
        QPointF Tip;
        double FirstAngle;  // where the line from the tip meets the circle
        double ArcStart, ArcEnd, LastStart, LastEnd;
    };
    // The arcs leave a gap of one hook angle, where the hook joins the circle. For position 1 the
    // first arc runs from 130 to 90, three full quarters follow, and the last runs from 180 to
    // 170: 40 + 270 + 10 = 320 degrees, leaving 130 to 170 open. Position 2 meets the circle at
    // 190, which the arc writes as -170.
    const Case cases[] = {
        {1, {40, 15}, 130, 130, 90, 180, 170},
        {2, {40, 5}, 190, -170, 180, -90, -130},
        {3, {70, 15}, 10, 10, 0, 90, 50},
        {4, {70, 5}, -50, -50, -90, 0, -10},
    };
    const QPointF center(55, 10);
    for (const Case& c : cases) {
        const auto out = WxBubbleOutline(r, 5, c.Position);
        // One arc more than a wedge and one line fewer: the corner at the hook is split in two,
        // and the close draws the second edge back to the tip.
        ASSERT_EQ(Shape(out), "MLAAAAAZ") << c.Position;
        ExpectPoint(out[0].point, c.Tip, "tip");
        const double a = c.FirstAngle * M_PI / 180;
        ExpectPoint(out[1].point, center + QPointF(5 * std::cos(a), 5 * std::sin(a)), "hook start");
        EXPECT_DOUBLE_EQ(out[2].start, c.ArcStart) << c.Position;
        EXPECT_DOUBLE_EQ(out[2].end, c.ArcEnd) << c.Position;
        EXPECT_DOUBLE_EQ(out[6].start, c.LastStart) << c.Position;
        EXPECT_DOUBLE_EQ(out[6].end, c.LastEnd) << c.Position;
        // Width and height are both twice the radius, so the four corner centres fall together.
        for (size_t i = 2; i <= 6; ++i) ExpectPoint(out[i].center, center, "one circle");
    }
    // Hook angle 10 (corner 20 on 100 x 100): the last arc of position 1 ends at 140.
    const auto wide = WxBubbleOutline(QRectF(0, 0, 100, 100), 20, 1);
    EXPECT_DOUBLE_EQ(wide[6].end, 140);
    // The gap now runs from 130 to 140, so the last arc starts at 180 and covers 40 degrees.
    EXPECT_DOUBLE_EQ(wide[6].Sweep(), 40);
}

TEST(WxBubbleOutline, SharpCornersAlwaysTakeAWedge)
{
    const auto out = WxBubbleOutline(QRectF(0, 0, 10, 10), 0, 1);
    ASSERT_EQ(Shape(out), "MLAAAALZ");
    // Arcs of radius 0 are kept as steps, so the indexes of an outline stay the same with sharp
    // corners.
    for (size_t i = 2; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i].radius, 0);
}

TEST(WxBubblePath, FlipsIntoTheCellAndStaysAroundTheBubble)
{
    // A received text bubble of a row 80 high: y-up (50, 5, 50, 30) is y-down (50, 45, 50, 30).
    const QPainterPath path = OutlinePainterPath(WxBubbleOutline(QRectF(50, 5, 50, 30), 5, 1), 80);
    // The box covers the tail too, so its left edge is the tip at 50 - 10 = 40, not the bubble's
    // edge at 50.
    const QRectF box = path.boundingRect();
    EXPECT_NEAR(box.left(), 40, 1e-6);  // the tip
    EXPECT_NEAR(box.right(), 100, 1e-6);
    EXPECT_NEAR(box.top(), 45, 1e-6);
    EXPECT_NEAR(box.bottom(), 75, 1e-6);
    // The tip is halfway up the left side; the inside of the rectangle is filled, the corners not.
    EXPECT_TRUE(path.contains(QPointF(45, 60)));
    EXPECT_TRUE(path.contains(QPointF(75, 60)));
    // The corner circle has its centre at 55, 50 and radius 5; this point is about 6.6 away from
    // it and so lies outside the rounding.
    EXPECT_FALSE(path.contains(QPointF(50.3, 45.3)));
    // Beside the bubble but above the wedge, whose base runs from 55 to 65 in y-down terms.
    EXPECT_FALSE(path.contains(QPointF(45, 48)));
    // Sent: the tip on the right.
    const QPainterPath sent = OutlinePainterPath(WxBubbleOutline(QRectF(440, 5, 110, 30), 5, 3), 80);
    // The sent bubble ends at 440 + 110 = 550, and its tip is 10 further right.
    EXPECT_NEAR(sent.boundingRect().right(), 560, 1e-6);
    EXPECT_TRUE(sent.contains(QPointF(555, 60)));
}

}  // namespace
