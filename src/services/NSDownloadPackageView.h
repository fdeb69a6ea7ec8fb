#pragma once
// The window that offers the maker's desktop product: its one button runs the installed product,
// or downloads the installer with a progress bar and then shows the folder that holds it. It
// shows a DownloadPackageLogic (the guide page shows another one the same way).
//
//   NSDownloadPackageView* view = NSDownloadPackageView::shareInstance();
//   view->showWindow();
//   view->DownloadPackage(address, appName);

#include "DownloadPackageLogic.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class GRProgressIndicator;
class QPushButton;

class NSDownloadPackageView : public QWidget {
    Q_OBJECT

public:
    // The one window (main thread); the applications folders follow the shared settings.
    static NSDownloadPackageView* shareInstance();

    explicit NSDownloadPackageView(DownloadPackageLogic::Environment environment = {}, QWidget* parent = nullptr);

    void showWindow();
    void DownloadPackage(const QString& address, const QString& appName);
    void RunButtonEvent();

    DownloadPackageLogic& logic() { return logic_; }

    QLabel* iPhoenRecoveryTitle = nullptr;
    QLabel* iPhoneRecoveryInstructions = nullptr;
    QPushButton* RunButton = nullptr;
    GRProgressIndicator* Progress = nullptr;
    QLabel* ProgressBackground = nullptr;

private:
    void Render();

    QWidget* progressHolder_ = nullptr;  // the background and the bar, in the button's place

    DownloadPackageLogic logic_;
};
