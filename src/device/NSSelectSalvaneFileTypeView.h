#pragma once
// The category selection panel: the device's name, one box per offered category in three groups
// (personal data, photos and media, app data), a select-all box, the start button and, on the
// local-backup page, a back button. After a start it shows a loading line until the next device.
// It shows a SelectSalvaneFileType and hands every action of the person to it.
//
//   auto* types = new NSSelectSalvaneFileTypeView([&] { return manage.isScan(); }, tabs);
//   types->setDelegate(this);          // BackUpStartEvent(selection), BackBtEvent()
//   types->SetDeviceInfo(info->getDeviceName());
//
// Main thread only.

#include <QWidget>

#include <array>
#include <functional>

#include "SelectSalvaneFileType.h"
#include "app/NSMessageBox.h"

class QCheckBox;
class QLabel;
class QPushButton;
class GRProgressIndicator;

class NSSelectSalvaneFileTypeView : public QWidget, public NSMessageBoxDelegate {
    Q_OBJECT

public:
    explicit NSSelectSalvaneFileTypeView(std::function<bool()> scanRunning, QWidget* parent = nullptr);
    ~NSSelectSalvaneFileTypeView() override;

    NSSelectSalvaneFileTypeViewDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSSelectSalvaneFileTypeViewDelegate* d) { pDelegate = d; }

    // A new device or backup (the edition is the configured one).
    void SetDeviceInfo(const QString& deviceName);
    void SetBackButtonVisible(bool visible);

    // The person's actions (also for tests).
    void StartSalvaneButtonEvent();
    void BackButtonEvent();
    void CategoryEvent(int category, bool on);
    void AllSelectEvent(bool on);

    const SelectSalvaneFileType& Logic() const { return Types; }

    // Parts, for tests and the gallery.
    QLabel* DeviceNameText = nullptr;
    QPushButton* StartSalvaneButton = nullptr;
    QPushButton* BackButton = nullptr;
    QCheckBox* AllSelect = nullptr;
    std::array<QCheckBox*, SelectSalvaneFileType::kCategories> CategoryBoxes{};
    QWidget* SelectFileTypeView = nullptr;
    QWidget* LoadingView = nullptr;
    GRProgressIndicator* LoadingAnimation = nullptr;
    QWidget* AppView = nullptr;  // the heading and boxes of the app group
    NSMessageBox& MessageBox() { return Box; }

private:
    // The boxes, the select-all box and the two views follow the selection.
    void Render();

    SelectSalvaneFileType Types;
    NSSelectSalvaneFileTypeViewDelegate* pDelegate = nullptr;
    NSMessageBox Box;
    bool bRendering = false;
};
