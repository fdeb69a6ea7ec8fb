#pragma once
// The device page (page 0 of the main window): while no device is connected, a line asking for
// one and the cable animation; with a device, the category selection panel for it. The page shows
// a DeviceLinkLogic; the main window calls SetDeviceInfo and RemoveDevice as devices come and go
// and receives the start through NSDeviceLinkViewDelegate.
//
// Main thread only.

#include <QStringList>
#include <QWidget>

#include <functional>

#include "DeviceLinkLogic.h"
#include "NSSelectSalvaneFileTypeView.h"

class QLabel;
class QStackedWidget;

class NSDeviceLinkView : public QWidget, public NSSelectSalvaneFileTypeViewDelegate {
    Q_OBJECT

public:
    // scanRunning: whether a scan thread still runs (the selection refuses a start meanwhile).
    explicit NSDeviceLinkView(std::function<bool()> scanRunning, QWidget* parent = nullptr);

    NSDeviceLinkViewDelegate* delegate() const { return Logic.delegate(); }
    void setDelegate(NSDeviceLinkViewDelegate* d) { Logic.setDelegate(d); }

    void SetDeviceInfo(const DeviceInfoPtr& device);
    void RemoveDevice();

    // NSSelectSalvaneFileTypeViewDelegate
    void BackUpStartEvent(const CategorySelection& selection) override;

    DeviceLinkLogic& logic() { return Logic; }

    QStackedWidget* TabView = nullptr;
    QLabel* DeviceLinkText = nullptr;
    QLabel* USBImage = nullptr;  // the frame of the cable animation shown
    NSSelectSalvaneFileTypeView* pNSSelectSalvaneFileTypeView = nullptr;

private:
    void Render();

    DeviceLinkLogic Logic;
    QStringList Frames;  // the animation's picture names
};

// The iCloud page (page 2): it only tells that recovery from iCloud is not offered.
class NSiCloudView : public QWidget {
    Q_OBJECT

public:
    explicit NSiCloudView(QWidget* parent = nullptr);

    QLabel* PromptTitle = nullptr;
};
