#pragma once
// The look the device-side pages share: their buttons and secondary texts.

#include <QString>

namespace devicepage {

// The blue button that starts something, with its white title.
inline QString PrimaryButtonStyle()
{
    return QStringLiteral("QPushButton { color: white; background: rgb(62,152,222); border: none; border-radius: 18px;"
                          " min-height: 36px; padding: 0 32px; font-size: 15px; }"
                          "QPushButton:hover { background: rgb(52,140,210); }"
                          "QPushButton:pressed { background: rgb(40,120,190); }"
                          "QPushButton:disabled { background: rgb(170,190,210); }");
}

// The white button beside it (back, choose a folder), its title in the same blue.
inline QString SecondaryButtonStyle()
{
    return QStringLiteral("QPushButton { color: rgb(62,152,222); background: white; border: 1px solid rgb(62,152,222);"
                          " border-radius: 18px; min-height: 34px; padding: 0 28px; font-size: 15px; }"
                          "QPushButton:pressed { background: rgb(232,242,252); }");
}

// Texts that explain (grey).
inline QString SecondaryTextStyle() { return QStringLiteral("color: rgb(110,110,110);"); }

}  // namespace devicepage
