#pragma once
// The one way a button's title is coloured: the colour stays on the title whatever text it later
// shows (callers may still set it again after each title change, as the pages do).
//
//   button->setText(NSLanguageText::UiText("StartSalvaneBt"));
//   ButtonTextColor::setTextColor(button, AppColor::White());

#include <QColor>

class QAbstractButton;

struct ButtonTextColor {
    // Gives the whole title of the button that colour (in every state of the button but the
    // disabled one). Font, alignment and the rest of the button's look stay as they are.
    static void setTextColor(QAbstractButton* button, const QColor& color);
    // The colour the title is drawn in (the palette's button text colour).
    static QColor textColor(const QAbstractButton* button);
};
