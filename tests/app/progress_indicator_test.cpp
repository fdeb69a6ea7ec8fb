// The shared progress bar: range, values, the glide of rising values and the timer-driven
// animation.

#include "GRProgressIndicator.h"

#include "WidgetTestApp.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

TEST(GRProgressIndicator, StartsAtZeroOfAHundred)
{
    GRProgressIndicator bar;
    EXPECT_EQ(bar.minValue(), 0);
    EXPECT_EQ(bar.maxValue(), 100);
    EXPECT_EQ(bar.doubleValue(), 0);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_FALSE(bar.isIndeterminate());
}

TEST(GRProgressIndicator, FillRectWithinTheRange)
{
    const QRectF track(0, 0, 200, 10);
    struct Case {
        double min, max, shown, width;
    };
    for (const Case c : {Case{0, 100, 0, 0}, Case{0, 100, 50, 100}, Case{0, 100, 100, 200}, Case{0, 100, 150, 200},
                         Case{0, 100, -20, 0}, Case{50, 150, 100, 100}, Case{0, 0, 10, 0},
                         Case{0, 100, std::numeric_limits<double>::quiet_NaN(), 0},
                         Case{0, 100, std::numeric_limits<double>::infinity(), 200}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_DOUBLE_EQ(GRProgressIndicator::FillRect(track, c.min, c.max, c.shown).width(), c.width);
    }
}

TEST(GRProgressIndicator, RisingValuesGlideOtherValuesJump)
{
    GRProgressIndicator bar;
    bar.resize(200, 12);
    bar.show();
    bar.setDoubleValue(80);
    EXPECT_EQ(bar.doubleValue(), 80);
    EXPECT_LT(bar.shownValue(), 80);  // on its way
    double before = bar.shownValue();
    for (int i = 0; i < 100 && bar.shownValue() != 80; ++i) {
        bar.AdvanceFrame();
        EXPECT_GE(bar.shownValue(), before);
        before = bar.shownValue();
    }
    EXPECT_EQ(bar.shownValue(), 80);

    bar.setDoubleValue(30);  // falling: at once
    EXPECT_EQ(bar.shownValue(), 30);
    bar.setDoubleValue(250);  // not clamped
    EXPECT_EQ(bar.doubleValue(), 250);
    EXPECT_TRUE(WaitUntil([&] { return bar.shownValue() == 250; }));  // the timer finishes the glide

    bar.setIndeterminate(true);
    bar.setDoubleValue(300);  // indeterminate: at once
    EXPECT_EQ(bar.shownValue(), 300);
}

TEST(GRProgressIndicator, AnimationRunsFromItsTimerOnlyWhileStarted)
{
    GRProgressIndicator bar;
    bar.resize(200, 12);
    bar.show();
    bar.stopAnimation();  // nothing when not animating
    EXPECT_FALSE(bar.isAnimating());
    bar.startAnimation();
    bar.startAnimation();  // already running: nothing more
    EXPECT_TRUE(bar.isAnimating());
    const int start = bar.animationPhase();
    EXPECT_TRUE(WaitUntil([&] { return bar.animationPhase() >= start + 3; }));
    bar.stopAnimation();
    EXPECT_FALSE(bar.isAnimating());
    const int stopped = bar.animationPhase();
    // No frames once stopped: a later frame only comes from a running timer.
    QEventLoop loop;
    QTimer::singleShot(4 * GRProgressIndicator::kFrameMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(bar.animationPhase(), stopped);
}

TEST(GRProgressIndicator, DrawsTheFillInBlue)
{
    GRProgressIndicator bar;
    bar.resize(200, 12);
    bar.setDoubleValue(50);  // not shown: no glide
    const QImage image = bar.grab().toImage();
    const QColor left = image.pixelColor(40, 6);
    const QColor right = image.pixelColor(160, 6);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 80);
    EXPECT_GT(right.red(), 200);  // the empty track is light grey
}
