/*
 * Colours a button's title through the button's own palette, and reads it back from there.
 */
#include "ButtonTextColor.h"

#include <QAbstractButton>
#include <QPalette>

void ButtonTextColor::setTextColor(QAbstractButton* button, const QColor& color)
{
    if (!button || !color.isValid()) return;
    QPalette p = button->palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        // Both roles are set because push buttons draw their title with ButtonText, while check
        // boxes and radio buttons commonly use WindowText.
        p.setColor(g, QPalette::ButtonText, color);
        p.setColor(g, QPalette::WindowText, color);
    }
    button->setPalette(p);
}

QColor ButtonTextColor::textColor(const QAbstractButton* button)
{
    return button ? button->palette().color(QPalette::Active, QPalette::ButtonText) : QColor();
}
