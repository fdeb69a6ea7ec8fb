// The geometry of conversation rows: row heights and text widths from fixed character widths, the
// frames of text, bubbles and time labels, the bubble outline with its tail, and its mapping to
// Qt's y-down painting.

#include <QPainterPath>

#include <gtest/gtest.h>

#include "SMSBubbleGeometry.h"
#include "bridge/SystemConversions.h"

namespace {

// Checks the layout numbers of conversation rows one stage at a time: text gives a height and a
// width, the width and the cell give the frames, and a bubble's frame gives an outline that
// becomes a painter path. Frames and outlines are in coordinates whose y grows upwards, and only
// the last test turns them over for painting. Repeat builds long samples from a short string.
QString Repeat(const char16_t* unit, int n) { return QString::fromUtf16(unit).repeated(n); }

// A row is 40 high and grows by 18 for each further line. Letters count 11 and Han characters 20
// against a line of 370: 33 letters make 363 and fit, 34 make 374 and give 58. Each line feed adds
// a line on top of that, so 20 letters, a line feed and 20 letters have 440 of width for one extra
// line and the feed for another, 40 + 36 = 76.
TEST(SMSGeometry, RowHeightsFromCharacterWidthsAndLineFeeds)
{
    struct Case {
        const char* Why;
        QString Text;
        float Height;
    };
    const Case cases[] = {
        {"empty", "", 40},
        {"three letters", "abc", 40},
        {"33 letters: 363 wide", Repeat(u"a", 33), 40},
        {"34 letters: 374 wide", Repeat(u"a", 34), 58},
        {"18 Han: 360 wide", Repeat(u"汉", 18), 40},
        {"19 Han: 380 wide", Repeat(u"汉", 19), 58},
        {"a letter, a line feed and a letter", "a\nb", 58},
        {"two line feeds add two lines", "\n\n", 76},
        {"a line feed does not start the width anew", Repeat(u"a", 20) + "\n" + Repeat(u"a", 20), 76},
        {"a time row: 19 units, 209 wide", "2016/05/01 13:04:05", 40},
        {"exactly 740 wide: one more line", Repeat(u"汉", 37), 58},
        {"741 wide: two more", Repeat(u"汉", 37) + "a", 76},
        {"Han range ends: U+4E00 and U+9FFF count 11", QString(QChar(0x4E00)) + QChar(0x9FFF), 40},
    };
    for (const Case& c : cases) EXPECT_EQ(SMSRowHeight(c.Text), c.Height) << c.Why;
}

// The same character widths, summed and cut off at 370: 18 Han characters give 360, 19 would give
// 380 and are reported as 370.
TEST(SMSGeometry, TextWidthsAreCappedAt370)
{
    struct Case {
        QString Text;
        float Width;
    };
    const Case cases[] = {
        {"", 0},
        {"Hello", 55},
        {"2016/05/01 13:04:05", 209},
        {Repeat(u"汉", 18), 360},
        {Repeat(u"汉", 19), 370},
        {Repeat(u"a", 33), 363},
        {Repeat(u"a", 34), 370},
        {Repeat(u"a", 40), 370},
        {"a\nb", 33},  // a line feed counts 11 here
    };
    for (const Case& c : cases) EXPECT_EQ(SMSTextWidth(c.Text), c.Width) << c.Text.toStdString();
}

// In a cell 300 wide, received text starts at 15 and its bubble at 10, 10 wider than the text.
// Sent text ends 20 before the right edge, 300 - 20 - 55 = 225, and its bubble is 15 wider. For
// the widest sent text the same sum is negative, 300 - 20 - 370 = -90.
TEST(SMSGeometry, FramesOfMessagesAndTimeRows)
{
    const QRectF cell(0, 0, 300, 40);
    struct Case {
        const char* Why;
        quint64 Alignment;
        // For a time row this decides the side: 0 puts the label at 15, 1 puts it so that it ends
        // 15 before the right edge, 96 + 189 = 285.
        qint32 Type;
        // The width as SMSTextWidth would give it; a time label's frame is 20 narrower, 209 - 20 =
        // 189.
        float W;
        QRectF Text;
        bool Bubble;
        QRectF BubbleRect;
        int Tail;
    };
    const Case cases[] = {
        {"received, five letters", SMSALIGN_RECEIVED, 0, 55, {15, 10, 55, 20}, true, {10, 5, 65, 30}, SMSTAIL_LEFT},
        {"sent, five letters", SMSALIGN_SENT, 1, 55, {225, 10, 55, 20}, true, {220, 0, 70, 40}, SMSTAIL_RIGHT},
        {"received time row", SMSALIGN_TIME, 0, 209, {15, -5, 189, 20}, false, {}, 0},
        {"sent time row", SMSALIGN_TIME, 1, 209, {96, -5, 189, 20}, false, {}, 0},
        {"the widest received text",
         SMSALIGN_RECEIVED,
         0,
         370,
         {15, 10, 370, 20},
         true,
         {10, 5, 380, 30},
         SMSTAIL_LEFT},
        {"the widest sent text", SMSALIGN_SENT, 1, 370, {-90, 10, 370, 20}, true, {-95, 0, 385, 40}, SMSTAIL_RIGHT},
    };
    for (const Case& c : cases) {
        const SMSCellLayout layout = LayoutSMSCell(c.Alignment, c.Type, c.W, cell);
        EXPECT_EQ(layout.TextFrame, c.Text) << c.Why;
        EXPECT_EQ(layout.HasBubble, c.Bubble) << c.Why;
        // Time rows have no bubble, so their rectangle and tail in the table are placeholders and
        // are not compared.
        if (c.Bubble) {
            EXPECT_EQ(layout.Bubble, c.BubbleRect) << c.Why;
            EXPECT_EQ(layout.TailPosition, c.Tail) << c.Why;
        }
    }
    // A time label starts 5 below the cell's own y inside its row.
    EXPECT_EQ(LayoutSMSCell(SMSALIGN_TIME, 0, 209, QRectF(0, 12, 300, 40)).TextFrame, QRectF(15, 7, 189, 20));
}

struct TailCase {
    const char* Why;
    QRectF Rect;
    int Position;
    // 10 outside the bubble's side, at the middle of the tail's base, which reaches 5 above and 5
    // below it.
    QPointF Tip;
    QPointF BaseFrom;  // the line from the tip reaches the side here
    QPointF BaseTo;    // and the outline comes back from here
};

// With y upwards, a left tail goes from its tip to the upper end of its base and returns at the
// lower one; a right tail does the reverse, and so both run clockwise. In the cases from 40 high
// the tip lies 10 above the bottom plus a rise that grows with the height and stops at 10: 13 at a
// height of 100, 20 at both 310 and 900.
TEST(SMSGeometry, BubbleOutlineRunsClockwiseFromTheTailTip)
{
    const TailCase cases[] = {
        {"received 30 high: base in the middle", {10, 5, 65, 30}, SMSTAIL_LEFT, {0, 20}, {10, 25}, {10, 15}},
        {"sent 40 high: base near the bottom", {220, 0, 70, 40}, SMSTAIL_RIGHT, {300, 11}, {290, 6}, {290, 16}},
        {"310 high: rises by 10", {10, 0, 100, 310}, SMSTAIL_LEFT, {0, 20}, {10, 25}, {10, 15}},
        {"taller: still 10", {10, 0, 100, 900}, SMSTAIL_LEFT, {0, 20}, {10, 25}, {10, 15}},
        {"100 high: rises by 3", {10, 0, 100, 100}, SMSTAIL_RIGHT, {120, 13}, {110, 8}, {110, 18}},
    };
    for (const TailCase& c : cases) {
        const std::vector<OutlineStep> steps = MakeBubble(c.Rect, 5, c.Position);
        // Move, line, four arcs, line, close. Fatal, because the steps are indexed below.
        ASSERT_EQ(steps.size(), 8u) << c.Why;
        EXPECT_EQ(steps[0].kind, OutlineStep::Move) << c.Why;
        EXPECT_EQ(steps[0].point, c.Tip) << c.Why;
        EXPECT_EQ(steps[1].kind, OutlineStep::Line) << c.Why;
        EXPECT_EQ(steps[1].point, c.BaseFrom) << c.Why;
        EXPECT_EQ(steps[6].kind, OutlineStep::Line) << c.Why;
        EXPECT_EQ(steps[6].point, c.BaseTo) << c.Why;
        EXPECT_EQ(steps[7].kind, OutlineStep::Close) << c.Why;
        for (size_t i = 2; i < 6; ++i) {
            EXPECT_EQ(steps[i].kind, OutlineStep::Arc) << c.Why;
            EXPECT_EQ(steps[i].radius, 5) << c.Why;
        }
    }
}

TEST(SMSGeometry, CornersInTheirOrderWithTheirAngles)
{
    const QRectF r(10, 5, 65, 30);
    struct Corner {
        QPointF Centre;
        double Start, End;
    };
    // Centres lie 5 inside the rectangle, whose y runs from 5 to 35, so the top corners have y 30.
    // Each arc turns 90 degrees clockwise; the 270 at the end of rb is the same direction as -90.
    const Corner lt{{15, 30}, 180, 90}, rt{{70, 30}, 90, 0}, rb{{70, 10}, 0, 270}, lb{{15, 10}, -90, -180};
    const std::vector<Corner> left = {lt, rt, rb, lb};
    // The same circle of corners begun two later, because the outline starts at the right side and
    // goes down first.
    const std::vector<Corner> right = {rb, lb, lt, rt};
    for (const auto& [position, order] : {std::pair{int(SMSTAIL_LEFT), left}, std::pair{int(SMSTAIL_RIGHT), right}}) {
        const std::vector<OutlineStep> steps = MakeBubble(r, 5, position);
        for (size_t i = 0; i < 4; ++i) {
            // Steps 0 and 1 are the move and the line to the base, so the corners start at step 2.
            EXPECT_EQ(steps[i + 2].center, order[i].Centre) << position << " corner " << i;
            EXPECT_EQ(steps[i + 2].start, order[i].Start) << position << " corner " << i;
            EXPECT_EQ(steps[i + 2].end, order[i].End) << position << " corner " << i;
        }
    }
}

TEST(SMSGeometry, CornerRadiusIsAtMostHalfTheShorterSide)
{
    // The shorter side is 6, so the radius of 5 is cut to 3; a larger one would make opposite
    // corners overlap. Zero and negative radii both give 0.
    EXPECT_EQ(MakeBubble(QRectF(0, 0, 6, 40), 5, SMSTAIL_LEFT)[2].radius, 3);
    EXPECT_EQ(MakeBubble(QRectF(0, 0, 60, 40), 0, SMSTAIL_LEFT)[2].radius, 0);
    EXPECT_EQ(MakeBubble(QRectF(0, 0, 60, 40), -2, SMSTAIL_LEFT)[2].radius, 0);
}

TEST(SMSGeometry, YDownPaintingKeepsThePictureUpright)
{
    // The received example in a 40-high cell: bubble 5 from the top and bottom, tip 20 from both.
    const std::vector<OutlineStep> received = MakeBubble(QRectF(10, 5, 65, 30), 5, SMSTAIL_LEFT);
    const QPainterPath path = OutlinePainterPath(received, 40);
    // From the tail's tip at 0 to the right side at 75. The bubble's y range of 5 to 35 turns into
    // itself in a cell 40 high.
    EXPECT_EQ(path.boundingRect(), QRectF(0, 5, 75, 30));
    EXPECT_TRUE(path.contains(QPointF(40, 20)));      // inside the bubble
    EXPECT_TRUE(path.contains(QPointF(5, 20)));       // inside the tail
    EXPECT_FALSE(path.contains(QPointF(5, 10)));      // beside the tail
    EXPECT_FALSE(path.contains(QPointF(10.5, 5.5)));  // cut off by the rounded corner

    // The sent example: the tail near the bottom (y-up 6..16) is near the bottom on screen too.
    const QPainterPath sent = OutlinePainterPath(MakeBubble(QRectF(220, 0, 70, 40), 5, SMSTAIL_RIGHT), 40);
    EXPECT_EQ(sent.boundingRect(), QRectF(220, 0, 80, 40));
    EXPECT_TRUE(sent.contains(QPointF(295, 40 - 11)));
    // Where the tail would be if y were not turned over. The received bubble is symmetric in its
    // cell and could not show this; the sent tip at 11 has to be painted at 40 - 11 = 29.
    EXPECT_FALSE(sent.contains(QPointF(295, 11)));

    // A rectangle's new y is the height less its old y and its own height: 40 + 5 - 20 = 25. The
    // message text below stays at 10, since 40 - 10 - 20 = 10.
    EXPECT_EQ(YDown(QRectF(15, -5, 189, 20), 40), QRectF(15, 25, 189, 20));
    EXPECT_EQ(YDown(QRectF(15, 10, 55, 20), 40), QRectF(15, 10, 55, 20));
}

}  // namespace
