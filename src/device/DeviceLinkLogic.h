#pragma once
// The device page without widgets: the waiting tab with its cable animation while no device is
// connected, the connected tab with the category selection for the device, and the start of a
// device backup handed to the main window.
//
// The animation shows frames 1, 2, 3, 4, 1, ... one step every 0.3 s while the waiting tab is up.
//
// Main thread only.

#include <QObject>
#include <QTimer>

#include "DeviceInfo.h"
#include "DeviceManage.h"

// Receiver of the device page's start (the main window).
class NSDeviceLinkViewDelegate {
public:
    virtual void DeviceBackUpStartEvent(const DeviceInfoPtr& device, const CategorySelection& selection) {}

protected:
    ~NSDeviceLinkViewDelegate() = default;
};

class DeviceLinkLogic : public QObject {
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 300;
    static constexpr int kFrames = 4;
    enum Tab { Waiting = 0, Connected = 1 };

    explicit DeviceLinkLogic(QObject* parent = nullptr);

    NSDeviceLinkViewDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSDeviceLinkViewDelegate* d) { pDelegate = d; }

    // The connected tab for a device (also for another one, which replaces the first).
    void SetDeviceInfo(const DeviceInfoPtr& device);
    // The waiting tab; the device is forgotten.
    void RemoveDevice();
    // The selection panel's start: DeviceBackUpStartEvent with the device shown. The page stays
    // on the connected tab.
    void BackUpStartEvent(const CategorySelection& selection);

    Tab tab() const { return eTab; }
    DeviceInfoPtr device() const { return pDeviceInfo; }

    // The animation: the frame shown (1..4), one step, and whether its timer runs.
    int Animation() const { return nAnimation; }
    void AnimationPlay();
    bool AnimationRunning() const { return AnimationPlayTimer.isActive(); }

signals:
    void changed();

private:
    Tab eTab = Waiting;
    DeviceInfoPtr pDeviceInfo;
    int nAnimation = 1;
    QTimer AnimationPlayTimer;
    NSDeviceLinkViewDelegate* pDelegate = nullptr;
};
