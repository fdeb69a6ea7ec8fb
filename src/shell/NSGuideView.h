#pragma once
// The guide page of the first start, in a window of its own: the choice between recovering an iOS
// device and a computer, and the offer panel of the desktop product with its back button. It shows
// a GuideLogic; the offer panel is the download window's view of the product offer.
//
//   auto* guide = new NSGuideView(*Configuration::shareInstance(), {}, [] { openMainWindow(); });
//   guide->show();
//
// Main thread only.

#include <QWidget>

#include <functional>

#include "GuideLogic.h"
#include "services/DownloadPackageLogic.h"

class ImageButton;
class NSDownloadPackageView;
class QLabel;
class QPushButton;

class NSGuideView : public QWidget {
    Q_OBJECT

public:
    // offerEnvironment: where the product is looked for and the installer saved (the defaults of
    // the download window when empty). openHome: opens the main window.
    NSGuideView(Configuration& config, DownloadPackageLogic::Environment offerEnvironment,
                std::function<void()> openHome, QWidget* parent = nullptr);

    GuideLogic& logic() { return Logic; }
    DownloadPackageLogic& offer();

    ImageButton* GuidePC_Bt = nullptr;
    ImageButton* GuideIOS_Bt = nullptr;
    QLabel* GuideTitle = nullptr;
    QWidget* GuideView = nullptr;
    QWidget* DownloadView = nullptr;
    NSDownloadPackageView* OfferView = nullptr;  // title, instructions, RunButton, Progress
    QPushButton* BackButton = nullptr;

private:
    void Render();

    GuideLogic Logic;
};
