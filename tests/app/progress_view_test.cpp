// The scan progress bar: label and fill by value, maximum and text; initialising again.

#include "ZZProgressView.h"

#include "AppLook.h"
#include "NSLanguageText.h"
#include "PaintedColours.h"
#include "WidgetTestApp.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <limits>

// A value and a text go in through setProgress; the label, the stored value and the fill width in
// pixels are read back. The fill is worked out when a value arrives, so a new maximum only shows
// after the next setProgress. The bars start 400 pixels wide, which makes 4 pixels one percent of
// the default maximum of 100. The last test reads painted pixels instead.
TEST(ZZProgressView, LabelAndFillByValueAndText)
{
    struct Case {
        double value, maximum;
        QString text;
        QString label;
        int fill;  // in a bar 400 pixels wide
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The label cuts the number while the fill rounds: 42.7 gives "42" but 170.8 pixels, so 171,
    // and 99.9 fills all 400 under a label of 99. Values outside the range are stored at its
    // nearer end, and NaN is stored as 0.
    const std::vector<Case> cases = {
        {0, 100, "Scanning", "Scanning (0％)", 0, 0},
        {42.7, 100, "SMS", "SMS (42％)", 171, 42.7},
        {99.9, 100, "x", "x (99％)", 400, 99.9},
        {100, 100, "Done", "Done (100％)", 400, 100},
        {250, 100, "over", "over (100％)", 400, 100},
        {-5, 100, "under", "under (0％)", 0, 0},
        {37, 100, "", " (37％)", 148, 37},
        {5, 10, "half", "half (5％)", 200, 5},  // the number is the value itself
        {nan, 100, "nan", "nan (0％)", 0, 0},
    };
    ZZProgressView bar;
    bar.resize(400, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // The maximum goes first because setProgress limits and scales the value by it.
        bar.setTotatProgress(c.maximum);
        bar.setProgress(c.value, c.text);
        EXPECT_EQ(bar.text(), c.label);
        EXPECT_EQ(bar.fillWidth(), c.fill);
        EXPECT_DOUBLE_EQ(bar.getProgress(), c.stored);
    }
}

TEST(ZZProgressView, MaximumOfZeroOrLessChangesNeitherTextNorFill)
{
    struct Case {
        double maximum, value;
    };
    for (const Case c : {Case{0, 50}, Case{-10, 5}, Case{0, -3}, Case{std::numeric_limits<double>::quiet_NaN(), 20}}) {
        SCOPED_TRACE(c.maximum);
        ZZProgressView bar;
        bar.resize(400, 30);
        // 30 of the default 100 fills 120 pixels; this is the state that must survive.
        bar.setProgress(30, "keep");
        bar.setTotatProgress(c.maximum);
        bar.setProgress(c.value, "new");
        EXPECT_EQ(bar.text(), "keep (30％)");
        EXPECT_EQ(bar.fillWidth(), 120);
        // The stored value does change: 50, 5 and -3 all read back as 0. With a NaN maximum it is
        // left unchecked.
        if (!std::isnan(c.maximum)) {
            EXPECT_EQ(bar.getProgress(), 0);
        }
    }
}

TEST(ZZProgressView, MaximumAloneDoesNotMoveTheFill)
{
    ZZProgressView bar;
    bar.resize(400, 30);
    bar.setProgress(50, "a");
    bar.setTotatProgress(200);
    EXPECT_EQ(bar.fillWidth(), 200);
    EXPECT_EQ(bar.getTotatProgress(), 200);
    // The same value set again is now measured against 200: a quarter of 400 pixels.
    bar.setProgress(50, "a");
    EXPECT_EQ(bar.fillWidth(), 100);
}

TEST(ZZProgressView, TitleAndEmptyTitle)
{
    ZZProgressView bar;
    bar.resize(400, 30);
    bar.setProgress(60, "scan");
    // Clears the text only; value and fill stay.
    bar.InitProgressTitle();
    EXPECT_EQ(bar.text(), "");
    EXPECT_EQ(bar.fillWidth(), 240);
    EXPECT_EQ(bar.getProgress(), 60);

    // Unlike InitProgressTitle, this also resets value and fill, and the title gets no percentage.
    bar.ShowTitle("Stopped");
    EXPECT_EQ(bar.text(), "Stopped");
    EXPECT_EQ(bar.fillWidth(), 0);
    EXPECT_EQ(bar.getProgress(), 0);
    bar.setProgress(10, "again");
    EXPECT_EQ(bar.text(), "again (10％)");
    EXPECT_EQ(bar.fillWidth(), 40);
}

TEST(ZZProgressView, InitialisingTwiceKeepsOneFillAndOneText)
{
    ZZProgressView bar;
    bar.resize(400, 30);
    bar.setTotatProgress(50);
    bar.setProgress(20, "x");
    // A second fill or label stacked on the first would show up in the child counts below. The
    // maximum of 50 also has to return to 100.
    bar.ZZInit();
    bar.ZZInit();
    EXPECT_EQ(bar.findChildren<NSProgressBlueColorView*>().size(), 1);
    EXPECT_EQ(bar.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(bar.getTotatProgress(), 100);
    EXPECT_EQ(bar.getProgress(), 0);
    EXPECT_EQ(bar.fillWidth(), 0);
    EXPECT_EQ(bar.text(), NSLanguageText::TitleText("ScanStarting") + " (0％)");
}

TEST(ZZProgressView, ColoursAndResize)
{
    ZZProgressView bar;
    bar.resize(400, 30);
    bar.show();
    bar.setProgress(50, "");
    bar.InitProgressTitle();  // no text over the pixels looked at
    QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 0), AppColor::FrameGrey());
    EXPECT_EQ(image.pixelColor(10, 29), AppColor::FrameGrey());
    EXPECT_EQ(image.pixelColor(10, 15), AppColor::SelectionBlue());
    // Half of 400 puts the edge at 200, so 199 is the last blue column.
    EXPECT_EQ(image.pixelColor(199, 15), AppColor::SelectionBlue());
    EXPECT_EQ(image.pixelColor(201, 15), AppColor::White());
    EXPECT_EQ(image.pixelColor(390, 0), AppColor::FrameGrey());
    EXPECT_EQ(image.pixelColor(390, 15), AppColor::White());

    // The text over the bar reads at 4.5:1 on the fill and on the white beyond it.
    bar.setProgress(50, QStringLiteral("Scanning the messages of the backup"));
    image = bar.grab().toImage();
    // The areas lie on either side of the edge at 200, so each has one background colour.
    for (const QRect area : {QRect(120, 4, 75, 22), QRect(205, 4, 75, 22)}) {
        const QColor fill = MostCommonColour(image, area);
        EXPECT_TRUE(fill == AppColor::SelectionBlue() || fill == AppColor::White()) << fill.name().toStdString();
        EXPECT_GE(ContrastRatio(StrongestInk(image, area, fill), fill), 4.5) << fill.name().toStdString();
    }

    bar.resize(600, 30);  // the fill keeps its share
    EXPECT_EQ(bar.fillWidth(), 300);
}
