/*
 * Switches between the waiting and the connected tab, runs the animation timer only while waiting,
 * and emits changed() after each switch and frame step.
 */
#include "DeviceLinkLogic.h"

DeviceLinkLogic::DeviceLinkLogic(QObject* parent) : QObject(parent)
{
    AnimationPlayTimer.setInterval(kAnimationMs);
    connect(&AnimationPlayTimer, &QTimer::timeout, this, &DeviceLinkLogic::AnimationPlay);
    AnimationPlayTimer.start();
}

void DeviceLinkLogic::SetDeviceInfo(const DeviceInfoPtr& device)
{
    if (!device) {
        RemoveDevice();
        return;
    }
    eTab = Connected;
    pDeviceInfo = device;
    AnimationPlayTimer.stop();
    emit changed();
}

void DeviceLinkLogic::RemoveDevice()
{
    eTab = Waiting;
    pDeviceInfo.reset();
    // Waiting begins at frame 1 again, whichever frame was up when the device arrived.
    nAnimation = 1;
    AnimationPlayTimer.start();
    emit changed();
}

void DeviceLinkLogic::BackUpStartEvent(const CategorySelection& selection)
{
    // A start that comes after the device has gone is dropped.
    if (pDelegate && pDeviceInfo) pDelegate->DeviceBackUpStartEvent(pDeviceInfo, selection);
}

void DeviceLinkLogic::AnimationPlay()
{
    if (nAnimation < 1) return;
    nAnimation = nAnimation >= kFrames ? 1 : nAnimation + 1;
    emit changed();
}
