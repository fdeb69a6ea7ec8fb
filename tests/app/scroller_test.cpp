// The overlay scroller: mirroring, scrolling by value, knob geometry and the fade.

#include "RMSecondaryScroller.h"

#include "WidgetTestApp.h"

#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

// The scroller copies range, page step and value from a scroll area's vertical bar and drives that
// bar in return. Static functions turning numbers into positions and rectangles are checked first,
// without widgets. The later tests mostly use a live area, with event loop turns where layout or
// timers have to catch up. Opacity and the pending fade depend on both value changes and the
// mouse, so the order of events matters there.
TEST(RMSecondaryScroller, ValueToScrollPosition)
{
    struct Case {
        double v, content, view, position;
    };
    // The scrollable length is rounded up to whole pixels, the position is not: 1000.4 less 200
    // counts as 801, and a quarter of that is 200.25.
    for (const Case c : {Case{0, 1000, 200, 0}, Case{1, 1000, 200, 800}, Case{0.5, 1000, 200, 400},
                         Case{1, 1000.4, 200, 801}, Case{0.25, 1000.4, 200, 200.25}, Case{1, 300, 300, 0}}) {
        SCOPED_TRACE(c.v);
        EXPECT_DOUBLE_EQ(RMSecondaryScroller::ScrollPositionFor(c.v, c.content, c.view), c.position);
    }
}

TEST(RMSecondaryScroller, PlacedAtTheRightEdge)
{
    // The left edge is 10 + 300 - 14 = 296.
    EXPECT_EQ(RMSecondaryScroller::PlaceAtRightEdge(QRect(10, 20, 300, 400), 14), QRect(296, 20, 14, 400));
}

TEST(RMSecondaryScroller, KnobGeometry)
{
    const QSize size(14, 206);  // a track of 200 between 3-pixel margins
    struct Case {
        int min, max, page, value;
        QRect knob;
    };
    // The knob takes the page's share of range plus page: 200 of 1000 on a track of 200 is 40.
    // That leaves 160 to travel, so value 400 of 800 puts it at 3 + 80 = 83.
    for (const Case c : {Case{0, 800, 200, 0, QRect(3, 3, 8, 40)}, Case{0, 800, 200, 800, QRect(3, 163, 8, 40)},
                         Case{0, 800, 200, 400, QRect(3, 83, 8, 40)},
                         Case{0, 100000, 100, 0, QRect(3, 3, 8, 24)},  // never shorter than 24
                         Case{0, 0, 200, 0, QRect()}}) {               // nothing to scroll
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RMSecondaryScroller::KnobRect(size, c.min, c.max, c.page, c.value), c.knob);
    }
}

namespace {

// A shown scroll area with content taller than its view, so there is a range to scroll, and a
// scroller observing it. setWidget hands content over to the area, which deletes it.
struct Area {
    QScrollArea area;
    QWidget* content = new QWidget;
    RMSecondaryScroller* scroller = nullptr;
    Area()
    {
        content->setFixedSize(300, 1000);
        area.setWidget(content);
        area.setFrameShape(QFrame::NoFrame);
        area.resize(320, 200);
        area.show();
        scroller = new RMSecondaryScroller(&area);
        scroller->setObservedScrollView(&area);
        // Pending events are delivered here because the tests read ranges and geometry straight
        // after construction.
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(RMSecondaryScroller, MirrorsAndScrollsTheObservedArea)
{
    Area a;
    QScrollBar* own = a.area.verticalScrollBar();
    EXPECT_EQ(a.area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(a.scroller->maximum(), own->maximum());
    EXPECT_EQ(a.scroller->maximum(), 1000 - a.area.viewport()->height());
    EXPECT_EQ(a.scroller->pageStep(), own->pageStep());
    EXPECT_EQ(a.scroller->geometry().right(), a.area.rect().right());

    a.scroller->setFloatValue(1.0);
    EXPECT_EQ(own->value(), own->maximum());
    EXPECT_EQ(a.content->y(), -own->maximum());
    a.scroller->setFloatValue(0.5);
    // Half a step rounds up: a maximum of 801 gives 400.5 and so 401, while 800 gives 400.
    EXPECT_EQ(own->value(), (own->maximum() + 1) / 2);
    a.scroller->setFloatValue(0);
    EXPECT_EQ(own->value(), 0);

    own->setValue(123);  // the area scrolled by other means: the scroller follows
    EXPECT_EQ(a.scroller->value(), 123);
    EXPECT_NEAR(a.scroller->floatValue(), 123.0 / own->maximum(), 1e-9);

    a.area.resize(320, 500);  // a new range is mirrored, and the scroller keeps to the edge
    QCoreApplication::processEvents();
    EXPECT_EQ(a.scroller->maximum(), own->maximum());
    EXPECT_EQ(a.scroller->height(), 500);
}

TEST(RMSecondaryScroller, ObservedAreaGoneScrollsNothing)
{
    auto area = std::make_unique<QScrollArea>();
    RMSecondaryScroller scroller;
    scroller.setObservedScrollView(area.get());
    // The scroller has no parent here and outlives the area, so it has to notice the deletion
    // itself.
    area.reset();
    EXPECT_EQ(scroller.observedScrollView(), nullptr);
    scroller.setFloatValue(0.7);  // no crash, nothing happens
    scroller.setValue(5);
}

TEST(RMSecondaryScroller, ShowsOnChangeFadesLaterAndWaitsForTheMouse)
{
    Area a;
    a.scroller->fadeOut();
    // Starting from fully faded makes the opacity of 1 below a result of the value change.
    EXPECT_TRUE(WaitUntil([&] { return a.scroller->opacity() == 0; }));

    a.area.verticalScrollBar()->setValue(50);  // any change shows it
    EXPECT_EQ(a.scroller->opacity(), 1);
    EXPECT_TRUE(a.scroller->fadePending());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers at once, so the hover state can be checked on the next line without a
    // real pointer.
    QCoreApplication::sendEvent(a.scroller, &enter);
    EXPECT_TRUE(a.scroller->isHovered());
    EXPECT_FALSE(a.scroller->fadePending());  // it stays while the mouse is on it
    // The same kind of change started a fade above; under the mouse it must not.
    a.scroller->setValue(60);
    EXPECT_FALSE(a.scroller->fadePending());
    EXPECT_EQ(a.scroller->opacity(), 1);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(a.scroller, &leave);
    EXPECT_FALSE(a.scroller->isHovered());
    EXPECT_TRUE(a.scroller->fadePending());  // the fade starts again
    EXPECT_TRUE(WaitUntil([&] { return a.scroller->opacity() == 0; }));
}

TEST(RMSecondaryScroller, KnobIsDarkerUnderTheMouse)
{
    Area a;
    a.area.verticalScrollBar()->setValue(0);
    // Going from 0 to 1 is a certain change, which brings the scroller to full opacity before its
    // alpha is measured.
    a.scroller->setValue(1);
    const QRect knob = RMSecondaryScroller::KnobRect(a.scroller->size(), a.scroller->minimum(), a.scroller->maximum(),
                                                     a.scroller->pageStep(), a.scroller->value());
    ASSERT_FALSE(knob.isEmpty());
    auto alphaAt = [&] {
        QImage image(a.scroller->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so the alpha comes from what the
        // scroller paints.
        a.scroller->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(image.pixel(knob.center()));
    };
    const int normal = alphaAt();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(a.scroller, &enter);
    const int hovered = alphaAt();
    EXPECT_GT(normal, 0);
    EXPECT_GT(hovered, normal);
    // No track: outside the knob nothing is drawn.
    QImage image(a.scroller->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    a.scroller->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // At value 1 the knob is near the top, so 20 pixels below it is still inside the image.
    EXPECT_EQ(qAlpha(image.pixel(knob.center().x(), knob.bottom() + 20)), 0);
}
