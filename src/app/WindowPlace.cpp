#include "WindowPlace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The start of a span of `length` centred on `centre`, moved inside [low, low + room).
int PlacedStart(int centre, int length, int low, int room)
{
    const int start = centre - length / 2;
    return std::clamp(start, low, low + std::max(0, room - length));
}

// The frame the window manager put around a window that has been on screen; null when it has none
// or none is known yet.
QMargins FrameOf(const QWidget* window)
{
    if (!window->testAttribute(Qt::WA_WState_Created)) return QMargins();
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins m(inner.x() - frame.x(), inner.y() - frame.y(),
                     frame.x() + frame.width() - inner.x() - inner.width(),
                     frame.y() + frame.height() - inner.y() - inner.height());
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return QMargins();
    return m;
}

// The window the new one opens over: that of `over` or of its parent, else the active window.
const QWidget* WindowBelow(const QWidget* window, const QWidget* over)
{
    if (!over) over = window->parentWidget();
    const QWidget* parent = over ? over->window() : nullptr;
    if (parent && parent != window && parent->isVisible()) return parent;
    const QWidget* active = QApplication::activeWindow();
    if (active && active != window && active->isVisible()) return active;
    return nullptr;
}

}  // namespace

QRect OpeningFrame(const QSize& frame, const QRect& over, const QRect& available)
{
    const QSize size = frame.boundedTo(available.size()).expandedTo(QSize(0, 0));
    const QRect middle = over.isValid() ? over : available;
    // The middle measured from the rectangle's start (QRect::center() of an even size lies half a
    // pixel up and left of it).
    const int cx = middle.left() + (middle.width() + 1) / 2;
    const int cy = middle.top() + (middle.height() + 1) / 2;
    return QRect(PlacedStart(cx, size.width(), available.left(), available.width()),
                 PlacedStart(cy, size.height(), available.top(), available.height()), size.width(), size.height());
}

QMargins AssumedWindowFrame() { return QMargins(4, 32, 4, 4); }

void PlaceWindow(QWidget* window, const QWidget* over)
{
    if (!window || !window->isWindow() || window->isVisible()) return;
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();

    const QWidget* below = WindowBelow(window, over);
    QScreen* screen = below ? below->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    QMargins frame = FrameOf(window);
    if (frame.isNull() && below) frame = FrameOf(below);
    if (frame.isNull()) frame = AssumedWindowFrame();

    const QSize client = window->size();
    const QSize frameSize(client.width() + frame.left() + frame.right(),
                          client.height() + frame.top() + frame.bottom());
    const QRect placed = OpeningFrame(frameSize, below ? below->frameGeometry() : QRect(), screen->availableGeometry());
    const QSize fitted(placed.width() - frame.left() - frame.right(), placed.height() - frame.top() - frame.bottom());
    if (fitted != client) window->resize(fitted.expandedTo(window->minimumSize()));
    // A window's position is that of its frame.
    window->move(placed.topLeft());
}

void ShowPlaced(QWidget* window)
{
    if (!window) return;
    PlaceWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}
