/*
 * Builds the main window's content and steers one recovery through its pages. Initialize lays out
 * the header and both navigation bars, then CreateView fills two page stacks: the home area and
 * the work area, of which SwitchView shows one at a time. The pages and DeviceManage report back
 * through delegate calls, and each handler picks the next page and starts the next step.
 * pDeviceInfo holds the current device, while localBackUp_ tells a failure handler whether the
 * work came from a local backup or from a device.
 */
#include "ViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ImageButton.h"
#include "ProductPackage.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"
#include "app/WebLink.h"
#include "device/BackUpFolder.h"
#include "device/NSBackUpView.h"
#include "device/NSDeviceLinkView.h"
#include "device/NSiTunesView.h"
#include "results/NSSalvaneViewWidget.h"
#include "services/NSDownloadPackageView.h"

namespace {

// The default for Environment::ShowProductOffer. It uses the shared download window, so repeated
// clicks come back to the same view.
void ShowDownloadWindow(const QString& address, const QString& appName)
{
    NSDownloadPackageView* view = NSDownloadPackageView::shareInstance();
    view->showWindow();
    view->DownloadPackage(address, appName);
}

// A navigation button with the blue marker under it (English bar).
QWidget* WithMarker(ImageButton* button, QWidget** marker, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The English buttons are created without a parent; the holder takes ownership of them here.
    button->setParent(holder);
    layout->addWidget(button);
    *marker = new QWidget(holder);
    (*marker)->setFixedHeight(3);
    (*marker)->setStyleSheet(QStringLiteral("background: rgb(62,152,222); border-radius: 1px;"));
    // The marker keeps its place when hidden, so the button does not move.
    QSizePolicy policy = (*marker)->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    (*marker)->setSizePolicy(policy);
    layout->addWidget(*marker);
    return holder;
}

}  // namespace

// The defaults and the edition are set before Initialize because the widgets are built from them.
// The edition is read once, so a later change of the setting does not reach a window that already
// exists.
ViewController::ViewController(DeviceManage& manage, Environment environment, QWidget* parent)
    : QWidget(parent), manage_(manage), env_(std::move(environment))
{
    if (env_.LocalBackUpRoot.isEmpty()) env_.LocalBackUpRoot = DefaultLocalBackUpRoot();
    if (!env_.ShowProductOffer) env_.ShowProductOffer = &ShowDownloadWindow;
    edition_ = Configuration::shareInstance()->getLanguage();
    manage_.setDelegate(this);
    Initialize();
}

ViewController::~ViewController()
{
    // The delegate is cleared only while it is still this window; another one may have registered
    // since, and its registration must stay.
    if (manage_.delegate() == this) manage_.setDelegate(nullptr);
    box_.setDelegate(nullptr);
}

void ViewController::Initialize()
{
    setObjectName(QStringLiteral("ViewController"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ViewController { background: white; }"));

    // ---- header ----
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("Header"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#Header { background: white; border-bottom: 1px solid rgb(222,222,222); }"));
    header->setFixedHeight(64);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->setSpacing(10);
    auto* icon = new QLabel(header);
    icon->setPixmap(AppPixmap(QStringLiteral("AppIcon.png"), QSize(36, 36)));
    AppNameText = new QLabel(NSLanguageText::UiText("AppName"), header);
    AppNameText->setFont(AppFont(edition_, 18, true));
    SeekText = new QLabel(NSLanguageText::UiText("SeekText"), header);
    SeekText->setStyleSheet(QStringLiteral("color: rgb(110,110,110);"));
    QQBt = new ImageButton(header);
    const NavigationButtonImages service = CustomerServiceImages(edition_);
    QQBt->SetImages(service.Normal, service.Pressed);
    ZelvorMacBt = new QPushButton(NSLanguageText::UiText("ZelvorMacBt"), header);
    ZelvorMacBt->setCursor(Qt::PointingHandCursor);
    ZelvorMacBt->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 6px; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(AppColor::ActionBlue().name()));
    // The header's links are for the mouse: they never take the keyboard, so that what is typed
    // (a space in the search field) never opens one.
    QQBt->setFocusPolicy(Qt::NoFocus);
    ZelvorMacBt->setFocusPolicy(Qt::NoFocus);
    headerLayout->addWidget(icon);
    headerLayout->addWidget(AppNameText);
    headerLayout->addStretch(1);
    headerLayout->addWidget(SeekText);
    headerLayout->addWidget(QQBt);
    headerLayout->addSpacing(16);
    headerLayout->addWidget(ZelvorMacBt);

    // ---- home area: the navigation bar of the edition over pages 0..2 ----
    NavigationView = new QWidget(this);
    auto* homeLayout = new QVBoxLayout(NavigationView);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    homeLayout->setSpacing(0);
    auto* bars = new QWidget(NavigationView);
    bars->setObjectName(QStringLiteral("NavigationBars"));
    bars->setAttribute(Qt::WA_StyledBackground, true);
    bars->setStyleSheet(
        QStringLiteral("#NavigationBars { background: rgb(244,245,246); border-bottom: 1px solid rgb(230,230,230); }"));
    auto* barsLayout = new QVBoxLayout(bars);
    barsLayout->setContentsMargins(0, 12, 0, 10);

    NavigationView_CN = new QWidget(bars);
    auto* cn = new QHBoxLayout(NavigationView_CN);
    cn->setContentsMargins(0, 0, 0, 0);
    cn->setSpacing(24);
    DeviceSalvane_bt = new ImageButton(NavigationView_CN);
    iTunesSalvane_bt = new ImageButton(NavigationView_CN);
    iCloudSalvane_bt = new ImageButton(NavigationView_CN);
    cn->addStretch(1);
    cn->addWidget(DeviceSalvane_bt);
    cn->addWidget(iTunesSalvane_bt);
    cn->addWidget(iCloudSalvane_bt);
    cn->addStretch(1);

    NavigationView_EN = new QWidget(bars);
    auto* en = new QHBoxLayout(NavigationView_EN);
    en->setContentsMargins(0, 0, 0, 0);
    en->setSpacing(24);
    DeviceSalvane_EN_bt = new ImageButton;
    iTunesSalvane_EN_bt = new ImageButton;
    en->addStretch(1);
    en->addWidget(WithMarker(DeviceSalvane_EN_bt, &DeviceSalvane_EN_Blue, NavigationView_EN));
    en->addWidget(WithMarker(iTunesSalvane_EN_bt, &iTunesSalvane_EN_Blue, NavigationView_EN));
    en->addStretch(1);

    barsLayout->addWidget(NavigationView_CN);
    barsLayout->addWidget(NavigationView_EN);
    // Both bars are built in every edition and one is hidden, so the connections and
    // ApplyNavigation can use all the buttons without null checks.
    NavigationView_EN->setVisible(edition_ == 0);
    NavigationView_CN->setVisible(edition_ != 0);

    HomeTabView = new QStackedWidget(NavigationView);
    homeLayout->addWidget(bars);
    homeLayout->addWidget(HomeTabView, 1);

    // ---- work area: pages 3 and 4 ----
    SalvaneView = new QWidget(this);
    auto* workLayout = new QVBoxLayout(SalvaneView);
    workLayout->setContentsMargins(0, 0, 0, 0);
    SalvaneTabView = new QStackedWidget(SalvaneView);
    workLayout->addWidget(SalvaneTabView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // Both areas have the same stretch, but SwitchView hides one of them, so the shown area gets
    // all the height below the header.
    layout->addWidget(NavigationView, 1);
    layout->addWidget(SalvaneView, 1);

    connect(DeviceSalvane_bt, &QAbstractButton::clicked, this, &ViewController::DeviceSalvaneButtonEvent);
    connect(DeviceSalvane_EN_bt, &QAbstractButton::clicked, this, &ViewController::DeviceSalvaneButtonEvent);
    connect(iTunesSalvane_bt, &QAbstractButton::clicked, this, &ViewController::iTunesSalvaneButtonEvent);
    connect(iTunesSalvane_EN_bt, &QAbstractButton::clicked, this, &ViewController::iTunesSalvaneButtonEvent);
    connect(iCloudSalvane_bt, &QAbstractButton::clicked, this, &ViewController::iCloudSalvaneButtonEvent);
    connect(QQBt, &QAbstractButton::clicked, this, &ViewController::QQEvent);
    connect(ZelvorMacBt, &QPushButton::clicked, this, &ViewController::SalvaneMacEvent);

    box_.InitData(this);
    box_.setDelegate(this);
    // The bar needs only the buttons, the edition and the width flag, so its pictures can be set
    // before the pages exist. SwitchView, in contrast, needs the filled stacks and is called at
    // the end of CreateView.
    ApplyNavigation(0);
    CreateView();
}

// The order of the addWidget calls is part of the page numbering. In HomeTabView the index equals
// the page, 0 to 2; in SalvaneTabView index 0 is page 3 and index 1 is page 4. A page inserted
// elsewhere would make SwitchView show the wrong one.
void ViewController::CreateView()
{
    // The pages get a question to ask rather than a value, so each call sees the scan state of
    // that moment.
    auto scanRunning = [this] { return manage_.isScan(); };
    pNSDeviceLinkView = new NSDeviceLinkView(scanRunning, HomeTabView);
    pNSDeviceLinkView->setDelegate(this);
    HomeTabView->addWidget(pNSDeviceLinkView);
    pNSiTunesView = new NSiTunesView(env_.LocalBackUpRoot, scanRunning, HomeTabView);
    pNSiTunesView->setDelegate(this);
    HomeTabView->addWidget(pNSiTunesView);
    pNSiCloudView = new NSiCloudView(HomeTabView);
    HomeTabView->addWidget(pNSiCloudView);

    pNSBackUpView = new NSBackUpView(manage_, SalvaneTabView);
    pNSBackUpView->setDelegate(this);
    SalvaneTabView->addWidget(pNSBackUpView);
    scanControl_ = std::make_unique<DeviceManageScanControl>(manage_);
    // The results logic keeps working through scanControl_, so the control is created first. It is
    // also declared first in the class, which means it is destroyed after results_.
    results_ = std::make_unique<NSSalvaneView>(*scanControl_);
    results_->setDelegate(this);
    pNSSalvaneViewWidget = new NSSalvaneViewWidget(*results_, SalvaneTabView);
    SalvaneTabView->addWidget(pNSSalvaneViewWidget);

    SwitchView(0);
}

// Shows one area, hides the other and records the page. Page 3 maps to index 0 of the work stack,
// and any other number outside 0 to 2 lands on the results, so callers must keep to 0 to 4. The
// navigation pictures are not touched here; the button handlers set them through ApplyNavigation.
void ViewController::SwitchView(int page)
{
    if (page >= 0 && page <= 2) {
        NavigationView->show();
        SalvaneView->hide();
        HomeTabView->setCurrentIndex(page);
    } else {
        NavigationView->hide();
        SalvaneView->show();
        SalvaneTabView->setCurrentIndex(page == 3 ? 0 : 1);
    }
    eHomeView_ = page;
}

void ViewController::ApplyNavigation(int page)
{
    // This is kept apart from eHomeView_, which also takes the work pages. During an analysis
    // started on page 1, eHomeView_ is 3 while navigationPage_ stays 1, so a resize still redraws
    // the bar for the right home page.
    navigationPage_ = page;
    look_ = NavigationLookOf(edition_, page, isWindowsFill_);
    // Device and local-backup pictures go only to the bar of this edition. The iCloud button
    // exists in the Chinese bar alone, so it needs no such choice.
    ImageButton* device = look_.English ? DeviceSalvane_EN_bt : DeviceSalvane_bt;
    ImageButton* itunes = look_.English ? iTunesSalvane_EN_bt : iTunesSalvane_bt;
    device->SetImages(look_.Device.Normal, look_.Device.Pressed);
    itunes->SetImages(look_.iTunes.Normal, look_.iTunes.Pressed);
    iCloudSalvane_bt->SetImages(look_.iCloud.Normal, look_.iCloud.Pressed);
    iCloudSalvane_bt->setVisible(look_.iCloudVisible);
    DeviceSalvane_EN_Blue->setVisible(look_.DeviceMarker);
    iTunesSalvane_EN_Blue->setVisible(look_.iTunesMarker);
}

void ViewController::DeviceSalvaneButtonEvent()
{
    ApplyNavigation(0);
    SwitchView(0);
}

void ViewController::iTunesSalvaneButtonEvent()
{
    ApplyNavigation(1);
    SwitchView(1);
}

void ViewController::iCloudSalvaneButtonEvent()
{
    if (edition_ == 0) return;  // no iCloud page in the English edition
    ApplyNavigation(2);
    SwitchView(2);
}

void ViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (edition_ == 0) return;
    // Resize events come in quick succession while the window is dragged. The called method
    // returns when the flag is unchanged, so going from 1000 to 1079 loads nothing and the step to
    // 1080 swaps the pictures once.
    WindFillUpdateButtonImage(IsWindowsFill(edition_, event->size().width()));
}

void ViewController::WindFillUpdateButtonImage(bool fill)
{
    if (edition_ == 0 || fill == isWindowsFill_) return;
    isWindowsFill_ = fill;
    ApplyNavigation(navigationPage_);
}

void ViewController::SalvaneMacEvent()
{
    const ProductPackage package = ProductPackageOf(*Configuration::shareInstance(), edition_);
    // The constructor filled in a default where the caller gave no function, so this call needs no
    // check.
    env_.ShowProductOffer(package.Address, package.Name);
}

void ViewController::QQEvent()
{
    // A missing configuration entry is passed on as an empty address.
    OpenWebPage(Configuration::shareInstance()->ConfigValue(CustomerServiceKey(edition_)).value_or(QString()));
}

// ---- the road ------------------------------------------------------------------------------------

void ViewController::AddDevice(const DeviceInfoPtr& device)
{
    if (!device) return;
    // The newest device replaces the one before it. The page shown does not change, so a device
    // arriving during a backup or a scan leaves the work area in view.
    pDeviceInfo = device;
    pNSDeviceLinkView->SetDeviceInfo(device);
}

void ViewController::RemoveDevice(const DeviceInfoPtr& device)
{
    // Only the current device leaves (by identity; two absent ones count as the same).
    if (device != pDeviceInfo) return;
    // Only the device page is reset; a backup page or results page that is open stays where it is.
    pDeviceInfo.reset();
    pNSDeviceLinkView->RemoveDevice();
}

void ViewController::DeviceBackUpStartEvent(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    // This must be cleared before the backup starts. A value left from an earlier local analysis
    // would make BackUpFailure report a device backup as a problem of that old folder.
    localBackUp_.reset();
    SwitchView(3);
    pNSBackUpView->StartBackUp(device, selection);
}

void ViewController::iTunesStartScanEvent(const DeviceInfoPtr& backup, const CategorySelection& selection)
{
    // Remembered before the analysis starts, so that a failure can name this backup's folder and
    // return to the local backups.
    localBackUp_ = backup;
    SwitchView(3);
    pNSBackUpView->StartAnalyze(backup, selection);
}

// Both roads meet here, the device backup and the local analysis. The results page is brought up
// before the scan starts. localBackUp_ is left as it is, because either start handler sets it
// anew.
void ViewController::BackUpFinishEvent(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    SwitchView(4);
    results_->StartScan(device, selection);
}

// Handles the failure of both roads, and localBackUp_ decides which one it was. A local backup
// gets a message about its folder and goes to page 1; a device backup gets the encryption message
// or the general one and goes to page 0.
void ViewController::BackUpFailure()
{
    if (localBackUp_) {
        // A backup on this computer: the message names its folder and what is wrong with it, and the
        // person stays with the local backups.
        BackUpFolderCheck problem = manage_.AnalyzeProblem();
        if (problem.Problem == BackUpProblem::None || problem.Folder.isEmpty()) {
            // Without a stated problem or a folder, the message falls back to "not read" with the
            // folder of the chosen backup. That folder comes from localBackUp_, so the reset has
            // to wait until after this.
            problem = {BackUpProblem::NotRead, LocalBackUpFolder(*localBackUp_), QString()};
        }
        localBackUp_.reset();
        PostBackUpProblem(box_, problem);
        // Reusing the button's handler switches the page and the bar's pictures together.
        iTunesSalvaneButtonEvent();
        return;
    }
    // With no backup folder in use (a backup that failed, a folder that was refused) the backup is
    // not encrypted; nothing is read then.
    const QString folder = manage_.getBackUpPath();
    // The test for an empty folder comes first, so the encryption check runs only with a real
    // path.
    if (!folder.isEmpty() && DeviceManage::BackUpPath_UID_Get_IsEncrypted(folder)) {
        box_.EncryptedInfo();
    } else {
        box_.MessageBoxError(NSLanguageText::TitleText("BackUpFailureTitle"), NSLanguageText::TitleText("ok"));
    }
    ShowDevicePage();
}

void ViewController::BackHomeEvent() { ShowDevicePage(); }

// Sets the bar and the page through the button's handler, then fills the device page again from
// pDeviceInfo. With no current device it makes the same call as when a device leaves. Failed
// device backups and the results page's way home both end here.
void ViewController::ShowDevicePage()
{
    DeviceSalvaneButtonEvent();
    if (pDeviceInfo) {
        pNSDeviceLinkView->SetDeviceInfo(pDeviceInfo);
    } else {
        pNSDeviceLinkView->RemoveDevice();
    }
}
