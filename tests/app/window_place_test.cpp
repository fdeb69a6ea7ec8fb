// Where windows open: over the middle of the window below them (else of the screen), always inside
// the screen's available area, shrunk when they are larger than it.

#include "WindowPlace.h"

#include "WidgetTestApp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct PlaceCase {
    const char* why;
    QSize frame;
    QRect over;
    QRect available;
    QRect expected;
};

}  // namespace

TEST(WindowPlace, OpeningFrameIsCentredAndInsideTheAvailableArea)
{
    const QRect small(0, 0, 1280, 770);           // 1280x800 with a bottom panel of 30
    const QRect panelTop(0, 28, 1600, 972);       // 1600x1000 with a top panel of 28
    const QRect rightScreen(1920, 0, 1280, 800);  // a second screen right of the first
    const PlaceCase cases[] = {
        {"centred on its parent", QSize(440, 160), QRect(100, 50, 1048, 758), small, QRect(404, 349, 440, 160)},
        {"no parent: centred on the screen", QSize(1048, 758), QRect(), small, QRect(116, 6, 1048, 758)},
        {"parent low right: pulled up and left", QSize(440, 160), QRect(900, 600, 600, 400), small,
         QRect(840, 610, 440, 160)},
        {"parent off the top left: pushed in", QSize(440, 160), QRect(-500, -300, 600, 400), small,
         QRect(0, 0, 440, 160)},
        {"below a top panel", QSize(1048, 758), QRect(), panelTop, QRect(276, 135, 1048, 758)},
        {"larger than the screen: shrunk to it", QSize(1400, 900), QRect(), small, QRect(0, 0, 1280, 770)},
        {"taller only: as high as the area", QSize(600, 1200), QRect(), panelTop, QRect(500, 28, 600, 972)},
        {"on the second screen", QSize(440, 160), QRect(2000, 100, 400, 300), rightScreen, QRect(1980, 170, 440, 160)},
    };
    for (const PlaceCase& c : cases) {
        const QRect placed = OpeningFrame(c.frame, c.over, c.available);
        EXPECT_EQ(placed, c.expected) << c.why;
        EXPECT_TRUE(c.available.contains(placed)) << c.why;
    }
}

// A window opened over another lands inside the screen with its frame, whatever the corner its
// parent sits in; one that is already on screen stays where it is.
TEST(WindowPlace, WindowsOpenInsideTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    QWidget parent;
    parent.resize(available.width() / 2, available.height() / 2);
    parent.move(available.right() - parent.width() / 3, available.bottom() - parent.height() / 3);
    parent.show();

    QWidget child(&parent, Qt::Tool);
    child.resize(available.width() / 2, 160);
    PlaceWindow(&child);
    child.show();
    EXPECT_TRUE(available.contains(child.frameGeometry()));
    EXPECT_EQ(child.size(), QSize(available.width() / 2, 160));

    QWidget big;
    big.resize(available.size() + QSize(300, 300));
    PlaceWindow(&big);
    big.show();
    EXPECT_TRUE(available.contains(big.frameGeometry()));

    child.move(available.topLeft() + QPoint(5, 7));
    const QPoint put = child.pos();
    PlaceWindow(&child);
    EXPECT_EQ(child.pos(), put) << "a window on screen is the person's to move";
}
