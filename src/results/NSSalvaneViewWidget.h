#pragma once
// The results page's widget: the category list with its header box on the left, the scan progress
// and its buttons above the pages, the show-deleted box and the search field, the save and back
// buttons, the save window and the page's message box. It keeps nothing of its own: it follows its
// NSSalvaneView and hands every action of the person to it.
//
// The main window makes the logic and the widget and keeps both:
//
//   scanControl_ = std::make_unique<DeviceManageScanControl>(*DeviceManage::shareInstance());
//   results_ = std::make_unique<NSSalvaneView>(*scanControl_);
//   results_->setDelegate(this);                          // BackHomeEvent()
//   auto* page = new NSSalvaneViewWidget(*results_, stack);
//   ...
//   results_->StartScan(deviceInfo, selection);

#include <QWidget>

#include "app/NSMessageBox.h"

class NSSalvaneView;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class SalvaneTypeListView;
class ZZProgressView;
struct SalvaneMessage;

// The save window: the category being saved, the count of categories saved, a bar and the stop
// button. Not modal; closing it stops the save like the stop button, and it stays closed.
class SalvaneSaveWindow : public QWidget {
    Q_OBJECT

public:
    explicit SalvaneSaveWindow(NSSalvaneView& logic, QWidget* parent = nullptr);
    void Follow();

    QLabel* SaveFileNameText = nullptr;
    QLabel* FileNumShow = nullptr;
    QProgressBar* SaveFileProgress = nullptr;
    QPushButton* StopSaveFileButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NSSalvaneView& Logic;
};

class NSSalvaneViewWidget : public QWidget, public NSMessageBoxDelegate {
    Q_OBJECT

public:
    explicit NSSalvaneViewWidget(NSSalvaneView& logic, QWidget* parent = nullptr);
    ~NSSalvaneViewWidget() override;

    NSSalvaneView& Logic() const { return LogicRef; }

    // ---- parts, for the main window's layout and for tests ------------------------------------
    QCheckBox* DeviceNameButton() const { return pDeviceNameButton; }
    SalvaneTypeListView* SalvaneTypeList() const { return pTypeList; }
    ZZProgressView* ProgressView() const { return pProgress; }
    QPushButton* StartScanBt() const { return pStartScanBt; }
    QPushButton* PauseScanBt() const { return pPauseScanBt; }
    QPushButton* StopScanBt() const { return pStopScanBt; }
    QCheckBox* SelectShowDelete() const { return pSelectShowDelete; }
    QLineEdit* SearchKey() const { return pSearchKey; }
    QPushButton* SalvaneAllButton() const { return pSalvaneAllButton; }
    QPushButton* BackHomeButton() const { return pBackHomeButton; }
    QStackedWidget* ViewFileTypeTab() const { return pPages; }
    SalvaneSaveWindow* SaveFileInfoWindow() const { return pSaveWindow; }
    NSMessageBox& MessageBox() { return Box; }

    // The folder chooser's answer (also for tests): starts the save into the folder.
    void SaveInto(const QString& folder);

    // ---- NSMessageBoxDelegate -----------------------------------------------------------------
    void MessageOpenEvent(const QString& path) override;

private:
    void Follow();
    void FollowSave();
    void ShowMessage(const SalvaneMessage& message);
    void AskForFolder();

    NSSalvaneView& LogicRef;
    NSMessageBox Box;
    QCheckBox* pDeviceNameButton = nullptr;
    SalvaneTypeListView* pTypeList = nullptr;
    ZZProgressView* pProgress = nullptr;
    QPushButton* pStartScanBt = nullptr;
    QPushButton* pPauseScanBt = nullptr;
    QPushButton* pStopScanBt = nullptr;
    QCheckBox* pSelectShowDelete = nullptr;
    QLineEdit* pSearchKey = nullptr;
    QTimer* pSearchDelay = nullptr;
    QPushButton* pSalvaneAllButton = nullptr;
    QPushButton* pBackHomeButton = nullptr;
    QStackedWidget* pPages = nullptr;
    SalvaneSaveWindow* pSaveWindow = nullptr;
};
