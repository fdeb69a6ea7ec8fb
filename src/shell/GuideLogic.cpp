/*
 * Switches the guide between its two panels and announces each switch with changed(). The computer
 * path picks the package by settings and language and passes it to the shared offer; the iOS path
 * ends the guide.
 */
#include "GuideLogic.h"

#include "app/Configuration.h"
#include "services/DownloadPackageLogic.h"

GuideLook GuideLookOf(qint64 edition)
{
    if (edition == 1) return {QStringLiteral("guidepc_bt_cn_hot.png"), QStringLiteral("guideios_bt_cn_hot.png")};
    if (edition == 2) return {QStringLiteral("guidepc_bt_cf_hot.png"), QStringLiteral("guideios_bt_cf_hot.png")};
    return {QStringLiteral("guidepc_bt_en_hot.png"), QStringLiteral("guideios_bt_en_hot.png")};
}

GuideLogic::GuideLogic(Configuration& config, DownloadPackageLogic& offer, std::function<void()> openHome,
                       std::function<void()> close, QObject* parent)
    : QObject(parent), config_(config), offer_(offer), openHome_(std::move(openHome)), close_(std::move(close))
{
}

void GuideLogic::GuideIOS_Bt_Event()
{
    config_.SaveGuide();
    // Opens the main window before closing the guide, so the application is not left without a
    // window, which would start its ending.
    if (openHome_) openHome_();
    if (close_) close_();
}

void GuideLogic::GuidePC_Bt_Event()
{
    const ProductPackage package = ProductPackageOf(config_, config_.getLanguage());
    DownloadPackage(package.Address, package.Name);
}

void GuideLogic::DownloadPackage(const QString& address, const QString& appName)
{
    // Panel and package are set before the signal, so listeners read the new state.
    panel_ = Offer;
    offered_ = {address, appName};
    emit changed();
    offer_.DownloadPackage(address, appName);
}

void GuideLogic::BackButtonEvent()
{
    panel_ = Choice;
    emit changed();
}
