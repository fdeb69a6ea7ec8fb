#pragma once
// The main window's content: a header with the application's name, the customer-service and the
// desktop-product buttons; the home area (the navigation bar of the edition over the device, the
// local-backup and the iCloud pages) and the work area (the backup progress page and the results
// page). It follows one recovery from the device or backup chosen, through the backup or the
// analysis, to the results page, and back home.
//
// Pages: 0 device, 1 local backups, 2 iCloud (home area); 3 backup progress, 4 results (work
// area). The window is DeviceManage's device delegate and the delegate of every page:
//   device arrives / leaves     the device page shows it / waits (only the current device leaves)
//   start on page 0             page 3, a device backup and its analysis
//   start on page 1             page 3, the analysis of the local backup
//   backup page: success        page 4, the scan starts with the selection
//   backup page: failure        a message (encrypted backup, or the backup failed), page 0; for a
//                               local backup the folder and its problem, page 1
//   results page: back home     page 0
//
//   ViewController content(*DeviceManage::shareInstance());
//
// Main thread only. DeviceManage must have ended its scan (Shutdown) before the window goes.

#include <QWidget>

#include <functional>
#include <memory>

#include "NavigationLook.h"
#include "app/NSMessageBox.h"
#include "device/BackUpPageLogic.h"
#include "device/DeviceLinkLogic.h"
#include "device/DeviceManage.h"
#include "device/LocalBackUpLogic.h"
#include "results/NSSalvaneView.h"

class ImageButton;
class NSBackUpView;
class NSDeviceLinkView;
class NSiCloudView;
class NSiTunesView;
class NSSalvaneViewWidget;
class QLabel;
class QPushButton;
class QStackedWidget;

class ViewController : public QWidget,
                       public DeviceManageDelegate,
                       public NSDeviceLinkViewDelegate,
                       public NSiTunesViewDelegate,
                       public NSBackUpViewDelegate,
                       public NSSalvaneViewDelegate,
                       public NSMessageBoxDelegate {
    Q_OBJECT

public:
    struct Environment {
        // The folder local backups are listed from; "" means DefaultLocalBackUpRoot().
        QString LocalBackUpRoot;
        // Shows the offer of the desktop product; the default opens the download window.
        std::function<void(const QString& address, const QString& appName)> ShowProductOffer;
    };

    explicit ViewController(DeviceManage& manage, Environment environment = {}, QWidget* parent = nullptr);
    ~ViewController() override;

    // Shows a page 0..4.
    void SwitchView(int page);
    int eHomeView() const { return eHomeView_; }
    DeviceInfoPtr currentDevice() const { return pDeviceInfo; }

    // The navigation buttons.
    void DeviceSalvaneButtonEvent();
    void iTunesSalvaneButtonEvent();
    void iCloudSalvaneButtonEvent();
    // The desktop-product and customer-service buttons.
    void SalvaneMacEvent();
    void QQEvent();
    // The iCloud pictures for the window's width (wide: at least 1080 pixels).
    void WindFillUpdateButtonImage(bool fill);
    bool isWindowsFill() const { return isWindowsFill_; }
    const NavigationLook& navigationLook() const { return look_; }

    // DeviceManageDelegate
    void AddDevice(const DeviceInfoPtr& device) override;
    void RemoveDevice(const DeviceInfoPtr& device) override;
    // NSDeviceLinkViewDelegate
    void DeviceBackUpStartEvent(const DeviceInfoPtr& device, const CategorySelection& selection) override;
    // NSiTunesViewDelegate
    void iTunesStartScanEvent(const DeviceInfoPtr& backup, const CategorySelection& selection) override;
    // NSBackUpViewDelegate
    void BackUpFinishEvent(const DeviceInfoPtr& device, const CategorySelection& selection) override;
    void BackUpFailure() override;
    // NSSalvaneViewDelegate
    void BackHomeEvent() override;

    // Parts, for tests and the gallery.
    NSDeviceLinkView* pNSDeviceLinkView = nullptr;
    NSiTunesView* pNSiTunesView = nullptr;
    NSiCloudView* pNSiCloudView = nullptr;
    NSBackUpView* pNSBackUpView = nullptr;
    NSSalvaneView& pNSSalvaneView() { return *results_; }
    NSSalvaneViewWidget* pNSSalvaneViewWidget = nullptr;
    QWidget* NavigationView = nullptr;
    QWidget* NavigationView_CN = nullptr;
    QWidget* NavigationView_EN = nullptr;
    QWidget* SalvaneView = nullptr;
    QStackedWidget* HomeTabView = nullptr;
    QStackedWidget* SalvaneTabView = nullptr;
    ImageButton* DeviceSalvane_bt = nullptr;
    ImageButton* iTunesSalvane_bt = nullptr;
    ImageButton* iCloudSalvane_bt = nullptr;
    ImageButton* DeviceSalvane_EN_bt = nullptr;
    ImageButton* iTunesSalvane_EN_bt = nullptr;
    QWidget* DeviceSalvane_EN_Blue = nullptr;
    QWidget* iTunesSalvane_EN_Blue = nullptr;
    QLabel* AppNameText = nullptr;
    QLabel* SeekText = nullptr;
    QPushButton* ZelvorMacBt = nullptr;
    ImageButton* QQBt = nullptr;
    NSMessageBox& MessageBox() { return box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Initialize();
    void CreateView();
    // The navigation pictures for the home page of the buttons and the width.
    void ApplyNavigation(int page);
    // Back to the device page, showing the current device or waiting for one.
    void ShowDevicePage();

    DeviceManage& manage_;
    Environment env_;
    qint64 edition_ = 1;
    DeviceInfoPtr pDeviceInfo;
    DeviceInfoPtr localBackUp_;  // the local backup being analysed; null for a device backup
    int eHomeView_ = 0;
    int navigationPage_ = 0;
    bool isWindowsFill_ = false;
    NavigationLook look_;
    std::unique_ptr<DeviceManageScanControl> scanControl_;
    std::unique_ptr<NSSalvaneView> results_;
    NSMessageBox box_;
};
