#pragma once
// The guide of the first start, without widgets. It asks which kind of device the person wants
// to recover:
//   an iOS device   the guide is marked as done ("Guide_Key"), the main window opens and the
//                   guide closes; later starts go straight to the main window;
//   a computer      the offer panel of the maker's desktop product: it looks for the installed
//                   product, downloads its installer, shows the folder that holds it or runs the
//                   product (a DownloadPackageLogic, the same as in the download window); the
//                   guide stays, and the back button returns to the choice.
// Going back does not stop a download or the look for the product.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <functional>

#include "ProductPackage.h"

class Configuration;
class DownloadPackageLogic;

// The pictures and the question of the choice panel of an edition (1 simplified Chinese,
// 2 traditional Chinese, any other number English).
struct GuideLook {
    QString PcImage;
    QString IosImage;
};
GuideLook GuideLookOf(qint64 edition);

class GuideLogic : public QObject {
    Q_OBJECT

public:
    enum Panel { Choice = 0, Offer = 1 };

    // offer: the product offer shown on the offer panel (not owned). openHome: opens the main
    // window; close: closes the guide's window.
    GuideLogic(Configuration& config, DownloadPackageLogic& offer, std::function<void()> openHome,
               std::function<void()> close, QObject* parent = nullptr);

    void GuideIOS_Bt_Event();
    // The edition's product.
    void GuidePC_Bt_Event();
    // The offer panel for a product.
    void DownloadPackage(const QString& address, const QString& appName);
    void BackButtonEvent();

    Panel panel() const { return panel_; }
    ProductPackage offeredPackage() const { return offered_; }

signals:
    void changed();

private:
    Configuration& config_;
    DownloadPackageLogic& offer_;
    std::function<void()> openHome_;
    std::function<void()> close_;
    Panel panel_ = Choice;
    ProductPackage offered_;
};
