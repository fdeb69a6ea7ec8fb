/*
 * Carries the application from its start window to the final clean-up. The start window and the
 * guide get callbacks that lead to OpenMainWindow, which asks for the device manager on its first
 * call, so devices_ stays null until then. The start window and the guide delete themselves on
 * closing and are watched through QPointer, while the main window is owned here and closing only
 * hides it. The last-window clean-up and the destructor both shut down a fetched device manager,
 * so its Shutdown must tolerate a second call.
 */
#include "AppDelegate.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "CacheBackUpFolder.h"
#include "NSGuideView.h"
#include "NSMainView.h"
#include "app/AppImages.h"
#include "app/AppVersion.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"
#include "app/NSWindowsAbout.h"
#include "app/WindowPlace.h"
#include "device/BackUpFolder.h"
#include "device/DeviceManage.h"
#include "services/NSWindowControllerCheckUpdateApp.h"
#include "services/NSWindowControllerFeedback.h"
#include "services/UserActionAnalysis/StatisticsLaunch.h"
#include "services/UserActionAnalysis/UserActionAnalysis.h"

#include <chrono>

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Environment(), parent) {}

AppDelegate::AppDelegate(Environment environment, QObject* parent) : QObject(parent), env_(std::move(environment))
{
    // Reads env_ from here on, because the environment parameter has already been moved from.
    config_ = env_.Config ? env_.Config : Configuration::shareInstance();
    statistics_ = env_.Statistics ? env_.Statistics : UserActionAnalysis::shareInstance();
    if (!env_.Devices) env_.Devices = [] { return DeviceManage::shareInstance(); };
}

AppDelegate::~AppDelegate()
{
    // The main window's pages go only after the device manager's work has ended.
    if (devices_) devices_->Shutdown();
    // Takes the ViewController with it: as central widget it belongs to the window, and it was
    // built on a reference to the device manager.
    main_.reset();
    // A window that was closed has already deleted itself and left its QPointer null, and deleting
    // null does nothing.
    delete guide_.data();
    delete start_.data();
    WaitForLaunchPosts();
}

void AppDelegate::Start()
{
    start_ = new NSMainView;
    start_->setAttribute(Qt::WA_DeleteOnClose);
    PlaceWindow(start_);
    start_->show();
    start_->Open(
        *config_, [this] { OpenGuide(); }, [this] { OpenMainWindow(); });
}

void AppDelegate::OpenGuide()
{
    // A guide that is still open is shown again; after a close guide_ is null and a new one is
    // built.
    if (guide_) {
        guide_->show();
        return;
    }
    // CustomizeWindowHint drops the default title-bar buttons, so only the title and the close
    // button remain.
    auto* window = new QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::CustomizeWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(NSLanguageText::UiText("AppName"));
    window->setCentralWidget(new NSGuideView(*config_, env_.GuideOffer, [this] { OpenMainWindow(); }));
    window->setFixedSize(820, 560);
    AddMenu(window);
    guide_ = window;
    PlaceWindow(window);
    window->show();
}

NSGuideView* AppDelegate::guideView() const
{
    return guide_ ? qobject_cast<NSGuideView*>(guide_->centralWidget()) : nullptr;
}

void AppDelegate::OpenMainWindow()
{
    // Built on the first call; later calls reuse the same window, open or hidden, and bring it to
    // the front.
    if (!main_) {
        devices_ = env_.Devices();
        main_ = std::make_unique<QMainWindow>();
        main_->setWindowTitle(NSLanguageText::UiText("AppName"));
        mainView_ = new ViewController(*devices_, env_.Main);
        main_->setCentralWidget(mainView_);
        main_->setMinimumSize(960, 640);
        main_->resize(1040, 720);
        AddMenu(main_.get());
    }
    PlaceWindow(main_.get());
    main_->show();
    main_->raise();
    main_->activateWindow();
}

void AppDelegate::AddMenu(QMainWindow* window)
{
    QMenu* menu = window->menuBar()->addMenu(NSLanguageText::UiText("AppName"));
    AboutMenu = menu->addAction(NSLanguageText::UiText("AboutMenu"), this, &AppDelegate::AboutMenuEvent);
    FeedbackMenu = menu->addAction(NSLanguageText::UiText("FeedbackMenu"), this, &AppDelegate::FeedbackMenuEvent);
    CheckUpdateMenu =
        menu->addAction(NSLanguageText::UiText("CheckUpdateMenu"), this, &AppDelegate::CheckUpdateMenuEvent);
    menu->addSeparator();
    OutAppMenu = menu->addAction(NSLanguageText::UiText("OutAppMenu"), this, &AppDelegate::OutAppMenuEvent);
    OutAppMenu->setShortcut(QKeySequence::Quit);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Must come before the launch posts, since the client sends nothing until it has a server and
    // a key.
    ConfigureStatistics(*statistics_, *config_, AppShortVersion(), StatisticsOsText(env_.OsReleasePath));
    const QDate today = env_.Today.isValid() ? env_.Today : QDate::currentDate();
    launchPosts_ = StartLaunchStatistics(*statistics_, *config_, today);
}

bool AppDelegate::LaunchPostsDone() const
{
    // A future that was never assigned is not valid, so this also holds before the launch; the
    // zero wait polls without blocking.
    return !launchPosts_.valid() || launchPosts_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void AppDelegate::WaitForLaunchPosts()
{
    if (launchPosts_.valid()) launchPosts_.wait();
}

QString AppDelegate::CacheBackUpRoot() const
{
    // Tests for null, not empty: an empty but non-null path is returned as it is, and
    // RemoveCacheBackUpFolder then removes nothing.
    if (!env_.CacheBackUpRoot.isNull()) return env_.CacheBackUpRoot;
    if (devices_) return devices_->getSaveBackUpPath();
    return DefaultCacheBackUpRoot();
}

void AppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    if (terminated_) return;
    // Set before the work, so a repeated last-window signal returns at the check above.
    terminated_ = true;
    PostQuitStatistics(*statistics_);
    // Nothing may still write into the folder while it goes.
    if (devices_) devices_->Shutdown();
    RemoveCacheBackUpFolder(CacheBackUpRoot());
}

void AppDelegate::AboutMenuEvent() { NSWindowsAbout::shareInstance()->showWindow(); }

void AppDelegate::FeedbackMenuEvent() { NSWindowControllerFeedback::shareInstance()->showWindow(); }

void AppDelegate::CheckUpdateMenuEvent() { NSWindowControllerCheckUpdateApp::shareInstance()->showWindow(); }

void AppDelegate::OutAppMenuEvent()
{
    // Every window closes; the last one ends the application with its clean-up.
    QApplication::closeAllWindows();
}
