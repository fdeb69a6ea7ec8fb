#pragma once
// The update window: at its first showing it asks the edition's update server once for the newest
// version and then either announces a newer version with its release notes and a button that
// opens the download page in the browser, says that the running version is current, or says that
// the check could not be made. Later showings show the same result without a new request.
//
//   NSWindowControllerCheckUpdateApp::shareInstance()->showWindow();

#include "CheckUpdateLogic.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

class NSWindowControllerCheckUpdateApp : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QUrl address;     // the edition's update page; empty: nothing is sent
        QString version;  // the running application's version
        int timeoutMs = 10000;
        int pollMs = 1000;  // the busy state ends at the first tick after the reply
    };

    // The one window, made on first use (main thread) from the configuration and the application's
    // version.
    static NSWindowControllerCheckUpdateApp* shareInstance();

    explicit NSWindowControllerCheckUpdateApp(Options options, QWidget* parent = nullptr);

    // Shows the window; the first showing loads it and starts the check.
    void showWindow();
    void UpdateButtonEvent();

    bool isLoad() const { return check_.isLoad(); }
    bool busy() const { return timer_.isActive(); }
    QString strUrlDownload() const { return strUrlDownload_; }

    QLabel* NewVersionTitle = nullptr;
    QTextEdit* UpdateInfo = nullptr;  // also the scrolled area
    QPushButton* UpdateAppButton = nullptr;
    QPushButton* CloesButton = nullptr;
    QProgressBar* LoadingShow = nullptr;

private:
    void windowDidLoad();
    void SetLanguage();
    void CheckUpdate();
    void OnReply();
    void TimerLoad();

    Options options_;
    CheckUpdateLogic check_;
    QTimer timer_;
    bool loaded_ = false;
    QString strUrlDownload_;
};
