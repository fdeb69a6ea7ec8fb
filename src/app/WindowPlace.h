#pragma once
// Where a window opens: over the middle of the window it belongs to (else of the screen), and
// always wholly inside the screen's available area (the screen less its panels), shrunk when it is
// larger than that area. Every top-level window and dialog of the application opens through here.
//
//   ShowPlaced(saveWindow);  // placed when it opens, then shown in front
//   const QRect frame = OpeningFrame(QSize(440, 160), parentFrame, screen->availableGeometry());

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The frame rectangle a window whose frame has the size `frame` opens at: shrunk to fit `available`,
// centred on `over` (when it is a valid rectangle) or else on `available`, then moved just as far as
// it takes to lie wholly inside `available`.
QRect OpeningFrame(const QSize& frame, const QRect& over, const QRect& available);

// The frame a window manager puts around a window before the window has been shown once (a title
// bar and thin edges): windows are kept inside the screen with this much room for it.
QMargins AssumedWindowFrame();

// Places a top-level window that is not on screen yet: its size (its own, else its size hint), its
// frame (the one it had, else the assumed one) centred on the window of `over` (by default its
// parent widget), else on the application's active window, else on the screen, inside that screen's
// available area. A window already on screen stays where the person put it.
void PlaceWindow(QWidget* window, const QWidget* over = nullptr);

// PlaceWindow, then shows the window, raises it and activates it.
void ShowPlaced(QWidget* window);
