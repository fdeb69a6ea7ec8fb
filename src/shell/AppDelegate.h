#pragma once
// The application: its start window, the guide or the main window, their menu (About, feedback,
// update check, quit), the statistics posts of launch and quit, and the clean-up when the last
// window closes.
//
//   AppDelegate app;                        // shared settings, client and device manager
//   connect(qApp, &QGuiApplication::lastWindowClosed,
//           &app, &AppDelegate::applicationShouldTerminateAfterLastWindowClosed);
//   app.Start();                            // start window, then the guide or the main window
//   app.applicationDidFinishLaunching();    // statistics, off the main thread
//
// Statistics: the install record (until one was accepted) and then the daily-active record (once
// a day) are posted in that order on a worker thread, each waiting at most the client's time-out
// (10 s); without a statistics server in the configuration nothing is sent. When the last window
// closes, the collected event logs are posted, the device manager ends its backup, analysis and
// scan, and the folder into which device backups were made is removed (RemoveCacheBackUpFolder).
// The quit item closes every window, so it ends the application the same way.
//
// Main thread only.

#include <QDate>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <future>
#include <memory>

#include "NSMainView.h"
#include "ViewController.h"
#include "services/DownloadPackageLogic.h"

class Configuration;
class DeviceManage;
class NSGuideView;
class QAction;
class UserActionAnalysis;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Environment {
        Configuration* Config = nullptr;           // the shared settings when null
        UserActionAnalysis* Statistics = nullptr;  // the shared client when null
        // The device manager of the main window; the shared one when empty. Asked for when the main
        // window is made.
        std::function<DeviceManage*()> Devices;
        QDate Today;  // the current date when null
        QString OsReleasePath = QStringLiteral("/etc/os-release");
        // The folder removed at the end; the device manager's backup folder when null.
        QString CacheBackUpRoot;
        ViewController::Environment Main;
        DownloadPackageLogic::Environment GuideOffer;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start window; it opens the guide or the main window.
    void Start();
    // Configures the statistics client and starts the launch posts.
    void applicationDidFinishLaunching();
    // The event-log post, the end of the device manager's work and the removal of the cache
    // backup folder; once.
    void applicationShouldTerminateAfterLastWindowClosed();

    void AboutMenuEvent();
    void FeedbackMenuEvent();
    void CheckUpdateMenuEvent();
    void OutAppMenuEvent();

    // The windows (null until made; the guide's and the start window's null again once closed).
    NSMainView* startWindow() const { return start_; }
    QMainWindow* guideWindow() const { return guide_; }
    NSGuideView* guideView() const;
    QMainWindow* mainWindow() const { return main_.get(); }
    ViewController* mainView() const { return mainView_; }
    void OpenGuide();
    void OpenMainWindow();

    // The launch posts have ended.
    bool LaunchPostsDone() const;
    void WaitForLaunchPosts();

    // The menu's items (of the window last made).
    QAction* AboutMenu = nullptr;
    QAction* FeedbackMenu = nullptr;
    QAction* CheckUpdateMenu = nullptr;
    QAction* OutAppMenu = nullptr;

private:
    void AddMenu(QMainWindow* window);
    QString CacheBackUpRoot() const;

    Environment env_;
    Configuration* config_ = nullptr;
    UserActionAnalysis* statistics_ = nullptr;
    DeviceManage* devices_ = nullptr;
    QPointer<NSMainView> start_;
    QPointer<QMainWindow> guide_;
    std::unique_ptr<QMainWindow> main_;
    ViewController* mainView_ = nullptr;
    std::future<void> launchPosts_;
    bool terminated_ = false;
};
