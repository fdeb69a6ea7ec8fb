#pragma once
// The look the device-side pages share: their buttons and secondary texts.

#include <QString>

#include "app/AppLook.h"

namespace devicepage {

// The blue button that starts something, with its white title.
inline QString PrimaryButtonStyle()
{
    return QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 18px;"
                          " min-height: 36px; padding: 0 32px; font-size: 15px; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %2; }"
                          "QPushButton:disabled { background: rgb(170,190,210); }")
        .arg(AppColor::ActionBlue().name(), AppColor::ActionBluePressed().name());
}

// The white button beside it (back, choose a folder), its title in the same blue.
inline QString SecondaryButtonStyle()
{
    return QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %1;"
                          " border-radius: 18px; min-height: 34px; padding: 0 28px; font-size: 15px; }"
                          "QPushButton:pressed { background: rgb(232,242,252); }")
        .arg(AppColor::ActionBlue().name());
}

// Texts that explain (grey).
inline QString SecondaryTextStyle() { return QStringLiteral("color: %1;").arg(AppColor::SecondaryText().name()); }

}  // namespace devicepage
