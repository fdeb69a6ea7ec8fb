#pragma once
// Small pieces the online-services windows share.

#include <QFont>
#include <QWidget>

#include "app/WindowPlace.h"

// Shows a window and brings it to the front.
inline void ShowInFront(QWidget* window) { ShowPlaced(window); }

// The bold, larger font of a window's heading.
inline QFont HeadingFont(const QFont& base)
{
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * 1.3);
    } else if (base.pixelSize() > 0) {  // a font set in pixels
        font.setPixelSize(base.pixelSize() * 13 / 10);
    }
    font.setBold(true);
    return font;
}
